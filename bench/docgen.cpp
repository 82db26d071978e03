#include "docgen.h"

#include <array>
#include <cstdint>
#include <string>

#include "support/random.h"
#include "support/wpdoc.h"

namespace zb {
namespace {

using zt::Random;

constexpr std::array<std::string_view, 48> kWords = {
    "the",       "of",          "and",        "to",          "in",         "a",         "is",     "that",
    "for",       "it",          "as",         "was",         "with",       "be",        "by",     "on",
    "not",       "this",        "which",      "contract",    "agreement",  "party",     "shall",  "provided",
    "document",  "section",     "herein",     "translation", "customer",   "supplier",  "period", "notice",
    "written",   "terms",       "payment",    "delivery",    "warranty",   "liability", "clause", "effective",
    "following", "obligations", "accordance", "respective",  "reasonable", "within",    "days",   "date"};

// Characters of code page 437's table (set 1) and two that it lacks.
struct ExtChar {
  std::uint8_t character;
  std::uint8_t set;
};
constexpr std::array<ExtChar, 10> kExtChars = {
    {{0x29, 1}, {0x47, 1}, {0x1D, 1}, {0x37, 1}, {0x3D, 1}, {0x26, 1}, {0x45, 1}, {0x31, 1}, {0x01, 5}, {0x10, 4}}};

std::string RandomBytes(Random& rng, std::size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng.Next() & 0xFF);
  return s;
}

// Body text as a word processor stores it: words, spaces, a soft return
// where a line would pass kLineWidth, a hard return at the paragraph end.
// The width leaves room for the tags of a line below the converter's wrap
// column, so that plain text comes back byte for byte.
constexpr std::size_t kLineWidth = 48;
class TextWriter {
 public:
  TextWriter(zt::WpDoc& doc, Random& rng, std::size_t column = 0) : doc_(doc), rng_(rng), column_(column) {}

  void Word() {
    const std::string_view w = kWords[rng_.Range(0, kWords.size() - 1)];
    if (column_ != 0) {
      if (column_ + w.size() > kLineWidth) {
        doc_.SoftReturn();
        column_ = 0;
      } else {
        doc_.Text(" ");
        ++column_;
      }
    }
    doc_.Text(w);
    column_ += w.size();
    if (rng_.Chance(8)) {
      doc_.Text(rng_.Chance(70) ? "." : ",");
      ++column_;
    }
  }
  void Words(unsigned n) {
    for (unsigned i = 0; i < n; ++i) Word();
  }
  void EndParagraph() {
    doc_.Text(".");
    doc_.HardReturn();
    column_ = 0;
  }
  // A tag of that width in the tagged text, for lines that come back.
  void Tag(std::size_t width) { column_ += width; }

