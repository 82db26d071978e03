// What the fuzz targets share: whole conversion runs on files of a private
// folder, each followed by the checks that hold for any input (the files as
// the failure table leaves them, nothing leaked, one message at most), and
// a report that aborts the run, so that libFuzzer keeps the input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zf {

// The host's settings for one run: the keyboard code page picks the
// character table, the double-byte flag is the host's code page 932.
struct Env {
  unsigned codePage = 437;
  bool doubleByte = false;
};

// Spreads one byte over the four character tables and the double-byte flag.
Env EnvFromByte(std::uint8_t byte);
// Sets the host as a run in env sees it (code page, double-byte setting),
// records reset; what asks the host, such as its lead bytes, then answers so.
void Prepare(const Env& env);

struct Outcome {
  std::uint16_t rc = 0;
  std::string output;  // forward: the tagged text; backward: the document (on success)
};

// A forward run of the document; aborts on any broken rule.
Outcome CheckedForward(std::string_view document, const Env& env);
// A backward run of the tagged text; aborts on any broken rule.
Outcome CheckedBackward(std::string_view text, const Env& env);

// The same run once more with the host disturbed, after an undisturbed one:
// the selector's bit 7 asks for a disturbance, bit 6 makes it a stop
// request (else a failing service, bits 0..2), and nthByte picks the call
// or progress point among those of the undisturbed run. A disturbed run
// may only succeed with the undisturbed run's very output; otherwise it
// ends in the injected failure, the stop or the undisturbed run's own
// error, with the files as the failure table leaves them.
void DisturbedForward(std::string_view document, const Env& env, std::uint8_t selector, std::uint8_t nthByte);
void DisturbedBackward(std::string_view text, const Env& env, std::uint8_t selector, std::uint8_t nthByte);

// The 16-byte header of a WordPerfect 5.1 document whose document area
// starts right after a prefix of the given size.
std::string Header(std::uint32_t prefixSize, std::uint8_t fileType = 10, std::uint8_t minor = 1);

// Prints what went wrong (with the input in hex, shortened) and aborts.
[[noreturn]] void Finding(const char* what, std::uint16_t rc, std::string_view input);

}  // namespace zf
