#include "codes/code_table.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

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

// The codes with rows for more than one subcode (the groups), each with the
// row of every subcode: the one lookup a group's code makes at every code.
constexpr std::size_t CountGroups() {
  std::size_t n = 0;
  for (std::size_t code = 0; code < 256; ++code) n += kForwardIndex.rowsOfCode[code] > 1 ? 1 : 0;
  return n;
}

struct GroupIndex {
  static constexpr std::uint8_t kNone = 0xFF;
  std::array<std::uint8_t, 256> slotOfCode{};
  std::array<std::array<std::uint8_t, 256>, CountGroups()> rowOfSubcode{};
};

constexpr GroupIndex MakeGroupIndex() {
  GroupIndex index;
  index.slotOfCode.fill(GroupIndex::kNone);
  std::size_t slot = 0;
  for (std::size_t code = 0; code < 256; ++code) {
    if (kForwardIndex.rowsOfCode[code] <= 1) continue;
    index.slotOfCode[code] = static_cast<std::uint8_t>(slot);
    std::array<std::uint8_t, 256>& rows = index.rowOfSubcode[slot++];
    rows.fill(GroupIndex::kNone);
    // In the forward order equal pairs come by id: the first is kept.
    const std::size_t first = kForwardIndex.firstOfCode[code];
    for (std::size_t i = first; i < first + kForwardIndex.rowsOfCode[code]; ++i) {
      const std::uint8_t row = kForwardIndex.rows[i];
      if (rows[WpCodeTable[row].subcode] == GroupIndex::kNone) rows[WpCodeTable[row].subcode] = row;
    }
  }
  return index;
}

constexpr GroupIndex kGroupIndex = MakeGroupIndex();
static_assert(CountGroups() < GroupIndex::kNone, "group slots fit a byte");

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
  if (const std::uint8_t slot = kGroupIndex.slotOfCode[code]; slot != GroupIndex::kNone) {
    const std::uint8_t row = kGroupIndex.rowOfSubcode[slot][subcode];
    return row == GroupIndex::kNone ? nullptr : &WpCodeTable[row];
  }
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

// The bytes of the folded names a byte at a time, the sign of memcmp: for
// the table built at compile time.
constexpr int CompareBytes(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return static_cast<int>(ca) - static_cast<int>(cb);
  }
  return 0;
}

// The lookup over the folded index: bisection for any row equal to the key
// (its significant characters, folded, zeros after them), then back to the
// first of the adjacent equal rows: that is the one with the lowest id.
// The index of that row in the folded index, or its size for none.
template <typename Compare>
constexpr std::size_t Bisect(const FoldedName& name, std::size_t significant, Compare compareNames) {
  const auto compare = [&](std::size_t i) {
    return compareNames(kFoldedIndex[i].name.data(), name.data(), std::min(kFoldedIndex[i].significant, significant));
  };
  std::size_t lo = 0;
  std::size_t hi = kFoldedIndex.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const int c = compare(mid);
    if (c == 0) {
      std::size_t found = mid;
      while (found != 0 && compare(found - 1) == 0) --found;
      return found;
    }
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return kFoldedIndex.size();
}

// A key's characters as the lookups below take them: folded, as three
// little-endian words of eight bytes, zeros after its significant ones.
// Kept in registers, read from the name in whole words: no byte is stored
// and then read back as part of a word.
using NameWords = std::array<std::uint64_t, 3>;

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighs = 0x8080808080808080u;

// The first n bytes of p (n from 1 to 8) as a word, zeros after them.
constexpr std::uint64_t LoadWord(const char* p, std::size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    if (!std::is_constant_evaluated() && n >= 4) {
      if (n == 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
      }
      // Two words of four bytes that overlap where n < 8: the same bytes.
      std::uint32_t low;
      std::uint32_t high;
      std::memcpy(&low, p, 4);
      std::memcpy(&high, p + n - 4, 4);
      return low | (std::uint64_t{high} << (8 * (n - 4)));
    }
  }
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < n; ++i) w |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  return w;
}

