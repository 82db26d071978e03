// Forward conversion: the document header and prefix, and the scanner that
// turns the document area into tagged text.
#pragma once

#include <cstdint>
#include <string_view>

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
// Converts the text ahead of the reader as the plain-text runs and the
// steps between them would, at most limit bytes, for as long as the outcome
// of each step is known without running it: plain text, spaces, the codes
// whose tag is a fixed text, progress points on any of them (performed in
// place). Stops before anything else, before a step that would flush the
// output or refill the input, and, with stopBetweenSteps, after a step
// that leaves a stop requested. Returns what a step returned other than
// WP_RC_OK (a stop from the progress point). Nothing in a double-byte
// document.
[[nodiscard]] std::uint16_t WpForwardTextSteps(WpContext* context, std::size_t limit, bool stopBetweenSteps);
// The tag of an attribute code, on or off, as its handler writes it (from a
// table built from the rows); empty for an attribute without a row.
std::string_view WpAttributeTag(std::uint8_t attribute, bool on);
// Writes a "[" of document text (already read) so that it comes back as
// the same byte: as it is where the text after it cannot be read back as a
// tag, else as the unlisted-code tag of the byte. The reader stays where
// it was.
[[nodiscard]] std::uint16_t WpWriteTextBracket(WpContext* context);
