// The forward scanner: text, line breaking, unlisted codes, double-byte
// text, brackets in text, damaged documents, and the corpus.
#include <gtest/gtest.h>

#include <string>

#include "backward/backward.h"
#include "support/step_drivers.h"
#include "support/wpdoc.h"

namespace {

using zt::B;
using zt::Bytes;
using zt::WpDoc;
using ForwardScannerTest = zt::HostTest;

// Drives the forward scanner over pieces of a document area and checks the text it writes.
// ExpectTexts hands tables of input and output to zt::ForwardSteps, where WP_RC_EOF means that the
// input was used up normally. The line wrap and the bracket check both look ahead in the input, so
// several tests check that this leaves text, columns and a stopped run intact. Whole runs with
// zt::RunForward cover the output file and the host's messages.
struct Case {
  const char* what;
  Bytes area;
  Bytes text;
};

void ExpectTexts(std::initializer_list<Case> cases, bool doubleByte = false) {
  for (const Case& c : cases) {
    const zt::Converted r = zt::ForwardSteps(c.area, doubleByte);
    EXPECT_EQ(r.rc, WP_RC_EOF) << c.what;
    EXPECT_EQ(r.out, c.text) << c.what;
  }
}

TEST_F(ForwardScannerTest, TextAndUnlistedCodes) {
  // A single byte without a tag of its own becomes SFUNC with its hex value. NEW carries a whole
  // variable-length code and ends its own line, which is why z starts a new one.
  ExpectTexts({
      {"plain text", "abc", "abc"},
      {"closing bracket alone", "a]b", "a]b"},
      {"zero byte", B({0x00}), "[SFUNC:00]"},
      {"escape", B({0x1B}), "[SFUNC:1b]"},
      {"delete", B({0x7F}), "[SFUNC:7f]"},
      {"0x80", B({0x80}), "[SFUNC:80]"},
      {"0xAF", B({0xAF}), "[SFUNC:af]"},
      {"unlisted variable-length code", B({0xE5, 0x01, 0x00, 0x00}) + "z", "[NEW:e5010000]\nz"},
      {"0x21 and 0x22 are text in other documents", "!\"", "!\""},
  });
}

TEST_F(ForwardScannerTest, LineWrap) {
  const Bytes at64(64, 'a');  // a space after it comes at column 64
  const Bytes at65(65, 'a');
  const Bytes at69(69, 'a');
  // Columns count from 0. A space at column 65 or later becomes a newline unless another space or
  // the end of input follows, so of two spaces at columns 69 and 70 the second one breaks. [BOLD]
  // takes 6 columns, and 59 more characters bring the space to 65. After the newline at column 50
  // the count restarts, so the next space is at 60 and stays.
  ExpectTexts({
      {"space at column 64 stays", at64 + " b", at64 + " b"},
      {"space at column 65 breaks", at65 + " b", at65 + "\nb"},
      {"two spaces: only the last breaks", at69 + "  b", at69 + " \nb"},
      {"three spaces", at69 + "   b", at69 + "  \nb"},
      {"space at the very end stays", at69 + " ", at69 + " "},
      {"space before a code breaks", at69 + " " + B({0x0A}), at69 + "\n[HRt]\n"},
      {"column restarts after the break", at69 + " " + at64 + " c", at69 + "\n" + at64 + " c"},
      {"tags count as columns", B({0xC3, 0x0C, 0xC3}) + Bytes(59, 'x') + " y", "[BOLD]" + Bytes(59, 'x') + "\ny"},
      {"a newline resets the column", Bytes(50, 'a') + B({0x0D}) + Bytes(60, 'b') + " c",
       Bytes(50, 'a') + "\n" + Bytes(60, 'b') + " c"},
  });
}

TEST_F(ForwardScannerTest, DoubleByteText) {
  // The first byte is the JIS row byte plus 2. 0x26 0x22 is JIS 0x24 0x22, an even row: lead byte
  // 0x82, trail byte 0x22 + 0x7E = 0xA0. In the odd row of 0x23 0x60 the trail byte is 0x60 + 0x1F
  // = 0x7F, which is moved on to 0x80. First byte 0x21 introduces a single-byte character. A first
  // byte that ends the input is dropped without an error.
  ExpectTexts(
      {
          {"first pair", B({0x23, 0x21}), B({0x81, 0x40})},
          {"even row", B({0x26, 0x22}), B({0x82, 0xA0})},
          {"lead byte past 0x9F", B({0x63, 0x21}), B({0xE1, 0x40})},
          {"trail byte skips 0x7F", B({0x23, 0x60}), B({0x81, 0x80})},
          {"single-byte character", B({0x21, 0x41}), "A"},
          {"character without Shift_JIS form", B({0x22, 0x41}), "[Char:c02241c0]"},
          {"space", B({0x20}), " "},
          {"first byte at the very end", B({0x23}), ""},
          {"0x21 at the very end", B({0x21}), ""},
          {"codes as in other documents", B({0x0A, 0xC3, 0x0C, 0xC3}), "[HRt]\n[BOLD]"},
          {"bracket as two escapes", B({0x21, '[', 0x21, 'b', 0x21, ']'}), "[SFUNC:21][SFUNC:5b]b]"},
      },
      true);
  const Bytes pairs = [] {
    Bytes s;
    // Forty pairs are 80 columns, so the space after them breaks. At one column a pair it would
    // stand at 40 and stay.
    for (int i = 0; i < 40; ++i) s += B({0x24, 0x22});
    return s + B({0x20, 0x24, 0x22});
  }();
  Bytes expected;
  for (int i = 0; i < 40; ++i) expected += B({0x81, 0xA0});
  EXPECT_EQ(zt::ForwardSteps(pairs, true).out, expected + "\n" + B({0x81, 0xA0})) << "pairs count as two columns";
}

// Bytes that begin a code and an input that ends before the code does: the
// document is damaged, whatever the code.
TEST_F(ForwardScannerTest, EndInsideACodeIsCorrupt) {
  const Bytes codes[] = {
      B({0xC0, 0x41, 0x01, 0xC0}),                          // extended character
      B({0xC1, 0x08, 0, 0, 0, 0, 0, 0, 0xC1}),              // tab
      B({0xC2, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0xC2}),        // indent
      B({0xC3, 0x0C, 0xC3}),                                // attribute on
      B({0xC4, 0x0C, 0xC4}),                                // attribute off
      B({0xC5, 1, 2, 3, 0xC5}),                             // block protect
      B({0xC6, 0, 0, 0, 0, 0xC6}),                          // end indent
      B({0xC7, 0, 'a', 0, 0, 0, 0xC7}),                     // fixed character
      B({0xCF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xCF}),        // reserved
      B({0xE9, 0x00, 0x04, 0x00, 0x04, 0x00, 0x00, 0xE9}),  // unlisted variable-length code
  };
  for (const Bytes& code : codes) {
    // The cuts run from the code byte alone to all but the last byte. A step must not answer
    // WP_RC_EOF here, because that would pass the damaged document off as complete.
    for (std::size_t cut = 1; cut < code.size(); ++cut) {
      const zt::Converted r = zt::ForwardSteps("ab" + code.substr(0, cut));
      EXPECT_EQ(r.rc, WP_ERR_CORRUPT) << zt::Hex(code) << " cut " << cut;
    }
    EXPECT_EQ(zt::ForwardSteps(code).rc, WP_RC_EOF) << zt::Hex(code);
  }
  zt::TempDir dir;
  const zt::ForwardResult run = zt::RunForward(dir, WpDoc().Text("ab").Bytes({0xC3, 0x0C}).Build());
  EXPECT_EQ(run.result, 0u);
  EXPECT_FALSE(run.textExists);
  ASSERT_EQ(zamhost::Messages().size(), 1u);
  EXPECT_EQ(zamhost::Messages()[0].number, WP_ERR_CORRUPT);
}

// A "[" whose look-ahead meets a code, or the end, a "[", or the limit.
TEST_F(ForwardScannerTest, BracketsInTextWithoutTagLookup) {
  // A code within the look-ahead turns the bracket into an escape; the end, another bracket or the
  // limit leaves it as it is. In the row with two brackets apart, the first stops at the second,
  // which then meets the hard return itself. With 1022 letters the limit comes before the code;
  // with 1021 the code is the 1022nd character and still counts.
  ExpectTexts({
      {"meets a code", "[Fine" + B({0xC3, 0x0C, 0xC3}) + "print]", "[SFUNC:5b]Fine[BOLD]print]"},
      {"meets a hard return", "[a" + B({0x0A}) + "b]", "[SFUNC:5b]a[HRt]\nb]"},
      {"meets the end", "[Fine print", "[Fine print"},
      {"meets another bracket", "[a [b" + B({0x0A}), "[a [SFUNC:5b]b[HRt]\n"},
      {"bracket at the very end", "x[", "x["},
      {"two brackets", "[[" + B({0x0D}), "[[SFUNC:5b]\n"},
      {"runs out before 1022 characters", "[" + Bytes(1022, 'a') + B({0x0A}), "[" + Bytes(1022, 'a') + "[HRt]\n"},
      {"code as the 1022nd character", "[" + Bytes(1021, 'a') + B({0x0A}), "[SFUNC:5b]" + Bytes(1021, 'a') + "[HRt]\n"},
  });
}

// The text after a "[" comes out as if nothing had looked at it: the line
// wrap and every byte, through the pushback stack.
TEST_F(ForwardScannerTest, LookAheadLeavesTheTextAsItWas) {
  Bytes words;
  // These are 750 characters, below the limit of 1022, so the look-ahead reads through to the hard
  // return and the bracket is escaped.
  for (int i = 0; i < 150; ++i) words += "word ";
  const Bytes escapeWide(10, '=');  // as wide as the escape
  const zt::Converted plain = zt::ForwardSteps(escapeWide + words + B({0x0A}));
  const zt::Converted bracket = zt::ForwardSteps("[" + words + B({0x0A}));
  ASSERT_EQ(bracket.rc, WP_RC_EOF);
  EXPECT_EQ(bracket.out, "[SFUNC:5b]" + plain.out.substr(10));
  Bytes wrapped = Bytes(70, 'a') + " [" + Bytes(10, 'b') + B({0x0A});
  EXPECT_EQ(zt::ForwardSteps(wrapped).out, Bytes(70, 'a') + "\n[SFUNC:5b]" + Bytes(10, 'b') + "[HRt]\n");
}

// A stop request at a progress point of a look-ahead: the step ends with
// WP_RC_CANCEL and the byte looked at stays for the next read.
TEST_F(ForwardScannerTest, StopDuringALookAheadLosesNothing) {
  // The first text is stopped while the space at column 69 looks at the next byte, the second
  // while the bracket looks for its end.
  for (const Bytes& text : {Bytes(69, 'a') + " ", Bytes("[ab")}) {
    zt::ContextRig rig(text + B({0x0A}), WpDirection::Forward);
    WpContext* c = rig.context();
    zamhost::SetDispatchHook([](void* flag) { *static_cast<std::uint16_t*>(flag) = 1; }, rig.stopFlag());
    std::uint16_t rc = WP_RC_OK;
    while (rc == WP_RC_OK) rc = WpForwardStep(c);
    EXPECT_EQ(rc, WP_RC_CANCEL) << text;
    // The hook has to go before the run resumes; left in place, it would raise the flag again at
    // the next progress point.
    zamhost::SetDispatchHook(nullptr, nullptr);
    *rig.stopFlag() = 0;
    while (rc != WP_RC_EOF) {
      rc = WpForwardStep(c);
      ASSERT_TRUE(rc == WP_RC_OK || rc == WP_RC_EOF) << rc;
    }
    const Bytes expected = text[0] == '[' ? "[SFUNC:5b]ab[HRt]\n" : Bytes(69, 'a') + "\n[HRt]\n";
    EXPECT_EQ(rig.Output(), expected);
  }
}

// Probes the matcher with a 6-character tag; a null result makes the test that depends on tag
// matching skip itself.
bool TagMatchingBuilt() { return WpMatchTagText("[Bold]", 6) != nullptr; }

TEST_F(ForwardScannerTest, BracketsThatWouldReadBackAsTags) {
  if (!TagMatchingBuilt()) GTEST_SKIP() << "tag matching of the backward direction not built yet";
  // The bracket is escaped where the backward direction would take the text for a tag. Case does
  // not matter, as [hrt] shows, and a number or text inside the brackets does not prevent a match.
  // The closing bracket stays as it is.
  ExpectTexts({
      {"table", "see [Table 2] now", "see [SFUNC:5b]Table 2] now"},
      {"figure", "[Figure 1: map]", "[SFUNC:5b]Figure 1: map]"},
      {"comment", "[Comment: see above]", "[SFUNC:5b]Comment: see above]"},
      {"attribute", "[Fine print]", "[SFUNC:5b]Fine print]"},
      {"hard return", "[hrt]", "[SFUNC:5b]hrt]"},
      {"no such tag", "[xyz] and [1]", "[xyz] and [1]"},
      {"empty brackets", "[]", "[]"},
  });
}

TEST_F(ForwardScannerTest, CorpusReportConvertsForward) {
  const std::string path = std::string(ZAMWP_CORPUS_DIR) + "/wp50-report.wp";
  if (!zt::Exists(path)) GTEST_SKIP() << "corpus not present";
  zt::TempDir dir;
  const zt::ForwardResult run = zt::RunForward(dir, zt::ReadFile(path), "REPORT.WP");
  EXPECT_EQ(run.result, 1u);
  ASSERT_TRUE(run.textExists);
  EXPECT_EQ(run.text.rfind("[WPDOCHEAD:ff575043", 0), 0u);
  EXPECT_TRUE(zamhost::Messages().empty());
}

TEST_F(ForwardScannerTest, CorpusOtherVersionsFailWithFormat) {
  for (const char* name : {"wp6-sample.wpd", "wp42-sample.doc"}) {
    const std::string path = std::string(ZAMWP_CORPUS_DIR) + "/" + name;
    if (!zt::Exists(path)) GTEST_SKIP() << "corpus not present";
    // Clearing the host's messages makes the count of one below belong to this sample alone.
    zamhost::Reset();
    zt::TempDir dir;
    const zt::ForwardResult run = zt::RunForward(dir, zt::ReadFile(path), "SAMPLE.WP");
    EXPECT_EQ(run.result, 0u) << name;
    EXPECT_FALSE(zt::Exists(dir.File("SAMPLE.$$$"))) << name;
    ASSERT_EQ(zamhost::Messages().size(), 1u) << name;
    EXPECT_EQ(zamhost::Messages()[0].number, WP_ERR_FORMAT) << name;
  }
}

}  // namespace
