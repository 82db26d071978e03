// The three commands of the tool. Each converts its files one after the
// other, reports every failure, and returns the exit status.
#pragma once

#include <string>
#include <vector>

#include "session.h"

namespace zamwp_cli {

struct Request {
  Options options;
  std::vector<std::string> files;
  std::string output;    // -o; empty when not given
  std::string outDir;    // --out-dir; empty when not given
  bool force = false;    // --force: replace files this call did not create
  bool inPlace = false;  // --in-place (to-doc): the text is replaced by its document
  bool exact = false;    // --exact (roundtrip): only byte identity passes
};

int ToText(const Request& request);
int ToDoc(const Request& request);
int RoundTrip(const Request& request);

}  // namespace zamwp_cli
