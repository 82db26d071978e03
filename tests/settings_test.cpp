// Settings codes of the group 0xD3 with readable tags, both directions.
#include <gtest/gtest.h>

#include <string>

#include "handlers/handlers.h"
#include "support/readable_drivers.h"

namespace {

using zt::B;
using zt::Bytes;
using zt::WpDoc;
using SettingsTest = zt::HostTest;

// Puts data into the frame of a D3 code. Four data bytes under subcode 2 become D3 02 08 00, the
// data, then 08 00 02 D3: the length word counts the data plus the four trailer bytes. Some rows
// of BackwardCodes spell this frame out in literal bytes, so that an error in this helper cannot
// hide in both sides of the comparison.
Bytes Code(std::uint8_t subcode, const Bytes& data) { return WpDoc::VarCode(0xD3, subcode, data); }

// text is compared in ForwardTags only. ValuesThatCannotTravelGoLosslessly reuses the struct with
// an empty text and checks a prefix instead.
struct ForwardCase {
  const char* what;
  Bytes area;
  Bytes text;
};

// The rows fix which data bytes count. The decimal character is at offset 4 and the separator at
// 6, so the nines around them leave no trace. Underline uses bits 0 and 1 of the second byte,
// hence 0xFD gives Spaces alone. Advance takes its kind from the low two bits of the first byte
// (0xFC acts as 0) and a signed little-endian word at offset 3: 88 FF is -120, written as
// AdvUp:120. The word 0x8000 needs a wider type, since its magnitude 32768 does not fit a signed
// 16-bit value.
TEST_F(SettingsTest, ForwardTags) {
  const ForwardCase cases[] = {
      {"decimal and thousands", Code(0, B({0, 0, 0, 0, '.', 0, ',', 0})), "[Decml Char:.,,]"},
      {"decimal comma, space separator", Code(0, B({9, 9, 9, 9, ',', 9, ' ', 9})), "[Decml Char:,, ]"},
      {"underline both", Code(1, B({0, 3})), "[Undrln:Spaces,Tabs]"},
      {"underline spaces", Code(1, B({0, 1})), "[Undrln:Spaces]"},
      {"underline tabs", Code(1, B({0, 2})), "[Undrln:Tabs]"},
      {"underline neither", Code(1, B({0, 0})), "[Undrln:]"},
      {"underline other bits", Code(1, B({0, 0xFD})), "[Undrln:Spaces]"},
      {"footnote number", Code(2, B({0, 0, 5, 0})), "[Set Ftn Num:5]"},
      {"endnote number 65535", Code(3, B({0, 0, 0xFF, 0xFF})), "[Set End Num:65535]"},
      {"advance up", Code(6, B({0, 0, 0, 0x88, 0xFF})), "[AdvUp:120]"},
      {"advance down", Code(6, B({0, 0, 0, 0xF0, 0x00})), "[AdvDn:240]"},
      {"advance down zero", Code(6, B({0xFC, 0, 0, 0, 0})), "[AdvDn:0]"},
      {"advance left", Code(6, B({2, 0, 0, 0xE2, 0xFF})), "[AdvLft:30]"},
      {"advance right", Code(6, B({2, 0, 0, 0x1E, 0x00})), "[AdvRgt:30]"},
      {"advance to line", Code(6, B({1, 0, 0, 0xA0, 0x05})), "[AdvToLn:1440]"},
      {"advance to line negative", Code(6, B({1, 0, 0, 0xCE, 0xFF})), "[AdvToLn:-50]"},
      {"advance to position", Code(6, B({3, 0, 0, 0xD0, 0x07})), "[AdvToPos:2000]"},
      {"advance up most", Code(6, B({0, 0, 0, 0x00, 0x80})), "[AdvUp:32768]"},
      {"language", Code(17, B({0, 0, 'U', 'S'})), "[Lang:US]"},
      {"language of one letter", Code(17, B({0, 0, 'U', 0, 'X'})), "[Lang:U]"},
      {"language empty", Code(17, B({'D', 'E', 0, 0})), "[Lang:]"},
  };
  for (const ForwardCase& c : cases) {
    std::uint16_t rc = 0;
    EXPECT_EQ(zt::ForwardArea(c.area, &rc), c.text) << c.what;
    // Running to the end of the area is the normal finish here, so the expected code is the
    // end-of-input code and not WP_RC_OK.
    EXPECT_EQ(rc, WP_RC_EOF) << c.what;
  }
}

TEST_F(SettingsTest, SubcodesWithoutRowGoUnderNew) {
  for (const std::uint8_t subcode : {9, 16}) {
    const Bytes code = Code(subcode, B({1, 2}));
    const Bytes text = zt::ForwardArea(code);
    char head[16];
    // The subcode is printed as two hex digits, so 16 is expected as "[NEW:d310" and 9 as
    // "[NEW:d309".
    std::snprintf(head, sizeof head, "[NEW:d3%02x", subcode);
    // rfind with position 0 can match only at the start of the text, which makes this a prefix
    // test; what follows the subcode in the generic tag is left open.
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    EXPECT_EQ(zt::TripArea(code), code);
  }
}

TEST_F(SettingsTest, LengthOverTheLimitIsCorrupt) {
  const Bytes code = Code(2, Bytes(509, '\0'));  // L = 513
  std::uint16_t rc = 0;
  zt::ForwardArea(code, &rc);
  EXPECT_EQ(rc, WP_ERR_CORRUPT);
}

TEST_F(SettingsTest, EndOfInputInsideTheCodePassesTheReadersCode) {
  for (const Bytes& code : {Code(2, B({0, 0, 5, 0})), Code(0, Bytes(8, '.')), Code(17, B({0, 0, 'U', 'S'}))}) {
    // The cuts fall after the subcode, inside the length word, two bytes into the data, and just
    // before the last trailer byte. Even the last one must give no output, so a tag may be written
    // only once the whole code has been read.
    for (const std::size_t cut : {std::size_t{2}, std::size_t{3}, std::size_t{6}, code.size() - 1}) {
      const zt::TagResult r = zt::ForwardHandler(code.substr(0, cut));
      EXPECT_EQ(r.rc, WP_RC_EOF) << zt::Hex(code) << " cut at " << cut;
      EXPECT_EQ(r.out, "") << cut;
    }
  }
}

struct BackwardCase {
  const char* tag;
  Bytes code;
};

// Missing or unusable values still give a full code. An absent character or letter is stored as 0,
// a number that does not parse as 0, and an unknown Adv name as kind 0 with the value kept. The
// word "spaces" in lower case sets no bit, while "x,y" sets both. Up and left are stored negated:
// 30 to the left becomes -30, the bytes E2 FF. Of "USA" only the first two letters are kept.
TEST_F(SettingsTest, BackwardCodes) {
  const BackwardCase cases[] = {
      {"[Decml Char:.,,]", B({0xD3, 0, 0x0C, 0, 0, 0, 0, 0, 0x2E, 0, 0x2C, 0, 0x0C, 0, 0, 0xD3})},
      {"[Decml Char:.]", Code(0, B({0, 0, 0, 0, '.', 0, 0, 0}))},
      {"[Decml Char:]", Code(0, Bytes(8, '\0'))},
      {"[Undrln:Spaces,Tabs]", Code(1, B({0, 3}))},
      {"[Undrln:Spaces]", Code(1, B({0, 1}))},
      {"[Undrln:Tabs]", Code(1, B({0, 2}))},
      {"[Undrln:]", Code(1, B({0, 0}))},
      {"[Undrln:x,y]", Code(1, B({0, 3}))},
      {"[Undrln:spaces]", Code(1, B({0, 0}))},
      {"[Set Ftn Num:5]", B({0xD3, 0x02, 0x08, 0x00, 0, 0, 5, 0, 0x08, 0x00, 0x02, 0xD3})},
      {"[Set Ftn Num:65535]", Code(2, B({0, 0, 0xFF, 0xFF}))},
      {"[Set End Num:7]", Code(3, B({0, 0, 7, 0}))},
      {"[Set Ftn Num:x]", Code(2, B({0, 0, 0, 0}))},
      {"[AdvUp:120]", Code(6, B({0, 0, 0, 0x88, 0xFF}))},
      {"[AdvDn:240]", Code(6, B({0, 0, 0, 0xF0, 0}))},
      {"[AdvLft:30]", Code(6, B({2, 0, 0, 0xE2, 0xFF}))},
      {"[AdvRgt:30]", Code(6, B({2, 0, 0, 0x1E, 0}))},
      {"[AdvToLn:1440]", Code(6, B({1, 0, 0, 0xA0, 0x05}))},
      {"[AdvToPos:2000]", Code(6, B({3, 0, 0, 0xD0, 0x07}))},
      {"[AdvSideways:7]", Code(6, B({0, 0, 0, 7, 0}))},
      {"[Adv:7]", Code(6, B({0, 0, 0, 7, 0}))},
      {"[Lang:US]", B({0xD3, 0x11, 0x08, 0x00, 0, 0, 0x55, 0x53, 0x08, 0x00, 0x11, 0xD3})},
      {"[Lang:U]", Code(17, B({0, 0, 'U', 0}))},
      {"[Lang:]", Code(17, B({0, 0, 0, 0}))},
      {"[Lang:USA]", Code(17, B({0, 0, 'U', 'S'}))},
  };
  for (const BackwardCase& c : cases) {
    const zt::TagResult r = zt::BackwardTag(c.tag);
    EXPECT_EQ(r.rc, WP_RC_OK) << c.tag;
    // Comparing hex text instead of raw bytes makes a failure readable, as the codes hold zero and
    // control bytes.
    EXPECT_EQ(zt::Hex(r.out), zt::Hex(c.code)) << c.tag;
  }
}

// The colon decides: "[Undrln:]" yields a code with zero bits, whereas "[Undrln]" is accepted with
// WP_RC_OK and yields nothing.
TEST_F(SettingsTest, TagWithoutColonWritesNothing) {
  for (const char* tag : {"[Decml Char]", "[Undrln]", "[Set Ftn Num]", "[AdvUp]", "[Lang]"}) {
    const zt::TagResult r = zt::BackwardTag(tag);
    EXPECT_EQ(r.rc, WP_RC_OK) << tag;
    EXPECT_EQ(r.out, "") << tag;
  }
}

// Codes in the form the backward direction rebuilds come back unchanged.
TEST_F(SettingsTest, RebuiltFormsSurviveTheRoundTrip) {
  // The data bytes that the tags do not carry are zero in these rows, because the backward
  // direction writes zeros there. The row with 0xA0 shows that a separator above the ASCII range
  // survives too, and 0x8000 must return through the text 32768.
  const Bytes codes[] = {
      Code(0, B({0, 0, 0, 0, '.', 0, ',', 0})),
      Code(1, B({0, 3})),
      Code(1, B({0, 1})),
      Code(1, B({0, 2})),
      Code(1, B({0, 0})),
      Code(2, B({0, 0, 5, 0})),
      Code(3, B({0, 0, 0xFF, 0xFF})),
      Code(6, B({0, 0, 0, 0x88, 0xFF})),
      Code(6, B({0, 0, 0, 0xF0, 0})),
      Code(6, B({2, 0, 0, 0xE2, 0xFF})),
      Code(6, B({2, 0, 0, 0x1E, 0})),
      Code(6, B({1, 0, 0, 0xA0, 0x05})),
      Code(6, B({1, 0, 0, 0xCE, 0xFF})),
      Code(6, B({3, 0, 0, 0xD0, 0x07})),
      Code(6, B({0, 0, 0, 0x00, 0x80})),
      Code(17, B({0, 0, 'U', 'S'})),
      Code(0, B({0, 0, 0, 0, ',', 0, 0xA0, 0})),
  };
  for (const Bytes& code : codes) EXPECT_EQ(zt::Hex(zt::TripArea(code)), zt::Hex(code));
}

// Values that a readable tag cannot carry back: the code travels as a
// generic tag and comes back byte for byte.
TEST_F(SettingsTest, ValuesThatCannotTravelGoLosslessly) {
  // A bracket or newline inside the value would disturb the tag, a zero character could not be
  // told from an absent one, and a short code lacks bytes that the tag needs. The rows with 1, 2,
  // 3, 4 in the unused bytes show that the generic tag keeps those as well. A length below 4
  // leaves no room for a trailer, so these two codes are written out by hand instead of through
  // Code.
  const ForwardCase cases[] = {
      {"decimal character zero", Code(0, B({1, 2, 3, 4, 0, 5, ',', 6})), ""},
      {"separator zero", Code(0, B({1, 2, 3, 4, '.', 5, 0, 6})), ""},
      {"decimal character ]", Code(0, B({0, 0, 0, 0, ']', 0, ',', 0})), ""},
      {"separator [", Code(0, B({0, 0, 0, 0, '.', 0, '[', 0})), ""},
      {"separator newline", Code(0, B({0, 0, 0, 0, '.', 0, '\n', 0})), ""},
      {"decimal code too short", Code(0, B({0, 0, 0, 0, '.', 0})), ""},
      {"language ]", Code(17, B({0, 0, 'U', ']'})), ""},
      {"language newline", Code(17, B({0, 0, '\n', 'S'})), ""},
      {"language of three letters", Code(17, B({0, 0, 'U', 'S', 'A'})), ""},
      {"language code too short", Code(17, B({1})), ""},
      {"underline too short", Code(1, B({3})), ""},
      {"number too short", Code(2, B({0, 0, 5})), ""},
      {"advance too short", Code(6, B({0, 0, 0, 0x88})), ""},
      {"length below 4", B({0xD3, 0x02, 0x02, 0x00, 0xAA, 0xBB}), ""},
      {"length 0", B({0xD3, 0x11, 0x00, 0x00}), ""},
  };
  for (const ForwardCase& c : cases) {
    const Bytes text = zt::ForwardArea(c.area);
    EXPECT_EQ(text.rfind("[NEW:d3", 0), 0u) << c.what << ": " << text;
    // The prefix alone would not prove that nothing was lost; the trip has to restore the area in
    // full.
    EXPECT_EQ(zt::Hex(zt::TripArea(c.area)), zt::Hex(c.area)) << c.what;
  }
}

TEST_F(SettingsTest, ReadableTagsKeepFollowingTextApart) {
  // Plain letters stand directly against both codes, so a handler that takes one byte too many or
  // too few would damage a neighbour.
  const Bytes area = "a" + Code(2, B({0, 0, 5, 0})) + "b" + Code(17, B({0, 0, 'U', 'S'})) + "c";
  EXPECT_EQ(zt::ForwardArea(area), "a[Set Ftn Num:5]b[Lang:US]c");
  EXPECT_EQ(zt::Hex(zt::TripArea(area)), zt::Hex(area));
}

}  // namespace
