// The forward scanner: one step turns one byte of text, one double-byte
// pair or one function code of the document area into tagged text.
#include <array>
#include <cstring>

#include "backward/backward.h"
#include "forward/forward.h"
#include "handlers/handlers.h"

namespace {

constexpr std::uint16_t kWrapColumn = 64;
// A tag is "[" and at most 1022 characters, its "]" included.
constexpr std::size_t kTagLookAhead = 1022;

bool Printable(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }

// "[SFUNC:xx]" for one byte, the form that comes back as the byte itself.
std::uint16_t WriteByteTag(WpContext* context, std::uint8_t byte) {
  const WpNameText head = WpColonHead(*WpRowById(WP_ID_SFUNC));
  std::array<char, WP_NAME_SIZE + 4> tag{};
  std::memcpy(tag.data(), head.data(), head.size);
  char* end = tag.data() + head.size;
  WpByteToHex(byte, end);
  end[2] = ']';
  return WpWriteBytes(context, tag.data(), head.size + 3);
}

// A space read as text: past column 64 and followed by a non-space it
// becomes a newline, which comes back as a soft return.
std::uint16_t WriteSpace(WpContext* context) {
  std::uint8_t out = ' ';
  std::uint16_t lookRc = WP_RC_OK;
  if (context->outputColumn > kWrapColumn) {
    const std::uint8_t next = WpReadByte(context, &lookRc);
    // A stop request still delivers a valid byte: keep it for the reader.
    if (lookRc == WP_RC_OK || lookRc == WP_RC_CANCEL) {
      WpUnreadByte(context, next);
      if (next != ' ') out = '\n';
    }
  }
  const std::uint16_t rc = WpWriteByte(context, out);
  if (rc != WP_RC_OK) return rc;
  return lookRc == WP_RC_CANCEL ? lookRc : WP_RC_OK;
}

// Unlisted codes are served through a row of their own: only the tag name
// and the code are read by their handlers.
std::uint16_t CallUnlisted(WpContext* context, std::uint16_t nameId, std::uint8_t code, WpHandler handler) {
  WpCodeEntry row{};
  const std::string_view name = WpTagName(nameId);
  std::memcpy(row.name.data(), name.data(), name.size());
  row.code = code;
  row.handler = handler;
  return handler(context, &row, nullptr);
}

std::uint16_t ConvertCode(WpContext* context, std::uint8_t code) {
  if (code == 0x00) return CallUnlisted(context, WP_ID_SFUNC, code, WpHandleUnlistedSingle);
  const WpCodeEntry* row = WpFindCode(code, 0);
  // A variable-length code's row of subcode 0 takes the whole code byte
  // when it is a group row; otherwise the subcode chooses the row.
  if (row != nullptr && (code < WP5_FIRST_VARIABLE || WpHasFact(*row, WP_GROUP)))
    return row->handler(context, row, nullptr);
  if (code < WP5_FIRST_FIXED) return CallUnlisted(context, WP_ID_SFUNC, code, WpHandleUnlistedSingle);
  if (code < WP5_FIRST_VARIABLE) return CallUnlisted(context, WP_ID_FFUNC, code, WpHandleFixed);
  std::uint16_t rc = WP_RC_OK;
  const std::uint8_t subcode = WpReadByte(context, &rc);
  if (rc != WP_RC_OK) return rc;
  const WpCodeEntry* member = WpFindCode(code, subcode);
  if (member != nullptr) return member->handler(context, member, nullptr);
  return WpWriteCodeTag(context, code, subcode, *WpRowById(WP_ID_NEW));
}

// Text of a document of file type 58: single spaces, 0x21 + a single-byte
// character, 0x22 + a character without a Shift_JIS form, else JIS pairs.
std::uint16_t ConvertDoubleByteText(WpContext* context, std::uint8_t first) {
  if (first == ' ') return WriteSpace(context);
  std::uint16_t rc = WP_RC_OK;
  const std::uint8_t second = WpReadByte(context, &rc);
  if (rc != WP_RC_OK) return rc;
  if (first == 0x21) {
    if (second == '[') return WpWriteTextBracket(context);
    // Backward, only printable bytes and half-width katakana come back as
    // this single-byte form; a control byte or a Shift_JIS lead byte would
    // start a pair and take the next byte with it. Such bytes go out as
    // codes of their own, which come back as the two bytes they were.
    if (!Printable(second) && !(second >= 0xA1 && second <= 0xDF)) {
      rc = WriteByteTag(context, 0x21);
      return rc != WP_RC_OK ? rc : WriteByteTag(context, second);
    }
    return WpWriteByte(context, second);
  }
  if (first == 0x22) {
    const WpNameText head = WpColonHead(*WpRowById(WP_ID_CHAR));
    std::array<char, WP_NAME_SIZE + 16> tag{};
    std::memcpy(tag.data(), head.data(), head.size);
    char* end = tag.data() + head.size;
    const std::uint8_t bytes[4] = {WP5_EXTENDED_CHARACTER, 0x22, second, WP5_EXTENDED_CHARACTER};
    end = WpBytesToHex(bytes, sizeof bytes, end);
    *end++ = ']';
    return WpWriteBytes(context, tag.data(), static_cast<std::size_t>(end - tag.data()));
  }
  auto s2 = static_cast<std::uint8_t>(second + ((first & 1) != 0 ? 0x1F : 0x7D));
  auto s1 = static_cast<std::uint8_t>((first - 0x23) / 2 + 0x81);
  if (s2 >= 0x7F) ++s2;
  if (s1 >= 0xA0) s1 = static_cast<std::uint8_t>(s1 + 0x40);
  rc = WpWriteByte(context, s1);
  if (rc != WP_RC_OK) return rc;
  return WpWriteByte(context, s2);
}

}  // namespace

