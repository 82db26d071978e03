// The backward run on arbitrary bytes taken as tagged text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The last byte picks the character table and the host's double-byte flag.
  zf::CheckedBackward(input, zf::EnvFromByte(size == 0 ? 0 : data[size - 1]));
  return 0;
}