 private:
  zt::WpDoc& doc_;
  Random& rng_;
  std::size_t column_ = 0;
};

void TextParagraph(zt::WpDoc& doc, Random& rng) {
  TextWriter text(doc, rng);
  const unsigned words = rng.Range(40, 160);
  for (unsigned i = 0; i < words; ++i) {
    if (rng.Chance(1)) {
      const std::uint8_t attribute = rng.Chance(50) ? 12 : 8;  // bold or italic
      doc.AttrOn(attribute);
      text.Tag(7);
      text.Word();
      doc.AttrOff(attribute);
      text.Tag(7);
    } else {
      text.Word();
    }
  }
  text.EndParagraph();
}

// The text of a code that holds text: a few short paragraphs with the
// codes that real headers and notes carry.
// Widest tag of a code inside a line, for the column count.
constexpr std::size_t kInlineTag = 16;

std::string EmbeddedText(Random& rng, std::size_t approx) {
  zt::WpDoc inner;
  // The start tag stands before the text: begin on a line of its own.
  TextWriter text(inner, rng, kLineWidth + 1);
  while (inner.body().size() < approx) {
    text.Word();
    if (rng.Chance(3)) {
      const ExtChar e = kExtChars[rng.Range(0, kExtChars.size() - 1)];
      inner.ExtChar(e.character, e.set);
      text.Tag(kInlineTag);
    }
    if (rng.Chance(2)) {
      inner.AttrOn(12);
      text.Tag(kInlineTag);
      text.Word();
      inner.AttrOff(12);
      text.Tag(kInlineTag);
    }
    if (rng.Chance(2)) text.EndParagraph();
  }
  return inner.body();
}

// The heads of codes with text come from the builder; only the text is
// made here.
std::string HeaderCode(Random& rng, std::uint8_t subcode, std::size_t approx) {
  return zt::WpDoc::HeaderCode(subcode, 0, EmbeddedText(rng, approx));
}

std::string FootnoteCode(Random& rng, std::size_t approx) {
  return zt::WpDoc::FootnoteCode(zt::WpDoc::FootnoteHead(0), EmbeddedText(rng, approx));
}

std::string EndnoteCode(Random& rng, std::size_t approx) {
  return zt::WpDoc::EndnoteCode(std::string("\x01\x02\x00\x00\x00\x00\x00", 7), EmbeddedText(rng, approx));
}

std::string CommentCode(Random& rng, std::size_t approx) {
  return zt::WpDoc::CommentCode(0, 2, EmbeddedText(rng, approx));
}

std::string BoxCode(Random& rng, std::size_t approx) {
  return zt::WpDoc::BoxCode(static_cast<std::uint8_t>(rng.Range(0, 3)), zt::WpDoc::BoxHead(),
                            EmbeddedText(rng, approx));
}

void CodeParagraph(zt::WpDoc& doc, Random& rng) {
  TextWriter text(doc, rng);
  const unsigned pieces = rng.Range(10, 30);
  for (unsigned i = 0; i < pieces; ++i) {
    text.Words(rng.Range(1, 4));
    const unsigned piece = rng.Range(0, 15);
    switch (piece) {
      case 0:  // font change
        doc.Var(0xD1, 0x01, RandomBytes(rng, 32));
        break;
      case 1:  // line height
        doc.Var(0xD3, 0x08, RandomBytes(rng, 4));
        break;
      case 2:  // kerning
        doc.Var(0xD9, 0x03, RandomBytes(rng, 2));
        break;
      case 3:  // style with a long body: continuation lines
        doc.Var(0xDB, 0x01, RandomBytes(rng, rng.Range(60, 260)));
        break;
      case 4:  // a code no row knows
        doc.Var(static_cast<std::uint8_t>(rng.Range(0xE0, 0xFF)), static_cast<std::uint8_t>(rng.Range(0, 9)),
                RandomBytes(rng, rng.Range(8, 120)));
        break;
      case 5:
      case 6:
      case 7: {  // extended characters, most of them in the code page
        const unsigned n = rng.Range(1, 3);
        for (unsigned k = 0; k < n; ++k) {
          const ExtChar e = kExtChars[rng.Range(0, kExtChars.size() - 1)];
          doc.ExtChar(e.character, e.set);
          text.Tag(kInlineTag);
        }
        break;
      }
      case 8:
        doc.AttrOn(12);
        text.Tag(kInlineTag);
        text.Words(2);
        doc.AttrOff(12);
        break;
      case 9:  // tab
        doc.Fixed(0xC1, std::string("\x08\x00\x00\x00\x00\x00\x00", 7));
        break;
      case 10:  // indent
        doc.Fixed(0xC2, std::string(9, '\0'));
        break;
      case 11:  // date
        doc.Var(0xD8, 0x00, std::string("3 1, 4\0", 7));
        break;
      case 12:  // conditional end of page
        doc.Var(0xD9, 0x01, std::string("\x03", 1));
        break;
      case 13: doc.Raw(CommentCode(rng, 40)); break;
      case 14: doc.Raw(FootnoteCode(rng, 60)); break;
      default: doc.HardReturn(); break;
    }
    // Codes with text end where their text ends: a new line is safe.
    text.Tag(piece >= 13 && piece <= 14 ? kLineWidth + 1 : kInlineTag);
  }
  text.EndParagraph();
}

void EmbeddedParagraph(zt::WpDoc& doc, Random& rng) {
  TextWriter text(doc, rng);
  text.Words(rng.Range(5, 20));
  switch (rng.Range(0, 6)) {
    case 0: doc.Raw(HeaderCode(rng, static_cast<std::uint8_t>(rng.Range(0, 3)), rng.Range(200, 1500))); break;
    case 1:  // a header that holds a footnote
      doc.Raw(zt::WpDoc::HeaderCode(1, 0, EmbeddedText(rng, 300) + FootnoteCode(rng, 400) + EmbeddedText(rng, 200)));
      break;
    case 2:
    case 3: doc.Raw(FootnoteCode(rng, rng.Range(100, 2000))); break;
    case 5: doc.Raw(BoxCode(rng, rng.Range(100, 1500))); break;
    case 4: doc.Raw(EndnoteCode(rng, rng.Range(100, 3000))); break;
    default: doc.Raw(CommentCode(rng, rng.Range(100, 3000))); break;
  }
  text.Tag(kLineWidth + 1);
  text.Words(rng.Range(2, 10));
  text.EndParagraph();
}

// Two-byte text: the document's first byte is the JIS row plus 2, the
// second the JIS cell; single-byte characters stand after 0x21.
void DoubleByteParagraph(zt::WpDoc& doc, Random& rng) {
  const unsigned characters = rng.Range(40, 300);
  std::size_t column = 0;  // of the Shift_JIS text: two a pair
  for (unsigned i = 0; i < characters; ++i) {
    if (column > kLineWidth) {
      doc.SoftReturn();
      column = 0;
    }
    column += 2;
    const unsigned kind = rng.Range(0, 99);
    if (kind < 45) {  // hiragana, row 0x24
      doc.Byte(0x26).Byte(static_cast<std::uint8_t>(rng.Range(0x21, 0x73)));
    } else if (kind < 60) {  // katakana, row 0x25
      doc.Byte(0x27).Byte(static_cast<std::uint8_t>(rng.Range(0x21, 0x76)));
    } else if (kind < 90) {  // kanji, rows 0x30..0x4F
      doc.Byte(static_cast<std::uint8_t>(rng.Range(0x32, 0x51))).Byte(static_cast<std::uint8_t>(rng.Range(0x21, 0x7E)));
    } else if (kind < 93) {  // punctuation, row 0x21
      doc.Byte(0x23).Byte(static_cast<std::uint8_t>(rng.Range(0x22, 0x2B)));
    } else if (kind < 97) {  // a Latin word in single bytes
      const std::string_view w = kWords[rng.Range(0, kWords.size() - 1)];
      for (const char c : w) doc.Byte(0x21).Byte(static_cast<std::uint8_t>(c));
      column += w.size();
    } else if (kind < 99) {
      doc.Byte(0x20);
    } else {  // a character Shift_JIS lacks
      doc.Byte(0x22).Byte(static_cast<std::uint8_t>(rng.Range(0x21, 0x7E)));
      column += 13;
    }
  }
  doc.HardReturn();
}

}  // namespace

