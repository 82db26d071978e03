#include "charsets/charsets.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "forward/forward.h"
#include "handlers/handlers.h"
#include "zamhost.h"

namespace {

// WordPerfect 5.x has the character sets 0 to 12.
constexpr std::uint8_t kLastCharacterSet = 12;
// A text byte 0xFF, in the OEM code pages a no-break space, becomes the
// hard space code: no table has the byte, and a bare 0xFF in a document
// would start a variable-length code.
constexpr std::uint8_t kHardSpace = 0xA0;

std::uint16_t WriteExtended(WpContext* context, const WpCharMapEntry& entry) {
  const std::uint8_t code[4] = {0xC0, entry.character, entry.set, 0xC0};
  return WpWriteBytes(context, code, sizeof code);
}

std::uint16_t WriteCharTag(WpContext* context, const WpCodeEntry* row, const std::uint8_t* bytes) {
  const WpNameText head = WpColonHead(row != nullptr ? *row : *WpRowById(WP_ID_CHAR));
  char tag[WP_NAME_SIZE + 16];
  std::memcpy(tag, head.data(), head.size);
  char* end = tag + head.size;
  const std::uint8_t code[4] = {0xC0, bytes[0], bytes[1], bytes[2]};
  end = WpBytesToHex(code, sizeof code, end);
  *end++ = ']';
  return WpWriteBytes(context, tag, static_cast<std::size_t>(end - tag));
}

// Shift_JIS pair to the document's double-byte form (the JIS X 0208 code
// with 2 added to its first byte), in 8-bit arithmetic.
std::uint16_t WriteDoubleByte(WpContext* context, std::uint8_t b, std::uint8_t t) {
  if (t >= 0x7F) t = static_cast<std::uint8_t>(t - 1);
  if (b >= 0xA0) b = static_cast<std::uint8_t>(b - 0x40);
  if (t < 0x9E) {
    t = static_cast<std::uint8_t>(t - 0x1F);
    b = static_cast<std::uint8_t>(2 * b - 0xDF);
  } else {
    t = static_cast<std::uint8_t>(t - 0x7D);
    b = static_cast<std::uint8_t>(2 * b - 0xDE);
  }
  const std::uint16_t rc = WpWriteByte(context, b);
  return rc != WP_RC_OK ? rc : WpWriteByte(context, t);
}

}  // namespace

const WpCharMap& WpCharMapFor(unsigned codePage) {
  switch (codePage) {
    case 437: return WpCharMap437;
    case 813: return WpCharMap813;
    case 869: return WpCharMap869;
    default: return WpCharMapDefault;
  }
}

void WpSelectCharMap(WpContext* context, unsigned codePage) { context->charMap = &WpCharMapFor(codePage); }

std::uint16_t WpHandleChar(WpContext* context, const WpCodeEntry* row, char* tagText) {
  if (tagText == nullptr) {
    std::uint8_t bytes[3];
    const std::uint16_t rc = WpReadBytes(context, bytes, 3, 3);
    if (rc != WP_RC_OK) return rc;
    // A PC byte 0x80..0xFE in a double-byte document would be read back as
    // half of a Shift_JIS pair or as a single byte, so there the tag it is.
    if (!context->dbcsDocument) {
      if (const WpCharMapEntry* entry = WpLookupCharacter(context, bytes[0], bytes[1]))
        return WpWriteByte(context, entry->pc);
    }
    return WriteCharTag(context, row, bytes);
  }
  std::string_view payload;
  if (!WpTagPayload(tagText, &payload)) return WP_RC_OK;
  // "c022xxc0" is also a real character 0x22 of set xx; it is the
  // double-byte form 0x22 xx only where xx is no character set.
  if (context->dbcsHost && payload.size() >= 6 && WpHexToByte(payload[2], payload[3]) == 0x22) {
    const std::uint8_t second = WpHexToByte(payload[4], payload[5]);
    if (second > kLastCharacterSet) {
      const std::uint16_t rc = WpWriteByte(context, 0x22);
      return rc != WP_RC_OK ? rc : WpWriteByte(context, second);
    }
  }
  return WpWriteHexPayload(context, payload);
}

std::uint16_t WpEncodeTextByte(WpContext* context, std::uint8_t byte) {
  std::uint16_t rc = WP_RC_OK;
  if (byte == 0x1A) {
    // The end-of-file mark of old editors: at the very end it ends the run.
    const std::uint8_t next = WpReadByte(context, &rc);
    if (rc != WP_RC_OK) return rc;
    WpUnreadByte(context, next);
  }
  if (context->dbcsHost) {
    // A byte that cannot lead a pair (half-width katakana, say) is one
    // character of its own, in the document's single-byte form.
    if (byte >= 0x80 && !IsDBCSLeadByte(byte)) {
      rc = WpWriteByte(context, 0x21);
      return rc != WP_RC_OK ? rc : WpWriteByte(context, byte);
    }
    const std::uint8_t trail = WpReadByte(context, &rc);
    if (rc != WP_RC_OK) return rc;
    return WriteDoubleByte(context, byte, trail);
  }
  if (byte == 0xFF) return WpWriteByte(context, kHardSpace);
  if (const WpCharMapEntry* entry = WpLookupPc(context, byte)) return WriteExtended(context, *entry);
  return WP_RC_OK;  // control bytes and 0x7F are dropped
}

std::uint16_t WpRecodeRun(WpContext* context, const std::uint8_t* bytes, std::uint16_t count) {
  std::uint16_t rc = WP_RC_OK;
  for (std::size_t i = 0; i < count && rc == WP_RC_OK;) {
    if (bytes[i] != 0xC0) {
      rc = WpWriteByte(context, bytes[i]);
      ++i;
      continue;
    }
    // The caller's count stops at a zero byte, which may be the character
    // number; the three bytes after 0xC0 are in its buffer all the same.
    if (const WpCharMapEntry* entry = WpLookupCharacter(context, bytes[i + 1], bytes[i + 2])) {
      rc = WpWriteByte(context, entry->pc);
    } else {
      rc = WpWriteBytes(context, bytes + i, 4);
    }
    i += 4;
  }
  return rc;
}
