// Character tables chosen by keyboard code page, the extended-character
// code 0xC0, and the backward conversion of text bytes outside printable
// ASCII, Shift_JIS included.
#pragma once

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
using WpCharMap = std::array<WpCharMapEntry, WP_CHAR_MAP_SIZE>;

extern WpCharMap WpCharMap437;
extern WpCharMap WpCharMap813;
extern WpCharMap WpCharMap869;
extern WpCharMap WpCharMapDefault;
// The table chosen for the current run, sorted for its direction.
extern WpCharMap* WpActiveCharMap;

void WpSelectCharMap(unsigned codePage, WpDirection direction);
// Forward order required: the entry for the character, or null.
const WpCharMapEntry* WpLookupCharacter(std::uint8_t character, std::uint8_t set);
// Backward order required: the entry for a PC byte 0x80..0xFE, or null.
const WpCharMapEntry* WpLookupPc(std::uint8_t pc);

[[nodiscard]] std::uint16_t WpHandleChar(WpContext* context, const WpCodeEntry* row, char* tagText);
[[nodiscard]] std::uint16_t WpEncodeTextByte(WpContext* context, std::uint8_t byte);
[[nodiscard]] std::uint16_t WpRecodeRun(WpContext* context, const std::uint8_t* bytes, std::uint16_t count);
