// zamwp extract and zamwp merge as a user runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/run_tool.h"
#include "support/wpdoc.h"

namespace {

using zcli::Folder;
using zcli::Read;
using zcli::RunTool;
using zcli::Write;

std::string Sample() { return Read(ZAMWP_SAMPLE_PATH); }

namespace fs = std::filesystem;

// Only the first words vary, so documents made with different words differ in their bytes, and a
// result mixed up with that of another file shows in a plain comparison.
std::string Doc(const std::string& words) {
  return zt::WpDoc().Text(words).AttrOn(12).Text("bold").AttrOff(12).Text(". More words.").HardReturn().Build();
}

// The parent folders are made first because Write opens a stream, which creates no folders and
// would fail without a word.
void Put(const Folder& dir, const std::string& relative, const std::string& bytes) {
  const fs::path path = dir.path() / relative;
  fs::create_directories(path.parent_path());
  Write(path.string(), bytes);
}

// Every regular file below root, relative, sorted.
std::vector<std::string> Files(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // Folders are not listed, so two trees that differ only in empty folders compare as equal.
    if (e.is_regular_file()) names.push_back(fs::relative(e.path(), root).string());
  }
  // A directory walk comes in no set order; sorting makes lists from two trees comparable.
  std::sort(names.begin(), names.end());
  return names;
}

