// Scans of tagged text a block of bytes at a time where the machine has
// vector registers (as the backward run's own text runs are), for the
// reader and the checker: the per-byte paths of a check.
#pragma once

#include <algorithm>
#include <cstddef>
#include <experimental/simd>

#if defined(__GNUC__)
#define ZAMWP_SCAN_INLINE inline __attribute__((always_inline))
#else
#define ZAMWP_SCAN_INLINE inline
#endif

namespace zamwp_text {

namespace stdx = std::experimental;
using ByteBlock = stdx::native_simd<signed char>;

// The offset of the first byte in [from, to) of data that ends flags, or
// to (also when from is past to). The size bytes of data may all be read:
// a short range is tested as one block when they reach that far. Ends
// takes a block or one byte, as signed char (bytes from 0x80 on below 0),
// and gives a mask or a bool.
template <typename Ends>
ZAMWP_SCAN_INLINE std::size_t FindFirst(const char* data, std::size_t from, std::size_t to, std::size_t size,
                                        Ends ends) {
  constexpr std::size_t kSize = ByteBlock::size();
  std::size_t k = from;
  for (; k < to && k + kSize <= size; k += kSize) {
    const ByteBlock block(reinterpret_cast<const signed char*>(data + k), stdx::element_aligned);
    const auto mask = ends(block);
    if (stdx::any_of(mask)) return std::min(to, k + static_cast<std::size_t>(stdx::find_first_set(mask)));
  }
  if (k >= to) return to;
  // The last bytes of data: one at a time.
  for (; k < to && !ends(static_cast<signed char>(data[k])); ++k) {
  }
  return k;
}

template <typename Ends>
ZAMWP_SCAN_INLINE std::size_t FindFirst(const char* data, std::size_t from, std::size_t to, Ends ends) {
  return FindFirst(data, from, to, to, ends);
}

}  // namespace zamwp_text
