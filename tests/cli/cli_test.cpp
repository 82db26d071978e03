// The command-line tool, driven from outside as a user drives it: each
// command, its exit status, where the results go, what it prints, and what
// it leaves behind when a conversion fails or is interrupted.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/run_tool.h"
#include "support/size_limit.h"
#include "support/wpdoc.h"

namespace {

using zcli::Count;
using zcli::Exists;
using zcli::Folder;
using zcli::Read;
using zcli::RunTool;
using zcli::Write;
using Names = std::vector<std::string>;

// Reads the shipped file anew on each call. Tests use it both as input and as the expected bytes
// after a conversion there and back, so the sample has to be a document that survives that
// unchanged.
std::string Sample() { return Read(ZAMWP_SAMPLE_PATH); }

// A small document that comes back byte for byte.
std::string SmallDocument(const std::string& words) {
  // The words differ from call to call where a test must tell which of several documents an output
  // came from.
  return zt::WpDoc().Text(words).AttrOn(12).Text("bold").AttrOff(12).HardReturn().Build();
}

// A document of about the given size in plain paragraphs.
std::string LargeDocument(std::size_t bytes) {
  // One paragraph is 57 bytes with its newline, and the loop stops at the first size that reaches
  // the target. For 300000 that is 5264 paragraphs, 300048 bytes, so the body overshoots by 56
  // bytes at most.
  const std::string paragraph = "Lorem ipsum dolor sit amet, consectetur adipiscing elit.\n";
  std::string body;
  // Room for one paragraph beyond the target covers the overshoot, so the string does not grow
  // again while it is filled.
  body.reserve(bytes + paragraph.size());
  while (body.size() < bytes) body += paragraph;
  return zt::WpDoc().Raw(body).Build();
}

TEST(CliSample, GeneratorWritesTheShippedSample) {
  Folder dir;
  const std::string written = dir.File("sample.wp");
  // The command goes through the shell, and a status of 0 means that the generator ran and
  // reported success. The assertion stops the test here, before a file that may not exist is read.
  ASSERT_EQ(std::system((std::string(ZAMWP_MAKE_SAMPLE_PATH) + " " + written).c_str()), 0);
  EXPECT_EQ(Read(written), Sample()) << "samples/sample.wp is not what tools/make-sample writes";
}

// Runs the tool inside the folder with a bare file name, so the output has to land beside the
// input, with the extension replaced: REPORT.WP gives REPORT.$$$.
TEST(CliToText, WritesTheWorkbenchPathAndPrintsIt) {
  Folder dir;
  Write(dir.File("REPORT.WP"), Sample());
  const auto r = RunTool({"to-text", "REPORT.WP"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("REPORT.$$$"), std::string::npos) << r.out;
  // Comparing the whole listing also catches temporary files left behind. Names are expected in
  // byte order, so '$' (0x24) comes before 'W' (0x57), and capitals come before small letters.
  EXPECT_EQ(dir.Names(), (Names{"REPORT.$$$", "REPORT.WP"}));
  const std::string text = Read(dir.File("REPORT.$$$"));
  // Searching backwards from position 0 can match nowhere but at the start, so this is a "begins
  // with" test. The same idiom is used for the other outputs and messages.
  EXPECT_EQ(text.rfind("[WPDOCHEAD:", 0), 0u);
  // These tags stand for codes that the sample holds. A new sample without one of them would fail
  // here even if the conversion were right.
  for (const char* tag : {"[HEADER A:1]", "[FOOTNOTE:", "[TEXT BOX:", "[BOLD]", "[ITALC]", "[L/R Mar:1.00\",1.50\"]"}) {
    EXPECT_NE(text.find(tag), std::string::npos) << tag;
  }
  EXPECT_EQ(Read(dir.File("REPORT.WP")), Sample());
}

TEST(CliToText, OutputOptionWritesThereAndNowhereElse) {
  Folder dir;
  Write(dir.File("doc.wp"), Sample());
  // doc.$$$ is the name the tool would choose by itself for doc.wp. Filling it beforehand shows up
  // a run that writes the default output as well as the one given by -o.
  Write(dir.File("doc.$$$"), "someone's translation");
  std::filesystem::create_directory(dir.path() / "out");
  const auto r = RunTool({"to-text", dir.File("doc.wp"), "-o", dir.File("out/doc.txt")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Read(dir.File("out/doc.txt")).rfind("[WPDOCHEAD:", 0), 0u);
  EXPECT_EQ(Read(dir.File("doc.$$$")), "someone's translation");
  // The listing names the folder "out" but not what is in it, which is why the file inside is read
  // separately above.
  EXPECT_EQ(dir.Names(), (Names{"doc.$$$", "doc.wp", "out"}));
}

TEST(CliToDoc, InPlaceReplacesTheTextByTheDocument) {
  Folder dir;
  Write(dir.File("doc.wp"), Sample());
  // The tagged text gets a document's extension on purpose: the in-place run must go by what the
  // file holds, not by its name.
  ASSERT_EQ(RunTool({"to-text", "doc.wp", "-o", "TEXT.WP"}, dir.path()).status, 0);
  // Mode 0640, unlike the 0644 that a new file gets under the common umask 022. A replacement that
  // forgot to carry the old mode over would therefore usually show.
  const auto mode =
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read;
  std::filesystem::permissions(dir.File("TEXT.WP"), mode);
  const auto r = RunTool({"to-doc", "--in-place", "TEXT.WP"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Read(dir.File("TEXT.WP")), Sample());
  EXPECT_EQ(std::filesystem::status(dir.File("TEXT.WP")).permissions(), mode);
  EXPECT_EQ(dir.Names(), (Names{"TEXT.WP", "doc.wp"}));
}

TEST(CliToDoc, InPlaceOnTheForwardRunsOwnTextName) {
  // REPORT.$$$ is its own temporary name; the tool converts it all the same.
  Folder dir;
  Write(dir.File("REPORT.WP"), Sample());
  ASSERT_EQ(RunTool({"to-text", "REPORT.WP"}, dir.path()).status, 0);
  // The option stands after the file here and before it in the test above, so both orders are
  // covered.
  const auto r = RunTool({"to-doc", "REPORT.$$$", "--in-place"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // The name still says tagged text, but the file now holds the document, since in-place
  // conversion does not rename.
  EXPECT_EQ(Read(dir.File("REPORT.$$$")), Sample());
  EXPECT_EQ(dir.Names(), (Names{"REPORT.$$$", "REPORT.WP"}));
}

TEST(CliToDoc, OutputOptionLeavesTheTextAlone) {
  Folder dir;
  Write(dir.File("doc.wp"), Sample());
  ASSERT_EQ(RunTool({"to-text", "doc.wp"}, dir.path()).status, 0);
  // Kept before the backward run, so that the later comparison can tell whether that run touched
  // its input.
  const std::string text = Read(dir.File("doc.$$$"));
  // An output named by -o may exist already and is replaced without --force. The placeholder
  // differs from the sample, so a run that wrote nothing would be noticed.
  Write(dir.File("back.wp"), "an older file");
  const auto r = RunTool({"to-doc", "doc.$$$", "-o", "back.wp"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Read(dir.File("back.wp")), Sample());
  EXPECT_EQ(Read(dir.File("doc.$$$")), text);
  EXPECT_EQ(dir.Names(), (Names{"back.wp", "doc.$$$", "doc.wp"}));
}

// The input is refused as no document, and the named output must come through with its old
// content, neither emptied nor removed. The listing at the end rules out a leftover partial file.
TEST(CliToText, FailedRunLeavesAnExistingOutputAlone) {
  Folder dir;
  Write(dir.File("notes.wp"), "plain text, not a document");
  Write(dir.File("notes.txt"), "kept");
  const auto r = RunTool({"to-text", "notes.wp", "-o", "notes.txt"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Read(dir.File("notes.txt")), "kept");
  EXPECT_EQ(dir.Names(), (Names{"notes.txt", "notes.wp"}));
}

// A large output is written on a thread of its own: bytes that fail to
// reach the file after their write returned (the disk filled up) make the
// conversion fail all the same, wherever they fall, and leave nothing.
TEST(CliToText, AnOutputTheDiskCannotTakeWholeIsAFailure) {
  struct Case {
    const char* command;
    const char* input;
    const char* output;
  };
  Folder dir;
  // 6 MiB of plain paragraphs, so that the limits set below fall far into the output.
  Write(dir.File("big.wp"), LargeDocument(6u << 20));
  // Made before any limit is in force. The text serves twice: as the input of the to-doc case, and
  // as the measure of how long a complete to-text output is.
  ASSERT_EQ(RunTool({"to-text", "-q", "big.wp", "-o", "big.txt"}, dir.path()).status, 0);
  for (const Case& k : {Case{"to-text", "big.wp", "out.txt"}, Case{"to-doc", "big.txt", "out.wp"}}) {
    // The size of the complete output sets the limits: to-text should produce as much as big.txt
    // holds, and to-doc as much as big.wp. Limits taken from the input's size might lie beyond the
    // output's end and never take effect.
    const std::size_t size =
        std::string(k.command) == "to-text" ? Read(dir.File("big.txt")).size() : Read(dir.File("big.wp")).size();
    // Past the half, a later write finds the failure; near the end, the close.
    for (const std::size_t limit : {size / 2, size - 1000}) {
      // Declared outside the inner block so that the result outlives the guard.
      zcli::ToolResult r;
      {
        // Holds for just the one run. The guard is gone before the checks and before the next
        // round reads the big files again.
        const zt::FileSizeLimit guard(limit);
        r = RunTool({k.command, k.input, "-o", k.output}, dir.path());
      }
      EXPECT_EQ(r.status, 1) << k.command << " " << limit << ": " << r.err;
      EXPECT_NE(r.err.find("the conversion failed"), std::string::npos) << k.command << " " << limit << ": " << r.err;
      // Neither out.txt nor out.wp may remain, not even in part. Both inputs must still be there
      // for the next round.
      EXPECT_EQ(dir.Names(), (Names{"big.txt", "big.wp"})) << k.command << " " << limit;
    }
  }
}

// Children started while it lives run with a library preloaded whose
// pthread_create fails as under a limit on processes.
class NoThreads {
 public:
  // The dynamic loader reads LD_PRELOAD when a program starts, so this changes the children but
  // not the test process, which is already running. The last argument replaces a value that is
  // already set.
  NoThreads() { ::setenv("LD_PRELOAD", ZAMWP_NO_THREADS_PATH, 1); }
  // Removes the variable instead of restoring an earlier value, so two of these objects must not
  // overlap: the first to end would end the effect for both.
  ~NoThreads() { ::unsetenv("LD_PRELOAD"); }
  // A copy would clear the variable in its own destructor while the original was still meant to be
  // in force.
  NoThreads(const NoThreads&) = delete;
  NoThreads& operator=(const NoThreads&) = delete;
};

// The writer's thread, the check beside the run and the check in parts
// fall back to the calling thread: the same files and the same messages.
TEST(CliToDoc, WhereNoThreadCanBeHadTheToolDoesTheWorkOnOne) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Leaves the test at once, so in such a build nothing below is run.
  GTEST_SKIP() << "a sanitizer's runtime must come first among the libraries and makes threads of its own";
#endif
  Folder dir;
  Write(dir.File("big.wp"), LargeDocument(17u << 20));
  // The reference files are made while threads can still be had. The later runs are compared with
  // them and not with fixed bytes, so the test holds for whatever the normal path produces.
  ASSERT_EQ(RunTool({"to-text", "-q", "big.wp", "-o", "ref.txt"}, dir.path()).status, 0);
  ASSERT_EQ(RunTool({"to-doc", "-q", "ref.txt", "-o", "ref.wp"}, dir.path()).status, 0);
  std::string damaged = Read(dir.File("ref.txt"));
  // Puts an unclosed tag on a line of its own just past the middle. In "aa\nbb\ncc\n", of 9 bytes,
  // the search from 4 finds the newline at 5, and the insertion goes in at 6, before "cc".
  damaged.insert(damaged.find('\n', damaged.size() / 2) + 1, "[Cntr\n");
  Write(dir.File("damaged.txt"), damaged);
  // Also run before the guard: the status and both output streams of this check are what the run
  // without threads has to repeat exactly.
  const zcli::ToolResult expected = RunTool({"check", "damaged.txt"}, dir.path());
  ASSERT_EQ(expected.status, 1) << expected.err;
  // From here to the end of the test, each run of the tool starts without the means to create a
  // thread. Moving this line up would make the references come from the fallback too, and the
  // comparison would prove nothing.
  const NoThreads guard;
  const zcli::ToolResult forward = RunTool({"to-text", "-q", "big.wp", "-o", "out.txt"}, dir.path());
  EXPECT_EQ(forward.status, 0) << forward.err;
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on a mismatch, and
  // these are many megabytes long.
  EXPECT_TRUE(Read(dir.File("out.txt")) == Read(dir.File("ref.txt"))) << "the tagged text differs";
  const zcli::ToolResult backward = RunTool({"to-doc", "-q", "out.txt", "-o", "out.wp"}, dir.path());
  EXPECT_EQ(backward.status, 0) << backward.err;
  EXPECT_TRUE(Read(dir.File("out.wp")) == Read(dir.File("ref.wp"))) << "the document differs";
  const zcli::ToolResult check = RunTool({"check", "damaged.txt"}, dir.path());
  EXPECT_EQ(check.status, expected.status);
  EXPECT_EQ(check.out, expected.out);
  EXPECT_EQ(check.err, expected.err);
}

TEST(CliRoundTrip, ReportsIdenticalDocuments) {
  Folder dir;
  Write(dir.File("sample.wp"), Sample());
  Write(dir.File("small.wp"), SmallDocument("Hello "));
  const auto r = RunTool({"roundtrip", "sample.wp", "small.wp"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // One such line for each of the two documents. The listing below then shows that roundtrip
  // leaves no intermediate text or rebuilt document in the folder.
  EXPECT_EQ(Count(r.out, "identical after the round trip"), 2u) << r.out;
  EXPECT_EQ(dir.Names(), (Names{"sample.wp", "small.wp"}));
}

TEST(CliRoundTrip, MarginsOfAnyValueComeBack) {
  // 0.8333" and 0.9167" once came back as 0.8292" and 0.9200".
  Folder dir;
  // Four zero bytes, then two little-endian words: 0x03E8 = 1000 and 0x044C = 1100. In units of
  // 1/1200 inch these are 0.8333" and 0.9167". The zeros are built by count, since a literal
  // converted to a string would end at the first one.
  const std::string margins = std::string(4, '\0') + "\xE8\x03\x4C\x04";
  // The same data goes into two codes, which the tagged text shows as left/right and top/bottom
  // margins, so both are checked for rounding.
  Write(dir.File("m.wp"), zt::WpDoc().Var(0xD0, 1, margins).Var(0xD0, 5, margins).Text("x").Build());
  // With --exact, a difference that the design allows would fail too, so success here means that
  // the bytes themselves are the same.
  auto r = RunTool({"roundtrip", "--exact", "m.wp"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("identical after the round trip"), std::string::npos) << r.out;
  r = RunTool({"to-text", "m.wp"}, dir.path());
  // The tag shows three decimals, yet the value comes back: 0.833 x 1200 = 999.6 rounds to 1000,
  // and 0.917 x 1200 = 1100.4 rounds to 1100.
  EXPECT_NE(Read(dir.File("m.$$$")).find("[L/R Mar:0.833\",0.917\"][T/B Mar:0.833\",0.917\"]"), std::string::npos);
}

TEST(CliRoundTrip, NamesWhereAndInWhichCodeADocumentFirstDiffers) {
  // A tab whose position bytes are set comes back in its fixed form; the
  // first changed byte is its third, at 16 + 5 + 2.
  Folder dir;
  // The length 7 is given explicitly because the data holds zero bytes. In the document the
  // 16-byte header is followed by "Tabs:" at 16 to 20, then 0xC1 at 21, 0x08 at 22 and 0x10 at 23,
  // the first byte that changes.
  const std::string doc =
      zt::WpDoc().Text("Tabs:").Fixed(0xC1, std::string("\x08\x10\x20\x00\x00\x00\x00", 7)).Text("x").Build();
  Write(dir.File("tabs.wp"), doc);
  // Without --exact, a difference of this kind is reported but counts as success. The same
  // document fails with --exact below, and only then is the place of the difference looked for
  // here.
  const auto designed = RunTool({"roundtrip", "tabs.wp"}, dir.path());
  EXPECT_EQ(designed.status, 0);
  EXPECT_EQ(designed.out, "tabs.wp: same text and codes; rebuilt by design: [Tab] x1 (rebuilt with fixed values)\n");
  const auto r = RunTool({"roundtrip", "--exact", "tabs.wp"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("first difference at byte 23"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("in the code [Tab] that starts at byte 21"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[Tab] x1: rebuilt with fixed values"), std::string::npos) << r.out;
}

TEST(CliRoundTrip, NamesTheCodeInsideTheTextOfACode) {
  // A tab in a footnote's text, with position bytes that do not come back;
  // the footnote's own lengths stay the same.
  Folder dir;
  // Four bytes and eleven zeros: the 15 bytes that stand before the note's own text.
  const std::string head = std::string("\x00\x01\x00\x00", 4) + std::string(11, '\0');
  // The tab is written out with its opening and closing 0xC1 because it sits inside another code's
  // data, where the builder's Fixed does not apply.
  const std::string tab = std::string("\xC1\x08\x10\0\0\0\0\0\xC1", 9);
  // The first tab, at 17, has zero position bytes and comes back unchanged, so it must not be the
  // one reported. It ends at 25 and the footnote starts at 26. Four bytes of its opening, 15 of
  // head and the "a" put the inner tab at 46, and its third byte at 48.
  const std::string doc =
      zt::WpDoc().Text("x").Fixed(0xC1, std::string("\x08\0\0\0\0\0\0", 7)).Var(0xD6, 0, head + "a" + tab).Build();
  Write(dir.File("note.wp"), doc);
  const auto r = RunTool({"roundtrip", "note.wp", "--exact"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("first difference at byte 48"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("in the code [Tab] that starts at byte 46, inside [Footnote] at byte 26"), std::string::npos)
      << r.out;
}

TEST(CliRoundTrip, ListsDroppedCodes) {
  Folder dir;
  // After the 16-byte header, "a" is at 16, 0x90 at 17, "b" at 18, 0xAC at 19 and 0x90 at 20.
  // Dropping the codes makes 17 the first byte to differ.
  Write(dir.File("dropped.wp"), zt::WpDoc().Text("a").Byte(0x90).Text("b").Byte(0xAC).Byte(0x90).Build());
  const auto designed = RunTool({"roundtrip", "dropped.wp"}, dir.path());
  EXPECT_EQ(designed.status, 0);
  // Occurrences are added up for each code, although the two 0x90 bytes are not neighbours.
  EXPECT_NE(designed.out.find("rebuilt by design: code 0x90 x2 (dropped), code 0xAC x1 (dropped)"), std::string::npos)
      << designed.out;
  const auto r = RunTool({"roundtrip", "--exact", "dropped.wp"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("first difference at byte 17"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("code 0x90 x2: dropped"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("code 0xAC x1: dropped"), std::string::npos) << r.out;
}

TEST(CliRoundTrip, RealDocumentFromElsewhere) {
  const std::string report = std::string(ZAMWP_CORPUS_DIR) + "/wp50-report.wp";
  // The corpus is optional, so its absence skips the test and does not fail it.
  if (!Exists(report)) GTEST_SKIP() << "corpus not present";
  // The report's margins keep data that the readable tag does not carry;
  // that, its dropped codes and its hard hyphens are the design's.
  const auto designed = RunTool({"roundtrip", report});
  EXPECT_EQ(designed.status, 0) << designed.out << designed.err;
  EXPECT_NE(designed.out.find("same text and codes; rebuilt by design: "), std::string::npos) << designed.out;
  EXPECT_NE(designed.out.find("[L/R Mar] x1 (a setting rebuilt from its readable values)"), std::string::npos)
      << designed.out;
  const auto r = RunTool({"roundtrip", "--exact", report});
  // Status 1 here is an answer, not a breakdown: the report of the differences goes to standard
  // output, and standard error is expected to stay empty.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("differs after the round trip"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[L/R Mar] x1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("every difference is one the design makes"), std::string::npos) << r.out;
  EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST(CliToText, SeveralDocumentsOneFailing) {
  Folder dir;
  Write(dir.File("one.wp"), SmallDocument("One "));
  Write(dir.File("bad.wp"), "not a document at all");
  Write(dir.File("two.wp"), SmallDocument("Two "));
  // The bad document stands in the middle, so the test shows both that the earlier result is kept
  // and that the run goes on to the later one.
  const auto r = RunTool({"to-text", "one.wp", "bad.wp", "two.wp"}, dir.path());
  EXPECT_EQ(r.status, 1);
  // No bad.$$$ appears: the failing document leaves no output, and the two good ones have theirs.
  EXPECT_EQ(dir.Names(), (Names{"bad.wp", "one.$$$", "one.wp", "two.$$$", "two.wp"}));
  EXPECT_NE(r.err.find("bad.wp"), std::string::npos) << r.err;
  // A document that converted well must not be mentioned among the errors.
  EXPECT_EQ(r.err.find("one.wp"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("two.$$$"), std::string::npos) << r.out;
}

// One unusable input and the message expected for it. The number is kept as text because it is
// pasted into the expected line.
struct MessageCase {
  const char* what;
  std::string document;
  const char* number;
  const char* explanation;
};

TEST(CliMessages, ConversionErrorsNameTheDocumentOnce) {
  // The code 0xD1 announces 0x0064 = 100 bytes, but two follow before the file ends, so it runs
  // past the end. The explicit length 6 keeps the zero byte in the middle.
  const std::string truncated = zt::WpDoc().Text("abc").Raw(std::string("\xD1\x01\x64\x00\x11\x22", 6)).Build();
  const std::vector<MessageCase> cases = {
      {"plain text", "just some words", "816", "is not a WordPerfect 5.x document"},
      {"version 2", zt::WpDoc().Version(2, 0).Text("x").Build(), "816", "is not a WordPerfect 5.x document"},
      {"product 2", zt::WpDoc().ProductType(2).Text("x").Build(), "817", "was not made by WordPerfect"},
      {"password", zt::WpDoc().EncryptionKey(0x1234).Text("x").Build(), "818", "is password-protected"},
      {"damaged", truncated, "819", "is damaged"},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder for each case, so that the listing at the end shows what this one run left.
    Folder dir;
    Write(dir.File("Letter-7.wp"), c.document);
    const auto r = RunTool({"to-text", "Letter-7.wp"}, dir.path());
    EXPECT_EQ(r.status, 1);
    // The form of every failure without a position: FILE: error: WHAT.
    const std::string line = std::string("Letter-7.wp: error: message ") + c.number + ": Letter-7.wp " + c.explanation;
    // For the first case the line begins "Letter-7.wp: error: message 816: Letter-7.wp is not a
    // WordPerfect 5.x document". It must open the output, with nothing before it.
    EXPECT_EQ(r.err.rfind(line, 0), 0u) << r.err;
    EXPECT_EQ(Count(r.err, line), 1u) << r.err;
    // A single newline means a single line: the failure is not reported a second time in other
    // words.
    EXPECT_EQ(Count(r.err, "\n"), 1u) << r.err;
    EXPECT_EQ(dir.Names(), (Names{"Letter-7.wp"}));
  }
}

TEST(CliMessages, CorpusDocumentsOfOtherVersionsFailWith816) {
  for (const char* name : {"wp6-sample.wpd", "wp42-sample.doc"}) {
    const std::string path = std::string(ZAMWP_CORPUS_DIR) + "/" + name;
    // Returns from the whole test, so if the first file is missing, the second is not tried
    // either.
    if (!Exists(path)) GTEST_SKIP() << "corpus not present";
    Folder dir;
    const auto r = RunTool({"to-text", path, "-o", dir.File("out.txt")});
    EXPECT_EQ(r.status, 1);
    // The tool is given a full path, but the message names the document by its file name alone.
    EXPECT_NE(r.err.find(std::string("message 816: ") + name), std::string::npos) << r.err;
    EXPECT_TRUE(dir.Names().empty());
  }
}

TEST(CliMessages, PlainReasonsForFilesTheToolCanCheck) {
  Folder dir;
  Write(dir.File("doc.wp"), Sample());
  // A complete header line followed by a little text, so that the tool recognises the file as
  // tagged text and can say how to convert it back.
  Write(dir.File("doc.$$$"), "[WPDOCHEAD:ff57504310000000010a000100000000]\nText.[HRt]\n");
  std::filesystem::create_directory(dir.path() / "folder.wp");
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  };
  // The command in the advice has doc.$$$ in single quotes because a shell would replace an
  // unquoted $$ by its process number. The advice is meant to be pasted.
  const std::vector<Case> cases = {
      {{"to-text", "missing.wp"}, "missing.wp: error: no such file"},
      {{"to-doc", "folder.wp"}, "folder.wp: error: is a folder, not a file"},
      {{"to-text", "doc.wp", "-o", "nowhere/doc.txt"}, "the folder nowhere does not exist"},
      {{"to-text", "doc.wp", "-o", "folder.wp"}, "the output folder.wp is a folder"},
      {{"to-text", "doc.$$$"},
       "doc.$$$: error: is tagged text, not a WordPerfect document; convert it back with: zamwp "
       "to-doc 'doc.$$$'"},
      {{"to-text", "doc.$$$", "-o", "doc.txt"}, "doc.$$$: error: is tagged text, not a WordPerfect document"},
      {{"roundtrip", "doc.$$$"}, "doc.$$$: error: is tagged text, not a WordPerfect document; convert it back with"},
  };
  for (const Case& c : cases) {
    const auto r = RunTool(c.args, dir.path());
    EXPECT_EQ(r.status, 1) << c.reason;
    // Looks for the reason anywhere in the output, since some of these entries give just the part
    // of the message that matters.
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  }
  // The listing is as it was before: in particular the missing folder "nowhere" was not created to
  // make room for an output.
  EXPECT_EQ(dir.Names(), (Names{"doc.$$$", "doc.wp", "folder.wp"}));
}

TEST(CliRefusals, OutputsThatNameTheInputAreRefusedUntouched) {
  Folder dir;
  Write(dir.File("doc.wp"), Sample());
  // A document under a text's extension. The name the tool would choose for its text is x.$$$
  // again, so even a call without -o would overwrite the input.
  Write(dir.File("x.$$$"), Sample());
  Write(dir.File("text.txt"), "[WPDOCHEAD:ff575043]");
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  };
  // "./doc.wp" and "doc.wp" are different strings for one file, so comparing the arguments letter
  // by letter would not be enough to refuse the second case.
  const std::vector<Case> cases = {
      {{"to-text", "doc.wp", "-o", "doc.wp"}, "-o names the document itself"},
      {{"to-text", "doc.wp", "-o", "./doc.wp"}, "-o names the document itself"},
      {{"to-text", "x.$$$"}, "would replace the document itself"},
      {{"to-doc", "text.txt", "-o", "text.txt"}, "-o names the tagged text itself"},
  };
  for (const Case& c : cases) {
    const auto r = RunTool(c.args, dir.path());
    EXPECT_EQ(r.status, 1) << c.reason;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  }
  EXPECT_EQ(Read(dir.File("doc.wp")), Sample());
  EXPECT_EQ(Read(dir.File("x.$$$")), Sample());
  EXPECT_EQ(Read(dir.File("text.txt")), "[WPDOCHEAD:ff575043]");
  EXPECT_EQ(dir.Names(), (Names{"doc.wp", "text.txt", "x.$$$"}));
}

TEST(CliRefusals, TwoDocumentsWithOneTextNameInOneCall) {
  // REPORT.WP and REPORT.DOC share REPORT.$$$: the second is refused
  // rather than replacing the first one's text.
  Folder dir;
  Write(dir.File("REPORT.WP"), SmallDocument("first "));
  Write(dir.File("REPORT.DOC"), SmallDocument("second "));
  // The order of the arguments decides which document wins: the first is converted, the second
  // refused, and the call as a whole reports failure.
  const auto r = RunTool({"to-text", "REPORT.WP", "REPORT.DOC"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("REPORT.DOC: error: an earlier document"), std::string::npos) << r.err;
  EXPECT_NE(Read(dir.File("REPORT.$$$")).find("first "), std::string::npos);
}

// Keeps the permission bits and nothing else, so the result can be compared directly with the mode
// a case has set.
std::filesystem::perms Mode(const std::string& path) {
  return std::filesystem::status(path).permissions() & std::filesystem::perms::mask;
}

// A file nobody may write is left alone unless --force, as cp leaves it
// (root included, whom the system would let write it); a file that is
// replaced keeps its permission bits.
TEST(CliRefusals, ReadOnlyFilesAreLeftAloneAndReplacedFilesKeepTheirMode) {
  using std::filesystem::perms;
  // Each case acts on a file called "target". The field refused decides which half of the checks
  // applies: the old content and the read-only message, or success and changed content.
  struct Case {
    const char* what;
    std::vector<std::string> args;  // the result is "target"
    std::string before;
    perms mode;
    bool refused;
  };
  const std::string text = "[WPDOCHEAD:ff57504310000000010a000100000000]\nText.[HRt]\n";
  // The three modes are 0444, 0600 and 0750. The last two differ from what a new file commonly
  // gets, so a replacement that lost the old mode would show.
  const perms readOnly = perms::owner_read | perms::group_read | perms::others_read;
  const perms privateMode = perms::owner_read | perms::owner_write;
  const perms executable = perms::owner_all | perms::group_read | perms::group_exec;
  // For the in-place cases the target has to start as valid tagged text, because it is the input
  // as well. For the others its content is just a marker that must survive or vanish.
  const std::vector<Case> cases = {
      {"to-text -o onto a read-only file", {"to-text", "doc.wp", "-o", "target"}, "keep", readOnly, true},
      {"to-text --force onto a read-only file", {"to-text", "--force", "doc.wp", "-o", "target"}, "x", readOnly, false},
      {"to-text -o onto a private file", {"to-text", "doc.wp", "-o", "target"}, "x", privateMode, false},
      {"to-doc -o onto a read-only file", {"to-doc", "text.txt", "-o", "target"}, "keep", readOnly, true},
      {"to-doc -o onto an executable file", {"to-doc", "text.txt", "-o", "target"}, "x", executable, false},
      {"to-doc --in-place of a read-only text", {"to-doc", "--in-place", "target"}, text, readOnly, true},
      {"to-doc --in-place --force of a read-only text",
       {"to-doc", "--in-place", "--force", "target"},
       text,
       readOnly,
       false},
      {"to-doc --in-place of a private text", {"to-doc", "--in-place", "target"}, text, privateMode, false},
      {"extract -o onto a read-only file", {"extract", "doc.wp", "-o", "target"}, "keep", readOnly, true},
      {"extract -o onto a private file", {"extract", "doc.wp", "-o", "target"}, "x", privateMode, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder dir;
    Write(dir.File("doc.wp"), SmallDocument("words "));
    Write(dir.File("text.txt"), text);
    Write(dir.File("target"), c.before);
    // Set after the file is written, since a read-only file could not be filled afterwards by an
    // ordinary user.
    std::filesystem::permissions(dir.File("target"), c.mode);
    const auto r = RunTool(c.args, dir.path());
    // Checked for both outcomes: a refused file keeps its mode because nothing happened, a
    // replaced one because the mode was carried over, even when --force replaced a read-only file.
    EXPECT_EQ(Mode(dir.File("target")), c.mode);
    if (c.refused) {
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find(": error: target is read-only and is left alone: make it writable (chmod u+w target) or "
                           "give --force to replace it"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(Read(dir.File("target")), c.before);
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(Read(dir.File("target")), c.before);
    }
    EXPECT_EQ(dir.Names(), (Names{"doc.wp", "target", "text.txt"}));
  }
}

TEST(CliPaths, LongFolderPathsWork) {
  Folder dir;
  std::filesystem::path deep = dir.path();
  // Four nested folders, each with a name of 60 equal letters, from 'a' to 'd'. No single name is
  // too long for the file system, but together with the separators they add 244 characters to the
  // path.
  for (int i = 0; i < 4; ++i) deep /= std::string(60, static_cast<char>('a' + i));
  std::filesystem::create_directories(deep);
  const std::string doc = (deep / "document-with-a-long-name.wp").string();
  // Guards the test itself: on a path that came out short, the runs below would prove nothing
  // about long ones.
  ASSERT_GT(doc.size(), 250u);
  Write(doc, Sample());
  auto r = RunTool({"to-text", doc});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = (deep / "document-with-a-long-name.$$$").string();
  ASSERT_TRUE(Exists(text));
  // Turns the text back into a document under the text's name. The original .wp is not touched by
  // this, so the round trip below still has its input.
  r = RunTool({"to-doc", "--in-place", text});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Read(text), Sample());
  r = RunTool({"roundtrip", doc});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST(CliPaths, LongFileNameIsConvertedUnderAShortName) {
  Folder dir;
  // 183 characters with the extension, still a legal file name on common file systems. The content
  // is deliberately no document, because an error message is where the name shows.
  const std::string name = std::string(180, 'n') + ".wp";
  Write(dir.File(name), "not a document");
  const auto r = RunTool({"to-text", name}, dir.path());
  EXPECT_EQ(r.status, 1);
  // The message shows the user's name, not the one the library was given.
  EXPECT_NE(r.err.find("message 816: " + name + " is not"), std::string::npos) << r.err;
}

TEST(CliOptions, QuietPrintsNothingOnSuccess) {
  Folder dir;
  Write(dir.File("doc.wp"), Sample());
  // The order matters: the first run writes the doc.$$$ that the second one reads. The third gives
  // both --quiet and --progress, and the empty standard error expected below means that --quiet
  // wins.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--quiet", "to-text", "doc.wp"},
        std::vector<std::string>{"to-doc", "-q", "doc.$$$", "-o", "b.wp"},
        std::vector<std::string>{"roundtrip", "doc.wp", "--quiet", "--progress"}}) {
    const auto r = RunTool(args, dir.path());
    EXPECT_EQ(r.status, 0) << args[0] << r.err;
    // roundtrip's answer is its output: one line a document.
    EXPECT_EQ(r.out, args[0] == "roundtrip"
                         ? "doc.wp: identical after the round trip (" + std::to_string(Sample().size()) + " bytes)\n"
                         : "")
        << args[0];
    EXPECT_EQ(r.err, "") << args[0];
  }
  EXPECT_EQ(Read(dir.File("b.wp")), Sample());
}

TEST(CliOptions, ProgressBarOnlyWhenAskedForOffATerminal) {
  Folder dir;
  Write(dir.File("doc.wp"), LargeDocument(300000));
  auto r = RunTool({"to-text", "doc.wp"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // The tool's standard error is captured here and is no terminal, so without --progress no bar
  // may appear in it.
  EXPECT_EQ(r.err, "");
  r = RunTool({"to-text", "--progress", "doc.wp"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("100%"), std::string::npos) << r.err;
  // The leading space makes sure that the number is 50 itself and not the end of a longer one.
  // Seeing it shows that the bar moves during the run and does not jump from start to finish.
  EXPECT_NE(r.err.find(" 50%"), std::string::npos) << r.err;
  r = RunTool({"to-doc", "--progress", "doc.$$$", "-o", "back.wp"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // For the backward run just the end of the bar is checked, since that direction reports no
  // percentages in between.
  EXPECT_NE(r.err.find("100%"), std::string::npos) << r.err;
}

TEST(CliOptions, CodePageChoosesTheCharacterTable) {
  // WordPerfect character 1,81 has a byte in the default table (0x9B) and
  // none in code page 437's, where it stays a [Char] tag.
  Folder dir;
  Write(dir.File("doc.wp"), zt::WpDoc().Text("a").ExtChar(0x51, 1).Text("b").Build());
  // Run without --codepage: this is the output in which the character is expected as a tag. The
  // run below with 850 is the one expected to give the single byte 0x9B.
  ASSERT_EQ(RunTool({"to-text", "doc.wp", "-o", "437.txt"}, dir.path()).status, 0);
  ASSERT_EQ(RunTool({"to-text", "--codepage", "850", "doc.wp", "-o", "850.txt"}, dir.path()).status, 0);
  EXPECT_NE(Read(dir.File("437.txt")).find("a[Char:"), std::string::npos);
  // The literal is split after 0x9B because 'b' is a hexadecimal digit: written in one piece, the
  // escape would take it in.
  EXPECT_NE(Read(dir.File("850.txt"))
                .find("a\x9B"
                      "b"),
            std::string::npos);
}

TEST(CliUsage, ExitStatusTwoForUsageErrors) {
  // None of the files named here exists, yet the expected status is 2 and not the 1 of a missing
  // file: the command line is judged before any document is opened.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"convert", "x.wp"},
      {"to-text"},
      {"to-text", "--bogus", "x.wp"},
      {"to-text", "x.wp", "-o"},
      {"to-text", "a.wp", "b.wp", "-o", "c.txt"},
      {"to-doc", "x.txt", "-o", "a", "-o", "b"},
      {"roundtrip", "x.wp", "-o", "y"},
      {"to-text", "--codepage", "abc", "x.wp"},
      {"to-text", "--codepage", "0", "x.wp"},
      {"to-text", "--codepage"},
  };
  for (const auto& args : cases) {
    const auto r = RunTool(args);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
    // Each usage error points to the help, and standard output stays empty, so a script reading it
    // gets nothing by mistake.
    EXPECT_NE(r.err.find("zamwp --help"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(CliUsage, AMissingOutDirIsToldHowToMake) {
  // The folder's name holds a space, to show that the suggested mkdir command quotes it. The
  // document does not exist either, but the folder is what gets reported.
  const auto r = RunTool({"to-text", "x.wp", "--out-dir", "no texts"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--out-dir no texts: no such folder; make it first: mkdir 'no texts'"), std::string::npos)
      << r.err;
}

TEST(CliUsage, AnUnknownCommandIsToldEveryCommand) {
  // A wrong command and no command at all have to give the same list.
  for (const Names& args : {Names{"bogus", "x.wp"}, Names{}}) {
    const auto r = RunTool(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("(to-text, to-doc, roundtrip, check, extract or merge)"), std::string::npos) << r.err;
  }
}

TEST(CliUsage, HelpAndVersion) {
  auto r = RunTool({"--help"});
  EXPECT_EQ(r.status, 0);
  // A sample of what the overall help must mention: the commands, the options, the status 130 of
  // an interrupted run and the rule for naming a document after its text.
  for (const char* word : {"to-text", "to-doc", "roundtrip", "--codepage", "--progress", "--quiet", "130", "--out-dir",
                           "--in-place", "--force", "--exact", "REPORT.$$$ gives REPORT.WP", "Examples:"}) {
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
  }
  r = RunTool({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("zamwp ", 0), 0u) << r.out;
}

// "zamwp COMMAND --help" shows that command: its usage, its options and
// not those of the others, its examples; "zamwp help COMMAND" the same.
TEST(CliUsage, EachCommandHasItsOwnHelp) {
  // The complete help, kept as a measure: each command's own help must be shorter, and "zamwp
  // help" without a command must print exactly this.
  const std::string whole = RunTool({"--help"}).out;
  // The entries in has must appear in that command's help and those in lacks must not. The second
  // list is what catches an option shown under a command that does not take it.
  struct Case {
    const char* command;
    std::vector<const char*> has;
    std::vector<const char*> lacks;
  };
  const std::vector<Case> cases = {
      {"to-text",
       {"-o, --output", "--out-dir", "-r DIR", "--codepage", "zamwp to-text REPORT.WP"},
       {"--in-place", "--exact", "--strict", "zamwp to-doc", "--xliff"}},
      {"to-doc",
       {"--in-place", "--strict", "--force", "REPORT.$$$ gives REPORT.WP", "zamwp to-doc --in-place"},
       {"--exact", "zamwp to-text", "--xliff"}},
      {"roundtrip",
       {"--exact", "-r DIR", "zamwp roundtrip --quiet"},
       {"--in-place", "--out-dir", "-o,", "zamwp to-doc"}},
      {"check", {"--strict", "FILE:LINE:COL", "zamwp check"}, {"--in-place", "--out-dir", "--exact", "zamwp to-doc"}},
      {"extract",
       {"--xliff 1.2|2.1", "--target-lang", "zamwp extract --target-lang"},
       {"--original", "--require-translated", "zamwp merge report"}},
      {"merge", {"--original DOC", "--require-translated", "zamwp merge report.wp.xlf"}, {"--xliff 1.2", "--segment"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const auto r = RunTool({c.command, "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(std::string("Usage: zamwp ") + c.command + " [OPTIONS] ", 0), 0u) << r.out;
    for (const char* word : {"Options:", "Examples:", "Exit status", "--quiet", "--report", "--files-from"}) {
      EXPECT_NE(r.out.find(word), std::string::npos) << word;
    }
    for (const char* word : c.has) EXPECT_NE(r.out.find(word), std::string::npos) << word;
    // "-o," is searched for with its comma, the form it has in the list of options, so other text
    // containing "-o" does not count.
    for (const char* word : c.lacks) EXPECT_EQ(r.out.find(word), std::string::npos) << word;
    EXPECT_LT(r.out.size(), whole.size());
    EXPECT_EQ(RunTool({"help", c.command}).out, r.out);
    // The request for help wins over the file argument: file.wp does not exist, and the output is
    // still the same help.
    EXPECT_EQ(RunTool({c.command, "-h", "file.wp"}).out, r.out);
  }
  EXPECT_EQ(RunTool({"help"}).out, whole);
  const auto unknown = RunTool({"help", "to-pdf"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("no command 'to-pdf'"), std::string::npos) << unknown.err;
}

// Whether the progress output shows a percentage from 1 to 99.
bool ShowsRunProgress(const std::string& err) {
  // Goes from one percent sign to the next and reads the digits in front of it backwards. In "0%
  // 7%" the first gives 0 and is passed over, and the second gives 7 and ends the search with
  // true.
  for (std::size_t at = err.find('%'); at != std::string::npos; at = err.find('%', at + 1)) {
    std::size_t begin = at;
    while (begin > 0 && err[begin - 1] >= '0' && err[begin - 1] <= '9') --begin;
    // Skips a sign without digits and numbers of three digits or more, so "100%" does not count.
    // What remains is one or two digits, which std::stoi can convert without failing.
    if (begin == at || at - begin > 2) continue;
    // Zero is left out because the bar may show it before the conversion has begun.
    if (std::stoi(err.substr(begin, at - begin)) >= 1) return true;
  }
  return false;
}

// Sends the signal once the run has reported progress of its own.
zcli::ErrorWatch InterruptDuringTheRun(bool* sent, int signal = SIGINT) {
  // Captures the pointer, so the caller's flag must outlive the run. The flag also keeps the
  // signal to one: the callback can be called again while the child is shutting down.
  return [sent, signal](pid_t child, const std::string& err) {
    if (!*sent && ShowsRunProgress(err)) {
      ::kill(child, signal);
      *sent = true;
    }
  };
}

TEST(CliInterrupt, CtrlCDuringForwardLeavesNoTextAndExits130) {
  Folder dir;
  // 24 MiB, to make the run long enough for a signal to reach it between the first percentage and
  // the end.
  Write(dir.File("big.wp"), LargeDocument(24u << 20));
  bool sent = false;
  const auto r = RunTool({"to-text", "--progress", "big.wp"}, dir.path(), InterruptDuringTheRun(&sent));
  // If the run finished too early, no signal was sent and the checks below would say nothing about
  // interruption, so the test fails with that reason.
  ASSERT_TRUE(sent) << "the run ended before it reported progress: " << r.err;
  // 130 is 128 + 2, the number of SIGINT, the status shells report for a program ended by Ctrl-C.
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
  EXPECT_EQ(dir.Names(), (Names{"big.wp"}));
}

TEST(CliInterrupt, TerminationStopsTheSameWay) {
  Folder dir;
  Write(dir.File("big.wp"), LargeDocument(24u << 20));
  bool sent = false;
  const auto r =
      RunTool({"to-text", "--progress", "big.wp", "-o", "big.txt"}, dir.path(), InterruptDuringTheRun(&sent, SIGTERM));
  ASSERT_TRUE(sent) << "the run ended before it reported progress: " << r.err;
  // The same rule with SIGTERM, which is 15 on Linux: 143. This run also names its output with -o,
  // where the one above used the default name.
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
  EXPECT_EQ(dir.Names(), (Names{"big.wp"}));
}

TEST(CliInterrupt, CtrlCDuringBackwardLeavesTheTextUntouched) {
  Folder dir;
  std::string text = "[WPDOCHEAD:ff57504310000000010a000100000000]\n";
  // 45 bytes a line, repeated until the text reaches 8 MiB.
  const std::string line = "Lorem ipsum dolor sit amet, consectetur[HRt]\n";
  while (text.size() < (8u << 20)) text += line;
  Write(dir.File("big.txt"), text);
  bool sent = false;
  // The backward run reports no percentages; its bar starts at 0 before the
  // run, so the signal may come before the run or during it.
  const auto r = RunTool({"to-doc", "--progress", "big.txt"}, dir.path(), [&sent](pid_t child, const std::string& err) {
    if (!sent && err.find("0%") != std::string::npos) {
      ::kill(child, SIGINT);
      // Set in the same call that sends the signal, since "0%" stays in the collected output and
      // would match again each time.
      sent = true;
    }
  });
  ASSERT_TRUE(sent);
  EXPECT_EQ(r.status, 130) << r.err;
  // No big.wp may be left, whether the signal came before the document was begun or while it was
  // being written.
  EXPECT_EQ(dir.Names(), (Names{"big.txt"}));
  EXPECT_EQ(Read(dir.File("big.txt")), text);
}

}  // namespace

namespace {

// A file that to-doc must refuse. The message is compared as a whole, final newline included, so a
// changed word in the tool needs the same change here.
struct NotTextCase {
  const char* what;
  std::string name;
  std::string bytes;
  std::string message;  // the whole line on standard error
};

TEST(CliToDoc, RefusesFilesThatAreNotTaggedTextAndLeavesThemAlone) {
  // Explicit lengths keep the zero bytes in the binary and UTF-16 samples. In the PNG bytes the
  // signature takes 0 to 7, so the first zero is at byte 8, as the message says. The UTF-16 sample
  // holds zeros as well, but must get the message about its encoding and not the one about binary
  // files.
  const std::vector<NotTextCase> cases = {
      {"a WordPerfect document", "REPORT.WP", Sample(),
       "REPORT.WP: error: is a WordPerfect document, not tagged text: run 'zamwp to-text REPORT.WP'\n"},
      {"a document under a name the shell must quote", "my report.$$$", Sample(),
       "my report.$$$: error: is a WordPerfect document, not tagged text: run 'zamwp to-text 'my report.$$$''\n"},
      {"a binary file", "photo.txt", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
       "photo.txt: error: is a binary file, not tagged text (it holds a zero byte at byte 8): to-doc converts the "
       "tagged text that 'zamwp to-text DOCUMENT' writes\n"},
      {"an empty file", "empty.txt", "",
       "empty.txt: error: is empty, not tagged text: to-doc converts the tagged text that 'zamwp to-text DOCUMENT' "
       "writes\n"},
      {"a text without its header line", "letter.txt", "Dear Sir,\n[BOLD]thanks[bold]\n",
       "letter.txt: error: is not tagged text of zamwp: it does not begin with the [WPDOCHEAD:...] line that 'zamwp "
       "to-text' writes; keep the first lines of the tagged text as they were\n"},
      {"a text an editor saved as UTF-16", "notepad.txt", std::string("\xFF\xFE[\0W\0P\0", 8),
       "notepad.txt: error: is in UTF-16 (an editor saved it as \"Unicode\"), not tagged text: save it again as "
       "UTF-8 and convert it with --encoding utf-8\n"},
      {"a text that an editor gave a byte-order mark", "bom.txt",
       "\xEF\xBB\xBF[WPDOCHEAD:ff57504310000000010a000100000000]\nx",
       "bom.txt: error: begins with a byte-order mark: an editor saved it in UTF-8; convert it with --encoding utf-8 "
       "(or save it again without the mark, in the code page it was written in)\n"},
  };
  for (const NotTextCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The same refusal is expected whatever the options: neither --in-place nor --force may turn a
    // wrong kind of input into an accepted one, and -o must not create its file.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--in-place"}, {"--force"}, {"-o", "out.wp"}}) {
      Folder dir;
      Write(dir.File(c.name), c.bytes);
      std::vector<std::string> args = {"to-doc", c.name};
      args.insert(args.end(), options.begin(), options.end());
      const auto r = RunTool(args, dir.path());
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, c.message);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(Read(dir.File(c.name)), c.bytes);
      EXPECT_EQ(dir.Names(), (Names{c.name}));
    }
  }
}

TEST(CliToDoc, TaggedTextMayHoldAZeroByte) {
  // The raw bytes of an extended character in an index entry may hold one.
  Folder dir;
  // 64 bytes in all: 45 for the header line, 7 for [INDEX], the "a", 4 raw bytes and 7 for
  // [index]. Unlike the binary file refused above, this one begins with the header line, so its
  // zero byte is acceptable.
  Write(dir.File("index.txt"),
        std::string("[WPDOCHEAD:ff57504310000000010a000100000000]\n[INDEX]a\xC0\0\x05\xC0[index]", 64));
  const auto r = RunTool({"to-doc", "index.txt"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.Names(), (Names{"index.txt", "index.wp"}));
}

TEST(CliToDoc, SecondRunOnItsOwnOutputIsRefused) {
  Folder dir;
  Write(dir.File("REPORT.WP"), Sample());
  ASSERT_EQ(RunTool({"to-text", "REPORT.WP", "-o", "text.txt"}, dir.path()).status, 0);
  ASSERT_EQ(RunTool({"to-doc", "text.txt"}, dir.path()).status, 0);
  // text.wp is the document that the previous run wrote beside text.txt, a likely slip when a
  // command is repeated with the wrong name.
  auto r = RunTool({"to-doc", "text.wp"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("text.wp: error: is a WordPerfect document, not tagged text"), std::string::npos) << r.err;
  // After this run text.txt holds a document, so the identical command below is given the wrong
  // kind of input and must leave it as it is.
  ASSERT_EQ(RunTool({"to-doc", "--in-place", "text.txt"}, dir.path()).status, 0);
  r = RunTool({"to-doc", "--in-place", "text.txt"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("text.txt: error: is a WordPerfect document, not tagged text"), std::string::npos) << r.err;
  EXPECT_EQ(Read(dir.File("text.txt")), Sample());
  EXPECT_EQ(Read(dir.File("text.wp")), Sample());
}

// One call of to-doc with the folder before and after it. An entry of before that ends in '/' is
// made as a folder. When documents is empty, the older files are checked to be unchanged instead.
struct PlaceCase {
  const char* what;
  std::vector<std::string> before;  // files made before the call: texts, and "OLD:" + name for other files
  std::vector<std::string> args;
  int status;
  Names after;
  std::vector<std::string> documents;  // files that hold the document afterwards
  const char* message;                 // in standard error, or ""
};

TEST(CliToDoc, WhereTheDocumentGoes) {
  // The extension follows the letters of the name: REPORT.$$$ gives REPORT.WP, report.txt gives
  // report.wp, and TWO.$$$ gives TWO.WP. Where two texts lead to one document name, the first is
  // converted and the call still ends with 1.
  const std::vector<PlaceCase> cases = {
      {"beside the text, named after it",
       {"REPORT.$$$"},
       {"to-doc", "REPORT.$$$"},
       0,
       {"REPORT.$$$", "REPORT.WP"},
       {"REPORT.WP"},
       ""},
      {"small letters give .wp",
       {"report.txt"},
       {"to-doc", "report.txt"},
       0,
       {"report.txt", "report.wp"},
       {"report.wp"},
       ""},
      {"a name without a dot", {"notes"}, {"to-doc", "notes"}, 0, {"notes", "notes.wp"}, {"notes.wp"}, ""},
      {"an existing file of that name is left alone",
       {"REPORT.$$$", "OLD:REPORT.WP"},
       {"to-doc", "REPORT.$$$"},
       1,
       {"REPORT.$$$", "REPORT.WP"},
       {},
       "REPORT.$$$: error: its document would be REPORT.WP, which exists already and is left alone: name the document "
       "with "
       "-o, or give --force to replace it"},
      {"--force replaces it",
       {"REPORT.$$$", "OLD:REPORT.WP"},
       {"to-doc", "--force", "REPORT.$$$"},
       0,
       {"REPORT.$$$", "REPORT.WP"},
       {"REPORT.WP"},
       ""},
      {"-o names the file to replace",
       {"a.txt", "OLD:b.wp"},
       {"to-doc", "a.txt", "-o", "b.wp"},
       0,
       {"a.txt", "b.wp"},
       {"b.wp"},
       ""},
      {"a text with the document's own name",
       {"x.wp"},
       {"to-doc", "x.wp"},
       1,
       {"x.wp"},
       {},
       "x.wp: error: its document would be x.wp, the tagged text's own name: name the document with -o, or give "
       "--in-place"},
      {"two texts of one document name",
       {"a.txt", "a.$$$"},
       {"to-doc", "a.txt", "a.$$$"},
       1,
       {"a.$$$", "a.txt", "a.wp"},
       {"a.wp"},
       "a.$$$: error: an earlier text of this call wrote its document to a.wp already"},
      {"--out-dir for many texts",
       {"one.txt", "TWO.$$$", "out/"},
       {"to-doc", "--out-dir", "out", "one.txt", "TWO.$$$"},
       0,
       {"TWO.$$$", "one.txt", "out"},
       {"out/one.wp", "out/TWO.WP"},
       ""},
      {"--out-dir leaves existing files alone too",
       {"one.txt", "out/", "OLD:out/one.wp"},
       {"to-doc", "--out-dir=out/", "one.txt"},
       1,
       {"one.txt", "out"},
       {},
       "which exists already and is left alone"},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    Folder dir;
    std::string text;
    {
      // The text is made in a folder of its own, so that the files of the intermediate step do not
      // turn up in the listing being tested.
      Folder scratch;
      Write(scratch.File("d.wp"), Sample());
      ASSERT_EQ(RunTool({"to-text", "d.wp"}, scratch.path()).status, 0);
      text = Read(scratch.File("d.$$$"));
    }
    // Entries are made in the order given, so a folder such as "out/" has to stand before a file
    // inside it.
    for (const std::string& name : c.before) {
      if (name.back() == '/') {
        std::filesystem::create_directory(dir.path() / name);
      } else if (name.rfind("OLD:", 0) == 0) {
        Write(dir.File(name.substr(4)), "an older file");
      } else {
        Write(dir.File(name), text);
      }
    }
    const auto r = RunTool(c.args, dir.path());
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(dir.Names(), c.after);
    for (const std::string& document : c.documents) EXPECT_EQ(Read(dir.File(document)), Sample()) << document;
    if (c.documents.empty()) {
      for (const std::string& name : c.before) {
        if (name.rfind("OLD:", 0) == 0) {
          EXPECT_EQ(Read(dir.File(name.substr(4))), "an older file");
        }
      }
    }
    // An empty message is found at position 0 in whatever was printed, so this check alone would
    // pass. The one below then requires that nothing was printed.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    if (c.message[0] == '\0') {
      EXPECT_EQ(r.err, "");
    }
  }
}

TEST(CliToText, NeverWritesOverAWordPerfectDocument) {
  Folder dir;
  Write(dir.File("a.wp"), Sample());
  Write(dir.File("b.wp"), SmallDocument("other "));
  // A document under the name that the text of B.WP would get. Even the tool's own default output
  // name must not be overwritten when a document is there.
  Write(dir.File("B.$$$"), SmallDocument("named like a text "));
  std::filesystem::create_directory(dir.path() / "texts");
  auto r = RunTool({"to-text", "a.wp", "-o", "b.wp"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("a.wp: error: its tagged text would replace b.wp, which is a WordPerfect document"),
            std::string::npos)
      << r.err;
  Write(dir.File("B.WP"), Sample());
  r = RunTool({"to-text", "B.WP"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Read(dir.File("B.$$$")), SmallDocument("named like a text "));
  // --force lifts the protection: the same call now succeeds, and the file begins with the text's
  // header line in place of the document.
  r = RunTool({"to-text", "--force", "B.WP"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Read(dir.File("B.$$$")).rfind("[WPDOCHEAD:", 0), 0u);
  // b.wp was refused as a target above but is a valid input here. Both texts go into the folder,
  // and the document itself stays unchanged.
  r = RunTool({"to-text", "--out-dir", "texts", "a.wp", "b.wp"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Exists(dir.File("texts/a.$$$")));
  EXPECT_TRUE(Exists(dir.File("texts/b.$$$")));
  EXPECT_EQ(Read(dir.File("b.wp")), SmallDocument("other "));
}

TEST(CliToDoc, TextSavedWithCrLfGivesTheSameDocument) {
  for (const std::string& name : {std::string(ZAMWP_SAMPLE_PATH), std::string(ZAMWP_CORPUS_DIR) + "/wp50-report.wp"}) {
    // Goes on to the next file and does not skip the test, so the shipped sample is still covered
    // when the corpus is missing.
    if (!Exists(name)) continue;
    SCOPED_TRACE(name);
    Folder dir;
    Write(dir.File("doc.wp"), Read(name));
    ASSERT_EQ(RunTool({"to-text", "doc.wp", "-o", "lf.txt"}, dir.path()).status, 0);
    std::string crlf;
    // Puts a carriage return before each newline, as an editor using that line ending would:
    // "a\nb" becomes "a\r\nb". Other bytes are copied as they are.
    for (const char c : Read(dir.File("lf.txt"))) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    Write(dir.File("crlf.txt"), crlf);
    ASSERT_EQ(RunTool({"to-doc", "lf.txt", "crlf.txt"}, dir.path()).status, 0);
    // The two results are compared with each other and not with the original, because the corpus
    // report does not come back byte for byte in any case.
    EXPECT_TRUE(Read(dir.File("crlf.wp")) == Read(dir.File("lf.wp")));
  }
}

struct CodePageCase {
  const char* page;
  int status;
};

TEST(CliOptions, CodePagesWithATableOnly) {
  Folder dir;
  Write(dir.File("doc.wp"), SmallDocument("Hello "));
  // 4370 begins with an accepted number and must still be refused, so the whole value has to
  // match. Zero, a negative number and a very large one must end as usage errors as well.
  const CodePageCase cases[] = {{"437", 0},   {"850", 0},  {"813", 0},  {"869", 0},     {"932", 0},
                                {"65001", 2}, {"1252", 2}, {"737", 2},  {"12345", 2},   {"860", 2},
                                {"0", 2},     {"-1", 2},   {"4370", 2}, {"99999999", 2}};
  for (const CodePageCase& c : cases) {
    const auto r = RunTool({"to-text", "--codepage", c.page, "doc.wp", "-o", "out.txt"}, dir.path());
    EXPECT_EQ(r.status, c.status) << c.page << r.err;
    if (c.status == 2) {
      // The refusal lists the code pages that are accepted, so a table added to the tool changes
      // this text too.
      EXPECT_NE(r.err.find("437, 850, 813, 869 or 932"), std::string::npos) << c.page << r.err;
    }
  }
}

TEST(CliUsage, OptionsThatDoNotGoTogether) {
  Folder dir;
  // "." does exist, so in those cases it is the combination of options that is refused and not the
  // folder. The last two are about --out-dir alone: a folder that is not there, and no folder
  // given.
  const std::vector<std::vector<std::string>> cases = {
      {"to-text", "--in-place", "x.wp"},
      {"to-doc", "--in-place", "x.txt", "-o", "y.wp"},
      {"to-doc", "--in-place", "x.txt", "--out-dir", "."},
      {"to-doc", "x.txt", "-o", "y.wp", "--out-dir", "."},
      {"to-doc", "--exact", "x.txt"},
      {"roundtrip", "--out-dir", ".", "x.wp"},
      {"roundtrip", "--force", "x.wp"},
      {"to-text", "--out-dir", "missing", "x.wp"},
      {"to-text", "--out-dir"},
  };
  for (const auto& args : cases) {
    const auto r = RunTool(args, dir.path());
    EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
    EXPECT_NE(r.err.find("zamwp --help"), std::string::npos) << r.err;
  }
}

}  // namespace
