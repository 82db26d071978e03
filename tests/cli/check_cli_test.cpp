// zamwp check, and the check that to-doc makes first: messages as
// FILE:LINE:COL, exit statuses, --strict, nothing written for a text with
// errors, warnings that let the conversion go on, and --force.
#include <gtest/gtest.h>

#include <string>

#include "cli/run_tool.h"

namespace {

using zcli::Exists;
using zcli::Folder;
using zcli::Read;
using zcli::RunTool;
using zcli::Write;

const std::string kHead = "[WPDOCHEAD:ff57504310000000010a000100000000]\n";
const std::string kClean = kHead + "Plain [BOLD]bold[bold] text.[HRt]\n";
const std::string kError = kHead + "see [Table 2] here[HRt]\n";
const std::string kWarning = kHead + "a [BLD]word[HRt]\n";

TEST(CliCheck, ACleanTextPassesWithStatusZero) {
  Folder dir;
  Write(dir.File("t.txt"), kClean);
  const auto r = RunTool({"check", "t.txt"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("t.txt: no problems found"), std::string::npos) << r.out;
}

TEST(CliCheck, ErrorsAreListedWithFileLineAndColumnAndStatusOne) {
  Folder dir;
  Write(dir.File("t.txt"), kError);
  const auto r = RunTool({"check", "t.txt"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("t.txt:2:5: error: [Table 2] is read as the code [Table]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[SFUNC:5b]Table 2]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("t.txt: 1 error, 0 warnings"), std::string::npos) << r.out;
}

TEST(CliCheck, WarningsPassUnlessStrict) {
  Folder dir;
  Write(dir.File("t.txt"), kWarning);
  const auto plain = RunTool({"check", "t.txt"}, dir.path());
  EXPECT_EQ(plain.status, 0);
  EXPECT_NE(plain.out.find("t.txt:2:3: warning: [BLD] is no tag and stays text; did you mean [BOLD]?"),
            std::string::npos)
      << plain.out;
  const auto strict = RunTool({"check", "--strict", "t.txt"}, dir.path());
  EXPECT_EQ(strict.status, 1);
  EXPECT_NE(strict.out.find("t.txt:2:3: error: [BLD]"), std::string::npos) << strict.out;
  const auto quiet = RunTool({"check", "-q", "t.txt"}, dir.path());
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
}

TEST(CliCheck, EveryFileIsCheckedAndTheWorstCounts) {
  Folder dir;
  Write(dir.File("a.txt"), kError);
  Write(dir.File("b.txt"), kClean);
  const auto r = RunTool({"check", "a.txt", "b.txt", "missing.txt"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("a.txt:2:5: error:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("b.txt: no problems found"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("missing.txt: no such file"), std::string::npos) << r.err;
}

TEST(CliCheck, UsageErrorsGiveStatusTwo) {
  Folder dir;
  Write(dir.File("t.txt"), kClean);
  EXPECT_EQ(RunTool({"check"}, dir.path()).status, 2);
  EXPECT_EQ(RunTool({"check", "-o", "x", "t.txt"}, dir.path()).status, 2);
}

TEST(CliToDocCheck, ATextWithErrorsIsNotConvertedAndNothingIsWritten) {
  Folder dir;
  Write(dir.File("t.txt"), kError);
  const auto r = RunTool({"to-doc", "t.txt", "-o", "t.wp"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("t.txt:2:5: error: [Table 2]"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
  EXPECT_FALSE(Exists(dir.File("t.wp")));
  EXPECT_EQ(Read(dir.File("t.txt")), kError);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"t.txt"});
}

TEST(CliToDocCheck, WarningsArePrintedAndTheConversionGoesOn) {
  Folder dir;
  Write(dir.File("t.txt"), kWarning);
  const auto r = RunTool({"to-doc", "t.txt", "-o", "t.wp"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("t.txt:2:3: warning: [BLD]"), std::string::npos) << r.err;
  EXPECT_TRUE(Exists(dir.File("t.wp")));
}

TEST(CliToDocCheck, ForceConvertsAsTheWorkbenchWould) {
  Folder dir;
  Write(dir.File("t.txt"), kError);
  const auto r = RunTool({"to-doc", "--force", "t.txt", "-o", "t.wp"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("t.txt:2:5: error:"), std::string::npos) << r.err;
  EXPECT_TRUE(Exists(dir.File("t.wp")));
}

}  // namespace
