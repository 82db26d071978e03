// Scans of tagged text a block of bytes at a time where the machine has
// vector registers (as the backward run's own text runs are), for the
// reader and the checker: the per-byte paths of a check.
#pragma once

#include <cstddef>
#include <experimental/simd>

namespace zamwp_text {

namespace stdx = std::experimental;
using ByteBlock = stdx::native_simd<signed char>;

// The offset of the first byte in [from, to) of data that ends flags, or
// to. Ends takes a block or one byte, as signed char (bytes from 0x80 on
// below 0), and gives a mask or a bool.
template <typename Ends>
inline std::size_t FindFirst(const char* data, std::size_t from, std::size_t to, Ends ends) {
  constexpr std::size_t kSize = ByteBlock::size();
  std::size_t k = from;
  for (; k + kSize <= to; k += kSize) {
    const ByteBlock block(reinterpret_cast<const signed char*>(data + k), stdx::element_aligned);
    const auto mask = ends(block);
    if (stdx::any_of(mask)) return k + static_cast<std::size_t>(stdx::find_first_set(mask));
  }
  if (k == to) return to;
  if (to - from >= kSize) {
    // The last bytes as one block, overlapping bytes known not to flag.
    const ByteBlock block(reinterpret_cast<const signed char*>(data + to - kSize), stdx::element_aligned);
    const auto mask = ends(block);
    return stdx::any_of(mask) ? to - kSize + static_cast<std::size_t>(stdx::find_first_set(mask)) : to;
  }
  for (; k < to && !ends(static_cast<signed char>(data[k])); ++k) {
  }
  return k;
}

}  // namespace zamwp_text
