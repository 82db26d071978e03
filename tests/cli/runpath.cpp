/*
 * Runs readelf over a binary, cuts the bracketed search paths out of its text and splits them at
 * the colons, keeping empty entries. A separate check then judges a single entry by how it begins.
 */
#include "cli/runpath.h"

#include <array>
#include <cstdio>
#include <memory>

namespace zcli {

std::vector<std::string> SplitRunpath(std::string_view text) {
  std::vector<std::string> entries;
  for (;;) {
    const std::size_t colon = text.find(':');
    // Without a colon the count is npos, so substr takes the whole rest; an empty text thus gives
    // one empty entry.
    entries.emplace_back(text.substr(0, colon));
    if (colon == std::string_view::npos) return entries;
    text.remove_prefix(colon + 1);
  }
}

bool SafeRunpathEntry(std::string_view entry) {
  if (entry.starts_with('/')) return true;
  for (const std::string_view origin : {"$ORIGIN", "${ORIGIN}"}) {
    if (entry.starts_with(origin)) {
      const std::string_view rest = entry.substr(origin.size());
      // What follows the variable must be nothing or a slash, which turns away "$ORIGINAL/x": its
      // rest is "AL/x".
      return rest.empty() || rest.starts_with('/');
    }
  }
  return false;
}

Runpath ReadRunpath(const std::string& binary) {
  Runpath result;
  const std::string command = "readelf -d '" + binary + "' 2>/dev/null";
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return result;
  std::string output;
  std::array<char, 4096> block;
  while (std::fgets(block.data(), block.size(), pipe.get()) != nullptr) output += block.data();
  result.readable = output.find("Dynamic section") != std::string::npos;
  for (const std::string_view label : {"Library runpath: [", "Library rpath: ["}) {
    for (std::size_t at = output.find(label); at != std::string::npos; at = output.find(label, at + 1)) {
      const std::size_t start = at + label.size();
      // The newline belongs to the search, so a "]" inside a folder name does not end the list
      // early.
      const std::size_t end = output.find("]\n", start);
      if (end == std::string::npos) continue;
      for (std::string& e : SplitRunpath(std::string_view(output).substr(start, end - start))) {
        result.entries.push_back(std::move(e));
      }
    }
  }
  return result;
}

}  // namespace zcli
