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

// The rebuild buffer of one code, from the host's allocator, released when
// the handler leaves by whatever path. Taken once the code's text is read,
// just as large as head and text together: the host zeroes every block it
// gives, and a block of the largest code's size for every code cost more
// than the conversion itself.
struct WpCodeBuffer {
  std::uint8_t* data = nullptr;
  WpCodeBuffer() = default;
  WpCodeBuffer(const WpCodeBuffer&) = delete;
  WpCodeBuffer& operator=(const WpCodeBuffer&) = delete;
  ~WpCodeBuffer() {
    if (data == nullptr) return;
    void* block = data;
    UtlAlloc(&block, 0, 0, UTL_FREE);
  }
  // WP_ERR_MEMORY when the host has no block to give.
  std::uint16_t Take(std::size_t size) {
    void* block = nullptr;
    if (UtlAlloc(&block, 0, static_cast<std::uint32_t>(size), 1) == 0 || block == nullptr) return WP_ERR_MEMORY;
    data = static_cast<std::uint8_t*>(block);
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
