// Footnotes and endnotes: the whole head travels as hex in the start tag,
// the note's text as tagged text; back, the code is rebuilt around the
// translated text with new lengths.
#include <array>

#include "handlers/handlers.h"
#include "handlers/text_codes.h"

namespace {

constexpr std::uint8_t kNoteCode = WP5_NOTE_GROUP;
constexpr std::uint8_t kFootnoteSubcode = WP5_FOOTNOTE;
constexpr std::uint8_t kEndnoteSubcode = WP5_ENDNOTE;
constexpr std::uint16_t kFootnoteFixedHead = WP5_FOOTNOTE_FIXED_HEAD;
constexpr std::uint16_t kEndnoteHeadSize = WP5_ENDNOTE_HEAD_SIZE;

// The digits of a note's fixed head, written in one piece.
template <std::size_t N>
std::uint16_t WriteHex(WpContext* context, const std::array<std::uint8_t, N>& bytes) {
  std::array<char, 2 * N> digits{};
  WpBytesToHex(bytes.data(), bytes.size(), digits.data());
  return WpWriteBytes(context, digits.data(), digits.size());
}

std::uint16_t WriteStartName(WpContext* context, const WpCodeEntry& row) {
  const WpNameText name = WpStartTagHead(row);
  return WpWriteBytes(context, name.data(), name.size);
}

std::uint16_t FootnoteForward(WpContext* context, const WpCodeEntry* row) {
  std::uint16_t length = 0;
  std::uint16_t rc = WpReadWord(context, &length);
  if (rc != WP_RC_OK) return rc;
  std::array<std::uint8_t, kFootnoteFixedHead> head{};
  rc = WpReadBytes(context, head.data(), kFootnoteFixedHead, length);
  if (rc != WP_RC_OK) return rc;
  length = static_cast<std::uint16_t>(length - kFootnoteFixedHead);
  // The rest of the head, sized by the count byte read unsigned (9 to 521
  // bytes); a head that runs past the code is a corrupt note.
  const auto rest = static_cast<std::uint16_t>(Wp5FootnoteHeadRest(head[WP5_FOOTNOTE_COUNT]));
  if (rest > length) return WP_ERR_CORRUPT;
  // A head whose hex would make the start tag longer than the backward
  // direction reads a tag (counts above 245): the code travels whole.
  if (WpNameView(*row).size() + 2 * static_cast<std::size_t>(kFootnoteFixedHead + rest) > WP_TAG_BUFFER_SIZE - 2) {
    const auto total = static_cast<std::uint16_t>(length + kFootnoteFixedHead);
    for (std::size_t i = head.size(); i > 0; --i) WpUnreadByte(context, head[i - 1]);
    WpUnreadByte(context, static_cast<std::uint8_t>(total >> 8));
    WpUnreadByte(context, static_cast<std::uint8_t>(total & 0xFF));
    return WpWriteCodeTag(context, kNoteCode, kFootnoteSubcode, *WpRowById(WP_ID_NEW));
  }
  length = static_cast<std::uint16_t>(length - rest);
  rc = WriteStartName(context, *row);
  if (rc == WP_RC_OK) rc = WriteHex(context, head);
  // The rest of the head as hex, closed by "]".
  if (rc == WP_RC_OK) rc = WpWriteHexRun(context, rest);
  if (rc == WP_RC_OK) rc = WpWriteEmbeddedText(context, length);
  if (rc == WP_RC_OK) rc = WpWriteEndTag(context, *row);
  return rc;
}

std::uint16_t EndnoteForward(WpContext* context, const WpCodeEntry* row) {
  std::uint16_t length = 0;
  std::uint16_t rc = WpReadWord(context, &length);
  if (rc != WP_RC_OK) return rc;
  std::array<std::uint8_t, kEndnoteHeadSize> head{};
  rc = WpReadBytes(context, head.data(), kEndnoteHeadSize, length);
  if (rc != WP_RC_OK) return rc;
  rc = WriteStartName(context, *row);
  if (rc == WP_RC_OK) rc = WriteHex(context, head);
  if (rc == WP_RC_OK) rc = WpWriteByte(context, ']');
  if (rc == WP_RC_OK) rc = WpWriteEmbeddedText(context, static_cast<std::uint16_t>(length - kEndnoteHeadSize));
  if (rc == WP_RC_OK) rc = WpWriteEndTag(context, *row);
  return rc;
}

// Both notes back: the decoded payload is the head, whatever its size.
std::uint16_t NoteBackward(WpContext* context, const WpCodeEntry* row, const char* tagText, std::uint8_t subcode) {
  std::string_view payload;
  if (!WpTagPayload(tagText, &payload)) return WP_RC_OK;  // a stray end tag
  // The payload of a tag from the tag buffer decodes in full.
  std::array<std::uint8_t, WP_HEAD_FROM_TAG_SIZE> head{};
  const std::size_t headSize = WpDecodeHex(payload, head.data(), head.size());
  const WpEmbedDepthHold depth(context);
  WpCodeBuffer buffer;
  std::size_t size = 0;
  const std::uint16_t rc =
      WpReadCodeText(context, std::span(head.data(), headSize), WP_CODE_BUFFER_SIZE, row, &buffer, &size);
  if (rc != WP_RC_OK) return rc;
  return WpWriteCode(context, kNoteCode, subcode, buffer.data, static_cast<std::uint16_t>(size));
}

std::uint16_t FootnoteAction(WpContext* context, const WpCodeEntry* groupRow) {
  return FootnoteForward(context, groupRow);
}

}  // namespace

std::uint16_t WpHandleNoteGroup(WpContext* context, const WpCodeEntry* row, char* tagText) {
  if (tagText == nullptr) return WpDispatchGroup(context, row, FootnoteAction);
  return NoteBackward(context, row, tagText, kFootnoteSubcode);
}

std::uint16_t WpHandleEndnote(WpContext* context, const WpCodeEntry* row, char* tagText) {
  if (tagText == nullptr) return EndnoteForward(context, row);
  return NoteBackward(context, row, tagText, kEndnoteSubcode);
}
