// Damaged codes forward: a fixed-length code whose closing byte is not its
// code byte, a variable-length code whose trailer does not repeat its
// length, subcode and code byte. Each family either carries such a code so
// that it comes back as it was, or refuses the document; none costs text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.h"
#include "support/libwpd.h"
#include "support/wpdoc.h"
#include "zamhost_control.h"

namespace {

using zt::Bytes;
using zt::WpDoc;

Bytes B(std::initializer_list<std::uint8_t> bytes) { return Bytes(bytes.begin(), bytes.end()); }

// A variable-length code with the trailer given (length, subcode, code).
Bytes Code(std::uint8_t code, std::uint8_t subcode, std::string_view data, std::uint16_t trailerLength,
           std::uint8_t trailerSubcode, std::uint8_t trailerCode) {
  const auto length = static_cast<std::uint16_t>(data.size() + 4);
  return B({code, subcode}) + zt::Le16(length) + std::string(data) + zt::Le16(trailerLength) +
         B({trailerSubcode, trailerCode});
}

// The same code with its trailer's subcode byte changed: the commonest
// damage, one byte.
Bytes WrongTrailer(std::uint8_t code, std::uint8_t subcode, std::string_view data) {
  return Code(code, subcode, data, static_cast<std::uint16_t>(data.size() + 4), static_cast<std::uint8_t>(subcode ^ 1),
              code);
}

Bytes ZeroTrailer(std::uint8_t code, std::uint8_t subcode, std::string_view data) {
  return Code(code, subcode, data, 0, 0, 0);
}

std::string HexOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    out += kDigits[u >> 4];
    out += kDigits[u & 0x0F];
  }
  return out;
}

