// Character tables chosen by keyboard code page, the extended-character
// code 0xC0, and the backward conversion of text bytes outside printable
// ASCII, Shift_JIS included.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "codes/code_table.h"
#include "stream/context.h"

struct WpCharMapEntry {
  std::uint8_t character;  // WordPerfect character number
  std::uint8_t set;        // WordPerfect character set
  std::uint8_t pc;         // PC code 0x80..0xFE
};

inline constexpr std::size_t WP_CHAR_MAP_SIZE = 127;
using WpCharEntries = std::array<WpCharMapEntry, WP_CHAR_MAP_SIZE>;

// One character table, constant: its entries in PC order (entry i is PC
// code 0x80 + i) and the index by character that the forward direction
// needs, built with the table at compile time.
class WpCharMap {
 public:
  explicit constexpr WpCharMap(const WpCharEntries& entries) : entries_(entries) {
    for (std::size_t i = 0; i < byCharacter_.size(); ++i) byCharacter_[i] = static_cast<std::uint8_t>(i);
    std::sort(byCharacter_.begin(), byCharacter_.end(),
              [this](std::uint8_t a, std::uint8_t b) { return CharacterLess(entries_[a], entries_[b]); });
    bySetAndCharacter_.fill(kNoEntry);
    // In PC order from the end, so that the lowest PC code of several stays.
    for (std::size_t i = entries_.size(); i > 0; --i) {
      const WpCharMapEntry& e = entries_[i - 1];
      if (e.set < kIndexedSets) bySetAndCharacter_[e.set * 256u + e.character] = static_cast<std::uint8_t>(i - 1);
    }
  }

  // The entry of a PC byte 0x80..0xFE, or null.
  const WpCharMapEntry* ByPc(std::uint8_t pc) const {
    return pc >= 0x80 && pc != 0xFF ? &entries_[pc - 0x80u] : nullptr;
  }
  // The entry for the character, the lowest PC code of several; or null.
  const WpCharMapEntry* ByCharacter(std::uint8_t character, std::uint8_t set) const {
    if (set < kIndexedSets) {
      const std::uint8_t i = bySetAndCharacter_[set * 256u + character];
      return i != kNoEntry ? &entries_[i] : nullptr;
    }
    const WpCharMapEntry key{character, set, 0};
    const auto it =
        std::lower_bound(byCharacter_.begin(), byCharacter_.end(), key,
                         [this](std::uint8_t e, const WpCharMapEntry& k) { return CharacterLess(entries_[e], k); });
    if (it == byCharacter_.end() || entries_[*it].character != character || entries_[*it].set != set) return nullptr;
    return &entries_[*it];
  }
  constexpr const WpCharEntries& Entries() const { return entries_; }

 private:
  static constexpr bool CharacterLess(const WpCharMapEntry& a, const WpCharMapEntry& b) {
    if (a.character != b.character) return a.character < b.character;
    if (a.set != b.set) return a.set < b.set;
    return a.pc < b.pc;
  }

  // The character sets 0..15 (every set a table has) indexed directly.
  static constexpr std::size_t kIndexedSets = 16;
  static constexpr std::uint8_t kNoEntry = 0xFF;

  WpCharEntries entries_;
  std::array<std::uint8_t, WP_CHAR_MAP_SIZE> byCharacter_{};
  std::array<std::uint8_t, kIndexedSets * 256> bySetAndCharacter_{};
};

extern const WpCharMap WpCharMap437;
extern const WpCharMap WpCharMap813;
extern const WpCharMap WpCharMap869;
extern const WpCharMap WpCharMapDefault;

// The table of a keyboard code page.
const WpCharMap& WpCharMapFor(unsigned codePage);
// Makes the table of the code page the run's (context->charMap).
void WpSelectCharMap(WpContext* context, unsigned codePage);
// Through the run's table: the entry for the character, or null; the
// entry for a PC byte 0x80..0xFE, or null.
inline const WpCharMapEntry* WpLookupCharacter(const WpContext* context, std::uint8_t character, std::uint8_t set) {
  return context->charMap->ByCharacter(character, set);
}
inline const WpCharMapEntry* WpLookupPc(const WpContext* context, std::uint8_t pc) {
  return context->charMap->ByPc(pc);
}

[[nodiscard]] std::uint16_t WpHandleChar(WpContext* context, const WpCodeEntry* row, char* tagText);
[[nodiscard]] std::uint16_t WpEncodeTextByte(WpContext* context, std::uint8_t byte);
[[nodiscard]] std::uint16_t WpRecodeRun(WpContext* context, const std::uint8_t* bytes, std::uint16_t count);
