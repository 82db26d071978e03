// The forward run on arbitrary bytes. Input that does not start like a
// WordPerfect file is also run behind a valid header, so that most inputs
// reach the scanner and the handlers rather than stopping at the check.
// The last bytes of the input also choose the host's settings and a
// disturbance (a failing service or a stop request) for a second run.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto back = [&](std::size_t n) -> std::uint8_t { return size > n ? data[size - 1 - n] : 0; };
  // Forward, the header's file type decides the double-byte rules, not the host.
  zf::Env env = zf::EnvFromByte(back(0));
  env.doubleByte = false;
  zf::DisturbedForward(input, env, back(1), back(2));
  if (input.substr(0, 4) != "\xFFWPC") {
    // Double-byte documents too: file type 58 when the first byte is odd.
    const std::uint8_t fileType = size != 0 && (data[0] & 1) != 0 ? 58 : 10;
    zf::DisturbedForward(zf::Header(0, fileType) + std::string(input), env, back(1), back(2));
  }
  return 0;
}