// The generic tag of a code under "[NEW]", as the generic writer spells it
// (runs of 100 bytes, the later ones on "[Cont:" lines).
std::string NewTag(std::string_view code) {
  std::string tag = "[NEW:" + HexOf(code.substr(0, 4));
  std::string_view rest = code.substr(4);
  if (rest.empty()) return tag + "]\n";
  bool first = true;
  while (!rest.empty()) {
    const std::size_t n = rest.size() < 100 ? rest.size() : 100;
    if (!first) tag += "\n[Cont:";
    tag += HexOf(rest.substr(0, n)) + "]";
    rest.remove_prefix(n);
    first = false;
  }
  return tag + "\n";
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const Bytes kMarginData = B({0, 0, 0, 0, 0xB0, 0x04, 0xDC, 0x05});  // 1200 and 1500 units
const Bytes kHead18(18, '\0');

class DamagedCodesTest : public zt::HostTest {
 protected:
  const std::string& Preamble() {
    if (preamble_.empty()) preamble_ = zt::RunForward(dir_, WpDoc().Build(), "EMPTY.WP").text;
    return preamble_;
  }
  static std::uint16_t LastError() {
    const auto& messages = zamhost::Messages();
    return messages.empty() ? 0 : messages.back().number;
  }
  zt::TempDir dir_;
  std::string preamble_;
};

struct Case {
  const char* family;
  const char* what;
  Bytes body;        // the document area
  std::string text;  // its tagged text; ignored when the document is refused
  bool refused;      // WP_ERR_CORRUPT, no text left behind
};

std::vector<Case> Cases() {
  const Bytes header = WpDoc::HeaderCode(0, 0, "Page");
  const Bytes footnoteHead = WpDoc::FootnoteHead(0);
  const Bytes innerFont = WrongTrailer(0xD1, 1, "xy");
  return {
      // Attribute codes 0xC3/0xC4: code, attribute number, code.
      {"attribute", "closing byte is a letter", B({0xC3, 0x0C}) + "Ab", "[SFUNC:c3][SFUNC:0c]Ab", false},
      {"attribute", "off code closed by a space", B({0xC4, 0x0E}) + " x", "[SFUNC:c4][SFUNC:0e] x", false},
      {"attribute", "closing byte of the other code", B({0xC3, 0x0C, 0xC4}) + "zz", "[SFUNC:c3][SFUNC:0c][SFUNC:c4]zz",
       false},
      {"attribute", "sound, for comparison", B({0xC3, 0x0C, 0xC3}) + "A", "[BOLD]A", false},
      {"attribute", "document ends inside", B({0xC3, 0x0C}), "", true},
      // Other fixed-length codes 0xC0..0xCF. The bytes a damaged code
      // claimed are read again as text, every other byte as its own tag:
      // a code dropped by design among them (0x91) would let the lead byte
      // close on the next code's byte on the way back and take the text.
      {"fixed", "extended character", B({0xC0, 0x41, 0x01, 0x42}), "[SFUNC:c0]A[SFUNC:01]B", false},
      {"fixed", "tab", B({0xC1, 0x08, 0, 0, 0, 0, 0, 0}) + "T", "[SFUNC:c1][SFUNC:08]" + Repeat("[SFUNC:00]", 6) + "T",
       false},
      {"fixed", "tab, a dropped code where it closes, a tab after it",
       B({0xC1, 0x48, 0, 0, 0, 0, 0, 0, 0x91, 0xC1, 0x08, 0, 0, 0, 0, 0, 0, 0xC1}),
       "[SFUNC:c1]H" + Repeat("[SFUNC:00]", 6) + "[SFUNC:91][Tab]", false},
      {"fixed", "indent", B({0xC2, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}) + "I",
       "[SFUNC:c2][SFUNC:01]" + Repeat("[SFUNC:00]", 8) + "I", false},
      {"fixed", "block protect", B({0xC5, 0x01, 0x02, 0x03}) + "Q", "[SFUNC:c5][SFUNC:01][SFUNC:02][SFUNC:03]Q", false},
      {"fixed", "character code", B({0xC7, 0x01, 0x41, 0x02, 0x03, 0x04}) + "C",
       "[SFUNC:c7][SFUNC:01]A[SFUNC:02][SFUNC:03][SFUNC:04]C", false},
      {"fixed", "inside a header's text", WpDoc::HeaderCode(0, 0, B({0xC3, 0x0C}) + "Ay"),
       "[HEADER A:1][SFUNC:c3][SFUNC:0c]Ay[header a]", false},
      // Generic variable-length codes: carried whole, under "[NEW]".
      {"generic", "wrong trailer", WrongTrailer(0xD1, 1, "ab") + "t", NewTag(WrongTrailer(0xD1, 1, "ab")) + "t", false},
      {"generic", "zeroed trailer", ZeroTrailer(0xDB, 3, "abc"), NewTag(ZeroTrailer(0xDB, 3, "abc")), false},
      {"generic", "code without a row", WrongTrailer(0xE5, 1, "q"), NewTag(WrongTrailer(0xE5, 1, "q")), false},
      {"generic", "inside a header's text", WpDoc::HeaderCode(0, 0, "a" + innerFont + "b"),
       "[HEADER A:1]a" + NewTag(innerFont) + "b[header a]", false},
      {"generic", "dropped format code", WrongTrailer(0xD4, 1, "zz"), NewTag(WrongTrailer(0xD4, 1, "zz")), false},
      // Settings, margins, page numbering, marks, date: readable tags
      // only for sound codes.
      {"readable", "margins", WrongTrailer(0xD0, 1, kMarginData), NewTag(WrongTrailer(0xD0, 1, kMarginData)), false},
      {"readable", "margins, sound", WpDoc::VarCode(0xD0, 1, kMarginData), "[L/R Mar:1.00\",1.25\"]", false},
      {"readable", "set footnote number", WrongTrailer(0xD3, 2, B({0, 0, 5, 0})),
       NewTag(WrongTrailer(0xD3, 2, B({0, 0, 5, 0}))), false},
      {"readable", "mark", ZeroTrailer(0xD7, 0, B({0x22})), NewTag(ZeroTrailer(0xD7, 0, B({0x22}))), false},
      {"readable", "page numbering", WrongTrailer(0xD0, 8, B({0, 0, 0, 6, 0, 0})),
       NewTag(WrongTrailer(0xD0, 8, B({0, 0, 0, 6, 0, 0}))), false},
      // Index and table-of-authorities entries: as the readable codes.
      {"entry", "index", WrongTrailer(0xD7, 3, Bytes("Paris\0hotels\0", 13)),
       NewTag(WrongTrailer(0xD7, 3, Bytes("Paris\0hotels\0", 13))), false},
      {"entry", "table of authorities", ZeroTrailer(0xD7, 4, Bytes("\x01\x00Full\0Short\0", 13)),
       NewTag(ZeroTrailer(0xD7, 4, Bytes("\x01\x00Full\0Short\0", 13))), false},
      // Codes with text: where the text ends cannot be known.
      {"text", "header, zeroed trailer", ZeroTrailer(0xD5, 0, kHead18 + "Page"), "", true},
      {"text", "footer, wrong trailer", WrongTrailer(0xD5, 2, kHead18 + "Foot"), "", true},
      {"text", "comment", WrongTrailer(0xD9, 2, Bytes("\0\0\2note", 7)), "", true},
      {"text", "header inside a sound header", WpDoc::HeaderCode(1, 0, ZeroTrailer(0xD5, 0, kHead18 + "in")), "", true},
      {"notes", "footnote", ZeroTrailer(0xD6, 0, footnoteHead + "Note."), "", true},
      {"notes", "endnote", WrongTrailer(0xD6, 1, Bytes(7, '\0') + "End."), "", true},
      {"boxes", "figure", WrongTrailer(0xDA, 0, WpDoc::BoxHead() + "Box"), "", true},
      {"boxes", "text box", ZeroTrailer(0xDA, 2, WpDoc::BoxHead()), "", true},
      // Sound codes with text around damaged ones.
      {"text", "sound header, then a damaged code", header + B({0xC4, 0x0C}) + "x",
       "[HEADER A:1]Page[header a][SFUNC:c4][SFUNC:0c]x", false},
  };
}

TEST_F(DamagedCodesTest, EachFamilyCarriesOrRefusesWithoutLosingText) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(std::string(c.family) + ": " + c.what + " (" + zt::Hex(c.body) + ")");
    zamhost::Reset();
    const std::string document = WpDoc().Raw(c.body).Build();
    const zt::ForwardResult f = zt::RunForward(dir_, document, "DAMAGED.WP");
    if (c.refused) {
      EXPECT_EQ(f.result, 0u);
      EXPECT_EQ(LastError(), 819);
      EXPECT_FALSE(f.textExists);
      continue;
    }
    ASSERT_EQ(f.result, 1u);
    ASSERT_GE(f.text.size(), Preamble().size());
    EXPECT_EQ(f.text.substr(Preamble().size()), c.text);
    const zt::BackwardResult b = zt::RunBackward(dir_, f.text, "BACK.WP");
    ASSERT_EQ(b.result, 1u);
    EXPECT_EQ(b.file, document) << zt::Hex(b.file);
  }
}

