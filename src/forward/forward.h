// Forward conversion: the document header and prefix, and the scanner that
// turns the document area into tagged text.
#pragma once

#include <cstdint>

#include "codes/code_table.h"
#include "stream/context.h"

struct WpFileHeader {
  std::uint8_t identification[4];
  std::uint32_t documentArea;
  std::uint8_t productType;
  std::uint8_t fileType;
  std::uint8_t majorVersion;
  std::uint8_t minorVersion;
  std::uint16_t encryptionKey;
  std::uint16_t reserved;
};

// Reads and checks the header, sets context->dbcsDocument from its file
// type, and writes the header and prefix lines.
[[nodiscard]] std::uint16_t WpConvertHeader(WpContext* context, WpFileHeader* header);
[[nodiscard]] std::uint16_t WpHandleDocHead(WpContext* context, const WpCodeEntry* row, char* tagText);
[[nodiscard]] std::uint16_t WpForwardStep(WpContext* context);
// Moves the plain text ahead of the reader that steps would copy unchanged
// (printable bytes other than "[", spaces while the column allows no wrap),
// at most limit bytes and never past a progress point; returns the count.
// Nothing in a double-byte document.
std::size_t WpForwardPlainText(WpContext* context, std::size_t limit);
// Writes a "[" of document text (already read) so that it comes back as
// the same byte: as it is where the text after it cannot be read back as a
// tag, else as the unlisted-code tag of the byte. The reader stays where
// it was.
[[nodiscard]] std::uint16_t WpWriteTextBracket(WpContext* context);
