#include "backward/backward.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <experimental/simd>
#include <optional>
#include <string_view>

#include "charsets/charsets.h"
#include "forward/forward.h"
#include "handlers/handlers.h"
#include "zamhost.h"

namespace {

constexpr std::size_t kMaxTagCharacters = WP_TAG_BUFFER_SIZE - 2;  // after the "[", before the zero
// A tag text this long or longer is cut at its first colon for the lookup.
constexpr std::size_t kKeyLimit = 20;

// The one lookup of a closed tag text, for both directions.
const WpCodeEntry* LookUpTagText(const char* text, std::size_t length) {
  std::size_t k = length;
  if (k >= kKeyLimit) {
    const void* colon = std::memchr(text, ':', length);
    if (colon != nullptr) k = static_cast<std::size_t>(static_cast<const char*>(colon) - text);
  }
  if (k == 0 || k >= kKeyLimit) return nullptr;
  if (const WpCodeEntry* row = WpFindTagName(text, k)) return row;
  // A short generic tag is compared whole, payload included, so rows whose
  // significant prefix takes in their "]" ("[SUBDOC]", "[Par Num]") would
  // miss the tags written for them. Read the colon as that "]", for the
  // generically decoded rows only, so no other text changes its meaning.
  const void* colon = std::memchr(text, ':', k);
  if (colon == nullptr) return nullptr;
  std::array<char, kKeyLimit> key{};
  std::memcpy(key.data(), text, k);
  key[static_cast<std::size_t>(static_cast<const char*>(colon) - text)] = ']';
  const WpCodeEntry* row = WpFindTagName(key.data(), k);
  return row != nullptr && WpHasFact(*row, WP_GENERIC) ? row : nullptr;
}

char FoldLetter(std::uint8_t c) { return static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c); }

// The openings of the start tags that own the newline before them, folded
// to lower case: those of the rows with a newline before their start tag
// that a tag can find ("[footnote:", "[index]").
struct NewlineOwner {
  std::array<char, WP_NAME_SIZE> text{};
  std::size_t size = 0;
  std::string_view view() const { return {text.data(), size}; }
};

constexpr std::size_t CountNewlineOwners() {
  std::size_t n = 0;
  for (const WpRowFacts& row : WpCodeFacts) n += (row.facts & WP_LINE_BEFORE) != 0 && row.significantLength != 0;
  return n;
}

constexpr auto kNewlineOwners = [] {
  std::array<NewlineOwner, CountNewlineOwners()> owners{};
  std::size_t k = 0;
  for (const WpRowFacts& row : WpCodeFacts) {
    if ((row.facts & WP_LINE_BEFORE) == 0 || row.significantLength == 0) continue;
    NewlineOwner& owner = owners[k++];
    for (const char c : row.name)
      owner.text[owner.size++] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if ((row.facts & WP_BARE_START) == 0) owner.text[owner.size - 1] = ':';
  }
  return owners;
}();

constexpr std::size_t kOwnerLookahead = [] {
  std::size_t n = 0;
  for (const NewlineOwner& owner : kNewlineOwners) n = owner.size > n ? owner.size : n;
  return n;
}();

// The bytes that end the collection of a tag text.
bool EndsCollection(std::uint8_t b) { return b == ']' || b == '[' || b == '\n' || b == 0; }

void PushBack(WpContext* context, const std::uint8_t* bytes, std::size_t count) {
  while (count != 0) WpUnreadByte(context, bytes[--count]);
}

#if defined(__GNUC__)
#define WP_COLD_PATH __attribute__((noinline))
#define WP_INLINE inline __attribute__((always_inline))
#else
#define WP_COLD_PATH
#define WP_INLINE inline
#endif

// The bytes that can open a tag that owns the newline before it.
constexpr auto kOpensOwner = [] {
  std::array<bool, 256> opens{};
  for (const NewlineOwner& owner : kNewlineOwners) {
    const auto c = static_cast<unsigned char>(owner.text[0]);
    opens[c] = true;
    if (c >= 'a' && c <= 'z') opens[c - 'a' + 'A'] = true;
  }
  return opens;
}();

