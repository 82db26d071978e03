// The four commands of the tool. Each checks all its inputs first, then
// converts them on one or more jobs, reports every failure in input order,
// and returns the exit status.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <sys/types.h>

#include "batch/inputs.h"
#include "batch/report.h"
#include "files.h"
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

// The driver every command over many inputs shares (extract and merge
// too): the inputs gathered, one stat each, the refusals found before the
// first run, the runs on the jobs asked for, each input's lines whole and
// in input order, the progress line, the summary and the report.

// The inputs of a call: the files named, then those of each list, then
// those of each tree, the tree's files taken when they are of the kind.
// False, reported, when a list or tree cannot be read.
bool GatherInputs(const std::vector<std::string>& files, const std::vector<std::string>& lists, bool nul,
                  const std::vector<std::string>& trees, zamwp::batch::InputKind kind, std::vector<Input>* inputs);
// What is wrong with -o, --out-dir, -0 and the lists of a call, in the
// words of a usage error; empty when nothing is. -o goes with one file
// named and no list or tree, -0 with --files-from, standard input is read
// once, and --out-dir names an existing folder.
std::string BatchOptionsProblem(const Request& request, const std::vector<std::string>& files,
                                const std::vector<std::string>& lists, const std::vector<std::string>& trees, bool nul);
// -j N: from 1 to 1024.
bool ParseJobs(std::string_view text, unsigned* value);

// What one stat of an input told.
struct InputState {
  int error = 0;  // errno of the stat, 0 when it succeeded
  mode_t mode = 0;
  off_t size = 0;
  FileId id;
};
// One stat per input, all before the first conversion: a file converted in
// place is a new file afterwards, but was named by the call as the old one.
std::vector<InputState> StatInputs(const std::vector<Input>& inputs);
// The inputs that could be stat'ed, by identity, each with its first index.
FileIds NamedInputs(const std::vector<Input>& inputs, const std::vector<InputState>& states);
// Empty when the file can be handed to a run, otherwise why not.
std::string CheckInput(const std::string& path, const InputState& state);
std::string FolderOutput(const std::string& path);
// The path made absolute and without "." and ".." parts and doubled
// slashes, as a key for results that land on one path.
std::string NormalPath(const std::string& cwd, const std::string& path);
std::string CurrentFolder();
// Makes the folders of a result below --out-dir; reports failures.
bool MakeResultFolders(const std::string& input, const std::string& target);

// Where the results of a call go, checked for every input before the
// first run: what stands at each result path now (one stat), and which
// input claimed the path first.
class ResultChecks {
 public:
  ResultChecks(const std::vector<Input>& inputs, const std::vector<InputState>& states);
  // The words for a result in the refusals: "its tagged text" and
  // "converts" give "its tagged text T would replace P, which this call
  // converts too".
  struct Words {
    std::string result;
    std::string verb;
    // Why not, when the result would replace the input itself.
    std::function<std::string(const std::string& target)> itself;
  };
  // Why input i's result may not go to target, for the cases every command
  // refuses alike: the input itself, another input of the call, a folder,
  // a file that may not be written (unless force). Empty otherwise; then
  // *exists says whether a file stands at target.
  std::string Refusal(std::size_t i, const std::string& target, const Words& words, bool force, bool* exists) const;
  // True when an earlier input of the call names the same file (input i
  // must be one that was stat'ed).
  bool NamedBefore(std::size_t i) const;
  // False when an earlier input of the call claimed target (by its path
  // made absolute); otherwise input i claims it.
  bool Claim(std::size_t i, const std::string& target);

 private:
  const std::vector<Input>& inputs_;
  const std::vector<InputState>& states_;
  FileIds named_;
  std::string cwd_;
  std::unordered_map<std::string, std::size_t> claimed_;
};

// Why a file that exists may not be replaced: it may not be written by
// the user, or by anyone (no write permission at all, which also holds for
// root); empty when it may be, or with force.
std::string ReadOnlyRefusal(const std::string& path, mode_t mode, bool force);

// Converts one input; prints through PrintOut and PrintErr, fills the
// report entry, and says how it went.
using Convert =
    std::function<zamwp::batch::Outcome(std::size_t index, const Options& options, zamwp::batch::ReportEntry* entry)>;
// Runs the inputs through convert and returns the exit status.
int RunAll(const Request& request, const char* command, const std::vector<InputState>& states,
           const std::vector<std::string>& refusals, const Convert& convert);

int ToText(const Request& request);
int ToDoc(const Request& request);
int RoundTrip(const Request& request);
int Check(const Request& request);

}  // namespace zamwp_cli
