#include "stream/context.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "charsets/charsets.h"

void WpInitContext(WpContext* context, HWND progressWindow, std::uint16_t* stopFlag) {
  std::memset(context, 0, sizeof(*context));
  context->progressWindow = progressWindow;
  context->stopFlag = stopFlag;
  context->readPosition = context->readBuffer;
  context->writeBase = context->writeBuffer;
  context->writePosition = context->writeBuffer;
  context->writeCapacity = WP_WRITE_BUFFER_SIZE;
  context->charMap = &WpCharMapDefault;
}

void WpReleaseContextBuffers(WpContext* context) {
  if (context->captureArea != nullptr) {
    void* area = context->captureArea;
    UtlAlloc(&area, 0, 0, UTL_FREE);
    context->captureArea = nullptr;
  }
  if (context->codeArea != nullptr) {
    void* area = context->codeArea;
    UtlAlloc(&area, 0, 0, UTL_FREE);
    context->codeArea = nullptr;
  }
  if (context->rebuildArea != nullptr) {
    void* area = context->rebuildArea;
    UtlAlloc(&area, 0, 0, UTL_FREE);
    context->rebuildArea = nullptr;
  }
}

namespace {

// p = bytes taken x 100 / size, in 64 bits so that any size fits. The
// bytes taken that give p are those from ceil(p x size / 100) to before
// ceil((p + 1) x size / 100): within them p is known without a division.
unsigned Percentage(WpContext* context) {
  if (context->inputSize <= 0) return 100;
  const std::int64_t taken =
      static_cast<std::int64_t>(context->inputSize) - context->inputLeft - context->readAvailable;
  if (taken >= context->percentFrom && taken < context->percentTo) return context->percentValue;
  const std::int64_t size = context->inputSize;
  const std::int64_t percent = taken * 100 / size;
  context->percentValue = static_cast<unsigned>(percent);
  context->percentFrom = (percent * size + 99) / 100;
  context->percentTo = ((percent + 1) * size + 99) / 100;
  return context->percentValue;
}

void Report(WpContext* context, unsigned percent, std::uint16_t* rc) {
  UtlDispatch();
  if (WpStopRequested(context)) *rc = WP_RC_CANCEL;
  if (context->progressWindow != nullptr) {
    SendMessageA(context->progressWindow, WM_ZAM_PROGRESS, static_cast<WPARAM>(percent), 0);
  }
}

// What follows a CR just taken from the buffer: the LF, taken too
// (kTaken, or kRefilled when a refill brought it, with its progress point
// reported and *rc the read's code), or anything else, left to be read next.
enum class LineFeed { kNone, kTaken, kRefilled };

LineFeed TakeLineFeed(WpContext* context, std::uint16_t* rc) {
  if (context->readAvailable != 0) {
    if (*context->readPosition != 0x0A) return LineFeed::kNone;
    ++context->readPosition;
    --context->readAvailable;
    return LineFeed::kTaken;
  }
  if (context->inputLeft <= 0) return LineFeed::kNone;
  std::uint16_t nextRc = WP_RC_OK;
  const std::uint8_t next = WpReadByteSlow(context, &nextRc);
  if (nextRc != WP_RC_OK && nextRc != WP_RC_CANCEL) return LineFeed::kNone;  // met again by the next read
  if (next == 0x0A) {
    *rc = nextRc;
    return LineFeed::kRefilled;
  }
  WpUnreadByte(context, next);
  return LineFeed::kNone;
}

// The position after the last newline of bytes, 0 when there is none.
// Eight bytes a test from the end: the test flags exactly the bytes that
// are newlines, so the highest flag of a little-endian word is the last.
std::size_t AfterLastNewline(const std::uint8_t* bytes, std::size_t size) {
  std::size_t i = size;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kLows = 0x7F7F7F7F7F7F7F7Fu;
    for (; i >= 8; i -= 8) {
      std::uint64_t x;
      std::memcpy(&x, bytes + i - 8, 8);
      x ^= kOnes * 0x0A;
      const std::uint64_t newlines = ~(((x & kLows) + kLows) | x | kLows);
      if (newlines != 0) return i - 8 + static_cast<std::size_t>(63 - std::countl_zero(newlines)) / 8 + 1;
      // The first bytes as one word, overlapping bytes known to be none.
      if (i > 8 && i < 16) i = 16;
    }
  }
  while (i != 0 && bytes[i - 1] != 0x0A) --i;
  return i;
}

