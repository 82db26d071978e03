// Backward conversion: the scanner that reads tagged text, collects and
// recognises tags, and writes document bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codes/code_table.h"
#include "stream/context.h"

// The row slot of the tag reader: the caller's stop row or none (null)
// before the call; afterwards what the reader met.
using WpRowSlot = const WpCodeEntry*;

[[nodiscard]] std::uint16_t WpBackwardStep(WpContext* context, WpRowSlot* slot);
// Moves the printable text other than "[" ahead of the reader that steps
// would copy unchanged, never past a progress point; returns the count.
// Nothing in double-byte mode.
std::size_t WpBackwardPlainText(WpContext* context);
// Steps of text bytes (every byte but "["), with the runs between them,
// up to the next "[", a byte pushed back or the end of the read buffer;
// what a step would return when it is not WP_RC_OK. With stopChecks it
// stops where a step would see a stop request, as the run loop does.
[[nodiscard]] std::uint16_t WpBackwardText(WpContext* context, bool stopChecks);
[[nodiscard]] std::uint16_t WpReadTag(WpContext* context, WpRowSlot* slot);
[[nodiscard]] std::uint16_t WpRecogniseTag(WpContext* context, char* tagText, WpRowSlot* slot);
// Whether one newline directly after a recognised tag of this row belongs
// to the tag (the forward direction wrote it as part of the tag) and is
// dropped; endTag tells an embedded text's end tag from other tags.
bool WpTagOwnsNewline(const WpCodeEntry* row, bool endTag);
// Whether the recognised tag text of row is the end tag of the code with
// text that stopRow opened: a tag of that row without a payload. A start
// tag of the same row carries one.
bool WpIsEndTag(const WpCodeEntry* stopRow, const WpCodeEntry* row, const char* tagText);
// Writes the document form of one text byte of tagged text (anything but
// "["): printable bytes, newlines, bytes outside printable ASCII. Used by
// the backward step and by the embedded-text reader alike.
[[nodiscard]] std::uint16_t WpWriteTextByte(WpContext* context, std::uint8_t byte);
// The row that the backward direction finds for this closed tag text ("["
// to "]"), by the same lookup; null for none. The forward direction uses it
// to tell which "[" of document text would be read back as a tag.
const WpCodeEntry* WpMatchTagText(const char* tagText, std::size_t length);
