// The four commands of the tool. Each checks all its inputs first, then
// converts them on one or more jobs, reports every failure in input order,
// and returns the exit status.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "session.h"

namespace zamwp_cli {

struct Input {
  std::string path;
  std::string relative;  // where its result goes below --out-dir: the path below
                         // its -r folder, as listed, or the bare name
  std::string skipped;   // why a walk did not take it; empty when taken
  bool walked = false;   // taken by a walk, which read its first bytes already
};

struct Request {
  Options options;
  std::vector<Input> inputs;
  std::string output;  // -o; empty when not given
  std::string outDir;  // --out-dir; empty when not given
  std::string report;  // --report; empty when not given
  unsigned jobs = 0;   // -j; 0 for one per core
  bool batch = false;  // -r or --files-from: a summary even for one file
  // --force: replace files this call did not create; to-doc converts
  // whatever the check says.
  bool force = false;
  bool inPlace = false;  // --in-place (to-doc): the text is replaced by its document
  bool exact = false;    // --exact (roundtrip): only byte identity passes
  bool strict = false;   // --strict (check, to-doc): warnings of the check count as errors
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

int ToText(const Request& request);
int ToDoc(const Request& request);
int RoundTrip(const Request& request);
int Check(const Request& request);

}  // namespace zamwp_cli
