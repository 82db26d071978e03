#include "handlers/readable.h"

#include "codes/code_table.h"
#include "handlers/handlers.h"

std::uint16_t WpReadCodeBody(WpContext* context, std::uint8_t* body, std::uint16_t limit, std::uint16_t* length) {
  const std::uint16_t rc = WpReadWord(context, length);
  if (rc != WP_RC_OK) return rc;
  return WpReadBytes(context, body, *length, limit);
}

std::uint16_t WpWriteCodeLossless(WpContext* context, std::uint8_t code, std::uint8_t subcode, const std::uint8_t* body,
                                  std::uint16_t length) {
  // The generic writer reads the code from the input; the stack must take
  // the whole body and the length word at once.
  if (context->pushCount + static_cast<std::size_t>(length) + 2 > WP_PUSH_STACK_SIZE) return WP_ERR_CORRUPT;
  for (std::size_t i = length; i > 0; --i) WpUnreadByte(context, body[i - 1]);
  WpUnreadByte(context, static_cast<std::uint8_t>(length >> 8));
  WpUnreadByte(context, static_cast<std::uint8_t>(length & 0xFF));
  return WpWriteCodeTag(context, code, subcode, WpTagName(WP_ID_NEW));
}

std::int32_t WpDecimalValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

WpNameText WpTagHead(std::string_view name, WpNameCase fold, WpNameEnd end) {
  WpNameText out{};
  name = name.substr(0, WP_NAME_SIZE);
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (fold == WpNameCase::Upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (fold == WpNameCase::Lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out[i] = c;
  }
  if (!name.empty() && end == WpNameEnd::Colon) out[name.size() - 1] = ':';
  if (!name.empty() && end == WpNameEnd::Drop) out[name.size() - 1] = '\0';
  return out;
}

std::uint16_t WpWriteFormatted(WpContext* context, const char* text, int length) {
  if (length < 0) return WP_ERR_CORRUPT;
  return WpWriteBytes(context, text, static_cast<std::size_t>(length));
}
