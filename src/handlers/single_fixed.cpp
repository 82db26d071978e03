// Single-byte codes (fixed tag texts, some of them plain text or nothing)
// and the fixed-length codes 0xC1..0xCF: bare names rebuilt with fixed
// values on the way back, or every byte kept in hex.
#include <array>
#include <cstdio>
#include <cstring>

#include "forward/forward.h"
#include "handlers/handlers.h"

namespace {

constexpr std::uint8_t kAttrOn = WP5_ATTRIBUTE_ON;
constexpr std::uint8_t kAttrOff = WP5_ATTRIBUTE_OFF;

// The attribute row's name in one letter case: upper for on, lower for off.
std::uint16_t WriteAttributeName(WpContext* context, std::uint8_t attribute, bool upper) {
  // A tag from WpAttributeTag goes first; the name is built from the code table only when that
  // returns an empty text.
  if (const std::string_view tag = WpAttributeTag(attribute, upper); !tag.empty())
    return WpWriteBytes(context, tag.data(), tag.size());
  // Off codes are looked up under the on code too, so one row serves both and only the letter case
  // tells them apart on the way back.
  const WpCodeEntry* row = WpFindCode(kAttrOn, attribute);
  if (row == nullptr) return WP_ERR_CORRUPT;
  const WpNameText name = WpTagHead(WpNameView(*row), upper ? WpNameCase::Upper : WpNameCase::Lower, WpNameEnd::Keep);
  return WpWriteBytes(context, name.data(), name.size);
}

// The row's tag as it stands, on a line of its own where the row says so.
std::uint16_t WriteRowName(WpContext* context, const WpCodeEntry* row) {
  std::uint16_t rc = WpHasFact(*row, WP_LINE_BEFORE) ? WpWriteByte(context, '\n') : WP_RC_OK;
  const std::string_view name = WpNameView(*row);
  if (rc == WP_RC_OK) rc = WpWriteBytes(context, name.data(), name.size());
  return rc != WP_RC_OK ? rc : WpWriteLineEnd(context, *row);
}

}  // namespace

std::uint16_t WpHandleSingle(WpContext* context, const WpCodeEntry* row, char* tagText) {
  // The row alone decides the byte on the way back; the text of the tag is not looked at.
  if (tagText != nullptr) return WpWriteByte(context, row->code);
  return WriteRowName(context, row);
}

std::uint16_t WpHandleUnlistedSingle(WpContext* context, const WpCodeEntry* row, char* tagText) {
  if (tagText != nullptr) {
    std::string_view payload;
    if (!WpTagPayload(tagText, &payload)) return WP_RC_OK;
    // One byte: the first two digits; an empty payload writes nothing.
    return WpWriteHexPayload(context, payload.substr(0, 2));
  }
  // The four places beyond the name hold two hex digits, "]" and the zero that snprintf adds. Code
  // 0x0b gives "0b]", so m is 3 and the zero is not written out.
  std::array<char, WP_NAME_SIZE + 4> tag{};
  const WpNameText head = WpColonHead(*row);
  std::memcpy(tag.data(), head.data(), head.size);
  const std::size_t n = head.size;
  const int m = std::snprintf(tag.data() + n, tag.size() - n, "%02x%c", row->code, ']');
  return WpWriteBytes(context, tag.data(), n + static_cast<std::size_t>(m));
}

std::uint16_t WpHandleFixed(WpContext* context, const WpCodeEntry* row, char* tagText) {
  if (tagText != nullptr) {
    std::string_view payload;
    if (!WpTagPayload(tagText, &payload)) return WP_RC_OK;
    // The payload begins with the digits of the code itself, so no code byte is written separately
    // here.
    return WpWriteHexPayload(context, payload);
  }
  std::array<char, WP_NAME_SIZE + 4> tag{};
  const WpNameText head = WpColonHead(*row);
  std::memcpy(tag.data(), head.data(), head.size);
  const std::size_t n = head.size;
  // No "]" yet: WpWriteHexRun adds the remaining bytes as hex and closes the tag. That run has to
  // reach the code's last byte, because the way back writes the payload and nothing more.
  const int m = std::snprintf(tag.data() + n, tag.size() - n, "%02x", row->code);
  const std::uint16_t rc = WpWriteBytes(context, tag.data(), n + static_cast<std::size_t>(m));
  if (rc != WP_RC_OK) return rc;
  return WpWriteHexRun(context, Wp5FixedLength(row->code));
}

