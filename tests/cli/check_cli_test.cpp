// zamwp check, and the check that to-doc makes first: messages as
// FILE:LINE:COL, exit statuses, --strict, nothing written for a text with
// errors, warnings that let the conversion go on, and --force.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_tool.h"

namespace {

using zcli::Exists;
using zcli::Folder;
using zcli::Read;
using zcli::RunTool;
using zcli::Write;

const std::string kHead = "[WPDOCHEAD:ff57504310000000010a000100000000]\n";
// The tags are paired and the text ends in a hard return, so check has nothing to report. Tests
// that need a text without messages start from this one.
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

// A bad text is a result of check, not a failure of the tool, so the messages and the closing
// count are looked for on standard output.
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
  // The same text at the same place: --strict changes only the word from warning to error, and
  // with it the status from 0 to 1.
  const auto strict = RunTool({"check", "--strict", "t.txt"}, dir.path());
  EXPECT_EQ(strict.status, 1);
  EXPECT_NE(strict.out.find("t.txt:2:3: error: [BLD]"), std::string::npos) << strict.out;
  // With -q neither the warning nor a closing line is printed, and the status still says that the
  // text passes.
  const auto quiet = RunTool({"check", "-q", "t.txt"}, dir.path());
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
}

TEST(CliCheck, EveryFileIsCheckedAndTheWorstCounts) {
  Folder dir;
  Write(dir.File("a.txt"), kError);
  Write(dir.File("b.txt"), kClean);
  // The clean file stands between two bad ones, so its line shows that an error does not end the
  // run. The missing file is reported on standard error; status 1 would come from a.txt alone, so
  // only that message proves it was noticed.
  const auto r = RunTool({"check", "a.txt", "b.txt", "missing.txt"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("a.txt:2:5: error:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("b.txt: no problems found"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("missing.txt: error: no such file"), std::string::npos) << r.err;
}

TEST(CliCheck, AWordPerfectDocumentIsNoTaggedTextToCheck) {
  Folder dir;
  // A real document is copied into the folder under a short name, so that the message can be
  // matched by that name.
  Write(dir.File("r.wp"), Read(ZAMWP_SAMPLE_PATH));
  const auto r = RunTool({"check", "r.wp"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("r.wp: error: is a WordPerfect document, not tagged text"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

// Status 2 is for a wrong command line, apart from status 1 for a text with errors. The cases are
// a missing file name and options that belong to another command: -o and --force are refused by
// check, --strict by to-text.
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
  // Each pass adds one line with one error and one warning, and pass i lands on line i + 1 because
  // of the header.
  for (int i = 1; i <= 1200; ++i) text += "see [Table " + std::to_string(i) + "] and [BLD]x[HRt]\n";
  Write(dir.File("t.txt"), text);
  const auto r = RunTool({"check", "t.txt"}, dir.path());
  EXPECT_EQ(r.status, 1);
  // A thousand messages in text order are the first 500 lines with two each, so 500 of either kind
  // are listed and 700 of either kind are left over.
  EXPECT_EQ(zcli::Count(r.out, ": error: "), 500u);
  EXPECT_EQ(zcli::Count(r.out, ": warning: "), 500u);
  EXPECT_NE(r.out.find("t.txt:501:21: warning: [BLD]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("t.txt: 700 more errors and 700 more warnings not listed; mend the ones above and check again\n"
                       "t.txt: 1200 errors, 1200 warnings"),
            std::string::npos)
      << r.out;
  // Without warnings (--quiet) the thousand are errors; --strict counts the warnings as errors.
  const auto quiet = RunTool({"check", "-q", "t.txt"}, dir.path());
  // Warnings that are not shown take no place in the thousand: 1000 of the 1200 errors are listed
  // and 200 remain.
  EXPECT_EQ(zcli::Count(quiet.out, ": error: "), 1000u);
  EXPECT_NE(quiet.out.find("t.txt: 200 more errors not listed"), std::string::npos) << quiet.out;
  // Every warning now counts as an error, 2400 in all, of which 1000 are listed and 1400 remain.
  const auto strict = RunTool({"check", "--strict", "t.txt"}, dir.path());
  EXPECT_NE(strict.out.find("t.txt: 1400 more errors not listed"), std::string::npos) << strict.out;
  EXPECT_NE(strict.out.find("t.txt: 2400 errors, 0 warnings"), std::string::npos) << strict.out;
}

// A text of tens of MiB is checked in parts on several threads: the same
// lines, places and counts as one pass gives, from check and from to-doc.
TEST(CliCheck, ALargeTextIsCheckedInPartsAsInOnePass) {
  Folder dir;
  std::string text = kHead;
  std::vector<std::string> expected;
  std::size_t line = 1;
  // Some 20 MiB at 62 bytes a line, with an error every 400 passes, gives about 840 errors. That
  // must stay below the thousand at which check stops listing, or the search for every expected
  // message would fail.
  for (int i = 1; text.size() < (std::size_t{20} << 20); ++i) {
    if (i % 400 == 0) {
      // An error in a footnote, on the footnote's second line.
      text += "[FOOTNOTE:000100000000000000000000000000]A note\nsee [Table " + std::to_string(i) + "][footnote][HRt]\n";
      line += 2;
      expected.push_back("big.txt:" + std::to_string(line) + ":5: error: [Table " + std::to_string(i) + "]");
      continue;
    }
    text += "Plain words of a long text, [BOLD]line[bold] after line.[HRt]\n";
    ++line;
  }
  Write(dir.File("big.txt"), text);
  // The flag tells where the messages go: check prints them on standard output, to-doc on standard
  // error.
  for (const auto& [command, toOut] : {std::pair{"check", true}, std::pair{"to-doc", false}}) {
    SCOPED_TRACE(command);
    const auto r = RunTool({command, "big.txt"}, dir.path());
    EXPECT_EQ(r.status, 1);
    const std::string& listed = toOut ? r.out : r.err;
    std::size_t at = 0;
    for (const std::string& message : expected) {
      // Each search starts where the last message was found, so messages out of text order fail
      // too, as they might be if the parts were joined wrongly.
      at = listed.find(message, at);
      ASSERT_NE(at, std::string::npos) << message;
    }
    // The loop proves that none is missing; the equal count proves that none is listed twice or
    // made up, for instance where two parts meet.
    EXPECT_EQ(zcli::Count(listed, ": error: [Table"), expected.size());
  }
  // No -o was given, so this is the name to-doc would have chosen for its result.
  EXPECT_FALSE(Exists(dir.File("big.wp")));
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
  // The folder holds the input and nothing more, so no temporary file or folder is left either.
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
  // The error is still printed under --force, but it no longer stops the conversion or sets the
  // status.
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
  // The opening tag is 41 characters long and the 70000 letters fill columns 42 to 70041, so the
  // closing tag stands at column 70042. The letters alone exceed the limit of 65531 bytes.
  Write(dir.File("t.txt"),
        kHead + "[FOOTNOTE:000100000000000000000000000000]" + std::string(70000, 'x') + "[footnote] end");
  const auto checked = RunTool({"to-doc", "t.txt", "-o", "t.wp"}, dir.path());
  EXPECT_EQ(checked.status, 1);
  EXPECT_NE(checked.err.find("t.txt:2:1: error: the text of [FOOTNOTE:...] up to [footnote] at 2:70042 is too long"),
            std::string::npos)
      << checked.err;
  EXPECT_NE(checked.err.find("at most 65531"), std::string::npos) << checked.err;
  // With --force the refusal comes from the run instead of the check. It must still name the limit
  // and not call the text damaged.
  const auto forced = RunTool({"to-doc", "--force", "t.txt", "-o", "t.wp"}, dir.path());
  EXPECT_EQ(forced.status, 1);
  EXPECT_NE(forced.err.find("whose text is too long: one code holds at most 65531 bytes"), std::string::npos)
      << forced.err;
  EXPECT_EQ(forced.err.find("damaged"), std::string::npos) << forced.err;
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"t.txt"});
}

// A text of a megabyte or more is checked while it converts; what the tool
// says and writes is what it says and writes for a small one. The texts sit
// in a folder below the current one and the documents go to another, so the
// check must find its text while the run works in its private folder.
TEST(CliToDocCheck, ALargeTextIsCheckedAsASmallOneIs) {
  // The padding is 1.5 MiB of lines without problems. It is added after the body, so the places
  // expected in the messages are the same for the small and the large text.
  std::string padding;
  while (padding.size() < (std::size_t{3} << 19)) padding += "Plain words of a long text, line after line.[HRt]\n";
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> options;
    int status;
    std::vector<std::string> said;  // on standard error
    bool written;
    // Empty means that the body itself must come back. Only the forced error differs: its [Table
    // 2] is lost as a code, and the spaces on either side of it remain.
    std::string back;  // the document as text again, when it differs from the text
  };
  const std::string tooLong =
      kHead + "[FOOTNOTE:000100000000000000000000000000]" + std::string(70000, 'x') + "[footnote] end[HRt]\n";
  // Columns count characters, not bytes: in the case "utf-8 given" the é is two bytes but one
  // column, so the tag after "café " is at column 6, not 7.
  const std::vector<Case> cases = {
      {"clean", kClean, {}, 0, {}, true, {}},
      {"error", kError, {}, 1, {"in/t.txt:2:5: error: [Table 2]", "nothing was written"}, false, {}},
      {"warning", kWarning, {}, 0, {"in/t.txt:2:3: warning: [BLD]"}, true, {}},
      {"forced error", kError, {"--force"}, 0, {"in/t.txt:2:5: error: [Table 2]"}, true, kHead + "see  here[HRt]\n"},
      {"too long",
       tooLong,
       {},
       1,
       {"in/t.txt:2:1: error: the text of [FOOTNOTE:...]", "nothing was written"},
       false,
       {}},
      {"forced too long", tooLong, {"--force"}, 1, {"whose text is too long: one code holds at most 65531"}, false, {}},
      {"utf-8", kHead + "caf\xc3\xa9[HRt]\n", {}, 1, {"in/t.txt: error: is in UTF-8, not in code page 437"}, false, {}},
      {"utf-8 given",
       kHead + "caf\xc3\xa9 [Table 2][HRt]\n",
       {"--encoding", "utf-8"},
       1,
       {"in/t.txt:2:6: error: [Table 2]", "nothing was written"},
       false,
       {}},
      {"utf-8 taken", kHead + "caf\xc3\xa9 \xe2\x82\xac[HRt]\n", {"--encoding", "auto"}, 0, {}, true, {}},
      {"not utf-8", kHead + "caf\xc3\xa9 \xe2\x82[HRt]\n", {"--encoding", "utf-8"}, 1, {"in/t.txt:2:"}, false, {}},
      // In code page 932 the "[" after 0x81 is the second byte of a character, not a tag.
      {"double-byte",
       "[WPDOCHEAD:ff57504310000000013a000100000000]\nx\x81[Table 2] y[HRt]\n",
       {"--codepage", "932"},
       0,
       {},
       true,
       {}},
  };
  for (const Case& c : cases) {
    for (const bool large : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (large ? ", large" : ", small"));
      Folder dir;
      const std::string text = c.body + (large ? padding : "");
      std::filesystem::create_directories(dir.path() / "in");
      std::filesystem::create_directories(dir.path() / "out");
      Write(dir.File("in/t.txt"), text);
      std::vector<std::string> args = {"to-doc", "in/t.txt", "-o", "out/t.wp"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      const auto r = RunTool(args, dir.path());
      EXPECT_EQ(r.status, c.status) << r.err;
      for (const std::string& words : c.said) EXPECT_NE(r.err.find(words), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("cannot be read"), std::string::npos) << r.err;
      // Each message once: the run beside the check repeats nothing the check said.
      std::set<std::string> lines;
      std::istringstream err(r.err);
      // The insertion reports false for a line already in the set, so a message given by both the
      // check and the run fails here.
      for (std::string line; std::getline(err, line);) EXPECT_TRUE(lines.insert(line).second) << line;
      EXPECT_EQ(Exists(dir.File("out/t.wp")), c.written);
      // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of over a megabyte.
      EXPECT_TRUE(Read(dir.File("in/t.txt")) == text);
      // Nothing else is left behind: no private folder, no part of a document.
      EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in", "out"}));
      if (!c.written) {
        // The names above show the folder out but not what is in it, so a leftover part of a
        // document has to be looked for here.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "out"));
        continue;
      }
      // The document holds the whole text: back to text, it is the text.
      std::vector<std::string> backArgs = {"to-text", "out/t.wp", "-o", "back.txt"};
      // Two entries are an option with its value, which to-text needs as well to give back the
      // same bytes; --force stands alone and is not passed on. For "auto" the way back names utf-8
      // outright.
      if (c.options.size() == 2) {
        backArgs.insert(backArgs.end(), {c.options[0], c.options[0] == "--encoding" ? "utf-8" : c.options[1]});
      }
      const auto back = RunTool(backArgs, dir.path());
      ASSERT_EQ(back.status, 0) << back.err;
      EXPECT_TRUE(Read(dir.File("back.txt")) == (c.back.empty() ? c.body : c.back) + (large ? padding : ""));
    }
  }
}

// With --out-dir, a result folder still to be made is made after the check:
// a large text with errors leaves none behind.
TEST(CliToDocCheck, ALargeTextWithErrorsLeavesNoResultFolder) {
  std::string padding;
  while (padding.size() < (std::size_t{3} << 19)) padding += "Plain words of a long text, line after line.[HRt]\n";
  Folder dir;
  std::filesystem::create_directories(dir.path() / "texts" / "a");
  std::filesystem::create_directories(dir.path() / "docs");
  Write(dir.File("texts/a/bad.txt"), kError + padding);
  Write(dir.File("texts/bad.txt"), kError + padding);
  Write(dir.File("texts/good.txt"), kClean + padding);
  // One job takes the texts one after another. The good text has to be converted although others
  // in the tree fail, and the status is still 1.
  const auto r = RunTool({"to-doc", "-j", "1", "-r", "texts", "--out-dir", "docs"}, dir.path());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("texts/a/bad.txt:2:5: error: [Table 2]"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("texts/bad.txt:2:5: error: [Table 2]"), std::string::npos) << r.err;
  EXPECT_EQ(zcli::Count(r.err, "nothing was written"), 2u) << r.err;
  EXPECT_TRUE(Exists(dir.File("docs/good.wp")));
  // The only text in texts/a has errors, so its mirrored folder has no result to hold and must not
  // appear.
  EXPECT_FALSE(Exists(dir.File("docs/a")));
  EXPECT_FALSE(Exists(dir.File("docs/bad.wp")));
}

}  // namespace
