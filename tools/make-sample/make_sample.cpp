// Writes the project's sample document, samples/sample.wp: a short
// WordPerfect 5.1 document with margins, page numbering, a header, bold
// and italic text, extended characters, a footnote and a text box, all in
// the forms that come back byte for byte from a round trip.
//
//   zamwp_make_sample PATH
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "codes/wp5_format.h"

namespace {

std::string Le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

std::string Bytes(std::initializer_list<unsigned> list) {
  std::string s;
  for (const unsigned b : list) s += static_cast<char>(b);
  return s;
}

// A variable-length code: code, subcode, length, data, length, subcode, code.
std::string Var(unsigned code, unsigned subcode, std::string_view data) {
  const unsigned length = static_cast<unsigned>(data.size()) + 4;
  return Bytes({code, subcode}) + Le16(length) + std::string(data) + Le16(length) + Bytes({subcode, code});
}

constexpr unsigned kBold = 12;
constexpr unsigned kItalic = 8;
constexpr unsigned kUnderline = 14;

std::string On(unsigned attribute) { return Bytes({0xC3, attribute, 0xC3}); }
std::string Off(unsigned attribute) { return Bytes({0xC4, attribute, 0xC4}); }

// An extended character: character number, character set.
std::string Char(unsigned number, unsigned set) { return Bytes({0xC0, number, set, 0xC0}); }

// A centring code in the form the tagged text rebuilds.
std::string Center() { return Bytes({0xC1, 7 * 32 + 8, 0, 0, 0, 0, 0, 0, 0xC1}); }

const std::string kHardReturn = "\x0A";
const std::string kSoftReturn = "\x0D";

std::string Margins(unsigned subcode, unsigned first, unsigned second) {
  return Var(0xD0, subcode, std::string(4, '\0') + Le16(first) + Le16(second));
}

std::string PageNumbering(unsigned position) {
  std::string data(6, '\0');
  data[3] = static_cast<char>(position);
  return Var(0xD0, 8, data);
}

std::string HeaderA(std::string_view text) {
  // Head byte 7 selects the pages: 0 is every page.
  return Var(WP5_HEADER_FOOTER_GROUP, 0, std::string(WP5_HEADER_HEAD_SIZE, '\0') + std::string(text));
}

std::string Footnote(std::string_view text) {
  // Head bytes 0..3 (the note number 1 in bytes 1..2, the count 0 in byte
  // 3) and eleven more head bytes.
  std::string head = Bytes({0x00, 0x01, 0x00, 0x00}) + std::string(11, '\0');
  return Var(0xD6, 0, head + std::string(text));
}

std::string TextBox(std::string_view text) {
  // A 117-byte head whose last two bytes hold the length of the contents.
  std::string head(WP5_BOX_CONTENT_LENGTH, '\0');
  head[0] = 1;  // box number
  head += Le16(static_cast<unsigned>(text.size()));
  return Var(0xDA, 2, head + std::string(text));
}

std::string Document() {
  std::string body;
  body += HeaderA("ZAMWP sample " + On(kItalic) + "header" + Off(kItalic));
  body += Margins(1, 1200, 1800);  // left 1", right 1.5"
  body += Margins(5, 1200, 900);   // top 1", bottom 0.75"
  body += PageNumbering(6);        // bottom center
  body += kHardReturn;
  body += Center() + On(kBold) + "A sample document" + Off(kBold) + kHardReturn;
  body += kHardReturn;
  body += "Written by the ZAMWP project's own" + kSoftReturn;
  body += "generator, to show " + On(kBold) + "bold" + Off(kBold) + ", " + On(kItalic) + "italic" + Off(kItalic) +
          " and" + kSoftReturn;
  body += On(kUnderline) + "underlined" + Off(kUnderline) + " text." + kHardReturn;
  body += "Extended characters: Z" + Char(0x47, 1) + "rich, caf" + Char(0x29, 1) + "," + kSoftReturn;
  body += "Stra" + Char(0x17, 1) + "e, Sm" + Char(0x3F, 1) + "rg" + Char(0x1F, 1) + "s." + kHardReturn;
  body += "This paragraph ends with a footnote.";
  body += Footnote("A note in " + On(kItalic) + "italic" + Off(kItalic) + ".") + kHardReturn;
  body += TextBox("Text in a " + On(kBold) + "box" + Off(kBold) + ".");
  body += "The end." + kHardReturn;

  // WordPerfect 5.1: version 0.1, product 1, file type 10 (a document).
  std::string file(WP5_IDENTIFICATION.begin(), WP5_IDENTIFICATION.end());
  file += Le16(16) + Le16(0);  // document area right after the header
  file += Bytes({1, 10, 0, 1});
  file += Le16(0) + Le16(0);  // no password; reserved
  return file + body;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zamwp_make_sample PATH\n");
    return 2;
  }
  const std::string bytes = Document();
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (std::fclose(out) != 0 || !ok) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
