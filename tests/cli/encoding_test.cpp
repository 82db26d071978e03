// The tool's --encoding: the tagged text in UTF-8 both ways, detection of
// UTF-8 in a code-page run, and the errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/run_tool.h"
#include "support/wpdoc.h"

namespace {

using zcli::Folder;
using zcli::Read;
using zcli::RunTool;
using zcli::Write;

// Zürich, α, and a character of set 12 that has no Unicode form.
std::string Document() {
  zt::WpDoc doc;
  doc.Text("Z").ExtChar(0x47, 1).Text("rich ").ExtChar(0x01, 8).Text(" ").ExtChar(0x05, 12).HardReturn();
  return doc.Build();
}

TEST(CliEncoding, ToTextWritesUtf8AndToDocReadsItBack) {
  Folder dir;
  Write(dir.File("a.wp"), Document());
  ASSERT_EQ(RunTool({"to-text", "--encoding", "utf-8", "a.wp", "-o", "a.txt"}, dir.path()).status, 0);
  const std::string text = Read(dir.File("a.txt"));
  EXPECT_NE(text.find("Z\xC3\xBCrich \xCE\xB1 [Char:c0050cc0][HRt]"), std::string::npos) << text;
  ASSERT_EQ(RunTool({"to-doc", "--encoding=utf-8", "a.txt", "-o", "b.wp"}, dir.path()).status, 0);
  EXPECT_EQ(Read(dir.File("b.wp")), Document());
  const zcli::ToolResult trip = RunTool({"roundtrip", "--encoding", "utf-8", "a.wp"}, dir.path());
  EXPECT_EQ(trip.status, 0) << trip.out << trip.err;
}

TEST(CliEncoding, CodePageRunRefusesUtf8AndAutoTakesIt) {
  Folder dir;
  Write(dir.File("a.wp"), Document());
  ASSERT_EQ(RunTool({"to-text", "--encoding", "utf-8", "a.wp", "-o", "a.txt"}, dir.path()).status, 0);
  const std::string utf8 = Read(dir.File("a.txt"));
  for (const std::string& text : {utf8, "\xEF\xBB\xBF" + utf8}) {
    Write(dir.File("t.txt"), text);
    const zcli::ToolResult refused = RunTool({"to-doc", "t.txt", "-o", "x.wp"}, dir.path());
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("--encoding utf-8"), std::string::npos) << refused.err;
    EXPECT_FALSE(zcli::Exists(dir.File("x.wp")));
    ASSERT_EQ(RunTool({"to-doc", "--encoding", "auto", "t.txt", "-o", "y.wp"}, dir.path()).status, 0);
    EXPECT_EQ(Read(dir.File("y.wp")), Document());
    ASSERT_EQ(std::remove(dir.File("y.wp").c_str()), 0);
    // check reads the text as to-doc will: refused in the code page, clean in UTF-8.
    const zcli::ToolResult checked = RunTool({"check", "t.txt"}, dir.path());
    EXPECT_EQ(checked.status, 1);
    EXPECT_NE(checked.err.find("--encoding utf-8"), std::string::npos) << checked.err;
    for (const char* encoding : {"utf-8", "auto"}) {
      const zcli::ToolResult clean = RunTool({"check", "--encoding", encoding, "t.txt"}, dir.path());
      EXPECT_EQ(clean.status, 0) << encoding << clean.out << clean.err;
      EXPECT_NE(clean.out.find("no problems found"), std::string::npos) << clean.out;
    }
  }
  // to-text writes the code page under auto; to-doc reads it so.
  ASSERT_EQ(RunTool({"to-text", "--encoding", "auto", "a.wp", "-o", "cp.txt"}, dir.path()).status, 0);
  EXPECT_NE(Read(dir.File("cp.txt")).find("Z\x81rich"), std::string::npos);
  ASSERT_EQ(RunTool({"to-doc", "--encoding", "auto", "cp.txt", "-o", "z.wp"}, dir.path()).status, 0);
  EXPECT_EQ(Read(dir.File("z.wp")), Document());
}

struct Broken {
  std::string text;
  std::string says;
};