const char* KindName(DocKind kind) {
  switch (kind) {
    case DocKind::Text: return "text";
    case DocKind::Code: return "code";
    case DocKind::Embedded: return "embedded";
    case DocKind::DoubleByte: return "dbcs";
  }
  return "?";
}

bool ParseKind(std::string_view name, DocKind* kind) {
  for (const DocKind k : kAllKinds) {
    if (name == KindName(k)) {
      *kind = k;
      return true;
    }
  }
  return false;
}

std::size_t ParseSize(std::string_view text) {
  std::size_t value = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
  if (i == 0) return 0;
  const std::string_view unit = text.substr(i);
  if (unit.empty()) return value;
  if (unit == "k" || unit == "K") return value << 10;
  if (unit == "m" || unit == "M") return value << 20;
  return 0;
}

std::string MakeDocument(DocKind kind, std::size_t size) {
  Random rng(0x5EED0000u + static_cast<unsigned>(kind));
  zt::WpDoc doc;
  std::string prefix;
  for (unsigned i = 0; i < 300; ++i) prefix += static_cast<char>(i * 7 & 0xFF);
  doc.Prefix(prefix);
  if (kind == DocKind::DoubleByte) doc.FileType(58);
  const std::size_t fixed = 16 + prefix.size();
  while (fixed + doc.body().size() < size) {
    switch (kind) {
      case DocKind::Text: TextParagraph(doc, rng); break;
      case DocKind::Code: CodeParagraph(doc, rng); break;
      case DocKind::Embedded: EmbeddedParagraph(doc, rng); break;
      case DocKind::DoubleByte: DoubleByteParagraph(doc, rng); break;
    }
  }
  return doc.Build();
}

}  // namespace zb
