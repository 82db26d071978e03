// Tagged text saved with CR LF line ends (the Windows editors' default)
// converts back to the same document as with LF, in both code-page modes;
// a CR that does not end a line keeps its designed meaning.
#include <gtest/gtest.h>

#include <string>

#include "support/harness.h"
#include "support/kitchen_sink.h"
#include "support/wpdoc.h"
#include "zamhost_control.h"

namespace {

using zt::Bytes;
using LineEndsTest = zt::HostTest;

Bytes WithCrLf(const Bytes& text) {
  Bytes out;
  out.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

struct LineEndCase {
  const char* what;
  bool doubleByte;
  Bytes document;  // empty: skipped
};

TEST_F(LineEndsTest, CrLfTextGivesTheSameDocumentAsLf) {
  const std::string report = std::string(ZAMWP_CORPUS_DIR) + "/wp50-report.wp";
  const std::vector<LineEndCase> cases = {
      {"kitchen sink", false, zt::KitchenSink()},
      {"double-byte kitchen sink", true, zt::KitchenSinkDoubleByte()},
      {"corpus report", false, zt::Exists(report) ? zt::ReadFile(report) : Bytes()},
  };
  for (const LineEndCase& c : cases) {
    if (c.document.empty()) continue;
    SCOPED_TRACE(c.what);
    zamhost::Reset();
    zamhost::SetDoubleByte(c.doubleByte);
    if (c.doubleByte) zamhost::SetKeyboardCodePage(932);
    zt::TempDir dir;
    const zt::ForwardResult forward = zt::RunForward(dir, c.document);
    ASSERT_EQ(forward.result, 1u);
    ASSERT_NE(forward.text.find('\n'), Bytes::npos);
    const zt::BackwardResult lf = zt::RunBackward(dir, forward.text, "LF.WP");
    const zt::BackwardResult crlf = zt::RunBackward(dir, WithCrLf(forward.text), "CRLF.WP");
    ASSERT_EQ(lf.result, 1u);
    ASSERT_EQ(crlf.result, 1u);
    EXPECT_EQ(crlf.file.size(), lf.file.size());
    EXPECT_TRUE(crlf.file == lf.file) << "CR LF text gave another document";
  }
}

// Every place where the reader meets a line end: after tags that own their
// newline, in a box's lines, in running text, at the buffer's edge.
TEST_F(LineEndsTest, CrLfAtEveryKindOfLineEnd) {
  const std::string head = "[WPDOCHEAD:ff57504310000000010a000100000000]\n";
  const std::vector<std::string> texts = {
      head + "one[HRt]\ntwo\nthree[HPg]\nfour",
      head + "[Font:d1010400aabbccdd0400d1]\nafter",
      head + "a\n[FOOTNOTE:000100000000000000000000000000]note[footnote]b",
      head + "[INDEX]\nentry[index]c",
      head + std::string(8188, 'x') + "\n" + std::string(300, 'y') + "\nz",  // a CR LF across the buffer's end
      head + std::string(8187, 'x') + "[HRt]\nz",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(head.size(), 60));
    zt::TempDir dir;
    const zt::BackwardResult lf = zt::RunBackward(dir, text, "LF.WP");
    const zt::BackwardResult crlf = zt::RunBackward(dir, WithCrLf(text), "CRLF.WP");
    ASSERT_EQ(lf.result, 1u);
    ASSERT_EQ(crlf.result, 1u);
    EXPECT_EQ(crlf.file.size(), lf.file.size());
    EXPECT_TRUE(crlf.file == lf.file) << zt::Hex(crlf.file.substr(0, 48));
  }
}

TEST_F(LineEndsTest, StrayCrKeepsItsMeaning) {
  // A CR alone is a control byte of the text, dropped as the design has it;
  // before CR LF it stays one.
  const std::string head = "[WPDOCHEAD:ff57504310000000010a000100000000]\n";
  zt::TempDir dir;
  const zt::BackwardResult stray = zt::RunBackward(dir, head + "a\rb\r\r\nc", "S.WP");
  const zt::BackwardResult lf = zt::RunBackward(dir, head + "a\rb\nc", "L.WP");
  const zt::BackwardResult bare = zt::RunBackward(dir, head + "ab\nc", "B.WP");
  ASSERT_EQ(stray.result, 1u);
  ASSERT_EQ(lf.result, 1u);
  EXPECT_EQ(zt::Hex(stray.file.substr(16)), "61 62 0d 63");
  EXPECT_EQ(zt::Hex(lf.file.substr(16)), "61 62 0d 63");
  EXPECT_EQ(zt::Hex(bare.file.substr(16)), "61 62 0d 63");
}

}  // namespace
