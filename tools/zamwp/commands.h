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
  std::string output;  // -o; empty when not given
  std::string outDir;  // --out-dir; empty when not given
  // --force: replace files this call did not create; to-doc converts
  // whatever the check says.
  bool force = false;
  bool inPlace = false;  // --in-place (to-doc): the text is replaced by its document
  bool exact = false;    // --exact (roundtrip): only byte identity passes
  bool strict = false;   // --strict (check, to-doc): warnings of the check count as errors
};

int ToText(const Request& request);
int ToDoc(const Request& request);
int RoundTrip(const Request& request);
int Check(const Request& request);

}  // namespace zamwp_cli