// The bytes of the read buffer before its next progress point by position
// (the byte that leaves a multiple of 256 in it); none in an empty buffer.
std::size_t BeforeMark(const WpContext* context) {
  return context->readAvailable == 0 ? 0 : (context->readAvailable - 1u) & 0xFFu;
}

// How many of the next bytes of the read buffer, count at most, the reader
// hands out with no progress point among them: before the next mark, the
// next newline and (folding line ends) the next CR. The pushback stack is
// the caller's to look at.
std::size_t PlainReadLength(const WpContext* context, std::size_t count) {
  std::size_t n = std::min(count, BeforeMark(context));
  const std::uint8_t* from = context->readPosition;
  if (const void* lf = std::memchr(from, 0x0A, n))
    n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - from);
  if (context->foldLineEnds) {
    if (const void* cr = std::memchr(from, 0x0D, n))
      n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - from);
  }
  return n;
}

}  // namespace

std::uint8_t WpReadProgressPoint(WpContext* context, std::uint8_t byte, std::uint16_t* rc) {
  *rc = WP_RC_OK;
  // A code read from memory had its progress points when it was read in.
  if (context->readingCode) return byte;
  if (byte == 0x0D && context->foldLineEnds) {
    const LineFeed lf = TakeLineFeed(context, rc);
    if (lf == LineFeed::kRefilled) return 0x0A;
    if (lf == LineFeed::kTaken) byte = 0x0A;
  }
  if (byte != 0x0A && (context->readAvailable & 0xFF) != 0) return byte;
  const unsigned percent = Percentage(context);
  if (percent != 0) Report(context, percent, rc);
  return byte;
}

std::uint8_t WpReadByteSlow(WpContext* context, std::uint16_t* rc) {
  *rc = WP_RC_OK;
  if (context->pushCount != 0) {
    --context->pushCount;
    return context->pushStack[context->pushCount];
  }
  if (context->readAvailable == 0 && context->readingCode) {
    *rc = WP_RC_EOF;  // the end of the code, or of a bounded stream in it
    return 0;
  }
  if (context->readAvailable == 0) {
    if (context->inputLeft <= 0) {
      *rc = WP_RC_EOF;
    } else {
      const auto left = static_cast<std::size_t>(context->inputLeft);
      const std::size_t whole = left - left % WP_PROGRESS_BLOCK;
      const auto ask = static_cast<std::uint16_t>(whole == 0 ? left : std::min(whole, WP_READ_BUFFER_SIZE));
      std::uint16_t delivered = 0;
      const std::uint16_t readRc = UtlRead(context->inputFile, context->readBuffer, ask, &delivered, 1);
      if (readRc != 0) {
        *rc = readRc;
      } else {
        if (delivered > ask) delivered = ask;
        context->readAvailable = delivered;
        context->readPosition = context->readBuffer;
        context->inputLeft -= delivered;
        // A file that became shorter after its size was taken ends here.
        if (delivered == 0) {
          context->inputLeft = 0;
          *rc = WP_RC_EOF;
        }
      }
    }
  }
  if (context->readAvailable != 0) {
    const std::uint8_t byte = *context->readPosition++;
    --context->readAvailable;
    if ((byte | 0x07) == 0x0F || (context->readAvailable & 0xFF) == 0) return WpReadProgressPoint(context, byte, rc);
    return byte;
  }
  // Nothing could be taken: the end of input or a failed read.
  Report(context, 100, rc);
  return 0;
}

std::uint16_t WpWriteByteSlow(WpContext* context, std::uint8_t byte) {
  if (context->captureDepth != 0) return WP_ERR_CORRUPT;
  const std::uint16_t rc = WpFlushOutput(context);
  if (rc != WP_RC_OK) return rc;
  *context->writePosition++ = byte;
  ++context->writeCount;
  return WP_RC_OK;
}

std::uint16_t WpReadWord(WpContext* context, std::uint16_t* value) {
  std::uint16_t rc = WP_RC_OK;
  const std::uint8_t low = WpReadByte(context, &rc);
  if (rc != WP_RC_OK) return rc;
  const std::uint8_t high = WpReadByte(context, &rc);
  *value = static_cast<std::uint16_t>(low | (high << 8));
  return rc;
}

