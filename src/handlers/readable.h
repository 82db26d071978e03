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
#include "codes/tag_text.h"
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

// Writes a tag formatted by snprintf (a negative count is a failed format).
[[nodiscard]] std::uint16_t WpWriteFormatted(WpContext* context, const char* text, int length);