// Whether the bytes ahead open a tag that owns the newline, told where they
// stand in the read buffer when reading them one at a time and pushing
// them back would make the host see nothing (no byte on the pushback
// stack, no refill, no progress point among them); none when it cannot.
std::optional<bool> OwnerInBuffer(const WpContext* context) {
  if (context->pushCount != 0 || context->readAvailable == 0 ||
      ((context->readAvailable - 1u) & 0xFFu) < kOwnerLookahead)
    return std::nullopt;
  const std::uint8_t* ahead = context->readPosition;
  for (std::size_t i = 0; i < kOwnerLookahead; ++i) {
    if ((ahead[i] | 0x07) == 0x0F) return std::nullopt;
  }
  return std::any_of(kNewlineOwners.begin(), kNewlineOwners.end(), [ahead](const NewlineOwner& owner) {
    const std::string_view text = owner.view();
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (FoldLetter(ahead[i]) != text[i]) return false;
    }
    return true;
  });
}

WP_COLD_PATH std::uint16_t LookAheadNewline(WpContext* context) {
  if (const std::optional<bool> owned = OwnerInBuffer(context)) {
    return *owned ? WP_RC_OK : WpWriteByte(context, 0x0D);  // owned: the newline belongs to the tag
  }
  std::uint8_t seen[kOwnerLookahead];
  std::size_t n = 0;
  bool open[std::size(kNewlineOwners)];
  for (bool& o : open) o = true;
  std::uint16_t rc = WP_RC_OK;
  while (n < kOwnerLookahead) {
    const std::uint8_t b = WpReadByte(context, &rc);
    if (rc == WP_RC_CANCEL) seen[n++] = b;  // a byte read at a stop request is valid
    if (rc != WP_RC_OK) break;
    seen[n++] = b;
    bool any = false;
    for (std::size_t i = 0; i < std::size(kNewlineOwners); ++i) {
      const std::string_view owner = kNewlineOwners[i].view();
      open[i] = open[i] && FoldLetter(b) == owner[n - 1];
      if (open[i] && n == owner.size()) {
        PushBack(context, seen, n);
        return WP_RC_OK;  // the newline belongs to the tag that follows
      }
      any = any || open[i];
    }
    if (!any) break;
  }
  PushBack(context, seen, n);
  if (rc != WP_RC_OK && rc != WP_RC_EOF) return rc;
  return WpWriteByte(context, 0x0D);
}

WP_COLD_PATH std::uint16_t WritePrefixed(WpContext* context, std::uint8_t byte) {
  const std::uint16_t rc = WpWriteByte(context, 0x21);
  return rc != WP_RC_OK ? rc : WpWriteByte(context, byte);
}

// A newline, unless the tag after it owns it. When the next byte would be
// read on the reader's fast path and opens no such tag, the look-ahead
// would read it and push it back, which leaves the host nothing to see:
// then the byte stays where it is.
inline std::uint16_t WriteNewline(WpContext* context) {
  if (context->pushCount == 0 && context->readAvailable > 1) {
    const std::uint8_t next = *context->readPosition;
    if ((next | 0x07) != 0x0F && ((context->readAvailable - 1u) & 0xFFu) != 0 && !kOpensOwner[next])
      return WpWriteByte(context, 0x0D);
  }
  return LookAheadNewline(context);
}

// The text-byte rules, inlined into the step: printable bytes are the
// per-byte path of the whole backward run.
inline std::uint16_t WriteTextByte(WpContext* context, std::uint8_t byte) {
  if (byte >= 0x20 && byte <= 0x7E) {
    // In a double-byte document 0x21 introduces a single-byte character.
    if (byte != 0x20 && context->dbcsHost) return WritePrefixed(context, byte);
    return WpWriteByte(context, byte);
  }
  if (byte == 0x0A) return WriteNewline(context);
  return WpEncodeTextByte(context, byte);
}

// Blocks of bytes tested at once where the machine has vector registers;
// elsewhere the word-wide tests of context.h do the same.
namespace stdx = std::experimental;
using kBlock = stdx::native_simd<signed char>;

// Where the first byte of a block is that ends a run: the block's size for none.
template <typename Ends>
WP_INLINE std::size_t FirstEnd(const std::uint8_t* data, Ends ends) {
  const kBlock block(reinterpret_cast<const signed char*>(data), stdx::element_aligned);
  const auto mask = ends(block);
  return stdx::any_of(mask) ? static_cast<std::size_t>(stdx::find_first_set(mask)) : kBlock::size();
}

