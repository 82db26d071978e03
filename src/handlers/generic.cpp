// Variable-length codes carried as opaque hex: the generic tag and its
// continuation lines, the hex run and payload decoder shared by every
// handler that spells bytes in hex, the rebuild of a code from its parts,
// the group dispatch, and the few small codes with a readable form (date,
// conditional end of page) or none at all (format group).
#include <algorithm>
#include <array>
#include <cstring>

#include "handlers/handlers.h"

namespace {

// Longest generic head: a 20-character name, the colon and eight digits.
constexpr std::size_t kHeadSize = WP_NAME_SIZE + 16;
constexpr std::size_t kRunBytes = 100;

constexpr std::uint16_t kDateLimit = 512;
constexpr std::uint16_t kCndlEopLimit = 49;
// The date code the backward direction rebuilds: 64 bytes of text padded
// with zeros, so L = 68.
constexpr std::uint16_t kDateTextSize = 64;
constexpr std::uint16_t kDateLength = kDateTextSize + 4;

std::uint16_t WriteHead(WpContext* context, std::uint8_t code, std::uint8_t subcode, std::uint16_t length,
                        const WpCodeEntry& nameRow) {
  const WpNameText opening = WpColonHead(nameRow);
  std::array<char, kHeadSize> head{};
  std::memcpy(head.data(), opening.data(), opening.size);
  char* end = head.data() + opening.size;
  const std::uint8_t bytes[4] = {code, subcode, static_cast<std::uint8_t>(length & 0xFFu),
                                 static_cast<std::uint8_t>(length >> 8)};
  end = WpBytesToHex(bytes, sizeof bytes, end);
  return WpWriteBytes(context, head.data(), static_cast<std::size_t>(end - head.data()));
}

// The body of a generic tag after its head: runs of at most 100 bytes, each
// closed by "]", the later ones on "[Cont:" lines, each line ended as its
// row says.
template <typename RunWriter>
std::uint16_t WriteRuns(WpContext* context, const WpCodeEntry& nameRow, std::uint16_t length, RunWriter writeRun) {
  const WpCodeEntry& cont = *WpRowById(WP_ID_CONT);
  const WpNameText contHead = WpColonHead(cont);
  const WpCodeEntry* line = &nameRow;
  std::uint16_t rc = WP_RC_OK;
  if (length == 0) {
    rc = WpWriteByte(context, ']');
    if (rc != WP_RC_OK) return rc;
  }
  std::uint16_t remaining = length;
  while (remaining != 0) {
    const std::uint16_t n = remaining <= kRunBytes ? remaining : kRunBytes;
    remaining = static_cast<std::uint16_t>(remaining - n);
    rc = writeRun(n);
    if (rc != WP_RC_OK) return rc;
    if (remaining != 0) {
      rc = WpWriteLineEnd(context, *line);
      if (rc == WP_RC_OK) rc = WpWriteBytes(context, contHead.data(), contHead.size);
      if (rc != WP_RC_OK) return rc;
      line = &cont;
    }
  }
  return WpWriteLineEnd(context, *line);
}

// The whole generic tag of a code whose bytes after its length word are at
// data, where it surely fits the write area: written there in one piece,
// as WriteHead and WriteRuns would leave it. False, with nothing done,
// where that is not so.
bool WriteTagOfBytes(WpContext* context, std::uint8_t code, std::uint8_t subcode, std::uint16_t length,
                     const std::uint8_t* data, const WpCodeEntry& nameRow) {
  const WpCodeEntry& cont = *WpRowById(WP_ID_CONT);
  const WpNameText head = WpColonHead(nameRow);
  const WpNameText contHead = WpColonHead(cont);
  // At most: head, its digits, the data's digits, a "]" and a line end a
  // run (one run for no data), "[Cont:" before every run but the first.
  const std::size_t runs = length == 0 ? 1 : (length + kRunBytes - 1) / kRunBytes;
  const std::size_t most = head.size + 8 + 2 * static_cast<std::size_t>(length) + 2 * runs + (runs - 1) * contHead.size;
  if (most > context->writeCapacity - context->writeCount) return false;
  char* const start = reinterpret_cast<char*>(context->writePosition);
  char* out = start;
  const char* afterNewline = nullptr;
  std::memcpy(out, head.data(), head.size);
  const std::array<std::uint8_t, 4> bytes{code, subcode, static_cast<std::uint8_t>(length & 0xFFu),
                                          static_cast<std::uint8_t>(length >> 8)};
  out = WpBytesToHex(bytes.data(), bytes.size(), out + head.size);
  if (length == 0) *out++ = ']';
  bool lineEnd = WpHasFact(nameRow, WP_LINE_AFTER);
  for (std::size_t left = length; left != 0;) {
    const std::size_t n = left < kRunBytes ? left : kRunBytes;
    out = WpBytesToHex(data, n, out);
    *out++ = ']';
    data += n;
    left -= n;
    if (left == 0) break;
    if (lineEnd) {
      *out++ = '\n';
      afterNewline = out;
    }
    std::memcpy(out, contHead.data(), contHead.size);
    out += contHead.size;
    lineEnd = WpHasFact(cont, WP_LINE_AFTER);
  }
  if (lineEnd) {
    *out++ = '\n';
    afterNewline = out;
  }
  const auto written = static_cast<std::size_t>(out - start);
  context->writePosition += written;
  context->writeCount += static_cast<std::uint32_t>(written);
  context->outputColumn = afterNewline != nullptr ? static_cast<std::uint16_t>(out - afterNewline)
                                                  : static_cast<std::uint16_t>(context->outputColumn + written);
  return true;
}

// One run of at most 100 bytes from memory, closed by "]".
std::uint16_t WriteHexBytes(WpContext* context, const std::uint8_t* bytes, std::uint16_t count) {
  std::array<char, 2 * kRunBytes + 1> digits{};
  char* end = WpBytesToHex(bytes, count, digits.data());
  *end++ = ']';
  return WpWriteBytes(context, digits.data(), static_cast<std::size_t>(end - digits.data()));
}

// A code already read into memory (length word excluded), written exactly
// as WpWriteCodeTag would have written it from the input.
std::uint16_t WriteCodeTagFromBytes(WpContext* context, std::uint8_t code, std::uint8_t subcode, std::uint16_t length,
                                    const std::uint8_t* data, const WpCodeEntry& nameRow) {
  if (WriteTagOfBytes(context, code, subcode, length, data, nameRow)) return WP_RC_OK;
  std::uint16_t rc = WriteHead(context, code, subcode, length, nameRow);
  if (rc != WP_RC_OK) return rc;
  const std::uint8_t* next = data;
  return WriteRuns(context, nameRow, length, [&](std::uint16_t n) {
    const std::uint16_t runRc = WriteHexBytes(context, next, n);
    next += n;
    return runRc;
  });
}

// The readable date tag keeps only what the backward direction rebuilds:
// L = 68, its own trailing bytes, and 64 bytes of text that can stand in a
// tag (printable ASCII without brackets) padded with zeros.
bool DateTravelsReadable(const std::uint8_t* data, std::uint16_t length, std::uint16_t* textLength) {
  if (length != kDateLength) return false;
  const std::uint8_t* trailer = data + kDateTextSize;
  if (trailer[0] != (kDateLength & 0xFF) || trailer[1] != (kDateLength >> 8) || trailer[2] != 0x00 ||
      trailer[3] != 0xD8) {
    return false;
  }
  std::uint16_t n = 0;
  while (n < kDateTextSize && data[n] != 0) {
    const std::uint8_t c = data[n];
    if (c < 0x20 || c > 0x7E || c == '[' || c == ']') return false;
    ++n;
  }
  for (std::uint16_t i = n; i < kDateTextSize; ++i) {
    if (data[i] != 0) return false;
  }
  *textLength = n;
  return true;
}

// A readable tag's prefix: the row's name with ':' for its "]".
std::size_t ReadablePrefix(const WpCodeEntry* row, char* destination) {
  const WpNameText head = WpColonHead(*row);
  std::memcpy(destination, head.data(), head.size);
  return head.size;
}

std::uint16_t SkipBytes(WpContext* context, std::uint16_t count) {
  std::uint16_t rc = WP_RC_OK;
  for (std::uint16_t i = 0; i < count && rc == WP_RC_OK; ++i) WpReadByte(context, &rc);
  return rc;
}

std::uint16_t SkipLengthAndData(WpContext* context) {
  std::uint16_t length = 0;
  const std::uint16_t rc = WpReadWord(context, &length);
  if (rc != WP_RC_OK) return rc;
  return SkipBytes(context, length);
}

std::uint16_t GroupOwnCode(WpContext* context, const WpCodeEntry* groupRow) {
  return WpWriteCodeTag(context, groupRow->code, 0, *groupRow);
}

std::uint16_t DropCode(WpContext* context, const WpCodeEntry*) { return SkipLengthAndData(context); }

std::uint16_t DateForward(WpContext* context, const WpCodeEntry* row) {
  std::uint16_t length = 0;
  std::uint16_t rc = WpReadWord(context, &length);
  if (rc != WP_RC_OK) return rc;
  // Read where it stands when the code is in memory and all there.
  const std::uint8_t* data = length <= kDateLimit ? WpCodeBytes(context, length) : nullptr;
  if (data != nullptr) {
    WpSkipRead(context, length);
  } else {
    data = context->workBuffer;
    rc = WpReadBytes(context, context->workBuffer, length, kDateLimit);
    if (rc != WP_RC_OK) return rc;
  }
  std::uint16_t textLength = 0;
  if (!DateTravelsReadable(data, length, &textLength)) {
    return WriteCodeTagFromBytes(context, row->code, row->subcode, length, data, *WpRowById(WP_ID_NEW));
  }
  // Prefix, text and "]" after the data in the same work buffer.
  char* tag = reinterpret_cast<char*>(context->workBuffer + kDateLimit);
  std::size_t n = ReadablePrefix(row, tag);
  std::memcpy(tag + n, data, textLength);
  n += textLength;
  tag[n++] = ']';
  return WpWriteBytes(context, tag, n);
}

}  // namespace

