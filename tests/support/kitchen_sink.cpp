/*
 * Writes two realistic documents as long chains of calls on a WpDoc, from page layout through
 * text, tabs and marks to notes and boxes. Each chain adds to the same builder, so moving a
 * statement moves its codes in the document. Text that sits inside a note, header or box is passed
 * as a string, so codes within it are spelled out as bytes or made by a helper that returns them.
 * Attribute numbers and note heads are shared by both documents.
 */
#include "support/kitchen_sink.h"

#include "support/wpdoc.h"

namespace zt {
namespace {

// Attribute numbers, for reading.
constexpr std::uint8_t kBold = 12, kItalic = 8, kUnderline = 14;

// Note heads as WordPerfect writes them: the note's number in bytes 1..2
// of a footnote (15 bytes with no extra lines) and 0..1 of an endnote.
std::string FootnoteHead(std::uint8_t number) {
  // Only the low byte of the number is set and the high byte stays zero, so FootnoteHead(3) begins
  // 00 03 00. Numbers up to 255 fit.
  std::string head(15, '\0');
  head[1] = static_cast<char>(number);
  return head;
}

// The number sits one byte earlier than in a footnote head: EndnoteHead(1) is 01 followed by six
// zeros.
std::string EndnoteHead(std::uint8_t number) {
  std::string head(7, '\0');
  head[0] = static_cast<char>(number);
  return head;
}

}  // namespace

std::string KitchenSink() {
  WpDoc doc;

  // Headers and footers first, then the page layout.
  // Headers and footers A on odd pages, B on even pages.
  doc.Header(0, 2, "Quarterly Harvest Summary").Header(1, 4, "Confidential Draft");
  // The first argument picks header A, header B, footer A or footer B as 0 to 3; the second is 2
  // for odd pages and 4 for even ones.
  doc.Header(2, 2, "Footer Orchard Cooperative").Header(3, 4, "Printed Monday");
  doc.Margins(false, 1200, 1500).Margins(true, 600, 900).PageNumbering(6).DecimalChar('.', ',');
  doc.UnderlineMode(true, false).Language("US").Generic(0xD1, 1, 36);  // font change

  // Title and a paragraph with attributes and extended characters.
  doc.Text("Report ")
      .AttrOn(kBold)
      .Text("Harvest")
      .AttrOff(kBold)
      .Text(" for ")
      .ExtChar(0x29, 1)
      .Text("pine ")
      .Text("Valley")
      .HardReturn();
  // Extended characters fall at the end of one word and in the middle of another, so a reader has
  // to join the text on both sides of a code.
  doc.Text("Written by ")
      .AttrOn(kItalic)
      .Text("Jos")
      .ExtChar(0x29, 1)
      .Text(" Maria")
      .AttrOff(kItalic)
      .Text(" at the ")
      .AttrOn(kUnderline)
      .Text("Stra")
      .ExtChar(0x17, 1)
      .Text("enfeld")
      .AttrOff(kUnderline)
      .Text(" station.")
      .HardReturn();
  // The three attributes used above are skipped, which leaves thirteen. The letter after "Style"
  // comes from the number, 0 giving "Stylea" and 15 giving "Stylep", so each word shows which
  // attribute it stood in.
  for (std::uint8_t a = 0; a < 16; ++a) {
    if (a == kBold || a == kItalic || a == kUnderline) continue;
    doc.AttrOn(a).Text("Style").Text(std::string(1, static_cast<char>('a' + a))).AttrOff(a).Text(" ");
  }
  doc.HardReturn();

  // Tabs, indents and aligned columns.
  doc.TabCode(0, 1800).Text("Apples").TabCode(2, 3600).Text("1.250").TabCode(3, 7200).Text("tonnes").HardReturn();
  doc.TabCode(6).Text("Centred heading").HardReturn();
  doc.TabCode(7, 4200).Text("Middle").TabCode(4).Text("Release").HardReturn();
  // This indent is followed by no end code, only by the hard return, while the next one is closed
  // explicitly before its return; both forms occur.
  doc.IndentCode(false, 600).Text("Indented paragraph about pears").HardReturn();
  doc.IndentCode(true).Text("Doubly indented quotation").EndIndentCode().HardReturn();

  // Single-byte codes.
  doc.Text("Hyphenated")
      .Byte(0xA9)
      .Text("compound and hard")
      .Byte(0xA0)
      .Text("space")
      .Byte(0x90)
      .Byte(0x91)
      .Text(" ")
      .Byte(0x86)
      .Byte(0x81)
      .Text("Justified")
      .Byte(0x82)
      .SoftReturn()
      .Text("Wrapped line")
      .HardReturn();
  doc.Byte(0x8A)
      .Text("Widow protection")
      .Byte(0x8B)
      .Byte(0x9F)
      .Text("Hyphenation")
      .Byte(0x9E)
      .Byte(0xAC)
      .Byte(0x8F)
      .Text("Centred line")
      .HardReturn();

  // Fixed-length codes kept whole.
  doc.Fixed(0xC5, std::string("\x00\x02\x00", 3))
      .Text("Protected block")
      .Fixed(0xC5, std::string("\x01\x02\x00", 3))
      .HardReturn();

  // Generic codes of many sizes: small, one hex line exactly, two lines,
  // several, and one longer than a read buffer.
  doc.Generic(0xD2, 1, 96).Generic(0xD3, 8, 4).Generic(0xD2, 2, 97).Generic(0xD2, 3, 250).Generic(0xDB, 1, 9000);
  doc.Generic(0xD0, 7, 2).Generic(0xD9, 3, 12);
  doc.Text("Weather").Date("3 1, 4").Text(" noted").HardReturn();
  // The first two advances, -120 and 120, cancel out around "Raised". The one of 240 before
  // "Shifted" has no counterpart.
  doc.ConditionalEndOfPage(3)
      .SetNoteNumber(false, 1)
      .SetNoteNumber(true, 1)
      .Advance(0, -120)
      .Text("Raised")
      .Advance(0, 120)
      .Advance(2, 240)
      .Text("Shifted")
      .HardReturn();

  // Marks, index and authorities.
  doc.Mark(false, false, 1).Text("Chapter Orchards").Mark(true, false, 1).HardReturn();
  // The first argument is false before the text and true after it. The other two must be the same
  // in both calls, or the marks would not form a pair.
  doc.Mark(false, true, 2).Text("Figure listing").Mark(true, true, 2).HardReturn();
  // The size is needed for the second string, whose last byte is zero and would be lost without
  // it.
  doc.DefinitionMark(0x00, std::string("\x02\x01\x01\x01\x01", 5)).DefinitionMark(0x50, std::string("\x01\x00", 2));
  doc.Text("Cherries")
      .TabCode(0)
      .IndexEntry("Cherries", "Sweet")
      .Text(" ripen")
      .TabCode(0)
      .IndexEntry("Plums")
      .HardReturn();
  doc.Text("Under ").ToaEntry(0, "Smith versus Jones", "Smith").Text(" precedent").HardReturn();

  // Notes, a comment and boxes.
  doc.Text("Yields rose")
      .TabCode(0)
      .Footnote(FootnoteHead(1), "Measured after drying")
      .Text(" sharply")
      .TabCode(0)
      .Endnote(EndnoteHead(1), "Source regional survey")
      .Text(" overall")
      .HardReturn();
  doc.Comment(0, 2, "Reviewer check figures").HardReturn();
  // All five kinds of box, 0 to 4, share the same default head, so the text is what tells them
  // apart in a test.
  doc.Box(0, WpDoc::BoxHead(), "Caption orchard photograph").Box(1, WpDoc::BoxHead(), "Table caption totals");
  doc.Box(2, WpDoc::BoxHead(), "Sidebar growing season").Box(3, WpDoc::BoxHead(), "Userbox remark");
  doc.Box(4, WpDoc::BoxHead(), "Equation ratio").HardReturn();

  // Codes with text inside codes with text.
  const std::string innerNote = WpDoc::FootnoteCode(FootnoteHead(2), "Nested footnote inside box");
  // The nested footnote takes number 2, between the one in the body above and the one that closes
  // the document, so the numbers follow document order even through a box.
  doc.Box(2, WpDoc::BoxHead(), "Boxed summary " + innerNote + " continues").HardReturn();
  // The bytes C3 0C C3 and C4 0C C4 switch attribute 12, kBold, on and off. They stand in literals
  // of their own because a hex escape takes in every hex digit that follows: joined to "emphasis",
  // \xC3 would swallow the e.
  doc.Text("Closing")
      .TabCode(0)
      .Footnote(FootnoteHead(3), "Footnote with " + std::string("\xC3\x0C\xC3", 3) + "emphasis" +
                                     std::string("\xC4\x0C\xC4", 3) + " and accent caf" +
                                     std::string("\xC0\x29\x01\xC0", 4))
      .Text(" remarks.")
      .HardReturn();
  return doc.Build();
}

// The file type is set first, before any text. DbcsAscii takes plain text and DbcsJis one
// character as two byte values, so both can be mixed in a chain.
std::string KitchenSinkDoubleByte() {
  WpDoc doc;
  doc.FileType(58);
  doc.DbcsAscii("Report ").DbcsJis(0x30, 0x21).DbcsJis(0x30, 0x22).DbcsJis(0x24, 0x22).HardReturn();
  doc.AttrOn(kBold)
      .DbcsJis(0x46, 0x7C)
      .DbcsJis(0x4B, 0x5C)
      .AttrOff(kBold)
      .DbcsAscii(" text")
      .TabCode(0, 1200)
      .DbcsJis(0x25, 0x22)
      .HardReturn();
  // Header takes finished bytes, so the two-byte form is written out by hand: 21 48 21 64 32 21,
  // three pairs. The literal is split before the d because d is a hex digit and would join the
  // \x21 escape.
  doc.Header(0, 0,
             std::string("\x21H\x21"
                         "d\x32\x21",
                         6))
      .Generic(0xD1, 1, 20);
  // The note's text is two pairs, with the literal split before the a for the same reason.
  doc.DbcsAscii("Note")
      .TabCode(0)
      .Footnote(FootnoteHead(4), std::string("\x26\x22\x21"
                                             "a",
                                             4))
      .Bytes({0x22, 0x41})
      .HardReturn();
  return doc.Build();
}

}  // namespace zt
