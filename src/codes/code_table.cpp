#include "codes/code_table.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "charsets/charsets.h"
#include "forward/forward.h"
#include "handlers/handlers.h"

namespace {

constexpr WpCodeEntry Row(std::uint16_t id, std::string_view name, std::uint16_t significant, std::uint8_t code,
                          std::uint8_t subcode, WpHandler handler, unsigned facts) {
  WpCodeEntry row{id, {}, significant, code, subcode, handler, static_cast<WpTagFacts>(facts)};
  for (std::size_t i = 0; i < name.size() && i < WP_NAME_SIZE; ++i) row.name[i] = name[i];
  return row;
}

constexpr char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr int CompareNames(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (ca == 0 || cb == 0) return static_cast<int>(ca) - static_cast<int>(cb);
    const auto fa = static_cast<unsigned char>(Fold(static_cast<char>(ca)));
    const auto fb = static_cast<unsigned char>(Fold(static_cast<char>(cb)));
    if (fa != fb) return static_cast<int>(fa) - static_cast<int>(fb);
  }
  return 0;
}

constexpr int CompareRows(const WpCodeEntry& a, const WpCodeEntry& b) {
  const std::size_t n = std::min(a.significantLength, b.significantLength);
  return CompareNames(a.name.data(), b.name.data(), n);
}

constexpr bool ForwardLess(const WpCodeEntry& a, const WpCodeEntry& b) {
  if (a.code != b.code) return a.code < b.code;
  if (a.subcode != b.subcode) return a.subcode < b.subcode;
  return a.id < b.id;
}

constexpr bool BackwardLess(const WpCodeEntry& a, const WpCodeEntry& b) {
  const int c = CompareRows(a, b);
  return c != 0 ? c < 0 : a.id < b.id;
}

}  // namespace

int WpCompareNames(const char* a, const char* b, std::size_t n) { return CompareNames(a, b, n); }

// clang-format off
constexpr std::array<WpCodeEntry, WP_CODE_TABLE_SIZE> WpCodeTable = {{
#include "codes/code_rows.inc"
}};
// clang-format on

namespace {

constexpr bool InIdOrder() {
  for (std::size_t i = 0; i < WpCodeTable.size(); ++i) {
    if (WpCodeTable[i].id != i) return false;
  }
  return true;
}
static_assert(InIdOrder(), "code_rows.inc lists the rows by id, from 0, without gaps");
static_assert(WP_CODE_TABLE_SIZE <= 0xFF, "row numbers fit the indexes' bytes");

// The forward index: row numbers by code, subcode and id, and where each
// code byte's rows start in it (they are adjacent, by subcode).
struct ForwardIndex {
  static constexpr std::uint8_t kNoRows = 0xFF;
  std::array<std::uint8_t, WP_CODE_TABLE_SIZE> rows{};
  std::array<std::uint8_t, 256> firstOfCode{};
  std::array<std::uint8_t, 256> rowsOfCode{};
};

constexpr ForwardIndex MakeForwardIndex() {
  ForwardIndex index;
  for (std::size_t i = 0; i < index.rows.size(); ++i) index.rows[i] = static_cast<std::uint8_t>(i);
  std::sort(index.rows.begin(), index.rows.end(),
            [](std::uint8_t a, std::uint8_t b) { return ForwardLess(WpCodeTable[a], WpCodeTable[b]); });
  index.firstOfCode.fill(ForwardIndex::kNoRows);
  for (std::size_t i = 0; i < index.rows.size(); ++i) {
    const std::uint8_t code = WpCodeTable[index.rows[i]].code;
    if (index.firstOfCode[code] == ForwardIndex::kNoRows) index.firstOfCode[code] = static_cast<std::uint8_t>(i);
    ++index.rowsOfCode[code];
  }
  return index;
}

constexpr ForwardIndex kForwardIndex = MakeForwardIndex();

constexpr std::size_t CountSignificant() {
  std::size_t n = 0;
  for (const WpCodeEntry& row : WpCodeTable) n += row.significantLength != 0 ? 1 : 0;
  return n;
}

// The backward index: the rows that a tag can find (significant length 1
// or more), by name over the smaller significant length, then id.
using BackwardIndex = std::array<std::uint8_t, CountSignificant()>;

constexpr BackwardIndex MakeBackwardIndex() {
  BackwardIndex index{};
  std::size_t n = 0;
  for (const WpCodeEntry& row : WpCodeTable) {
    if (row.significantLength != 0) index[n++] = static_cast<std::uint8_t>(row.id);
  }
  std::sort(index.begin(), index.end(),
            [](std::uint8_t a, std::uint8_t b) { return BackwardLess(WpCodeTable[a], WpCodeTable[b]); });
  return index;
}

constexpr BackwardIndex kBackwardIndex = MakeBackwardIndex();

}  // namespace

