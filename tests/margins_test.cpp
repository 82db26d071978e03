// Margins in inches and the page-number position as a word, both
// directions.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "handlers/handlers.h"
#include "support/readable_drivers.h"

namespace {

using zt::B;
using zt::Bytes;
using zt::Le16;
using zt::WpDoc;
using MarginsTest = zt::HostTest;

// Converts margin and page-number codes to readable tags and back. Margins and PageNumbering build
// codes in the form the backward direction writes, with the bytes that the tag does not carry set
// to zero, so they serve both as input and as expected output. Margins count 1200 units to the
// inch. A code whose values the tag cannot hold travels as a generic NEW tag, while an over-long
// or cut-off code gives a return code and no text.
Bytes Margins(std::uint8_t subcode, std::uint16_t first, std::uint16_t second) {
  return WpDoc::VarCode(0xD0, subcode, Bytes(4, '\0') + Le16(first) + Le16(second));
}

Bytes PageNumbering(std::uint8_t position) { return WpDoc::VarCode(0xD0, 8, B({0, 0, 0, position, 0, 0})); }

struct MarginCase {
  std::uint16_t units;
  const char* inches;  // what the forward direction writes; it reads back as units
};

// Two decimals wherever they come back; three or four where they do not.
TEST_F(MarginsTest, UnitsToInchesAndBack) {
  // The text has the fewest decimals, from two up, that read back as the same units. 1000 is
  // 0.8333 inches: 0.83 would give 995, but 0.833 * 1200 = 999.6 rounds to 1000. 65535 is 54.6125
  // and needs four, since 54.612 gives 65534 and 54.613 gives 65536.
  const MarginCase cases[] = {
      {1440, "1.20"},  {1200, "1.00"},  {1500, "1.25"}, {0, "0.00"},      {1380, "1.150"},
      {1000, "0.833"}, {1100, "0.917"}, {6, "0.005"},   {1, "0.001"},     {65535, "54.6125"},
      {600, "0.50"},   {1350, "1.125"}, {995, "0.83"},  {65532, "54.61"}, {2399, "1.999"},
  };
  for (const MarginCase& c : cases) {
    const std::string tag = std::string("[L/R Mar:") + c.inches + "\"," + c.inches + "\"]";
    EXPECT_EQ(zt::ForwardArea(Margins(1, c.units, c.units)), tag) << c.units;
    EXPECT_EQ(zt::Hex(zt::BackwardTag(tag).out), zt::Hex(Margins(1, c.units, c.units))) << tag;
  }
  // Every value comes back.
  for (unsigned units = 0; units <= 65535; units += 61) {
    // The loop ends when units passes 65535, so the counter must be wider than u; in 16 bits it
    // would wrap from 65514 to 39 and run on.
    const auto u = static_cast<std::uint16_t>(units);
    EXPECT_EQ(zt::Hex(zt::TripArea(Margins(5, u, u))), zt::Hex(Margins(5, u, u))) << units;
  }
}

struct MarginReadCase {
  const char* inches;
  std::uint16_t units;
};

// Two decimals read as they always were (the float nearest, times 1200,
// truncated); more decimals to the nearest unit.
TEST_F(MarginsTest, InchesAsTyped) {
  // The count of decimals picks the rule, so one length can give two results: the float nearest
  // 1.15 lies slightly below it and truncates to 1379, while 1.150 is rounded to 1380.
  const MarginReadCase cases[] = {
      {"1.15", 1379},  {"0.83", 995},    {"0.00", 0},      {"54.61", 65532}, {"0.92", 1104},
      {"1.150", 1380}, {"0.8333", 1000}, {"0.9167", 1100}, {"0.833", 1000},  {"1.2", 1440},
  };
  for (const MarginReadCase& c : cases) {
    const std::string tag = std::string("[T/B Mar:") + c.inches + "\"," + c.inches + "\"]";
    EXPECT_EQ(zt::Hex(zt::BackwardTag(tag).out), zt::Hex(Margins(5, c.units, c.units))) << tag;
  }
}

TEST_F(MarginsTest, TopAndBottomAndTheTwoValuesApart) {
  EXPECT_EQ(zt::ForwardArea(Margins(5, 600, 900)), "[T/B Mar:0.50\",0.75\"]");
  EXPECT_EQ(zt::ForwardArea(Margins(1, 1200, 1500)), "[L/R Mar:1.00\",1.25\"]");
  // Bytes written out in full check the layout without the Margins helper: 600 is 0x0258 and 900
  // is 0x0384, low byte first. The length 0x0C is 12, the 8 data bytes plus the closing length,
  // subcode and code byte.
  EXPECT_EQ(zt::Hex(zt::BackwardTag("[T/B Mar:0.50\",0.75\"]").out),
            zt::Hex(B({0xD0, 0x05, 0x0C, 0, 0, 0, 0, 0, 0x58, 0x02, 0x84, 0x03, 0x0C, 0, 0x05, 0xD0})));
  EXPECT_EQ(zt::Hex(zt::BackwardTag("[L/R Mar:1.00\",1.00\"]").out),
            zt::Hex(B({0xD0, 0x01, 0x0C, 0, 0, 0, 0, 0, 0xB0, 0x04, 0xB0, 0x04, 0x0C, 0, 0x01, 0xD0})));
}

// The parser never reads past the tag; what it cannot read is 0.
TEST_F(MarginsTest, MalformedMarginTexts) {
  struct Case {
    const char* tag;
    std::uint16_t first;
    std::uint16_t second;
  };
  // A number may lack digits before or after its point, and 1.2.3 is read as 1.2. A second value
  // that is missing or has no inch mark becomes 0, and so does a number far too large to convert.
  const Case cases[] = {
      {"[L/R Mar:1,2]", 1200, 0},
      {"[L/R Mar:1.5]", 1800, 0},
      {"[L/R Mar:1.5\"]", 1800, 0},
      {"[L/R Mar:]", 0, 0},
      {"[L/R Mar:x,2\"]", 0, 2400},
      {"[L/R Mar:.5\",2.\"]", 600, 2400},
      {"[L/R Mar:1.2.3\",1\"]", 1440, 1200},
      {"[L/R Mar:100\",0.5\"]", 54464, 600},  // 120000 units keep their low 16 bits
      {"[L/R Mar:99999999999999999999999999999999999999999999\",1\"]", 0, 1200},
  };
  for (const Case& c : cases) {
    const zt::TagResult r = zt::BackwardTag(c.tag);
    EXPECT_EQ(r.rc, WP_RC_OK) << c.tag;
    EXPECT_EQ(zt::Hex(r.out), zt::Hex(Margins(1, c.first, c.second))) << c.tag;
  }
  // Without a colon no code is written at all, whereas the empty value above gives a code with
  // both margins 0.
  EXPECT_EQ(zt::BackwardTag("[L/R Mar]").out, "");
}

TEST_F(MarginsTest, OnlyTheMarginsAreKept) {
  // 0x04B0 is 1200 and 0x0640 is 1600. The four bytes before them come back as zeros, and the two
  // after them are gone.
  const Bytes code = WpDoc::VarCode(0xD0, 1, B({1, 2, 3, 4, 0xB0, 0x04, 0x40, 0x06, 9, 9}));
  EXPECT_EQ(zt::ForwardArea(code), "[L/R Mar:1.00\",1.333\"]");
  EXPECT_EQ(zt::Hex(zt::TripArea(code)), zt::Hex(Margins(1, 1200, 1600)));
}

// The host's locale must not turn the decimal point into a comma.
TEST_F(MarginsTest, InchesIgnoreTheLocale) {
  const char* before = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = before != nullptr ? before : "C";
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr && std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr) {
    GTEST_SKIP() << "no locale with a decimal comma";
  }
  EXPECT_EQ(zt::ForwardArea(Margins(1, 1440, 1440)), "[L/R Mar:1.20\",1.20\"]");
  EXPECT_EQ(zt::Hex(zt::BackwardTag("[L/R Mar:1.20\",1.20\"]").out), zt::Hex(Margins(1, 1440, 1440)));
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST_F(MarginsTest, PageNumberPositions) {
  const char* words[] = {"No",          "Top Left",      "Top Center",   "Top Right",         "Top Alternating",
                         "Bottom Left", "Bottom Center", "Bottom Right", "Bottom Alternating"};
  for (std::uint8_t position = 0; position <= 8; ++position) {
    const std::string tag = std::string("[PgNumbering:") + words[position] + "]";
    EXPECT_EQ(zt::ForwardArea(PageNumbering(position)), tag);
    EXPECT_EQ(zt::Hex(zt::BackwardTag(tag).out), zt::Hex(PageNumbering(position))) << tag;
  }
  EXPECT_EQ(zt::Hex(zt::BackwardTag("[PgNumbering:Top Right]").out),
            zt::Hex(B({0xD0, 0x08, 0x0A, 0, 0, 0, 0, 0x03, 0, 0, 0x0A, 0, 0x08, 0xD0})));
  // The words must match in full and in case; anything else here becomes position 0, the word No.
  for (const char* unknown : {"[PgNumbering:bottom center]", "[PgNumbering:]", "[PgNumbering:Top]"}) {
    EXPECT_EQ(zt::Hex(zt::BackwardTag(unknown).out), zt::Hex(PageNumbering(0))) << unknown;
  }
  EXPECT_EQ(zt::BackwardTag("[PgNumbering]").out, "");
  const Bytes other = WpDoc::VarCode(0xD0, 8, B({7, 7, 7, 6, 7, 7, 7}));
  EXPECT_EQ(zt::Hex(zt::TripArea(other)), zt::Hex(PageNumbering(6)));
}

// Codes that their readable tag would bring back altered travel as
// generic tags and come back byte for byte.
TEST_F(MarginsTest, CodesTheTagCannotCarryGoLosslessly) {
  // Zeros in place of a missing margin, or No in place of position 9, would alter the document, so
  // these codes stay in hex.
  const Bytes areas[] = {
      WpDoc::VarCode(0xD0, 1, B({0, 0, 0, 0, 0xB0, 0x04})),  // no second margin
      WpDoc::VarCode(0xD0, 5, B({})),
      B({0xD0, 0x01, 0x02, 0x00, 0x11, 0x22}),  // length below 4
      WpDoc::VarCode(0xD0, 8, B({0, 0, 0})),    // no position byte
      PageNumbering(9),
      PageNumbering(0xFF),
  };
  for (const Bytes& area : areas) {
    const Bytes text = zt::ForwardArea(area);
    EXPECT_EQ(text.rfind("[NEW:d0", 0), 0u) << text;
    EXPECT_EQ(zt::Hex(zt::TripArea(area)), zt::Hex(area));
  }
}

TEST_F(MarginsTest, LengthOverTheLimitIsCorrupt) {
  for (const std::uint8_t subcode : {1, 5, 8}) {
    const zt::TagResult r = zt::ForwardHandler(WpDoc::VarCode(0xD0, subcode, Bytes(509, '\0')));
    EXPECT_EQ(r.rc, WP_ERR_CORRUPT);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(MarginsTest, EndOfInputInsideTheCodePassesTheReadersCode) {
  const Bytes code = Margins(1, 1200, 1200);
  // The cuts fall before the length, between its two bytes, between the two bytes of the first
  // margin, and before the closing code byte. The handler just passes WP_RC_EOF on; reporting such
  // an end as damage is left to the scanner step.
  for (const std::size_t cut : {std::size_t{2}, std::size_t{3}, std::size_t{9}, code.size() - 1}) {
    const zt::TagResult r = zt::ForwardHandler(code.substr(0, cut));
    EXPECT_EQ(r.rc, WP_RC_EOF) << cut;
    EXPECT_EQ(r.out, "") << cut;
  }
}

// A report made by WordPerfect: its margin and underline settings read as
// words and numbers, and the text of the rebuilt document reads the same.
TEST_F(MarginsTest, CorpusReportSettingsReadAndComeBack) {
  const std::string path = std::string(ZAMWP_CORPUS_DIR) + "/wp50-report.wp";
  if (!zt::Exists(path)) GTEST_SKIP() << "corpus not present";
  zt::TempDir dir;
  const zt::ForwardResult first = zt::RunForward(dir, zt::ReadFile(path));
  ASSERT_EQ(first.result, 1u);
  EXPECT_NE(first.text.find("[L/R Mar:1.25\",1.25\"]"), std::string::npos);
  EXPECT_NE(first.text.find("[Undrln:Spaces,Tabs]"), std::string::npos);
  std::string failure;
  const Bytes rebuilt = zt::RoundTrip(zt::ReadFile(path), &failure);
  ASSERT_EQ(failure, "");
  zt::TempDir again;
  const zt::ForwardResult second = zt::RunForward(again, rebuilt);
  ASSERT_EQ(second.result, 1u);
  // Texts are compared and not documents, because the trip zeroes or drops bytes that the readable
  // tags do not carry.
  EXPECT_EQ(second.text, first.text);
}

}  // namespace
