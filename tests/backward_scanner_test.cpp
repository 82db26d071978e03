// The backward scanner: text elements, the tag reader, recognition, the
// newline rule and the stop row.
#include <gtest/gtest.h>

#include <string>

#include "backward/backward.h"
#include "forward/forward.h"
#include "handlers/handlers.h"
#include "support/harness.h"
#include "support/wpdoc.h"

namespace {

using zt::Bytes;

class BackwardScannerTest : public zt::HostTest {
 protected:
  struct Run {
    Bytes out;
    std::uint16_t rc = 0;
    std::uint16_t firstRc = 0;  // the first step's result
  };

  // Steps through the whole text as the backward run does.
  static Run Back(std::string_view text, bool doubleByte = false) {
    zamhost::SetDoubleByte(doubleByte);
    zt::ContextRig rig(text, WpDirection::Backward);
    Run r;
    bool first = true;
    do {
      WpRowSlot slot = nullptr;
      r.rc = WpBackwardStep(rig.context(), &slot);
      if (first) r.firstRc = r.rc;
      first = false;
    } while (r.rc == WP_RC_OK);
    r.out = rig.Output();
    return r;
  }
};

struct TextCase {
  const char* name;
  Bytes text;
  Bytes expected;
};

// Elements that need no handler of another family: plain text, newlines,
// brackets that are no tag, the length limit.
TEST_F(BackwardScannerTest, TextElements) {
  const std::string limitPayload(1016, 'x');
  const TextCase cases[] = {
      {"text and newline", "abc\n", "abc\x0D"},
      {"number in brackets", "[1]", "[1]"},
      {"empty brackets", "[]", "[]"},
      {"unclosed before newline", "a [b\n", "a [b\x0D"},
      {"unclosed at end", "x [abc", "x [abc"},
      {"lone bracket at end", "[", "["},
      {"bracket inside bracket", "[[1]]", "[[1]]"},
      {"25 characters without colon", "[Page Group abcdefghijklm]", "[Page Group abcdefghijklm]"},
      {"long text cut at a colon that finds nothing", "[Nothing here:0123456789abcdef]",
       "[Nothing here:0123456789abcdef]"},
      {"1023rd character is the bracket", "[Bold:" + limitPayload + "x]", "[Bold:" + limitPayload + "x]"},
      {"zero byte ends the bracket", Bytes("[Bo\0ld]z", 8), "[Bold]z"},
      {"tab, carriage return and 0x7F dropped", "a\tb\rc\x7F", "abc"},
      {"0x1A inside the text dropped",
       "a\x1A"
       "b",
       "ab"},
  };
  for (const TextCase& c : cases) {
    const Run r = Back(c.text);
    EXPECT_EQ(zt::Hex(r.out), zt::Hex(c.expected)) << c.name;
    EXPECT_EQ(r.rc, WP_RC_EOF) << c.name;
  }
}

TEST_F(BackwardScannerTest, EndOfFileMarkAtTheEndEndsTheRun) {
  const Run r = Back("\x1A");
  EXPECT_EQ(r.firstRc, WP_RC_EOF);
  EXPECT_EQ(r.out, "");
}

TEST_F(BackwardScannerTest, DoubleByteModePrefixesSingleBytesAndBrackets) {
  const TextCase cases[] = {
      {"letters and space", "A b", "\x21\x41\x20\x21\x62"},
      {"bracket that is no tag", "[1]",
       "\x21[\x21"
       "1\x21]"},
      {"unclosed bracket", "[a\n",
       "\x21[\x21"
       "a\x0D"},
      {"half-width katakana before a bracket", "\xB1[1]",
       "\x21\xB1\x21[\x21"
       "1\x21]"},
      {"0xFF is no lead byte", "\xFF", "\x21\xFF"},
      {"Shift_JIS pairs", "\x81\x40\x82\xA0\xE1\x40", "\x23\x21\x26\x22\x63\x21"},
      {"carriage return and newline are one pair", "\r\n", "\x3B\xEB"},
  };
  for (const TextCase& c : cases) {
    const Run r = Back(c.text, true);
    EXPECT_EQ(zt::Hex(r.out), zt::Hex(c.expected)) << c.name;
  }
}

TEST_F(BackwardScannerTest, DoubleByteLeadByteAtTheEndEndsTheRun) {
  const Run r = Back("\x81", true);
  EXPECT_EQ(r.firstRc, WP_RC_EOF);
  EXPECT_EQ(r.out, "");
}

// Every JIS X 0208 code in the document's form (first byte plus 2) goes to
// Shift_JIS by the standard conversion and comes back unchanged.
TEST_F(BackwardScannerTest, EveryJisPairComesBackFromShiftJis) {
  Bytes sjis, document;
  for (unsigned b = 0x23; b <= 0x7E; ++b) {
    for (unsigned c = 0x21; c <= 0x7E; ++c) {
      const unsigned j1 = b - 2;
      const unsigned s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
      const unsigned s2 = c + ((j1 & 1) != 0 ? (c < 0x60 ? 0x1F : 0x20) : 0x7E);
      sjis += static_cast<char>(s1);
      sjis += static_cast<char>(s2);
      document += static_cast<char>(b);
      document += static_cast<char>(c);
    }
  }
  const Run r = Back(sjis, true);
  EXPECT_EQ(r.rc, WP_RC_EOF);
  ASSERT_EQ(r.out.size(), document.size());
  for (std::size_t i = 0; i < document.size(); i += 2) {
    ASSERT_EQ(zt::Hex(r.out.substr(i, 2)), zt::Hex(document.substr(i, 2)))
        << "Shift_JIS " << zt::Hex(sjis.substr(i, 2));
  }
}

// Whether one newline after a tag belongs to it: only where the forward
// direction writes one as part of the tag.
TEST_F(BackwardScannerTest, TagOwnsNewlineByRow) {
  struct Case {
    std::uint16_t id;
    bool endTag;
    bool owns;
  };
  const Case cases[] = {
      {86, false, true},   {85, false, true},   {17, false, true},    // names ending in a newline
      {2, false, true},    {3, false, true},    {181, false, true},   // "[NEW]", "[INFUNC]", "[Cont]"
      {77, false, true},   {139, false, true},  {173, false, true},   // generic rows and a group row
      {64, false, true},   {0, false, true},    {1, false, true},     // definition mark, header, prefix
      {49, false, false},  {71, false, false},  {145, false, false},  // attributes, tab
      {90, false, false},  {163, false, false}, {4, false, false},    // indent, end indent, "[SFUNC]"
      {5, false, false},   {48, false, false},  {161, false, false},  // fixed hex, "[Char]"
      {61, false, false},  {63, false, false},  {99, false, false},   // date, readable settings
      {104, false, false}, {106, false, false}, {92, false, false},   // marks, index
      {83, false, false},  {76, false, false},  {72, false, false},   // start tags of codes with text
      {147, false, false}, {148, false, false},                       // box start tags read their own
      {72, true, true},    {147, true, true},   {148, true, true},    // box end tags
      {153, true, true},   {154, true, true},   {83, true, false},
      {59, true, false},   {76, true, false},  // other end tags
      {69, true, false},   {92, true, false},   {149, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WpTagOwnsNewline(WpRowById(c.id), c.endTag), c.owns) << "id " << c.id << " end " << c.endTag;
  }
  EXPECT_FALSE(WpTagOwnsNewline(nullptr, false));
}

TEST_F(BackwardScannerTest, StopRowEndsWithoutHandlerAndDropsABoxEndTagsNewline) {
  struct Case {
    std::uint16_t stopId;
    Bytes input;  // after the "["
    Bytes rest;   // what the reader still holds
  };
  const Case cases[] = {
      {161, "char:c00105c0]\nz", "\nz"},  // no handler: nothing written, the newline stays
      {147, "table]\nz", "z"},            // a box's end tag owns its newline
      {72, "FIGURE]\n\nz", "\nz"},        // only one
      {83, "header a]\nz", "\nz"},        // other end tags sit in running text
  };
  for (const Case& c : cases) {
    zt::ContextRig rig(c.input, WpDirection::Backward);
    const WpCodeEntry* stop = WpRowById(c.stopId);
    WpRowSlot slot = stop;
    ASSERT_EQ(WpReadTag(rig.context(), &slot), WP_RC_OK);
    EXPECT_EQ(slot, stop);
    Bytes rest;
    std::uint16_t rc = WP_RC_OK;
    for (;;) {
      const std::uint8_t b = WpReadByte(rig.context(), &rc);
      if (rc != WP_RC_OK) break;
      rest += static_cast<char>(b);
    }
    EXPECT_EQ(rest, c.rest) << c.stopId;
    EXPECT_EQ(rig.Output(), "") << c.stopId;
  }
}

TEST_F(BackwardScannerTest, SameTagWithoutStopRowGoesToItsHandler) {
  zt::ContextRig rig("char:c00105c0]", WpDirection::Backward);
  WpRowSlot slot = nullptr;
  ASSERT_EQ(WpReadTag(rig.context(), &slot), WP_RC_OK);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->id, 161);
  EXPECT_EQ(zt::Hex(rig.Output()), "c0 01 05 c0");
}

