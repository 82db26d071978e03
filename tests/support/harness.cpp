/*
 * Runs the converter on real files in a temporary folder and hands the results back as strings and
 * flags. A forward run writes the document, calls the entry point and reads the file whose path
 * came back; a backward run reads its result from the path it wrote the text to. RoundTrip feeds
 * the text of the first into the second. ContextRig goes round the entry points and wires a
 * context to two files of its own.
 */
#include <gtest/gtest.h>

#include "support/harness.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "charsets/charsets.h"
#include "forward/forward.h"
#include "zamwp/zamwp.h"

namespace zt {

// The process number keeps test programs running side by side apart, and the atomic counter does
// so for folders within one process.
TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base / ("zamwp-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::error_code ec;
    // For a folder that already exists this returns false, so a leftover from an earlier process
    // with the same number is passed over, not shared.
    if (std::filesystem::create_directory(path_, ec)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // The overload with an error code reports failure without throwing a filesystem error out of the
  // destructor.
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

ForwardResult RunForward(const TempDir& dir, std::string_view document, std::string_view name, std::uint16_t* stopFlag,
                         HWND window) {
  const std::string path = dir.File(name);
  WriteFile(path, document);
  std::uint16_t stop = 0;
  std::uint16_t zero = 0xABCD;
  // Zeroed so that an entry point that writes no path leaves an empty string, which then counts as
  // no text.
  std::array<char, WP_PATH_SIZE> temp{};
  ForwardResult r;
  r.result = ZAMPRESEG2(0, 0, 0, path.c_str(), temp.data(), &zero, window, stopFlag != nullptr ? stopFlag : &stop);
  r.tempPath = temp.data();
  r.textExists = !r.tempPath.empty() && Exists(r.tempPath);
  if (r.textExists) r.text = ReadFile(r.tempPath);
  return r;
}

BackwardResult RunBackward(const TempDir& dir, std::string_view text, std::string_view name, std::uint16_t* stopFlag) {
  const std::string path = dir.File(name);
  WriteFile(path, text);
  std::uint16_t stop = 0;
  BackwardResult r;
  r.result = ZAMPOSTUNSEG2(0, 0, 0, path.c_str(), 0, stopFlag != nullptr ? stopFlag : &stop);
  r.file = ReadFile(path);
  std::array<char, WP_PATH_SIZE> temp{};
  std::snprintf(temp.data(), temp.size(), "%s", path.c_str());
  // Swaps the extension: BACK.WP gives BACK.$$$, the file looked for after the run.
  std::string tempPath = path.substr(0, path.rfind('.')) + ".$$$";
  r.tempExists = Exists(tempPath);
  return r;
}

// A result of 1 is taken as success in both directions. The text goes back under another name, so
// the forward run's input file isn't overwritten. On success *failure stays as it was.
Bytes RoundTrip(std::string_view document, std::string* failure) {
  TempDir dir;
  const ForwardResult f = RunForward(dir, document);
  if (f.result != 1) {
    if (failure != nullptr) *failure = "forward";
    return {};
  }
  const BackwardResult b = RunBackward(dir, f.text, "BACK.WP");
  if (b.result != 1) {
    if (failure != nullptr) *failure = "backward";
    return {};
  }
  return b.file;
}

ContextRig::ContextRig(std::string_view input, WpDirection direction, unsigned codePage) {
  const std::string in = dir_.File("in");
  const std::string out = dir_.File("out");
  WriteFile(in, input);
  void* block = nullptr;
  UtlAlloc(&block, 0, sizeof(WpContext), 1);
  context_ = static_cast<WpContext*>(block);
  // The context is given the address of stop_, a member, so the rig must stay where it is while
  // the context lives; copying is deleted.
  WpInitContext(context_, nullptr, &stop_);
  std::uint16_t action = 0;
  UtlOpen(in.c_str(), &context_->inputFile, &action, 0, 0x80, UTL_OPEN_EXISTING, UTL_MODE_READ, 0, 1);
  UtlOpen(out.c_str(), &context_->outputFile, &action, 0, 0x80, UTL_OPEN_REPLACE, UTL_MODE_WRITE, 0, 1);
  context_->inputLeft = static_cast<std::int32_t>(input.size());
  context_->inputSize = static_cast<std::int32_t>(input.size());
  // As the runs take the host's settings: initdbcs backward only.
  if (direction == WpDirection::Backward) initdbcs();
  // Must come after initdbcs, so that a backward rig reads the setting as that call leaves it.
  context_->dbcsHost = _dbcs_cp == 1;
  WpSelectCharMap(context_, codePage);
}

// The files are closed here before dir_, destroyed after this body, removes their folder. The
// buffers go before the block that refers to them.
ContextRig::~ContextRig() {
  UtlClose(context_->inputFile, 0);
  UtlClose(context_->outputFile, 0);
  WpReleaseContextBuffers(context_);
  void* block = context_;
  UtlAlloc(&block, 0, 0, UTL_FREE);
}

Bytes ContextRig::Output() {
  EXPECT_EQ(WpFlushOutput(context_), WP_RC_OK);
  return ReadFile(dir_.File("out"));
}

// Two digits, a space and the closing zero fill the four characters exactly. Without the cast, a
// byte such as 0xC3 could be sign-extended and print as ffffffc3.
std::string Hex(std::string_view bytes) {
  std::string out;
  char digits[4];
  for (const char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02x ", static_cast<unsigned char>(c));
    out += digits;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

}  // namespace zt