std::uint16_t WpReadBytes(WpContext* context, std::uint8_t* destination, std::uint16_t count, std::uint16_t limit) {
  if (count > limit) return WP_ERR_CORRUPT;
  std::size_t taken = 0;
  return WpReadCounted(context, destination, count, &taken);
}

namespace {

// Bytes that the reader would hand out without a progress point, a refill
// or the pushback stack are taken in pieces; every other byte goes through
// WpReadByte, so the host sees what bytes one at a time would make it see.
// Copied to destination, or only passed over where it is null.
std::uint16_t ReadInPieces(WpContext* context, std::uint8_t* destination, std::size_t count, std::size_t* taken) {
  std::uint16_t rc = WP_RC_OK;
  std::size_t i = 0;
  while (i < count) {
    if (context->pushCount == 0) {
      const std::size_t n = PlainReadLength(context, count - i);
      if (destination != nullptr) std::memcpy(destination + i, context->readPosition, n);
      WpSkipRead(context, n);
      i += n;
      if (i == count) break;
    }
    const std::uint8_t byte = WpReadByte(context, &rc);
    if (rc != WP_RC_OK) break;
    if (destination != nullptr) destination[i] = byte;
    ++i;
  }
  *taken = i;
  return rc;
}

}  // namespace

std::uint16_t WpReadCounted(WpContext* context, std::uint8_t* destination, std::size_t count, std::size_t* taken) {
  // A code in memory has no progress point: what it holds goes in one piece.
  if (const std::uint8_t* bytes = WpCodeBytes(context, count)) {
    if (count != 0) std::memcpy(destination, bytes, count);
    WpSkipRead(context, count);
    *taken = count;
    return WP_RC_OK;
  }
  return ReadInPieces(context, destination, count, taken);
}

namespace {

// Bytes that fit the write area, in one piece; the column is what the
// bytes one at a time would leave: counted from the last newline.
void PutPiece(WpContext* context, const std::uint8_t* in, std::size_t count) {
  std::uint8_t* out = context->writePosition;
  std::memmove(out, in, count);
  context->writePosition = out + count;
  context->writeCount += static_cast<std::uint32_t>(count);
  const std::size_t i = AfterLastNewline(out, count);
  context->outputColumn =
      i != 0 ? static_cast<std::uint16_t>(count - i) : static_cast<std::uint16_t>(context->outputColumn + count);
}

}  // namespace

std::uint16_t WpWriteBytes(WpContext* context, const void* bytes, std::size_t count) {
  const auto* in = static_cast<const std::uint8_t*>(bytes);
  if (count <= context->writeCapacity - context->writeCount) {
    if (count == 0) return WP_RC_OK;
    std::uint8_t* out = context->writePosition;
    // A few bytes one at a time, as WpWriteByte would take them: cheaper
    // than a call of memmove and a search for the newline. Bytes from
    // before the write position are the only overlap that copies so too.
    constexpr std::size_t kFewBytes = 8;
    const auto from = reinterpret_cast<std::uintptr_t>(in);
    const auto to = reinterpret_cast<std::uintptr_t>(out);
    if (count <= kFewBytes && (from >= to || from + count <= to)) {
      std::uint16_t column = context->outputColumn;
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = in[i];
        out[i] = b;
        column = b == 0x0A ? 0 : static_cast<std::uint16_t>(column + 1);
      }
      context->outputColumn = column;
      context->writePosition = out + count;
      context->writeCount += static_cast<std::uint32_t>(count);
      return WP_RC_OK;
    }
    PutPiece(context, in, count);
    return WP_RC_OK;
  }
  // More than the write area holds: pieces of what it holds, with a flush
  // after each where one byte at a time would flush (a capture, which is
  // never flushed, is full at the first byte that does not fit).
  for (;;) {
    const std::size_t room = context->writeCapacity - context->writeCount;
    if (count <= room) {
      if (count != 0) PutPiece(context, in, count);
      return WP_RC_OK;
    }
    if (room != 0) PutPiece(context, in, room);
    in += room;
    count -= room;
    if (context->captureDepth != 0) return WP_ERR_CORRUPT;
    const std::uint16_t rc = WpFlushOutput(context);
    if (rc != WP_RC_OK) return rc;
  }
}

