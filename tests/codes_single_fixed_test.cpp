// Single-byte and fixed-length codes, both directions.
#include <gtest/gtest.h>

#include <string>

#include "handlers/handlers.h"
#include "support/step_drivers.h"

namespace {

using zt::B;
using zt::Bytes;
using SingleFixedTest = zt::HostTest;

// The label identifies a failing row, since several rows expect empty text and could not be told
// apart by it.
struct ForwardCase {
  const char* what;
  Bytes area;
  Bytes text;
};

TEST_F(SingleFixedTest, ForwardTexts) {
  // The tab labels number the kinds by the top three bits of the byte after 0xC1: 0x20 >> 5 is 1
  // and 0xA0 >> 5 is 5, and neither gives text. A fixed character is the third byte of its code.
  // If that is "[", it is spelled as a tag when another code follows, but stays a plain bracket at
  // the end of the input.
  const ForwardCase cases[] = {
      {"hard return", B({0x0A}), "[HRt]\n"},
      {"soft return", B({0x0D}), "\n"},
      {"dropped 0x90", B({0x90}), ""},
      {"dropped 0xAC", B({0xAC}), ""},
      {"dropped 0x9A", B({0x9A}), ""},
      {"hard space", B({0xA0}), " "},
      {"hard hyphen", B({0xA9}), "-"},
      {"soft hyphen at end of line", B({0xAA}), "-\n"},
      {"control G", B({0x07}), "[^G]"},
      {"control Z", B({0x1A}), "[^Z]"},
      {"hard page", B({0x0C}), "[HPg]\n"},
      {"soft page hard return", B({0x8C}), "\n[HRt]\n"},
      {"centred hard return", B({0x8F}), "[CntrHRt]\n"},
      {"unlisted 0x9B", B({0x9B}), "[SFUNC:9b]"},
      {"unlisted 0xBF", B({0xBF}), "[SFUNC:bf]"},
      {"block protect", B({0xC5, 0x01, 0x02, 0x03, 0xC5}), "[Block Pro:c5010203c5]"},
      {"reserved 0xCF", B({0xCF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xCF}), "[Reserved:cf0102030405060708090acf]"},
      {"bold on", B({0xC3, 0x0C, 0xC3}), "[BOLD]"},
      {"bold off", B({0xC4, 0x0C, 0xC4}), "[bold]"},
      {"double underline on", B({0xC3, 0x0B, 0xC3}), "[DBL UND]"},
      {"extra large off", B({0xC4, 0x00, 0xC4}), "[ext large]"},
      {"small caps on", B({0xC3, 0x0F, 0xC3}), "[SM CAP]"},
      {"tab", B({0xC1, 0x08, 0, 0, 0, 0, 0, 0, 0xC1}), "[Tab]"},
      {"flush right", B({0xC1, 0x68, 1, 2, 3, 4, 5, 6, 0xC1}), "[Flsh Rt]"},
      {"margin release", B({0xC1, 0x80, 0, 0, 0, 0, 0, 0, 0xC1}), "[\x11Mar Rel]"},
      {"centre", B({0xC1, 0xE8, 0, 0, 0, 0, 0, 0, 0xC1}), "[Cntr]"},
      {"tab kind 1 vanishes", B({0xC1, 0x20, 0, 0, 0, 0, 0, 0, 0xC1}), ""},
      {"tab kind 5 vanishes", B({0xC1, 0xA0, 0, 0, 0, 0, 0, 0, 0xC1}), ""},
      {"indent", B({0xC2, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0xC2}), "[\x10Indent]"},
      {"left-right indent", B({0xC2, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 0xC2}), "[\x10Indent\x11]"},
      {"end indent", B({0xC6, 1, 2, 3, 4, 0xC6}), "[EIndent]"},
      {"fixed character", B({0xC7, 0x11, 'A', 0x22, 0x33, 0x44, 0xC7}), "A"},
      {"fixed character bracket before a code", B({0xC7, 0, '[', 0, 0, 0, 0xC7, 0x0A}), "[SFUNC:5b][HRt]\n"},
      {"fixed character bracket at the end", B({0xC7, 0, '[', 0, 0, 0, 0xC7}), "["},
  };
  for (const ForwardCase& c : cases) {
    const zt::Converted r = zt::ForwardSteps(c.area);
    // Reaching the end of the area is the normal outcome of a run, so WP_RC_EOF is the success
    // value here, not WP_RC_OK.
    EXPECT_EQ(r.rc, WP_RC_EOF) << c.what;
    EXPECT_EQ(r.out, c.text) << c.what;
  }
}

// These codes are correctly closed, so it is the attribute number that gets them refused: the
// table above goes up to 0x0F, and 0x10 is the first number past it.
TEST_F(SingleFixedTest, AttributeWithoutRowIsCorrupt) {
  for (const Bytes& area : {B({0xC3, 0x10, 0xC3}), B({0xC4, 0x10, 0xC4}), B({0xC3, 0xFF, 0xC3})}) {
    EXPECT_EQ(zt::ForwardSteps(area).rc, WP_ERR_CORRUPT) << zt::Hex(area);
  }
}

// The id selects the handler's row directly, but the tag text still matters: for an attribute, the
// case of its first letter chooses between on (0xC3) and off (0xC4), so "[Bold]" switches on and
// "[bOLD]" off.
struct BackwardCase {
  std::uint16_t id;
  const char* tag;
  Bytes bytes;
};

TEST_F(SingleFixedTest, BackwardBytes) {
  // Tags without a payload cannot restore the inner bytes of their code, which come back as zeros:
  // a flush right holding 1 to 6 returns with six zeros. "[SFUNC:" writes one byte at most, while
  // "[FFUNC:" writes as many as it has digit pairs and does not check them against the code's
  // fixed length.
  const BackwardCase cases[] = {
      {86, "[HRt]", B({0x0A})},
      {24, "[^A]", B({0x01})},
      {87, "[Hyph On]", B({0x9F})},
      {4, "[SFUNC:9b]", B({0x9B})},
      {4, "[SFUNC:5b]", B({0x5B})},
      {4, "[SFUNC]", ""},
      {4, "[SFUNC:]", ""},                           // nothing to decode
      {4, "[SFUNC:9b77]", B({0x9B})},                // one byte, the first pair
      {4, "[SFUNC:9]", B({WpHexToByte('9', ']')})},  // a lone digit pairs with "]"
      {48, "[Block Pro:c5010203c5]", B({0xC5, 0x01, 0x02, 0x03, 0xC5})},
      {165, "[Reserved:c8aabbc8]", B({0xC8, 0xAA, 0xBB, 0xC8})},
      {5, "[FFUNC:cf00]", B({0xCF, 0x00})},
      {5, "[FFUNC:c8a]", B({0xC8, WpHexToByte('a', ']')})},
      {5, "[FFUNC:C8A0]", B({0xC8, 0xA0})},  // upper-case digits convert alike
      {48, "[Block Pro]", ""},
      {49, "[BOLD]", B({0xC3, 0x0C, 0xC3})},
      {49, "[Bold]", B({0xC3, 0x0C, 0xC3})},
      {49, "[bold]", B({0xC4, 0x0C, 0xC4})},
      {49, "[bOLD]", B({0xC4, 0x0C, 0xC4})},
      {133, "[SM CAP]", B({0xC3, 0x0F, 0xC3})},
      {145, "[Tab]", B({0xC1, 0x08, 0, 0, 0, 0, 0, 0, 0xC1})},
      {75, "[Flsh Rt]", B({0xC1, 0x68, 0, 0, 0, 0, 0, 0, 0xC1})},
      {54, "[Cntr]", B({0xC1, 0xE8, 0, 0, 0, 0, 0, 0, 0xC1})},
      {90, "[\x10Indent]", B({0xC2, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0xC2})},
      {91, "[\x10Indent\x11]", B({0xC2, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0xC2})},
      {163, "[EIndent]", B({0xC6, 0, 0, 0, 0, 0xC6})},
  };
  for (const BackwardCase& c : cases) {
    const zt::Converted r = zt::BackwardHandler(c.id, c.tag);
    EXPECT_EQ(r.rc, WP_RC_OK) << c.tag;
    // Comparing hex text keeps a failure readable, as most of these bytes are not printable.
    EXPECT_EQ(zt::Hex(r.out), zt::Hex(c.bytes)) << c.tag;
  }
}

// These ids have no tag of their own, so a tag that reaches them is reported as corrupt instead of
// being skipped silently.
TEST_F(SingleFixedTest, NamelessRowsRefuseATag) {
  EXPECT_EQ(zt::BackwardHandler(162, "[x]").rc, WP_ERR_CORRUPT);
  EXPECT_EQ(zt::BackwardHandler(164, "[x]").rc, WP_ERR_CORRUPT);
}

TEST_F(SingleFixedTest, FixedLengths) {
  // The lengths count the bytes after the code byte, closing byte included. 0xC3 has 2, for its
  // attribute number and the closing 0xC3, so the whole code is 3 bytes; 0xCF has 11 and takes 12
  // in all. The index is the low half of the code byte.
  const unsigned expected[16] = {3, 8, 10, 2, 2, 4, 5, 6, 3, 4, 5, 5, 7, 9, 9, 11};
  for (unsigned code = 0xC0; code <= 0xCF; ++code) {
    EXPECT_EQ(Wp5FixedLength(static_cast<std::uint8_t>(code)), expected[code - 0xC0]) << code;
  }
}

}  // namespace
