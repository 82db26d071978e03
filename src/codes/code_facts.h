// What each row of the code table says about its tags, apart from its
// handler: name, code, subcode and the facts of its tag lines. The rows are
// those of code_rows.inc, read here at compile time, so that the tool's
// document scanner and the backward reader's look-ahead take them from the
// one table without linking the core (whose symbols the shared library
// hides). Only standard headers and the format's own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "codes/wp5_format.h"

inline constexpr std::size_t WP_CODE_TABLE_SIZE = 186;

// The facts of a row's tags, one bit each; the forward writers write what
// they say and the backward reader reads them back by the same bits.
using WpTagFacts = std::uint8_t;
inline constexpr WpTagFacts WP_PLAIN = 0;
// A newline is written before the (start) tag; a newline directly before
// the tag's opening belongs to it and is dropped backward.
inline constexpr WpTagFacts WP_LINE_BEFORE = 1u << 0;
// A newline ends the tag's line (each line of a generic tag) and is
// dropped backward. The start tag of a code with text is followed by one
// when the row says so, and its handler reads it before the text.
inline constexpr WpTagFacts WP_LINE_AFTER = 1u << 1;
// Opens a code with text: the start tag (the name in upper case, its "]"
// a ":" and a payload), the code's text as tagged text, and the end tag,
// the row's name in lower case without a payload.
inline constexpr WpTagFacts WP_TEXT = 1u << 2;
// The end tag is followed by a newline of its own.
inline constexpr WpTagFacts WP_END_LINE = 1u << 3;
// An entry (index, table of authorities): start tag, the entry's text as
// it stands, and the end tag spelt as for WP_TEXT.
inline constexpr WpTagFacts WP_ENTRY = 1u << 4;
// The start tag is the name alone in upper case, with no payload.
inline constexpr WpTagFacts WP_BARE_START = 1u << 5;
// The row of subcode 0 that stands for its whole code byte: forward it
// reads the subcode and hands every member to the member's row.
inline constexpr WpTagFacts WP_GROUP = 1u << 6;
// Decoded generically, its data as hex; a group row so marked carries the
// members without a row of their own under its name (others under "[NEW]").
inline constexpr WpTagFacts WP_GENERIC = 1u << 7;

struct WpRowFacts {
  std::uint16_t id;
  std::string_view name;
  std::uint16_t significantLength;
  std::uint8_t code;
  std::uint8_t subcode;
  WpTagFacts facts;
};

// The rows without their handlers: code_rows.inc calls Row(id, name,
// significant length, code, subcode, handler, facts).
// clang-format off
#define Row(id, name, significant, code, subcode, handler, facts) \
  WpRowFacts{id, name, significant, code, subcode, facts}
inline constexpr std::array<WpRowFacts, WP_CODE_TABLE_SIZE> WpCodeFacts{{
#include "codes/code_rows.inc"
}};
#undef Row
// clang-format on

// code_rows.inc lists its rows by id, from 0 without a gap (the code
// table asserts it).
constexpr const WpRowFacts& WpFactsById(std::uint16_t id) { return WpCodeFacts[id]; }

// The row of lowest id for the code and subcode (as the forward lookup
// finds it), or null.
constexpr const WpRowFacts* WpFactsOf(std::uint8_t code, std::uint8_t subcode) {
  for (const WpRowFacts& row : WpCodeFacts) {
    if (row.code == code && row.subcode == subcode) return &row;
  }
  return nullptr;
}