std::uint16_t WpFlushOutput(WpContext* context) {
  // A capture is never written out: its bytes belong to a code not yet built.
  if (context->captureDepth != 0) return WP_RC_OK;
  std::uint16_t written = 0;
  const std::uint16_t rc =
      UtlWrite(context->outputFile, context->writeBuffer, static_cast<std::uint16_t>(context->writeCount), &written, 1);
  if (rc == WP_RC_OK) {
    context->writePosition = context->writeBuffer;
    context->writeCount = 0;
  }
  return rc;
}

std::uint16_t WpBeginCapture(WpContext* context, std::uint32_t* start) {
  if (context->captureDepth == 0) {
    if (context->captureArea == nullptr) {
      void* area = nullptr;
      if (UtlAlloc(&area, 0, WP_CAPTURE_SIZE, 1) == 0 || area == nullptr) return WP_ERR_MEMORY;
      context->captureArea = static_cast<std::uint8_t*>(area);
    }
    context->savedWriteCount = context->writeCount;
    context->writeBase = context->captureArea;
    context->writeCapacity = WP_CAPTURE_SIZE;
    context->writeCount = 0;
    context->writePosition = context->captureArea;
  }
  ++context->captureDepth;
  *start = context->writeCount;
  return WP_RC_OK;
}

void WpEndCapture(WpContext* context, std::uint32_t start) {
  if (context->captureDepth == 0) return;
  context->writeCount = start;
  context->writePosition = context->writeBase + start;
  if (--context->captureDepth == 0) {
    context->writeBase = context->writeBuffer;
    context->writeCapacity = WP_WRITE_BUFFER_SIZE;
    context->writeCount = context->savedWriteCount;
    context->writePosition = context->writeBuffer + context->writeCount;
  }
}

std::uint16_t WpLoadCode(WpContext* context, std::uint16_t n) {
  if (context->readingCode) return WP_ERR_CORRUPT;
  if (context->codeArea == nullptr) {
    void* area = nullptr;
    if (UtlAlloc(&area, 0, WP_CODE_AREA_SIZE, 1) == 0 || area == nullptr) return WP_ERR_MEMORY;
    context->codeArea = static_cast<std::uint8_t*>(area);
  }
  // A code all in the read buffer, none of it pushed back, is read where it
  // stands, which nothing changes while a code is read: the reader passes
  // over it as it would read it, its progress points reported. Others are
  // copied.
  const std::uint8_t* code = context->readPosition;
  if (context->pushCount == 0 && n < context->readAvailable && !context->foldLineEnds) {
    std::size_t taken = 0;
    const std::uint16_t rc = ReadInPieces(context, nullptr, n, &taken);
    if (rc != WP_RC_OK) return rc;
  } else {
    const std::uint16_t rc = WpReadBytes(context, context->codeArea, n, n);
    if (rc != WP_RC_OK) return rc;
    // Bytes after the code waiting on the stack would be read before it.
    if (context->pushCount != 0) return WP_ERR_CORRUPT;
    code = context->codeArea;
  }
  context->fileReadPosition = context->readPosition;
  context->fileReadAvailable = context->readAvailable;
  context->readPosition = code;
  context->readAvailable = n;
  context->readingCode = true;
  context->beyondBound = 0;
  return WP_RC_OK;
}

void WpEndCodeLoad(WpContext* context) {
  if (!context->readingCode) return;
  context->readPosition = context->fileReadPosition;
  context->readAvailable = context->fileReadAvailable;
  context->readingCode = false;
  context->beyondBound = 0;
}

WpBoundedStream::WpBoundedStream(WpContext* context, std::uint16_t n)
    : context_(context), beyond_(0), savedBeyond_(context->beyondBound) {
  // Callers open it on a code in memory with no byte pushed back; a bound
  // beyond what is there is cut to it.
  if (n > context->readAvailable) n = context->readAvailable;
  beyond_ = static_cast<std::uint16_t>(context->readAvailable - n);
  context->readAvailable = n;
  context->beyondBound = beyond_;
}

WpBoundedStream::~WpBoundedStream() {
  context_->readAvailable = static_cast<std::uint16_t>(context_->readAvailable + beyond_);
  context_->beyondBound = savedBeyond_;
}
