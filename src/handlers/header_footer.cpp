// Headers, footers and comments: codes whose data are a small head and a
// text. The start tag carries what the tagged text keeps of the head (the
// header's selector, the comment's two numbers); back, the code is rebuilt
// around the translated text with new lengths.
#include <array>
#include <cstring>

#include "handlers/handlers.h"
#include "handlers/text_codes.h"

namespace {

constexpr std::uint8_t kHeaderCode = WP5_HEADER_FOOTER_GROUP;
constexpr std::uint16_t kHeaderHeadSize = WP5_HEADER_HEAD_SIZE;
constexpr std::size_t kSelectorOffset = WP5_HEADER_SELECTOR;
constexpr std::uint8_t kCommentCode = WP5_MISCELLANEOUS_GROUP;
constexpr std::uint8_t kCommentSubcode = WP5_COMMENT;
constexpr std::uint16_t kCommentHeadSize = WP5_COMMENT_HEAD_SIZE;

// Head byte 7 as the number the translator sees: 0, 1, 2 count from 1.
std::uint16_t SelectorForward(std::uint8_t byte) {
  const auto widened = static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(byte)));
  switch (widened) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    default: return widened;  // 4 stays 4, as every other value
  }
}

std::uint16_t SelectorBackward(std::uint16_t number) {
  switch (number) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    default: return number;
  }
}

// Writes the start tag of row with its decimal payload: one number, or two
// with a space between them.
std::uint16_t WriteStartTag(WpContext* context, const WpCodeEntry& row, unsigned a, const unsigned* b) {
  std::array<char, 64> tag{};
  const WpNameText head = WpStartTagHead(row);
  std::memcpy(tag.data(), head.data(), head.size);
  char* end = WpPutDecimal(tag.data() + head.size, a);
  if (b != nullptr) {
    *end++ = ' ';
    end = WpPutDecimal(end, *b);
  }
  *end++ = ']';
  return WpWriteBytes(context, tag.data(), static_cast<std::size_t>(end - tag.data()));
}

std::uint16_t HeaderFooterForward(WpContext* context, const WpCodeEntry* row) {
  std::uint16_t length = 0;
  std::uint16_t rc = WpReadWord(context, &length);
  if (rc != WP_RC_OK) return rc;
  std::array<std::uint8_t, kHeaderHeadSize> head{};
  // A head longer than the code is a corrupt length.
  rc = WpReadBytes(context, head.data(), kHeaderHeadSize, length);
  if (rc != WP_RC_OK) return rc;
  const std::uint16_t selector = SelectorForward(head[kSelectorOffset]);
  rc = WriteStartTag(context, *row, selector, nullptr);
  if (rc == WP_RC_OK) rc = WpWriteEmbeddedText(context, static_cast<std::uint16_t>(length - kHeaderHeadSize));
  if (rc == WP_RC_OK) rc = WpWriteEndTag(context, *row);
  return rc;
}

// Reads the text of a code with this head and writes the code around it.
std::uint16_t RebuildWithText(WpContext* context, const WpCodeEntry* row, std::uint8_t code, std::uint8_t subcode,
                              std::span<const std::uint8_t> head) {
  const WpEmbedDepthHold depth(context);
  WpCodeBuffer buffer;
  std::size_t size = 0;
  const std::uint16_t rc = WpReadCodeText(context, head, WP_CODE_BUFFER_SIZE, row, &buffer, &size);
  if (rc != WP_RC_OK) return rc;
  return WpWriteCode(context, code, subcode, buffer.data, static_cast<std::uint16_t>(size));
}

std::uint16_t HeaderFooterBackward(WpContext* context, const WpCodeEntry* row, const char* tagText) {
  std::string_view payload;
  if (!WpTagPayload(tagText, &payload)) return WP_RC_OK;  // a stray end tag
  const std::uint16_t selector = SelectorBackward(static_cast<std::uint16_t>(WpParseDigits(payload).value));
  std::array<std::uint8_t, kHeaderHeadSize> head{};
  head[kSelectorOffset] = static_cast<std::uint8_t>(selector & 0xFF);
  head[kSelectorOffset + 1] = static_cast<std::uint8_t>(selector >> 8);
  return RebuildWithText(context, row, kHeaderCode, row->subcode, head);
}

std::uint16_t CommentForward(WpContext* context, const WpCodeEntry* row) {
  std::uint16_t length = 0;
  std::uint16_t rc = WpReadWord(context, &length);
  if (rc != WP_RC_OK) return rc;
  std::array<std::uint8_t, kCommentHeadSize> head{};
  rc = WpReadBytes(context, head.data(), kCommentHeadSize, length);
  if (rc != WP_RC_OK) return rc;
  const unsigned first = head[0] | (head[1] << 8);
  const unsigned second = head[2];
  rc = WriteStartTag(context, *row, first, &second);
  if (rc == WP_RC_OK) rc = WpWriteEmbeddedText(context, static_cast<std::uint16_t>(length - kCommentHeadSize));
  if (rc == WP_RC_OK) rc = WpWriteEndTag(context, *row);
  return rc;
}

std::uint16_t CommentBackward(WpContext* context, const WpCodeEntry* row, const char* tagText) {
  std::string_view payload;
  if (!WpTagPayload(tagText, &payload)) return WP_RC_OK;
  const WpDigits firstDigits = WpParseDigits(payload);
  const auto first = static_cast<std::uint16_t>(firstDigits.value);
  // One separator after the first number, unless the payload ends there.
  const std::size_t used = firstDigits.used;
  payload.remove_prefix(used < payload.size() ? used + 1 : used);
  const auto second = static_cast<std::uint16_t>(WpParseDigits(payload).value);
  std::array<std::uint8_t, kCommentHeadSize> head{};
  head[0] = static_cast<std::uint8_t>(first & 0xFF);
  head[1] = static_cast<std::uint8_t>(first >> 8);
  head[2] = static_cast<std::uint8_t>(second & 0xFF);
  return RebuildWithText(context, row, kCommentCode, kCommentSubcode, head);
}

std::uint16_t HeaderAction(WpContext* context, const WpCodeEntry* groupRow) {
  return HeaderFooterForward(context, groupRow);
}

}  // namespace

std::uint16_t WpHandleHeaderGroup(WpContext* context, const WpCodeEntry* row, char* tagText) {
  if (tagText == nullptr) return WpDispatchGroup(context, row, HeaderAction);
  return HeaderFooterBackward(context, row, tagText);
}

std::uint16_t WpHandleHeaderFooter(WpContext* context, const WpCodeEntry* row, char* tagText) {
  if (tagText == nullptr) return HeaderFooterForward(context, row);
  return HeaderFooterBackward(context, row, tagText);
}

std::uint16_t WpHandleComment(WpContext* context, const WpCodeEntry* row, char* tagText) {
  if (tagText == nullptr) return CommentForward(context, row);
  return CommentBackward(context, row, tagText);
}
