// A writer of WordPerfect 5.x documents for tests: a header that libwpd
// accepts, an optional prefix, and a document area built code by code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zt {

class WpDoc {
 public:
  WpDoc();

  // Header fields; the defaults make a WordPerfect 5.1 text document.
  WpDoc& ProductType(std::uint8_t v) {
    productType_ = v;
    return *this;
  }
  WpDoc& FileType(std::uint8_t v) {
    fileType_ = v;
    return *this;
  }
  WpDoc& Version(std::uint8_t major, std::uint8_t minor) {
    major_ = major;
    minor_ = minor;
    return *this;
  }
  WpDoc& EncryptionKey(std::uint16_t v) {
    key_ = v;
    return *this;
  }
  // Prefix bytes between the header and the document area.
  WpDoc& Prefix(std::string_view bytes) {
    prefix_ = bytes;
    return *this;
  }
  // Overrides the document-area pointer (default: 16 + prefix size).
  WpDoc& DocumentArea(std::uint32_t pointer) {
    pointer_ = pointer;
    pointerSet_ = true;
    return *this;
  }

  // Document area.
  WpDoc& Text(std::string_view text) {
    body_ += text;
    return *this;
  }
  WpDoc& Byte(std::uint8_t b) {
    body_ += static_cast<char>(b);
    return *this;
  }
  WpDoc& Bytes(std::initializer_list<std::uint8_t> bytes);
  WpDoc& Raw(std::string_view bytes) {
    body_ += bytes;
    return *this;
  }
  WpDoc& HardReturn() { return Byte(0x0A); }
  WpDoc& SoftReturn() { return Byte(0x0D); }
  WpDoc& AttrOn(std::uint8_t attribute) { return Bytes({0xC3, attribute, 0xC3}); }
  WpDoc& AttrOff(std::uint8_t attribute) { return Bytes({0xC4, attribute, 0xC4}); }
  WpDoc& ExtChar(std::uint8_t character, std::uint8_t set) { return Bytes({0xC0, character, set, 0xC0}); }
  // A fixed-length code 0xC1..0xCF: the code, the given middle bytes, the code.
  WpDoc& Fixed(std::uint8_t code, std::string_view middle);
  // A variable-length code: code, subcode, L, data, L, subcode, code.
  WpDoc& Var(std::uint8_t code, std::uint8_t subcode, std::string_view data);

  // Codes with text. Header: 18 head bytes, all 0 but byte 7 (the
  // selector). Comment: the two numbers as head. Footnote and endnote: the
  // head as given (FootnoteHead builds one for a count byte). Box: a head
  // of 117 bytes whose content length word is set to the text's size.
  WpDoc& Header(std::uint8_t subcode, std::uint8_t selector, std::string_view text) {
    body_ += HeaderCode(subcode, selector, text);
    return *this;
  }
  WpDoc& Comment(std::uint16_t first, std::uint8_t second, std::string_view text) {
    body_ += CommentCode(first, second, text);
    return *this;
  }
  WpDoc& Footnote(std::string_view head, std::string_view text) {
    body_ += FootnoteCode(head, text);
    return *this;
  }
  WpDoc& Endnote(std::string_view head, std::string_view text) {
    body_ += EndnoteCode(head, text);
    return *this;
  }
  WpDoc& Box(std::uint8_t subcode, std::string_view head, std::string_view text) {
    body_ += BoxCode(subcode, head, text);
    return *this;
  }