std::uint16_t WpWriteTextBracket(WpContext* context) {
  // Double-byte text comes back as pairs: the bracket's own pair, escaped.
  if (context->dbcsDocument) {
    const std::uint16_t rc = WriteByteTag(context, 0x21);
    return rc != WP_RC_OK ? rc : WriteByteTag(context, '[');
  }
  // Look at the text after the bracket: only a run that closes into a tag
  // the backward direction would recognise, or that meets a code (whose
  // tag text is not known here), needs the escape.
  std::array<char, kTagLookAhead + 2> candidate{};
  candidate[0] = '[';
  std::size_t taken = 0;
  bool escape = false;
  std::uint16_t failure = WP_RC_OK;
  while (taken < kTagLookAhead) {
    std::uint16_t rc = WP_RC_OK;
    const std::uint8_t byte = WpReadByte(context, &rc);
    if (rc != WP_RC_OK && rc != WP_RC_CANCEL) {
      if (rc != WP_RC_EOF) failure = rc;
      break;
    }
    candidate[1 + taken++] = static_cast<char>(byte);
    if (rc == WP_RC_CANCEL) {
      failure = rc;
      break;
    }
    if (byte == ']') {
      escape = WpMatchTagText(candidate.data(), 1 + taken) != nullptr;
      break;
    }
    if (byte == '[') break;
    if (!Printable(byte)) {
      escape = true;
      break;
    }
  }
  for (std::size_t i = taken; i != 0; --i) WpUnreadByte(context, static_cast<std::uint8_t>(candidate[i]));
  if (failure != WP_RC_OK && failure != WP_RC_CANCEL) return failure;
  // Stopped before the look-ahead could decide: the escape is always safe.
  if (failure == WP_RC_CANCEL) escape = true;
  const std::uint16_t rc = escape ? WriteByteTag(context, '[') : WpWriteByte(context, '[');
  return rc != WP_RC_OK ? rc : failure;
}

std::size_t WpForwardPlainText(WpContext* context, std::size_t limit) {
  if (context->dbcsDocument) return 0;
  const WpPlainBytes span = WpPlainSpan(context);
  const std::size_t size = span.size < limit ? span.size : limit;
  // Spaces go along while they are written at or below the wrap column; a
  // space past it is left to the step and its look-ahead.
  const std::uint16_t column = context->outputColumn;
  const std::size_t spaced = column <= kWrapColumn ? kWrapColumn + 1u - column : 0;
  std::size_t n = WpPlainTextLength(span.data, spaced < size ? spaced : size, true);
  if (n == spaced && n < size) n += WpPlainTextLength(span.data + n, size - n, false);
  WpMovePlain(context, n);
  return n;
}

std::uint16_t WpForwardStep(WpContext* context) {
  std::uint16_t rc = WP_RC_OK;
  const std::uint8_t byte = WpReadByte(context, &rc);
  if (rc != WP_RC_OK) return rc;
  if (Printable(byte)) {
    if (context->dbcsDocument) return ConvertDoubleByteText(context, byte);
    if (byte == ' ') return WriteSpace(context);
    if (byte == '[') return WpWriteTextBracket(context);
    return WpWriteByte(context, byte);
  }
  rc = ConvertCode(context, byte);
  // The code byte was read: an input that ends now ends inside the code.
  return rc == WP_RC_EOF ? WP_ERR_CORRUPT : rc;
}
