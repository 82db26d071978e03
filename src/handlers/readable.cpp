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
  return WpWriteCodeTag(context, code, subcode, *WpRowById(WP_ID_NEW));
}

std::uint16_t WpWriteFormatted(WpContext* context, const char* text, int length) {
  if (length < 0) return WP_ERR_CORRUPT;
  return WpWriteBytes(context, text, static_cast<std::size_t>(length));
}
