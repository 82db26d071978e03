/*
 * Gives the benchmark programs their file handling, their clock and a single conversion in each
 * direction, reporting failure through the return value where there is one. The host settings are
 * shared by the whole process, and the two conversion functions set none themselves, so callers
 * run PrepareHost first. The forward run's output is then found through TaggedTextPath, while the
 * backward run works on the file it is given.
 */
#include "bench_util.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "zamhost_control.h"
#include "zamwp/zamwp.h"

namespace zb {
namespace {

unsigned gLastPercent = 0;

void KeepPercent(HWND, unsigned percent, void*) { gLastPercent = percent; }

}  // namespace

std::string MakeScratchDir(const char* tag) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zamwp-" + tag + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  // mkdtemp replaces the six X's in place, so it needs a writable, terminated buffer.
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) return {};
  return buffer.data();
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

bool WriteWholeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool CopyWholeFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  return !ec;
}

std::uint64_t FileSize(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // A missing file and an empty one both give 0.
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

bool SameContents(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary);
  std::ifstream fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  std::array<char, 65536> ba;
  std::array<char, 65536> bb;
  for (;;) {
    fa.read(ba.data(), ba.size());
    fb.read(bb.data(), bb.size());
    if (fa.gcount() != fb.gcount()) return false;
    if (std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(fa.gcount())) != 0) return false;
    // A short last block sets eof at once; a length that is a multiple of 65536 takes one more
    // read of 0 bytes. A read error stops here without eof and counts as different.
    if (fa.gcount() == 0 || !fa || !fb) return fa.eof() && fb.eof();
  }
}

void RemoveFile(const std::string& path) { std::remove(path.c_str()); }

std::string TaggedTextPath(const std::string& documentPath) {
  const std::size_t slash = documentPath.rfind('/');
  // The search starts after the last slash and takes the first dot: "/a.b/x.y.wp" becomes
  // "/a.b/x.$$$", and "x" becomes "x.$$$".
  const std::size_t dot = documentPath.find('.', slash == std::string::npos ? 0 : slash + 1);
  return (dot == std::string::npos ? documentPath + "." : documentPath.substr(0, dot + 1)) + "$$$";
}

void PrepareHost(bool doubleByte) {
  // Comes first, so that the settings made after it are the ones in force.
  zamhost::Reset();
  zamhost::SetRecordProgress(false);
  zamhost::SetProgressSink(KeepPercent, nullptr);
  zamhost::SetDoubleByte(doubleByte);
}

bool ForwardOnce(const std::string& documentPath) {
  std::array<char, 144> temp{};
  std::uint16_t zero = 0;
  std::uint16_t stop = 0;
  // Any nonzero handle: the host layer hands the percentage to the sink.
  static int window = 0;
  return ZAMPRESEG2(0, 0, 0, documentPath.c_str(), temp.data(), &zero, &window, &stop) == 1;
}

bool BackwardOnce(const std::string& documentPath) {
  std::uint16_t stop = 0;
  return ZAMPOSTUNSEG2(0, 0, 0, documentPath.c_str(), 0, &stop) == 1;
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

}  // namespace zb