// The count byte of a footnote (its fourth head byte) sizes the rest of
// the head, 2 (c + 1) + 9 bytes, with c read unsigned as libwpd reads it.
TEST_F(DamagedCodesTest, FootnoteCountByteIsReadUnsigned) {
  auto note = [](std::uint8_t count, bool unsignedSize) {
    const int rest = unsignedSize ? 2 * (count + 1) + 9 : 2 * (static_cast<std::int8_t>(count) + 1) + 9;
    return WpDoc::FootnoteCode(Bytes("\x00\x01\x00", 3) + static_cast<char>(count) + Bytes(rest, '\0'), "NoteText");
  };
  // A head that the start tag can carry (counts up to 0xF5): the note's
  // text is text.
  for (const std::uint8_t count : {0x80, 0xF5}) {
    SCOPED_TRACE(count);
    const std::string document = WpDoc().Text("Before ").Raw(note(count, true)).Text("After").Build();
    const zt::ForwardResult f = zt::RunForward(dir_, document, "NOTE.WP");
    ASSERT_EQ(f.result, 1u);
    EXPECT_NE(f.text.find("]NoteText[footnote]After"), std::string::npos);
    EXPECT_EQ(zt::RunBackward(dir_, f.text, "NOTE.WP").file, document);
  }
  // Counts 0xF6..0xFF: a head of 507 bytes or more would not fit a tag the
  // backward direction reads; the code travels whole.
  for (unsigned count = 0xF6; count <= 0xFF; ++count) {
    SCOPED_TRACE(count);
    const Bytes code = note(static_cast<std::uint8_t>(count), true);
    const std::string document = WpDoc().Text("Before ").Raw(code).Text(" After").Build();
    const zt::ForwardResult f = zt::RunForward(dir_, document, "NOTE.WP");
    ASSERT_EQ(f.result, 1u);
    EXPECT_EQ(f.text.substr(Preamble().size()), "Before " + NewTag(code) + " After");
    EXPECT_EQ(zt::RunBackward(dir_, f.text, "NOTE.WP").file, document);
  }
  // Sized for a signed count, the head runs past the code: refused.
  for (unsigned count = 0xFB; count <= 0xFF; ++count) {
    SCOPED_TRACE(count);
    zamhost::Reset();
    const zt::ForwardResult f =
        zt::RunForward(dir_, WpDoc().Text("Before ").Raw(note(static_cast<std::uint8_t>(count), false)).Build());
    EXPECT_EQ(f.result, 0u);
    EXPECT_EQ(LastError(), 819);
  }
}

// libwpd, a WordPerfect reader of its own, agrees: it shows the text of a
// note sized for the unsigned count and nothing of one sized for the
// signed count.
class DamagedCodesLibwpd : public zt::LibwpdTest {};

TEST_F(DamagedCodesLibwpd, FootnoteCountByteAsLibwpdReadsIt) {
  zt::TempDir dir;
  for (unsigned count = 0xFB; count <= 0xFF; ++count) {
    SCOPED_TRACE(count);
    for (const bool unsignedSize : {true, false}) {
      const int rest = unsignedSize ? 2 * (static_cast<int>(count) + 1) + 9
                                    : 2 * (static_cast<std::int8_t>(static_cast<std::uint8_t>(count)) + 1) + 9;
      const Bytes code =
          WpDoc::FootnoteCode(Bytes("\x00\x01\x00", 3) + static_cast<char>(count) + Bytes(rest, '\0'), "NoteText");
      const zt::LibwpdView view = zt::ReadWithLibwpd(dir, WpDoc().Text("Before ").Raw(code).Build(), "NOTE.WP");
      ASSERT_EQ(view.textStatus, 0);
      EXPECT_EQ(view.text.find("NoteText") != std::string::npos, unsignedSize);
    }
  }
}

}  // namespace
