#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

#include "codes/code_table.h"

namespace {

WpCodeEntry Key(std::string_view text) {
  WpCodeEntry key{};
  const std::size_t k = std::min<std::size_t>(text.size(), 19);
  for (std::size_t i = 0; i < k; ++i) key.name[i] = text[i];
  key.significantLength = static_cast<std::uint16_t>(k);
  return key;
}

int FoundId(std::string_view text) {
  const WpCodeEntry* row = WpFindTag(Key(text));
  return row == nullptr ? -1 : row->id;
}

TEST(CodeTable, HoldsEveryIdOnce) {
  std::set<int> ids;
  for (const WpCodeEntry& row : WpCodeTable) ids.insert(row.id);
  EXPECT_EQ(ids.size(), WP_CODE_TABLE_SIZE);
  EXPECT_EQ(*ids.rbegin(), 185);
}

TEST(CodeTable, FindsCodesBySubcodeWithTheLowestIdOfAPair) {
  WpOrderCodeTable(WpDirection::Forward);
  struct Case {
    std::uint8_t code, subcode;
    int id;
  };
  for (const Case& k : {Case{0xC1, 7, 54}, Case{0xC1, 6, 53}, Case{0xE0, 0, -1}, Case{0xD7, 0, 104}, Case{0xD7, 1, 106},
                        Case{0xD7, 2, 64}, Case{0xC0, 0, 161}, Case{0xC3, 12, 49}, Case{0x0A, 0, 86},
                        Case{0xDF, 0, 185}, Case{0xD4, 9, -1}}) {
    const WpCodeEntry* row = WpFindCode(k.code, k.subcode);
    EXPECT_EQ(row == nullptr ? -1 : row->id, k.id) << std::hex << int(k.code) << " " << int(k.subcode);
  }
}

TEST(CodeTable, FindsTagsBySignificantPrefixIgnoringCase) {
  WpOrderCodeTable(WpDirection::Backward);
  struct Case {
    const char* text;
    int id;
  };
  for (const Case& k : {Case{"[Cntr]", 54}, Case{"[Cntr Mar]", 53}, Case{"[Tab]", 145}, Case{"[Table:da01", 147},
                        Case{"[BOLD]", 49}, Case{"[bold]", 49}, Case{"[Bolivia]", 49}, Case{"[Def Mark(ToA):", 66},
                        Case{"[Def Mark(ToC):", 66}, Case{"[End Mark(ToC):3]", 106}, Case{"[subdoc]", 139},
                        Case{"[Reserved:cc", 165}, Case{"[End Note Placement", 70}, Case{"[1]", -1}, Case{"[HRt]", 86},
                        Case{"[Cont:0102]", 181}, Case{"[WPSDOCHEAD:", 1}, Case{"[WPDOCHEAD:", 0}}) {
    EXPECT_EQ(FoundId(k.text), k.id) << k.text;
  }
}

TEST(CodeTable, RowsWithoutABracketedNameAreNeverFoundByATag) {
  WpOrderCodeTable(WpDirection::Backward);
  for (const char* text : {"[ ]", "[-]", "[\n", "[]"}) EXPECT_EQ(FoundId(text), -1) << text;
}

TEST(CodeTable, EveryBracketedNameFindsARowWithTheSamePrefixInEveryRun) {
  // Runs of either direction, in any order, and any starting order.
  std::mt19937 random(7);
  for (int run = 0; run < 6; ++run) {
    std::shuffle(WpCodeTable.begin(), WpCodeTable.end(), random);
    WpOrderCodeTable(run % 2 == 0 ? WpDirection::Forward : WpDirection::Backward);
    WpOrderCodeTable(WpDirection::Backward);
    for (const WpCodeEntry& row : std::array<WpCodeEntry, WP_CODE_TABLE_SIZE>(WpCodeTable)) {
      const std::string_view name = WpNameView(row);
      if (row.significantLength == 0 || name.empty() || name[0] != '[') continue;
      const WpCodeEntry* found = WpFindTag(Key(name));
      ASSERT_NE(found, nullptr) << name;
      EXPECT_EQ(WpCompareNames(found->name.data(), row.name.data(), row.significantLength), 0) << name;
      EXPECT_LE(found->id, row.id) << name;
    }
    EXPECT_EQ(FoundId("[Text Box]"), 148);
    EXPECT_EQ(FoundId("[ToA]"), 149);
    EXPECT_EQ(FoundId("[Reposition Place]"), 176);
    EXPECT_EQ(FoundId("[Tbl_EL]"), 182);
    EXPECT_EQ(FoundId("[Tbl_EP]"), 183);
  }
}

TEST(CodeTable, TagNamesByIdInEitherOrder) {
  for (const WpDirection d : {WpDirection::Forward, WpDirection::Backward}) {
    WpOrderCodeTable(d);
    EXPECT_EQ(WpTagName(0), "[WPDOCHEAD]");
    EXPECT_EQ(WpTagName(161), "[Char]");
    EXPECT_EQ(WpTagName(70), "[End Note Placement]");
    EXPECT_EQ(WpTagName(90),
              "[\x10"
              "Indent]");
  }
}

}  // namespace
