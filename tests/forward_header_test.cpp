// The document header check, the header and prefix lines, and their way
// back.
#include <gtest/gtest.h>

#include <string>

#include "support/step_drivers.h"
#include "support/wpdoc.h"

namespace {

using zt::B;
using zt::Bytes;
using zt::WpDoc;
using HeaderTest = zt::HostTest;

// Runs the document header conversion and checks its return code, its text lines and the fields it
// fills in. ConvertHeader puts the file bytes into a forward context, calls WpConvertHeader
// directly and copies the results out of the rig, so error codes and the double-byte flag can be
// checked without a host run. The cases about the result, the text file and the messages go
// through zt::RunForward, and the last test sends header tags back to bytes.
struct HeaderRun {
  std::uint16_t rc = 0;
  Bytes out;
  WpFileHeader header{};
  bool dbcsDocument = false;
};

// On a context whose double-byte flag starts as given.
HeaderRun ConvertHeader(std::string_view file, bool dbcsBefore = false) {
  zt::ContextRig rig(file, WpDirection::Forward);
  rig.context()->dbcsDocument = dbcsBefore;
  HeaderRun r;
  r.rc = WpConvertHeader(rig.context(), &r.header);
  r.out = rig.Output();
  r.dbcsDocument = rig.context()->dbcsDocument;
  return r;
}

TEST_F(HeaderTest, HeaderAloneIsOneLine) {
  const Bytes file = WpDoc().FileType(10).Version(1, 0).Build();
  const HeaderRun r = ConvertHeader(file);
  EXPECT_EQ(r.rc, WP_RC_OK);
  // The 32 digits are the 16 header bytes in file order: 10000000 is the document area 16, low
  // byte first, 0a is file type 10 and 0100 is version 1.0. The area starts right after the
  // header, so no prefix line follows.
  EXPECT_EQ(r.out, "[WPDOCHEAD:ff57504310000000010a010000000000]\n");
  EXPECT_EQ(r.header.documentArea, 16u);
  EXPECT_EQ(r.header.fileType, 10);

  zt::TempDir dir;
  const zt::ForwardResult run = zt::RunForward(dir, file);
  EXPECT_EQ(run.result, 1u);
  EXPECT_EQ(run.text, r.out);
}

TEST_F(HeaderTest, ChecksInTheirOrder) {
  // Rows with two faults fix the order of the checks: product type 2 with key 1 must report the
  // product, and key 1 with version 2.0 must report the protection. The document area may start
  // neither before byte 16 nor past the end: 40 fails in a file of 16 + 3 = 19 bytes.
  const struct {
    const char* what;
    Bytes file;
    std::uint16_t rc;
  } cases[] = {
      {"short file", WpDoc().Build().substr(0, 15), WP_ERR_FORMAT},
      {"empty file", "", WP_ERR_FORMAT},
      {"identification", "\xFFWPD" + WpDoc().Build().substr(4), WP_ERR_FORMAT},
      {"product before key", WpDoc().ProductType(2).EncryptionKey(1).Build(), WP_ERR_PRODUCT},
      {"key before version", WpDoc().EncryptionKey(1).Version(2, 0).Build(), WP_ERR_PROTECTED},
      {"version 2", WpDoc().Version(2, 0).Build(), WP_ERR_FORMAT},
      {"identification before product", "\x00WPC" + WpDoc().ProductType(2).Build().substr(4), WP_ERR_FORMAT},
      {"document area inside the header", WpDoc().DocumentArea(15).Build(), WP_ERR_CORRUPT},
      {"document area zero", WpDoc().DocumentArea(0).Build(), WP_ERR_CORRUPT},
      {"document area beyond the end", WpDoc().DocumentArea(40).Text("abc").Build(), WP_ERR_CORRUPT},
      {"version 0", WpDoc().Version(0, 0).Build(), WP_RC_OK},
      {"version 1.2", WpDoc().Version(1, 2).Build(), WP_RC_OK},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertHeader(c.file).rc, c.rc) << c.what;
  }
}

