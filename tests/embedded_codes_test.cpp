// Codes that hold text, both ways: headers, footers, comments, footnotes,
// endnotes and graphics boxes, through whole conversion runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.h"
#include "support/wpdoc.h"
#include "zamhost_control.h"

namespace {

using zt::Bytes;
using zt::WpDoc;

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

std::string Replace(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class EmbeddedCodesTest : public zt::HostTest {
 protected:
  // What the forward direction writes before the document area of a
  // document without a prefix.
  const std::string& Preamble() {
    if (preamble_.empty()) {
      const zt::ForwardResult f = zt::RunForward(dir_, WpDoc().Build(), "EMPTY.WP");
      EXPECT_EQ(f.result, 1u);
      preamble_ = f.text;
    }
    return preamble_;
  }
  // The tagged text of the document area.
  std::string Forward(const WpDoc& doc) {
    const std::string& preamble = Preamble();
    const zt::ForwardResult f = zt::RunForward(dir_, doc.Build());
    EXPECT_EQ(f.result, 1u);
    EXPECT_EQ(f.text.substr(0, preamble.size()), preamble);
    return f.text.size() >= preamble.size() ? f.text.substr(preamble.size()) : std::string();
  }
  // The document area rebuilt from tagged text (empty on failure).
  Bytes Back(std::string_view text) {
    const zt::BackwardResult b = zt::RunBackward(dir_, Preamble() + std::string(text), "BACK.WP");
    EXPECT_EQ(b.result, 1u) << text;
    return b.file.size() >= 16 ? b.file.substr(16) : Bytes();
  }
  // The last conversion error reported, 0 for none.
  static std::uint16_t LastError() {
    const auto& messages = zamhost::Messages();
    return messages.empty() ? 0 : messages.back().number;
  }

  zt::TempDir dir_;
  std::string preamble_;
};

// --- Headers, footers and comments ---

TEST_F(EmbeddedCodesTest, HeadersAndFootersTravelBothWays) {
  struct Case {
    std::uint8_t subcode;
    const char* start;
    const char* end;
  };
  const Case cases[] = {{0, "[HEADER A:1]", "[header a]"},
                        {1, "[HEADER B:1]", "[header b]"},
                        {2, "[FOOTER A:1]", "[footer a]"},
                        {3, "[FOOTER B:1]", "[footer b]"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    WpDoc doc;
    doc.Text("a").Header(c.subcode, 0, "Page").Text("b");
    const std::string text = Forward(doc);
    EXPECT_EQ(text, std::string("a") + c.start + "Page" + c.end + "b");
    EXPECT_EQ(Back(text), doc.body());
  }
  // Both lengths: 18 head bytes, 4 text bytes and 4.
  EXPECT_EQ(Back("[HEADER A:1]Page[header a]").substr(0, 4), Bytes("\xD5\x00\x1A\x00", 4));
  EXPECT_EQ(Back("[HEADER A:1][header a]"), WpDoc::HeaderCode(0, 0, ""));
  EXPECT_EQ(Back("[header b:2]x[header b]"), WpDoc::HeaderCode(1, 1, "x"));
}

TEST_F(EmbeddedCodesTest, HeaderSelectorMapsBothWays) {
  struct Case {
    std::uint8_t byte7;
    const char* number;
    std::uint8_t back7;
    std::uint8_t back8;
  };
  const Case cases[] = {{0, "1", 0, 0},
                        {1, "2", 1, 0},
                        {2, "3", 2, 0},
                        {3, "3", 2, 0},
                        {4, "4", 4, 0},
                        {5, "5", 5, 0},
                        {0x7F, "127", 0x7F, 0},
                        {0x80, "65408", 0x80, 0xFF},
                        {0xFF, "65535", 0xFF, 0xFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    std::string head(18, '\x11');  // every other head byte is dropped
    head[7] = static_cast<char>(c.byte7);
    WpDoc doc;
    doc.Var(0xD5, 0, head + "x");
    const std::string text = Forward(doc);
    EXPECT_EQ(text, std::string("[HEADER A:") + c.number + "]x[header a]");
    std::string expected(18, '\0');
    expected[7] = static_cast<char>(c.back7);
    expected[8] = static_cast<char>(c.back8);
    EXPECT_EQ(Back(text), WpDoc::VarCode(0xD5, 0, expected + "x"));
  }
}

TEST_F(EmbeddedCodesTest, CommentsCarryTheirTwoNumbers) {
  WpDoc doc;
  doc.Comment(0, 2, "note").Comment(0x1234, 0xFE, "");
  EXPECT_EQ(Forward(doc), "[COMMENT:0 2]note[comment][COMMENT:4660 254][comment]");
  EXPECT_EQ(Back(Forward(doc)), doc.body());
  // Of the second number only the low byte is stored; a payload that ends
  // after the first number gives 0.
  EXPECT_EQ(Back("[COMMENT:258 300]x[comment]"), WpDoc::VarCode(0xD9, 2, Bytes("\x02\x01\x2C", 3) + "x"));
  EXPECT_EQ(Back("[comment:7]x[comment]"), WpDoc::VarCode(0xD9, 2, Bytes("\x07\x00\x00", 3) + "x"));
}

// --- Footnotes and endnotes ---

TEST_F(EmbeddedCodesTest, FootnoteHeadIsSizedByItsCountByte) {
  struct Case {
    std::uint8_t count;
    std::size_t headBytes;
  };
  const Case cases[] = {{0, 15}, {2, 19}, {0x80, 271}, {0xF5, 505}, {40, 95}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.count));
    const std::string head = WpDoc::FootnoteHead(c.count);
    ASSERT_EQ(head.size(), c.headBytes);
    WpDoc doc;
    doc.Text("x").Footnote(head, "Note.").Text("y");
    const std::string text = Forward(doc);
    EXPECT_EQ(text, "x\n[FOOTNOTE:" + HexOf(head) + "]Note.[footnote]y");
    // The line feed before the start tag belongs to the tag: no soft
    // return appears that the document did not have.
    EXPECT_EQ(Back(text), doc.body());
  }
}

TEST_F(EmbeddedCodesTest, EndnotesTravelAndTextAfterThemIsWhole) {
  const std::string head("\x01\x02\x00\x00\x00\x00\x00", 7);
  WpDoc doc;
  doc.Endnote(head, "End.").Text("after");
  const std::string text = Forward(doc);
  EXPECT_EQ(text, "[ENDNOTE:01020000000000]End.[endnote]after");
  EXPECT_EQ(Back(text), doc.body());
  // The decoded payload is the head, however long.
  EXPECT_EQ(Back("[ENDNOTE:0102]x[endnote]"), WpDoc::EndnoteCode(Bytes("\x01\x02", 2), "x"));
  EXPECT_EQ(Back("[FOOTNOTE:]x[footnote]"), WpDoc::FootnoteCode("", "x"));
  // A lone last digit is decoded as in generic tags: it pairs with the "]".
  EXPECT_EQ(Back("[ENDNOTE:010]x[endnote]"), WpDoc::EndnoteCode(Bytes("\x01\x06", 2), "x"));
}

// --- Graphics boxes ---

TEST_F(EmbeddedCodesTest, EmptyFigureGivesItsThreeLines) {
  WpDoc doc;
  doc.Box(0, WpDoc::BoxHead(), "");
  const std::string text = Forward(doc);
  EXPECT_EQ(text, "[FIGURE:da007900" + HexOf(WpDoc::BoxHead()) + "]\n[Cont:790000da]\n[figure]\n");
  EXPECT_EQ(Back(text), doc.body());
}

TEST_F(EmbeddedCodesTest, EveryBoxKindComesBackWithItsSubcode) {
  struct Case {
    std::uint8_t subcode;
    const char* start;
    const char* end;
  };
  const Case cases[] = {{0, "[FIGURE:da00", "[figure]\n"},
                        {1, "[TABLE:da01", "[table]\n"},
                        {2, "[TEXT BOX:da02", "[text box]\n"},
                        {3, "[USR BOX:da03", "[usr box]\n"},
                        {4, "[EQUATION:da04", "[equation]\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    WpDoc doc;
    doc.Text("a").Box(c.subcode, WpDoc::BoxHead(), "Caption").Text("b");
    const std::string text = Forward(doc);
    EXPECT_EQ(text.rfind(c.start, 1), 1u) << text;
    const std::string trailer = "Caption[Cont:8000" + HexOf(std::string(1, static_cast<char>(c.subcode))) + "da]\n";
    EXPECT_NE(text.find(trailer), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - std::string(c.end).size() - 1), std::string(c.end) + "b");
    EXPECT_EQ(Back(text), doc.body());
  }
}

TEST_F(EmbeddedCodesTest, BoxContentLengthFollowsTheText) {
  WpDoc doc;
  doc.Box(0, WpDoc::BoxHead(), "Hello");
  const std::string text = Forward(doc);
  // Whatever the word and the length held before, back they fit the text.
  std::string head = WpDoc::BoxHead();
  head.replace(115, 2, "\x34\x12");
  const Bytes five = Back("[FIGURE:da00ffff" + HexOf(head) + "]\nHello[Cont:ffff00da]\n[figure]\n");
  EXPECT_EQ(five, WpDoc::BoxCode(0, WpDoc::BoxHead(), "Hello"));
  EXPECT_EQ(five.substr(2, 2), zt::Le16(126));
  const Bytes eight = Back(Replace(text, "Hello", "Welcome!"));
  EXPECT_EQ(eight, WpDoc::BoxCode(0, WpDoc::BoxHead(), "Welcome!"));
  EXPECT_EQ(eight.substr(2, 2), zt::Le16(129));
  EXPECT_EQ(eight.substr(4 + 115, 2), zt::Le16(8));
}

TEST_F(EmbeddedCodesTest, BoxTextBeginningWithDfKeepsItsContentLength) {
  std::string head = WpDoc::BoxHead();
  head.replace(115, 2, "\x07\x00", 2);
  // 0xDF opens an equate group; 0xDF 0x00 with its length is a whole code.
  const std::string inner = WpDoc::VarCode(0xDF, 0, "ab");
  WpDoc doc;
  doc.Var(0xDA, 0, head + inner + "xyz");
  const std::string text = Forward(doc);
  const Bytes back = Back(Replace(text, "xyz", "longer text"));
  EXPECT_EQ(back, WpDoc::VarCode(0xDA, 0, head + inner + "longer text"));
}

TEST_F(EmbeddedCodesTest, BoxEdgeForms) {
  const std::string start = "[FIGURE:da007900" + HexOf(WpDoc::BoxHead()) + "]\n";
  // A deleted trailer line: the last 4 bytes of the text are dropped all the same.
  EXPECT_EQ(Back(start + "Caption[figure]\n"), WpDoc::BoxCode(0, WpDoc::BoxHead(), "Cap"));
  // Fewer head bytes: the decoded bytes are the head; never cut by a short text.
  EXPECT_EQ(Back("[FIGURE:da0079000102]\n[figure]\n"), WpDoc::VarCode(0xDA, 0, Bytes("\x01\x02", 2)));
  // A subcode without a row of its own travels as a generic code.
  WpDoc doc;
  doc.Var(0xDA, 9, "abc");
  const std::string text = Forward(doc);
  EXPECT_EQ(text.rfind("[NEW:da09", 0), 0u) << text;
  EXPECT_EQ(Back(text), doc.body());
}

// --- Tags, newlines and nesting ---

TEST_F(EmbeddedCodesTest, StrayEndTagsWriteNothing) {
  EXPECT_EQ(Back("a[footer a]b[footnote]c[endnote]d[comment]e[figure]f[header a]g"), "abcdefg");
}

TEST_F(EmbeddedCodesTest, SecondStartTagOfTheStopRowOpensANestedCode) {
  // A start tag of the code's own row inside its text opens a code of the
  // same kind: with its end tag the outer code needs one more, without it
  // the text is damaged (and stays where it was).
  EXPECT_EQ(Back("[HEADER A:1]ab[HEADER A:1]cd[header a]e[header a]"),
            WpDoc::HeaderCode(0, 0, "ab" + WpDoc::HeaderCode(0, 0, "cd") + "e"));
  zt::TempDir dir;
  const std::string damaged = Preamble() + "[HEADER A:1]ab[HEADER A:1]cd[header a]e";
  const zt::BackwardResult b = zt::RunBackward(dir, damaged);
  EXPECT_EQ(b.result, 0u);
  EXPECT_EQ(b.file, damaged);
}

TEST_F(EmbeddedCodesTest, CodesNestedInCodesOfTheirOwnKindComeBack) {
  const std::string note = WpDoc::FootnoteHead(0);
  std::vector<WpDoc> docs(3);
  docs[0].Text("a").Footnote(note, "outer " + WpDoc::FootnoteCode(note, "inner") + " tail").Text("b");
  docs[1].Box(2, WpDoc::BoxHead(), "x" + WpDoc::BoxCode(2, WpDoc::BoxHead(), "\x0Din box") + "y").Text("z");
  docs[2].Header(1, 0, "h" + WpDoc::HeaderCode(1, 1, "i")).Text("t");
  for (std::size_t i = 0; i < docs.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string text = Forward(docs[i]);
    EXPECT_EQ(zt::Hex(Back(text)), zt::Hex(docs[i].body())) << text;
  }
}

TEST_F(EmbeddedCodesTest, UnrecognisedBracketStaysTextInsideACode) {
  EXPECT_EQ(Back("[HEADER A:1]a [1] b[header a]"), WpDoc::HeaderCode(0, 0, "a [1] b"));
}

TEST_F(EmbeddedCodesTest, SoftReturnsAroundCodesComeBackExactly) {
  const std::string note = WpDoc::FootnoteHead(0);
  const std::string endHead(7, '\0');
  std::vector<WpDoc> docs(6);
  docs[0].Header(0, 0, "H").SoftReturn().Text("x");
  docs[1].Comment(1, 2, "C").SoftReturn().Text("x");
  docs[2].Text("a").Footnote(note, "F").SoftReturn().Text("x");
  docs[3].Endnote(endHead, "E").SoftReturn().Footnote(note, "F");
  docs[4].Box(2, WpDoc::BoxHead(), "B").SoftReturn().SoftReturn().Text("x");
  docs[5].Text("a").SoftReturn().Footnote(note, "F\x0D").SoftReturn();
  for (std::size_t i = 0; i < docs.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string text = Forward(docs[i]);
    EXPECT_EQ(Back(text), docs[i].body()) << text;
    // And again: a second round trip adds nothing.
    EXPECT_EQ(Forward(WpDoc().Raw(Back(text))), text);
  }
}

TEST_F(EmbeddedCodesTest, EndTagAtTheVeryEndStillWritesTheCode) {
  const std::string boxText = "[TEXT BOX:da027900" + HexOf(WpDoc::BoxHead()) + "]\nT[Cont:790002da]\n[text box]";
  struct Case {
    std::string text;
    Bytes code;
  };
  const std::vector<Case> cases = {
      {"[HEADER A:1]x[header a]", WpDoc::HeaderCode(0, 0, "x")},
      {"[COMMENT:0 0]x[comment]", WpDoc::CommentCode(0, 0, "x")},
      {"a\n[FOOTNOTE:00]x[footnote]", "a" + WpDoc::FootnoteCode(Bytes(1, '\0'), "x")},
      {"[ENDNOTE:00]x[endnote]", WpDoc::EndnoteCode(Bytes(1, '\0'), "x")},
      {boxText, WpDoc::BoxCode(2, WpDoc::BoxHead(), "T")},
      {boxText + "\n", WpDoc::BoxCode(2, WpDoc::BoxHead(), "T")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Back(c.text), c.code);
  }
}

TEST_F(EmbeddedCodesTest, NestedCodesTravelBothWays) {
  // A box inside a footnote inside a header, with text on every level.
  const std::string box = WpDoc::BoxCode(2, WpDoc::BoxHead(), "in box");
  const std::string note = WpDoc::FootnoteCode(WpDoc::FootnoteHead(0), "note " + box + " after");
  WpDoc doc;
  doc.Text("body ").Header(1, 4, "head " + note + " end").Text(" tail");
  const std::string text = Forward(doc);
  EXPECT_EQ(text, "body [HEADER B:4]head \n[FOOTNOTE:" + HexOf(WpDoc::FootnoteHead(0)) + "]note [TEXT BOX:da02" +
                      HexOf(zt::Le16(127)) + HexOf(WpDoc::BoxHead().replace(115, 2, zt::Le16(6))) +
                      "]\nin box[Cont:7f0002da]\n[text box]\n after[footnote] end[header b] tail");
  EXPECT_EQ(Back(text), doc.body());
  // Translated on every level: each code's lengths cover its new contents.
  const std::string translated =
      Replace(Replace(Replace(text, "in box", "im Kasten"), "note ", "N "), "head ", "Kopf ");
  const std::string box2 = WpDoc::BoxCode(2, WpDoc::BoxHead(), "im Kasten");
  const std::string note2 = WpDoc::FootnoteCode(WpDoc::FootnoteHead(0), "N " + box2 + " after");
  EXPECT_EQ(Back(translated), "body " + WpDoc::HeaderCode(1, 4, "Kopf " + note2 + " end") + " tail");
}

// A document whose codes with text hold only what the tags keep (header
// heads of zeros but the selector, any comment numbers, any note and box
// heads with a right content length word) comes back byte for byte.
TEST_F(EmbeddedCodesTest, IdenticalDocumentAfterForwardAndBack) {
  WpDoc doc;
  // Hard returns keep every space before the line-wrap column.
  doc.Text("Title")
      .HardReturn()
      .Header(0, 0, "Chapter")
      .Header(1, 2, "")
      .HardReturn()
      .Header(2, 4, "Page")
      .Header(3, 0x7F, "x")
      .HardReturn()
      .Comment(513, 9, "Check this.")
      .SoftReturn()
      .Text("Body")
      .Footnote(WpDoc::FootnoteHead(3), "See p. 4.")
      .HardReturn()
      .Text(" more")
      .Endnote(Bytes("\x05\x00\x01\x02\x03\x04\x05", 7), "Source.")
      .Box(0, WpDoc::BoxHead(), "")
      .Box(4, WpDoc::BoxHead(), "E = mc")
      .AttrOn(12)
      .Text("end")
      .AttrOff(12)
      .HardReturn();
  EXPECT_EQ(zt::RoundTrip(doc.Build()), doc.Build());
}

// --- Translation ---

TEST_F(EmbeddedCodesTest, TranslatedTextGetsCodesThatFitIt) {
  // The bytes that body text of the translation becomes, for the expected codes.
  const std::vector<std::string> translations = {"A much longer translated text, with words.", "k",
                                                 "Caf\x82 \x84\x94\x81 \xE1\xFE end", ""};
  const std::string noteHead = WpDoc::FootnoteHead(1);
  const std::string endHead(7, '\x03');
  for (const std::string& t : translations) {
    SCOPED_TRACE(zt::Hex(t));
    const Bytes body = Back(t);
    WpDoc original;
    original.Header(2, 1, "Original header")
        .HardReturn()
        .Comment(3, 4, "Original comment")
        .HardReturn()
        .Footnote(noteHead, "Original note")
        .HardReturn()
        .Endnote(endHead, "Original endnote")
        .HardReturn()
        .Box(3, WpDoc::BoxHead(), "Original box");
    std::string text = Forward(original);
    for (const char* from :
         {"Original header", "Original comment", "Original note", "Original endnote", "Original box"}) {
      text = Replace(text, from, t);
    }
    const Bytes expected = WpDoc::HeaderCode(2, 1, body) + "\x0A" + WpDoc::CommentCode(3, 4, body) + "\x0A" +
                           WpDoc::FootnoteCode(noteHead, body) + "\x0A" + WpDoc::EndnoteCode(endHead, body) + "\x0A" +
                           WpDoc::BoxCode(3, WpDoc::BoxHead(), body);
    EXPECT_EQ(zt::Hex(Back(text)), zt::Hex(expected));
  }
}

TEST_F(EmbeddedCodesTest, LongFootnoteComesBackWhole) {
  // Longer than the write buffer, behind body text that is still waiting in it.
  std::string translated;
  for (int i = 0; translated.size() < 9000; ++i) translated += "word" + std::to_string(i) + " ";
  const std::string before(5000, 'b');
  const std::string head = WpDoc::FootnoteHead(0);
  const Bytes back = Back(before + "\n[FOOTNOTE:" + HexOf(head) + "]" + translated + "[footnote]after");
  EXPECT_EQ(back, before + WpDoc::FootnoteCode(head, translated) + "after");
}

TEST_F(EmbeddedCodesTest, TextAsLongAsALengthCanDescribeFitsAndNoLonger) {
  // A comment's data: 3 head bytes and at most 65528 text bytes (L = 65535).
  const std::string most(65528, 'c');
  EXPECT_EQ(Back("[COMMENT:1 2]" + most + "[comment]"), WpDoc::CommentCode(1, 2, most));
  // A box keeps its trailer line's 4 bytes until the rebuild.
  const std::string boxMost(65531 - 117, 'x');
  const std::string boxText =
      "[FIGURE:da007900" + HexOf(WpDoc::BoxHead()) + "]\n" + boxMost + "[Cont:790000da]\n[figure]\n";
  EXPECT_EQ(Back(boxText), WpDoc::BoxCode(0, WpDoc::BoxHead(), boxMost));

  for (const std::string& text :
       {"[COMMENT:1 2]" + most + "c[comment]", "[HEADER A:1]" + std::string(65514, 'h') + "[header a]",
        "[HEADER A:1]" + std::string(40000, 'h') + "[COMMENT:1 2]" + std::string(30000, 'c') + "[comment][header a]"}) {
    zamhost::Reset();
    const zt::BackwardResult b = zt::RunBackward(dir_, Preamble() + text, "LONG.WP");
    EXPECT_EQ(b.result, 0u);
    EXPECT_EQ(LastError(), 819);
    EXPECT_EQ(b.file, Preamble() + text);  // the tagged text stays for mending
    EXPECT_EQ(zamhost::LiveAllocations(), 0);
  }
}

// --- Damaged input ---

TEST_F(EmbeddedCodesTest, TextEndingInsideACodeIsCorruptAndStaysInPlace) {
  const std::string boxStart = "[FIGURE:da007900" + HexOf(WpDoc::BoxHead()) + "]";
  for (const std::string& text :
       {std::string("x[HEADER A:1]abc"), std::string("[COMMENT:0 2]abc[comm"), std::string("\n[FOOTNOTE:00]abc"),
        std::string("[ENDNOTE:00]abc[HRt]"), boxStart, boxStart + "\n", boxStart + "\nabc[Cont:790000da]\n",
        std::string("[HEADER A:1][FOOTNOTE:00]x[footnote]")}) {
    SCOPED_TRACE(text);
    zamhost::Reset();
    const zt::BackwardResult b = zt::RunBackward(dir_, Preamble() + text, "CUT.WP");
    EXPECT_EQ(b.result, 0u);
    EXPECT_EQ(LastError(), 819);
    EXPECT_EQ(b.file, Preamble() + text);
    EXPECT_EQ(zamhost::LiveAllocations(), 0);
  }
}

TEST_F(EmbeddedCodesTest, CorruptLengthsForwardAreRefused) {
  const std::string head18(18, '\0');
  const std::string inner = WpDoc::VarCode(0xD1, 1, "xyz");
  auto withLength = [](std::uint8_t code, std::uint8_t subcode, std::uint16_t length, std::string_view data) {
    std::string s;
    s += static_cast<char>(code);
    s += static_cast<char>(subcode);
    s += zt::Le16(length);
    s += data;
    s += zt::Le16(length);
    s += static_cast<char>(subcode);
    s += static_cast<char>(code);
    return s;
  };
  struct Case {
    const char* what;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"footnote count 0x80", withLength(0xD6, 0, 40, std::string("\0\0\0\x80", 4) + std::string(36, 'a'))},
      {"footnote count 0xFA", withLength(0xD6, 0, 40, std::string("\0\0\0\xFA", 4) + std::string(36, 'a'))},
      {"footnote head past L", withLength(0xD6, 0, 14, std::string(10, '\0'))},
      {"box L 120", withLength(0xDA, 0, 120, std::string(116, '\0'))},
      {"box L 4", withLength(0xDA, 1, 4, "")},
      {"header remaining 1", withLength(0xD5, 0, 19, head18 + "a")},
      {"header remaining 3", withLength(0xD5, 0, 21, head18 + "abc")},
      {"header L 10", withLength(0xD5, 0, 10, std::string(6, '\0'))},
      {"comment L 2", withLength(0xD9, 2, 2, "")},
      {"endnote L 6", withLength(0xD6, 1, 6, std::string(2, '\0'))},
      {"inner code past trailer", withLength(0xD5, 0, 18 + 4 + 5, head18 + "a" + inner)},
      {"document ends in text", std::string("\xD5\x00\x40\x00", 4) + head18 + "abc"},
      {"document ends in trailer", withLength(0xD5, 0, 22, head18).substr(0, 24)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zamhost::Reset();
    const zt::ForwardResult f = zt::RunForward(dir_, WpDoc().Raw(c.body).Build(), "BAD.WP");
    EXPECT_EQ(f.result, 0u);
    EXPECT_EQ(LastError(), 819);
    EXPECT_FALSE(f.textExists);
  }
}

TEST_F(EmbeddedCodesTest, NestingBeyondAnyDocumentIsRefusedBothWays) {
  // Headers in headers: 32 levels are converted, more are corrupt, and
  // neither direction runs out of stack on a deeper one.
  auto nested = [](int levels) {
    std::string code = "x";
    for (int i = 0; i < levels; ++i) code = WpDoc::HeaderCode(static_cast<std::uint8_t>(i % 2), 0, code);
    return code;
  };
  auto nestedText = [](int levels) {
    std::string open, close;
    for (int i = levels - 1; i >= 0; --i) {
      open += i % 2 == 0 ? "[HEADER A:1]" : "[HEADER B:1]";
      close = (i % 2 == 0 ? "[header a]" : "[header b]") + close;
    }
    return open + "x" + close;
  };
  EXPECT_EQ(Back(nestedText(32)), nested(32));
  EXPECT_EQ(Forward(WpDoc().Raw(nested(32))), nestedText(32));
  for (int levels : {33, 20000}) {
    SCOPED_TRACE(levels);
    zamhost::Reset();
    const zt::BackwardResult b = zt::RunBackward(dir_, Preamble() + nestedText(levels), "DEEP.WP");
    EXPECT_EQ(b.result, 0u);
    EXPECT_EQ(LastError(), 819);
    EXPECT_EQ(zamhost::LiveAllocations(), 0);
    std::string deep = "x";
    // A deep document claims the longest length on every level.
    for (int i = 0; i < levels && i < 3000; ++i) {
      deep = std::string("\xD5\x00\xFF\xFF", 4) + std::string(18, '\0') + deep;
    }
    const zt::ForwardResult f = zt::RunForward(dir_, WpDoc().Raw(deep).Build(), "DEEP.WP");
    EXPECT_EQ(f.result, 0u);
    EXPECT_EQ(LastError(), 819);
  }
}

TEST_F(EmbeddedCodesTest, DoubleByteCodePageAppliesInsideCodes) {
  zamhost::SetDoubleByte(true);
  EXPECT_EQ(Back("[HEADER A:1]A b[header a]"), WpDoc::HeaderCode(0, 0, "\x21\x41\x20\x21\x62"));
}

}  // namespace
