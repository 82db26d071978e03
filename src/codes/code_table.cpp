#include "codes/code_table.h"

#include <algorithm>

#include "charsets/charsets.h"
#include "forward/forward.h"
#include "handlers/handlers.h"

namespace {

constexpr WpCodeEntry Row(std::uint16_t id, std::string_view name, std::uint16_t significant, std::uint8_t code,
                          std::uint8_t subcode, WpHandler handler) {
  WpCodeEntry row{id, {}, significant, code, subcode, handler};
  for (std::size_t i = 0; i < name.size() && i < WP_NAME_SIZE; ++i) row.name[i] = name[i];
  return row;
}

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int CompareRows(const WpCodeEntry& a, const WpCodeEntry& b) {
  const std::size_t n = std::min(a.significantLength, b.significantLength);
  return WpCompareNames(a.name.data(), b.name.data(), n);
}

bool ForwardLess(const WpCodeEntry& a, const WpCodeEntry& b) {
  if (a.code != b.code) return a.code < b.code;
  if (a.subcode != b.subcode) return a.subcode < b.subcode;
  return a.id < b.id;
}

bool BackwardLess(const WpCodeEntry& a, const WpCodeEntry& b) {
  const bool aFound = a.significantLength != 0;
  const bool bFound = b.significantLength != 0;
  if (aFound != bFound) return aFound;
  if (aFound) {
    const int c = CompareRows(a, b);
    if (c != 0) return c < 0;
  }
  return a.id < b.id;
}

// Rows that a tag can find: those of significant length 1 or more, which
// the backward order puts first.
std::size_t SignificantRows() {
  return static_cast<std::size_t>(std::find_if(WpCodeTable.begin(), WpCodeTable.end(),
                                               [](const WpCodeEntry& r) { return r.significantLength == 0; }) -
                                  WpCodeTable.begin());
}

std::size_t gSignificantRows = 0;

// Indexes of the ordered table, rebuilt by every ordering: where each code
// byte's rows start in the forward order (they are adjacent, by subcode),
// and each id's row. Before the first ordering, or in the backward order
// for the code index, the lookups search as they would without them.
constexpr std::uint8_t kNoRows = 0xFF;
std::array<std::uint8_t, 256> gFirstOfCode{};
std::array<std::uint8_t, 256> gRowsOfCode{};
bool gCodeIndexed = false;
std::array<const WpCodeEntry*, WP_CODE_TABLE_SIZE> gById{};
bool gIdIndexed = false;

void IndexTable(WpDirection direction) {
  gById.fill(nullptr);
  gIdIndexed = true;
  for (const WpCodeEntry& row : WpCodeTable) {
    if (row.id >= gById.size() || gById[row.id] != nullptr) {
      gIdIndexed = false;  // ids not unique and dense: search instead
      break;
    }
    gById[row.id] = &row;
  }
  gCodeIndexed = direction == WpDirection::Forward;
  if (!gCodeIndexed) return;
  gFirstOfCode.fill(kNoRows);
  gRowsOfCode.fill(0);
  for (std::size_t i = 0; i < WpCodeTable.size(); ++i) {
    const std::uint8_t code = WpCodeTable[i].code;
    if (gFirstOfCode[code] == kNoRows) gFirstOfCode[code] = static_cast<std::uint8_t>(i);
    ++gRowsOfCode[code];
  }
}

}  // namespace

int WpCompareNames(const char* a, const char* b, std::size_t n) {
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

// clang-format off
std::array<WpCodeEntry, WP_CODE_TABLE_SIZE> WpCodeTable = {{
#include "codes/code_rows.inc"
}};
// clang-format on

void WpOrderCodeTable(WpDirection direction) {
  if (direction == WpDirection::Forward) {
    std::sort(WpCodeTable.begin(), WpCodeTable.end(), ForwardLess);
  } else {
    std::sort(WpCodeTable.begin(), WpCodeTable.end(), BackwardLess);
    gSignificantRows = SignificantRows();
  }
  IndexTable(direction);
}

const WpCodeEntry* WpFindCode(std::uint8_t code, std::uint8_t subcode) {
  if (gCodeIndexed) {
    // The code's rows in subcode order, equal pairs by id: the first match
    // is the one the bisection below finds.
    if (gFirstOfCode[code] == kNoRows) return nullptr;
    const WpCodeEntry* row = &WpCodeTable[gFirstOfCode[code]];
    const WpCodeEntry* const end = row + gRowsOfCode[code];
    for (; row != end && row->subcode <= subcode; ++row) {
      if (row->subcode == subcode) return row;
    }
    return nullptr;
  }
  const auto it = std::lower_bound(WpCodeTable.begin(), WpCodeTable.end(), std::pair{code, subcode},
                                   [](const WpCodeEntry& row, const std::pair<std::uint8_t, std::uint8_t>& k) {
                                     return row.code != k.first ? row.code < k.first : row.subcode < k.second;
                                   });
  if (it == WpCodeTable.end() || it->code != code || it->subcode != subcode) return nullptr;
  return &*it;
}

const WpCodeEntry* WpFindTag(const WpCodeEntry& key) {
  if (key.significantLength == 0) return nullptr;
  const auto first = WpCodeTable.begin();
  const auto last = first + static_cast<std::ptrdiff_t>(gSignificantRows);
  // Bisection for any row equal to the key, then back to the first of the
  // adjacent equal rows: that is the one with the lowest id.
  auto lo = first;
  auto hi = last;
  while (lo < hi) {
    const auto mid = lo + (hi - lo) / 2;
    const int c = CompareRows(*mid, key);
    if (c == 0) {
      auto found = mid;
      while (found != first && CompareRows(*(found - 1), key) == 0) --found;
      return &*found;
    }
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return nullptr;
}

const WpCodeEntry* WpRowById(std::uint16_t id) {
  if (gIdIndexed) return id < gById.size() ? gById[id] : nullptr;
  for (const WpCodeEntry& row : WpCodeTable) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

std::string_view WpTagName(std::uint16_t id) {
  const WpCodeEntry* row = WpRowById(id);
  return row != nullptr ? WpNameView(*row) : std::string_view{};
}
