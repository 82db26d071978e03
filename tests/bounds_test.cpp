// Inputs at the edges of what the formats can hold: the deepest nesting of
// codes with text, the longest code and tag, the longest line, the 2 GiB
// input size, documents made of codes only. Each gives a clear result
// without running out of stack or memory, and leaks nothing.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "codes/code_table.h"
#include "exits/runs.h"
#include "support/harness.h"
#include "support/wpdoc.h"
#include "zamhost_control.h"

namespace {

using zt::TempDir;
using zt::WpDoc;
using BoundsTest = zt::HostTest;

struct RunResult {
  std::uint16_t rc;
  std::string output;  // the tagged text (forward) or the document (backward), on success
};

RunResult Forward(const TempDir& dir, const std::string& document) {
  const std::string path = dir.File("F.WP");
  zt::WriteFile(path, document);
  std::array<char, WP_PATH_SIZE> temp{};
  EXPECT_EQ(WpMakeTempPath(path.c_str(), temp.data(), temp.size()), WP_RC_OK);
  std::uint16_t stop = 0;
  RunResult r{WpForwardRun(path.c_str(), temp.data(), nullptr, &stop), {}};
  if (r.rc == WP_RC_OK) r.output = zt::ReadFile(temp.data());
  EXPECT_EQ(zamhost::LiveAllocations(), 0);
  EXPECT_EQ(zamhost::OpenFiles(), 0);
  return r;
}

RunResult Backward(const TempDir& dir, const std::string& text) {
  const std::string path = dir.File("B.WP");
  zt::WriteFile(path, text);
  std::array<char, WP_PATH_SIZE> temp{};
  EXPECT_EQ(WpMakeTempPath(path.c_str(), temp.data(), temp.size()), WP_RC_OK);
  std::uint16_t stop = 0;
  RunResult r{WpBackwardRun(path.c_str(), temp.data(), &stop), zt::ReadFile(path)};
  if (r.rc != WP_RC_OK) {
    EXPECT_EQ(r.output, text) << "a failed backward run leaves the text in place";
  }
  EXPECT_EQ(zamhost::LiveAllocations(), 0);
  EXPECT_EQ(zamhost::OpenFiles(), 0);
  return r;
}

// The codes with text, each wrapping the given text once.
std::string Wrap(int kind, const std::string& text) {
  switch (kind % 5) {
    case 0: return WpDoc::HeaderCode(static_cast<std::uint8_t>(kind % 4), 0, text);
    case 1: return WpDoc::FootnoteCode(WpDoc::FootnoteHead(0), text);
    case 2: return WpDoc::CommentCode(7, 1, text);
    case 3: return WpDoc::EndnoteCode(std::string(7, '\x02'), text);
    default: return WpDoc::BoxCode(2, WpDoc::BoxHead(), text);
  }
}

TEST_F(BoundsTest, DeepestNestingOfEveryKindOfCodeWithTextComesBack) {
  // 32 levels is the deepest the system converts; every kind at every
  // level, with text and a code on each level.
  std::string nested = "core";
  for (int level = 0; level < 32; ++level) {
    nested = Wrap(level, "L" + std::to_string(level) + " " + WpDoc::VarCode(0xD1, 1, "ab") + nested + "\x0A");
  }
  ASSERT_LT(nested.size(), 65535u);
  const std::string document = WpDoc().Text("before").Raw(nested).Text("after").Build();
  std::string failure;
  EXPECT_EQ(zt::Hex(zt::RoundTrip(document, &failure)), zt::Hex(document)) << failure;
  EXPECT_EQ(zamhost::LiveAllocations(), 0);
}

TEST_F(BoundsTest, NestingAsDeepAsTheLengthsAllowIsRefusedWithoutRunningOutOfStack) {
  // Footnotes in footnotes until the outermost length is full: some 2800
  // levels, far beyond the 32 converted.
  std::string nested = "x";
  int levels = 0;
  while (true) {
    const std::string wider = WpDoc::FootnoteCode(WpDoc::FootnoteHead(0), nested);
    if (wider.size() > 65535) break;
    nested = wider;
    ++levels;
  }
  ASSERT_GT(levels, 2000);
  TempDir dir;
  const RunResult f = Forward(dir, WpDoc().Raw(nested).Build());
  EXPECT_EQ(f.rc, WP_ERR_CORRUPT);
  // The same depth as tagged text, and far deeper: nothing but start tags.
  // A start tag of the code that holds it would end that code (start and
  // end tags differ in case only), so the kinds take turns.
  const std::string head = "[WPDOCHEAD:ff575043100000000100010000000000]\n";
  const std::array<const char*, 7> starts = {"[HEADER A:1]", "[FOOTNOTE:0102030010111213141516171819]",
                                             "[HEADER B:1]", "[COMMENT:1 1]",
                                             "[FOOTER A:1]", "[ENDNOTE:00]",
                                             "[FOOTER B:1]"};
  std::string open;
  for (int i = 0; i < levels; ++i) open += starts[static_cast<std::size_t>(i) % starts.size()];
  for (const std::string& text : {head + open + "x", head + open + open + open + open + "x"}) {
    const RunResult b = Backward(dir, text);
    EXPECT_EQ(b.rc, WP_ERR_CORRUPT);
  }
}

TEST_F(BoundsTest, LongestCodeWithTextTravelsAndAnyLongerIsRefused) {
  // A header whose length field is full: 65531 data bytes, 18 of them head.
  std::string text;
  while (text.size() + 51 <= 65531 - 18) text += std::string(50, 'w') + "\x0A";
  text += std::string(65531 - 18 - text.size(), 'z');
  const std::string document = WpDoc().Header(0, 0, text).Build();
  ASSERT_EQ(WpDoc::HeaderCode(0, 0, text).size(), 65535u + 4);  // L = 65535
  TempDir dir;
  const RunResult f = Forward(dir, document);
  ASSERT_EQ(f.rc, WP_RC_OK);
  const RunResult b = Backward(dir, f.output);
  ASSERT_EQ(b.rc, WP_RC_OK);
  EXPECT_EQ(b.output == document, true) << "the longest header does not come back byte for byte";
  // One more character of translation does not fit the length field.
  const std::size_t z = f.output.find("zzz");
  ASSERT_NE(z, std::string::npos);
  std::string longer = f.output;
  longer.insert(z, "z");
  EXPECT_EQ(Backward(dir, longer).rc, WP_ERR_CORRUPT);
}

// A tag of exactly the length the tag reader holds for every row, with
// payloads a damaged or hostile text may carry: digits beyond any number,
// hex, signs, inch marks, brackets of nothing.
TEST_F(BoundsTest, LongestTagOfEveryRowGivesAClearResult) {
  constexpr std::size_t kLongest = 1023;  // "[" and 1022 characters, "]" the last
  const std::vector<std::string> fillers = {"9", "f", "-9", "1.5\",", "0", " ", "z", "\x80", "\x01"};
  const std::string head = "[WPDOCHEAD:ff575043100000000100010000000000]\n";
  TempDir dir;
  int recognised = 0;
  for (const WpCodeEntry& row : WpCodeTable) {
    const std::string name(WpNameView(row));
    const std::size_t close = name.find(']');
    if (name.empty() || name[0] != '[' || close == std::string::npos) continue;
    for (const std::string& filler : fillers) {
      std::string tag = name.substr(0, close) + ":";
      while (tag.size() + filler.size() < kLongest) tag += filler;
      tag.resize(kLongest - 1, filler[0]);
      tag += "]";
      ASSERT_EQ(tag.size(), kLongest);
      for (const bool closed : {true, false}) {
        SCOPED_TRACE(name + " filled with " + zt::Hex(filler) + (closed ? "" : ", unclosed"));
        zamhost::Reset();
        // Every code with text gets its end tag too, so that a start tag
        // is not refused only for its missing end.
        std::string lower = name;
        for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        const std::string text = head + "a" + tag + (closed ? "b" + lower : "b") + "c";
        const RunResult b = Backward(dir, text);
        EXPECT_TRUE(b.rc == WP_RC_OK || b.rc == WP_ERR_CORRUPT || b.rc == WP_ERR_MEMORY) << b.rc;
        recognised += b.rc == WP_RC_OK ? 1 : 0;
      }
    }
    // One character more is no tag at all: the bracket and all of it are text.
    zamhost::Reset();
    std::string tooLong = name.substr(0, close) + ":" + std::string(kLongest - close - 1, '1') + "]";
    ASSERT_EQ(tooLong.size(), kLongest + 1);
    const RunResult b = Backward(dir, head + tooLong);
    ASSERT_EQ(b.rc, WP_RC_OK) << name;
    // (Names with control bytes lose them as text does.)
    if (name.find_first_of("\x10\x11") == std::string::npos) {
      EXPECT_EQ(b.output.substr(16), tooLong) << name;
    }
  }
  EXPECT_GT(recognised, 0);
}

TEST_F(BoundsTest, LongestLinesTravel) {
  // A line that never meets a space is never broken, however long: well
  // past the 16-bit output column.
  const std::string word(200000, 'w');
  const std::string document = WpDoc().Text(word).HardReturn().Text(word).Build();
  std::string failure;
  EXPECT_EQ(zt::RoundTrip(document, &failure) == document, true) << failure;
  // A line of words is broken at spaces, every piece short.
  std::string words;
  for (int i = 0; i < 20000; ++i) words += "word" + std::to_string(i) + " ";
  TempDir dir;
  const RunResult f = Forward(dir, WpDoc().Text(words).Build());
  ASSERT_EQ(f.rc, WP_RC_OK);
  std::size_t longest = 0;
  for (std::size_t start = 0; start < f.output.size();) {
    const std::size_t end = f.output.find('\n', start);
    const std::size_t stop = end == std::string::npos ? f.output.size() : end;
    longest = std::max(longest, stop - start);
    start = stop + 1;
  }
  EXPECT_LE(longest, 80u);
  // The longest line of tagged text, backward: no tag, no newline.
  const RunResult b = Backward(dir, "[WPDOCHEAD:ff575043100000000100010000000000]\n" + word + "[" + word);
  ASSERT_EQ(b.rc, WP_RC_OK);
  EXPECT_EQ(b.output.size(), 16 + 2 * word.size() + 1);
}

// A file of the given size that costs no disk: a header, then a hole.
void SparseFile(const std::string& path, const std::string& start, off_t size) {
  zt::WriteFile(path, start);
  ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

TEST_F(BoundsTest, InputOf2GiBOrMoreIsRefusedAndJustBelowIsRead) {
  TempDir dir;
  const std::string header = WpDoc().Text("start").Build();
  const std::string tagged = "[WPDOCHEAD:ff575043100000000100010000000000]\nstart";
  struct Case {
    off_t size;
    bool refused;
  };
  for (const Case& k :
       {Case{0x7FFFFFFF, false}, Case{0x80000000, true}, Case{0xFFFFFFFF, true}, Case{off_t{5} << 30, true}}) {
    SCOPED_TRACE(static_cast<long long>(k.size));
    for (const bool forward : {true, false}) {
      zamhost::Reset();
      const std::string path = dir.File(forward ? "BIG.WP" : "BIGTEXT.WP");
      const std::string start = forward ? header : tagged;
      SparseFile(path, start, k.size);
      std::array<char, WP_PATH_SIZE> temp{};
      ASSERT_EQ(WpMakeTempPath(path.c_str(), temp.data(), temp.size()), WP_RC_OK);
      // Input that is taken is stopped by a failing second read: it need
      // not be read to its end to show that it was accepted.
      zamhost::InjectFault(zamhost::Service::Read, 2, 31);
      std::uint16_t stop = 0;
      const std::uint16_t rc = forward ? WpForwardRun(path.c_str(), temp.data(), nullptr, &stop)
                                       : WpBackwardRun(path.c_str(), temp.data(), &stop);
      EXPECT_EQ(rc, k.refused ? WP_ERR_TOO_LARGE : 31);
      EXPECT_EQ(zamhost::CallCount(zamhost::Service::Read), k.refused ? 0u : 2u);
      EXPECT_TRUE(zamhost::Messages().empty());
      EXPECT_EQ(zamhost::LiveAllocations(), 0);
      EXPECT_EQ(zamhost::OpenFiles(), 0);
      EXPECT_FALSE(zt::Exists(temp.data()) && forward) << "a refused forward run leaves no text";
      std::array<char, 64> first{};
      const int fd = ::open(path.c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(::read(fd, first.data(), start.size()), static_cast<ssize_t>(start.size()));
      ::close(fd);
      EXPECT_EQ(std::string(first.data(), start.size()), start) << "the input stays as it was";
      ::unlink(path.c_str());
      ::unlink(temp.data());
    }
  }
}

TEST_F(BoundsTest, DocumentsMadeOfOneCodeByteOnlyGiveAClearResult) {
  // 5000 times the same byte after the header, for every byte value: the
  // printable ones are text, the others codes that read what follows them
  // as their own bytes.
  TempDir dir;
  for (int value = 0; value < 256; ++value) {
    SCOPED_TRACE(value);
    zamhost::Reset();
    const std::string document = WpDoc().Raw(std::string(5000, static_cast<char>(value))).Build();
    const RunResult f = Forward(dir, document);
    EXPECT_TRUE(f.rc == WP_RC_OK || f.rc == WP_ERR_CORRUPT) << f.rc;
    if (f.rc != WP_RC_OK) continue;
    EXPECT_LT(f.output.size(), 30u * document.size());
    zamhost::Reset();
    const RunResult b = Backward(dir, f.output);
    EXPECT_EQ(b.rc, WP_RC_OK);
  }
}

TEST_F(BoundsTest, TextMadeOfTagsOnlyGivesAClearResult) {
  // Every row's tag, bare and with a colon, a thousand times over.
  std::string tags;
  for (const WpCodeEntry& row : WpCodeTable) {
    const std::string name(WpNameView(row));
    const std::size_t close = name.find(']');
    if (name.empty() || name[0] != '[' || close == std::string::npos) continue;
    tags += name.substr(0, close + 1) + name.substr(0, close) + ":00]";
  }
  std::string text = "[WPDOCHEAD:ff575043100000000100010000000000]\n";
  for (int i = 0; i < 200; ++i) text += tags;
  TempDir dir;
  const RunResult b = Backward(dir, text);
  EXPECT_TRUE(b.rc == WP_RC_OK || b.rc == WP_ERR_CORRUPT) << b.rc;
}

}  // namespace
