// A small deterministic generator (xorshift64*) for generated test and
// benchmark documents: the same sequence on every machine and every run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zt {

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
  }
  unsigned Below(unsigned n) { return static_cast<unsigned>(Next() % n); }
  // Uniform in [lo, hi].
  unsigned Range(unsigned lo, unsigned hi) { return lo + Below(hi - lo + 1); }
  bool Chance(unsigned percent) { return Below(100) < percent; }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(Next() & 0xFF); }
  template <typename T, std::size_t N>
  T Pick(const T (&values)[N]) {
    return values[Below(N)];
  }

 private:
  std::uint64_t state_;
};

}  // namespace zt