TEST_F(BackwardScannerTest, StopRequestWhileCollectingWritesNothing) {
  // The reader reports the stop at its next progress point: a newline.
  zt::ContextRig rig("abc\ndef]", WpDirection::Backward);
  *rig.stopFlag() = 1;
  WpRowSlot slot = nullptr;
  EXPECT_EQ(WpReadTag(rig.context(), &slot), WP_RC_CANCEL);
  EXPECT_EQ(rig.Output(), "");
}

// A newline directly before "[FOOTNOTE:" or "[INDEX]" was written forward
// as part of that tag; every other newline is a soft return. The bytes
// looked at are read again afterwards, in order.
TEST_F(BackwardScannerTest, NewlineBeforeFootnoteOrIndexBelongsToTheTag) {
  struct Case {
    Bytes after;
    Bytes written;
  };
  const Case cases[] = {
      {"[FOOTNOTE:0001]", ""}, {"[footnote:x", ""},  {"[INDEX]Paris", ""}, {"[Index]", ""},
      {"[FOOTNOTE]", "\x0D"},  {"[FOOTNOT", "\x0D"}, {"[INDEX", "\x0D"},   {"[INDEXX]", "\x0D"},
      {"[Bold]", "\x0D"},      {"", "\x0D"},         {"abc", "\x0D"},      {"[", "\x0D"},
  };
  for (const Case& c : cases) {
    zt::ContextRig rig(c.after, WpDirection::Backward);
    ASSERT_EQ(WpWriteTextByte(rig.context(), '\n'), WP_RC_OK) << c.after;
    Bytes rest;
    std::uint16_t rc = WP_RC_OK;
    for (;;) {
      const std::uint8_t b = WpReadByte(rig.context(), &rc);
      if (rc != WP_RC_OK) break;
      rest += static_cast<char>(b);
    }
    EXPECT_EQ(rc, WP_RC_EOF);
    EXPECT_EQ(rest, c.after);
    EXPECT_EQ(zt::Hex(rig.Output()), zt::Hex(c.written)) << c.after;
  }
}

