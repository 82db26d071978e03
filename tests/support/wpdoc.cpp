/*
 * Builds the bytes of small WordPerfect documents. The chained methods append to one body string
 * in the order they are called, and Build puts a 16-byte header and the prefix in front of it.
 * Methods for single codes lay out their data bytes and leave the framing to Fixed or Var. The
 * static functions return a code's bytes instead of appending them, so one code can go into the
 * text of another. No method reports an unsuitable value: it is cut, masked or written as given.
 */
#include "support/wpdoc.h"

#include <algorithm>

#include "codes/wp5_format.h"

namespace zt {

WpDoc::WpDoc() = default;

std::string Le16(std::uint16_t v) {
  std::string s;
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
  return s;
}

WpDoc& WpDoc::Bytes(std::initializer_list<std::uint8_t> bytes) {
  for (const std::uint8_t b : bytes) body_ += static_cast<char>(b);
  return *this;
}

// The code carries no length of its own, so middle must have exactly the size that belongs to the
// code; it is not checked here.
WpDoc& WpDoc::Fixed(std::uint8_t code, std::string_view middle) {
  body_ += static_cast<char>(code);
  body_ += middle;
  body_ += static_cast<char>(code);
  return *this;
}

std::string WpDoc::VarCode(std::uint8_t code, std::uint8_t subcode, std::string_view data) {
  // The length counts what follows its first copy: the data, then the closing length, subcode and
  // code, 2 + 1 + 1 = 4 bytes. One data byte gives 5, and the whole code takes 9 bytes.
  const auto length = static_cast<std::uint16_t>(data.size() + 4);
  std::string s;
  s += static_cast<char>(code);
  s += static_cast<char>(subcode);
  s += Le16(length);
  s += data;
  s += Le16(length);
  s += static_cast<char>(subcode);
  s += static_cast<char>(code);
  return s;
}

WpDoc& WpDoc::Var(std::uint8_t code, std::uint8_t subcode, std::string_view data) {
  body_ += VarCode(code, subcode, data);
  return *this;
}

std::string WpDoc::HeaderCode(std::uint8_t subcode, std::uint8_t selector, std::string_view text) {
  std::string head(WP5_HEADER_HEAD_SIZE, '\0');
  head[WP5_HEADER_SELECTOR] = static_cast<char>(selector);
  if (selector >= 0x80) head[WP5_HEADER_SELECTOR + 1] = '\xFF';  // the selector is a signed byte widened
  return VarCode(WP5_HEADER_FOOTER_GROUP, subcode, head + std::string(text));
}

std::string WpDoc::CommentCode(std::uint16_t first, std::uint8_t second, std::string_view text) {
  return VarCode(WP5_MISCELLANEOUS_GROUP, WP5_COMMENT, Le16(first) + static_cast<char>(second) + std::string(text));
}

std::string WpDoc::FootnoteCode(std::string_view head, std::string_view text) {
  return VarCode(WP5_NOTE_GROUP, WP5_FOOTNOTE, std::string(head) + std::string(text));
}

std::string WpDoc::EndnoteCode(std::string_view head, std::string_view text) {
  return VarCode(WP5_NOTE_GROUP, WP5_ENDNOTE, std::string(head) + std::string(text));
}

std::string WpDoc::BoxCode(std::uint8_t subcode, std::string_view head, std::string_view text) {
  std::string h(head);
  // A head shorter than the full size goes in as given, with no content length written.
  if (h.size() >= WP5_BOX_HEAD_SIZE)
    h.replace(WP5_BOX_CONTENT_LENGTH, 2, Le16(static_cast<std::uint16_t>(text.size())));
  return VarCode(WP5_BOX_GROUP, subcode, h + std::string(text));
}

std::string WpDoc::FootnoteHead(std::uint8_t count) {
  const auto rest = static_cast<std::uint16_t>(Wp5FootnoteHeadRest(count));
  std::string head = {'\x01', '\x02', '\x03', static_cast<char>(count)};
  // The filler runs from 0x10 to 0x6F and starts over after 96 bytes.
  for (std::uint16_t i = 0; i < rest; ++i) head += static_cast<char>(0x10 + i % 0x60);
  return head;
}

std::string WpDoc::BoxHead() {
  std::string head;
  for (int i = 0; i < WP5_BOX_HEAD_SIZE; ++i) head += static_cast<char>(0x20 + i);
  // Zero until the head goes through BoxCode, which writes the size of the text here.
  head.replace(WP5_BOX_CONTENT_LENGTH, 2, Le16(0));
  return head;
}

WpDoc& WpDoc::TabCode(std::uint8_t kind, std::uint16_t position) {
  std::string middle(7, '\0');
  // The kind sits in the top three bits above a constant 8: kind 2 gives 0x48, kind 7 gives 0xE8.
  middle[0] = static_cast<char>(kind * 32 + 8);
  if (position != 0) {
    middle.replace(1, 2, Le16(position));
    middle.replace(3, 2, Le16(position / 2));
  }
  return Fixed(0xC1, middle);
}

WpDoc& WpDoc::IndentCode(bool both, std::uint16_t position) {
  std::string middle(9, '\0');
  middle[0] = both ? '\x01' : '\0';
  if (position != 0) {
    middle.replace(1, 2, Le16(position));
    middle.replace(3, 2, Le16(position));
  }
  return Fixed(0xC2, middle);
}

WpDoc& WpDoc::Date(std::string_view format) {
  std::string data(64, '\0');
  // At most 63 characters replace as many zeros, so the field stays 64 bytes long and ends in at
  // least one zero.
  data.replace(0, std::min<std::size_t>(format.size(), 63), format.substr(0, 63));
  return Var(0xD8, 0, data);
}

WpDoc& WpDoc::DecimalChar(char decimal, char thousands) {
  std::string data(7, '\0');
  data[4] = decimal;
  data[6] = thousands;
  return Var(0xD3, 0, data + '\0');
}

WpDoc& WpDoc::UnderlineMode(bool spaces, bool tabs) {
  const char flags = static_cast<char>((spaces ? 1 : 0) | (tabs ? 2 : 0));
  return Var(0xD3, 1, std::string(1, '\0') + flags);
}

WpDoc& WpDoc::SetNoteNumber(bool endnote, std::uint16_t number) {
  return Var(0xD3, endnote ? 3 : 2, std::string(2, '\0') + Le16(number));
}

WpDoc& WpDoc::Advance(std::uint8_t type, std::int16_t distance) {
  // A negative distance keeps its two's complement bits: -1200 is stored as 0xFB50, the bytes 50
  // FB.
  return Var(
      0xD3, 6,
      std::string(1, static_cast<char>(type)) + std::string(2, '\0') + Le16(static_cast<std::uint16_t>(distance)));
}

WpDoc& WpDoc::Language(std::string_view twoLetters) {
  return Var(0xD3, 17, std::string(2, '\0') + std::string(twoLetters.substr(0, 2)));
}

WpDoc& WpDoc::Margins(bool topBottom, std::uint16_t first, std::uint16_t second) {
  return Var(0xD0, topBottom ? 5 : 1, std::string(4, '\0') + Le16(first) + Le16(second));
}

WpDoc& WpDoc::PageNumbering(std::uint8_t position) {
  std::string data(6, '\0');
  data[3] = static_cast<char>(position);
  return Var(0xD0, 8, data);
}

WpDoc& WpDoc::Mark(bool end, bool list, std::uint8_t number) {
  // The low four bits hold number - 1, and 0x20 marks a list: list 3 gives 0x22.
  const auto mark = static_cast<char>((list ? 0x20 : 0x00) | ((number - 1) & 0x0F));
  return Var(0xD7, end ? 1 : 0, std::string(1, mark));
}

WpDoc& WpDoc::DefinitionMark(std::uint8_t kind, std::string_view rest) {
  return Var(0xD7, 2, std::string(1, static_cast<char>(kind)) + std::string(rest));
}

WpDoc& WpDoc::IndexEntry(std::string_view heading, std::string_view subheading) {
  return Var(0xD7, 3, std::string(heading) + '\0' + std::string(subheading) + '\0');
}

WpDoc& WpDoc::ToaEntry(std::uint8_t section, std::string_view full, std::string_view shortForm) {
  return Var(
      0xD7, 4,
      std::string(1, static_cast<char>(section)) + '\0' + std::string(full) + '\0' + std::string(shortForm) + '\0');
}

WpDoc& WpDoc::Generic(std::uint8_t code, std::uint8_t subcode, std::size_t dataSize) {
  std::string data(dataSize, '\0');
  // The pattern starts 3, 10, 17 and goes through all values from 0 to 250 before it repeats at
  // byte 251.
  for (std::size_t i = 0; i < dataSize; ++i) data[i] = static_cast<char>((i * 7 + 3) % 251);
  return Var(code, subcode, data);
}

WpDoc& WpDoc::DbcsAscii(std::string_view ascii) {
  for (const char c : ascii) {
    // "a b" becomes 21 61 20 21 62.
    if (c != ' ') body_ += '\x21';
    body_ += c;
  }
  return *this;
}

std::string WpDoc::Build() const {
  std::string s(WP5_IDENTIFICATION.begin(), WP5_IDENTIFICATION.end());
  // A prefix of 3 bytes gives 19. A pointer set by DocumentArea changes this field alone; the body
  // still follows the prefix directly.
  const std::uint32_t pointer = pointerSet_ ? pointer_ : static_cast<std::uint32_t>(16 + prefix_.size());
  for (int i = 0; i < 4; ++i) s += static_cast<char>((pointer >> (8 * i)) & 0xFF);
  s += static_cast<char>(productType_);
  s += static_cast<char>(fileType_);
  s += static_cast<char>(major_);
  s += static_cast<char>(minor_);
  // The key is only stored in the header; the body is written as it stands, not encrypted.
  s += Le16(key_);
  s += Le16(0);
  s += prefix_;
  s += body_;
  return s;
}

}  // namespace zt
