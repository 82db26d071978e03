/*
 * Tests the buffered reader and writer on a bare WpContext, together with the helpers for hex
 * digits and plain-text runs. ContextRig opens a context on a given input string and hands back
 * what was written; the tests also look into the context's own counters. A read returns its byte
 * and puts the status in rc, while the write functions return the status. Dispatches are counted
 * in any case, but the tests that look at percentages set progressWindow first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "support/harness.h"

namespace {

using zt::ContextRig;
using StreamTest = zt::HostTest;

HWND FakeWindow() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(1)); }

// Two lower-case digits a byte, for every byte value at every place of runs
// of every length up to eleven.
TEST(HexDigits, EveryByteIsTwoLowerCaseDigitsWhereverItStands) {
  for (std::size_t length = 0; length <= 11; ++length) {
    for (unsigned value = 0; value < 256; ++value) {
      // Length 0 still gets one pass, to show that an empty run writes nothing and returns the
      // start of the buffer.
      for (std::size_t at = 0; at < std::max<std::size_t>(length, 1); ++at) {
        std::array<std::uint8_t, 11> bytes{};
        // The filler differs from place to place (5, 42, 79 and so on), so digits written in the
        // wrong position cannot go unnoticed.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 5);
        bytes[at] = static_cast<std::uint8_t>(value);
        std::string expected;
        for (std::size_t i = 0; i < length; ++i) {
          expected += "0123456789abcdef"[bytes[i] >> 4];
          expected += "0123456789abcdef"[bytes[i] & 0x0F];
        }
        // The extra character must survive: the function writes exactly two characters a byte and
        // no terminating zero. It returns the place just behind its last digit, where a caller can
        // go on writing.
        std::string digits(2 * length + 1, '#');
        EXPECT_EQ(WpBytesToHex(bytes.data(), length, digits.data()), digits.data() + 2 * length);
        ASSERT_EQ(digits, expected + "#") << length << " " << value << " " << at;
      }
    }
  }
}

// With a size of 0 there is no percentage to work out, so the end of the input reports 100 by
// itself.
TEST_F(StreamTest, EmptyInputEndsAtOnceAndReportsFullProgress) {
  ContextRig rig("", WpDirection::Forward);
  rig.context()->progressWindow = FakeWindow();
  std::uint16_t rc = 0;
  WpReadByte(rig.context(), &rc);
  EXPECT_EQ(rc, WP_RC_EOF);
  EXPECT_EQ(zamhost::ProgressValues(), std::vector<unsigned>{100});
}

TEST_F(StreamTest, ProgressPointsOfAThousandBytesWithoutNewlines) {
  ContextRig rig(std::string(1000, 'x'), WpDirection::Forward);
  WpContext* c = rig.context();
  c->progressWindow = FakeWindow();
  std::vector<std::pair<int, unsigned>> points;
  std::uint16_t rc = 0;
  for (int i = 1; i <= 1000; ++i) {
    const std::size_t before = zamhost::ProgressValues().size();
    WpReadByte(c, &rc);
    ASSERT_EQ(rc, WP_RC_OK);
    if (zamhost::ProgressValues().size() != before) points.emplace_back(i, zamhost::ProgressValues().back());
  }
  // A point falls where the bytes left are a multiple of 256, not the bytes read: 1000 = 232 + 3 *
  // 256, so the first comes after byte 232. The percentage is rounded down, 488 * 100 / 1000
  // giving 48.
  const std::vector<std::pair<int, unsigned>> expected{{232, 23}, {488, 48}, {744, 74}, {1000, 100}};
  EXPECT_EQ(points, expected);
  // Each read at the end of the input reports 100 again, which adds three values to the four above
  // and makes seven.
  for (int i = 0; i < 3; ++i) {
    WpReadByte(c, &rc);
    EXPECT_EQ(rc, WP_RC_EOF);
    EXPECT_EQ(zamhost::ProgressValues().back(), 100u);
  }
  EXPECT_EQ(zamhost::ProgressValues().size(), 7u);
}

TEST_F(StreamTest, NewlinesAreProgressPointsAndZeroPercentIsNotReported) {
  ContextRig rig("\nab\n", WpDirection::Forward);
  rig.context()->progressWindow = FakeWindow();
  std::uint16_t rc = 0;
  // Exactly four reads: a fifth would meet the end of the input and report 100 once more.
  for (int i = 0; i < 4; ++i) WpReadByte(rig.context(), &rc);
  // The first newline lies at 25 %, the last at 100 %.
  EXPECT_EQ(zamhost::ProgressValues(), (std::vector<unsigned>{25, 100}));
  EXPECT_EQ(zamhost::DispatchCount(), 2u);
}

TEST_F(StreamTest, PushbackSurvivesTheEndOfInput) {
  ContextRig rig("a", WpDirection::Forward);
  WpContext* c = rig.context();
  std::uint16_t rc = 0;
  EXPECT_EQ(WpReadByte(c, &rc), 'a');
  WpReadByte(c, &rc);
  EXPECT_EQ(rc, WP_RC_EOF);
  // The byte pushed back need not be one that was read. Pushed-back bytes are served before the
  // input is looked at, so the reader returns to WP_RC_OK for one byte and then to the end.
  WpUnreadByte(c, 'z');
  EXPECT_EQ(WpReadByte(c, &rc), 'z');
  EXPECT_EQ(rc, WP_RC_OK);
  WpReadByte(c, &rc);
  EXPECT_EQ(rc, WP_RC_EOF);
}

TEST_F(StreamTest, PushbackKeepsAtMost1024BytesInReverseOrder) {
  ContextRig rig("", WpDirection::Forward);
  WpContext* c = rig.context();
  // The 1025th byte, a 0x00, is dropped and the older ones are kept. The next read therefore gives
  // the byte pushed for i = 1023, 0xFF; had the newest been kept, it would give 0.
  for (int i = 0; i < 1025; ++i) WpUnreadByte(c, static_cast<std::uint8_t>(i & 0xFF));
  EXPECT_EQ(c->pushCount, 1024);
  std::uint16_t rc = 0;
  EXPECT_EQ(WpReadByte(c, &rc), 1023 & 0xFF);
  // The position is the bytes taken from the input less those waiting in pushback. Nothing was
  // taken and 1023 still wait after the one read, so it is negative.
  EXPECT_EQ(WpReaderPosition(c), -1023);
}

TEST_F(StreamTest, ReaderPositionCountsAcrossRefillsAndPushback) {
  ContextRig rig(std::string(10000, 'x'), WpDirection::Forward);
  WpContext* c = rig.context();
  std::uint16_t rc = 0;
  for (int i = 0; i < 8192; ++i) WpReadByte(c, &rc);
  EXPECT_EQ(WpReaderPosition(c), 8192);
  WpReadByte(c, &rc);  // refills
  WpUnreadByte(c, 'x');
  EXPECT_EQ(WpReaderPosition(c), 8192);
  // inputLeft counts what has not yet been asked of the host, not what the caller has still to
  // read. The refill took the remaining 1808 bytes at once, so it is 0 while most of them are
  // still in the buffer.
  EXPECT_EQ(c->inputLeft, 0);
}

// The reader asks for large blocks, each ending where a block of
// WP_PROGRESS_BLOCK bytes would end, the rest of the file last.
TEST_F(StreamTest, RefillsEndOnTheProgressBlocks) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> reads;  // the sizes the host is asked for
  };
  // A read takes as many whole blocks as the file has left and the buffer holds; a tail shorter
  // than a block is never joined to them. Three blocks and 7 bytes thus take two reads, not one.
  const std::vector<Case> cases = {
      {100, {100}},
      {WP_PROGRESS_BLOCK, {WP_PROGRESS_BLOCK}},
      {WP_PROGRESS_BLOCK + 1, {WP_PROGRESS_BLOCK, 1}},
      {3 * WP_PROGRESS_BLOCK + 7, {3 * WP_PROGRESS_BLOCK, 7}},
      {2 * WP_READ_BUFFER_SIZE + WP_PROGRESS_BLOCK + 300,
       {WP_READ_BUFFER_SIZE, WP_READ_BUFFER_SIZE, WP_PROGRESS_BLOCK, 300}},
  };
  for (const Case& k : cases) {
    zamhost::Reset();
    ContextRig rig(std::string(k.size, 'x'), WpDirection::Forward);
    WpContext* c = rig.context();
    std::vector<std::size_t> reads;
    std::uint16_t rc = WP_RC_OK;
    while (rc == WP_RC_OK) {
      const std::int32_t left = c->inputLeft;
      WpReadByte(c, &rc);
      // inputLeft changes only when the buffer is refilled, so each drop is the size of one host
      // read.
      if (c->inputLeft != left) reads.push_back(static_cast<std::size_t>(left - c->inputLeft));
    }
    EXPECT_EQ(rc, WP_RC_EOF) << k.size;
    EXPECT_EQ(reads, k.reads) << k.size;
  }
}

// Progress points stay at every 256th byte of each block of
// WP_PROGRESS_BLOCK bytes (counted from the block's end) and at newlines,
// whatever the host is asked for; here for bytes taken one at a time and
// in pieces by WpReadBytes.
TEST_F(StreamTest, ProgressPointsFollowTheProgressBlocks) {
  // Longer than one read buffer, so the points are followed across a refill, and ending in a block
  // of 1000 bytes, where they lie off the multiples of 256.
  const std::size_t size = WP_READ_BUFFER_SIZE + 2 * WP_PROGRESS_BLOCK + 1000;
  std::string input(size, 'x');
  for (std::size_t i = 37; i < size; i += 911) input[i] = '\n';
  // Where a reader of WP_PROGRESS_BLOCK blocks reports: after the byte at
  // offset i when it is a newline or leaves a multiple of 256 in its block,
  // unless the percentage is still 0.
  std::vector<std::size_t> expected;
  for (std::size_t i = 0; i < size; ++i) {
    // The end of the block that holds byte i, cut to the file size for the last one. With 1000
    // bytes in that block, its byte 232 leaves 768 = 3 * 256 and is a point.
    const std::size_t blockEnd = std::min(size, (i / WP_PROGRESS_BLOCK + 1) * WP_PROGRESS_BLOCK);
    const bool point = input[i] == '\n' || (blockEnd - i - 1) % 256 == 0;
    if (point && (i + 1) * 100 / size != 0) expected.push_back(i + 1);
  }
  for (const std::size_t piece : {std::size_t{1}, std::size_t{1000}}) {
    zamhost::Reset();
    ContextRig rig(input, WpDirection::Forward);
    WpContext* c = rig.context();
    c->progressWindow = FakeWindow();
    std::vector<std::size_t> points;
    std::vector<std::uint8_t> bytes(piece);
    std::size_t taken = 0;
    while (taken < size) {
      const std::size_t before = zamhost::ProgressValues().size();
      const auto n = static_cast<std::uint16_t>(std::min(piece, size - taken));
      // The limit equals the count, so the call cannot be refused for its length.
      ASSERT_EQ(WpReadBytes(c, bytes.data(), n, n), WP_RC_OK);
      ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + n), input.substr(taken, n));
      // The place of a point is known only when bytes come singly. A piece of 1000 can hold
      // several points, so for it the sequence of percentages below must do.
      if (piece == 1 && zamhost::ProgressValues().size() != before) points.push_back(taken + 1);
      taken += n;
    }
    if (piece == 1) {
      EXPECT_EQ(points, expected);
    }
    std::vector<unsigned> percents;
    for (const std::size_t p : expected) percents.push_back(static_cast<unsigned>(p * 100 / size));
    // Repeated percentages count too, since several points may share one. The loop stops at the
    // last byte without reading the end of the input, so no extra 100 is added.
    EXPECT_EQ(zamhost::ProgressValues(), percents) << piece;
  }
}

TEST_F(StreamTest, FailedReadIsReportedAndRetried) {
  ContextRig rig("ab", WpDirection::Forward);
  WpContext* c = rig.context();
  zamhost::InjectFault(zamhost::Service::Read, 1, 30);
  std::uint16_t rc = 0;
  WpReadByte(c, &rc);
  EXPECT_EQ(rc, 30);
  // The failed read is itself a progress point with a dispatch. The host's code 30 reaches the
  // caller unchanged, and the next call asks again and loses no byte.
  EXPECT_EQ(zamhost::DispatchCount(), 1u);
  EXPECT_EQ(WpReadByte(c, &rc), 'a');
  EXPECT_EQ(rc, WP_RC_OK);
}

TEST_F(StreamTest, ShortReadEndsTheInput) {
  // The size says 3 bytes; the file holds 1 by the time it is read.
  ContextRig rig("a", WpDirection::Forward);
  WpContext* c = rig.context();
  c->inputLeft = c->inputSize = 3;
  std::uint16_t rc = 0;
  EXPECT_EQ(WpReadByte(c, &rc), 'a');
  WpReadByte(c, &rc);
  EXPECT_EQ(rc, WP_RC_EOF);
  // Getting fewer bytes than asked for clears the rest of the count. Otherwise the reader would go
  // on asking for two bytes that do not exist.
  EXPECT_EQ(c->inputLeft, 0);
}

TEST_F(StreamTest, StopFlagSetFromDispatchCancelsAtTheProgressPoint) {
  ContextRig rig("ab\ncd", WpDirection::Forward);
  WpContext* c = rig.context();
  // The flag goes up at the first dispatch. Neither 'a' nor 'b' is a progress point, so both still
  // come back with WP_RC_OK.
  zamhost::SetDispatchHook([](void* flag) { *static_cast<std::uint16_t*>(flag) = 1; }, rig.stopFlag());
  std::uint16_t rc = 0;
  EXPECT_EQ(WpReadByte(c, &rc), 'a');
  EXPECT_EQ(WpReadByte(c, &rc), 'b');
  EXPECT_EQ(rc, WP_RC_OK);
  // The newline is a progress point: the byte is valid and comes with the stop.
  EXPECT_EQ(WpReadByte(c, &rc), '\n');
  EXPECT_EQ(rc, WP_RC_CANCEL);
}

TEST_F(StreamTest, ReadWordAndReadBytesLimit) {
  ContextRig rig("\x34\x12xyz12", WpDirection::Forward);
  WpContext* c = rig.context();
  std::uint16_t value = 0;
  EXPECT_EQ(WpReadWord(c, &value), WP_RC_OK);
  // The low byte comes first: 0x34 then 0x12 is 0x1234.
  EXPECT_EQ(value, 0x1234);
  std::uint8_t buffer[8] = {};
  // A count above the limit is refused before any byte is taken, so the position stays at 2 and
  // the next call still gets "xyz".
  EXPECT_EQ(WpReadBytes(c, buffer, 5, 4), WP_ERR_CORRUPT);
  EXPECT_EQ(WpReaderPosition(c), 2);
  EXPECT_EQ(WpReadBytes(c, buffer, 3, 3), WP_RC_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "xyz");
  // Two bytes remain where three are wanted. The count is within the limit, so this is the end of
  // the input and not a corrupt length.
  EXPECT_EQ(WpReadBytes(c, buffer, 3, 3), WP_RC_EOF);
}

TEST_F(StreamTest, WriterKeepsTheColumnAndFlushesOnlyWhenFull) {
  ContextRig rig("", WpDirection::Forward);
  WpContext* c = rig.context();
  ASSERT_EQ(WpWriteBytes(c, "abc", 3), WP_RC_OK);
  EXPECT_EQ(c->outputColumn, 3);
  ASSERT_EQ(WpWriteByte(c, '\n'), WP_RC_OK);
  EXPECT_EQ(c->outputColumn, 0);
  const std::uint32_t writesBefore = zamhost::CallCount(zamhost::Service::Write);
  // With the four bytes already written this fills the buffer exactly. A full buffer is not
  // written out until another byte needs room.
  for (int i = 0; i < static_cast<int>(WP_WRITE_BUFFER_SIZE) - 4; ++i) ASSERT_EQ(WpWriteByte(c, 'x'), WP_RC_OK);
  EXPECT_EQ(zamhost::CallCount(zamhost::Service::Write), writesBefore);
  ASSERT_EQ(WpWriteByte(c, 'y'), WP_RC_OK);
  EXPECT_EQ(zamhost::CallCount(zamhost::Service::Write), writesBefore + 1);
  // The flush comes before the byte is stored, so 'y' is now the single byte in the buffer.
  EXPECT_EQ(c->writeCount, 1u);
  EXPECT_EQ(rig.Output().size(), WP_WRITE_BUFFER_SIZE + 1);
}

TEST_F(StreamTest, FailedFlushKeepsTheBufferAndDropsTheByte) {
  ContextRig rig("", WpDirection::Forward);
  WpContext* c = rig.context();
  for (int i = 0; i < static_cast<int>(WP_WRITE_BUFFER_SIZE); ++i) ASSERT_EQ(WpWriteByte(c, 'x'), WP_RC_OK);
  zamhost::InjectFault(zamhost::Service::Write, 1, 29);
  EXPECT_EQ(WpWriteByte(c, 'y'), 29);
  EXPECT_EQ(c->writeCount, WP_WRITE_BUFFER_SIZE);
  // The x's come out once and without the 'y'. A failed flush neither loses nor doubles buffered
  // bytes, but the refused byte is gone unless the caller writes it again.
  EXPECT_EQ(rig.Output(), std::string(WP_WRITE_BUFFER_SIZE, 'x'));
}

TEST_F(StreamTest, CaptureHoldsMoreThanTheWriteBufferAndNeverFlushes) {
  ContextRig rig("", WpDirection::Backward);
  WpContext* c = rig.context();
  ASSERT_EQ(WpWriteBytes(c, "head", 4), WP_RC_OK);
  std::uint32_t outer = 0;
  ASSERT_EQ(WpBeginCapture(c, &outer), WP_RC_OK);
  // Receives the fill of the capture area at the start of this capture. "head" is not counted, as
  // it stays behind in the ordinary write buffer.
  EXPECT_EQ(outer, 0u);
  const std::string text(WP_WRITE_BUFFER_SIZE + 4000, 't');
  ASSERT_EQ(WpWriteBytes(c, text.data(), text.size()), WP_RC_OK);
  std::uint32_t inner = 0;
  ASSERT_EQ(WpBeginCapture(c, &inner), WP_RC_OK);
  // Nested captures share one area: the inner one begins where the outer one has got to, and
  // ending it cuts the fill back to that place. They must end in reverse order, each with its own
  // start value.
  EXPECT_EQ(inner, text.size());
  ASSERT_EQ(WpWriteBytes(c, "in", 2), WP_RC_OK);
  WpEndCapture(c, inner);
  EXPECT_EQ(c->writeCount, text.size());
  EXPECT_EQ(zamhost::CallCount(zamhost::Service::Write), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(c->writeBase), 4), "tttt");
  WpEndCapture(c, outer);
  EXPECT_EQ(c->writeBase, c->writeBuffer);
  // Ending the outermost capture switches back to the ordinary buffer with its contents intact.
  // Captured bytes do not reach the output by themselves.
  EXPECT_EQ(rig.Output(), "head");
}

// Pieces larger than the room left in the write area are flushed where
// the same bytes one at a time would flush: the same host writes, the same
// output and column, the same code and bytes kept when a flush fails, and
// a capture area full at the first byte that does not fit.
TEST_F(StreamTest, WrittenPiecesBeyondTheBufferFlushWhereSingleBytesWould) {
  std::string bytes;
  for (std::size_t i = 0; i < 3 * WP_WRITE_BUFFER_SIZE + 100; ++i) bytes += i % 61 == 0 ? '\n' : char('a' + i % 26);
  // The first two pieces overrun the buffer by two bytes, so a flush falls inside the second. The
  // others bring single bytes, small pieces and one as large as the buffer.
  const std::vector<std::size_t> sizes = {5, WP_WRITE_BUFFER_SIZE - 3, 1, 7, 40000, WP_WRITE_BUFFER_SIZE, 9};
  struct Outcome {
    std::uint16_t rc = WP_RC_OK;
    std::uint32_t writes = 0;
    std::uint32_t count = 0;
    std::uint16_t column = 0;
    zt::Bytes output;
    bool operator==(const Outcome&) const = default;
  };
  for (const std::uint32_t failing : {0u, 1u, 2u}) {
    Outcome outcome[2];
    for (const bool pieces : {true, false}) {
      zamhost::ClearFaults();
      ContextRig rig("", WpDirection::Backward);
      WpContext* c = rig.context();
      const std::uint32_t before = zamhost::CallCount(zamhost::Service::Write);
      if (failing != 0) zamhost::InjectFault(zamhost::Service::Write, failing, 29);
      Outcome& o = outcome[pieces ? 0 : 1];
      std::size_t at = 0;
      for (const std::size_t size : sizes) {
        if (pieces) {
          o.rc = WpWriteBytes(c, bytes.data() + at, size);
        } else {
          for (std::size_t i = 0; i < size && o.rc == WP_RC_OK; ++i)
            o.rc = WpWriteByte(c, static_cast<std::uint8_t>(bytes[at + i]));
        }
        at += size;
        if (o.rc != WP_RC_OK) break;
      }
      o.writes = zamhost::CallCount(zamhost::Service::Write) - before;
      o.count = c->writeCount;
      // The column is compared only after success; where a flush failed, the two ways of writing
      // need not agree on it.
      o.column = o.rc == WP_RC_OK ? c->outputColumn : 0;
      // Faults are cleared before the output is fetched, because fetching it also writes out what
      // is still buffered.
      zamhost::ClearFaults();
      o.output = rig.Output();
    }
    EXPECT_TRUE(outcome[0] == outcome[1])
        << failing << ": " << outcome[0].rc << " " << outcome[1].rc << " " << outcome[0].writes << " "
        << outcome[1].writes << " " << outcome[0].count << " " << outcome[1].count;
    // With failing = 2 the second flush is the one that fails, so this also proves that the pieces
    // cause at least two.
    EXPECT_EQ(outcome[0].rc, failing == 0 ? WP_RC_OK : 29);
  }

  ContextRig rig("", WpDirection::Backward);
  WpContext* c = rig.context();
  const std::uint32_t writes = zamhost::CallCount(zamhost::Service::Write);
  std::uint32_t start = 0;
  ASSERT_EQ(WpBeginCapture(c, &start), WP_RC_OK);
  const std::string text(WP_CAPTURE_SIZE - 10, 't');
  ASSERT_EQ(WpWriteBytes(c, text.data(), text.size()), WP_RC_OK);
  // Ten places are left for twenty bytes: the first ten are stored, the eleventh fails. A capture
  // area cannot be flushed to make room as the write buffer can, so being full is an error.
  EXPECT_EQ(WpWriteBytes(c, bytes.data(), 20), WP_ERR_CORRUPT);
  EXPECT_EQ(c->writeCount, WP_CAPTURE_SIZE);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(c->writeBase) + text.size(), 10), bytes.substr(0, 10));
  WpEndCapture(c, start);
  EXPECT_EQ(zamhost::CallCount(zamhost::Service::Write), writes);
}

TEST_F(StreamTest, FullCaptureAreaIsACorruptText) {
  ContextRig rig("", WpDirection::Backward);
  WpContext* c = rig.context();
  std::uint32_t start = 0;
  ASSERT_EQ(WpBeginCapture(c, &start), WP_RC_OK);
  const std::string text(WP_CAPTURE_SIZE, 't');
  // The area can be filled to its last byte; the failure comes with the byte after it.
  ASSERT_EQ(WpWriteBytes(c, text.data(), text.size()), WP_RC_OK);
  EXPECT_EQ(WpWriteByte(c, 'x'), WP_ERR_CORRUPT);
  WpEndCapture(c, start);
}

TEST_F(StreamTest, CaptureAreaThatCannotBeAllocatedIsAMemoryFailure) {
  ContextRig rig("", WpDirection::Backward);
  zamhost::InjectFault(zamhost::Service::Alloc, 1, 8);
  std::uint32_t start = 0;
  // The area is allocated when a capture begins, not with the context. The host's code 8 is
  // replaced by WP_ERR_MEMORY, whereas failed reads and writes pass theirs on. The depth stays 0,
  // so there is no capture to end.
  EXPECT_EQ(WpBeginCapture(rig.context(), &start), WP_ERR_MEMORY);
  EXPECT_EQ(rig.context()->captureDepth, 0);
}

TEST(HexDigits, ConvertBothWays) {
  struct Case {
    char high, low;
    std::uint8_t byte;
  };
  // An upper-case letter gives its usual value only as the high digit. 'A' counts as 'A' - 'a' +
  // 10 = -22: shifted up four bits and cut to a byte that is 0xA0, but in the low place it leaves
  // 0xEA. WpByteToHex writes lower case, so its digits read back exactly.
  for (const Case& k : {Case{'f', 'f', 0xFF}, Case{'A', '0', 0xA0}, Case{'a', '0', 0xA0}, Case{'0', 'A', 0xEA},
                        Case{'0', 'a', 0x0A}, Case{'c', '0', 0xC0}}) {
    EXPECT_EQ(WpHexToByte(k.high, k.low), k.byte) << k.high << k.low;
  }
  char digits[2];
  WpByteToHex(0xC0, digits);
  EXPECT_EQ(std::string(digits, 2), "c0");
  for (int b = 0; b < 256; ++b) {
    WpByteToHex(static_cast<std::uint8_t>(b), digits);
    EXPECT_EQ(WpHexToByte(digits[0], digits[1]), b);
  }
}

}  // namespace

namespace {

// The plain-text run measured one byte at a time.
std::size_t PlainRunByBytes(const std::uint8_t* data, std::size_t size, bool spaces) {
  std::size_t n = 0;
  while (n < size && data[n] >= 0x20 && data[n] <= 0x7E && data[n] != '[' && (spaces || data[n] != ' ')) ++n;
  return n;
}

// Every length up to 40, every position of one byte that ends a run (each
// kind of byte, and next to bytes that would carry or borrow), with and
// without spaces: the word-wise test ends the run where bytes one at a
// time end it.
TEST(PlainText, RunLengthEqualsTheByteByByteRun) {
  const std::vector<std::uint8_t> stoppers = {0x00, 0x01, 0x0A, 0x1F, ' ', '[', 0x7F, 0x80, 0xFF};
  const std::vector<std::uint8_t> fillers = {'a', '!', 0x7E, ']', 0x20, 0x21};
  for (const std::uint8_t filler : fillers) {
    for (std::size_t size = 0; size <= 40; ++size) {
      for (std::size_t at = 0; at <= size; ++at) {
        for (const std::uint8_t stopper : stoppers) {
          for (const std::uint8_t after : {std::uint8_t{0xFF}, std::uint8_t{0x00}, std::uint8_t{0x7E}}) {
            // Eight filler bytes lie beyond size, so a function that looked past the end would
            // usually find more plain text there and return too long a run.
            std::vector<std::uint8_t> data(size + 8, filler);
            // With at == size no byte is replaced, and the run may reach the full size.
            if (at < size) data[at] = stopper;
            // A second unusual byte right behind the first: the earlier one must decide the
            // length, whatever its neighbour does to a test of several bytes at once.
            if (at + 1 < size) data[at + 1] = after;
            for (const bool spaces : {true, false}) {
              ASSERT_EQ(WpPlainTextLength(data.data(), size, spaces), PlainRunByBytes(data.data(), size, spaces))
                  << size << " " << at << " " << int{stopper} << " " << int{filler} << " " << spaces;
            }
          }
        }
      }
    }
  }
}

}  // namespace

namespace {

// The column after WpWriteBytes is the column after the same bytes one at
// a time: newlines at every place of pieces up to 40 bytes, none, several.
TEST_F(StreamTest, WrittenPiecesLeaveTheColumnOfSingleBytes) {
  ContextRig pieces("", WpDirection::Forward);
  ContextRig bytes("", WpDirection::Forward);
  for (std::size_t size = 0; size <= 40; ++size) {
    for (std::size_t at = 0; at <= size; ++at) {
      // A second newline goes in only when it lies before the first, so size means none. The
      // column must count from the last newline: for 40 bytes with one at 10 it is 29, wherever
      // the earlier one is.
      for (const std::size_t second : {std::size_t{0}, at / 2, size}) {
        std::string piece(size, 'x');
        if (at < size) piece[at] = '\n';
        if (second < at) piece[second] = '\n';
        for (WpContext* c : {pieces.context(), bytes.context()}) {
          // Empties both buffers before each piece, so that no flush falls within one and just the
          // column is compared.
          ASSERT_EQ(WpFlushOutput(c), WP_RC_OK);
          // Starting at 7 tells adding from resetting: 40 bytes without a newline must end at 47,
          // not at 40.
          c->outputColumn = 7;
        }
        ASSERT_EQ(WpWriteBytes(pieces.context(), piece.data(), piece.size()), WP_RC_OK);
        for (const char b : piece) ASSERT_EQ(WpWriteByte(bytes.context(), static_cast<std::uint8_t>(b)), WP_RC_OK);
        ASSERT_EQ(pieces.context()->outputColumn, bytes.context()->outputColumn) << size << " " << at << " " << second;
      }
    }
  }
}

}  // namespace
