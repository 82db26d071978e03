// What the benchmark programs share: files, a scratch folder, and one
// conversion through the entry points with the host set up as a workbench
// with a progress bar would have it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zb {

// A new folder under $TMPDIR (or /tmp); empty on failure.
std::string MakeScratchDir(const char* tag);
void RemoveTree(const std::string& path);
bool WriteWholeFile(const std::string& path, std::string_view bytes);
bool CopyWholeFile(const std::string& from, const std::string& to);
std::uint64_t FileSize(const std::string& path);
bool SameContents(const std::string& a, const std::string& b);
void RemoveFile(const std::string& path);

// The temporary path that the forward run writes: the extension replaced
// by "$$$".
std::string TaggedTextPath(const std::string& documentPath);

// Host settings for a conversion: records off (a benchmark must not time a
// growing vector), a progress window with a sink that keeps the last value,
// and the double-byte code page for backward runs of double-byte text.
void PrepareHost(bool doubleByte);

// One run through the entry points; true when the entry point reports
// success. Backward consumes documentPath's text and leaves the document.
bool ForwardOnce(const std::string& documentPath);
bool BackwardOnce(const std::string& documentPath);

// Seconds on a steady clock.
double Now();

}  // namespace zb
