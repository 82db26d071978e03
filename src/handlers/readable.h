// Steps shared by the handlers that carry variable-length codes as
// readable tags (settings, margins, page numbering, marks, index and
// table of authorities): reading a whole code, carrying a code whose
// readable form would not come back as it was as a generic "[NEW]" tag,
// and the decimal conversion of tag payloads.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "codes/code_table.h"
#include "stream/context.h"

// Reads the length word and the bytes it counts (data and trailer) into
// body; a length above limit is WP_ERR_CORRUPT before anything is read.
[[nodiscard]] std::uint16_t WpReadCodeBody(WpContext* context, std::uint8_t* body, std::uint16_t limit,
                                           std::uint16_t* length);

// Gives the length word and body back to the reader and writes the code
// byte for byte as a generic tag under "[NEW]", which the backward
// direction decodes unchanged.
[[nodiscard]] std::uint16_t WpWriteCodeLossless(WpContext* context, std::uint8_t code, std::uint8_t subcode,
                                                const std::uint8_t* body, std::uint16_t length);

// A decimal integer in the manner of atoi: leading white space, an
// optional sign, digits up to the first other character; no digits give
// 0. Never reads past the text; overlong numbers wrap modulo 2^32.
std::int32_t WpDecimalValue(std::string_view text);

// A tag name as a readable tag begins: in its own case or folded, with its
// last character (the "]") kept, replaced by ':' or dropped;
// zero-terminated.
using WpNameText = std::array<char, WP_NAME_SIZE + 1>;
enum class WpNameCase { Keep, Upper, Lower };
enum class WpNameEnd { Keep, Colon, Drop };
WpNameText WpTagHead(std::string_view name, WpNameCase fold, WpNameEnd end);
// The row's tag name with ':' for its "]", as most readable tags begin.
inline WpNameText WpColonHead(const WpCodeEntry* row) {
  return WpTagHead(WpNameView(*row), WpNameCase::Keep, WpNameEnd::Colon);
}

// Writes a tag formatted by snprintf (a negative count is a failed format).
[[nodiscard]] std::uint16_t WpWriteFormatted(WpContext* context, const char* text, int length);
