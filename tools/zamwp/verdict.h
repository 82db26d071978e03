// The round trip's verdict: whether every difference between a document
// and its rebuilt form is one the design makes (codes rebuilt from their
// tags, codes dropped, codes that come back as text, spaces the line wrap
// turned into soft returns), and which those are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zamwp_cli {

struct DesignedChange {
  std::string what;  // "[L/R Mar]", "code 0x90", "space"
  std::string how;   // "a setting rebuilt from its readable values", "dropped", ...
  std::size_t count = 0;
};

struct Verdict {
  bool byDesign = false;                // every difference is one the design makes
  std::string fault;                    // otherwise, in words: the first difference that is not
  std::vector<DesignedChange> changes;  // what the design rebuilt, dropped or turned into text
};

Verdict JudgeRoundTrip(std::string_view original, std::string_view rebuilt);

// "[L/R Mar] x1 (a setting rebuilt from its readable values), ..."
std::string DescribeChanges(const std::vector<DesignedChange>& changes);

}  // namespace zamwp_cli
