/*
 * Builds two test documents by chaining calls on a WpDoc, so the order of the calls is the order
 * of the codes in the result. The larger document sets a prefix once and then adds the same body
 * as often as asked; the double-byte one is a single short run. Text that goes inside another code
 * is put together first as plain bytes and then handed over as a string. Build comes last and
 * yields the finished bytes.
 */
#include "support/every_code.h"

#include <cstdint>
#include <string>

#include "support/wpdoc.h"

namespace zt {
namespace {

// Takes numbers rather than a literal so that zero bytes survive: B({0, 3}) is two bytes long,
// while a std::string made from the literal "\0\3" would end before its first byte.
std::string B(std::initializer_list<std::uint8_t> bytes) {
  std::string s;
  for (const std::uint8_t b : bytes) s += static_cast<char>(b);
  return s;
}

void EveryCodeFamilyBody(WpDoc& doc) {
  // Text and single-byte codes, listed and unlisted.
  doc.Text("Every code family [1] of the system.").HardReturn();
  // 0x00 is in the list too, so a zero byte stands in the text like any other code.
  for (const std::uint8_t b : {0x01, 0x09, 0x0E, 0x1A, 0x0B, 0x0D, 0x0C, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x9A, 0xA0,
                               0xA9, 0xAA, 0xAB, 0xAC, 0x81, 0x82, 0x83, 0x86, 0x87, 0x88, 0x8A, 0x8B, 0x9E, 0x9F,
                               0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0x00, 0x1B, 0x7F, 0x80, 0xBF}) {
    // The letter before each byte keeps neighbouring codes apart, so a code that swallows or loses
    // a byte shows up in the text beside it.
    doc.Text("x").Byte(b);
  }
  doc.HardReturn();

  // Fixed-length codes: extended characters, tabs of every kind, indents,
  // attributes, and the codes kept whole.
  doc.Text("Caf").ExtChar(0x17, 1).Text(" ").ExtChar(0x41, 4).ExtChar(0x01, 11).ExtChar(0xFF, 0xFF).HardReturn();
  // The flags run from 0x08 in steps of 0x20, which takes the top three bits through all eight
  // values while the low five stay the same. Six zero bytes follow the flag, seven data bytes in
  // all.
  for (const std::uint8_t flag : {0x08, 0x28, 0x48, 0x68, 0x88, 0xA8, 0xC8, 0xE8}) {
    doc.Fixed(0xC1, std::string(1, static_cast<char>(flag)) + std::string(6, '\0')).Text("t");
  }
  doc.Fixed(0xC2, std::string(9, '\x01')).Text("i").Fixed(0xC2, std::string(9, '\0')).HardReturn();
  // Each of the sixteen attributes is switched off before the next goes on, so they don't overlap
  // here.
  for (std::uint8_t a = 0; a < 16; ++a) doc.AttrOn(a).Text("a").AttrOff(a);
  doc.HardReturn();
  // A fixed-length code has no length field, so the size of its data must match its code: three
  // bytes for 0xC5, four for 0xC6, five for 0xC7. A byte more or less would shift where a reader
  // looks for the closing code byte.
  doc.Fixed(0xC5, "abc").Fixed(0xC6, B({1, 2, 3, 4})).Fixed(0xC7, B({0, 'Q', 0, 0, 0}));
  doc.Fixed(0xC8, "\x01\x02").Fixed(0xC9, "abc").Fixed(0xCA, "abcd").Fixed(0xCB, "abcd").Fixed(0xCC, "abcdef");
  doc.Fixed(0xCD, "abcdefgh").Fixed(0xCE, "abcdefgh").Fixed(0xCF, "abcdefghij").HardReturn();

  // Variable-length codes: generic, group fallbacks, readable settings,
  // margins and page numbering, dropped codes, date, conditional end of
  // page, and codes of no row.
  doc.Var(0xD0, 3, "hzone").Var(0xD0, 0x0E, "ab").Var(0xD1, 1, "\x11\x22\x33\x44").Var(0xD1, 5, "ab");
  doc.Var(0xD2, 1, std::string(250, 'c'));
  // The last four bytes are two words, low byte first: B0 04 is 0x04B0, or 1200, and DC 05 is
  // 1500. The second code holds 600 twice.
  doc.Var(0xD0, 1, B({0, 0, 0, 0, 0xB0, 0x04, 0xDC, 0x05})).Var(0xD0, 5, B({0, 0, 0, 0, 0x58, 0x02, 0x58, 0x02}));
  doc.Var(0xD0, 8, B({0, 0, 0, 6, 0, 0}));
  doc.Var(0xD3, 0, B({0, 0, 0, 0, '.', 0, ','})).Var(0xD3, 1, B({0, 3})).Var(0xD3, 2, B({0, 0, 5, 0}));
  doc.Var(0xD3, 3, B({0, 0, 9, 0})).Var(0xD3, 6, B({0, 0, 0, 0x88, 0xFF})).Var(0xD3, 17, B({0, 0, 'U', 'S', 0}));
  doc.Var(0xD3, 4, "\x11\x22").Var(0xD3, 0x20, "ab");
  doc.Var(0xD4, 0, "drop").Var(0xD4, 1, "drop").Var(0xD4, 2, "box").Var(0xD4, 5, "new");
  // Five characters and 59 zeros make 64 data bytes.
  doc.Var(0xD8, 0, std::string("%1 %2") + std::string(59, '\0')).Var(0xD8, 1, "par").Var(0xD8, 7, "new");
  doc.Var(0xD9, 0, "ptr").Var(0xD9, 1, "\x03").Var(0xD9, 3, "kern");
  doc.Var(0xDA, 5, "hline").Var(0xDB, 3, "style").Var(0xDC, 0, "el").Var(0xDD, 0, "ep").Var(0xDE, 1, "merge");
  doc.Var(0xDF, 0, "equate").Var(0xE0, 0, "").Var(0xFF, 0xFF, "last");
  doc.HardReturn();

  // Marks, definitions, index and table of authorities.
  doc.Var(0xD7, 0, B({0x02})).Text("In the list").Var(0xD7, 1, B({0x02}));
  doc.Var(0xD7, 0, B({0x20})).Text("In the contents").Var(0xD7, 1, B({0x20}));
  doc.Var(0xD7, 2, B({0x00, 1, 2})).Var(0xD7, 2, B({0x20, 1})).Var(0xD7, 2, B({0x30})).Var(0xD7, 2, B({0x50}));
  // The explicit sizes keep the embedded zeros: 5 + 1 + 6 + 1 is 13 for the first entry. The
  // second has an empty second string, so its two zeros stand together.
  doc.Var(0xD7, 3, std::string("Paris\0hotels\0", 13)).Var(0xD7, 3, std::string("Rome\0\0", 6));
  doc.Var(0xD7, 4, std::string("\x01\0Full form\0Short\0", 18));
  doc.Var(0xD7, 5, "place").Var(0xD7, 10, "sub").Var(0xD7, 11, "doc").HardReturn();

  // Codes with text, nested where a document can nest them.
  const std::string inner = "Bold " + WpDoc::VarCode(0xD1, 1, "ab") + "text " + B({0xC3, 12, 0xC3}) + "on" +
                            B({0xC4, 12, 0xC4}) + B({0xC0, 0x17, 1, 0xC0}) + "\x0A";
  // The inner string is already encoded, so appending it to a text nests its codes there. The
  // second header has no text at all.
  doc.Header(0, 0, "Chapter " + inner).Header(1, 2, "").Header(2, 4, "Page").Header(3, 0x7F, "x").HardReturn();
  doc.Comment(513, 9, "Check this " + inner).SoftReturn();
  doc.Text("Body").Footnote(WpDoc::FootnoteHead(3), "See p. 4 " + inner).HardReturn();
  doc.Text(" more").Endnote(std::string("\x05\x00\x01\x02\x03\x04\x05", 7), "Source " + inner);
  doc.Box(0, WpDoc::BoxHead(), "").Box(1, WpDoc::BoxHead(), "Table").Box(2, WpDoc::BoxHead(), "Text " + inner);
  doc.Box(3, WpDoc::BoxHead(), "User").Box(4, WpDoc::BoxHead(), "E = mc").HardReturn();
  // Nesting goes one level deeper here: a header holds a footnote, whose text holds the codes of
  // inner.
  doc.Header(0, 1, "Head with a note " + WpDoc::FootnoteCode(WpDoc::FootnoteHead(0), "deep " + inner));
  doc.Box(2, WpDoc::BoxHead(), "Box with a comment " + WpDoc::CommentCode(1, 1, "in box"));
  doc.AttrOn(12).Text("end").AttrOff(12).HardReturn();
}

}  // namespace

std::string EveryCodeFamilyDocument(int repeat) {
  WpDoc doc;
  std::string prefix;
  // The product wraps at 256, so i = 37 gives 259, stored as 3. As 7 is odd, no two of the 130
  // bytes are equal, and a shifted or lost byte can't go unseen.
  for (int i = 0; i < 130; ++i) prefix += static_cast<char>(i * 7);
  doc.Prefix(prefix);
  for (int round = 0; round < repeat; ++round) EveryCodeFamilyBody(doc);
  return doc.Build();
}

std::string DoubleByteDocument() {
  WpDoc doc;
  doc.FileType(58);
  doc.Bytes({0x23, 0x21, 0x26, 0x22, 0x63, 0x21, 0x21, 0x41, 0x22, 0x41, 0x20, 0x30, 0x30});
  doc.HardReturn().AttrOn(12).Bytes({0x30, 0x22}).AttrOff(12).Var(0xD1, 1, "ab");
  // The document area ends on a lone 0x23 right after the footnote.
  doc.Footnote(WpDoc::FootnoteHead(0), std::string("\x23\x21\x21\x41", 4)).Bytes({0x23});
  return doc.Build();
}

}  // namespace zt
