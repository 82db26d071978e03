// Documents through both runs: where every code travels byte for byte the
// rebuilt document is the original.
#include <gtest/gtest.h>

#include <string>

#include "support/harness.h"
#include "support/wpdoc.h"

namespace {

using zt::Bytes;
using zt::WpDoc;
using ForwardRoundTripTest = zt::HostTest;

// Sends documents to text and back through zt::RoundTrip and looks at the rebuilt bytes.
// ExpectSame demands equality, so a document given to it must avoid what the trip changes, such as
// a space that the line wrap turns into a soft return. That change has a test of its own, and the
// corpus report is checked just for two successful runs and its identification. Double-byte cases
// need both file type 58 in the header and the host switched to double byte before the trip.
Bytes Data(std::size_t n) {
  Bytes data;
  // Since 13 is odd, the values modulo 256 run through all 256 bytes before one repeats: 5, 18, 31
  // and so on. Data(300) therefore holds every byte value, and a lost or shifted byte shows.
  for (std::size_t i = 0; i < n; ++i) data += static_cast<char>(i * 13 + 5);
  return data;
}

void ExpectSame(const Bytes& document, const char* what) {
  std::string failure;
  const Bytes back = zt::RoundTrip(document, &failure);
  EXPECT_EQ(failure, "") << what;
  EXPECT_EQ(zt::Hex(back), zt::Hex(document)) << what;
}

TEST_F(ForwardRoundTripTest, CodesThatTravelByteForByte) {
  Bytes date(64, '\0');
  // Twelve characters replace twelve zeros, so the field keeps its 64 bytes, padded with zeros.
  date.replace(0, 12, "MMMM d, yyyy");
  Bytes oddDate(64, '\0');
  // Brackets also delimit tags, so this format must not end its own tag early.
  oddDate.replace(0, 5, "a]b[c");
  // The two variable-length codes given as Raw have lengths 0 and 1, less than the 4 bytes that
  // the closing length, subcode and code byte take. The hard returns near the end keep the
  // bracketed lines short: a space at column 65 or later would become a line break and return as a
  // soft return.
  const Bytes document = WpDoc()
                             .Prefix(Data(250))
                             .Text("Plain text, ")
                             .AttrOn(0x0C)
                             .Text("bold")
                             .AttrOff(0x0C)
                             .Text(" and ")
                             .AttrOn(0x08)
                             .Text("italic")
                             .AttrOff(0x08)
                             .HardReturn()
                             .Fixed(0xC1, std::string("\x08\0\0\0\0\0\0", 7))
                             .Text("tab")
                             .Fixed(0xC1, std::string("\xE8\0\0\0\0\0\0", 7))
                             .Fixed(0xC2, std::string(9, '\0'))
                             .Fixed(0xC2, std::string("\x01\0\0\0\0\0\0\0\0", 9))
                             .Fixed(0xC6, std::string(4, '\0'))
                             .SoftReturn()
                             .Fixed(0xC5, "\x01\x02\x03")
                             .Fixed(0xC8, "\xAA\xBB")
                             .Fixed(0xCF, Data(10))
                             .Bytes({0x00, 0x1B, 0x7F, 0x80, 0x9B, 0xBF, 0x01, 0x1A, 0x0C, 0x8F, 0x9F, 0x9E})
                             .Raw(std::string("\xD1\x01\x00\x00", 4))
                             .Var(0xD1, 0x01, Data(96))
                             .Var(0xD1, 0x01, Data(97))
                             .Var(0xD1, 0x01, Data(246))
                             .Var(0xD1, 0x05, "xy")
                             .Var(0xD0, 0x0E, "ab")
                             .Var(0xD8, 0x07, "zz")
                             .Var(0xE0, 0x00, "")
                             .Var(0xFE, 0x33, Data(300))
                             .Var(0xD7, 0x0A, "")
                             .Var(0xD8, 0x01, "")
                             .Raw(std::string("\xD7\x0B\x01\x00\x00", 5))
                             .Var(0xD8, 0x00, date)
                             .Var(0xD8, 0x00, oddDate)
                             .Var(0xD8, 0x00, "short")
                             .Var(0xD9, 0x01, "\x03")
                             .Var(0xD9, 0x01, "\xC8")
                             .Var(0xD9, 0x01, "")
                             .Text("See [Table 2], [Figure 1: map],")
                             .HardReturn()
                             .Text("[Comment: see above] and [Fine print] [xyz].")
                             .HardReturn()
                             .Build();
  ExpectSame(document, "every family");
}

// A space that the line wrap turned into a newline comes back as a soft
// return, also where an escaped bracket follows it.
TEST_F(ForwardRoundTripTest, BracketAfterALineBreak) {
  const Bytes words = Bytes(70, 'w');
  // The space stands at column 70, beyond the 65 where breaking starts, so it becomes the newline.
  // The bracket after it must still come back as text and not as the tag it resembles.
  const Bytes document = WpDoc().Text(words + " [Bold] after a break").HardReturn().Build();
  const Bytes expected = WpDoc().Text(words).SoftReturn().Text("[Bold] after a break").HardReturn().Build();
  EXPECT_EQ(zt::Hex(zt::RoundTrip(document)), zt::Hex(expected));
}

TEST_F(ForwardRoundTripTest, DoubleByteDocument) {
  const Bytes document = WpDoc()
                             .FileType(58)
                             .Bytes({0x23, 0x21, 0x26, 0x22, 0x63, 0x21, 0x20, 0x21, 0x41, 0x21, '[',  0x21, 'B',  0x21,
                                     ']',  0x0A, 0x21, '[',  0x21, 'b',  0x21, 'o',  0x21, 'l',  0x21, 'd',  0x21, ']'})
                             .Build();
  zamhost::SetDoubleByte(true);
  ExpectSame(document, "double-byte text and brackets");
}

// 0x21 before a byte that is neither printable nor a half-width katakana:
// the byte must not pair with what follows it on the way back.
TEST_F(ForwardRoundTripTest, DoubleByteSingleFormsOfEveryByteComeBack) {
  WpDoc doc;
  doc.FileType(58);
  for (int b = 0; b < 256; ++b) {
    if (b == 0x20) continue;  // the single-byte space is the plain space
    // 0x41 0x42 is itself a pair. If byte b were joined to 0x41, then 0x42 would join the next
    // 0x21 and the following bytes would shift.
    doc.Bytes({0x21, static_cast<std::uint8_t>(b), 0x41, 0x42});
  }
  zamhost::SetDoubleByte(true);
  ExpectSame(doc.Build(), "0x21 and each byte");
}

TEST_F(ForwardRoundTripTest, CorpusReportComesBack) {
  const std::string path = std::string(ZAMWP_CORPUS_DIR) + "/wp50-report.wp";
  if (!zt::Exists(path)) GTEST_SKIP() << "corpus not present";
  std::string failure;
  const Bytes back = zt::RoundTrip(zt::ReadFile(path), &failure);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(back.substr(0, 4), "\xFFWPC");
}

}  // namespace
