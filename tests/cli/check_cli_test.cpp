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
// The bracket follows "see ", which fills columns 1 to 4, so the error is expected at 2:5.
// Changing the words before it moves the column in several tests.
const std::string kError = kHead + "see [Table 2] here[HRt]\n";
// [BLD] comes after "a ", hence 2:3. It is only a warning because the unknown tag stays in the
// document as text.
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
  // 5b is the ASCII code of the opening bracket, so the output must also show a spelling in which
  // the bracket is written as a code and the rest stays plain words.
  EXPECT_NE(r.out.find("[SFUNC:5b]Table 2]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("t.txt: 1 error, 0 warnings"), std::string::npos) << r.out;
}

// One text goes through three runs: plain check passes with a warning, --strict turns that warning
// into an error at the same position, and -q drops it, leaving no output at all.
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

// The failing file comes first and the missing one last, so the clean file between them shows that
// the run goes on after an error. A file that cannot be opened is reported on standard error, the
// findings on standard output.
TEST(CliCheck, EveryFileIsCheckedAndTheWorstCounts) {
  Folder dir;
  Write(dir.File("a.txt"), kError);
  Write(dir.File("b.txt"), kClean);
  const auto r = RunTool({"check", "a.txt", "b.txt", "missing.txt"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("a.txt:2:5: error:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("b.txt: no problems found"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("missing.txt: error: no such file"), std::string::npos) << r.err;
}

TEST(CliCheck, AWordPerfectDocumentIsNoTaggedTextToCheck) {
  Folder dir;
  Write(dir.File("r.wp"), Read(ZAMWP_SAMPLE_PATH));
  const auto r = RunTool({"check", "r.wp"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("r.wp: error: is a WordPerfect document, not tagged text"), std::string::npos) << r.err;
  // The refusal goes to standard error alone; no summary line may appear for a file that was not
  // checked.
  EXPECT_EQ(r.out, "");
}

// The text is clean and present, so a status of 2 can only come from the arguments. --force
// belongs to to-doc and --strict is no option of to-text.
TEST(CliCheck, UsageErrorsGiveStatusTwo) {
  Folder dir;
  Write(dir.File("t.txt"), kClean);
  EXPECT_EQ(RunTool({"check"}, dir.path()).status, 2);
  EXPECT_EQ(RunTool({"check", "-o", "x", "t.txt"}, dir.path()).status, 2);
  EXPECT_EQ(RunTool({"check", "--force", "t.txt"}, dir.path()).status, 2);
  EXPECT_EQ(RunTool({"to-text", "--strict", "t.txt"}, dir.path()).status, 2);
}

TEST(CliCheck, ATextWithThousandsOfProblemsListsTheFirstThousandAndCountsTheRest) {
  Folder dir;
  std::string text = kHead;
  for (int i = 1; i <= 1200; ++i) text += "see [Table " + std::to_string(i) + "] and [BLD]x[HRt]\n";
  Write(dir.File("t.txt"), text);
  const auto r = RunTool({"check", "t.txt"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(zcli::Count(r.out, ": error: "), 500u);
  EXPECT_EQ(zcli::Count(r.out, ": warning: "), 500u);
  // The last problem listed is on the line with i = 500: "see " takes 4 columns, [Table 500] 11
  // and " and " 5, so [BLD] starts at column 21.
  EXPECT_NE(r.out.find("t.txt:501:21: warning: [BLD]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("t.txt: 700 more errors and 700 more warnings not listed; mend the ones above and check again\n"
                       "t.txt: 1200 errors, 1200 warnings"),
            std::string::npos)
      << r.out;
  // Without warnings (--quiet) the thousand are errors; --strict counts the warnings as errors.
  const auto quiet = RunTool({"check", "-q", "t.txt"}, dir.path());
  EXPECT_EQ(zcli::Count(quiet.out, ": error: "), 1000u);
  EXPECT_NE(quiet.out.find("t.txt: 200 more errors not listed"), std::string::npos) << quiet.out;
  // With --strict there are 1200 + 1200 = 2400 errors, and 2400 - 1000 = 1400 are left unlisted.
  const auto strict = RunTool({"check", "--strict", "t.txt"}, dir.path());
  EXPECT_NE(strict.out.find("t.txt: 1400 more errors not listed"), std::string::npos) << strict.out;
  EXPECT_NE(strict.out.find("t.txt: 2400 errors, 0 warnings"), std::string::npos) << strict.out;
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
  // Comparing the whole folder listing also catches a temporary file left behind, which the check
  // for t.wp alone would miss.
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

// --force still prints the error but no longer lets it stop the conversion, so the status is 0 and
// the document is written.
TEST(CliToDocCheck, ForceConvertsAsTheWorkbenchWould) {
  Folder dir;
  Write(dir.File("t.txt"), kError);
  const auto r = RunTool({"to-doc", "--force", "t.txt", "-o", "t.wp"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("t.txt:2:5: error:"), std::string::npos) << r.err;
  EXPECT_TRUE(Exists(dir.File("t.wp")));
}

TEST(CliToDocCheck, AFailedRunNamesTheLineColumnAndTagItReached) {
  Folder dir;
  Write(dir.File("t.txt"), kHead + "Body[HRt]\n[FOOTNOTE:000100000000000000000000000000]A note\nmore");
  const auto r = RunTool({"to-doc", "--force", "t.txt", "-o", "t.wp"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("t.txt:4:5: error: the text ends inside a code opened by [FOOTNOTE:"), std::string::npos)
      << r.err;
  EXPECT_FALSE(Exists(dir.File("t.wp")));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"t.txt"});
}

TEST(CliToDocCheck, ACodeTooLongSaysSoWithTheLimitNotDamaged) {
  Folder dir;
  Write(dir.File("t.txt"),
        kHead + "[FOOTNOTE:000100000000000000000000000000]" + std::string(70000, 'x') + "[footnote] end");
  const auto checked = RunTool({"to-doc", "t.txt", "-o", "t.wp"}, dir.path());
  EXPECT_EQ(checked.status, 1);
  EXPECT_NE(checked.err.find("t.txt:2:1: error: the text of [FOOTNOTE:...] up to [footnote] at 2:70042 is too long"),
            std::string::npos)
      << checked.err;
  EXPECT_NE(checked.err.find("at most 65531"), std::string::npos) << checked.err;
  // The forced run gets past the check and meets the same limit in the conversion, which must name
  // the limit too and not call the text damaged.
  const auto forced = RunTool({"to-doc", "--force", "t.txt", "-o", "t.wp"}, dir.path());
  EXPECT_EQ(forced.status, 1);
  EXPECT_NE(forced.err.find("whose text is too long: one code holds at most 65531 bytes"), std::string::npos)
      << forced.err;
  EXPECT_EQ(forced.err.find("damaged"), std::string::npos) << forced.err;
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"t.txt"});
}

}  // namespace
