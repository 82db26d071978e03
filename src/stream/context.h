// The conversion context of one run, its return codes, and the byte
// streams: the buffered reader with its pushback stack, progress and stop
// check, the buffered writer, and the hex digit conversions.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zamhost.h"

// Return codes: 0 is success; callers stop at the first other value and
// pass it on unchanged.
inline constexpr std::uint16_t WP_RC_OK = 0;
inline constexpr std::uint16_t WP_ERR_MEMORY = 8;
inline constexpr std::uint16_t WP_ERR_FORMAT = 816;
inline constexpr std::uint16_t WP_ERR_PRODUCT = 817;
inline constexpr std::uint16_t WP_ERR_PROTECTED = 818;
inline constexpr std::uint16_t WP_ERR_CORRUPT = 819;
inline constexpr std::uint16_t WP_RC_EOF = 0xFF01;
inline constexpr std::uint16_t WP_RC_CANCEL = 0xFFFF;
// Refusals of a run before anything is opened, in the host's own codes.
inline constexpr std::uint16_t WP_ERR_INVALID_NAME = 123;   // the temporary path is the document
inline constexpr std::uint16_t WP_ERR_PATH_TOO_LONG = 206;  // the temporary path does not fit 144 characters
inline constexpr std::uint16_t WP_ERR_TOO_LARGE = 223;      // the input is 2 GiB or more

// The host is asked for 32 KiB at a time, in pieces that end where the
// blocks of 8 KiB would have ended (WP_PROGRESS_BLOCK), so that the
// progress points of "every 256th byte of a block" stay where they were.
inline constexpr std::size_t WP_READ_BUFFER_SIZE = 32768;
inline constexpr std::size_t WP_WRITE_BUFFER_SIZE = 32768;
inline constexpr std::size_t WP_PROGRESS_BLOCK = 8192;
inline constexpr std::size_t WP_TAG_BUFFER_SIZE = 1024;
inline constexpr std::size_t WP_WORK_BUFFER_SIZE = 7680;
inline constexpr std::size_t WP_PUSH_STACK_SIZE = 1024;
inline constexpr std::size_t WP_DOCUMENT_NAME_SIZE = 2304;
inline constexpr std::size_t WP_PATH_SIZE = 144;
// Room for everything a code's 16-bit length can describe: the bytes read
// back from embedded text are held here until the code is complete.
inline constexpr std::size_t WP_CAPTURE_SIZE = 65536;
inline constexpr std::uint16_t WP_MAX_CODE_DATA = 65531;
// Everything a variable-length code's length word counts.
inline constexpr std::size_t WP_CODE_AREA_SIZE = 65535;

class WpCharMap;

struct WpContext {
  UtlHandle inputFile;
  std::uint8_t readBuffer[WP_READ_BUFFER_SIZE];
  std::int32_t inputLeft;
  std::uint16_t readAvailable;
  const std::uint8_t* readPosition;
  UtlHandle outputFile;
  std::uint8_t writeBuffer[WP_WRITE_BUFFER_SIZE];
  char tagBuffer[WP_TAG_BUFFER_SIZE];
  std::uint8_t workBuffer[WP_WORK_BUFFER_SIZE];
  // Bytes held in the current write area (writeBuffer, or the capture
  // area while embedded text is read back, hence 32 bits).
  std::uint32_t writeCount;
  std::uint8_t* writePosition;
  std::uint16_t embedDepth;
  std::int32_t inputSize;
  HWND progressWindow;
  std::uint16_t outputColumn;
  std::uint16_t* stopFlag;
  std::uint16_t pushCount;
  std::uint8_t pushStack[WP_PUSH_STACK_SIZE];
  char documentName[WP_DOCUMENT_NAME_SIZE];
  // The write area: writeBuffer normally; during a capture the capture
  // area, which is never flushed (a full capture area is a corrupt text).
  std::uint8_t* writeBase;
  std::uint32_t writeCapacity;
  std::uint8_t* captureArea;
  std::uint16_t captureDepth;
  std::uint32_t savedWriteCount;  // writeCount of writeBuffer while capturing
  // The run's settings, each read once at its start: the character table of
  // the keyboard code page, the host's double-byte setting (_dbcs_cp 1);
  // forward, whether the document is double-byte (its file type, 58).
  unsigned keyboardCodePage;
  const WpCharMap* charMap;
  bool dbcsHost;
  bool dbcsDocument;
  // Set by the backward run only: tagged text saved by Windows editors ends
  // its lines with CR LF, which the reader hands out as the LF alone.
  bool foldLineEnds;
  // Forward, a variable-length code is read whole into the code area and
  // converted from there, so that its trailer is checked before anything
  // of it is written and the text inside it is a stream with an end of its
  // own. While the reader serves the area, the file's window waits here.
  std::uint8_t* codeArea;
  const std::uint8_t* fileReadPosition;
  std::uint16_t fileReadAvailable;
  bool readingCode;
  // Bytes of the area after the end of the innermost bounded stream (the
  // trailer of its code and what follows), which look-aheads may see.
  std::uint16_t beyondBound;
  // After the lead byte of a fixed-length code that failed its check: the
  // bytes it claimed, still to be read. They are read again one by one,
  // text as text and every other byte as the tag of that byte, so that
  // they come back as they stand and the lead byte stays no code.
  std::uint8_t rawLeft;
  // The last percentage of the input taken and the range of bytes taken
  // that give it, so that most progress points need no division.
  std::int64_t percentFrom;
  std::int64_t percentTo;
  unsigned percentValue;
  // Backward, the block in which codes with text are rebuilt (WpCodeBuffer):
  // taken at the first of them, given back with the other areas.
  std::uint8_t* rebuildArea;
};

