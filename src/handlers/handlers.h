// The function-code handlers, one family per source file, and the shared
// machinery of variable-length codes and of text inside codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "codes/code_table.h"
#include "codes/tag_text.h"
#include "codes/wp5_format.h"
#include "stream/context.h"

// Single-byte and fixed-length codes (single_fixed.cpp).
[[nodiscard]] std::uint16_t WpHandleSingle(WpContext* context, const WpCodeEntry* row, char* tagText);
[[nodiscard]] std::uint16_t WpHandleUnlistedSingle(WpContext* context, const WpCodeEntry* row, char* tagText);
[[nodiscard]] std::uint16_t WpHandleFixed(WpContext* context, const WpCodeEntry* row, char* tagText);
[[nodiscard]] std::uint16_t WpHandleAttrOn(WpContext* context, const WpCodeEntry* row, char* tagText);
[[nodiscard]] std::uint16_t WpHandleAttrOff(WpContext* context, const WpCodeEntry* row, char* tagText);
[[nodiscard]] std::uint16_t WpHandleFixedChar(WpContext* context, const WpCodeEntry* row, char* tagText);
[[nodiscard]] std::uint16_t WpHandleTabGroup(WpContext* context, const WpCodeEntry* row, char* tagText);
[[nodiscard]] std::uint16_t WpHandleIndent(WpContext* context, const WpCodeEntry* row, char* tagText);
[[nodiscard]] std::uint16_t WpHandleEndIndent(WpContext* context, const WpCodeEntry* row, char* tagText);

// Generic variable-length codes (generic.cpp).
// Writes the bytes of a hex payload as WpDecodeHex decodes them.
[[nodiscard]] std::uint16_t WpWriteHexPayload(WpContext* context, std::string_view payload);
// Reads a variable-length code's length word and data and writes them as a
// generic tag under the name of nameRow, whose facts end its lines.
[[nodiscard]] std::uint16_t WpWriteCodeTag(WpContext* context, std::uint8_t code, std::uint8_t subcode,
                                           const WpCodeEntry& nameRow);
[[nodiscard]] std::uint16_t WpWriteHexRun(WpContext* context, std::uint16_t count);
[[nodiscard]] std::uint16_t WpWriteCode(WpContext* context, std::uint8_t code, std::uint8_t subcode,
                                        const std::uint8_t* data, std::uint16_t length);
using WpGroupAction = std::uint16_t (*)(WpContext* context, const WpCodeEntry* groupRow);
// Reads the subcode of a group row's code: subcode 0 goes to the action,
// a member with a row to its handler, any other to a generic tag under the
// group's name if the group is decoded generically, else under "[NEW]".
[[nodiscard]] std::uint16_t WpDispatchGroup(WpContext* context, const WpCodeEntry* groupRow,
                                            WpGroupAction subcodeZeroAction);
[[nodiscard]] std::uint16_t WpHandleGeneric(WpContext* context, const WpCodeEntry* row, char* tagText);
[[nodiscard]] std::uint16_t WpHandleGroup(WpContext* context, const WpCodeEntry* row, char* tagText);
[[nodiscard]] std::uint16_t WpHandleDateGroup(WpContext* context, const WpCodeEntry* row, char* tagText);
[[nodiscard]] std::uint16_t WpHandleCndlEop(WpContext* context, const WpCodeEntry* row, char* tagText);
[[nodiscard]] std::uint16_t WpHandleFormatGroup(WpContext* context, const WpCodeEntry* row, char* tagText);
[[nodiscard]] std::uint16_t WpSkipCode(WpContext* context, const WpCodeEntry* row, char* tagText);

// Settings codes with readable parameters (settings.cpp).
[[nodiscard]] std::uint16_t WpHandleDecimalChar(WpContext* context, const WpCodeEntry* row, char* tagText);
[[nodiscard]] std::uint16_t WpHandleUnderline(WpContext* context, const WpCodeEntry* row, char* tagText);
[[nodiscard]] std::uint16_t WpHandleSetNumber(WpContext* context, const WpCodeEntry* row, char* tagText);
[[nodiscard]] std::uint16_t WpHandleAdvance(WpContext* context, const WpCodeEntry* row, char* tagText);
// Whether word is one the advance tag carries after its name ("Up" in
// "[AdvUp:120]"), the words its handler reads back.
bool WpIsAdvanceWord(std::string_view word);
[[nodiscard]] std::uint16_t WpHandleLanguage(WpContext* context, const WpCodeEntry* row, char* tagText);

// Margins and page numbering (margins.cpp).
inline constexpr unsigned WP_UNITS_PER_INCH = 1200;
[[nodiscard]] std::uint16_t WpHandleMargins(WpContext* context, const WpCodeEntry* row, char* tagText);
[[nodiscard]] std::uint16_t WpHandlePageNumbering(WpContext* context, const WpCodeEntry* row, char* tagText);

// Marks, index and table of authorities (marks.cpp).
[[nodiscard]] std::uint16_t WpHandleMarkGroup(WpContext* context, const WpCodeEntry* row, char* tagText);
[[nodiscard]] std::uint16_t WpHandleMark(WpContext* context, const WpCodeEntry* row, char* tagText);
[[nodiscard]] std::uint16_t WpHandleDefMark(WpContext* context, const WpCodeEntry* row, char* tagText);
[[nodiscard]] std::uint16_t WpHandleIndex(WpContext* context, const WpCodeEntry* row, char* tagText);
[[nodiscard]] std::uint16_t WpHandleToA(WpContext* context, const WpCodeEntry* row, char* tagText);

// Embedded text (embedded.cpp).
[[nodiscard]] std::uint16_t WpWriteEmbeddedText(WpContext* context, std::uint16_t remaining);

// Headers, footers and comments (header_footer.cpp).
[[nodiscard]] std::uint16_t WpHandleHeaderGroup(WpContext* context, const WpCodeEntry* row, char* tagText);
[[nodiscard]] std::uint16_t WpHandleHeaderFooter(WpContext* context, const WpCodeEntry* row, char* tagText);
[[nodiscard]] std::uint16_t WpHandleComment(WpContext* context, const WpCodeEntry* row, char* tagText);

// Footnotes and endnotes (notes.cpp).
[[nodiscard]] std::uint16_t WpHandleNoteGroup(WpContext* context, const WpCodeEntry* row, char* tagText);
[[nodiscard]] std::uint16_t WpHandleEndnote(WpContext* context, const WpCodeEntry* row, char* tagText);

// Graphics boxes and figures (boxes.cpp).
[[nodiscard]] std::uint16_t WpHandleBoxGroup(WpContext* context, const WpCodeEntry* row, char* tagText);
[[nodiscard]] std::uint16_t WpHandleBox(WpContext* context, const WpCodeEntry* row, char* tagText);
[[nodiscard]] std::uint16_t WpWriteBoxCode(WpContext* context, const WpCodeEntry* row);
