// The backward run on arbitrary bytes taken as tagged text. The last bytes
// of the input also choose the host's settings and a disturbance (a failing
// service or a stop request) for a second run.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto back = [&](std::size_t n) -> std::uint8_t { return size > n ? data[size - 1 - n] : 0; };
  zf::DisturbedBackward(input, zf::EnvFromByte(back(0)), back(1), back(2));
  return 0;
}