std::uint16_t WpWriteHexPayload(WpContext* context, std::string_view payload) {
  // Decoded where the bytes go when the write area has room for them all;
  // else in pieces, written as blocks: the same bytes.
  const std::size_t count = payload.size() / 2 + payload.size() % 2;
  if (count <= WpWriteRoom(context)) {
    WpWroteInPlace(context, WpDecodeHex(payload, context->writePosition, count));
    return WP_RC_OK;
  }
  std::array<std::uint8_t, 256> bytes;  // NOLINT(cppcoreguidelines-pro-type-member-init): each piece decoded first
  while (!payload.empty()) {
    const std::string_view piece = payload.substr(0, 2 * bytes.size());
    payload.remove_prefix(piece.size());
    const std::uint16_t rc = WpWriteBytes(context, bytes.data(), WpDecodeHex(piece, bytes.data(), bytes.size()));
    if (rc != WP_RC_OK) return rc;
  }
  return WP_RC_OK;
}

std::uint16_t WpWriteHexRun(WpContext* context, std::uint16_t count) {
  // Bytes of a code in memory have no progress point among them: where
  // they are all there and their digits and "]" fit the write area, they
  // go there directly, as the steps below would leave them (no newline).
  if (const std::uint8_t* data = WpCodeBytes(context, count)) {
    const std::size_t size = 2u * count + 1u;
    if (size <= context->writeCapacity - context->writeCount) {
      char* const out = reinterpret_cast<char*>(context->writePosition);
      *WpBytesToHex(data, count, out) = ']';
      WpSkipRead(context, count);
      context->writePosition += size;
      context->writeCount += static_cast<std::uint32_t>(size);
      context->outputColumn = static_cast<std::uint16_t>(context->outputColumn + size);
      return WP_RC_OK;
    }
  }
  std::array<std::uint8_t, kRunBytes> bytes{};
  std::array<char, 2 * kRunBytes> digits{};
  std::uint16_t rc = WP_RC_OK;
  std::size_t left = count;
  while (left != 0 && rc == WP_RC_OK) {
    std::size_t taken = 0;
    rc = WpReadCounted(context, bytes.data(), std::min(left, bytes.size()), &taken);
    left -= taken;
    // The digits of the bytes read stay written, also after a failed read.
    const std::uint16_t writeRc =
        WpWriteBytes(context, digits.data(),
                     static_cast<std::size_t>(WpBytesToHex(bytes.data(), taken, digits.data()) - digits.data()));
    if (rc == WP_RC_OK && writeRc != WP_RC_OK) return writeRc;
  }
  if (rc == WP_RC_EOF) return WP_ERR_CORRUPT;  // the input ended inside a code
  if (rc != WP_RC_OK) return rc;
  return WpWriteByte(context, ']');
}

