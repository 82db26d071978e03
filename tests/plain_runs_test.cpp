// The plain-text runs of both run loops must leave exactly what the steps
// alone leave: the same bytes, the same progress values and dispatch calls,
// and the reader where the steps would have left it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "backward/backward.h"
#include "forward/forward.h"
#include "support/harness.h"
#include "zamhost_control.h"

namespace {

int window = 0;  // any handle: the host layer records what it is sent

struct Trace {
  zt::Bytes output;
  std::vector<unsigned> progress;
  std::uint32_t dispatches = 0;
  std::uint16_t rc = 0;
};

// Text with long lines (spaces past the wrap column, runs of spaces),
// brackets that are and are not tag look-alikes, codes and newlines.
std::string MixedText(bool codes) {
  const char* words[] = {"alpha",         "be",           "[BOLD]", "[x",  "gamma]",     "  ",  "[", "]",
                         "delta-epsilon", "[HEADER A:1]", "zz",     "{}~", "[SFUNC:0a]", "   ", "w", "longerwordhere"};
  std::string t;
  unsigned seed = 11;
  for (int i = 0; i < 6000; ++i) {
    seed = seed * 1103515245u + 12345u;
    t += words[(seed >> 16) % 16];
    if ((seed >> 8) % 3 != 0) t += ' ';
    if ((seed >> 20) % 29 == 0) t += '\n';
    if (codes && (seed >> 12) % 41 == 0) t += "\xc3\x0c\xc3";
    if (codes && (seed >> 4) % 53 == 0) t += "\xc0\x15\x01\xc0";
    if (codes && (seed >> 6) % 37 == 0) {
      // Fixed-length codes named by a data byte, some with a newline byte
      // inside, some not closed: a tab group of every kind (those without
      // a row write nothing), indents, the end of an indent, a character
      // without a PC byte.
      const auto k = static_cast<char>(((seed >> 9) % 8) << 5);
      const bool closed = (seed >> 14) % 7 != 0;
      const char* fill =
          (seed >> 17) % 3 == 0 ? "\x0a\x01\x02\x03\x04\x05\x06\x07\x08" : "\x11\x22\x33\x44\x55\x66\x77\x08\x09";
      switch ((seed >> 11) % 4) {
        case 0: t += std::string(1, '\xc1') + k + std::string(fill, 6) + (closed ? '\xc1' : 'x'); break;
        case 1:
          t += std::string(1, '\xc2') + static_cast<char>(k >> 5) + std::string(fill, 8) + (closed ? '\xc2' : 'y');
          break;
        case 2: t += std::string(1, '\xc6') + std::string(fill, 4) + (closed ? '\xc6' : 'z'); break;
        default: t += closed ? "\xc0\x07\x0c\xc0" : "\xc0\x15\x01q"; break;
      }
    }
  }
  return t;
}

// How the forward loop is driven: steps alone, plain-text runs before each
// step, or the text steps (runs and the steps whose text is known) before
// each step, as the run does.
enum class Drive { kSteps, kPlainRuns, kTextSteps };

class PlainRunsTest : public zt::HostTest {
 protected:
  static Trace Forward(const std::string& input, Drive drive) {
    zamhost::Reset();
    zt::ContextRig rig(input, WpDirection::Forward);
    Trace t;
    WpContext* c = rig.context();
    c->progressWindow = reinterpret_cast<HWND>(&window);
    for (;;) {
      if (drive == Drive::kPlainRuns) WpForwardPlainText(c, SIZE_MAX);
      if (drive == Drive::kTextSteps) {
        t.rc = WpForwardTextSteps(c, SIZE_MAX, false);
        if (t.rc != WP_RC_OK) break;
      }
      t.rc = WpForwardStep(c);
      if (t.rc != WP_RC_OK) break;
    }
    t.output = rig.Output();
    t.progress = zamhost::ProgressValues();
    t.dispatches = zamhost::DispatchCount();
    return t;
  }
  static Trace Backward(const std::string& input, bool runs) {
    zamhost::Reset();
    zt::ContextRig rig(input, WpDirection::Backward);
    Trace t;
    WpContext* c = rig.context();
    c->progressWindow = reinterpret_cast<HWND>(&window);
    for (;;) {
      if (runs) WpBackwardPlainText(c);
      WpRowSlot slot = nullptr;
      t.rc = WpBackwardStep(c, &slot);
      if (t.rc != WP_RC_OK) break;
    }
    t.output = rig.Output();
    t.progress = zamhost::ProgressValues();
    t.dispatches = zamhost::DispatchCount();
    return t;
  }
  static void ExpectSame(const Trace& steps, const Trace& runs) {
    EXPECT_EQ(runs.rc, steps.rc);
    EXPECT_EQ(runs.output, steps.output);
    EXPECT_EQ(runs.progress, steps.progress);
    EXPECT_EQ(runs.dispatches, steps.dispatches);
  }
};

TEST_F(PlainRunsTest, ForwardRunsLeaveWhatTheStepsLeave) {
  for (bool codes : {false, true}) {
    SCOPED_TRACE(codes ? "with codes" : "text only");
    const std::string input = MixedText(codes);
    const Trace steps = Forward(input, Drive::kSteps);
    ASSERT_EQ(steps.rc, WP_RC_EOF);
    // The wrap rule is exercised: some spaces became newlines.
    ASSERT_GT(std::count(steps.output.begin(), steps.output.end(), '\n'), std::count(input.begin(), input.end(), '\n'));
    ExpectSame(steps, Forward(input, Drive::kPlainRuns));
    ExpectSame(steps, Forward(input, Drive::kTextSteps));
  }
}

TEST_F(PlainRunsTest, BackwardRunsLeaveWhatTheStepsLeave) {
  for (bool codes : {false, true}) {
    SCOPED_TRACE(codes ? "with codes" : "text only");
    // Without the header start tag: its text would need an end tag.
    std::string input = MixedText(codes);
    for (std::size_t at = input.find("[HEADER A:1]"); at != std::string::npos; at = input.find("[HEADER A:1]", at)) {
      input.replace(at, 12, "[Unknown:1]");
    }
    const Trace steps = Backward(input, false);
    ASSERT_EQ(steps.rc, WP_RC_EOF);
    ExpectSame(steps, Backward(input, true));
  }
}

// Whether a newline belongs to the tag after it is told the same wherever
// the tag stands against the progress points (counted from the end of the
// text's block): from the read buffer, or byte by byte where the bytes
// ahead cross a progress point or a line end.
TEST_F(PlainRunsTest, NewlineBeforeATagIsToldAlikeAtEveryOffset) {
  for (const char* tag : {"[footnote:0]", "[FOOTNOTE:", "[Footnote]", "[foot", "[index]", "[INDEX]x", "[indexx]",
                          "[inde\n", "[BOLD]", "[", "[footnote\r\n:"}) {
    SCOPED_TRACE(tag);
    Trace reference;
    for (std::size_t tail = 0; tail < 2 * 256 + 40; ++tail) {
      Trace t = Backward("a\n" + std::string(tag) + "\nend" + std::string(tail, 'b') + "\n", true);
      t.output.erase(std::remove(t.output.begin(), t.output.end(), 'b'), t.output.end());
      if (tail == 0) reference = t;
      ASSERT_EQ(t.output, reference.output) << tail;
      ASSERT_EQ(t.rc, reference.rc) << tail;
    }
  }
}

TEST_F(PlainRunsTest, RunsStopAtTheLimitAndAtProgressPoints) {
  const std::string input(3000, 'a');
  zt::ContextRig rig(input, WpDirection::Forward);
  WpContext* c = rig.context();
  std::uint16_t rc = WP_RC_OK;
  WpReadByte(c, &rc);  // the first block is in
  WpUnreadByte(c, 'a');
  EXPECT_EQ(WpForwardPlainText(c, SIZE_MAX), 0u);  // a byte waits on the pushback stack
  WpReadByte(c, &rc);
  EXPECT_EQ(WpForwardPlainText(c, 10), 10u);
  // Up to the byte before the next multiple of 256 left in the block.
  const std::size_t toPoint = (c->readAvailable - 1u) & 0xFFu;
  EXPECT_EQ(WpForwardPlainText(c, SIZE_MAX), toPoint);
  EXPECT_EQ(WpForwardPlainText(c, SIZE_MAX), 0u);
}

}  // namespace
