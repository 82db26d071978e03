// What a batch tells: the report file in JSON, the summary line at its
// end and the progress line on a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batch/jobs.h"

namespace zamwp::batch {

// A JSON string for any bytes: valid UTF-8 as it is, with the characters
// JSON requires escaped; each byte that is not part of valid UTF-8 as
// U+FFFD. Exact says whether the bytes were valid UTF-8, so that the exact
// bytes can be given beside (see JsonPathFields).
std::string JsonString(std::string_view bytes, bool* exact = nullptr);
// The bytes as text an XML attribute can hold: valid UTF-8 as it is, each
// byte that is not part of valid UTF-8 and each character XML forbids (the
// controls but tab, line feed and carriage return) as U+FFFD.
std::string XmlSafeUtf8(std::string_view bytes);
// "name": "..." for a path, and when the path is not valid UTF-8 also
// "name_hex": "..." with its bytes in hex, so that no path is lost.
std::string JsonPathFields(std::string_view name, std::string_view path);

struct ReportMessage {
  unsigned number = 0;
  std::string text;
};
struct ReportCode {
  std::string name;
  std::size_t count = 0;
  std::string reason;
};

// One input's entry in the report.
struct ReportEntry {
  std::string input;
  std::string output;  // empty when there is none
  Outcome outcome = Outcome::Converted;
  std::vector<ReportMessage> messages;
  // The round trip only: its verdict ("identical" or "differs", empty
  // when the trip did not get that far) and the codes that do not travel.
  std::string verdict;
  std::vector<ReportCode> untravelled;
};
const char* OutcomeName(Outcome outcome);
// The entry as one JSON object on one line.
std::string JsonEntry(const ReportEntry& entry);

struct Tally {
  std::size_t converted = 0;
  std::size_t failed = 0;
  std::size_t skipped = 0;
  std::size_t interrupted = 0;
  std::uint64_t bytes = 0;
  double seconds = 0;
  void Add(Outcome outcome, std::uint64_t inputBytes);
};
// "12 converted, 1 failed, 3 skipped, 1.2 MiB in 0.84 s (14.3 files per second)".
std::string SummaryLine(const Tally& tally);
// The whole report: the command, the tally and the entries' lines (each
// already JSON) in input order.
std::string JsonReport(std::string_view command, const Tally& tally, const std::vector<std::string>& entries);

// "120 of 10000 files, 1.2 of 40.0 MiB, 350 files/s, 0:28 left".
std::string ProgressLine(std::size_t done, std::size_t total, std::uint64_t bytesDone, std::uint64_t bytesTotal,
                         double seconds);

// Sizes in words: "512 bytes", "4.0 KiB", "1.2 MiB", "3.4 GiB".
std::string Size(std::uint64_t bytes);

}  // namespace zamwp::batch