// A failed header or prefix leaves no text and one message.
TEST_F(HeaderTest, FailedRunsLeaveNothing) {
  for (const Bytes& file : {WpDoc().DocumentArea(40).Text("abc").Build(), WpDoc().DocumentArea(8).Text("abc").Build(),
                            WpDoc().EncryptionKey(7).Build()}) {
    zamhost::Reset();
    zt::TempDir dir;
    const zt::ForwardResult run = zt::RunForward(dir, file);
    EXPECT_EQ(run.result, 0u);
    EXPECT_FALSE(zt::Exists(dir.File("DOC.$$$")));
    EXPECT_EQ(zamhost::Messages().size(), 1u);
  }
}

TEST_F(HeaderTest, DoubleByteFlagFollowsEveryHeader) {
  HeaderRun r = ConvertHeader(WpDoc().FileType(58).Build());
  EXPECT_EQ(r.rc, WP_RC_OK);
  EXPECT_TRUE(r.dbcsDocument);
  // The flag starts true and must come back false, so the header has to clear it as well as set
  // it.
  r = ConvertHeader(WpDoc().FileType(10).Build(), true);
  EXPECT_EQ(r.rc, WP_RC_OK);
  EXPECT_FALSE(r.dbcsDocument);
  // Set before the version check: a failing version still decides it.
  r = ConvertHeader(WpDoc().FileType(58).Version(3, 0).Build());
  EXPECT_EQ(r.rc, WP_ERR_FORMAT);
  EXPECT_TRUE(r.dbcsDocument);
}

TEST_F(HeaderTest, PrefixLinesOfAHundredBytes) {
  Bytes prefix;
  for (int i = 0; i < 250; ++i) prefix += static_cast<char>(i);
  const HeaderRun r = ConvertHeader(WpDoc().Prefix(prefix).Text("x").Build());
  ASSERT_EQ(r.rc, WP_RC_OK);
  EXPECT_EQ(r.header.documentArea, 266u);
  const std::size_t first = r.out.find('\n') + 1;
  std::string expected;
  for (int line = 0; line < 3; ++line) {
    expected += "[WPSDOCHEAD:";
    char digits[2];
    // The 250 bytes fall into lines of 100, 100 and 50: for the third line i runs from 200 up to
    // min(250, 300).
    for (int i = line * 100; i < std::min(250, line * 100 + 100); ++i) {
      WpByteToHex(static_cast<std::uint8_t>(i), digits);
      expected.append(digits, 2);
    }
    expected += "]\n";
  }
  EXPECT_EQ(r.out.substr(first), expected);

  Bytes seventies;
  for (int i = 0; i < 100; ++i) seventies += "70";
  // Exactly 100 bytes must fill one line and leave no empty second one; p is 0x70, hence the
  // digits 70.
  const HeaderRun exact = ConvertHeader(WpDoc().Prefix(Bytes(100, 'p')).Build());
  EXPECT_EQ(exact.out.substr(exact.out.find('\n') + 1), "[WPSDOCHEAD:" + seventies + "]\n");
}

TEST_F(HeaderTest, HeaderLinesBackward) {
  // Id 0 is the header row and id 1 the prefix row. A tag without a colon or without digits
  // succeeds and writes nothing. With an odd count the last digit is paired with the closing
  // bracket, which is why the expected byte for ff5 is computed from 5 and ].
  const struct {
    std::uint16_t id;
    const char* tag;
    Bytes bytes;
  } cases[] = {
      {0, "[WPDOCHEAD:ff575043]", B({0xFF, 0x57, 0x50, 0x43})},
      {0, "[WPDOCHEAD]", ""},
      {0, "[WPDOCHEAD:]", ""},
      {1, "[WPSDOCHEAD:00017f]", B({0x00, 0x01, 0x7F})},
      {0, "[WPDOCHEAD:ff5]", B({0xFF, WpHexToByte('5', ']')})},
  };
  for (const auto& c : cases) {
    const zt::Converted r = zt::BackwardHandler(c.id, c.tag);
    EXPECT_EQ(r.rc, WP_RC_OK) << c.tag;
    EXPECT_EQ(zt::Hex(r.out), zt::Hex(c.bytes)) << c.tag;
  }
  zt::ContextRig rig("", WpDirection::Forward);
  EXPECT_EQ(WpHandleDocHead(rig.context(), WpRowById(0), nullptr), WP_RC_OK);
  EXPECT_EQ(rig.Output(), "");
}

}  // namespace
