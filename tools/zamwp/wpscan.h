// A small reader of WordPerfect 5.x code boundaries for the round-trip
// report: where each code starts and ends (text inside headers, notes and
// boxes included), its tag name, and whether it travels byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zamwp_cli {

// Why a code does not come back byte for byte.
enum class Travel : std::uint8_t {
  Exact,     // comes back unchanged
  Fixed,     // rebuilt with fixed values (tabs, indents, header heads)
  Dropped,   // left out of the tagged text
  Text,      // becomes plain text or other codes
  Readable,  // a setting carried as readable values and rebuilt from them
};

struct WpSpan {
  std::size_t start = 0;
  std::size_t length = 0;
  std::string name;  // tag name, e.g. "[Tab]", or "[WPDOCHEAD]" for the header
  int parent = -1;   // index of the code whose text holds this one
  Travel travel = Travel::Exact;
};

struct WpScan {
  bool document = false;      // the file has a WordPerfect 5.x header
  std::vector<WpSpan> spans;  // in file order; a code before the codes inside it
};

WpScan ScanDocument(std::string_view bytes);

// Where the byte at offset lies, in words: "in the text", "in the code
// [Tab] that starts at byte 120", "in the code [Bold] inside [Footnote] ...".
std::string DescribeOffset(const WpScan& scan, std::size_t offset);

struct LossyCount {
  std::string name;
  Travel travel;
  std::size_t count;
};
// The codes of the document that do not travel byte for byte, by name.
std::vector<LossyCount> LossyCodes(const WpScan& scan);

const char* TravelReason(Travel travel);

}  // namespace zamwp_cli
