// The RUNPATH (or RPATH) of an ELF file as readelf shows it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zcli {

struct Runpath {
  bool readable = false;             // readelf ran and read the file
  std::vector<std::string> entries;  // every entry, empty ones included
};

Runpath ReadRunpath(const std::string& binary);
// "a::b:" gives "a", "", "b", "".
std::vector<std::string> SplitRunpath(std::string_view text);
// An absolute folder, or one below or beside $ORIGIN.
bool SafeRunpathEntry(std::string_view entry);

}  // namespace zcli