// 0x20 added to the bytes 'A' to 'Z'. Per byte below 0x80, without carries
// between bytes: the high bit of the sums is set from 'A' on and past 'Z'.
constexpr std::uint64_t FoldWord(std::uint64_t x) {
  const std::uint64_t low = x & ~kHighs;
  const std::uint64_t fromA = low + kOnes * (0x80 - 'A');
  const std::uint64_t pastZ = low + kOnes * (0x80 - 'Z' - 1);
  return x | (((fromA & ~pastZ & ~x) & kHighs) >> 2);
}

// The first n characters of name (n from 1 to kFoldedSize), folded.
constexpr NameWords LoadName(const char* name, std::size_t n) {
  NameWords words{};
  for (std::size_t i = 0; i < words.size() && 8 * i < n; ++i)
    words[i] = FoldWord(LoadWord(name + 8 * i, std::min<std::size_t>(8, n - 8 * i)));
  return words;
}

// The answers of Bisect for the keys that tags give most, worked out at
// compile time: every row's folded name whole ("[bold]", a tag without a
// payload), without its last character ("[font", a tag cut at its colon),
// and with a colon for it ("[char:", the opening of a short tag with its
// payload). Any other key is bisected, but for one case: a key that goes on
// past an opening no row's significant characters go on from ("[char:"
// and more) has the opening's answer. Each row's comparison with it ends
// within the opening then, where the two keys agree.
struct KnownKey {
  NameWords words{};
  std::uint8_t significant = 0;
  std::uint8_t found = 0;  // index in kFoldedIndex; its size for none
  bool closed = false;     // no row's significant characters go on from it
};

constexpr std::size_t kKnownSlotBits = 10;

constexpr std::size_t KnownSlot(const NameWords& words, std::size_t significant) {
  const std::uint64_t h =
      (words[0] ^ (words[1] * 0x9E3779B97F4A7C15u) ^ (words[2] * 0xC2B2AE3D27D4EB4Fu) ^ significant) *
      0xFF51AFD7ED558CCDu;
  return static_cast<std::size_t>(h >> (64 - kKnownSlotBits));
}

constexpr std::size_t NameSize(const WpCodeEntry& row) {
  std::size_t n = 0;
  while (n < WP_NAME_SIZE && row.name[n] != '\0') ++n;
  return n;
}

constexpr std::size_t kKnownForms = 3;

// The row's name in the form of a known key (0 whole, 1 cut, 2 with a
// colon); false for none.
constexpr bool KnownForm(const WpCodeEntry& row, std::size_t form, FoldedName* name, std::size_t* significant) {
  const std::size_t size = NameSize(row);
  if (size == 0 || (size < 2 && form != 0)) return false;
  *significant = form == 1 ? size - 1 : size;
  *name = FoldedName{};
  for (std::size_t i = 0; i < *significant; ++i) (*name)[i] = Fold(row.name[i]);
  if (form == 2) (*name)[size - 1] = ':';
  return true;
}

constexpr bool Closed(const FoldedName& name, std::size_t significant) {
  for (const FoldedRow& row : kFoldedIndex) {
    if (row.significant > significant && CompareBytes(row.name.data(), name.data(), significant) == 0) return false;
  }
  return true;
}

struct KnownKeys {
  static constexpr std::uint16_t kEmpty = 0xFFFF;
  std::array<KnownKey, WP_CODE_TABLE_SIZE * kKnownForms> keys{};
  std::array<std::uint16_t, std::size_t{1} << kKnownSlotBits> slots{};
  std::size_t count = 0;
};