// A context of no document yet: the default character table, no
// double-byte settings.
void WpInitContext(WpContext* context, HWND progressWindow, std::uint16_t* stopFlag);
// Releases what the context took from the host beyond itself.
void WpReleaseContextBuffers(WpContext* context);

// Slow paths of the reader and writer; the inline operations below call
// them only off the per-byte fast path. WpReadProgressPoint gets every
// byte 0x08..0x0F (a newline, and the CR of a CR LF pair) and every byte
// that leaves a multiple of 256 in the buffer.
std::uint8_t WpReadByteSlow(WpContext* context, std::uint16_t* rc);
std::uint8_t WpReadProgressPoint(WpContext* context, std::uint8_t byte, std::uint16_t* rc);
[[nodiscard]] std::uint16_t WpWriteByteSlow(WpContext* context, std::uint8_t byte);

inline std::uint8_t WpReadByte(WpContext* context, std::uint16_t* rc) {
  if (context->pushCount == 0 && context->readAvailable != 0) {
    const std::uint8_t byte = *context->readPosition++;
    --context->readAvailable;
    // One test for the bytes 0x08..0x0F: a newline, or a CR that may end a line.
    if ((byte | 0x07) != 0x0F && (context->readAvailable & 0xFF) != 0) {
      *rc = WP_RC_OK;
      return byte;
    }
    return WpReadProgressPoint(context, byte, rc);
  }
  return WpReadByteSlow(context, rc);
}

inline void WpUnreadByte(WpContext* context, std::uint8_t byte) {
  if (context->pushCount < WP_PUSH_STACK_SIZE) context->pushStack[context->pushCount++] = byte;
}

[[nodiscard]] inline std::uint16_t WpWriteByte(WpContext* context, std::uint8_t byte) {
  context->outputColumn = byte == 0x0A ? 0 : static_cast<std::uint16_t>(context->outputColumn + 1);
  if (context->writeCount == context->writeCapacity) return WpWriteByteSlow(context, byte);
  *context->writePosition++ = byte;
  ++context->writeCount;
  return WP_RC_OK;
}

// Runs of plain bytes for the scanners' text. WpPlainSpan is the part of
// the read buffer that WpReadByte would hand out byte by byte on its fast
// path (no pushback, no refill, no progress point at a multiple of 256)
// and that the write area takes without a flush; WpMovePlain moves the
// first n bytes of it, none of them a newline (a newline is a progress
// point), to the write area, leaving the positions and the column that
// WpReadByte and WpWriteByte one byte at a time would leave.
struct WpPlainBytes {
  const std::uint8_t* data;
  std::size_t size;
};

inline WpPlainBytes WpPlainSpan(const WpContext* context) {
  if (context->pushCount != 0 || context->readAvailable == 0) return {context->readPosition, 0};
  const std::size_t safe = (context->readAvailable - 1u) & 0xFFu;
  const std::size_t room = context->writeCapacity - context->writeCount;
  return {context->readPosition, safe < room ? safe : room};
}

inline void WpMovePlain(WpContext* context, std::size_t n) {
  if (n == 0) return;
  std::memcpy(context->writePosition, context->readPosition, n);
  context->readPosition += n;
  context->readAvailable = static_cast<std::uint16_t>(context->readAvailable - n);
  context->writePosition += n;
  context->writeCount += static_cast<std::uint32_t>(n);
  context->outputColumn = static_cast<std::uint16_t>(context->outputColumn + n);
}