// Standard error without the summary line, whose seconds vary.
std::string WithoutSummary(const std::string& err) {
  // The summary is looked for from the end. The guard keeps size - 2 from wrapping round to a huge
  // number when the text has fewer than two characters.
  const std::size_t at = err.rfind("zamwp: ", err.size() >= 2 ? err.size() - 2 : 0);
  // The last "zamwp: " counts as the summary only when " converted, " follows it; otherwise the
  // text comes back whole. From "a.wp: error: x\nzamwp: 2 converted, 0 failed" the part "a.wp:
  // error: x\n" is left.
  if (at == std::string::npos || err.find(" converted, ", at) == std::string::npos) return err;
  return err.substr(0, at);
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains the searched text,
  // such as "a" by "aa", is not matched again without end. The searched text must not be empty,
  // for it would be found at every step.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(CliXliff, ExtractWritesBesideAndMergeGivesTheDocumentBack) {
  Folder dir;
  Write(dir.File("report.wp"), Sample());
  auto r = RunTool({"extract", "--target-lang", "de", "report.wp"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "report.wp: XLIFF 1.2 written to report.wp.xlf (8 units)\n");
  EXPECT_NE(Read(dir.File("report.wp.xlf")).find("target-language=\"de\""), std::string::npos);
  r = RunTool({"merge", "report.wp.xlf"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // No unit has a target yet, so all 8 fall back to their source, which is why the merged document
  // must equal the original byte for byte. The target language goes into the name, report.de.wp,
  // and keeps the result apart from report.wp in the same folder.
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
  // The same command without -q reports a line for the file, so an empty output shows that -q took
  // effect and not that nothing ran; the file itself is looked at next.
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
  // The refusal has to leave the old bytes in place as well as fail, so the content is read back
  // below. The same call with --force then succeeds, which shows that the existing file was the
  // only obstacle.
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
  // The original is read back whole, since an error message alone would not show that the file had
  // been left untouched before the refusal.
  EXPECT_EQ(Read(dir.File("r.wp")), Sample());
}

TEST(CliXliff, MergeErrorsNameFileUnitAndCodeAndWriteNothing) {
  Folder dir;
  Write(dir.File("r.wp"), Sample());
  ASSERT_EQ(RunTool({"extract", "--segment", "paragraph", "r.wp"}, dir.path()).status, 0);
  std::string xliff = Read(dir.File("r.wp.xlf"));
  // This must match the extracted text to the letter, ids and attributes included. A change in how
  // extract writes inline codes stops the test at the assertion below, before replace is called
  // with a position of npos, which would throw.
  const std::string source = "<source>A note in <g id=\"1\" ctype=\"italic\">italic</g>.</source>";
  ASSERT_NE(xliff.find(source), std::string::npos);
  Write(dir.File("bad.xlf"),
        std::string(xliff).replace(xliff.find(source), source.size(), source + "<target>Eine Notiz.</target>"));
  auto r = RunTool({"merge", "bad.xlf"}, dir.path());
  EXPECT_EQ(r.status, 1);
  // The target "Eine Notiz." has no <g id="1">, so the italic code of the source would be lost.
  // The message gives the unit, the code's id and its kind.
  EXPECT_EQ(r.err, "bad.xlf: error: unit u6: the target lacks code 1 (italic)\n");
  Write(dir.File("broken.xlf"), "<?xml version=\"1.0\"?>\n<xliff version=\"1.2\">\n  <file>\n</xliff>\n");
  r = RunTool({"merge", "broken.xlf"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("broken.xlf:4:", 0), 0u) << r.err;
  // The untouched file merges by default with source text in place of missing targets; this option
  // turns the same state into a failure.
  EXPECT_EQ(RunTool({"merge", "--require-translated", "r.wp.xlf"}, dir.path()).status, 1);
  // The list holds just the files the test and extract made, so none of the three failed merges
  // left a document or a temporary file behind.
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
  // The target keeps <g id="1">, so the check for missing codes has nothing to object to and the
  // length of the note is the one thing that can fail.
  const std::string target = "<target>" + std::string(70000, 'a') + "<g id=\"1\">b</g></target>";
  Write(dir.File("long.xlf"), xliff.replace(xliff.find(source), source.size(), source + target));
  const auto r = RunTool({"merge", "long.xlf", "-o", "long.wp"}, dir.path());
  EXPECT_EQ(r.status, 1);
  // The position 0 given to rfind makes this a test of the beginning only: the match has to start
  // at the first character. The rest of the message holds the bytes of the note's code and is not
  // compared.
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
  // The bytes are UTF-8 for capital tau, epsilon with tonos, lambda and omicron, followed by a
  // plain full stop.
  greek.replace(greek.find(source), source.size(), source + "<target>\xCE\xA4\xCE\xAD\xCE\xBB\xCE\xBF.</target>");
  Write(dir.File("greek.xlf"), greek);
  auto r = RunTool({"merge", "-q", "greek.xlf", "-o", "greek.wp"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  // A difference from the sample proves that the target was used: had the merge fallen back to the
  // source, the document would have come out identical.
  EXPECT_NE(Read(dir.File("greek.wp")), Sample());
  std::string emoji = xliff;
  // The four bytes F0 9F 98 80 carry the bits 1F, 18 and 00 after the lead byte, which join to
  // U+1F600, the number the message has to name.
  emoji.replace(emoji.find(source), source.size(), source + "<target>Fin \xF0\x9F\x98\x80</target>");
  Write(dir.File("emoji.xlf"), emoji);
  r = RunTool({"merge", "emoji.xlf", "-o", "emoji.wp"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "emoji.xlf: error: unit u8: U+1F600 GRINNING FACE is in no WordPerfect character set, so the document "
            "cannot hold it\n");
  // greek.wp is there and emoji.wp is not: the merge that failed wrote nothing, not even the part
  // of the document before the character.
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
  // In code page 932 the byte 81 opens a pair and "[" (5B) closes it. Read that way, the inserted
  // text is one character followed by the letters "HRt] more"; read byte by byte, it would be a
  // stray byte and a hard return tag. The real [HRt] stays behind it.
  text.insert(at, " \x81[HRt] more");
  Write(dir.File("k.txt"), text);
  auto r = RunTool({"to-doc", "-q", "--codepage", "932", "k.txt", "-o", "k.wp"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunTool({"extract", "-q", "--codepage", "932", "k.wp"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // E3 83 BC is U+30FC in UTF-8, the character of the pair 81 5B. Finding it directly before
  // "HRt]" shows that extract took the bracket as half of a character.
  EXPECT_NE(Read(dir.File("k.wp.xlf")).find("\xE3\x83\xBCHRt] more</source>"), std::string::npos);
  // No --codepage is given here, so merge has to learn the code page from the XLIFF file itself.
  r = RunTool({"merge", "-q", "k.wp.xlf", "-o", "back.wp"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // The comparison is with k.wp, the document that was extracted, and not with j.wp, which lacks
  // the inserted pair.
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
  // The target is tau, epsilon with tonos, lambda, omicron and, as its last character, CF 82.
  // Those two bytes carry 0F and 02, which join to U+03C2, the final sigma.
  Write(dir.File("g.xlf"), xliff.replace(xliff.find(source), source.size(),
                                         source + "<target>\xCF\x84\xCE\xAD\xCE\xBB\xCE\xBF\xCF\x82</target>"));
  const auto r = RunTool({"merge", "g.xlf", "-o", "g.wp"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("U+03C2 GREEK SMALL LETTER FINAL SIGMA"), std::string::npos) << r.err;
  // The absence of g.wp matters as much as the message: a document with a wrong letter in it must
  // not be left to be taken for a good one.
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
  // The messages are compared whole, for each one ends in the command that suits the file at hand,
  // with its name filled in. The two kinds need opposite advice: the document has still to be
  // extracted, the tagged text has to go back through to-doc.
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
  // The same mistake from the other side: extract also recognizes tagged text and points to
  // to-doc.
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
  // Merge is called without --codepage; the 850 it needs travels in the zamwp:codepage attribute
  // checked above.
  ASSERT_EQ(RunTool({"merge", "r.wp.xlf", "-o", "back.wp"}, dir.path()).status, 0);
  EXPECT_EQ(Read(dir.File("back.wp")), Sample());
  // A code page that is not accepted is an error of usage, so the status is 2 and not the 1 of a
  // file that failed.
  EXPECT_EQ(RunTool({"extract", "--codepage", "1252", "r.wp", "-o", "x.xlf"}, dir.path()).status, 2);
}

TEST(CliXliff, OriginalStandsInForASkeletonAToolLeftOut) {
  Folder dir;
  Write(dir.File("r.wp"), Sample());
  // One byte more at the end is the smallest difference a document can have and still be another
  // one, so the comparison cannot rest on the beginning alone.
  Write(dir.File("other.wp"), Sample() + "x");
  ASSERT_EQ(RunTool({"extract", "r.wp"}, dir.path()).status, 0);
  const std::string xliff = Read(dir.File("r.wp.xlf"));
  const std::size_t from = xliff.find("<skl>");
  // "</skl>" has 6 characters, so this position lies just behind the closing tag, and joining the
  // text before and after drops the whole element.
  const std::size_t to = xliff.find("</skl>") + 6;
  ASSERT_NE(from, std::string::npos);
  Write(dir.File("bare.xlf"), xliff.substr(0, from) + xliff.substr(to));
  auto r = RunTool({"merge", "bare.xlf", "-o", "a.wp"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("name the document it was made from with --original"), std::string::npos) << r.err;
  r = RunTool({"merge", "--original", "other.wp", "bare.xlf", "-o", "a.wp"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("other.wp is not the document this file was made from"), std::string::npos) << r.err;
  // Here the file still has its skeleton, and the wrong original is refused all the same: a
  // document named with --original is compared even when it is not needed.
  r = RunTool({"merge", "--original", "other.wp", "r.wp.xlf", "-o", "a.wp"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(zcli::Exists(dir.File("a.wp")));
  r = RunTool({"merge", "--original", "r.wp", "bare.xlf", "-o", "a.wp"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // After three refusals under the same output name, this run succeeds without --force, which it
  // could not do had one of them left a.wp behind.
  EXPECT_EQ(Read(dir.File("a.wp")), Sample());
}

TEST(CliXliff, ManyFilesIntoAFolder) {
  Folder dir;
  Write(dir.File("a.wp"), Sample());
  Write(dir.File("b.wp"), Sample());
  std::filesystem::create_directory(dir.File("xlf"));
  std::filesystem::create_directory(dir.File("done"));
  auto r = RunTool({"extract", "--target-lang", "fr", "--out-dir", "xlf", "a.wp", "b.wp", "missing.wp"}, dir.path());
  // One missing file sets the status to 1 but does not stop the call: the two documents before it
  // are converted. The exact comparison of standard error also shows that no summary line is
  // printed for files named one by one.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "missing.wp: error: no such file\n");
  EXPECT_TRUE(zcli::Exists(dir.File("xlf/a.wp.xlf")));
  EXPECT_TRUE(zcli::Exists(dir.File("xlf/b.wp.xlf")));
  r = RunTool({"merge", "-q", "--out-dir", "done", "xlf/a.wp.xlf", "xlf/b.wp.xlf"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // The name is made from the document's name and the language, a.wp and fr giving a.fr.wp, not
  // from that of the XLIFF file, which would leave a second ending in it.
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
  // Files named one by one land in --out-dir by their last name only, so x/a.wp and y/a.wp both
  // lead to xlf/a.wp.xlf. The later one is refused, since replacing a result of the same call
  // would lose a document without notice.
  auto r = RunTool({"extract", "-q", "--force", "--out-dir", "xlf", "x/a.wp", "y/a.wp"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("y/a.wp: error: an earlier document of this call wrote xlf/a.wp.xlf already"), std::string::npos)
      << r.err;
  // This time one and the same file is named twice, spelled differently. A comparison of the
  // arguments as text would miss it.
  r = RunTool({"merge", "-q", "--force", "--out-dir", "done", "xlf/a.wp.xlf", "./xlf/a.wp.xlf"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("an earlier file of this call wrote done/"), std::string::npos) << r.err;
}

// extract -r takes documents by their header, merge -r .xlf files by
// their root; the trees are mirrored below --out-dir; any number of jobs
// gives the files and lines of one, in input order.
TEST(CliXliff, TreesAreExtractedAndMergedOnAnyNumberOfJobs) {
  Folder dir;
  for (int i = 0; i < 12; ++i) {
    // The 12 files go to f0, f1 and f2 by i % 3. Number 7 lands in f1 and fails, number 5 lands in
    // f2 and is skipped as no document, which leaves the 10 that the counts below expect.
    Put(dir, "arch/f" + std::to_string(i % 3) + "/doc " + std::to_string(i) + ".wp",
        i == 7   ? zt::WpDoc().Raw("\xD0\x05\x00").Build()  // damaged: its run fails
        : i == 5 ? std::string("not a document\n")
                 : Doc("Document " + std::to_string(i) + " "));
  }
  std::vector<zcli::ToolResult> extracts;
  std::vector<zcli::ToolResult> merges;
  for (const char* jobs : {"1", "4"}) {
    const std::string xlf = std::string("xlf") + jobs;
    const std::string done = std::string("done") + jobs;
    fs::create_directory(dir.path() / xlf);
    fs::create_directory(dir.path() / done);
    extracts.push_back(
        RunTool({"extract", "-j", jobs, "--target-lang", "de", "-r", "arch", "--out-dir", xlf}, dir.path()));
    // The failed document 7 makes the status 1. The merge below also leaves files out, but only as
    // skipped, and ends with 0.
    EXPECT_EQ(extracts.back().status, 1) << extracts.back().err;
    // Something in the tree of XLIFF files that merge must not take.
    Write(dir.File(xlf + "/f0/notes.txt"), "notes\n");
    // The name fits and the root does not, so this file can be turned away only by reading it;
    // notes.txt is turned away by its name.
    Write(dir.File(xlf + "/f0/page.xlf"), "<html><body/></html>\n");
    merges.push_back(RunTool({"merge", "--jobs", jobs, "-r", xlf, "--out-dir", done}, dir.path()));
    EXPECT_EQ(merges.back().status, 0) << merges.back().err;
    // The round with one job comes first and is compared with itself; the round with four is then
    // held against it. The two planted files are written in both rounds and cancel out.
    EXPECT_EQ(Files(dir.path() / xlf), Files(dir.path() / "xlf1")) << jobs;
    EXPECT_EQ(Files(dir.path() / done), Files(dir.path() / "done1")) << jobs;
    for (const std::string& f : Files(dir.path() / xlf)) {
      EXPECT_EQ(Read(dir.File(xlf + "/" + f)), Read(dir.File("xlf1/" + f))) << f;
    }
  }
  // Each document comes back byte for byte, in the folder of its tree.
  std::size_t back = 0;
  for (int i = 0; i < 12; ++i) {
    if (i == 5 || i == 7) continue;
    const std::string name = "f" + std::to_string(i % 3) + "/doc " + std::to_string(i);
    // The original attribute carries the file's name without its folder, so the place in the
    // merged tree has to come from where the XLIFF file lies.
    EXPECT_EQ(Read(dir.File("xlf1/" + name + ".wp.xlf")).find("original=\"doc " + std::to_string(i) + ".wp\"") !=
                  std::string::npos,
              true);
    EXPECT_EQ(Read(dir.File("done1/" + name + ".de.wp")), Read(dir.File("arch/" + name + ".wp"))) << name;
    ++back;
  }
  EXPECT_EQ(back, 10u);
  // The count is of lines on standard output, one for each document converted, so it also shows
  // that none was reported twice.
  EXPECT_EQ(zcli::Count(extracts[0].out, "XLIFF 1.2 written to xlf1/"), 10u) << extracts[0].out;
  EXPECT_NE(extracts[0].out.find("arch/f2/doc 5.wp: skipped: not a WordPerfect 5.x document\n"), std::string::npos);
  EXPECT_EQ(zcli::Count(extracts[0].err, "message 819"), 1u) << extracts[0].err;
  EXPECT_EQ(zcli::Count(merges[0].out, "document written to done1/"), 10u) << merges[0].out;
  EXPECT_NE(merges[0].out.find("xlf1/f0/notes.txt: skipped: not an XLIFF file (.xlf)\n"), std::string::npos);
  EXPECT_NE(merges[0].out.find("xlf1/f0/page.xlf: skipped: not an XLIFF file: its root element is <html>, not "
                               "<xliff>\n"),
            std::string::npos)
      << merges[0].out;
  for (const auto* runs : {&extracts, &merges}) {
    const auto& r = *runs;
    EXPECT_NE(r[0].err.find("zamwp: "), std::string::npos);
    EXPECT_NE(WithoutSummary(r[0].err), r[0].err) << "no summary line: " << r[0].err;
    // The two runs differ by design only in the folders they name. With xlf4 and done4 renamed,
    // the output has to match letter for letter, which also fixes the order of the lines: with
    // four jobs, files may finish in another order than they were given.
    EXPECT_EQ(Replaced(Replaced(r[1].out, "xlf4", "xlf1"), "done4", "done1"), r[0].out);
    EXPECT_EQ(Replaced(WithoutSummary(r[1].err), "xlf4", "xlf1"), WithoutSummary(r[0].err));
  }
  EXPECT_NE(extracts[0].err.find("zamwp: 10 converted, 1 failed, 1 skipped, "), std::string::npos) << extracts[0].err;
  EXPECT_NE(merges[0].err.find("zamwp: 10 converted, 0 failed, 2 skipped, "), std::string::npos) << merges[0].err;
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    // rfind with position 0 finds the text only at the very start of the name, so this asks
    // whether the name begins with ".zamwp-", the mark of the tool's private folders.
    EXPECT_EQ(e.path().filename().string().rfind(".zamwp-", 0), std::string::npos) << e.path();
  }
}

// Which files a walk of merge takes: named .xlf, the root <xliff> in the
// namespace of 1.2 or 2.0. Each other file is listed as skipped.
TEST(CliXliff, MergeWalkTakesXliffByNameAndRoot) {
  Folder dir;
  Write(dir.File("r.wp"), Sample());
  ASSERT_EQ(RunTool({"extract", "r.wp", "-o", "r.xlf"}, dir.path()).status, 0);
  ASSERT_EQ(RunTool({"extract", "--xliff", "2.1", "r.wp", "-o", "r2.xlf"}, dir.path()).status, 0);
  const std::string v12 = Read(dir.File("r.xlf"));
  struct Case {
    const char* name;
    std::string bytes;
    const char* skipped;  // nullptr: taken and merged
  };
  const std::vector<Case> cases = {
      {"a.xlf", v12, nullptr},
      {"b.XLF", Replaced(v12, "original=\"r.wp\"", "original=\"b.wp\""), nullptr},
      {"c.xlf", Replaced(Read(dir.File("r2.xlf")), "original=\"r.wp\"", "original=\"c.wp\""), nullptr},
      {"d.xliff.txt", v12, "not an XLIFF file (.xlf)"},
      {"e.xlf", Replaced(v12, " xmlns=\"urn:oasis:names:tc:xliff:document:1.2\"", ""),
       "not an XLIFF file: its root <xliff> is in no XLIFF namespace"},
      {"f.xlf", "<?xml version=\"1.0\"?>\n<html/>\n", "not an XLIFF file: its root element is <html>, not <xliff>"},
      {"g.xlf", "\xFFWPC not XML", "not an XLIFF file: it is not well-formed XML"},
      {"h.xlf", "", "not an XLIFF file: it is not well-formed XML"},
      {"i.xlf", "<xliff xmlns=\"urn:oasis:names:tc:xliff:document:1.2\" version=\"1.2\"></xliff>",
       "not an XLIFF file: it holds no <file> element"},
  };
  for (const Case& c : cases) Put(dir, std::string("t/") + c.name, c.bytes);
  fs::create_directory(dir.File("out"));
  const auto r = RunTool({"merge", "-r", "t", "--out-dir", "out"}, dir.path());
  // Six files are skipped here, and the status is still 0: on a walk, a file of another kind is no
  // failure.
  EXPECT_EQ(r.status, 0) << r.err;
  for (const Case& c : cases) {
    const std::string path = std::string("t/") + c.name;
    if (c.skipped == nullptr) {
      EXPECT_NE(r.out.find(path + ": document written to out/"), std::string::npos) << c.name << r.out;
    } else {
      EXPECT_NE(r.out.find(path + ": skipped: " + c.skipped + "\n"), std::string::npos) << c.name << r.out;
    }
  }
  // a.xlf gives r.translated.wp, after the original it names. Without a target language the word
  // "translated" takes the place of the language code.
  EXPECT_EQ(Files(dir.path() / "out"),
            (std::vector<std::string>{"b.translated.wp", "c.translated.wp", "r.translated.wp"}));
  EXPECT_EQ(Read(dir.File("out/c.translated.wp")), Sample());
}

// A merged document's name comes from inside its file; the head of every
// file is read before the first run, so of two files whose documents would
// land on one path the later is refused, whatever the number of jobs.
TEST(CliXliff, MergedDocumentsOfOneNameAreRefusedBeforeAnyRun) {
  Folder dir;
  Write(dir.File("r.wp"), Sample());
  ASSERT_EQ(RunTool({"extract", "--target-lang", "fr", "r.wp", "-o", "one.xlf"}, dir.path()).status, 0);
  fs::copy_file(dir.File("one.xlf"), dir.File("two.xlf"));
  // Only the original name is changed, so this file leads to s.fr.wp and has to be merged although
  // the one before it in the list is refused.
  Write(dir.File("three.xlf"), Replaced(Read(dir.File("one.xlf")), "original=\"r.wp\"", "original=\"s.wp\""));
  Write(dir.File("list"), "one.xlf\ntwo.xlf\nthree.xlf\n");
  std::vector<zcli::ToolResult> results;
  for (const char* jobs : {"1", "3"}) {
    const std::string out = std::string("out") + jobs;
    fs::create_directory(dir.path() / out);
    results.push_back(RunTool({"merge", "-j", jobs, "--files-from", "list", "--out-dir", out}, dir.path()));
    const auto& r = results.back();
    EXPECT_EQ(r.status, 1);
    // With three jobs, two.xlf could be done before one.xlf. The expected text names two.xlf in
    // both rounds, so who wins is settled by the order of the list and not by speed.
    EXPECT_EQ(WithoutSummary(r.err),
              "two.xlf: error: an earlier file of this call wrote " + out + "/r.fr.wp already\n");
    EXPECT_EQ(Files(dir.path() / out), (std::vector<std::string>{"r.fr.wp", "s.fr.wp"}));
  }
  EXPECT_EQ(Replaced(results[1].out, "out3/", "out1/"), results[0].out);
}

// Files named by a list, NUL-separated, and the report of each file.
TEST(CliXliff, ListsAndReport) {
  if (std::system("jq --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "jq is not installed";
  Folder dir;
  Put(dir, "in/a b.wp", Doc("First "));
  Put(dir, "in/sub/c.wp", Doc("Second "));
  // The length is given because the text holds NUL bytes: a string made from the bare literal
  // would end at the first of them, after "in/a b.wp".
  Write(dir.File("list0"), std::string("in/a b.wp\0in/sub/c.wp\0in/missing.wp\0", 37));
  fs::create_directory(dir.File("xlf"));
  auto r = RunTool({"extract", "--files-from", "list0", "-0", "--out-dir", "xlf", "--report", "x.json"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(WithoutSummary(r.err), "in/missing.wp: error: no such file\n");
  // Files from a list keep their folders below --out-dir, so in/sub/c.wp becomes
  // xlf/in/sub/c.wp.xlf, unlike files named as arguments, which keep only their last name.
  EXPECT_EQ(Files(dir.path() / "xlf"), (std::vector<std::string>{"in/a b.wp.xlf", "in/sub/c.wp.xlf"}));
  // The filter prints the command and then one line for each file, input|output|status. A file
  // without an output shows "-", so that the line keeps its three fields.
  const std::string jq = "jq -r '.command, (.files[] | [.input, (.output // \"-\"), .status] | join(\"|\"))' ";
  // The results go into the very tree that is walked. The report below lists just the two XLIFF
  // files, so the documents written meanwhile were not picked up as input.
  r = RunTool({"merge", "-r", "xlf", "--out-dir", "xlf", "--report", "m.json", "-q"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Read(dir.File("xlf/in/a b.translated.wp")), Read(dir.File("in/a b.wp")));
  EXPECT_EQ(
      std::system(("cd '" + dir.path().string() + "' && " + jq + "x.json > x.txt && " + jq + "m.json > m.txt").c_str()),
      0);
  // The missing file has its own entry, in its place in the list, so the report accounts for every
  // name that was given and not only for those that could be opened.
  EXPECT_EQ(Read(dir.File("x.txt")),
            "extract\nin/a b.wp|xlf/in/a b.wp.xlf|converted\nin/sub/c.wp|xlf/in/sub/c.wp.xlf|converted\n"
            "in/missing.wp|-|failed\n");
  EXPECT_EQ(Read(dir.File("m.txt")),
            "merge\nxlf/in/a b.wp.xlf|xlf/in/a b.translated.wp|converted\n"
            "xlf/in/sub/c.wp.xlf|xlf/in/sub/c.translated.wp|converted\n");
}

// Only the tool itself gets the signal, as from kill; it passes it on to
// every job. What was written is whole and was reported; nothing else is.
TEST(CliXliff, CtrlCStopsEveryJobAndLeavesNoPartialOutput) {
  Folder dir;
  std::string body;
  while (body.size() < (1u << 20)) body += "Lorem ipsum dolor sit amet. Consectetur adipiscing elit. ";
  const std::string big = zt::WpDoc().Text(body).HardReturn().Build();
  // The first file small, so that the others are inside their runs when it
  // is done and the signal comes.
  Put(dir, "arch/d0.wp", zt::WpDoc().Text("Lorem ipsum.").HardReturn().Build());
  for (int i = 1; i < 12; ++i) Put(dir, "arch/d" + std::to_string(i) + ".wp", big);
  fs::create_directory(dir.path() / "xlf");
  // This complete run serves twice: its files are the input of the merge case, and they are what
  // the results of the interrupted extract are compared with.
  ASSERT_EQ(RunTool({"extract", "-q", "-j", "2", "-r", "arch", "--out-dir", "xlf"}, dir.path()).status, 0);
  struct Case {
    std::vector<std::string> args;
    const char* written;  // the line of a file written
    const char* suffix;   // of each result's name
  };
  for (const Case& c : {Case{{"extract", "-r", "arch"}, "XLIFF 1.2 written", ".wp.xlf"},
                        Case{{"merge", "-r", "xlf"}, "document written", ".translated.wp"}}) {
    const std::string out = std::string("out-") + c.args[0];
    fs::create_directory(dir.path() / out);
    std::vector<std::string> args = c.args;
    for (const char* a : {"-j", "3", "--progress", "--out-dir"}) args.emplace_back(a);
    args.push_back(out);
    bool sent = false;
    const auto r = RunTool(args, dir.path(), [&sent](pid_t child, const std::string& err) {
      // The watcher is handed all of standard error so far, so the words are found even when they
      // arrive in two pieces. It is called again at each growth, and the flag keeps the signal to
      // a single one.
      if (!sent && err.find("1 of 12 files") != std::string::npos) {
        ::kill(child, SIGINT);
        sent = true;
      }
    });
    ASSERT_TRUE(sent) << r.err;
    // 130 is 128 + 2, the number of SIGINT. RunTool gives the same value whether the tool exits
    // with 130 or is ended by the signal.
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.err.find(" interrupted, "), std::string::npos) << r.err;
    const auto written = Files(dir.path() / out);
    EXPECT_LT(written.size(), 12u) << c.args[0];
    // The lines on standard output and the files in the folder must agree in number: a file
    // without a line would be unreported work, a line without a file a false report.
    EXPECT_EQ(zcli::Count(r.out, c.written), written.size()) << r.out;
    // The XLIFF files as a whole extract wrote them; the documents as a
    // merge of their file alone writes them (the backward run may wrap
    // lines anew, so not the originals).
    ASSERT_FALSE(written.empty());
    for (const std::string& f : written) {
      // Taking the suffix off gives the name shared by all stages: "d0.wp.xlf" without its 7
      // characters ".wp.xlf" is "d0", as is "d0.translated.wp" without ".translated.wp".
      const std::string name = f.substr(0, f.size() - std::string(c.suffix).size());
      std::string whole;
      if (c.args[0] == "extract") {
        whole = Read(dir.File("xlf/" + name + ".wp.xlf"));
      } else {
        // The reference document is written beside the output folders and not into them. The list
        // of results was taken before, so it is not disturbed either way.
        const std::string alone = "whole-" + name + ".wp";
        EXPECT_EQ(RunTool({"merge", "-q", "xlf/" + name + ".wp.xlf", "-o", alone}, dir.path()).status, 0);
        whole = Read(dir.File(alone));
      }
      EXPECT_EQ(Read(dir.File(out + "/" + f)), whole) << f;
    }
  }
  // The walk covers the whole test folder, since a job stopped in the middle could leave its
  // private folder beside an input as well as in the output tree.
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    EXPECT_EQ(e.path().filename().string().rfind(".zamwp-", 0), std::string::npos) << e.path();
  }
}

TEST(CliXliff, UsageErrors) {
  // Each set breaks one rule: -o with input that may be many files, -0 without a list, a job count
  // of 0 or no number, an output folder that does not exist, standard input asked for twice, and
  // -r without a folder.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"extract", "-r", ".", "-o", "x.xlf"},
           {"merge", "--files-from", "list", "-o", "x.wp"},
           {"merge", "a.xlf", "-0"},
           {"extract", "a.wp", "-j", "0"},
           {"merge", "a.xlf", "--jobs=many"},
           {"extract", "a.wp", "--out-dir", "no such folder"},
           {"merge", "--files-from", "-", "--files-from", "-"},
           {"merge", "-r"},
       }) {
    const auto r = RunTool(args);
    // The status is 2 although files such as a.xlf do not exist either, and a missing file alone
    // would give 1: the arguments are judged before the files.
    EXPECT_EQ(r.status, 2) << testing::PrintToString(args) << r.err;
    EXPECT_NE(r.err.find("zamwp extract --help"), std::string::npos) << r.err;
  }
  EXPECT_EQ(RunTool({"extract"}).status, 2);
  EXPECT_EQ(RunTool({"extract", "--xliff", "3.0", "x.wp"}).status, 2);
  // --xliff picks the version to write and so belongs to extract; merge refuses it even with a
  // version that extract accepts.
  EXPECT_EQ(RunTool({"merge", "--xliff", "1.2", "x.xlf"}).status, 2);
  const auto help = RunTool({"extract", "--help"});
  // Help that was asked for is a success and goes to standard output, while the usage errors above
  // write to standard error.
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Examples:"), std::string::npos);
}

}  // namespace
