// Pieces shared by the handlers of codes that hold text (headers, footers,
// comments, notes, boxes): the per-code rebuild buffer and the nesting
// guard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "codes/code_table.h"
#include "stream/context.h"

// Deepest nesting of codes with text, in both directions. Real documents
// nest three levels (a box in a note in a header); without a bound a crafted
// document or tagged text would recurse until the stack runs out.
inline constexpr std::uint16_t WP_MAX_EMBED_DEPTH = 32;

// Room for the data of the largest code: WpWriteCode takes at most
// WP_MAX_CODE_DATA data bytes. A box keeps 4 bytes more while it is read,
// the bytes of its trailer line, which it drops before the rebuild.
inline constexpr std::size_t WP_CODE_BUFFER_SIZE = WP_MAX_CODE_DATA;
inline constexpr std::size_t WP_BOX_BUFFER_SIZE = WP_MAX_CODE_DATA + 4;

// The rebuild buffer of a code: the context's rebuild block, taken from the
// host at the first code with text as large as the largest code and kept
// until the run ends. A code holds it only from the end of its text to the
// write of the code, when the codes nested in its text are done: they share
// it. (A block for every code, zeroed by the host, cost more than the rest
// of the code's rebuild.)
struct WpCodeBuffer {
  std::uint8_t* data = nullptr;
  // WP_ERR_MEMORY when the host has no block to give.
  std::uint16_t Take(WpContext* context) {
    if (context->rebuildArea == nullptr) {
      void* block = nullptr;
      if (UtlAlloc(&block, 0, WP_BOX_BUFFER_SIZE, 1) == 0 || block == nullptr) return WP_ERR_MEMORY;
      context->rebuildArea = static_cast<std::uint8_t*>(block);
    }
    data = context->rebuildArea;
    return WP_RC_OK;
  }
};

// Raises the embedded-text depth for the lifetime of the hold and lowers it
// again (never below 0) whatever way the code's conversion ends.
struct WpEmbedDepthHold {
  WpContext* context;
  explicit WpEmbedDepthHold(WpContext* c) : context(c) { ++context->embedDepth; }
  WpEmbedDepthHold(const WpEmbedDepthHold&) = delete;
  WpEmbedDepthHold& operator=(const WpEmbedDepthHold&) = delete;
  ~WpEmbedDepthHold() {
    if (context->embedDepth != 0) --context->embedDepth;
  }
};

// The longest head a start tag can carry: the hex payload of a tag that
// fills the tag buffer.
inline constexpr std::size_t WP_HEAD_FROM_TAG_SIZE = WP_TAG_BUFFER_SIZE / 2;

// Converts the tagged text of a code up to stopRow's end tag (the text
// ending before it is WP_ERR_CORRUPT) and takes buffer for the code's data:
// head, then the text. *size receives their length. Head and text longer than capacity
// together are WP_ERR_CORRUPT; a block the host cannot give, WP_ERR_MEMORY.
[[nodiscard]] std::uint16_t WpReadCodeText(WpContext* context, std::span<const std::uint8_t> head, std::size_t capacity,
                                           const WpCodeEntry* stopRow, WpCodeBuffer* buffer, std::size_t* size);