std::uint16_t WpWriteCodeTag(WpContext* context, std::uint8_t code, std::uint8_t subcode, const WpCodeEntry& nameRow) {
  std::uint16_t length = 0;
  std::uint16_t rc = WpReadWord(context, &length);
  if (rc != WP_RC_OK) return rc;
  // A code in memory, all there: its tag is written from where it stands.
  if (const std::uint8_t* data = WpCodeBytes(context, length);
      data != nullptr && WriteTagOfBytes(context, code, subcode, length, data, nameRow)) {
    WpSkipRead(context, length);
    return WP_RC_OK;
  }
  rc = WriteHead(context, code, subcode, length, nameRow);
  if (rc != WP_RC_OK) return rc;
  return WriteRuns(context, nameRow, length, [context](std::uint16_t n) { return WpWriteHexRun(context, n); });
}

std::uint16_t WpWriteCode(WpContext* context, std::uint8_t code, std::uint8_t subcode, const std::uint8_t* data,
                          std::uint16_t length) {
  const auto total = static_cast<std::uint16_t>(length + 4);
  const std::array<std::uint8_t, 4> head{code, subcode, static_cast<std::uint8_t>(total & 0xFF),
                                         static_cast<std::uint8_t>(total >> 8)};
  const std::array<std::uint8_t, 4> tail{static_cast<std::uint8_t>(total & 0xFF), static_cast<std::uint8_t>(total >> 8),
                                         subcode, code};
  // In place when the write area has room for the whole code.
  if (head.size() + length + tail.size() <= WpWriteRoom(context)) {
    std::uint8_t* out = context->writePosition;
    std::memcpy(out, head.data(), head.size());
    if (length != 0) std::memmove(out + head.size(), data, length);
    std::memcpy(out + head.size() + length, tail.data(), tail.size());
    WpWroteInPlace(context, head.size() + length + tail.size());
    return WP_RC_OK;
  }
  std::uint16_t rc = WpWriteBytes(context, head.data(), head.size());
  if (rc == WP_RC_OK && length != 0) rc = WpWriteBytes(context, data, length);
  if (rc == WP_RC_OK) rc = WpWriteBytes(context, tail.data(), tail.size());
  return rc;
}