  // Named codes of every family, with the data layouts WordPerfect writes.
  // Tab-group code 0xC1 of the kind 0..7 (0 tab, 2 align, 3 flush right,
  // 4 margin release, 6 centre on margins, 7 centre) at a position, as a
  // word processor stores it (a plain tag comes back with zero parameters).
  WpDoc& TabCode(std::uint8_t kind, std::uint16_t position = 0);
  // Indent 0xC2: both sides when both is set; position 0 gives the plain
  // code that comes back byte for byte.
  WpDoc& IndentCode(bool both, std::uint16_t position = 0);
  WpDoc& EndIndentCode() { return Fixed(0xC6, std::string(4, '\0')); }
  // Date 0xD8 0: the format text in the 64-byte field WordPerfect uses.
  WpDoc& Date(std::string_view format);
  // Conditional end of page 0xD9 1 keeping the given number of lines.
  WpDoc& ConditionalEndOfPage(std::uint8_t lines) { return Var(0xD9, 1, std::string(1, static_cast<char>(lines))); }
  // Settings of 0xD3 with readable tags, in their plain layouts.
  WpDoc& DecimalChar(char decimal, char thousands);
  WpDoc& UnderlineMode(bool spaces, bool tabs);
  WpDoc& SetNoteNumber(bool endnote, std::uint16_t number);
  WpDoc& Advance(std::uint8_t type, std::int16_t distance);
  WpDoc& Language(std::string_view twoLetters);
  // Margins in WordPerfect units (1200 to the inch): left/right or top/bottom.
  WpDoc& Margins(bool topBottom, std::uint16_t first, std::uint16_t second);
  // Page-number position 0..8 (0 none, 6 bottom centre).
  WpDoc& PageNumbering(std::uint8_t position);
  // Marks 0xD7: begin or end of a table-of-contents mark (list false) or a
  // list mark, for the level or list number 1..16.
  WpDoc& Mark(bool end, bool list, std::uint8_t number);
  // Definition mark 0xD7 2 whose first data byte chooses its kind.
  WpDoc& DefinitionMark(std::uint8_t kind, std::string_view rest = "");
  // Index entry 0xD7 3: heading, zero, subheading, zero.
  WpDoc& IndexEntry(std::string_view heading, std::string_view subheading = "");
  // Table-of-authorities entry 0xD7 4: section byte, a byte that is not
  // text, full form, zero, short form, zero.
  WpDoc& ToaEntry(std::uint8_t section, std::string_view full, std::string_view shortForm);
  // A generic code of the given size in data bytes, filled with a pattern
  // that never repeats the code byte at a 100-byte line boundary.
  WpDoc& Generic(std::uint8_t code, std::uint8_t subcode, std::size_t dataSize);
  // Double-byte text for a file-type-58 document: every byte of ascii as
  // the single-byte form 0x21 c (spaces stay single), every JIS pair
  // (row, cell) in the document's form (row + 2, cell).
  WpDoc& DbcsAscii(std::string_view ascii);
  WpDoc& DbcsJis(std::uint8_t row, std::uint8_t cell) { return Bytes({static_cast<std::uint8_t>(row + 2), cell}); }

  std::string Build() const;
  const std::string& body() const { return body_; }

  // The bytes of a variable-length code, for nesting inside another code.
  static std::string VarCode(std::uint8_t code, std::uint8_t subcode, std::string_view data);
  static std::string HeaderCode(std::uint8_t subcode, std::uint8_t selector, std::string_view text);
  static std::string CommentCode(std::uint16_t first, std::uint8_t second, std::string_view text);
  static std::string FootnoteCode(std::string_view head, std::string_view text);
  static std::string EndnoteCode(std::string_view head, std::string_view text);
  static std::string BoxCode(std::uint8_t subcode, std::string_view head, std::string_view text);
  // A footnote head for the count byte c: 4 bytes, then 2 (c + 1) + 9 more
  // (c read unsigned), filled with distinct values.
  static std::string FootnoteHead(std::uint8_t count);
  // A box head of 117 distinct bytes, content length word 0.
  static std::string BoxHead();

 private:
  std::uint8_t productType_ = 1;
  std::uint8_t fileType_ = 10;
  std::uint8_t major_ = 0;
  std::uint8_t minor_ = 1;
  std::uint16_t key_ = 0;
  std::uint32_t pointer_ = 16;
  bool pointerSet_ = false;
  std::string prefix_;
  std::string body_;
};

// Little-endian 16-bit value as two bytes.
std::string Le16(std::uint16_t v);

}  // namespace zt
