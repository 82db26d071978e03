// Graphics boxes (figure, table box, text box, user box, equation): the
// 117-byte head travels as hex in the start tag, the box's text as tagged
// text, its trailer as a continuation line; back, the code is rebuilt with
// a content length word and lengths that fit the translated text.
#include <array>
#include <cstring>

#include "handlers/handlers.h"
#include "handlers/text_codes.h"

namespace {

constexpr std::uint16_t kBoxHeadSize = WP5_BOX_HEAD_SIZE;
constexpr std::size_t kTrailerSize = WP5_TRAILER_SIZE;
// Head plus trailer: the shortest box code.
constexpr std::uint16_t kBoxMinLength = kBoxHeadSize + kTrailerSize;
constexpr std::size_t kContentLengthOffset = WP5_BOX_CONTENT_LENGTH;
// A text that begins with this byte keeps the content length word it had.
constexpr std::uint8_t kKeepContentLength = 0xDF;
// The start tag's code, subcode and old length digits, not used back.
constexpr std::size_t kPayloadPrefix = 8;

std::uint16_t WriteStartTag(WpContext* context, const WpCodeEntry& row, std::uint16_t length) {
  const WpNameText name = WpStartTagHead(row);
  const std::size_t n = name.size;
  std::array<char, 48> tag{};
  std::memcpy(tag.data(), name.data(), n);
  const std::uint8_t bytes[4] = {row.code, row.subcode, static_cast<std::uint8_t>(length & 0xFF),
                                 static_cast<std::uint8_t>(length >> 8)};
  const char* end = WpBytesToHex(bytes, sizeof bytes, tag.data() + n);
  return WpWriteBytes(context, tag.data(), static_cast<std::size_t>(end - tag.data()));
}

// The trailer as a continuation line of the box's generic form.
std::uint16_t WriteTrailerLine(WpContext* context, const WpCodeEntry& row, std::uint16_t length) {
  const WpCodeEntry& cont = *WpRowById(WP_ID_CONT);
  const WpNameText name = WpColonHead(cont);
  std::array<char, 48> line{};
  std::memcpy(line.data(), name.data(), name.size);
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8),
                                 row.subcode, row.code};
  char* end = WpBytesToHex(bytes, sizeof bytes, line.data() + name.size);
  *end++ = ']';
  const std::uint16_t rc = WpWriteBytes(context, line.data(), static_cast<std::size_t>(end - line.data()));
  return rc != WP_RC_OK ? rc : WpWriteLineEnd(context, cont);
}

std::uint16_t BoxBackward(WpContext* context, const WpCodeEntry* row, const char* tagText) {
  std::string_view payload;
  if (!WpTagPayload(tagText, &payload)) return WP_RC_OK;  // a stray end tag
  // The head is decoded before anything else is read: the tag buffer holds
  // the start tag only until the next tag.
  payload.remove_prefix(payload.size() < kPayloadPrefix ? payload.size() : kPayloadPrefix);
  // The payload of a tag from the tag buffer decodes in full.
  std::array<std::uint8_t, WP_HEAD_FROM_TAG_SIZE> head{};
  const std::size_t headSize = WpDecodeHex(payload, head.data(), head.size());
  // The newline written after the start tag belongs to it.
  std::uint16_t rc = WP_RC_OK;
  if (WpHasFact(*row, WP_LINE_AFTER)) {
    const std::uint8_t next = WpReadByte(context, &rc);
    if (rc == WP_RC_EOF) return WP_ERR_CORRUPT;  // the text ends inside the box
    if (rc != WP_RC_OK) return rc;
    if (next != '\n') WpUnreadByte(context, next);
  }

  const WpEmbedDepthHold depth(context);
  WpCodeBuffer buffer;
  std::size_t total = 0;
  rc = WpReadCodeText(context, std::span(head.data(), headSize), WP_BOX_BUFFER_SIZE, row, &buffer, &total);
  if (rc != WP_RC_OK) return rc;
  // The last 4 bytes are those of the trailer line; the head is never cut.
  std::size_t n = total >= headSize + kTrailerSize ? total - kTrailerSize : headSize;
  if (n > WP_MAX_CODE_DATA) return WP_ERR_CORRUPT;
  if (n >= kBoxHeadSize && !(n > kBoxHeadSize && buffer.data[kBoxHeadSize] == kKeepContentLength)) {
    const auto content = static_cast<std::uint16_t>(n - kBoxHeadSize);
    buffer.data[kContentLengthOffset] = static_cast<std::uint8_t>(content & 0xFF);
    buffer.data[kContentLengthOffset + 1] = static_cast<std::uint8_t>(content >> 8);
  }
  return WpWriteCode(context, row->code, row->subcode, buffer.data, static_cast<std::uint16_t>(n));
}

}  // namespace

std::uint16_t WpWriteBoxCode(WpContext* context, const WpCodeEntry* row) {
  std::uint16_t length = 0;
  std::uint16_t rc = WpReadWord(context, &length);
  if (rc != WP_RC_OK) return rc;
  // Shorter than head and trailer: the head would run past the code.
  if (length < kBoxMinLength) return WP_ERR_CORRUPT;
  rc = WriteStartTag(context, *row, length);
  if (rc == WP_RC_OK) rc = WpWriteHexRun(context, kBoxHeadSize);
  if (rc == WP_RC_OK) rc = WpWriteLineEnd(context, *row);
  if (rc == WP_RC_OK) rc = WpWriteEmbeddedText(context, static_cast<std::uint16_t>(length - kBoxHeadSize));
  if (rc == WP_RC_OK) rc = WriteTrailerLine(context, *row, length);
  if (rc == WP_RC_OK) rc = WpWriteEndTag(context, *row);
  return rc;
}

std::uint16_t WpHandleBoxGroup(WpContext* context, const WpCodeEntry* row, char* tagText) {
  if (tagText == nullptr) return WpDispatchGroup(context, row, WpWriteBoxCode);
  return BoxBackward(context, row, tagText);
}

std::uint16_t WpHandleBox(WpContext* context, const WpCodeEntry* row, char* tagText) {
  if (tagText == nullptr) return WpWriteBoxCode(context, row);
  return BoxBackward(context, row, tagText);
}
