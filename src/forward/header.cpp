// The document header check and the header and prefix lines at the top of
// the tagged text, and their way back.
#include <array>
#include <cstring>

#include "forward/forward.h"
#include "handlers/handlers.h"

namespace {

// Forward, this code reads the fixed-size header, checks it, writes it as one hex line, then
// writes the prefix bytes up to the document area as further hex lines, so the reader ends at the
// first byte of that area. WpConvertHeader therefore has to run with the reader at the start of
// the input. Backward, the hex payload of a tag is decoded straight to bytes, with no check of the
// header fields.
constexpr std::size_t kHeaderSize = WP5_HEADER_SIZE;
// Also sizes the digit buffer of WriteHexLine, so the header too must fit in this many bytes.
constexpr std::uint32_t kPrefixLineBytes = 100;

// "[WPDOCHEAD:" or "[WPSDOCHEAD:": the row's name with ":" for its "]".
std::uint16_t WriteLineOpening(WpContext* context, std::uint16_t id) {
  const WpNameText opening = WpColonHead(*WpRowById(id));
  return WpWriteBytes(context, opening.data(), opening.size);
}

std::uint16_t WriteLineClosing(WpContext* context, std::uint16_t id) {
  const std::uint16_t rc = WpWriteByte(context, ']');
  return rc != WP_RC_OK ? rc : WpWriteLineEnd(context, *WpRowById(id));
}

// The count must not exceed kPrefixLineBytes, as nothing here checks it against the buffer.
std::uint16_t WriteHexLine(WpContext* context, const std::uint8_t* bytes, std::size_t count) {
  std::array<char, std::size_t{2} * kPrefixLineBytes> digits{};
  for (std::size_t i = 0; i < count; ++i) WpByteToHex(bytes[i], digits.data() + 2 * i);
  return WpWriteBytes(context, digits.data(), 2 * count);
}

// A remaining of 250 gives lines of 100, 100 and 50 bytes; zero gives no line.
std::uint16_t ConvertPrefix(WpContext* context, std::uint32_t remaining) {
  std::array<std::uint8_t, kPrefixLineBytes> bytes{};
  while (remaining != 0) {
    std::uint16_t rc = WriteLineOpening(context, WP_ID_SDOCHEAD);
    if (rc != WP_RC_OK) return rc;
    const std::uint32_t n = remaining > kPrefixLineBytes ? kPrefixLineBytes : remaining;
    remaining -= n;
    std::uint32_t got = 0;
    for (; got < n; ++got) {
      bytes[got] = WpReadByte(context, &rc);
      if (rc != WP_RC_OK) break;
    }
    // Bytes read before a failure are still written, but the read error is reported ahead of a
    // write error.
    const std::uint16_t writeRc = WriteHexLine(context, bytes.data(), got);
    // A prefix that runs past the end of the file: the document is damaged.
    if (rc == WP_RC_EOF) return WP_ERR_CORRUPT;
    if (rc != WP_RC_OK) return rc;
    if (writeRc != WP_RC_OK) return writeRc;
    rc = WriteLineClosing(context, WP_ID_SDOCHEAD);
    if (rc != WP_RC_OK) return rc;
  }
  return WP_RC_OK;
}

}  // namespace

// The fields are filled before they are checked, so a refused document still leaves them in
// header; a failed read leaves it untouched.
std::uint16_t WpConvertHeader(WpContext* context, WpFileHeader* header) {
  std::array<std::uint8_t, kHeaderSize> raw{};
  for (std::uint8_t& byte : raw) {
    std::uint16_t rc = WP_RC_OK;
    byte = WpReadByte(context, &rc);
    if (rc == WP_RC_EOF) return WP_ERR_FORMAT;
    if (rc != WP_RC_OK) return rc;
  }
  const auto word = [&raw](std::size_t at) { return static_cast<std::uint16_t>(raw[at] | (raw[at + 1] << 8)); };
  std::memcpy(header->identification, raw.data(), WP5_IDENTIFICATION.size());
  // Low word first: words 0x0210 and 0x0001 give 0x00010210.
  header->documentArea =
      word(WP5_HEADER_DOCUMENT_AREA) | (static_cast<std::uint32_t>(word(WP5_HEADER_DOCUMENT_AREA + 2)) << 16);
  header->productType = raw[WP5_HEADER_PRODUCT_TYPE];
  header->fileType = raw[WP5_HEADER_FILE_TYPE];
  header->majorVersion = raw[WP5_HEADER_MAJOR_VERSION];
  header->minorVersion = raw[WP5_HEADER_MINOR_VERSION];
  header->encryptionKey = word(WP5_HEADER_ENCRYPTION_KEY);
  header->reserved = word(WP5_HEADER_RESERVED);

  // Every check comes before the first write, so a refused header produces no output.
  if (std::memcmp(header->identification, WP5_IDENTIFICATION.data(), WP5_IDENTIFICATION.size()) != 0)
    return WP_ERR_FORMAT;
  if (header->productType != WP5_PRODUCT_WORDPERFECT) return WP_ERR_PRODUCT;
  if (header->encryptionKey != 0) return WP_ERR_PROTECTED;
  context->dbcsDocument = header->fileType == WP5_FILE_TYPE_DBCS;
  if (header->majorVersion > WP5_MAX_MAJOR_VERSION) return WP_ERR_FORMAT;
  // The document area cannot begin inside the header.
  if (header->documentArea < kHeaderSize) return WP_ERR_CORRUPT;

  std::uint16_t rc = WriteLineOpening(context, WP_ID_DOCHEAD);
  if (rc == WP_RC_OK) rc = WriteHexLine(context, raw.data(), raw.size());
  if (rc == WP_RC_OK) rc = WriteLineClosing(context, WP_ID_DOCHEAD);
  if (rc != WP_RC_OK) return rc;
  // Cannot wrap, since a smaller document area was refused above.
  return ConvertPrefix(context, static_cast<std::uint32_t>(header->documentArea - kHeaderSize));
}

std::uint16_t WpHandleDocHead(WpContext* context, const WpCodeEntry*, char* tagText) {
  if (tagText == nullptr) return WP_RC_OK;
  std::string_view payload;
  if (!WpTagPayload(tagText, &payload)) return WP_RC_OK;
  return WpWriteHexPayload(context, payload);
}
