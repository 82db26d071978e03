// The code table: every WordPerfect function code the system knows, its
// tag name, and the handler that converts it in both directions.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "codes/code_facts.h"
#include "stream/context.h"

struct WpCodeEntry;

// handler(context, row, tag text): no tag text (null) means forward; a tag
// text is the recognised tag from "[" to "]", zero-terminated, in the tag
// buffer, and may be changed in place.
using WpHandler = std::uint16_t (*)(WpContext* context, const WpCodeEntry* row, char* tagText);

inline constexpr std::size_t WP_NAME_SIZE = 20;

struct WpCodeEntry {
  std::uint16_t id;
  // Zero-padded; a name of exactly 20 characters has no terminating zero.
  std::array<char, WP_NAME_SIZE> name;
  std::uint16_t significantLength;
  std::uint8_t code;
  std::uint8_t subcode;
  WpHandler handler;
  WpTagFacts facts;
};

inline bool WpHasFact(const WpCodeEntry& row, WpTagFacts fact) { return (row.facts & fact) != 0; }

// Constant, in id order: the row with id i is WpCodeTable[i]. The orders
// that the lookups need are indexes of their own, built at compile time.
extern const std::array<WpCodeEntry, WP_CODE_TABLE_SIZE> WpCodeTable;

enum class WpDirection { Forward, Backward };

// The row of a code and subcode; of two such rows, the lower id.
const WpCodeEntry* WpFindCode(std::uint8_t code, std::uint8_t subcode);
// The row of a tag: only the key's first significantLength characters of
// its name are looked at, each row's over the smaller of the two
// significant lengths; of rows equal to the key, the first in name order,
// then the lower id. Rows of significant length 0 are never found.
const WpCodeEntry* WpFindTag(const WpCodeEntry& key);
// The same for a key of the first significant characters of name.
const WpCodeEntry* WpFindTagName(const char* name, std::size_t significant);
// The name of the row with that id (not zero-terminated when it fills its
// 20 bytes, hence a view); empty for an id without a row.
std::string_view WpTagName(std::uint16_t id);
const WpCodeEntry* WpRowById(std::uint16_t id);

// The name as text: up to its first zero byte or 20 characters.
inline std::string_view WpNameView(const WpCodeEntry& row) {
  std::size_t n = 0;
  while (n < WP_NAME_SIZE && row.name[n] != '\0') ++n;
  return {row.name.data(), n};
}

// Case-insensitive comparison of at most n characters, ASCII letters folded;
// a zero byte ends a name.
int WpCompareNames(const char* a, const char* b, std::size_t n);
