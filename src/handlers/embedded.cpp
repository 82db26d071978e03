// Text stored inside codes, both ways: forward the text after a code's head
// is converted by the forward scanner's own step while the bytes it takes
// are counted; backward the tagged text up to the code's end tag is
// converted into a capture area and handed to the code's handler, which
// rebuilds the code around it.
#include <cstring>
#include <span>

#include "backward/backward.h"
#include "forward/forward.h"
#include "handlers/handlers.h"
#include "handlers/text_codes.h"

namespace {

// Converts the text of a code, the next n bytes of the code in memory, as
// a stream of its own: every step ends inside it, the codes in it
// included, or fails.
std::uint16_t ConvertText(WpContext* context, std::uint16_t n) {
  const WpBoundedStream text(context, n);
  for (;;) {
    std::uint16_t rc = WpForwardTextSteps(context, text.Left(), false);
    if (rc != WP_RC_OK) return rc;
    if (text.Left() == 0) return WP_RC_OK;
    rc = WpForwardStep(context);
    // A step that meets the end of the text has begun a character there.
    if (rc == WP_RC_EOF) return WP_ERR_CORRUPT;
    if (rc != WP_RC_OK) return rc;
  }
}

}  // namespace

std::uint16_t WpWriteEmbeddedText(WpContext* context, std::uint16_t remaining) {
  if (remaining == 0) return WP_RC_OK;
  // Shorter than the trailer, or nested past any real document: a count
  // that would wrap and read on is refused instead.
  if (remaining < WP5_TRAILER_SIZE || context->embedDepth >= WP_MAX_EMBED_DEPTH) return WP_ERR_CORRUPT;
  const WpEmbedDepthHold depth(context);
  WpCodeLoad load(context);
  std::uint16_t rc = WP_RC_OK;
  if (!context->readingCode) {
    // A handler driven on the file's reader: the rest of its code is read
    // into memory here.
    rc = load.Load(remaining);
    if (rc != WP_RC_OK) return rc;
  } else if (context->pushCount != 0 || context->readAvailable < remaining) {
    return WP_ERR_CORRUPT;  // the code runs past the one it stands in
  }
  rc = ConvertText(context, static_cast<std::uint16_t>(remaining - WP5_TRAILER_SIZE));
  for (std::size_t i = 0; i < WP5_TRAILER_SIZE && rc == WP_RC_OK; ++i) WpReadByte(context, &rc);
  return rc;
}

namespace {

// Converts the tagged text up to stopRow's end tag into the open capture:
// WP_RC_OK once the end tag is met, else what stopped it (WP_RC_EOF for a
// text that ends first).
std::uint16_t ConvertToEndTag(WpContext* context, const WpCodeEntry* stopRow) {
  std::uint16_t rc = WP_RC_OK;
  for (;;) {
    rc = WpBackwardText(context, false);
    if (rc != WP_RC_OK) return rc;
    const std::uint8_t byte = WpReadByte(context, &rc);
    if (rc != WP_RC_OK) return rc;
    if (byte != '[') {
      rc = WpWriteTextByte(context, byte);
      if (rc != WP_RC_OK) return rc;
      continue;
    }
    WpRowSlot slot = stopRow;
    rc = WpReadTag(context, &slot);
    if (slot == stopRow) {
      // The end of input met by the newline look-ahead after the tag is met
      // again by the next read.
      if (rc != WP_RC_OK && rc != WP_RC_EOF) return rc;
      if (WpIsEndTag(stopRow, slot, context->tagBuffer)) return WP_RC_OK;
      // A start tag of the same row opens a code of the same kind inside
      // this one, which the forward direction writes for such a document;
      // closing the text there would lose the inner code and its end tag.
      rc = stopRow->handler(context, stopRow, context->tagBuffer);
    }
    if (rc != WP_RC_OK) return rc;
  }
}

// Converts the text up to stopRow's end tag into a capture of its own and
// hands the converted bytes to deliver before the capture closes. A text
// that ends inside its code cannot be rebuilt: the run must not pass for a
// success with the code gone.
template <typename Deliver>
std::uint16_t CaptureText(WpContext* context, const WpCodeEntry* stopRow, Deliver deliver) {
  if (context->embedDepth > WP_MAX_EMBED_DEPTH) return WP_ERR_CORRUPT;
  std::uint32_t start = 0;
  std::uint16_t rc = WpBeginCapture(context, &start);
  if (rc != WP_RC_OK) return rc;
  rc = ConvertToEndTag(context, stopRow);
  if (rc == WP_RC_OK)
    rc = deliver(std::span<const std::uint8_t>(context->writeBase + start, context->writeCount - start));
  WpEndCapture(context, start);
  return rc == WP_RC_EOF ? WP_ERR_CORRUPT : rc;
}

}  // namespace

std::uint16_t WpReadCodeText(WpContext* context, std::span<const std::uint8_t> head, std::size_t capacity,
                             const WpCodeEntry* stopRow, WpCodeBuffer* buffer, std::size_t* size) {
  const std::uint16_t rc = CaptureText(context, stopRow, [&](std::span<const std::uint8_t> text) -> std::uint16_t {
    if (head.size() > capacity || text.size() > capacity - head.size()) return WP_ERR_CORRUPT;
    // The text waits in the capture area until the rebuild block holds it.
    const std::size_t total = head.size() + text.size();
    const std::uint16_t taken = buffer->Take(context);
    if (taken != WP_RC_OK) return taken;
    if (!head.empty()) std::memcpy(buffer->data, head.data(), head.size());
    if (!text.empty()) std::memcpy(buffer->data + head.size(), text.data(), text.size());
    *size = total;
    return WP_RC_OK;
  });
  // The host is out of memory and the run stops: what the context holds
  // goes back now, not at the end of the run.
  if (rc == WP_ERR_MEMORY && context->captureDepth == 0) WpReleaseContextBuffers(context);
  return rc;
}
