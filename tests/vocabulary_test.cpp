// One vocabulary: the tool's document scanner names codes by the code
// table's rows, and the spelling of tags comes from one builder, one hex
// decoder and one decimal parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "codes/code_facts.h"
#include "codes/code_table.h"
#include "codes/tag_text.h"
#include "support/step_drivers.h"
#include "support/wpdoc.h"
#include "zamwp/wpscan.h"

namespace {

using zt::Bytes;
using zt::WpDoc;

// The name of the scanner's first code in a document area.
std::string ScannedName(std::string_view area) {
  const zamwp_cli::WpScan scan = zamwp_cli::ScanDocument(WpDoc().Raw(area).Build());
  return scan.spans.size() > 1 ? scan.spans[1].name : "(none)";
}

// The table's name as the report shows it (the arrows 0x10 and 0x11 in ASCII).
std::string Shown(std::string_view name) {
  std::string shown;
  for (const char c : name)
    shown += c == '\x10' ? std::string("->") : c == '\x11' ? std::string("<-") : std::string(1, c);
  return shown;
}

TEST(VocabularyTest, TheScannerNamesEveryCodeByItsRow) {
  for (const WpRowFacts& row : WpCodeFacts) {
    if (row.code == 0 || row.name.empty() || row.name[0] != '[' || row.significantLength == 0) continue;
    Bytes code;
    if (row.code < 0xC0) {
      code = Bytes(1, static_cast<char>(row.code));
    } else if (row.code == 0xC1) {
      code = WpDoc().TabCode(row.subcode).body();
    } else if (row.code == 0xC2) {
      code = WpDoc().IndentCode(row.subcode != 0).body();
    } else if (row.code == 0xC3) {
      code = WpDoc().AttrOn(row.subcode).body();
    } else if (row.code < 0xD0) {
      code = WpDoc().Fixed(row.code, Bytes(Wp5FixedLength(row.code) - 1u, '\0')).body();
    } else {
      // Marks and definition marks are named by their first data byte.
      std::uint8_t first = 0;
      if (row.id == WP_ID_MARK_LIST || row.id == WP_ID_END_MARK_LIST) first = 0x20;
      if (row.id == WP_ID_DEF_MARK_INDEX) first = 0x10;
      if (row.id == WP_ID_DEF_MARK_LIST) first = 0x20;
      if (row.id == WP_ID_DEF_MARK_TOA) first = 0x30;
      code = WpDoc::VarCode(row.code, row.subcode, Bytes(1, static_cast<char>(first)) + Bytes(7, '\0'));
    }
    if (row.id == 14) continue;  // 0x8C is described, its "[HRt]" being 0x0A's
    EXPECT_EQ(ScannedName(code), Shown(row.name)) << "row " << row.id;
  }
  // Lengths from the format's table: a fixed-length code ends where its
  // length says, whatever its bytes.
  for (std::uint8_t code = 0xC0; code <= 0xCF; ++code) {
    const zamwp_cli::WpScan scan = zamwp_cli::ScanDocument(WpDoc().Raw(Bytes(40, static_cast<char>(code))).Build());
    ASSERT_GT(scan.spans.size(), 1u);
    EXPECT_EQ(scan.spans[1].length, 1u + Wp5FixedLength(code)) << int(code);
  }
  // Members without a row of their own: the group's name for the groups
  // decoded generically, "[NEW]" for the others.
  EXPECT_EQ(ScannedName(WpDoc::VarCode(0xD1, 9, "ab")), "[Color]");
  EXPECT_EQ(ScannedName(WpDoc::VarCode(0xD3, 9, "ab")), "[NEW]");
  EXPECT_EQ(ScannedName(WpDoc::VarCode(0xE7, 0, "ab")), "[NEW]");
}

TEST(VocabularyTest, TagHeadsFromRowNames) {
  const WpCodeEntry& header = *WpRowById(83);
  EXPECT_EQ(WpColonHead(header).view(), "[Header A:");
  EXPECT_EQ(WpStartTagHead(header).view(), "[HEADER A:");
  EXPECT_EQ(WpStartTagHead(*WpRowById(76)).view(), "\n[FOOTNOTE:");
  EXPECT_EQ(WpStartTagHead(*WpRowById(92)).view(), "\n[INDEX]");
  EXPECT_EQ(WpTagHead("[Adv]", WpNameCase::Keep, WpNameEnd::Drop).view(), "[Adv");
  EXPECT_EQ(WpTagHead("[End Note Placement]", WpNameCase::Lower, WpNameEnd::Keep).view(), "[end note placement]");
  EXPECT_EQ(WpTagHead("", WpNameCase::Upper, WpNameEnd::Colon).view(), "");
}

TEST(VocabularyTest, OneHexDecoderAndOneDecimalParser) {
  std::array<std::uint8_t, 4> bytes{};
  EXPECT_EQ(WpDecodeHex("c0ff0", bytes.data(), bytes.size()), 3u);
  EXPECT_EQ(bytes[0], 0xC0);
  EXPECT_EQ(bytes[1], 0xFF);
  EXPECT_EQ(bytes[2], WpHexToByte('0', ']'));  // a lone last digit pairs with the "]"
  EXPECT_EQ(WpDecodeHex("0102030405", bytes.data(), 2), 2u);

  // Payloads of every length up to a few vector blocks, of digits and of
  // every other byte, decode pair by pair as WpHexToByte reads a pair, and
  // nothing is written past what the call returns.
  std::string any;
  for (unsigned i = 0; i < 160; ++i) any += static_cast<char>((i * 97u + 13u) & 0xFFu);
  const std::string digits = "0123456789abcdefABCDEF09fa";
  for (const std::string& source : {any, digits + digits + digits + digits + digits}) {
    for (std::size_t size = 0; size <= 2 * 64 + 1 && size <= source.size(); ++size) {
      for (const std::size_t capacity : {std::size_t{64}, size / 2, std::size_t{3}}) {
        const std::string hex = source.substr(source.size() - size);
        std::array<std::uint8_t, 80> decoded{};
        const std::size_t n = WpDecodeHex(hex, decoded.data(), capacity);
        std::size_t expected = std::min(size / 2, capacity);
        for (std::size_t k = 0; k < expected; ++k) {
          ASSERT_EQ(decoded[k], WpHexToByte(hex[2 * k], hex[2 * k + 1])) << size << " " << k;
        }
        if (size % 2 != 0 && expected < capacity) {
          ASSERT_EQ(decoded[expected], WpHexToByte(hex[size - 1], ']'));
          ++expected;
        }
        ASSERT_EQ(n, expected) << size;
        for (std::size_t k = n; k < decoded.size(); ++k) {
          ASSERT_EQ(decoded[k], 0) << size << " " << k;
        }
      }
    }
  }

  EXPECT_EQ(WpParseDigits("123x").value, 123u);
  EXPECT_EQ(WpParseDigits("123x").used, 3u);
  EXPECT_EQ(WpParseDigits(" 1").used, 0u);
  EXPECT_EQ(WpParseDigits("4294967297").value, 1u);  // modulo 2^32
  EXPECT_EQ(WpDecimalValue(" \t-12]"), -12);
  EXPECT_EQ(WpDecimalValue("+7"), 7);
  EXPECT_EQ(WpDecimalValue("x"), 0);
  // The conditional end of page parses as the other readable tags do: a
  // number beyond every 64-bit value wraps modulo 2^32 (2^64 + 2 gives 2).
  EXPECT_EQ(zt::BackwardHandler(55, "[Cndl EOP:18446744073709551618]").out,
            WpDoc::VarCode(0xD9, 0x01, Bytes(1, '\x02')));
  EXPECT_EQ(zt::BackwardHandler(55, "[Cndl EOP:4294967298]").out, WpDoc::VarCode(0xD9, 0x01, Bytes(1, '\x02')));
}

}  // namespace