// The length of the run at the start of in (size bytes) of bytes that ends
// does not flag, copied to out a block at a time: bytes of out up to size
// past the run may be written too (with the bytes of in), and are free to
// be written again. Callers take a run shorter than a block byte by byte.
template <typename Ends>
WP_INLINE std::size_t CopyRun(const std::uint8_t* in, std::size_t size, std::uint8_t* out, Ends ends) {
  constexpr std::size_t kSize = kBlock::size();
  std::size_t n = 0;
  for (; n + kSize <= size; n += kSize) {
    std::memcpy(out + n, in + n, kSize);
    const std::size_t end = FirstEnd(in + n, ends);
    if (end != kSize) return n + end;
  }
  if (n == size) return n;
  // The last bytes as one block, overlapping bytes already known to pass.
  std::memcpy(out + size - kSize, in + size - kSize, kSize);
  const std::size_t end = FirstEnd(in + size - kSize, ends);
  return end != kSize ? size - kSize + end : size;
}

// Printable ASCII other than "[": the plain text of a backward run.
std::size_t CopyPlainText(const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
  if (size < kBlock::size()) {
    std::size_t n = 0;
    for (; n < size; ++n) {
      const std::uint8_t b = in[n];
      if (b < 0x20 || b > 0x7E || b == '[') break;
      out[n] = b;
    }
    return n;
  }
  // One unsigned test for the bytes outside 0x20..0x7E: 0x20 off them wraps
  // them past 0x5E.
  return CopyRun(in, size, out, [](const kBlock& b) {
    const auto u = stdx::static_simd_cast<stdx::native_simd<unsigned char>>(b);
    return (u - 0x20) > 0x5E || u == static_cast<unsigned char>('[');
  });
}

// The bytes of a tag text before the next one that ends the collection or
// is a CR. The blocks stop at a few bytes more, in fewer tests (the bytes
// below 0x0E or from 0x80 on, "Y" and "_" with the brackets): the caller
// takes the byte a run stops at one at a time and goes on, so that stop
// changes nothing but the size of the pieces.
std::size_t CopyTagText(const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
  if (kBlock::size() < 16 || size < kBlock::size()) {
    std::size_t n = 0;
    for (; n < size && !EndsCollection(in[n]) && in[n] != '\r'; ++n) out[n] = in[n];
    return n;
  }
  static_assert((('[' & 0xF9) == 0x59) && ((']' & 0xF9) == 0x59) && '\n' < 0x0E && '\r' < 0x0E);
  return CopyRun(in, size, out, [](const kBlock& b) { return b < 0x0E || (b & 0xF9) == 0x59; });
}

}  // namespace

const WpCodeEntry* WpMatchTagText(const char* tagText, std::size_t length) { return LookUpTagText(tagText, length); }

bool WpTagOwnsNewline(const WpCodeEntry* row, bool endTag) {
  if (row == nullptr) return false;
  if (endTag) return WpHasFact(*row, WP_END_LINE);
  // The start tag of a code with text or of an entry: its handler read
  // what follows it, the newline after it included if the row has one.
  if (WpHasFact(*row, WP_TEXT) || WpHasFact(*row, WP_ENTRY)) return false;
  return WpHasFact(*row, WP_LINE_AFTER);
}

bool WpIsEndTag(const WpCodeEntry* stopRow, const WpCodeEntry* row, const char* tagText) {
  return stopRow != nullptr && row == stopRow && std::strchr(tagText, ':') == nullptr;
}

std::uint16_t WpWriteTextByte(WpContext* context, std::uint8_t byte) { return WriteTextByte(context, byte); }

std::size_t WpBackwardPlainText(WpContext* context) {
  if (context->dbcsHost) return 0;
  const WpPlainBytes span = WpPlainSpan(context);
  std::size_t n = 0;
  if constexpr (kBlock::size() >= 16) {
    n = CopyPlainText(span.data, span.size, context->writePosition);
    context->readPosition += n;
    context->readAvailable = static_cast<std::uint16_t>(context->readAvailable - n);
    context->writePosition += n;
    context->writeCount += static_cast<std::uint32_t>(n);
    context->outputColumn = static_cast<std::uint16_t>(context->outputColumn + n);
  } else {
    n = WpPlainTextLength(span.data, span.size, true);
    WpMovePlain(context, n);
  }
  return n;
}