std::uint16_t WpHandleAttrOn(WpContext* context, const WpCodeEntry* row, char* tagText) {
  if (tagText != nullptr) {
    // The case of the first letter after "[" picks the code: "[B" gives the on code, "[b" the off
    // code. Anything outside A to Z, or a text without "[", counts as off.
    const char first = tagText[0] == '[' ? tagText[1] : '\0';
    const std::uint8_t code = (first >= 'A' && first <= 'Z') ? kAttrOn : kAttrOff;
    const std::array<std::uint8_t, 3> bytes{code, row->subcode, code};
    return WpWriteBytes(context, bytes.data(), bytes.size());
  }
  // Both bytes after the code are taken, the attribute number and the closing byte, so that
  // reading goes on behind the code; only the number is used.
  std::array<std::uint8_t, 2> bytes{};
  const std::uint16_t rc = WpReadBytes(context, bytes.data(), 2, 2);
  if (rc != WP_RC_OK) return rc;
  return WriteAttributeName(context, bytes[0], true);
}

std::uint16_t WpHandleAttrOff(WpContext* context, const WpCodeEntry*, char* tagText) {
  // Tags are not turned back here: WpHandleAttrOn writes the off code as well.
  if (tagText != nullptr) return WP_ERR_CORRUPT;
  std::array<std::uint8_t, 2> bytes{};
  const std::uint16_t rc = WpReadBytes(context, bytes.data(), 2, 2);
  if (rc != WP_RC_OK) return rc;
  return WriteAttributeName(context, bytes[0], false);
}

std::uint16_t WpHandleFixedChar(WpContext* context, const WpCodeEntry*, char* tagText) {
  // Forward leaves plain text and no tag, so there is nothing to rebuild a code from.
  if (tagText != nullptr) return WP_ERR_CORRUPT;
  std::array<std::uint8_t, 6> bytes{};
  const std::uint16_t rc = WpReadBytes(context, bytes.data(), 6, 6);
  if (rc != WP_RC_OK) return rc;
  // The character becomes text; a "[" must not open a tag on the way back.
  if (bytes[1] == '[') return WpWriteTextBracket(context);
  return WpWriteByte(context, bytes[1]);
}

std::uint16_t WpHandleTabGroup(WpContext* context, const WpCodeEntry* row, char* tagText) {
  if (tagText != nullptr) {
    // The kind goes into the top three bits, where the forward direction finds it: subcode 2 gives
    // 2 * 32 + 8 = 72, and 72 >> 5 is 2 again. The low five bits and the six bytes after them get
    // fixed values, so what the document held there is not kept.
    const std::array<std::uint8_t, 9> bytes{
        WP5_TAB_GROUP, static_cast<std::uint8_t>(row->subcode * 32 + 8), 0, 0, 0, 0, 0, 0, WP5_TAB_GROUP};
    return WpWriteBytes(context, bytes.data(), bytes.size());
  }
  std::array<std::uint8_t, 8> bytes{};
  const std::uint16_t rc = WpReadBytes(context, bytes.data(), 8, 8);
  if (rc != WP_RC_OK) return rc;
  // The row passed in does not tell the kind; the top three bits of the first byte do, giving 0 to
  // 7.
  const WpCodeEntry* kind = WpFindCode(WP5_TAB_GROUP, static_cast<std::uint8_t>(bytes[0] >> 5));
  if (kind == nullptr) return WP_RC_OK;  // kinds without a row vanish
  return WriteRowName(context, kind);
}

std::uint16_t WpHandleIndent(WpContext* context, const WpCodeEntry* row, char* tagText) {
  if (tagText != nullptr) {
    // Only the subcode survives the round trip; the eight bytes between it and the closing code
    // come back as zero.
    const std::array<std::uint8_t, 11> bytes{WP5_INDENT, row->subcode, 0, 0, 0, 0, 0, 0, 0, 0, WP5_INDENT};
    return WpWriteBytes(context, bytes.data(), bytes.size());
  }
  std::array<std::uint8_t, 10> bytes{};
  const std::uint16_t rc = WpReadBytes(context, bytes.data(), 10, 49);
  if (rc != WP_RC_OK) return rc;
  // Just the lowest bit selects the row, so a first byte of 3 is treated like 1. Unlike a tab
  // kind, an indent without a row stops the conversion with an error.
  const WpCodeEntry* indent = WpFindCode(WP5_INDENT, static_cast<std::uint8_t>(bytes[0] & 1));
  if (indent == nullptr) return WP_ERR_CORRUPT;
  return WriteRowName(context, indent);
}

std::uint16_t WpHandleEndIndent(WpContext* context, const WpCodeEntry* row, char* tagText) {
  if (tagText != nullptr) {
    // The four data bytes are rebuilt as zero, since the tag is a bare name and carries no values.
    const std::array<std::uint8_t, 6> bytes{WP5_END_INDENT, 0, 0, 0, 0, WP5_END_INDENT};
    return WpWriteBytes(context, bytes.data(), bytes.size());
  }
  // Four data bytes and the closing code are read to move past the code; their values do not
  // affect the tag.
  std::array<std::uint8_t, 5> bytes{};
  const std::uint16_t rc = WpReadBytes(context, bytes.data(), 5, 5);
  if (rc != WP_RC_OK) return rc;
  return WriteRowName(context, row);
}