// The free bytes of the write area, for a writer of document bytes that
// fills them in place and then takes them with WpWroteInPlace. The column
// is left as it was: only the forward direction's soft returns read it.
inline std::size_t WpWriteRoom(const WpContext* context) { return context->writeCapacity - context->writeCount; }

inline void WpWroteInPlace(WpContext* context, std::size_t n) {
  context->writePosition += n;
  context->writeCount += static_cast<std::uint32_t>(n);
}

// The reader's part of WpPlainSpan: what WpReadByte would hand out on its
// fast path, newlines aside (each is a progress point: callers stop before
// one). WpSkipRead takes the first n bytes of it.
inline WpPlainBytes WpReadSpan(const WpContext* context) {
  if (context->pushCount != 0 || context->readAvailable == 0) return {context->readPosition, 0};
  return {context->readPosition, (context->readAvailable - 1u) & 0xFFu};
}

inline void WpSkipRead(WpContext* context, std::size_t n) {
  context->readPosition += n;
  context->readAvailable = static_cast<std::uint16_t>(context->readAvailable - n);
}

// The length of the run at the start of data of printable ASCII other than
// "[" (and other than a space unless spaces is set): the text that both
// directions copy unchanged. Eight bytes a test: each test flags the first
// byte that does not qualify exactly (a false flag can only follow a true
// one), so on a little-endian machine the lowest flag is where the run ends;
// the last eight bytes are tested as one word, overlapping bytes already
// known to qualify.
inline std::uint64_t WpPlainWordFlags(std::uint64_t x, bool spaces) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  auto zeros = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const std::uint64_t below = (x - kOnes * 0x20) & ~x & kHighs;
  const std::uint64_t above = ((x + kOnes) | x) & kHighs;
  return below | above | zeros(x ^ (kOnes * '[')) | (spaces ? 0 : zeros(x ^ (kOnes * ' ')));
}

inline std::uint64_t WpPlainTextFlags(const std::uint8_t* data, bool spaces) {
  std::uint64_t x;
  std::memcpy(&x, data, 8);
  return WpPlainWordFlags(x, spaces);
}

inline std::size_t WpPlainTextLength(const std::uint8_t* data, std::size_t size, bool spaces) {
  std::size_t n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    if (size >= 8) {
      for (; n + 8 <= size; n += 8) {
        const std::uint64_t flags = WpPlainTextFlags(data + n, spaces);
        if (flags != 0) return n + static_cast<std::size_t>(std::countr_zero(flags)) / 8;
      }
      if (n == size) return n;
      const std::uint64_t flags = WpPlainTextFlags(data + size - 8, spaces);
      return flags != 0 ? size - 8 + static_cast<std::size_t>(std::countr_zero(flags)) / 8 : size;
    }
  } else {
    for (; n + 8 <= size && WpPlainTextFlags(data + n, spaces) == 0; n += 8) {
    }
  }
  for (; n < size; ++n) {
    const std::uint8_t b = data[n];
    if (b < 0x20 || b > 0x7E || b == '[' || (!spaces && b == ' ')) break;
  }
  return n;
}

[[nodiscard]] std::uint16_t WpReadWord(WpContext* context, std::uint16_t* value);
[[nodiscard]] std::uint16_t WpReadBytes(WpContext* context, std::uint8_t* destination, std::uint16_t count,
                                        std::uint16_t limit);
// Reads count bytes as WpReadByte would one at a time; *taken is the
// number read before the first code other than WP_RC_OK.
[[nodiscard]] std::uint16_t WpReadCounted(WpContext* context, std::uint8_t* destination, std::size_t count,
                                          std::size_t* taken);
[[nodiscard]] std::uint16_t WpWriteBytes(WpContext* context, const void* bytes, std::size_t count);
[[nodiscard]] std::uint16_t WpFlushOutput(WpContext* context);

// The reader position: bytes taken since the run began, less those waiting
// on the pushback stack. Only differences of it mean anything.
inline std::int64_t WpReaderPosition(const WpContext* context) {
  return static_cast<std::int64_t>(context->inputSize) - context->inputLeft - context->readAvailable -
         context->pushCount;
}

inline bool WpStopRequested(const WpContext* context) {
  return context->stopFlag != nullptr && *context->stopFlag != 0;
}

