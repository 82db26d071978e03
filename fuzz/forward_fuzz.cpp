// The forward run on arbitrary bytes. Input that does not start like a
// WordPerfect file is also run behind a valid header, so that most inputs
// reach the scanner and the handlers rather than stopping at the check.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The last byte picks the character table (forward, the header's file
  // type decides the double-byte rules, not the host).
  zf::Env env = zf::EnvFromByte(size == 0 ? 0 : data[size - 1]);
  env.doubleByte = false;
  zf::CheckedForward(input, env);
  if (input.substr(0, 4) != "\xFFWPC") {
    // Double-byte documents too: file type 58 when the first byte is odd.
    const std::uint8_t fileType = size != 0 && (data[0] & 1) != 0 ? 58 : 10;
    zf::CheckedForward(zf::Header(0, fileType) + std::string(input), env);
  }
  return 0;
}
