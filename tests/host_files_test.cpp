// Files written through the host-services layer: a large output is written
// on a thread of its own, and must reach the file byte for byte, or fail
// where the caller can see it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/size_limit.h"
#include "zamhost_control.h"

namespace {

using HostFiles = zt::HostTest;

UtlHandle OpenForWriting(const std::string& path) {
  UtlHandle handle = 0;
  std::uint16_t action = 0;
  EXPECT_EQ(UtlOpen(path.c_str(), &handle, &action, 0, 0x80, UTL_OPEN_REPLACE, UTL_MODE_WRITE, 0, 1), 0);
  return handle;
}

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919u) >> 5);
  return bytes;
}

// Writes of sizes that fall across the layer's blocks in every way.
std::vector<std::size_t> WriteSizes(std::size_t total) {
  const std::vector<std::size_t> cycle = {32768, 1, 65535, 12345, 7, 32768, 40000};
  std::vector<std::size_t> sizes;
  for (std::size_t done = 0, i = 0; done < total; ++i) {
    sizes.push_back(std::min(cycle[i % cycle.size()], total - done));
    done += sizes.back();
  }
  return sizes;
}

TEST_F(HostFiles, OutputsOfEverySizeReachTheFileByteForByte) {
  zt::TempDir dir;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, std::size_t{1} << 20, std::size_t{5} << 20}) {
    const std::string path = dir.File("out.bin");
    const std::string bytes = Pattern(size);
    const UtlHandle handle = OpenForWriting(path);
    std::size_t at = 0;
    for (const std::size_t n : WriteSizes(size)) {
      std::uint16_t written = 0;
      ASSERT_EQ(UtlWrite(handle, bytes.data() + at, static_cast<std::uint16_t>(n), &written, 1), 0) << size;
      EXPECT_EQ(written, n);
      at += n;
    }
    EXPECT_EQ(UtlClose(handle, 1), 0);
    EXPECT_EQ(zt::ReadFile(path), bytes) << size;
  }
  EXPECT_EQ(zamhost::OpenFiles(), 0);
  EXPECT_EQ(zamhost::LateWriteFailures(), 0u);
}

// The file size limit stops the writes past it on the writer's thread,
// after the write that handed the bytes over has returned.
TEST_F(HostFiles, AWriteThatFailsLaterIsReturnedByALaterWriteOrByTheClose) {
  constexpr std::size_t kSize = std::size_t{4} << 20;
  // Past the half: a later write finds it. Near the end: only the close can.
  for (const std::size_t limit : {kSize / 2, kSize - 1000}) {
    zt::TempDir dir;
    const std::string bytes = Pattern(kSize);
    const std::uint32_t lateBefore = zamhost::LateWriteFailures();
    std::uint16_t writeRc = 0;
    std::uint16_t closeRc = 0;
    {
      const zt::FileSizeLimit guard(limit);
      const UtlHandle handle = OpenForWriting(dir.File("out.bin"));
      std::size_t at = 0;
      for (const std::size_t n : WriteSizes(kSize)) {
        std::uint16_t written = 0;
        writeRc = UtlWrite(handle, bytes.data() + at, static_cast<std::uint16_t>(n), &written, 1);
        if (writeRc != 0) break;
        at += n;
      }
      closeRc = UtlClose(handle, 1);
    }
    EXPECT_TRUE(writeRc != 0 || closeRc != 0) << limit;
    // Where no write said so, the close did, and left a record of it.
    if (writeRc == 0) {
      EXPECT_EQ(zamhost::LateWriteFailures(), lateBefore + 1) << limit;
    }
    EXPECT_EQ(zamhost::OpenFiles(), 0);
  }
}

}  // namespace