// A newline look-ahead that meets the end of input is no failure: the end
// is met again by the next read, and the tag is complete.
TEST_F(BackwardScannerTest, TagOwningItsNewlineAtTheEndOfInputSucceeds) {
  const Run r = Back("[Font:d1010000]");
  EXPECT_EQ(r.firstRc, WP_RC_OK);
  EXPECT_EQ(r.rc, WP_RC_EOF);
}

TEST_F(BackwardScannerTest, MatchTagTextAgreesOnTheTextsOfTheBracketFault) {
  struct Case {
    const char* text;
    int id;  // -1 for none
  };
  const Case cases[] = {
      {"[1]", -1},
      {"[Bolivia]", 49},
      {"[Table 2]", 147},
      {"[Figure 1: map]", 72},
      {"[Comment: see above]", 59},
      {"[Fine print]", 74},
      {"[Tab]", 145},
      {"[Cntr]", 54},
      {"[End Note Placement]", -1},
      {"[End Note Placement:00]", 70},
      {"[Page Group abcdefghijklm]", -1},
      {"[Page Group:d0000000000000]", 173},
      {"[SUBDOC:d70a0000]", 139},
      {"[subdoc:d70b0100]", 139},
      {"[Par Num:d8010000]", 120},
      {"[PAR NUM:]", 120},
      {"[Tab:00]", -1},  // the second look takes generic rows only
      {"[ST:1]", -1},
  };
  for (const Case& c : cases) {
    const WpCodeEntry* row = WpMatchTagText(c.text, std::char_traits<char>::length(c.text));
    EXPECT_EQ(row != nullptr ? row->id : -1, c.id) << c.text;
  }
}

