// Variable-length codes: generic tags and their continuation lines, the
// group dispatch and its fallback names, the date and conditional end of
// page codes, the dropped format codes, and the way back.
#include <gtest/gtest.h>

#include <string>

#include "handlers/handlers.h"
#include "support/step_drivers.h"
#include "support/wpdoc.h"

namespace {

using zt::B;
using zt::Bytes;
using zt::WpDoc;
using GenericTest = zt::HostTest;

// Appends exactly two digits for each byte, because digits holds no terminating zero. The cast
// keeps a byte such as 0xD1 from reaching WpByteToHex as a negative char.
std::string HexOf(std::string_view bytes) {
  std::string out;
  char digits[2];
  for (const char c : bytes) {
    WpByteToHex(static_cast<std::uint8_t>(c), digits);
    out.append(digits, 2);
  }
  return out;
}

// The step of 7 has no factor in common with 256, so no value repeats within 256 bytes (01, 08, 0f
// and so on). A payload line cut at the wrong offset, or written twice, therefore shows in the
// comparison.
Bytes Data(std::size_t n) {
  Bytes data;
  for (std::size_t i = 0; i < n; ++i) data += static_cast<char>(i * 7 + 1);
  return data;
}

// A 64-byte date text padded with zeros, as WordPerfect stores it.
Bytes DateText(std::string_view text) {
  Bytes data(text);
  // The resize also cuts, so a text over 64 bytes would lose its end here.
  data.resize(64, '\0');
  return data;
}

// The eight bytes are what the length field counts: four of data and four of trailer (length,
// subcode and code again). With the four head bytes the code takes 12 bytes, hence 24 digits in
// the tag.
TEST_F(GenericTest, GenericTagOfEightBytes) {
  const zt::Converted r = zt::ForwardSteps(WpDoc::VarCode(0xD1, 0x01, "\x11\x22\x33\x44"));
  EXPECT_EQ(r.rc, WP_RC_EOF);
  EXPECT_EQ(r.out, "[Font:d101080011223344080001d1]\n");
}

// With a length of zero there is no trailer, so the code is its four head bytes and the next byte
// is already text. The way back decodes just the digits given and adds no trailer of its own.
TEST_F(GenericTest, GenericTagOfLengthZero) {
  const zt::Converted r = zt::ForwardSteps(B({0xD1, 0x01, 0x00, 0x00}) + "x");
  EXPECT_EQ(r.rc, WP_RC_EOF);
  EXPECT_EQ(r.out, "[Font:d1010000]\nx");
  EXPECT_EQ(zt::BackwardHandler(77, "[Font:d1010000]").out, B({0xD1, 0x01, 0x00, 0x00}));
}

// The payload lines of a code with L bytes after its length: 100 to a line;
// the same where the write area fills up inside the tag (after text).
TEST_F(GenericTest, ContinuationLines) {
  // The tag starts with the write area empty, 300 bytes before its end, or on its last byte. The
  // first full line takes 6 + 8 + 200 + 1 = 215 bytes, so with 300 left the longest code meets the
  // edge inside its second line.
  for (const std::size_t text : {std::size_t{0}, WP_WRITE_BUFFER_SIZE - 300, WP_WRITE_BUFFER_SIZE - 1}) {
    // 100 fills one line exactly, 101 leaves a single byte for a second line, and 250 makes lines
    // of 100, 100 and 50.
    for (const std::size_t length : {100u, 101u, 250u}) {
      // The length field counts the four trailer bytes too, so the data is four bytes shorter than
      // the length wanted.
      const Bytes code = WpDoc::VarCode(0xD1, 0x01, Data(length - 4));
      const Bytes before(text, 'a');
      const zt::Converted r = zt::ForwardSteps(before + code);
      ASSERT_EQ(r.rc, WP_RC_EOF) << length;
      const std::string all = HexOf(code);
      std::string expected = before + "[Font:" + all.substr(0, 8);
      for (std::size_t at = 0; at < length; at += 100) {
        if (at != 0) expected += "\n[Cont:";
        // The first 8 digits are the code's head and are already in the tag. For length 101 the
        // second line starts at digit 208 and holds two digits. Each line closes its own bracket,
        // but a newline follows only the last one.
        expected += all.substr(8 + 2 * at, 2 * std::min<std::size_t>(100, length - at)) + "]";
      }
      expected += "\n";
      EXPECT_EQ(r.out, expected) << text << " " << length;
    }
  }
}

// The name depends on both leading bytes: 0xD1 with subcode 0x01 is a font tag in the tests above,
// while subcodes 0x05 and 0x00 fall back to the color name. Groups or subcodes with no name of
// their own end up under "[NEW".
TEST_F(GenericTest, GroupFallbackNames) {
  const struct {
    Bytes code;
    const char* head;
  } cases[] = {
      {WpDoc::VarCode(0xD1, 0x05, "ab"), "[Color:d105"},      {WpDoc::VarCode(0xD1, 0x00, "ab"), "[Color:d100"},
      {WpDoc::VarCode(0xD0, 0x0E, "ab"), "[Page Group:d00e"}, {WpDoc::VarCode(0xDB, 0x03, "ab"), "[Style:db03"},
      {WpDoc::VarCode(0xDF, 0x00, "ab"), "[Equate:df00"},     {WpDoc::VarCode(0xD8, 0x07, "ab"), "[NEW:d807"},
      {WpDoc::VarCode(0xD4, 0x05, "ab"), "[NEW:d405"},        {WpDoc::VarCode(0xE0, 0x00, "ab"), "[NEW:e000"},
      {WpDoc::VarCode(0xE5, 0x01, "ab"), "[NEW:e501"},        {WpDoc::VarCode(0xFF, 0xFF, "ab"), "[NEW:ffff"},
      {WpDoc::VarCode(0xD8, 0x01, "ab"), "[Par Num:d801"},    {WpDoc::VarCode(0xD9, 0x03, "ab"), "[Kern:d903"},
  };
  for (const auto& c : cases) {
    const zt::Converted r = zt::ForwardSteps(c.code);
    EXPECT_EQ(r.rc, WP_RC_EOF) << c.head;
    // The head already spells the code and subcode, so the first four digits are skipped and the
    // rest starts at the length: 0600 6162 0600, then the subcode and code again.
    EXPECT_EQ(r.out, std::string(c.head) + HexOf(c.code).substr(4) + "]\n") << c.head;
  }
}

// The "x" behind each code shows that the code is consumed up to and including its trailer, with
// nothing written for it. Subcode 0x05 is absent because it gives a "[NEW" tag, as in the fallback
// cases.
TEST_F(GenericTest, FormatCodesAreDropped) {
  for (const unsigned subcode : {0u, 1u, 6u, 7u, 8u}) {
    const zt::Converted r = zt::ForwardSteps(WpDoc::VarCode(0xD4, static_cast<std::uint8_t>(subcode), "abcdef") + "x");
    EXPECT_EQ(r.rc, WP_RC_EOF) << subcode;
    EXPECT_EQ(r.out, "x") << subcode;
  }
  EXPECT_EQ(zt::BackwardHandler(174, "[Format Group:d4000400]").out, "");
  EXPECT_EQ(zt::BackwardHandler(175, "[x]").rc, WP_ERR_CORRUPT);
}

TEST_F(GenericTest, ReadableDate) {
  // The readable text stops at the first zero byte, and unlike a generic tag it is not followed by
  // a newline. A field with no zero, as in the second case, ends at its 64th byte.
  const zt::Converted r = zt::ForwardSteps(WpDoc::VarCode(0xD8, 0x00, DateText("3 1, 4")) + "x");
  EXPECT_EQ(r.rc, WP_RC_EOF);
  EXPECT_EQ(r.out, "[Date:3 1, 4]x");
  const zt::Converted full = zt::ForwardSteps(WpDoc::VarCode(0xD8, 0x00, Bytes(64, 'd')));
  EXPECT_EQ(full.out, "[Date:" + Bytes(64, 'd') + "]");
}

// Date codes whose readable tag would not bring back the same bytes travel
// as generic tags under "[NEW]".
TEST_F(GenericTest, DateCarriedLosslessly) {
  Bytes gap = DateText("ab");
  gap[10] = 'c';  // a byte after the text's end
  Bytes wrongTrailer = WpDoc::VarCode(0xD8, 0x00, DateText("ab"));
  // The second byte from the end is the trailer's copy of the subcode, which now contradicts the
  // 0x00 in the head.
  wrongTrailer[wrongTrailer.size() - 2] = 0x01;
  // Besides texts with awkward characters, the table has wrong sizes: the way back rebuilds a
  // 64-byte field, so "short" would return padded and the 66-byte data would return cut.
  const Bytes cases[] = {
      WpDoc::VarCode(0xD8, 0x00, DateText("a]b")),
      WpDoc::VarCode(0xD8, 0x00, DateText("a[b")),
      WpDoc::VarCode(0xD8, 0x00, DateText("a\nb")),
      WpDoc::VarCode(0xD8, 0x00, DateText("a\x7f")),
      WpDoc::VarCode(0xD8, 0x00, DateText("\x82")),
      WpDoc::VarCode(0xD8, 0x00, gap),
      WpDoc::VarCode(0xD8, 0x00, "short"),
      WpDoc::VarCode(0xD8, 0x00, DateText("ab") + "xy"),
      WpDoc::VarCode(0xD8, 0x00, ""),
      B({0xD8, 0x00, 0x02, 0x00, 0x00, 0xD8}),  // L below 4
      B({0xD8, 0x00, 0x00, 0x00}),
      wrongTrailer,
  };
  for (const Bytes& code : cases) {
    const zt::Converted r = zt::ForwardSteps(code);
    EXPECT_EQ(r.rc, WP_RC_EOF) << zt::Hex(code);
    // 208 digits are the 4 head bytes plus the first 100 bytes after them; the minimum covers
    // codes that are shorter, down to a bare four-byte head.
    std::string expected = "[NEW:" + HexOf(code).substr(0, std::min<std::size_t>(208, 2 * code.size())) + "]";
    if (code.size() > 104) expected += "\n[Cont:" + HexOf(code).substr(208) + "]";
    EXPECT_EQ(r.out, expected + "\n") << zt::Hex(code);
  }
}

// The length includes the trailer, so 508 data bytes give 512, the largest accepted here, and 509
// give 513.
TEST_F(GenericTest, DateLongerThanItsLimitIsCorrupt) {
  EXPECT_EQ(zt::ForwardSteps(WpDoc::VarCode(0xD8, 0x00, Bytes(509, 'a'))).rc, WP_ERR_CORRUPT);
  EXPECT_EQ(zt::ForwardSteps(WpDoc::VarCode(0xD8, 0x00, Bytes(508, 'a'))).rc, WP_RC_EOF);
}

// The field is rebuilt at 64 bytes whatever the tag holds: an empty payload gives 64 zeros and 70
// characters lose their last six. Without a colon there is no payload, and no code is written.
TEST_F(GenericTest, DateBackward) {
  EXPECT_EQ(zt::BackwardHandler(61, "[Date:]").out, WpDoc::VarCode(0xD8, 0x00, Bytes(64, '\0')));
  EXPECT_EQ(zt::BackwardHandler(61, "[Date:3 1, 4]").out, WpDoc::VarCode(0xD8, 0x00, DateText("3 1, 4")));
  EXPECT_EQ(zt::BackwardHandler(61, "[Date:" + Bytes(70, 'x') + "]").out, WpDoc::VarCode(0xD8, 0x00, Bytes(64, 'x')));
  EXPECT_EQ(zt::BackwardHandler(61, "[Date]").out, "");
}

// The count byte is widened as a signed value and printed as an unsigned 16-bit number: 0xC8 is
// -56, which prints as 65536 - 56 = 65480. Values up to 0x7f print unchanged.
TEST_F(GenericTest, ConditionalEndOfPage) {
  const struct {
    Bytes code;
    const char* text;
  } cases[] = {
      {WpDoc::VarCode(0xD9, 0x01, "\x03"), "[Cndl EOP:3]"},
      {WpDoc::VarCode(0xD9, 0x01, "\x7f"), "[Cndl EOP:127]"},
      {WpDoc::VarCode(0xD9, 0x01, "\xc8"), "[Cndl EOP:65480]"},
      {WpDoc::VarCode(0xD9, 0x01, "\x80"), "[Cndl EOP:65408]"},
      {WpDoc::VarCode(0xD9, 0x01, "\x03zzzz"), "[Cndl EOP:3]"},  // data after the count is dropped
      {WpDoc::VarCode(0xD9, 0x01, Bytes(45, '\x02')), "[Cndl EOP:2]"},
  };
  for (const auto& c : cases) {
    const zt::Converted r = zt::ForwardSteps(c.code);
    EXPECT_EQ(r.rc, WP_RC_EOF) << c.text;
    EXPECT_EQ(r.out, c.text);
  }
  // One data byte more than the last case in the table, whose length of 49 is still accepted.
  EXPECT_EQ(zt::ForwardSteps(WpDoc::VarCode(0xD9, 0x01, Bytes(46, '\x02'))).rc, WP_ERR_CORRUPT);  // L = 50
}

// With a length of 4 or less no data byte lies before the trailer, so there is no count to print
// and the whole code goes into a generic tag.
TEST_F(GenericTest, ConditionalEndOfPageWithoutCountTravelsLosslessly) {
  for (const Bytes& code :
       {WpDoc::VarCode(0xD9, 0x01, ""), B({0xD9, 0x01, 0x03, 0x00, 0x00, 0x01, 0xD9}), B({0xD9, 0x01, 0x00, 0x00})}) {
    const zt::Converted r = zt::ForwardSteps(code);
    EXPECT_EQ(r.rc, WP_RC_EOF) << zt::Hex(code);
    EXPECT_EQ(r.out, "[NEW:" + HexOf(code) + "]\n");
  }
}

// Only the low byte of the number is stored: 300 is 0x012C and gives 0x2c, 65480 is 0xFFC8 and
// gives 0xc8. Leading blanks and a minus sign are accepted.
TEST_F(GenericTest, ConditionalEndOfPageBackward) {
  EXPECT_EQ(zt::BackwardHandler(55, "[Cndl EOP:3]").out, B({0xD9, 0x01, 0x05, 0x00, 0x03, 0x05, 0x00, 0x01, 0xD9}));
  EXPECT_EQ(zt::BackwardHandler(55, "[Cndl EOP:65480]").out, WpDoc::VarCode(0xD9, 0x01, "\xc8"));
  EXPECT_EQ(zt::BackwardHandler(55, "[Cndl EOP:300]").out, WpDoc::VarCode(0xD9, 0x01, "\x2c"));
  EXPECT_EQ(zt::BackwardHandler(55, "[Cndl EOP: -1]").out, WpDoc::VarCode(0xD9, 0x01, "\xff"));
  EXPECT_EQ(zt::BackwardHandler(55, "[Cndl EOP]").out, "");
}

// Digits are decoded as they stand, without checking them against the length they contain: the
// last case ends halfway through its trailer and comes back just as incomplete.
TEST_F(GenericTest, GenericPayloadsBackward) {
  const struct {
    std::uint16_t id;
    const char* tag;
    Bytes bytes;
  } cases[] = {
      {77, "[Font:d101080011223344080001d1]", WpDoc::VarCode(0xD1, 0x01, "\x11\x22\x33\x44")},
      {2, "[NEW:e0000400]", B({0xE0, 0x00, 0x04, 0x00})},
      {181, "[Cont:0400d1]", B({0x04, 0x00, 0xD1})},
      {3, "[INFUNC:ff]", B({0xFF})},
      {77, "[Font]", ""},
      {77, "[Font:]", ""},
      {2, "[NEW:d10]", B({0xD1, WpHexToByte('0', ']')})},  // a lone digit pairs with "]"
      {2, "[NEW:zz]", B({WpHexToByte('z', 'z')})},         // not hex: the digit arithmetic, no error
      {60, "[Color:d1050600abcd0600]", B({0xD1, 0x05, 0x06, 0x00, 0xAB, 0xCD, 0x06, 0x00})},
  };
  for (const auto& c : cases) {
    const zt::Converted r = zt::BackwardHandler(c.id, c.tag);
    EXPECT_EQ(r.rc, WP_RC_OK) << c.tag;
    EXPECT_EQ(zt::Hex(r.out), zt::Hex(c.bytes)) << c.tag;
  }
}

// Both length fields must be the data size plus 4, so two bytes give 6 and no data gives 4. A null
// pointer is accepted when the size is 0.
TEST_F(GenericTest, WriteCodeBuildsBothLengths) {
  zt::ContextRig rig("", WpDirection::Backward);
  const std::uint8_t data[] = {0x11, 0x22};
  ASSERT_EQ(WpWriteCode(rig.context(), 0xD3, 0x04, data, 2), WP_RC_OK);
  ASSERT_EQ(WpWriteCode(rig.context(), 0xD1, 0x01, nullptr, 0), WP_RC_OK);
  EXPECT_EQ(rig.Output(), WpDoc::VarCode(0xD3, 0x04, "\x11\x22") + WpDoc::VarCode(0xD1, 0x01, ""));
}

TEST_F(GenericTest, HexRunEndingEarlyIsCorruptAndKeepsItsDigits) {
  zt::ContextRig rig("\x01\x02", WpDirection::Forward);
  // Three bytes are requested but two exist. The digits of those two are already written when the
  // end is noticed, so a caller must not take an error to mean empty output.
  EXPECT_EQ(WpWriteHexRun(rig.context(), 3), WP_ERR_CORRUPT);
  EXPECT_EQ(rig.Output(), "0102");
}

// The payload runs from the first colon to the closing bracket, so a later colon belongs to it. An
// empty payload still counts as present, which is what separates "[Date:]" from "[Date]" above.
TEST_F(GenericTest, PayloadView) {
  std::string_view payload;
  EXPECT_FALSE(WpTagPayload("[Font]", &payload));
  ASSERT_TRUE(WpTagPayload("[Font:ab:cd]", &payload));
  EXPECT_EQ(payload, "ab:cd");
  ASSERT_TRUE(WpTagPayload("[Font:]", &payload));
  EXPECT_EQ(payload, "");
}

// Input that ends inside a variable-length code, at every point after its
// code byte, is a damaged document.
TEST_F(GenericTest, EndInsideAVariableCodeIsCorrupt) {
  const Bytes codes[] = {
      WpDoc::VarCode(0xD1, 0x01, "abcd"), WpDoc::VarCode(0xD8, 0x00, DateText("x")), WpDoc::VarCode(0xD9, 0x01, "\x03"),
      WpDoc::VarCode(0xD4, 0x00, "ab"),   WpDoc::VarCode(0xD4, 0x01, "ab"),          WpDoc::VarCode(0xE7, 0x02, "ab"),
      WpDoc::VarCode(0xD1, 0x00, "ab"),
  };
  for (const Bytes& code : codes) {
    // The cut starts at 1 because empty input holds no code at all. The uncut code after the loop
    // is the control: it must end normally, even where the code is one that gets dropped.
    for (std::size_t cut = 1; cut < code.size(); ++cut) {
      EXPECT_EQ(zt::ForwardSteps(code.substr(0, cut)).rc, WP_ERR_CORRUPT) << zt::Hex(code) << " cut " << cut;
    }
    EXPECT_EQ(zt::ForwardSteps(code).rc, WP_RC_EOF) << zt::Hex(code);
  }
}

}  // namespace