const WpCodeEntry* WpFindCode(std::uint8_t code, std::uint8_t subcode) {
  const std::uint8_t first = kForwardIndex.firstOfCode[code];
  if (first == ForwardIndex::kNoRows) return nullptr;
  // The code's rows in subcode order, equal pairs by id: the first match
  // has the lower id.
  const std::uint8_t* position = &kForwardIndex.rows[first];
  const std::uint8_t* const end = position + kForwardIndex.rowsOfCode[code];
  for (; position != end; ++position) {
    const WpCodeEntry& row = WpCodeTable[*position];
    if (row.subcode > subcode) break;
    if (row.subcode == subcode) return &row;
  }
  return nullptr;
}

namespace {

// The backward index with each name folded to lower case: a comparison of
// rows is then one memcmp, whose sign is CompareRows's (a zero, where a
// name ends, is below every other folded byte as it is below every byte).
// The names are padded with zeros to whole words for the comparison below.
constexpr std::size_t kFoldedSize = 24;
using FoldedName = std::array<char, kFoldedSize>;

struct FoldedRow {
  FoldedName name;
  std::size_t significant;
};

constexpr FoldedName FoldName(const std::array<char, WP_NAME_SIZE>& name) {
  FoldedName folded{};
  for (std::size_t i = 0; i < WP_NAME_SIZE; ++i) folded[i] = Fold(name[i]);
  return folded;
}

constexpr auto kFoldedIndex = [] {
  std::array<FoldedRow, kBackwardIndex.size()> folded{};
  for (std::size_t i = 0; i < folded.size(); ++i) {
    const WpCodeEntry& row = WpCodeTable[kBackwardIndex[i]];
    folded[i] = {FoldName(row.name), std::min<std::size_t>(row.significantLength, WP_NAME_SIZE)};
  }
  return folded;
}();

// FoldName eight bytes at a time: 0x20 added to the bytes 'A' to 'Z'.
FoldedName FoldKey(const std::array<char, WP_NAME_SIZE>& name) {
  FoldedName folded{};
  std::memcpy(folded.data(), name.data(), WP_NAME_SIZE);
  if constexpr (std::endian::native != std::endian::little) return FoldName(name);
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  for (std::size_t i = 0; i < kFoldedSize; i += 8) {
    std::uint64_t x;
    std::memcpy(&x, folded.data() + i, 8);
    // Per byte below 0x80, without carries between bytes: the high bit of
    // the sums is set from 'A' on and past 'Z'.
    const std::uint64_t low = x & ~kHighs;
    const std::uint64_t fromA = low + kOnes * (0x80 - 'A');
    const std::uint64_t pastZ = low + kOnes * (0x80 - 'Z' - 1);
    x |= ((fromA & ~pastZ & ~x) & kHighs) >> 2;
    std::memcpy(folded.data() + i, &x, 8);
  }
  return folded;
}

// The sign of memcmp(a, b, n) for n up to kFoldedSize: the first byte that
// differs, found a word at a time.
int CompareFolded(const char* a, const char* b, std::size_t n) {
  if constexpr (std::endian::native != std::endian::little) return std::memcmp(a, b, n);
  for (std::size_t i = 0; i < n; i += 8) {
    std::uint64_t wa;
    std::uint64_t wb;
    std::memcpy(&wa, a + i, 8);
    std::memcpy(&wb, b + i, 8);
    const std::uint64_t d = wa ^ wb;
    if (d == 0) continue;
    const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(d)) / 8;
    if (at >= n) return 0;
    return static_cast<int>(static_cast<unsigned char>(a[at])) - static_cast<int>(static_cast<unsigned char>(b[at]));
  }
  return 0;
}

}  // namespace

const WpCodeEntry* WpFindTag(const WpCodeEntry& key) {
  if (key.significantLength == 0) return nullptr;
  const FoldedName name = FoldKey(key.name);
  const std::size_t significant = std::min<std::size_t>(key.significantLength, WP_NAME_SIZE);
  const auto compare = [&name, significant](std::size_t i) {
    return CompareFolded(kFoldedIndex[i].name.data(), name.data(), std::min(kFoldedIndex[i].significant, significant));
  };
  // Bisection for any row equal to the key, then back to the first of the
  // adjacent equal rows: that is the one with the lowest id.
  std::size_t lo = 0;
  std::size_t hi = kFoldedIndex.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const int c = compare(mid);
    if (c == 0) {
      std::size_t found = mid;
      while (found != 0 && compare(found - 1) == 0) --found;
      return &WpCodeTable[kBackwardIndex[found]];
    }
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return nullptr;
}

const WpCodeEntry* WpRowById(std::uint16_t id) { return id < WpCodeTable.size() ? &WpCodeTable[id] : nullptr; }

std::string_view WpTagName(std::uint16_t id) {
  const WpCodeEntry* row = WpRowById(id);
  return row != nullptr ? WpNameView(*row) : std::string_view{};
}
