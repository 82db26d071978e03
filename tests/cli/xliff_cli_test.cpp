// zamwp extract and zamwp merge as a user runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/run_tool.h"
#include "support/wpdoc.h"

namespace {

using zcli::Folder;
using zcli::Read;
using zcli::RunTool;
using zcli::Write;

std::string Sample() { return Read(ZAMWP_SAMPLE_PATH); }

TEST(CliXliff, ExtractWritesBesideAndMergeGivesTheDocumentBack) {
  Folder dir;
  Write(dir.File("report.wp"), Sample());
  auto r = RunTool({"extract", "--target-lang", "de", "report.wp"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "report.wp: XLIFF 1.2 written to report.wp.xlf (8 units)\n");
  EXPECT_NE(Read(dir.File("report.wp.xlf")).find("target-language=\"de\""), std::string::npos);
  r = RunTool({"merge", "report.wp.xlf"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "report.wp.xlf: document written to ./report.de.wp (8 units, 8 without a target took their source)\n");
  EXPECT_EQ(Read(dir.File("report.de.wp")), Sample());
  EXPECT_EQ(Read(dir.File("report.wp")), Sample());
}

TEST(CliXliff, Version21AndOutputOptions) {
  Folder dir;
  Write(dir.File("a.wp"), Sample());
  auto r = RunTool({"extract", "--xliff", "2.1", "--segment", "paragraph", "-q", "a.wp", "-o", "a.xlf"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(Read(dir.File("a.xlf")).find("version=\"2.1\""), std::string::npos);
  r = RunTool({"merge", "-q", "a.xlf", "-o", "b.wp"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Read(dir.File("b.wp")), Sample());
}

TEST(CliXliff, NothingIsWrittenOverUnasked) {
  Folder dir;
  Write(dir.File("r.wp"), Sample());
  Write(dir.File("r.wp.xlf"), "keep");
  auto r = RunTool({"extract", "r.wp"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "r.wp: error: r.wp.xlf exists already and is left alone: name the result with -o, or give --force to "
            "replace it\n");
  EXPECT_EQ(Read(dir.File("r.wp.xlf")), "keep");
  ASSERT_EQ(RunTool({"extract", "r.wp", "--force"}, dir.path()).status, 0);
  EXPECT_NE(Read(dir.File("r.wp.xlf")), "keep");
  // Merge never replaces the original, whatever -o says.
  r = RunTool({"merge", "r.wp.xlf", "-o", "r.wp"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("would replace the original"), std::string::npos) << r.err;
  EXPECT_EQ(Read(dir.File("r.wp")), Sample());
}

TEST(CliXliff, MergeErrorsNameFileUnitAndCodeAndWriteNothing) {
  Folder dir;
  Write(dir.File("r.wp"), Sample());
  ASSERT_EQ(RunTool({"extract", "--segment", "paragraph", "r.wp"}, dir.path()).status, 0);
  std::string xliff = Read(dir.File("r.wp.xlf"));
  const std::string source = "<source>A note in <g id=\"1\" ctype=\"italic\">italic</g>.</source>";
  ASSERT_NE(xliff.find(source), std::string::npos);
  Write(dir.File("bad.xlf"),
        std::string(xliff).replace(xliff.find(source), source.size(), source + "<target>Eine Notiz.</target>"));
  auto r = RunTool({"merge", "bad.xlf"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "bad.xlf: error: unit u6: the target lacks code 1 (italic)\n");
  Write(dir.File("broken.xlf"), "<?xml version=\"1.0\"?>\n<xliff version=\"1.2\">\n  <file>\n</xliff>\n");
  r = RunTool({"merge", "broken.xlf"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("broken.xlf:4:", 0), 0u) << r.err;
  EXPECT_EQ(RunTool({"merge", "--require-translated", "r.wp.xlf"}, dir.path()).status, 1);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"bad.xlf", "broken.xlf", "r.wp", "r.wp.xlf"}));
}

// The merged text goes through the check before the backward run: a note
// translated longer than one code holds is refused, by file and unit, and
// nothing is written.
TEST(CliXliff, MergeRunsTheCheckAndWritesNothingOnItsErrors) {
  Folder dir;
  Write(dir.File("r.wp"), Sample());
  ASSERT_EQ(RunTool({"extract", "--segment", "paragraph", "r.wp"}, dir.path()).status, 0);
  std::string xliff = Read(dir.File("r.wp.xlf"));
  const std::string source = "<source>A note in <g id=\"1\" ctype=\"italic\">italic</g>.</source>";
  ASSERT_NE(xliff.find(source), std::string::npos);
  const std::string target = "<target>" + std::string(70000, 'a') + "<g id=\"1\">b</g></target>";
  Write(dir.File("long.xlf"), xliff.replace(xliff.find(source), source.size(), source + target));
  const auto r = RunTool({"merge", "long.xlf", "-o", "long.wp"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("long.xlf: error: unit u6: the text of [FOOTNOTE:", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("is too long"), std::string::npos) << r.err;
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"long.xlf", "r.wp", "r.wp.xlf"}));
}

// A character the code page lacks is written as a WordPerfect character;
// one that no WordPerfect set holds stops the merge, naming unit and U+XXXX.
TEST(CliXliff, TargetCharactersBeyondTheCodePage) {
  Folder dir;
  Write(dir.File("r.wp"), Sample());
  ASSERT_EQ(RunTool({"extract", "--segment", "paragraph", "r.wp"}, dir.path()).status, 0);
  const std::string xliff = Read(dir.File("r.wp.xlf"));
  const std::string source = "<source>The end.</source>";
  ASSERT_NE(xliff.find(source), std::string::npos);
  std::string greek = xliff;
  greek.replace(greek.find(source), source.size(), source + "<target>\xCE\xA4\xCE\xAD\xCE\xBB\xCE\xBF.</target>");
  Write(dir.File("greek.xlf"), greek);
  auto r = RunTool({"merge", "-q", "greek.xlf", "-o", "greek.wp"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(Read(dir.File("greek.wp")), Sample());
  std::string emoji = xliff;
  emoji.replace(emoji.find(source), source.size(), source + "<target>Fin \xF0\x9F\x98\x80</target>");
  Write(dir.File("emoji.xlf"), emoji);
  r = RunTool({"merge", "emoji.xlf", "-o", "emoji.wp"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "emoji.xlf: error: unit u8: U+1F600 GRINNING FACE is in no WordPerfect character set, so the document "
            "cannot hold it\n");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"emoji.xlf", "greek.wp", "greek.xlf", "r.wp", "r.wp.xlf"}));
}

// Merge reads the skeleton of a double-byte file with the host in that code
// page, as extract did: a pair whose second byte is "[" stays one
// character, and the text after it no tag.
TEST(CliXliff, MergeReadsADoubleByteSkeletonAsExtractDid) {
  Folder dir;
  Write(dir.File("j.wp"), zt::WpDoc().FileType(58).DbcsAscii("Report").Byte(0x0A).Build());
  ASSERT_EQ(RunTool({"to-text", "-q", "--codepage", "932", "j.wp", "-o", "j.txt"}, dir.path()).status, 0);
  std::string text = Read(dir.File("j.txt"));
  const std::size_t at = text.find("[HRt]");
  ASSERT_NE(at, std::string::npos) << text;
  text.insert(at, " \x81[HRt] more");
  Write(dir.File("k.txt"), text);
  auto r = RunTool({"to-doc", "-q", "--codepage", "932", "k.txt", "-o", "k.wp"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunTool({"extract", "-q", "--codepage", "932", "k.wp"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(Read(dir.File("k.wp.xlf")).find("\xE3\x83\xBCHRt] more</source>"), std::string::npos);
  r = RunTool({"merge", "-q", "k.wp.xlf", "-o", "back.wp"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Read(dir.File("back.wp")), Read(dir.File("k.wp")));
}

// Final sigma in a file made with --codepage 737, which the library has no
// table of: an error naming it, never the byte the library reads as '¬'.
TEST(CliXliff, ATargetCharacterOfATablelessCodePageNeverBecomesAnother) {
  Folder dir;
  Write(dir.File("r.wp"), Sample());
  ASSERT_EQ(RunTool({"extract", "-q", "--codepage", "737", "--segment", "paragraph", "r.wp"}, dir.path()).status, 0);
  std::string xliff = Read(dir.File("r.wp.xlf"));
  const std::string source = "<source>The end.</source>";
  ASSERT_NE(xliff.find(source), std::string::npos);
  Write(dir.File("g.xlf"), xliff.replace(xliff.find(source), source.size(),
                                         source + "<target>\xCF\x84\xCE\xAD\xCE\xBB\xCE\xBF\xCF\x82</target>"));
  const auto r = RunTool({"merge", "g.xlf", "-o", "g.wp"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("U+03C2 GREEK SMALL LETTER FINAL SIGMA"), std::string::npos) << r.err;
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"g.xlf", "r.wp", "r.wp.xlf"}));
}

// A document or a tagged text handed to merge is told for what it is.
TEST(CliXliff, MergeOfAFileThatIsNoXliffSaysWhatItIs) {
  Folder dir;
  Write(dir.File("r.wp"), Sample());
  Write(dir.File("r.txt"), "[WPDOCHEAD:ff57504310000000010a000100000000]\nText.[HRt]\n");
  struct Case {
    const char* file;
    const char* says;
  };
  for (const Case& c : {Case{"r.wp",
                             "r.wp: error: is a WordPerfect document, not an XLIFF file; make one with: zamwp "
                             "extract r.wp\n"},
                        Case{"r.txt",
                             "r.txt: error: is tagged text, not an XLIFF file; convert it back with: zamwp "
                             "to-doc r.txt\n"}}) {
    const auto r = RunTool({"merge", c.file}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.says);
  }
  const auto extracted = RunTool({"extract", "r.txt"}, dir.path());
  EXPECT_EQ(extracted.status, 1);
  EXPECT_EQ(extracted.err,
            "r.txt: error: is tagged text, not a WordPerfect document; convert it back with: zamwp to-doc r.txt\n");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"r.txt", "r.wp"}));
}

TEST(CliXliff, MergeReadsInTheCodePageOfTheFile) {
  Folder dir;
  Write(dir.File("r.wp"), Sample());
  ASSERT_EQ(RunTool({"extract", "--codepage", "850", "r.wp"}, dir.path()).status, 0);
  EXPECT_NE(Read(dir.File("r.wp.xlf")).find("zamwp:codepage=\"850\""), std::string::npos);
  ASSERT_EQ(RunTool({"merge", "r.wp.xlf", "-o", "back.wp"}, dir.path()).status, 0);
  EXPECT_EQ(Read(dir.File("back.wp")), Sample());
  EXPECT_EQ(RunTool({"extract", "--codepage", "1252", "r.wp", "-o", "x.xlf"}, dir.path()).status, 2);
}

TEST(CliXliff, OriginalStandsInForASkeletonAToolLeftOut) {
  Folder dir;
  Write(dir.File("r.wp"), Sample());
  Write(dir.File("other.wp"), Sample() + "x");
  ASSERT_EQ(RunTool({"extract", "r.wp"}, dir.path()).status, 0);
  const std::string xliff = Read(dir.File("r.wp.xlf"));
  const std::size_t from = xliff.find("<skl>");
  const std::size_t to = xliff.find("</skl>") + 6;
  ASSERT_NE(from, std::string::npos);
  Write(dir.File("bare.xlf"), xliff.substr(0, from) + xliff.substr(to));
  auto r = RunTool({"merge", "bare.xlf", "-o", "a.wp"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("name the document it was made from with --original"), std::string::npos) << r.err;
  r = RunTool({"merge", "--original", "other.wp", "bare.xlf", "-o", "a.wp"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("other.wp is not the document this file was made from"), std::string::npos) << r.err;
  r = RunTool({"merge", "--original", "other.wp", "r.wp.xlf", "-o", "a.wp"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(zcli::Exists(dir.File("a.wp")));
  r = RunTool({"merge", "--original", "r.wp", "bare.xlf", "-o", "a.wp"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Read(dir.File("a.wp")), Sample());
}

TEST(CliXliff, ManyFilesIntoAFolder) {
  Folder dir;
  Write(dir.File("a.wp"), Sample());
  Write(dir.File("b.wp"), Sample());
  std::filesystem::create_directory(dir.File("xlf"));
  std::filesystem::create_directory(dir.File("done"));
  auto r = RunTool({"extract", "--target-lang", "fr", "--out-dir", "xlf", "a.wp", "b.wp", "missing.wp"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "missing.wp: error: no such file\n");
  EXPECT_TRUE(zcli::Exists(dir.File("xlf/a.wp.xlf")));
  EXPECT_TRUE(zcli::Exists(dir.File("xlf/b.wp.xlf")));
  r = RunTool({"merge", "-q", "--out-dir", "done", "xlf/a.wp.xlf", "xlf/b.wp.xlf"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Read(dir.File("done/a.fr.wp")), Sample());
  EXPECT_EQ(Read(dir.File("done/b.fr.wp")), Sample());
}

// Even with --force, which replaces what was there before the call.
TEST(CliXliff, ResultsOfOneNameInOneCallAreWrittenOnce) {
  Folder dir;
  std::filesystem::create_directories(dir.path() / "x");
  std::filesystem::create_directories(dir.path() / "y");
  std::filesystem::create_directory(dir.File("xlf"));
  std::filesystem::create_directory(dir.File("done"));
  Write(dir.File("x/a.wp"), Sample());
  Write(dir.File("y/a.wp"), Sample());
  auto r = RunTool({"extract", "-q", "--force", "--out-dir", "xlf", "x/a.wp", "y/a.wp"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("y/a.wp: error: an earlier document of this call wrote xlf/a.wp.xlf already"), std::string::npos)
      << r.err;
  r = RunTool({"merge", "-q", "--force", "--out-dir", "done", "xlf/a.wp.xlf", "./xlf/a.wp.xlf"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("an earlier file of this call wrote done/"), std::string::npos) << r.err;
}

TEST(CliXliff, UsageErrors) {
  EXPECT_EQ(RunTool({"extract"}).status, 2);
  EXPECT_EQ(RunTool({"extract", "--xliff", "3.0", "x.wp"}).status, 2);
  EXPECT_EQ(RunTool({"merge", "--xliff", "1.2", "x.xlf"}).status, 2);
  const auto help = RunTool({"extract", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Examples:"), std::string::npos);
}

}  // namespace
