// Test support: temporary folders and files, whole runs through the entry
// points, and a context wired to files for driving single operations.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "codes/code_table.h"
#include "stream/context.h"
#include "zamhost_control.h"

namespace zt {

using Bytes = std::string;  // raw bytes; std::string keeps comparisons and output readable

// A fresh folder under the system's temporary folder, removed on scope exit.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string File(std::string_view name) const { return (path_ / std::string(name)).string(); }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::string& path, std::string_view bytes);
Bytes ReadFile(const std::string& path);
bool Exists(const std::string& path);

// Resets the host layer to its defaults; every test fixture starts so.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override { zamhost::Reset(); }
  void TearDown() override { zamhost::Reset(); }
};

struct ForwardResult {
  std::uint32_t result = 0;  // the entry point's result
  std::string tempPath;      // what the entry point handed back
  bool textExists = false;
  Bytes text;  // the tagged text, when it exists
};

struct BackwardResult {
  std::uint32_t result = 0;
  Bytes file;  // what the document path holds afterwards
  bool tempExists = false;
};

// Writes the document into dir as name, runs ZAMPRESEG2 on it.
ForwardResult RunForward(const TempDir& dir, std::string_view document, std::string_view name = "DOC.WP",
                         std::uint16_t* stopFlag = nullptr, HWND window = nullptr);
// Writes the text into dir as name, runs ZAMPOSTUNSEG2 on it.
BackwardResult RunBackward(const TempDir& dir, std::string_view text, std::string_view name = "DOC.WP",
                           std::uint16_t* stopFlag = nullptr);

// Forward then backward; returns the rebuilt document (empty on failure,
// with the failing direction noted in *failure when given).
Bytes RoundTrip(std::string_view document, std::string* failure = nullptr);

// A context whose input is a file holding the given bytes and whose output
// is a file, with the host's settings taken for the direction as a run
// takes them; for driving one operation at a time.
class ContextRig {
 public:
  ContextRig(std::string_view input, WpDirection direction, unsigned codePage = 437);
  ~ContextRig();
  ContextRig(const ContextRig&) = delete;
  ContextRig& operator=(const ContextRig&) = delete;

  WpContext* context() { return context_; }
  std::uint16_t* stopFlag() { return &stop_; }
  // Flushes and returns every byte written so far (the file and the buffer).
  Bytes Output();

 private:
  TempDir dir_;
  WpContext* context_ = nullptr;
  std::uint16_t stop_ = 0;
};

// Hex of bytes, "c3 0c c3", for failure messages.
std::string Hex(std::string_view bytes);

}  // namespace zt
