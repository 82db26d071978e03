/*
 * Checks the code table's lookups against slow, obviously exhaustive scans of the same rows, and
 * against a list of fixed answers. The scan helpers and the key generator come first; one large
 * test feeds both sides the same codes, ids and tag texts and compares what they return. Smaller
 * tests pin the table's id order and single lookups with literal ids, where -1 stands for no row.
 * The last group repeats tag lookups after whole forward and backward conversions, since those run
 * in the same process as the lookups.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "backward/backward.h"
#include "codes/code_table.h"
#include "handlers/handlers.h"
#include "support/harness.h"
#include "support/kitchen_sink.h"

namespace {

// Builds a lookup key the way a row is laid out: at most 19 characters of the text, the rest of
// the entry zero. significantLength is the copied length, so the whole key takes part in a
// comparison.
WpCodeEntry Key(std::string_view text) {
  WpCodeEntry key{};
  const std::size_t k = std::min<std::size_t>(text.size(), 19);
  for (std::size_t i = 0; i < k; ++i) key.name[i] = text[i];
  key.significantLength = static_cast<std::uint16_t>(k);
  return key;
}

// Ids start at 0, so a missing row needs -1 to stay distinct from row 0.
int FoundId(std::string_view text) {
  const WpCodeEntry* row = WpFindTag(Key(text));
  return row == nullptr ? -1 : row->id;
}

int Id(const WpCodeEntry* row) { return row == nullptr ? -1 : row->id; }

// The lookups by brute force, over every row, as the orders of the table
// define them.
const WpCodeEntry* ScanCode(std::uint8_t code, std::uint8_t subcode) {
  for (const WpCodeEntry& row : WpCodeTable) {
    if (row.code == code && row.subcode == subcode) return &row;  // rows by id: the first is the lowest
  }
  return nullptr;
}

// Order among rows that match the same key: by name over the shorter of the two significant
// lengths, then by id. When one prefix begins the other, the lower id wins, not the longer prefix.
bool BackwardBefore(const WpCodeEntry& a, const WpCodeEntry& b) {
  const std::size_t n = std::min(a.significantLength, b.significantLength);
  const int c = WpCompareNames(a.name.data(), b.name.data(), n);
  return c != 0 ? c < 0 : a.id < b.id;
}

const WpCodeEntry* ScanTag(const WpCodeEntry& key) {
  const WpCodeEntry* best = nullptr;
  for (const WpCodeEntry& row : WpCodeTable) {
    // A row with no significant characters would be compared over zero characters, which says
    // nothing about the key, so it is left out.
    if (row.significantLength == 0) continue;
    // The shorter length decides, so a key that stops partway through a row's prefix still matches
    // that row.
    const std::size_t n = std::min(row.significantLength, key.significantLength);
    if (WpCompareNames(row.name.data(), key.name.data(), n) != 0) continue;
    if (best == nullptr || BackwardBefore(row, *best)) best = &row;
  }
  return best;
}

const WpCodeEntry* ScanRow(std::uint16_t id) {
  for (const WpCodeEntry& row : WpCodeTable) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

// A closed tag text as the backward direction looks it up: cut at its
// first colon when 20 characters or longer; a colon read as "]" for the
// generically decoded rows.
const WpCodeEntry* ScanTagText(const std::string& text) {
  std::size_t k = text.size();
  if (k >= 20 && text.find(':') != std::string::npos) k = text.find(':');
  // "[End Note Placement]" has 20 characters and no colon, so it finds nothing; "[End Note
  // Placement:0a]" is cut to 19 characters and is looked up. A text that begins with a colon can
  // be cut to nothing, hence the zero check.
  if (k == 0 || k >= 20) return nullptr;
  WpCodeEntry key = Key(text.substr(0, k));
  if (const WpCodeEntry* row = ScanTag(key)) return row;
  // Only a text shorter than 20 characters can still hold a colon here, because a longer one was
  // cut just before its first. The retry is therefore for short texts alone, and only after the
  // plain lookup has failed.
  char* colon = static_cast<char*>(std::memchr(key.name.data(), ':', k));
  if (colon == nullptr) return nullptr;
  *colon = ']';
  const WpCodeEntry* row = ScanTag(key);
  return row != nullptr && (row->handler == WpHandleGeneric || row->handler == WpHandleGroup) ? row : nullptr;
}

// Tag texts (each starts with "[") around every name of the table: each
// prefix in three letter cases, with the endings a tag text has, and each
// whole name with one character after the "[" moved a step either way;
// then random texts of tag characters.
std::vector<std::string> KeyTexts() {
  std::vector<std::string> texts;
  // The endings reach from \x01 up to ~, so keys land on either side of a name in character order
  // as well as on it.
  const char* const endings[] = {"", "]", ":", ":0a]", " x]", "a", "Z", "~", "\x01", "(", "_"};
  for (const WpCodeEntry& row : WpCodeTable) {
    const std::string_view view = WpNameView(row);
    const std::string name = view.starts_with('[') ? std::string(view) : "[" + std::string(view);
    for (int variant = 0; variant < 3; ++variant) {
      std::string v = name;
      for (char& c : v) {
        if (variant == 1 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (variant == 2 && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      }
      for (std::size_t cut = 1; cut <= v.size(); ++cut) {
        for (const char* ending : endings) texts.push_back(v.substr(0, cut) + ending);
      }
      // Starts at 1 to keep the leading "[".
      for (std::size_t i = 1; i < v.size(); ++i) {
        for (const int step : {-1, 1}) {
          std::string w = v;
          w[i] = static_cast<char>(static_cast<unsigned char>(w[i]) + step);
          if (w[i] != '\0') texts.push_back(w);
        }
      }
    }
  }
  // The fixed seed and plain remainders give the same texts on every run, so a failing key can be
  // reproduced.
  std::mt19937 random(11);
  const std::string alphabet = "[]:abcdeimnorstBCDEIMNORST !/()_-0\n";
  for (int i = 0; i < 20000; ++i) {
    std::string t = "[";
    // Lengths 0 to 23 after the "[" fall on both sides of the 20 character limit.
    const std::size_t length = random() % 24;
    for (std::size_t k = 0; k < length; ++k) t += alphabet[random() % alphabet.size()];
    texts.push_back(t);
  }
  // Any printable text after a name's first characters.
  for (int i = 0; i < 20000; ++i) {
    const std::string_view name = WpNameView(WpCodeTable[random() % WP_CODE_TABLE_SIZE]);
    std::string t = "[" + std::string(name.substr(name.starts_with('[') ? 1 : 0, random() % 6));
    const std::size_t length = random() % 12;
    // Yields 0x20 to 0x7E, the printable ASCII range.
    for (std::size_t k = 0; k < length; ++k) t += static_cast<char>(0x20 + random() % 0x5F);
    texts.push_back(t);
  }
  return texts;
}

TEST(CodeTable, HoldsEveryIdOnceInIdOrder) {
  std::set<int> ids;
  for (const WpCodeEntry& row : WpCodeTable) ids.insert(row.id);
  EXPECT_EQ(ids.size(), WP_CODE_TABLE_SIZE);
  EXPECT_EQ(*ids.rbegin(), 185);
  // With unique ids and a highest id of 185, this makes the table exactly 186 rows, each at the
  // index equal to its id.
  for (std::size_t i = 0; i < WpCodeTable.size(); ++i) EXPECT_EQ(WpCodeTable[i].id, i);
}

TEST(CodeTable, FindsCodesBySubcodeWithTheLowestIdOfAPair) {
  struct Case {
    std::uint8_t code, subcode;
    int id;
  };
  for (const Case& k : {Case{0xC1, 7, 54}, Case{0xC1, 6, 53}, Case{0xE0, 0, -1}, Case{0xD7, 0, 104}, Case{0xD7, 1, 106},
                        Case{0xD7, 2, 64}, Case{0xC0, 0, 161}, Case{0xC3, 12, 49}, Case{0x0A, 0, 86},
                        Case{0xDF, 0, 185}, Case{0xD4, 9, -1}}) {
    const WpCodeEntry* row = WpFindCode(k.code, k.subcode);
    // The casts print the bytes as numbers; a uint8_t would be streamed as a character.
    EXPECT_EQ(row == nullptr ? -1 : row->id, k.id) << std::hex << int(k.code) << " " << int(k.subcode);
  }
}

TEST(CodeTable, FindsTagsBySignificantPrefixIgnoringCase) {
  struct Case {
    const char* text;
    int id;
  };
  // "[BOLD]" and "[Bolivia]" both give 49, so that row's significant prefix can be no longer than
  // "[Bol". Likewise the two "[Def Mark(" texts differ first at the 13th character and share row
  // 66.
  for (const Case& k : {Case{"[Cntr]", 54}, Case{"[Cntr Mar]", 53}, Case{"[Tab]", 145}, Case{"[Table:da01", 147},
                        Case{"[BOLD]", 49}, Case{"[bold]", 49}, Case{"[Bolivia]", 49}, Case{"[Def Mark(ToA):", 66},
                        Case{"[Def Mark(ToC):", 66}, Case{"[End Mark(ToC):3]", 106}, Case{"[subdoc]", 139},
                        Case{"[Reserved:cc", 165}, Case{"[End Note Placement", 70}, Case{"[1]", -1}, Case{"[HRt]", 86},
                        Case{"[Cont:0102]", 181}, Case{"[WPSDOCHEAD:", 1}, Case{"[WPDOCHEAD:", 0}}) {
    EXPECT_EQ(FoundId(k.text), k.id) << k.text;
  }
}

TEST(CodeTable, RowsWithoutABracketedNameAreNeverFoundByATag) {
  for (const char* text : {"[ ]", "[-]", "[\n", "[]"}) EXPECT_EQ(FoundId(text), -1) << text;
}

// The lookups answer as a scan of every row does: every code and subcode,
// every id, and tag keys around every name.
TEST(CodeTable, LookupsAnswerAsAScanOfEveryRow) {
  for (unsigned code = 0; code < 256; ++code) {
    for (unsigned subcode = 0; subcode < 256; ++subcode) {
      const auto c = static_cast<std::uint8_t>(code);
      const auto s = static_cast<std::uint8_t>(subcode);
      ASSERT_EQ(Id(WpFindCode(c, s)), Id(ScanCode(c, s))) << std::hex << code << " " << subcode;
    }
  }
  // The counter is wider than the 16-bit id; a uint16_t would wrap to 0 after 0xFFFF and never end
  // the loop.
  for (unsigned id = 0; id <= 0xFFFF; ++id) {
    const auto i = static_cast<std::uint16_t>(id);
    const WpCodeEntry* row = ScanRow(i);
    // Compares addresses, so the result has to be the table's own row and not an equal copy.
    ASSERT_EQ(WpRowById(i), row) << id;
    ASSERT_EQ(WpTagName(i), row != nullptr ? WpNameView(*row) : std::string_view{}) << id;
  }
  std::size_t found = 0;
  for (const std::string& text : KeyTexts()) {
    const WpCodeEntry key = Key(text);
    const WpCodeEntry* row = ScanTag(key);
    found += row != nullptr ? 1 : 0;
    ASSERT_EQ(Id(WpFindTag(key)), Id(row)) << zt::Hex(text);
    const std::string closed = text + "]";
    ASSERT_EQ(Id(WpMatchTagText(closed.data(), closed.size())), Id(ScanTagText(closed))) << zt::Hex(closed);
  }
  EXPECT_GT(found, 1000u);  // the keys reach rows, not only gaps between them
}

// Runs of either direction before, in any order and code page: the
// lookups answer the same.
TEST(CodeTable, EveryBracketedNameFindsARowWithTheSamePrefixInEveryRun) {
  zamhost::Reset();
  zt::TempDir dir;
  for (int run = 0; run < 6; ++run) {
    // Runs 0 and 3 use code page 437, the others 850. The odd runs add a backward pass, so each
    // code page is tried with and without one.
    zamhost::SetKeyboardCodePage(run % 3 == 0 ? 437 : 850);
    const zt::ForwardResult forward = zt::RunForward(dir, zt::KitchenSink());
    ASSERT_EQ(forward.result, 1u);
    if (run % 2 == 1) {
      ASSERT_EQ(zt::RunBackward(dir, forward.text, "BACK.WP").result, 1u);
    }
    for (const WpCodeEntry& row : WpCodeTable) {
      const std::string_view name = WpNameView(row);
      if (row.significantLength == 0 || name.empty() || name[0] != '[') continue;
      const WpCodeEntry* found = WpFindTag(Key(name));
      ASSERT_NE(found, nullptr) << name;
      // The row found may be another one with the same prefix, so the prefix is compared rather
      // than the id, which may only be equal or lower.
      EXPECT_EQ(WpCompareNames(found->name.data(), row.name.data(), row.significantLength), 0) << name;
      EXPECT_LE(found->id, row.id) << name;
    }
    EXPECT_EQ(FoundId("[Text Box]"), 148);
    EXPECT_EQ(FoundId("[ToA]"), 149);
    EXPECT_EQ(FoundId("[Reposition Place]"), 176);
    EXPECT_EQ(FoundId("[Tbl_EL]"), 182);
    EXPECT_EQ(FoundId("[Tbl_EP]"), 183);
  }
  zamhost::Reset();
}

TEST(CodeTable, TagNamesById) {
  EXPECT_EQ(WpTagName(0), "[WPDOCHEAD]");
  EXPECT_EQ(WpTagName(161), "[Char]");
  EXPECT_EQ(WpTagName(70), "[End Note Placement]");
  EXPECT_EQ(WpTagName(90),
            "[\x10"
            "Indent]");
  // The table size is 186, the first id past the last row; such an id gives an empty name.
  EXPECT_EQ(WpTagName(WP_CODE_TABLE_SIZE), "");
}

}  // namespace