std::uint16_t WpBackwardText(WpContext* context, bool stopChecks) {
  for (;;) {
    WpBackwardPlainText(context);
    // The step for the byte the run stopped at, in place: a newline, a byte
    // at a progress point or a flush, any other text byte. A tag, a byte
    // pushed back and a refill are left to the caller's step.
    if (context->pushCount != 0 || context->readAvailable == 0 || *context->readPosition == '[') return WP_RC_OK;
    std::uint16_t rc = WP_RC_OK;
    const std::uint8_t b = WpReadByte(context, &rc);
    if (rc != WP_RC_OK) return rc;
    if (stopChecks && WpStopRequested(context)) return WP_RC_OK;
    rc = WriteTextByte(context, b);
    if (rc != WP_RC_OK) return rc;
  }
}

std::uint16_t WpBackwardStep(WpContext* context, WpRowSlot* slot) {
  std::uint16_t rc = WP_RC_OK;
  const std::uint8_t b = WpReadByte(context, &rc);
  if (rc != WP_RC_OK) return rc;
  if (WpStopRequested(context)) return WP_RC_OK;
  if (b == '[') return WpReadTag(context, slot);
  return WriteTextByte(context, b);
}

namespace {

std::uint16_t RecogniseTag(WpContext* context, char* tagText, std::size_t length, WpRowSlot* slot) {
  const WpCodeEntry* row = LookUpTagText(tagText, length);
  if (row == nullptr) {
    PushBack(context, reinterpret_cast<const std::uint8_t*>(tagText + 1), length - 1);
    *slot = nullptr;
    return WpWriteTextByte(context, '[');
  }
  if (row == *slot) return WP_RC_OK;
  const std::uint16_t rc = row->handler(context, row, tagText);
  *slot = row;
  return rc;
}

}  // namespace

std::uint16_t WpReadTag(WpContext* context, WpRowSlot* slot) {
  char* tag = context->tagBuffer;
  tag[0] = '[';
  std::size_t n = 1;
  std::uint16_t rc = WP_RC_OK;
  for (;;) {
    // The bytes before the next one that ends the collection go in one
    // piece; that one, and any at a progress point, one at a time below.
    const WpPlainBytes span = WpReadSpan(context);
    const std::size_t limit = span.size < kMaxTagCharacters - n ? span.size : kMaxTagCharacters - n;
    // A CR goes through the reader too: it may be the start of a CR LF line end.
    const std::size_t k = CopyTagText(span.data, limit, reinterpret_cast<std::uint8_t*>(tag + n));
    WpSkipRead(context, k);
    n += k;
    const std::uint8_t b = WpReadByte(context, &rc);
    if (rc != WP_RC_OK) break;
    tag[n++] = static_cast<char>(b);
    // A zero byte ends the collection too: tag texts are zero-terminated,
    // so a tag cannot hold one, and the text after it must not be cut off.
    if (EndsCollection(b)) break;
    if (n == kMaxTagCharacters + 1) break;
  }
  if (rc != WP_RC_OK && rc != WP_RC_EOF) return rc;
  if (tag[n - 1] != ']') {
    // Not closed: the "[" is text, and what followed it is read again.
    rc = WpWriteTextByte(context, '[');
    PushBack(context, reinterpret_cast<const std::uint8_t*>(tag + 1), n - 1);
    *slot = nullptr;
    return rc;
  }
  tag[n] = '\0';
  const WpCodeEntry* stopRow = *slot;
  rc = RecogniseTag(context, tag, n, slot);
  if (rc != WP_RC_OK || *slot == nullptr) return rc;
  // A tag of the stop row is its end tag unless it carries a payload: then
  // it is a start tag of a code of the same kind nested in the text, whose
  // handler the embedded-text reader calls and which reads its own lines.
  const bool endTag = WpIsEndTag(stopRow, *slot, tag);
  if (!WpTagOwnsNewline(*slot, endTag)) return WP_RC_OK;
  const std::uint8_t next = WpReadByte(context, &rc);
  // The end of input here is met again by the next read.
  if (rc == WP_RC_EOF) return WP_RC_OK;
  if (rc != WP_RC_OK) return rc;
  if (next != '\n') WpUnreadByte(context, next);
  return WP_RC_OK;
}

std::uint16_t WpRecogniseTag(WpContext* context, char* tagText, WpRowSlot* slot) {
  return RecogniseTag(context, tagText, std::strlen(tagText), slot);
}