constexpr KnownKeys MakeKnownKeys() {
  KnownKeys known;
  for (std::uint16_t& slot : known.slots) slot = KnownKeys::kEmpty;
  for (const WpCodeEntry& row : WpCodeTable) {
    for (std::size_t form = 0; form < kKnownForms; ++form) {
      FoldedName name{};
      std::size_t significant = 0;
      if (!KnownForm(row, form, &name, &significant)) continue;
      const NameWords words = LoadName(name.data(), significant);
      std::size_t slot = KnownSlot(words, significant);
      bool present = false;
      for (; known.slots[slot] != KnownKeys::kEmpty; slot = (slot + 1) % known.slots.size()) {
        const KnownKey& other = known.keys[known.slots[slot]];
        present = present || (other.significant == significant && other.words == words);
      }
      if (present) continue;
      KnownKey& key = known.keys[known.count];
      key.words = words;
      key.significant = static_cast<std::uint8_t>(significant);
      key.found = static_cast<std::uint8_t>(Bisect(name, significant, CompareBytes));
      // Only an opening that ends at its colon is ever asked whether it is
      // closed; the scan of every row is left out for the others.
      key.closed = name[significant - 1] == ':' && Closed(name, significant);
      known.slots[slot] = static_cast<std::uint16_t>(known.count++);
    }
  }
  return known;
}

constexpr KnownKeys kKnownKeys = MakeKnownKeys();
static_assert(kKnownKeys.count * 2 <= kKnownKeys.slots.size(), "the known keys leave most slots free");
static_assert(kFoldedIndex.size() < 0xFF, "row indexes fit a byte");

const KnownKey* FindKnownKey(const NameWords& words, std::size_t significant) {
  for (std::size_t slot = KnownSlot(words, significant);; slot = (slot + 1) % kKnownKeys.slots.size()) {
    const std::uint16_t k = kKnownKeys.slots[slot];
    if (k == KnownKeys::kEmpty) return nullptr;
    const KnownKey& known = kKnownKeys.keys[k];
    if (known.significant == significant && known.words == words) return &known;
  }
}

// Where the first colon of the key is: its byte index, or kFoldedSize for none.
std::size_t FirstColon(const NameWords& words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::uint64_t x = words[i] ^ (kOnes * ':');
    // The lowest flag is exact (a false flag only follows a true one).
    const std::uint64_t colons = (x - kOnes) & ~x & kHighs;
    if (colons != 0) return 8 * i + static_cast<std::size_t>(std::countr_zero(colons)) / 8;
  }
  return kFoldedSize;
}

std::size_t FindFolded(const NameWords& words, std::size_t significant) {
  if (const KnownKey* known = FindKnownKey(words, significant)) return known->found;
  // An opening up to a colon before the key's last character.
  const std::size_t colon = FirstColon(words);
  if (colon + 1 < significant) {
    const std::size_t opening = colon + 1;
    NameWords cut = words;
    for (std::size_t i = 0; i < cut.size(); ++i) {
      if (8 * i >= opening) {
        cut[i] = 0;
      } else if (opening - 8 * i < 8) {
        cut[i] &= (std::uint64_t{1} << (8 * (opening - 8 * i))) - 1;
      }
    }
    const KnownKey* known = FindKnownKey(cut, opening);
    if (known != nullptr && known->closed) return known->found;
  }
  FoldedName name;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(name.data() + 8 * i, &words[i], 8);
    } else {
      for (std::size_t j = 0; j < 8; ++j) name[8 * i + j] = static_cast<char>(words[i] >> (8 * j));
    }
  }
  return Bisect(name, significant, CompareFolded);
}

}  // namespace

const WpCodeEntry* WpFindTagName(const char* name, std::size_t significant) {
  if (significant == 0) return nullptr;
  if (significant > WP_NAME_SIZE) significant = WP_NAME_SIZE;
  const std::size_t found = FindFolded(LoadName(name, significant), significant);
  return found != kFoldedIndex.size() ? &WpCodeTable[kBackwardIndex[found]] : nullptr;
}

const WpCodeEntry* WpFindTag(const WpCodeEntry& key) { return WpFindTagName(key.name.data(), key.significantLength); }

const WpCodeEntry* WpRowById(std::uint16_t id) { return id < WpCodeTable.size() ? &WpCodeTable[id] : nullptr; }

std::string_view WpTagName(std::uint16_t id) {
  const WpCodeEntry* row = WpRowById(id);
  return row != nullptr ? WpNameView(*row) : std::string_view{};
}