// Forward reading of a code from memory. WpLoadCode reads the next n
// bytes into the code area and makes the reader serve them from there
// (WP_RC_EOF once they are used up) until WpEndCodeLoad gives the file's
// window back; the bytes must not be on the pushback stack.
std::uint16_t WpLoadCode(WpContext* context, std::uint16_t n);
void WpEndCodeLoad(WpContext* context);

// A code load that ends with the scope that began it.
class WpCodeLoad {
 public:
  explicit WpCodeLoad(WpContext* context) : context_(context) {}
  ~WpCodeLoad() {
    if (loaded_) WpEndCodeLoad(context_);
  }
  WpCodeLoad(const WpCodeLoad&) = delete;
  WpCodeLoad& operator=(const WpCodeLoad&) = delete;
  std::uint16_t Load(std::uint16_t n) {
    const std::uint16_t rc = WpLoadCode(context_, n);
    loaded_ = rc == WP_RC_OK;
    return rc;
  }
  bool loaded() const { return loaded_; }

 private:
  WpContext* context_;
  bool loaded_ = false;
};

// A stream of the next n bytes of a code read from memory, nested in the
// stream it is opened in: past its end the reader reports WP_RC_EOF, so
// nothing read from it can run past it. Closing gives the enclosing
// stream back, standing where the bounded one stopped.
class WpBoundedStream {
 public:
  WpBoundedStream(WpContext* context, std::uint16_t n);
  ~WpBoundedStream();
  WpBoundedStream(const WpBoundedStream&) = delete;
  WpBoundedStream& operator=(const WpBoundedStream&) = delete;
  // Bytes that the reader hands out before the end of this stream.
  std::size_t Left() const { return context_->readAvailable + context_->pushCount; }

 private:
  WpContext* context_;
  std::uint16_t beyond_;
  std::uint16_t savedBeyond_;
};

// The next n bytes where they stand in memory in one piece (the code
// area or the file's window), to be looked at before they are read;
// nothing when they are not (on the pushback stack, or not yet read in).
inline const std::uint8_t* WpPeek(const WpContext* context, std::size_t n) {
  return context->pushCount == 0 && n <= context->readAvailable ? context->readPosition : nullptr;
}

// The next n bytes of a code in memory where they stand, when they are all
// there and none is pushed back: read so, they have no progress point among
// them. Nothing otherwise.
inline const std::uint8_t* WpCodeBytes(const WpContext* context, std::size_t n) {
  return context->readingCode ? WpPeek(context, n) : nullptr;
}

// At the end of a bounded stream, what follows it in memory: the trailer
// of its code first. Empty anywhere else.
inline WpPlainBytes WpBeyondBound(const WpContext* context) {
  if (!context->readingCode || context->pushCount != 0 || context->readAvailable != 0) return {nullptr, 0};
  return {context->readPosition, context->beyondBound};
}

// Capture of bytes written back from embedded text. WpBeginCapture
// switches the writer to the capture area when no capture is open (the
// bytes waiting in writeBuffer stay there) and returns where this capture
// starts; WpEndCapture drops the bytes from that start on and, after the
// outermost capture, gives writeBuffer back to the writer. Captures nest.
[[nodiscard]] std::uint16_t WpBeginCapture(WpContext* context, std::uint32_t* start);
void WpEndCapture(WpContext* context, std::uint32_t start);

constexpr std::uint8_t WpHexToByte(char high, char low) {
  auto value = [](char c) -> unsigned {
    const auto u = static_cast<unsigned char>(c);
    return (u >= '0' && u <= '9') ? u - 0x30u : u - 0x57u;
  };
  return static_cast<std::uint8_t>((value(high) * 16u + value(low)) & 0xFFu);
}

// The two lower-case digits of every byte, so that a byte's pair is one
// load and one store.
inline constexpr auto WP_HEX_PAIRS = [] {
  constexpr char kDigits[] = "0123456789abcdef";
  std::array<std::array<char, 2>, 256> pairs{};
  for (std::size_t b = 0; b < pairs.size(); ++b) pairs[b] = {kDigits[b >> 4], kDigits[b & 0x0F]};
  return pairs;
}();

inline void WpByteToHex(std::uint8_t byte, char* digits) { std::memcpy(digits, WP_HEX_PAIRS[byte].data(), 2); }

// The digits of count bytes, two a byte, from digits on; returns the end.
inline char* WpBytesToHex(const std::uint8_t* bytes, std::size_t count, char* digits) {
  for (std::size_t i = 0; i < count; ++i, digits += 2) WpByteToHex(bytes[i], digits);
  return digits;
}