std::uint16_t WpDispatchGroup(WpContext* context, const WpCodeEntry* groupRow, WpGroupAction subcodeZeroAction) {
  std::uint16_t rc = WP_RC_OK;
  const std::uint8_t subcode = WpReadByte(context, &rc);
  if (rc != WP_RC_OK) return rc;
  if (subcode == 0) return subcodeZeroAction(context, groupRow);
  const WpCodeEntry* member = WpFindCode(groupRow->code, subcode);
  if (member != nullptr) return member->handler(context, member, nullptr);
  const WpCodeEntry& fallback = WpHasFact(*groupRow, WP_GENERIC) ? *groupRow : *WpRowById(WP_ID_NEW);
  return WpWriteCodeTag(context, groupRow->code, subcode, fallback);
}

std::uint16_t WpHandleGeneric(WpContext* context, const WpCodeEntry* row, char* tagText) {
  if (tagText == nullptr) return WpWriteCodeTag(context, row->code, row->subcode, *row);
  std::string_view payload;
  if (!WpTagPayload(tagText, &payload)) return WP_RC_OK;
  return WpWriteHexPayload(context, payload);
}

std::uint16_t WpHandleGroup(WpContext* context, const WpCodeEntry* row, char* tagText) {
  if (tagText == nullptr) return WpDispatchGroup(context, row, GroupOwnCode);
  return WpHandleGeneric(context, row, tagText);
}

std::uint16_t WpHandleDateGroup(WpContext* context, const WpCodeEntry* row, char* tagText) {
  if (tagText == nullptr) return WpDispatchGroup(context, row, DateForward);
  std::string_view payload;
  if (!WpTagPayload(tagText, &payload)) return WP_RC_OK;
  std::array<std::uint8_t, kDateTextSize> area{};
  const std::size_t n = payload.size() < area.size() ? payload.size() : area.size();
  std::memcpy(area.data(), payload.data(), n);
  return WpWriteCode(context, WP5_DISPLAY_GROUP, WP5_DATE, area.data(), kDateTextSize);
}

std::uint16_t WpHandleCndlEop(WpContext* context, const WpCodeEntry* row, char* tagText) {
  if (tagText != nullptr) {
    std::string_view payload;
    if (!WpTagPayload(tagText, &payload)) return WP_RC_OK;
    const auto count = static_cast<std::uint32_t>(WpDecimalValue(payload));
    const auto data = static_cast<std::uint8_t>(count & 0xFFu);
    return WpWriteCode(context, WP5_MISCELLANEOUS_GROUP, WP5_CONDITIONAL_EOP, &data, 1);
  }
  std::uint16_t length = 0;
  std::uint16_t rc = WpReadWord(context, &length);
  if (rc != WP_RC_OK) return rc;
  std::array<std::uint8_t, kCndlEopLimit> data{};
  rc = WpReadBytes(context, data.data(), length, kCndlEopLimit);
  if (rc != WP_RC_OK) return rc;
  // Without a count byte the readable tag would invent one: carry the code
  // as it is. With one, the readable count is the intended form and the
  // data bytes after it are dropped.
  if (length < 5)
    return WriteCodeTagFromBytes(context, row->code, row->subcode, length, data.data(), *WpRowById(WP_ID_NEW));
  const auto count = static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(data[0])));
  std::array<char, WP_NAME_SIZE + 8> tag{};
  const std::size_t n = ReadablePrefix(row, tag.data());
  char* end = WpPutDecimal(tag.data() + n, count);
  *end++ = ']';
  return WpWriteBytes(context, tag.data(), static_cast<std::size_t>(end - tag.data()));
}

std::uint16_t WpHandleFormatGroup(WpContext* context, const WpCodeEntry* row, char* tagText) {
  if (tagText != nullptr) return WP_RC_OK;  // never written forward: dropped
  return WpDispatchGroup(context, row, DropCode);
}

std::uint16_t WpSkipCode(WpContext* context, const WpCodeEntry*, char* tagText) {
  if (tagText != nullptr) return WP_ERR_CORRUPT;
  return SkipLengthAndData(context);
}
