// The spelling of tags, in one place for every handler: the openings built
// from a row's name, the end tag and the newlines the row's facts ask for,
// and the readers of payloads (hex digits, decimal numbers).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "codes/code_table.h"
#include "stream/context.h"

// A tag's opening: zero-terminated, with room for a leading newline.
struct WpNameText {
  std::array<char, WP_NAME_SIZE + 2> text{};
  std::size_t size = 0;
  const char* data() const { return text.data(); }
  std::string_view view() const { return {text.data(), size}; }
};
enum class WpNameCase { Keep, Upper, Lower };
// The name's last character (its "]") kept, replaced by ':' or dropped.
enum class WpNameEnd { Keep, Colon, Drop };

WpNameText WpTagHead(std::string_view name, WpNameCase fold, WpNameEnd end);
// The row's name with ':' for its "]", as readable and generic tags begin.
WpNameText WpColonHead(const WpCodeEntry& row);
// The start tag of a code with text or an entry: the newline before it if
// the row has one, the name in upper case, its "]" a ':' unless the start
// tag is bare ("[HEADER A:", "\n[FOOTNOTE:", "\n[INDEX]").
WpNameText WpStartTagHead(const WpCodeEntry& row);
// The end tag: the row's name in lower case ("[header a]"), and the
// newline after it if the row has one.
[[nodiscard]] std::uint16_t WpWriteEndTag(WpContext* context, const WpCodeEntry& row);
// The newline that ends the row's tag line, if the row has one.
[[nodiscard]] std::uint16_t WpWriteLineEnd(WpContext* context, const WpCodeEntry& row);

// The payload of a tag text: after its first ":" up to, not including, its
// last character (the closing "]"). False when the text has no colon.
bool WpTagPayload(const char* tagText, std::string_view* payload);
// Decodes hex digit pairs into destination, at most capacity bytes; returns
// the number of bytes decoded. A lone last digit pairs with the tag's
// closing "]", as the digits of a header line always have (the value this
// gives is in docs/decisions.md); nothing beyond the text is read.
std::size_t WpDecodeHex(std::string_view hex, std::uint8_t* destination, std::size_t capacity);

// The decimal digits at the start of text: their value modulo 2^32 and how
// many there are.
struct WpDigits {
  std::uint32_t value;
  std::size_t used;
};
WpDigits WpParseDigits(std::string_view text);
// A decimal integer in the manner of atoi: leading white space, an
// optional sign, digits up to the first other character; no digits give
// 0. Never reads past the text; overlong numbers wrap modulo 2^32.
std::int32_t WpDecimalValue(std::string_view text);

// Writes the decimal digits of value at out, as "%u" spells them, and
// returns the end.
inline char* WpPutDecimal(char* out, std::uint32_t value) {
  std::array<char, 10> digits{};
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n != 0) *out++ = digits[--n];
  return out;
}