TEST(CliEncoding, ErrorsGiveLineAndColumnAndWriteNothing) {
  const std::string head = "[WPDOCHEAD:ff57504310000000010a000100000000]\n";
  const Broken cases[] = {
      {head + "ok[HRt]\nab \xE0\xB8\x81[HRt]\n", "t.txt:3:4: error: U+0E01 THAI CHARACTER KO KAI"},
      {head + "\xC3\xBC\xFF[HRt]\n", "t.txt:2:2: error: invalid UTF-8"},
      {head + "Z\x81rich[HRt]\n",
       "t.txt:2:2: error: invalid UTF-8 (the byte 0x81); a text in its code page converts "
       "without --encoding utf-8"},
  };
  for (const Broken& b : cases) {
    Folder dir;
    Write(dir.File("t.txt"), b.text);
    const zcli::ToolResult r = RunTool({"to-doc", "--encoding", "utf-8", "t.txt"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
    EXPECT_EQ(Read(dir.File("t.txt")), b.text) << "the text was replaced";
    const zcli::ToolResult checked = RunTool({"check", "--encoding", "utf-8", "t.txt"}, dir.path());
    EXPECT_EQ(checked.status, 1);
    EXPECT_NE(checked.err.find(b.says), std::string::npos) << checked.err;
  }
}

TEST(CliEncoding, ToDocLeavesTheUtf8TextAsItIs) {
  Folder dir;
  Write(dir.File("a.wp"), Document());
  ASSERT_EQ(RunTool({"to-text", "--encoding", "utf-8", "a.wp", "-o", "a.txt"}, dir.path()).status, 0);
  const std::string text = Read(dir.File("a.txt"));
  for (const char* encoding : {"utf-8", "auto"}) {
    ASSERT_EQ(RunTool({"to-doc", "--encoding", encoding, "a.txt", "-o", "b.wp"}, dir.path()).status, 0);
    EXPECT_EQ(Read(dir.File("a.txt")), text) << encoding;
  }
}

// A text of several pieces: the line of an error counts every piece before.
TEST(CliEncoding, LongTextsKeepTheirLineNumbers) {
  const std::string head = "[WPDOCHEAD:ff57504310000000010a000100000000]\n";
  std::string body;
  for (int i = 0; i < 150000; ++i) body += "Z\xC3\xBCrich [HRt]\n";
  Folder dir;
  Write(dir.File("long.txt"), head + body);
  ASSERT_EQ(RunTool({"to-doc", "--encoding", "utf-8", "long.txt", "-o", "long.wp"}, dir.path()).status, 0);
  ASSERT_EQ(RunTool({"to-text", "--encoding", "utf-8", "long.wp", "-o", "back.txt"}, dir.path()).status, 0);
  EXPECT_TRUE(Read(dir.File("back.txt")) == head + body);
  Write(dir.File("bad.txt"), head + body + "ab\xE0\xB8\x81[HRt]\n");
  const zcli::ToolResult r = RunTool({"to-doc", "--encoding", "utf-8", "bad.txt"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("bad.txt:150002:3: error: U+0E01"), std::string::npos) << r.err;
  // A line longer than a piece.
  const std::string line(3 << 20, 'x');
  Write(dir.File("wide.txt"), head + "\xC3\xBC" + line + "\xE0\xB8\x81\n");
  const zcli::ToolResult wide = RunTool({"to-doc", "--encoding", "utf-8", "wide.txt"}, dir.path());
  EXPECT_NE(wide.err.find("wide.txt:2:" + std::to_string(line.size() + 2) + ": error: U+0E01"), std::string::npos)
      << wide.err;
  Write(dir.File("wide.txt"), head + "\xC3\xBC" + line + "\n");
  ASSERT_EQ(RunTool({"to-doc", "--encoding", "utf-8", "wide.txt", "-o", "wide.wp"}, dir.path()).status, 0);
  EXPECT_NE(Read(dir.File("wide.wp")).find("\xC0\x47\x01\xC0" + line + "\x0D"), std::string::npos);
}

// The test for UTF-8 and the check read a text once: a text of several
// pieces that looks like UTF-8 only after its first piece is checked again
// from its start once converted, and one whose first piece looks like UTF-8
// and a later one does not is checked to its end in its code page.
TEST(CliEncoding, ALongTextIsTestedForUtf8AndCheckedInOneRead) {
  const std::string head = "[WPDOCHEAD:ff57504310000000010a000100000000]\n";
  std::string lines;
  for (int i = 0; i < 100000; ++i) lines += "a line of text [HRt]\n";  // 2 MiB: three pieces
  const std::string tab = "a\tb[HRt]\n";
  Folder dir;
  // A tab on line 2 and on line 100004 of each text.
  Write(dir.File("late.txt"), head + tab + lines + "\xC3\xBC" + "[HRt]\n" + tab);
  Write(dir.File("broken.txt"), head + tab + "\xC3\xBC" + lines + "\x81" + "[HRt]\n" + tab);
  const zcli::ToolResult refused = RunTool({"check", "late.txt"}, dir.path());
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("is in UTF-8"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.find("warning"), std::string::npos) << refused.err;
  for (const char* text : {"late.txt", "broken.txt"}) {
    const std::vector<std::string> encoding =
        std::string(text) == "late.txt" ? std::vector<std::string>{"--encoding", "auto"} : std::vector<std::string>{};
    std::vector<std::string> check = {"check", text};
    check.insert(check.begin() + 1, encoding.begin(), encoding.end());
    const zcli::ToolResult checked = RunTool(check, dir.path());
    EXPECT_EQ(checked.status, 0) << text << checked.err;
    const std::string warned =
        ": warning: a tab character is dropped by the conversion back; use the [Tab] tag of the "
        "original, or a space\n";
    EXPECT_EQ(checked.out,
              text + (":2:2" + warned) + text + (":100004:2" + warned) + text + ": 0 errors, 2 warnings\n");
    std::vector<std::string> toDoc = {"to-doc", text, "-o", std::string(text) + ".wp"};
    toDoc.insert(toDoc.begin() + 1, encoding.begin(), encoding.end());
    const zcli::ToolResult converted = RunTool(toDoc, dir.path());
    EXPECT_EQ(converted.status, 0) << text << converted.err;
    EXPECT_NE(converted.err.find(text + (":100004:2" + warned)), std::string::npos) << text << converted.err;
    // The document of the encoding named.
    const char* named = std::string(text) == "late.txt" ? "utf-8" : "cp";
    ASSERT_EQ(RunTool({"to-doc", "--encoding", named, text, "-o", "named.wp"}, dir.path()).status, 0);
    EXPECT_TRUE(Read(dir.File(std::string(text) + ".wp")) == Read(dir.File("named.wp"))) << text;
  }
}

TEST(CliEncoding, UsageErrors) {
  Folder dir;
  Write(dir.File("a.wp"), Document());
  EXPECT_EQ(RunTool({"to-text", "--encoding", "latin1", "a.wp"}, dir.path()).status, 2);
  EXPECT_EQ(RunTool({"to-text", "--encoding"}, dir.path()).status, 2);
  // Code pages without a table of the library: with UTF-8 only.
  for (const std::vector<std::string>& encoding :
       {std::vector<std::string>{}, {"--encoding", "cp"}, {"--encoding", "auto"}}) {
    for (const char* page : {"737", "866"}) {
      std::vector<std::string> args = {"to-text", "--codepage", page, "a.wp", "-o", "x.txt"};
      args.insert(args.end(), encoding.begin(), encoding.end());
      const zcli::ToolResult r = RunTool(args, dir.path());
      EXPECT_EQ(r.status, 2) << page;
      EXPECT_NE(r.err.find("with --encoding utf-8 also 737 or 866"), std::string::npos) << r.err;
    }
  }
}

// Greek typed into a code-page-737 text in UTF-8 is Greek in the document.
TEST(CliEncoding, CodePagesWithoutATableWorkInUtf8) {
  Folder dir;
  Write(dir.File("a.wp"), Document());
  for (const char* page : {"737", "866"}) {
    ASSERT_EQ(RunTool({"to-text", "--codepage", page, "--encoding", "utf-8", "a.wp", "-o", "a.txt"}, dir.path()).status,
              0);
    EXPECT_NE(Read(dir.File("a.txt")).find("Z\xC3\xBCrich \xCE\xB1"), std::string::npos) << page;
    ASSERT_EQ(RunTool({"to-doc", "--codepage", page, "--encoding", "utf-8", "a.txt", "-o", "b.wp"}, dir.path()).status,
              0);
    EXPECT_EQ(Read(dir.File("b.wp")), Document()) << page;
    std::remove(dir.File("b.wp").c_str());
  }
}

// Final sigma is a byte of 737 that the library, with no table of 737,
// would read as another letter: an error with its place, nothing written.
TEST(CliEncoding, ACharacterOfATablelessCodePageNeverBecomesAnother) {
  Folder dir;
  Write(dir.File("a.wp"), Document());
  ASSERT_EQ(RunTool({"to-text", "--codepage", "737", "--encoding", "utf-8", "a.wp", "-o", "a.txt"}, dir.path()).status,
            0);
  Write(dir.File("a.txt"), Read(dir.File("a.txt")) + "\xCF\x84\xCE\xAD\xCE\xBB\xCE\xBF\xCF\x82\n");  // τέλος
  const zcli::ToolResult r =
      RunTool({"to-doc", "--codepage", "737", "--encoding", "utf-8", "a.txt", "-o", "b.wp"}, dir.path());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("U+03C2 GREEK SMALL LETTER FINAL SIGMA"), std::string::npos) << r.err;
  EXPECT_FALSE(zcli::Exists(dir.File("b.wp")));
}

}  // namespace
