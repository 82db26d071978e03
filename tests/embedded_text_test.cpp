// The embedded-text operations themselves: the exact byte count forward
// (refills, the line-wrap look-ahead, both at once), the capture and the
// depth backward, and the handlers' buffers on their failure paths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "forward/forward.h"
#include "handlers/handlers.h"
#include "support/harness.h"
#include "support/wpdoc.h"
#include "zamhost_control.h"

namespace {

using zt::Bytes;
using zt::WpDoc;

using EmbeddedTextTest = zt::HostTest;

TEST_F(EmbeddedTextTest, RemainingCountsTextAndTrailerExactly) {
  struct Case {
    std::uint16_t remaining;
    std::uint16_t rc;
    const char* output;
    char next;  // the byte read after the operation
  };
  // Input: "ab", a 4-byte trailer, "Z".
  const Case cases[] = {{0, WP_RC_OK, "", 'a'},        // nothing read
                        {4, WP_RC_OK, "", '\0'},       // the trailer only: "ab" and 2 bytes read as trailer
                        {6, WP_RC_OK, "ab", 'Z'},      // text and trailer
                        {1, WP_ERR_CORRUPT, "", 'a'},  // shorter than a trailer
                        {3, WP_ERR_CORRUPT, "", 'a'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remaining);
    zt::ContextRig rig(std::string("ab\x06\x00\x00\xD5Z", 7), WpDirection::Forward);
    EXPECT_EQ(WpWriteEmbeddedText(rig.context(), c.remaining), c.rc);
    EXPECT_EQ(rig.context()->embedDepth, 0);
    std::uint16_t rc = 0;
    const std::uint8_t next = WpReadByte(rig.context(), &rc);
    EXPECT_EQ(rc, WP_RC_OK);
    EXPECT_EQ(static_cast<char>(next), c.next);
    EXPECT_EQ(rig.Output(), c.output);
  }
}

// Shifted across the 8192-byte read buffer, every byte of a code with text
// once ends a buffer: a wrapped space whose look-ahead refills the buffer
// and is pushed back, codes split by the refill, the trailer itself.
TEST_F(EmbeddedTextTest, CountStaysExactAcrossRefillsAndLookAhead) {
  const std::string text =
      "Words before a long line that runs past the wrap column, then more words "
      "and more words again " +
      WpDoc::CommentCode(1, 2, "inner words that wrap as well ok") + " and the end";
  auto build = [&](std::size_t filler) {
    WpDoc doc;
    doc.Text(std::string(filler, 'a')).HardReturn().Header(2, 0, text).Text("Z");
    return doc.Build();
  };
  zt::TempDir dir;
  const zt::ForwardResult reference = zt::RunForward(dir, build(10));
  ASSERT_EQ(reference.result, 1u);
  const std::string tail = reference.text.substr(reference.text.find("[HRt]\n"));
  ASSERT_NE(tail.find("[footer a]Z"), std::string::npos) << tail;
  ASSERT_NE(tail.find('\n', 6), std::string::npos) << "the text must wrap: " << tail;
  const std::string head = reference.text.substr(0, reference.text.find("[HRt]\n") - 10);
  for (std::size_t filler = 8192 - 16 - 1 - 200; filler <= 8192 - 16; ++filler) {
    SCOPED_TRACE(filler);
    const zt::ForwardResult f = zt::RunForward(dir, build(filler));
    ASSERT_EQ(f.result, 1u);
    EXPECT_EQ(f.text, head + std::string(filler, 'a') + tail);
  }
}

class EmbeddedHandlerRig : public zt::HostTest {
 protected:
  struct Family {
    std::uint16_t id;
    const char* startTag;
    const char* rest;  // the tagged text after the start tag
  };
  static std::vector<Family> Families() {
    static const std::string box = "[FIGURE:da007900" + std::string(234, '0') + "]";
    return {{83, "[HEADER A:1]", "abc[header a]"}, {78, "[FOOTER A:3]", "abc[footer a]"},
            {59, "[COMMENT:0 2]", "abc[comment]"}, {76, "[FOOTNOTE:00]", "abc[footnote]"},
            {69, "[ENDNOTE:00]", "abc[endnote]"},  {72, box.c_str(), "\nabc[Cont:790000da]\n[figure]\n"}};
  }
  // Runs the row's handler backward on its start tag, with the rest as input.
  static std::uint16_t RunHandler(zt::ContextRig& rig, const Family& f) {
    const WpCodeEntry* row = WpRowById(f.id);
    std::strcpy(rig.context()->tagBuffer, f.startTag);
    return row->handler(rig.context(), row, rig.context()->tagBuffer);
  }
};

TEST_F(EmbeddedHandlerRig, BuffersThatCannotBeTakenStopTheRun) {
  // The first block is the code's buffer, the second the capture area.
  for (const Family& f : Families()) {
    for (std::uint32_t nth : {1u, 2u}) {
      SCOPED_TRACE(std::string(f.startTag).substr(0, 12) + " alloc " + std::to_string(nth));
      zt::ContextRig rig(f.rest, WpDirection::Backward);
      const long live = zamhost::LiveAllocations();
      zamhost::InjectFault(zamhost::Service::Alloc, nth, 0);
      EXPECT_EQ(RunHandler(rig, f), WP_ERR_MEMORY);
      EXPECT_EQ(rig.context()->embedDepth, 0);
      EXPECT_EQ(rig.context()->captureDepth, 0);
      EXPECT_EQ(zamhost::LiveAllocations(), live);
      EXPECT_EQ(rig.Output(), "");
    }
  }
}

TEST_F(EmbeddedHandlerRig, DepthAndBuffersAreBackAfterEveryCode) {
  for (const Family& f : Families()) {
    SCOPED_TRACE(f.startTag);
    {
      zt::ContextRig rig(std::string(f.rest) + "tail", WpDirection::Backward);
      const long live = zamhost::LiveAllocations();
      EXPECT_EQ(RunHandler(rig, f), WP_RC_OK);
      EXPECT_EQ(rig.context()->embedDepth, 0);
      EXPECT_EQ(rig.context()->captureDepth, 0);
      // Only the capture area and the rebuild block, kept by the context
      // for the next code.
      EXPECT_EQ(zamhost::LiveAllocations(), live + 2);
      const Bytes out = rig.Output();
      EXPECT_NE(out.find("abc"), std::string::npos) << zt::Hex(out);
    }
    {
      // Cut before the end tag.
      std::string cut = f.rest;
      cut.resize(cut.find("abc") + 2);
      zt::ContextRig rig(cut, WpDirection::Backward);
      EXPECT_EQ(RunHandler(rig, f), WP_ERR_CORRUPT);
      EXPECT_EQ(rig.context()->embedDepth, 0);
      EXPECT_EQ(rig.context()->captureDepth, 0);
      EXPECT_EQ(rig.Output(), "");
    }
  }
}

TEST_F(EmbeddedHandlerRig, ReadAfterBoxStartTagPassesItsCodeOn) {
  const Family box = Families().back();
  {
    zt::ContextRig rig("", WpDirection::Backward);
    EXPECT_EQ(RunHandler(rig, box), WP_ERR_CORRUPT);  // the text ends inside the box
    EXPECT_EQ(rig.context()->embedDepth, 0);
  }
  {
    zt::ContextRig rig(box.rest, WpDirection::Backward);
    *rig.stopFlag() = 1;  // the line feed is a progress point: the stop is seen there
    EXPECT_EQ(RunHandler(rig, box), WP_RC_CANCEL);
    EXPECT_EQ(rig.context()->embedDepth, 0);
    EXPECT_EQ(rig.Output(), "");
  }
}

}  // namespace