// Faults of the newline rule, whole text through the backward run.
TEST_F(BackwardScannerTest, NewlineAfterAnInlineTagComesBackAsSoftReturn) {
  const TextCase cases[] = {
      {"extended character", "end.[Char:c01c04c0]\nNext", "end.\xC0\x1C\x04\xC0\x0DNext"},
      {"two newlines after a generic tag", "[Font:d1010000]\n\nx", Bytes("\xD1\x01\x00\x00\x0Dx", 6)},
  };
  for (const TextCase& c : cases) {
    zt::TempDir dir;
    const zt::BackwardResult r = zt::RunBackward(dir, c.text);
    EXPECT_EQ(r.result, 1u) << c.name;
    EXPECT_EQ(zt::Hex(r.file), zt::Hex(c.expected)) << c.name;
  }
}

TEST_F(BackwardScannerTest, ShortGenericCodesAreRecognised) {
  const TextCase cases[] = {
      {"subdoc start, length 0", "[SUBDOC:d70a0000]\n", Bytes("\xD7\x0A\x00\x00", 4)},
      {"subdoc end, length 1", "[subdoc:d70b0100]\n", Bytes("\xD7\x0B\x01\x00", 4)},
      {"paragraph number, length 0", "[Par Num:d8010000]\n", Bytes("\xD8\x01\x00\x00", 4)},
  };
  for (const TextCase& c : cases) {
    zt::TempDir dir;
    const zt::BackwardResult r = zt::RunBackward(dir, c.text);
    EXPECT_EQ(zt::Hex(r.file), zt::Hex(c.expected)) << c.name;
  }
}

// Rows of other families, as the grammar's examples give them.
TEST_F(BackwardScannerTest, GrammarExamplesWithOtherHandlers) {
  const Bytes bold = "\xC3\x0C\xC3";
  const TextCase cases[] = {
      {"hard return owns its newline", "[HRt]\n", "\x0A"},
      {"and only one", "[HRt]\n\n", "\x0A\x0D"},
      {"bold keeps the newline", "[BOLD]\n", bold + "\x0D"},
      {"bold off", "[bold]\n", "\xC4\x0C\xC4\x0D"},
      {"redline", "[REDLN]\n", "\xC3\x0A\xC3\x0D"},
      {"prefix match", "[Bolivia]", bold},
      {"unclosed then a tag", "x [y[Bold]", "x [y" + bold},
      {"longest tag", "[Bold:" + std::string(1016, 'x') + "]", bold},
      {"tab keeps the newline", "[Tab]\nx", Bytes("\xC1\x08\x00\x00\x00\x00\x00\x00\xC1\x0Dx", 11)},
      {"continued generic code is one code", "[Font:d101]\n[Cont:0400]\n[Cont:040001d1]\n",
       Bytes("\xD1\x01\x04\x00\x04\x00\x01\xD1", 8)},
  };
  for (const TextCase& c : cases) {
    zt::TempDir dir;
    const zt::BackwardResult r = zt::RunBackward(dir, c.text);
    EXPECT_EQ(zt::Hex(r.file), zt::Hex(c.expected)) << c.name;
  }
}

// A soft return right after a tag written inline comes back.
TEST_F(BackwardScannerTest, SoftReturnAfterInlineTagsRoundTrips) {
  const zt::Bytes document = zt::WpDoc()
                                 .Text("end.")
                                 .ExtChar(0x1C, 4)
                                 .SoftReturn()
                                 .Text("Next")
                                 .Byte(0x00)
                                 .SoftReturn()  // "[SFUNC:00]"
                                 .Fixed(0xC1, Bytes("\x08\0\0\0\0\0\0", 7))
                                 .SoftReturn()  // a tab
                                 .AttrOn(12)
                                 .SoftReturn()
                                 .Text("b")
                                 .AttrOff(12)
                                 .SoftReturn()
                                 .SoftReturn()
                                 .Text("x")
                                 .HardReturn()
                                 .Build();
  std::string failure;
  EXPECT_EQ(zt::Hex(zt::RoundTrip(document, &failure)), zt::Hex(document)) << failure;
}

// Body text with brackets survives the round trip: the forward direction
// escapes exactly the "[" that the backward direction would take for a tag.
TEST_F(BackwardScannerTest, BracketsInDocumentTextRoundTrip) {
  for (const char* text : {"[Table 2] and [Figure 1: map]", "[Comment: see above] [Fine print]",
                           "[1] [Bolivia] [SUBDOC:d70a0000] [", "a [[Bold]] b"}) {
    const Bytes document = zt::WpDoc().Text(text).HardReturn().Build();
    std::string failure;
    const Bytes back = zt::RoundTrip(document, &failure);
    EXPECT_EQ(zt::Hex(back), zt::Hex(document)) << text << " " << failure;
  }
}

}  // namespace
