#include "commands.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "batch/inputs.h"
#include "batch/jobs.h"
#include "batch/paths.h"
#include "batch/report.h"
#include "check/checker.h"
#include "check/locate.h"
#include "encoding.h"
#include "files.h"
#include "inputs.h"
#include "unicode/encoding.h"
#include "verdict.h"
#include "wpscan.h"

namespace zamwp_cli {

namespace {

using zamwp::batch::JobResult;
using zamwp::batch::Outcome;
using zamwp::batch::ReportEntry;

// The name the library gets when the file's own name does not suit it.
constexpr const char* kAliasName = "document.wp";

std::string ErrorText(int error) { return std::strerror(error); }

// The report entry of the input being converted, for the failures
// reported on the way.
thread_local ReportEntry* gEntry = nullptr;

// Outside RunAll's work step gEntry is null and the failure is just printed. During it the same
// words also go into the input's report entry, with 0 where AddMessages stores the number of a
// message of the run.
void Fail(const std::string& path, const std::string& what) {
  ReportFailure(path, what);
  if (gEntry != nullptr) gEntry->messages.push_back({0, what});
}

}  // namespace

// Keeps one state per input at the same index. A skipped input keeps the default state, and a
// failed stat keeps its errno, so that CheckInput can word the reason later instead of ending the
// call here.
std::vector<InputState> StatInputs(const std::vector<Input>& inputs) {
  std::vector<InputState> states(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (!inputs[i].skipped.empty()) continue;
    struct stat st {};
    if (zamwp::batch::StatPath(inputs[i].path, &st) != 0) {
      states[i].error = errno;
      continue;
    }
    states[i] = {0, st.st_mode, st.st_size, IdOf(st)};
  }
  return states;
}

// Maps each file's identity to the first input that names it, since emplace leaves an existing
// entry alone. For a.txt and ./a.txt both inputs have one id, which maps to 0, and NamedBefore(1)
// can then tell the second as a repeat.
FileIds NamedInputs(const std::vector<Input>& inputs, const std::vector<InputState>& states) {
  FileIds named;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i].skipped.empty() && states[i].error == 0) named.emplace(states[i].id, i);
  }
  return named;
}

// Returns the reason an input cannot be used, or an empty string. The stat error is tested first
// because mode and size mean nothing without a successful stat. The size limit is 2^31: a file of
// 2147483647 bytes passes and one of 2147483648 is refused.
std::string CheckInput(const std::string& path, const InputState& state) {
  if (state.error == ENOENT) return "no such file";
  if (state.error != 0) return "cannot be read: " + ErrorText(state.error);
  if (S_ISDIR(state.mode)) return "is a folder, not a file";
  if (!S_ISREG(state.mode)) return "is not a regular file";
  // A successful stat does not show that the contents may be read, so that is asked separately,
  // before any job starts.
  if (zamwp::batch::AccessPath(path, R_OK) != 0) return "cannot be read: " + ErrorText(errno);
  // The library counts positions in signed 32 bits.
  if (state.size >= 0x80000000LL) return "is too large: zamwp converts files of less than 2 GiB";
  return {};
}

std::string FolderOutput(const std::string& path) { return "the output " + path + " is a folder"; }

// Works on the text of the path alone and resolves no links. With cwd /home/u, "../x//y/./z"
// becomes /home/u/../x//y/./z; ".." drops u, the empty part and "." are passed over, and
// /home/x/y/z is left. The parts are views into full, which must outlive them. The root itself
// comes out as an empty string.
std::string NormalPath(const std::string& cwd, const std::string& path) {
  std::vector<std::string_view> parts;
  const std::string full = !path.empty() && path[0] == '/' ? path : cwd + "/" + path;
  std::string_view rest = full;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part == "..") {
      // At the root there is nothing to drop, so "/../a" comes out as "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string normal;
  for (const std::string_view part : parts) {
    normal += '/';
    normal += part;
  }
  return normal;
}

// Doubles the buffer as long as getcwd says it is too small. Another failure, such as a working
// folder that was removed, gives "." instead of stopping the call.
std::string CurrentFolder() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

// The current folder is read once here, so that Claim resolves relative targets against one and
// the same folder.
ResultChecks::ResultChecks(const std::vector<Input>& inputs, const std::vector<InputState>& states)
    : inputs_(inputs), states_(states), named_(NamedInputs(inputs, states)), cwd_(CurrentFolder()) {}

// Says why target must not be written for input i, or returns an empty string. Files are compared
// by identity, not by name, so a link or another spelling of an input is still recognised. *exists
// becomes true just for a target that is there, is no input of this call and is no folder; whether
// such a file may be replaced is partly left to the caller.
std::string ResultChecks::Refusal(std::size_t i, const std::string& target, const Words& words, bool force,
                                  bool* exists) const {
  *exists = false;
  struct stat st {};
  // A target that cannot be examined counts as absent. When its folder is the trouble, making the
  // private folder in it reports that later.
  if (zamwp::batch::StatPath(target, &st) != 0) return {};
  const FileId id = IdOf(st);
  if (id == states_[i].id) return words.itself(target);
  // Guards the other inputs of the call: if a.txt would become b.wp and b.wp is itself an input of
  // to-doc, the text reads "its document b.wp would replace b.wp, which this call converts too".
  if (const auto other = named_.find(id); other != named_.end()) {
    return words.result + " " + target + " would replace " + inputs_[other->second].path + ", which this call " +
           words.verb + " too";
  }
  if (S_ISDIR(st.st_mode)) return FolderOutput(target);
  *exists = true;
  return ReadOnlyRefusal(target, st.st_mode, force);
}

bool ResultChecks::NamedBefore(std::size_t i) const { return named_.at(states_[i].id) != i; }

// Reserves a target for input i and returns false when an earlier input holds it. This catches
// clashes between results that do not exist yet, which Refusal cannot see on disk. The key is the
// normalised name, so out/a.wp and ./out/a.wp are one target.
bool ResultChecks::Claim(std::size_t i, const std::string& target) {
  return claimed_.emplace(NormalPath(cwd_, target), i).second;
}

// Asks for a write bit in the mode as well as for access, because the superuser is granted write
// access even to a file of mode 0444. Anything but a regular file is not judged here.
std::string ReadOnlyRefusal(const std::string& path, mode_t mode, bool force) {
  if (force || !S_ISREG(mode)) return {};
  if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && zamwp::batch::AccessPath(path, W_OK) == 0) return {};
  return path + " is read-only and is left alone: make it writable (chmod u+w " + ShellWord(path) +
         ") or give --force to replace it";
}

namespace {

bool MakePrivate(PrivateFolder* folder, const std::string& parent, const std::string& path) {
  if (folder->Create(parent)) return true;
  // Taken before the message is put together, since building strings and printing may change
  // errno.
  const int error = errno;
  if (error == ENOENT || error == ENOTDIR) {
    Fail(path, "the folder " + parent + " does not exist");
  } else {
    Fail(path, "cannot write in the folder " + parent + ": " + ErrorText(error));
  }
  return false;
}

// The private folder of this job for results in one folder: made when the
// result folder changes, emptied after each input, removed when the job
// takes no more inputs. Making and removing one for every input would
// change the result folder three times an input instead of once.
thread_local std::unique_ptr<PrivateFolder> gFolder;
thread_local std::string gFolderParent;

// Returns the job's folder for results in parent, making it if the last one was for another
// parent. gFolder keeps the ownership: the pointer holds until a call with a different parent or
// EndJob. On failure the input's error has been reported, null comes back and gFolder stays empty,
// so the next input tries again.
PrivateFolder* FolderFor(const std::string& parent, const std::string& input) {
  if (gFolder && gFolderParent == parent) return gFolder.get();
  gFolder.reset();
  auto folder = std::make_unique<PrivateFolder>();
  if (!MakePrivate(folder.get(), parent, input)) return nullptr;
  gFolder = std::move(folder);
  // Set after the folder exists, so that the name and the folder always change together on
  // success.
  gFolderParent = parent;
  return gFolder.get();
}

// RunAll gives this to the job runner as plan.finish. Otherwise the last folder would wait for the
// destruction of thread-local objects, which a process that leaves through _exit skips.
void EndJob() {
  gFolder.reset();
  gFolderParent.clear();
}

// Empties the job's folder when an input is done with it.
class Emptied {
 public:
  explicit Emptied(PrivateFolder* folder) : folder_(folder) {}
  // Runs on the early returns of a conversion too, so the next input of the job does not meet the
  // files of a failed one.
  ~Emptied() {
    if (folder_ != nullptr) folder_->Empty();
  }
  Emptied(const Emptied&) = delete;
  Emptied& operator=(const Emptied&) = delete;

 private:
  PrivateFolder* folder_;
};

// The run name is used inside the private folder; the result gets its final name from the target,
// so the alias does not show in what the user receives.
std::string RunNameFor(const std::string& fileName) {
  return UsableRunName(fileName) ? fileName : std::string(kAliasName);
}

// Puts the input into the private folder under runName; reports failures.
bool Stage(PrivateFolder* folder, const std::string& input, const std::string& runName) {
  // The input's name and the name of the text a forward run writes are both registered before
  // either file exists, so the folder knows of them even when the copy or the run stops halfway.
  folder->Track(runName);
  folder->Track(TempNameOf(runName));
  if (PlaceInput(input, folder->File(runName))) return true;
  Fail(input, "cannot be copied into the folder " + DirName(folder->path()) + ": " + ErrorText(errno));
  return false;
}

// The step of to-text and to-doc that writes the target itself. Callers reach it after the
// conversion, and for to-text after the encoding as well, so an earlier failure leaves an existing
// target as it was.
bool Place(const std::string& source, const std::string& target, const std::string& input) {
  if (ReplaceWith(source, target)) return true;
  Fail(input, "cannot write " + target + ": " + ErrorText(errno));
  return false;
}

std::string Hex(std::uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", byte);
  return text;
}

// Expects two contents that differ. ABCD against ABXD gives at = 2 with common = 4, a differing
// byte; ABCD against AB gives at = 2 = common, so the rebuilt file ends early; AB against ABCD
// goes on past the original's end. Offsets are described through a scan of the original, which is
// why the last case has no description.
void ReportDifference(const std::string& path, const std::string& original, const std::string& rebuilt) {
  const std::size_t common = std::min(original.size(), rebuilt.size());
  std::size_t at = 0;
  while (at < common && original[at] == rebuilt[at]) ++at;
  const WpScan scan = ScanDocument(original);

  PrintOut("%s: differs after the round trip\n", path.c_str());
  if (at < common) {
    PrintOut("  first difference at byte %zu (0x%zx): original %s, rebuilt %s\n", at, at,
             Hex(static_cast<std::uint8_t>(original[at])).c_str(), Hex(static_cast<std::uint8_t>(rebuilt[at])).c_str());
    PrintOut("  %s\n", DescribeOffset(scan, at).c_str());
  } else if (rebuilt.size() < original.size()) {
    PrintOut("  the rebuilt file ends early, at byte %zu; the original goes on\n", at);
    PrintOut("  %s\n", DescribeOffset(scan, at).c_str());
  } else {
    PrintOut("  the rebuilt file goes on after the end of the original, at byte %zu\n", at);
  }
  PrintOut("  original %zu bytes, rebuilt %zu bytes\n", original.size(), rebuilt.size());
  const std::vector<LossyCount> lossy = LossyCodes(scan);
  if (lossy.empty()) {
    PrintOut("  every code of the document normally travels byte for byte\n");
    return;
  }
  PrintOut("  codes of the document that do not travel byte for byte:\n");
  for (const LossyCount& l : lossy) PrintOut("    %s x%zu: %s\n", l.name.c_str(), l.count, TravelReason(l.travel));
}

// The host's messages of a run, into the report's entry of its input.
void AddMessages(const std::vector<HostMessage>& messages) {
  // Copies messages that ReportRunFailure has handed back, so this prints nothing; it adds them to
  // the report entry with their own numbers.
  if (gEntry == nullptr) return;
  for (const HostMessage& m : messages) gEntry->messages.push_back({m.number, m.insert});
}

// A failed backward run, named by the line, column and tag where the same
// steps stop; a code too long for its length is said so, not "damaged".
void ReportFailedBackwardRun(const std::string& input, const std::string& runName, const RunOutcome& outcome,
                             PrivateFolder* folder) {
  // The steps open their files by name: they run in the private folder,
  // on the text placed there under a short name.
  const std::string scratch = ".located.wp";
  const std::string placed = ".located.txt";
  folder->Track(scratch);
  folder->Track(placed);
  zamwp_text::BackwardStop stop;
  // Places the input anew under a second name, since the file under runName has been through the
  // failed run and perhaps through decoding before it.
  if (PlaceInput(input, folder->File(placed))) {
    // The two names given to LocateBackwardStop are relative, so the visit to the private folder
    // must last until the call returns, and it ends with this block. If the visit fails, the
    // search is left out.
    const FolderVisit visit(folder->path());
    if (visit.ok()) stop = zamwp_text::LocateBackwardStop(placed, scratch);
  }
  if (!stop.tooLong) AddMessages(ReportRunFailure(input, runName, outcome));
  // With a known position a second line in the path:line:column form follows the run's messages,
  // and the same description goes into the report.
  if (stop.rc == 0 || !stop.located) return;
  const zamwp_text::Position at = stop.position;
  const std::string what = zamwp_text::DescribeBackwardStop(stop);
  PrintErr("%s:%zu:%zu: error: %s\n", input.c_str(), at.line, at.column, what.c_str());
  if (gEntry != nullptr) gEntry->messages.push_back({0, what});
}

// Stages input under runName in the private folder (a UTF-8 text decoded
// there) and runs one conversion there with a progress bar; false, reported,
// when the input could not be staged or decoded.
bool StageAndRun(const Options& options, const std::string& input, const std::string& runName,
                 RunOutcome (*run)(const std::string&, const std::string&, ProgressBar*), PrivateFolder* folder,
                 const bool* utf8Found, RunOutcome* outcome) {
  if (!Stage(folder, input, runName)) return false;
  // The backward run reads the code page: a UTF-8 text is turned into it first.
  if (run == RunBackward && DecodeStagedText(options, input, folder, runName, utf8Found) != kExitOk) return false;
  ProgressBar bar(options, BaseName(input));
  *outcome = run(folder->path(), runName, &bar);
  bar.Finish(outcome->converted);
  return true;
}

// What became of a run, with its failures reported.
Outcome Judge(const std::string& input, const std::string& runName, bool backward, const RunOutcome& outcome,
              PrivateFolder* folder) {
  if (outcome.interrupted) {
    ReportInterrupted(input);
    if (gEntry != nullptr) gEntry->messages.push_back({0, "interrupted; nothing was written for this file"});
    return Outcome::Interrupted;
  }
  if (!outcome.converted) {
    if (backward) {
      ReportFailedBackwardRun(input, runName, outcome, folder);
    } else {
      AddMessages(ReportRunFailure(input, runName, outcome));
    }
    return Outcome::Failed;
  }
  return Outcome::Converted;
}

// Stages input under runName in the private folder beside the result and
// runs one conversion there; failures are reported.
Outcome ConvertStaged(const Options& options, const std::string& input, const std::string& runName,
                      RunOutcome (*run)(const std::string&, const std::string&, ProgressBar*), PrivateFolder* folder,
                      const bool* utf8Found = nullptr) {
  RunOutcome outcome;
  if (!StageAndRun(options, input, runName, run, folder, utf8Found, &outcome)) return Outcome::Failed;
  return Judge(input, runName, run == RunBackward, outcome, folder);
}

// Totals over the whole text, including diagnostics that were not listed. With strict the warnings
// are already added to errors, so callers decide on errors alone.
struct CheckCounts {
  std::size_t errors = 0;
  std::size_t warnings = 0;
  bool utf8 = false;  // the text was read as UTF-8
};

// The diagnostics listed for one text at most: a text with more has
// something wrong with it as a whole, and the list is held until the text
// has been read.
constexpr std::size_t kListedDiagnostics = 1000;

// Appends a plain "s" unless n is 1, so what must be a phrase whose last word takes it: 1 gives "1
// more error", 0 gives "0 more errors".
std::string Count(std::size_t n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

// Checks one tagged text and prints what the check says, one line each, to
// standard output (toOut) or error; with strict every warning is printed
// and counted as an error. The text is read in parts; the lines are printed
// once it has been read, so that a text that cannot be converted from UTF-8
// says only that. False, reported, when the text cannot be read.
bool CheckText(const Request& request, const std::string& path, bool toOut, CheckCounts* counts) {
  zamwp_text::CheckOptions options;
  options.codePage = request.options.codePage;
  options.limit = kListedDiagnostics;
  options.warnings = request.strict || !request.options.quiet;
  std::vector<zamwp_text::Diagnostic> found;
  const auto sink = [&](zamwp_text::Diagnostic&& d) { found.push_back(std::move(d)); };
  zamwp_text::CheckTotals totals;
  std::optional<TextRead> read = CheckLargeText(request.options, path, options, sink, &totals);
  if (read) {
    counts->utf8 = false;
  } else {
    auto check = std::make_unique<zamwp_text::TextCheck>(options, sink);
    const auto restart = [&] {
      check = std::make_unique<zamwp_text::TextCheck>(options, sink);
      found.clear();
    };
    read = ReadTextForCheck(
        request.options, path, [&](std::string_view part) { check->Add(part); }, restart, &counts->utf8);
    if (read == TextRead::Ok) totals = check->Finish();
  }
  switch (*read) {
    case TextRead::Unreadable: Fail(path, "cannot be read: " + ErrorText(errno)); return false;
    case TextRead::Refused: return false;
    case TextRead::Ok: break;
  }
  const auto print = [&](const std::string& line) {
    if (toOut) {
      PrintOut("%s\n", line.c_str());
    } else {
      PrintErr("%s\n", line.c_str());
    }
  };
  std::size_t moreErrors = totals.errors;
  std::size_t moreWarnings = options.warnings ? totals.warnings : 0;
  for (zamwp_text::Diagnostic& d : found) {
    --(d.severity == zamwp_text::Severity::Error ? moreErrors : moreWarnings);
    if (request.strict) d.severity = zamwp_text::Severity::Error;
    print(zamwp_text::FormatDiagnostic(path, d));
  }
  if (request.strict) {
    moreErrors += moreWarnings;
    moreWarnings = 0;
  }
  counts->errors += totals.errors + (request.strict ? totals.warnings : 0);
  counts->warnings += request.strict ? 0 : totals.warnings;
  if (moreErrors + moreWarnings != 0) {
    const std::string more = moreErrors == 0 ? Count(moreWarnings, "more warning")
                             : moreWarnings == 0
                                 ? Count(moreErrors, "more error")
                                 : Count(moreErrors, "more error") + " and " + Count(moreWarnings, "more warning");
    print(path + ": " + more + " not listed; mend the ones above and check again");
  }
  return true;
}

// Lines and report messages gathered on this thread while a check and a run
// go on at once, to be given out afterwards in the order that one after
// the other gives them.
class Gathering {
 public:
  Gathering() : lines_(CurrentCapture()), entry_(gEntry) {
    BeginCapture(&gathered_);
    gEntry = &messages_;
  }
  ~Gathering() { Stop(); }
  Gathering(const Gathering&) = delete;
  Gathering& operator=(const Gathering&) = delete;

  void Stop() {
    if (stopped_) return;
    stopped_ = true;
    if (lines_ != nullptr) {
      BeginCapture(lines_);
    } else {
      EndCapture();
    }
    gEntry = entry_;
  }
  // Gives out what was gathered, on the thread that stopped it.
  void GiveOut() {
    PrintCaptured(gathered_);
    gathered_ = {};
    if (gEntry != nullptr) {
      for (auto& m : messages_.messages) gEntry->messages.push_back(std::move(m));
    }
    messages_.messages.clear();
  }

 private:
  Captured* lines_;
  ReportEntry* entry_;
  Captured gathered_;
  ReportEntry messages_;
  bool stopped_ = false;
};

// The check of a text on a thread of its own, while this one converts it.
// Its paths are found from here (an open folder, the current folder as it
// was when it began, which it closes when the check is done), however the
// run moves in its private folder.
class CheckAside {
 public:
  CheckAside(const Request& request, const std::string& path, int here)
      : here_(here), thread_([this, &request, &path] {
          // The reader asks the host which bytes lead a double-byte pair.
          SetHostSettings(request.options);
          const zamwp::batch::RelativeTo from(here_);
          gathering_.emplace();
          try {
            ok_ = CheckText(request, path, false, &counts_);
          } catch (...) {
            failure_ = std::current_exception();
          }
          gathering_->Stop();
        }) {}
  ~CheckAside() {
    if (thread_.joinable()) thread_.join();
    ::close(here_);
  }
  CheckAside(const CheckAside&) = delete;
  CheckAside& operator=(const CheckAside&) = delete;

  // Waits for the check and gives out what it printed; false when it could
  // not read the text.
  bool Finish(CheckCounts* counts) {
    thread_.join();
    if (failure_) std::rethrow_exception(failure_);
    gathering_->GiveOut();
    *counts = counts_;
    return ok_;
  }

 private:
  std::optional<Gathering> gathering_;
  CheckCounts counts_;
  bool ok_ = false;
  std::exception_ptr failure_;
  int here_;
  std::thread thread_;  // last: it starts once the rest is made
};

// The check beside the run, or none where no thread can be had (a limit on
// processes): the text is then checked before its run, as a small one is.
std::unique_ptr<CheckAside> StartCheckAside(const Request& request, const std::string& path, int here) {
  try {
    return std::make_unique<CheckAside>(request, path, here);
  } catch (const std::system_error&) {
    ::close(here);
    return nullptr;
  }
}

// A text smaller than this is checked before its run: a thread costs more
// than it saves.
constexpr std::int64_t kCheckAsideSize = 1 << 20;

// Whether the run can go on while the text is checked: it reads the text
// whatever the check finds, and what it makes is kept only if the check lets
// it be. A result folder still to make is made after the check, so that a
// text with errors leaves no folder behind.
bool CheckCanGoAside(const Request& request, const InputState& state, const std::string& target) {
  if (state.size < kCheckAsideSize) return false;
  if (request.outDir.empty()) return true;
  struct stat st {};
  return zamwp::batch::StatPath(DirName(target), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Each folder is made once a job: the inputs of a folder mostly go to one
// job after the other.
bool MakeResultFolders(const std::string& input, const std::string& target) {
  thread_local std::unordered_set<std::string> made;
  const std::string folder = DirName(target);
  if (made.contains(folder)) return true;
  const int error = zamwp::batch::MakeParentFolders(target);
  if (error == 0) {
    // Remembered after success alone, so a folder that could not be made is tried again for the
    // next input.
    made.insert(folder);
    return true;
  }
  Fail(input, "cannot make the folder " + DirName(target) + ": " + ErrorText(error));
  return false;
}

namespace {

// One progress line for the whole batch, on standard error.
class BatchProgress {
 public:
  BatchProgress(bool shown, std::size_t total, std::uint64_t bytes)
      : shown_(shown), total_(total), bytes_(bytes), start_(std::chrono::steady_clock::now()) {}
  // Draws at most once in 100 ms, except for the first call and the one that completes the count.
  // Calls at 0, 40 and 120 ms draw at 0 and 120. Clear resets drawn_, so the first call after a
  // printed result draws at once whatever the time.
  void Tick(std::size_t done, std::uint64_t bytes) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && done != total_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const std::string line = zamwp::batch::ProgressLine(done, total_, bytes, bytes_, seconds);
    // The carriage return goes back to the start of the line and the escape sequence erases what a
    // longer earlier line left. There is no newline, which is why Clear has to run before other
    // output.
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
  }
  void Clear() {
    if (!drawn_) return;
    std::fputs("\r\033[K", stderr);
    drawn_ = false;
  }

 private:
  bool shown_;
  std::size_t total_;
  std::uint64_t bytes_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_{};
  bool drawn_ = false;
};

// Writes the text beside the report under a temporary name and then puts it in place, so a failed
// write does not leave half a report under the real name.
bool WriteReport(const std::string& path, const std::string& text) {
  const std::string temp = path + ".zamwp-partial";
  if (!WriteWholeFile(temp, text) || !ReplaceWith(temp, path)) {
    // Kept over the unlink, because RunAll words its message from errno after this returns false.
    const int error = errno;
    zamwp::batch::UnlinkPath(temp);
    errno = error;
    return false;
  }
  return true;
}

}  // namespace

// Runs convert for each input that is neither skipped, refused nor overtaken by an interrupt, and
// returns the exit status of the call. states and refusals must be as long as the inputs. The work
// may run in another process, so whatever the caller needs of it, from printed text to the JSON
// record, travels in a JobResult, and emit puts it out here.
int RunAll(const Request& request, const char* command, const std::vector<InputState>& states,
           const std::vector<std::string>& refusals, const Convert& convert) {
  const std::size_t count = request.inputs.size();
  // Several inputs count as a batch for the progress display, whereas the summary line at the end
  // depends on request.batch itself.
  const bool batch = request.batch || count > 1;
  const bool onTerminal = ::isatty(STDERR_FILENO) == 1;
  const bool progress =
      batch && !request.options.quiet &&
      (request.options.progress == ProgressMode::On || (request.options.progress == ProgressMode::Auto && onTerminal));
  // In a batch the line for the batch takes the place of the bars of its
  // files.
  Options fileOptions = request.options;
  if (batch) fileOptions.progress = ProgressMode::Off;
  // Refused inputs are included, because the work step reports their size as done as well; skipped
  // ones are left out here and report 0 bytes there.
  std::uint64_t totalBytes = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (request.inputs[i].skipped.empty() && states[i].error == 0)
      totalBytes += static_cast<std::uint64_t>(states[i].size);
  }
  const bool wantRecords = !request.report.empty();

  zamwp::batch::JobPlan plan;
  plan.count = count;
  // ParseJobs accepts no 0, so here 0 stands for a number that was not given.
  plan.jobs = request.jobs == 0 ? zamwp::batch::DefaultJobs() : request.jobs;
  plan.mode = zamwp::batch::JobMode::Processes;
  plan.work = [&](std::size_t i) {
    const Input& input = request.inputs[i];
    Captured captured;
    ReportEntry entry;
    entry.input = input.path;
    // Output is held back per input, so the lines of inputs converted side by side do not mix;
    // emit prints them together.
    BeginCapture(&captured);
    gEntry = &entry;
    Outcome outcome = Outcome::Failed;
    if (!input.skipped.empty()) {
      outcome = Outcome::Skipped;
      if (!request.options.quiet) PrintOut("%s: skipped: %s\n", input.path.c_str(), input.skipped.c_str());
      entry.messages.push_back({0, input.skipped});
    } else if (!refusals[i].empty()) {
      Fail(input.path, refusals[i]);
    } else if (Interrupted()) {
      // An input whose turn comes after the signal is not started, but it still gets its own line
      // and outcome.
      ReportInterrupted(input.path);
      outcome = Outcome::Interrupted;
    } else {
      outcome = convert(i, fileOptions, &entry);
    }
    // entry is a local object, so the pointer to it must be gone before this function returns.
    gEntry = nullptr;
    EndCapture();
    entry.outcome = outcome;
    // The converters set the output name before they begin, so it is removed again when no result
    // was written; the report then names just files that a conversion produced.
    if (outcome != Outcome::Converted) entry.output.clear();
    JobResult result;
    result.outcome = outcome;
    // A skipped input gives 0, so files that a walk passed over do not make the call fail.
    result.status = outcome == Outcome::Failed ? kExitFailed : outcome == Outcome::Interrupted ? kExitInterrupted : 0;
    result.bytes = outcome == Outcome::Skipped ? 0 : static_cast<std::uint64_t>(states[i].size);
    result.out = std::move(captured.out);
    result.err = std::move(captured.err);
    if (wantRecords) result.record = zamwp::batch::JsonEntry(entry);
    return result;
  };
  // Builds the result for an input whose process died and could send none. A wait status of signal
  // 11 gives "the conversion ended abnormally (signal 11); nothing was written for this file". The
  // line is put together by hand because there is no captured output to take it from.
  plan.lost = [&](std::size_t i, int waitStatus) {
    const std::string& path = request.inputs[i].path;
    std::string why = "the conversion ended abnormally";
    if (WIFSIGNALED(waitStatus)) why += " (signal " + std::to_string(WTERMSIG(waitStatus)) + ")";
    why += "; nothing was written for this file";
    JobResult result;
    result.outcome = Outcome::Failed;
    result.status = kExitFailed;
    result.err = path + ": error: " + why + "\n";
    if (wantRecords) {
      ReportEntry entry;
      entry.input = path;
      entry.outcome = Outcome::Failed;
      entry.messages.push_back({0, why});
      result.record = zamwp::batch::JsonEntry(entry);
    }
    return result;
  };
  plan.stop = [] { return InterruptSignal(); };
  plan.finish = EndJob;

  BatchProgress line(progress, count, totalBytes);
  zamwp::batch::Tally tally;
  std::vector<std::string> records;
  int status = kExitOk;
  // The progress line is cleared first, or the result would be printed onto it. Standard output is
  // flushed before the errors are written, so that on a shared terminal an input's lines keep
  // their order.
  plan.emit = [&](std::size_t, JobResult&& result) {
    line.Clear();
    if (!result.out.empty()) std::fwrite(result.out.data(), 1, result.out.size(), stdout);
    std::fflush(stdout);
    if (!result.err.empty()) std::fwrite(result.err.data(), 1, result.err.size(), stderr);
    tally.Add(result.outcome, result.bytes);
    if (wantRecords) records.push_back(std::move(result.record));
    // An interrupted status sticks: results of failed, interrupted and failed again leave
    // kExitInterrupted.
    if (result.status != kExitOk && status != kExitInterrupted) status = result.status;
  };
  plan.tick = [&](std::size_t done, std::uint64_t bytes) { line.Tick(done, bytes); };

  zamwp::batch::RunJobs(plan);
  line.Clear();
  // Covers a signal that came when no input was left to report it.
  if (Interrupted()) status = kExitInterrupted;
  // Counted from the start of the request, so the time spent on gathering and checking the inputs
  // is part of it.
  tally.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - request.started).count();
  if (request.batch && !request.options.quiet) {
    std::fflush(stdout);
    std::fprintf(stderr, "zamwp: %s\n", zamwp::batch::SummaryLine(tally).c_str());
  }
  if (wantRecords && !WriteReport(request.report, zamwp::batch::JsonReport(command, tally, records))) {
    ReportFailure(request.report, "the report cannot be written: " + ErrorText(errno));
    // A report that cannot be written fails an otherwise good call, but does not hide an earlier
    // failure or interrupt.
    if (status == kExitOk) status = kExitFailed;
  }
  std::fflush(stdout);
  return status;
}

// Returns the first conflict between the options, or an empty string. Lists and folders rule out
// -o even if they hold one file, since they have not been read at this point.
std::string BatchOptionsProblem(const Request& request, const std::vector<std::string>& files,
                                const std::vector<std::string>& lists, const std::vector<std::string>& trees,
                                bool nul) {
  if (!request.output.empty() && (files.size() != 1 || !lists.empty() || !trees.empty())) {
    return "-o is allowed with one file only; use --out-dir for more";
  }
  if (nul && lists.empty()) return "-0 goes with --files-from";
  // The first reading uses up standard input, so a second "-" would find nothing.
  if (std::count(lists.begin(), lists.end(), "-") > 1) return "standard input can be read only once";
  if (!request.outDir.empty() && !request.output.empty()) return "-o and --out-dir cannot be given together";
  if (!request.outDir.empty()) {
    struct stat st {};
    // The folder named by --out-dir must exist already; the folders below it are made later by
    // MakeResultFolders.
    if (zamwp::batch::StatPath(request.outDir, &st) != 0 || !S_ISDIR(st.st_mode)) {
      return "--out-dir " + request.outDir + ": no such folder; make it first: mkdir " + ShellWord(request.outDir);
    }
  }
  return {};
}

// Accepts decimal digits alone, from 1 to 1024, so signs and blanks are refused while "007" gives
// 7. Nine digits make at most 999999999, which a 32-bit unsigned holds, so the sum cannot overflow
// before the range test. *value is left alone on failure.
bool ParseJobs(std::string_view text, unsigned* value) {
  unsigned n = 0;
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  for (const char c : text) n = n * 10 + static_cast<unsigned>(c - '0');
  if (n == 0 || n > 1024) return false;
  *value = n;
  return true;
}

// Appends files, then lists, then folders, and this order decides which of two inputs claims a
// shared target first. After a failure inputs may hold part of the entries, so the caller has to
// stop on false.
bool GatherInputs(const std::vector<std::string>& files, const std::vector<std::string>& lists, bool nul,
                  const std::vector<std::string>& trees, zamwp::batch::InputKind kind, std::vector<Input>* inputs) {
  for (const std::string& f : files) {
    const std::size_t slash = f.find_last_of('/');
    // A file named by hand has just its last part as relative name: a/b/c.wp lands directly in
    // --out-dir, without a/b.
    inputs->push_back({f, slash == std::string::npos ? f : f.substr(slash + 1), {}});
  }
  for (const std::string& list : lists) {
    try {
      for (std::string& p : zamwp::batch::ReadFileList(list, nul)) {
        // Copied before p is moved into the entry. The whole listed path serves as the relative
        // name, so its folders are repeated under --out-dir.
        std::string relative = p;
        inputs->push_back({std::move(p), std::move(relative), {}});
      }
    } catch (const std::system_error& e) {
      ReportFailure(list == "-" ? "standard input" : list, "the list of files cannot be read: " + e.code().message());
      return false;
    }
  }
  for (const std::string& tree : trees) {
    try {
      for (zamwp::batch::Found& f : zamwp::batch::WalkTree(tree, kind)) {
        // The final true marks the input as walked, which spares it the document test of ToText
        // and RoundTrip. Files the walk skipped stay in the list with their reason, so that RunAll
        // can report them.
        inputs->push_back({std::move(f.path), std::move(f.relative), std::move(f.skipped), true});
      }
    } catch (const std::system_error& e) {
      ReportFailure(tree, "the folder cannot be read: " + e.code().message());
      return false;
    }
  }
  return true;
}

// Settles the refusals for the whole list before the first conversion, so a clash between two
// inputs is found before either is written. In the loop the first reason found stands and the
// later tests are passed over.
int ToText(const Request& request) {
  const std::size_t count = request.inputs.size();
  const std::vector<InputState> states = StatInputs(request.inputs);
  ResultChecks checks(request.inputs, states);
  const ResultChecks::Words words{"its tagged text", "converts", [&](const std::string& target) {
                                    return request.output.empty()
                                               ? "its tagged text would replace the document itself (" + target +
                                                     "); give the tagged text another name with -o"
                                               : "-o names the document itself; give the tagged text another name";
                                  }};
  std::vector<std::string> targets(count);
  std::vector<std::string> refusals(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Input& input = request.inputs[i];
    if (!input.skipped.empty()) continue;
    std::string why = CheckInput(input.path, states[i]);
    // A walk took only documents; a text named by hand is told as such.
    if (why.empty() && !input.walked && !IsWordPerfectFile(input.path)) why = TaggedTextForDocument(input.path);
    std::string target = !request.output.empty()   ? request.output
                         : !request.outDir.empty() ? zamwp::batch::MirroredPath(request.outDir, input.relative,
                                                                                TempNameOf(BaseName(input.path)))
                                                   : TempPathOf(input.path);
    bool exists = false;
    if (why.empty()) why = checks.Refusal(i, target, words, request.force, &exists);
    // An existing target is replaced without asking, as an older tagged text may be, unless it
    // holds a WordPerfect document, which then needs --force.
    if (why.empty() && exists && !request.force && IsWordPerfectFile(target)) {
      why = "its tagged text would replace " + target +
            ", which is a WordPerfect document: give the text another name with -o, or --force to replace it";
    }
    // Claimed last, so a refused input does not block its target for a later one.
    if (why.empty() && !checks.Claim(i, target)) {
      why = "an earlier document of this call wrote its tagged text to " + target + " already";
    }
    refusals[i] = std::move(why);
    targets[i] = std::move(target);
  }

  return RunAll(request, "to-text", states, refusals, [&](std::size_t i, const Options& options, ReportEntry* entry) {
    const std::string& document = request.inputs[i].path;
    const std::string& target = targets[i];
    entry->output = target;
    if (!request.outDir.empty() && !MakeResultFolders(document, target)) return Outcome::Failed;
    // The private folder is made in the target's own folder, which keeps the final move within one
    // file system.
    PrivateFolder* folder = FolderFor(DirName(target), document);
    if (folder == nullptr) return Outcome::Failed;
    const Emptied emptied(folder);
    const std::string runName = RunNameFor(BaseName(document));
    const Outcome converted = ConvertStaged(options, document, runName, RunForward, folder);
    if (converted != Outcome::Converted) return converted;
    // The forward run leaves its text under TempNameOf(runName); it is brought into the chosen
    // encoding there, before it is placed, so the target never shows the unencoded form.
    if (EncodeWrittenText(options, document, folder, TempNameOf(runName)) != kExitOk ||
        !Place(folder->File(TempNameOf(runName)), target, document)) {
      return Outcome::Failed;
    }
    if (!request.options.quiet) PrintOut("%s: tagged text written to %s\n", document.c_str(), target.c_str());
    return Outcome::Converted;
  });
}

// Where to-doc puts the document of a text: -o, the text itself with
// --in-place, else a new file named by DocumentNameOf in --out-dir (in the
// text's folders there, for -r and --files-from) or beside the text.
std::string DocumentTarget(const Request& request, const Input& input) {
  if (request.inPlace) return input.path;
  if (!request.output.empty()) return request.output;
  const std::string name = DocumentNameOf(BaseName(input.path));
  if (!request.outDir.empty()) return zamwp::batch::MirroredPath(request.outDir, input.relative, name);
  return input.path.find('/') == std::string::npos ? name : DirName(input.path) + "/" + name;
}

int ToDoc(const Request& request) {
  const std::size_t count = request.inputs.size();
  const bool chosenName = request.output.empty() && !request.inPlace;
  const bool utf8 = request.options.encoding != TextEncoding::CodePage;
  const std::vector<InputState> states = StatInputs(request.inputs);
  ResultChecks checks(request.inputs, states);
  const ResultChecks::Words words{"its document", "converts", [&](const std::string& target) {
                                    return request.output.empty()
                                               ? "its document would be " + target +
                                                     ", the tagged text's own name: name the document with -o, or "
                                                     "give --in-place to replace the text by it"
                                               : "-o names the tagged text itself; give --in-place to replace the "
                                                 "text by its document";
                                  }};
  std::vector<std::string> targets(count);
  std::vector<std::string> refusals(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Input& input = request.inputs[i];
    if (!input.skipped.empty()) continue;
    std::string why = CheckInput(input.path, states[i]);
    // A file that is no tagged text is named first, whatever else is wrong.
    // A walked file begins with the header line, or with a byte-order mark
    // and the header line, which this says how to convert.
    if (why.empty()) why = NotTaggedText(input.path, utf8);
    std::string target = DocumentTarget(request, input);
    bool exists = false;
    if (why.empty() && request.inPlace) {
      why = ReadOnlyRefusal(input.path, states[i].mode, request.force);
    } else if (why.empty()) {
      why = checks.Refusal(i, target, words, request.force, &exists);
    }
    if (why.empty() && exists && chosenName && !request.force) {
      why = "its document would be " + target +
            ", which exists already and is left alone: name the document with -o, or give --force to replace it";
    }
    if (why.empty() && checks.NamedBefore(i)) why = "is named twice; it was converted already";
    if (why.empty() && !request.inPlace && !checks.Claim(i, target)) {
      why = "an earlier text of this call wrote its document to " + target + " already";
    }
    refusals[i] = std::move(why);
    targets[i] = std::move(target);
  }

  return RunAll(request, "to-doc", states, refusals, [&](std::size_t i, const Options& options, ReportEntry* entry) {
    const std::string& text = request.inputs[i].path;
    const std::string& target = targets[i];
    entry->output = target;
    // The check first: a text with errors would give a broken document.
    const auto refused = [&](const CheckCounts& counts) {
      if (counts.errors == 0 || request.force) return false;
      Fail(text, "not converted: " + Count(counts.errors, "error") +
                     " (listed above) would give a broken or different document; nothing was written. "
                     "Mend them and run again, or use --force to convert as the workbench would");
      return true;
    };
    const std::string runName = RunNameFor(BaseName(target));
    CheckCounts counts;
    Outcome converted = Outcome::Failed;
    PrivateFolder* folder = nullptr;
    std::optional<Emptied> emptied;
    const int here = CheckCanGoAside(request, states[i], target) ? ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
    if (here >= 0 &&
        (request.options.encoding == TextEncoding::Utf8 || request.options.encoding == TextEncoding::Auto)) {
      // ICU makes its shared data (the NFC data, the converters' tables)
      // once, on the first thread that asks: asked here, before the second
      // thread starts, both sides find it made.
      std::string why;
      zamwp_text::CharacterLayer::Create(request.options.codePage, &why);
    }
    std::unique_ptr<CheckAside> aside = here >= 0 ? StartCheckAside(request, text, here) : nullptr;
    if (aside != nullptr) {
      // The check beside the run; what the run says waits for what the
      // check says.
      RunOutcome outcome;
      bool ran = false;
      Gathering runSide;
      {
        const std::unique_ptr<CheckAside> check = std::move(aside);
        if (request.outDir.empty() || MakeResultFolders(text, target)) folder = FolderFor(DirName(target), text);
        if (folder != nullptr) {
          emptied.emplace(folder);
          // In the code page the run reads the text as it is (the check
          // refuses one in UTF-8); in UTF-8 it decodes it as the check does,
          // with auto after a test of its own, which finds what the check's
          // finds.
          const bool notUtf8 = false;
          const bool* utf8 = request.options.encoding == TextEncoding::Auto ? nullptr : &notUtf8;
          ran = StageAndRun(options, text, runName, RunBackward, folder, utf8, &outcome);
        }
        runSide.Stop();
        if (!check->Finish(&counts) || refused(counts)) return Outcome::Failed;
      }
      runSide.GiveOut();
      if (!ran) return Outcome::Failed;
      converted = Judge(text, runName, true, outcome, folder);
    } else {
      if (!CheckText(request, text, false, &counts) || refused(counts)) return Outcome::Failed;
      if (!request.outDir.empty() && !MakeResultFolders(text, target)) return Outcome::Failed;
      folder = FolderFor(DirName(target), text);
      if (folder == nullptr) return Outcome::Failed;
      emptied.emplace(folder);
      // The check read the text already: whether it is UTF-8 is known.
      converted = ConvertStaged(options, text, runName, RunBackward, folder, &counts.utf8);
    }
    if (converted != Outcome::Converted) return converted;
    if (!Place(folder->File(runName), target, text)) return Outcome::Failed;
    if (request.options.quiet) return Outcome::Converted;
    if (request.inPlace) {
      PrintOut("%s: converted back into a WordPerfect document, in place\n", text.c_str());
    } else {
      PrintOut("%s: WordPerfect document written to %s\n", text.c_str(), target.c_str());
    }
    return Outcome::Converted;
  });
}

// Converts each document to tagged text and back in the system's temporary folder and compares the
// bytes, so nothing is written beside the document. Identical files pass, and so do differences
// judged to be by design, unless --exact is given.
int RoundTrip(const Request& request) {
  const std::vector<InputState> states = StatInputs(request.inputs);
  std::vector<std::string> refusals(request.inputs.size());
  for (std::size_t i = 0; i < request.inputs.size(); ++i) {
    const Input& input = request.inputs[i];
    if (!input.skipped.empty()) continue;
    refusals[i] = CheckInput(input.path, states[i]);
    if (refusals[i].empty() && !input.walked && !IsWordPerfectFile(input.path)) {
      refusals[i] = TaggedTextForDocument(input.path);
    }
  }
  return RunAll(request, "roundtrip", states, refusals, [&](std::size_t i, const Options& options, ReportEntry* entry) {
    const std::string& document = request.inputs[i].path;
    std::string original;
    // Read before the conversion, as the reference that the rebuilt bytes are compared with at the
    // end.
    if (!ReadWholeFile(document, &original)) {
      Fail(document, "cannot be read: " + ErrorText(errno));
      return Outcome::Failed;
    }
    PrivateFolder* folder = FolderFor(SystemTempFolder(), document);
    if (folder == nullptr) return Outcome::Failed;
    const Emptied emptied(folder);
    const std::string runName = RunNameFor(BaseName(document));
    if (!Stage(folder, document, runName)) return Outcome::Failed;
    RunOutcome outcome;
    {
      ProgressBar bar(options, BaseName(document));
      outcome = RunForward(folder->path(), runName, &bar);
      if (outcome.converted) {
        // The tagged text takes the document's name, as the workbench
        // hands it back.
        zamwp::batch::UnlinkPath(folder->File(runName));
        // From here on runName holds the tagged text, and after the backward run the rebuilt
        // document.
        if (!MoveOnto(folder->File(TempNameOf(runName)), folder->File(runName))) {
          bar.Finish(false);
          Fail(document, "cannot write in the folder " + folder->path() + ": " + ErrorText(errno));
          return Outcome::Failed;
        }
        // With --encoding utf-8 the trip goes through the UTF-8 text.
        if (options.encoding == TextEncoding::Utf8 &&
            (EncodeWrittenText(options, document, folder, runName) != kExitOk ||
             DecodeStagedText(options, document, folder, runName) != kExitOk)) {
          bar.Finish(false);
          return Outcome::Failed;
        }
        // The backward half gets no bar of its own, and its outcome replaces the forward one. The
        // tests below therefore serve both halves: a failed forward run keeps its outcome, since
        // this line is then not reached.
        outcome = RunBackward(folder->path(), runName, nullptr);
      }
      bar.Finish(outcome.converted);
    }
    if (outcome.interrupted) {
      ReportInterrupted(document);
      entry->messages.push_back({0, "interrupted; nothing was written for this file"});
      return Outcome::Interrupted;
    }
    if (!outcome.converted) {
      for (const HostMessage& m : ReportRunFailure(document, runName, outcome)) {
        entry->messages.push_back({m.number, m.insert});
      }
      return Outcome::Failed;
    }
    std::string rebuilt;
    if (!ReadWholeFile(folder->File(runName), &rebuilt)) {
      Fail(document, "the rebuilt document cannot be read: " + ErrorText(errno));
      return Outcome::Failed;
    }
    if (rebuilt == original) {
      entry->verdict = "identical";
      PrintOut("%s: identical after the round trip (%zu bytes)\n", document.c_str(), original.size());
      return Outcome::Converted;
    }
    const Verdict verdict = JudgeRoundTrip(original, rebuilt);
    // Recorded before the verdict is decided, so the report lists these changes for a passing and
    // for a failing document alike.
    for (const DesignedChange& c : verdict.changes) entry->untravelled.push_back({c.what, c.count, c.how});
    // With --exact a difference by design falls through to the failure below, where the reason
    // reads "not byte for byte (--exact), every difference by design".
    if (verdict.byDesign && !request.exact) {
      entry->verdict = "by design";
      PrintOut("%s: same text and codes; rebuilt by design: %s\n", document.c_str(),
               DescribeChanges(verdict.changes).c_str());
      return Outcome::Converted;
    }
    entry->verdict = "differs";
    const std::string why =
        verdict.byDesign ? "not byte for byte (--exact), every difference by design" : verdict.fault;
    entry->messages.push_back({0, "differs after the round trip: " + why});
    // Quiet reduces the failure to one line; otherwise ReportDifference prints its own headline
    // and the details.
    if (request.options.quiet) {
      PrintOut("%s: differs after the round trip: %s\n", document.c_str(), why.c_str());
      return Outcome::Failed;
    }
    ReportDifference(document, original, rebuilt);
    if (verdict.byDesign) {
      PrintOut("  every difference is one the design makes (%s); without --exact the round trip passes\n",
               DescribeChanges(verdict.changes).c_str());
    } else {
      PrintOut("  not by design: %s\n", verdict.fault.c_str());
    }
    return Outcome::Failed;
  });
}

int Check(const Request& request) {
  const std::vector<InputState> states = StatInputs(request.inputs);
  std::vector<std::string> refusals(request.inputs.size());
  const bool utf8 = request.options.encoding != TextEncoding::CodePage;
  for (std::size_t i = 0; i < request.inputs.size(); ++i) {
    const Input& input = request.inputs[i];
    if (!input.skipped.empty()) continue;
    refusals[i] = CheckInput(input.path, states[i]);
    // What to-doc refuses is no tagged text to check either: one line, not
    // a message for every byte of a document.
    if (refusals[i].empty()) refusals[i] = NotTaggedText(input.path, utf8);
  }
  return RunAll(request, "check", states, refusals, [&](std::size_t i, const Options&, ReportEntry*) {
    const std::string& text = request.inputs[i].path;
    CheckCounts counts;
    if (!CheckText(request, text, true, &counts)) return Outcome::Failed;
    if (!request.options.quiet) {
      if (counts.errors == 0 && counts.warnings == 0) {
        PrintOut("%s: no problems found\n", text.c_str());
      } else {
        PrintOut("%s: %s, %s\n", text.c_str(), Count(counts.errors, "error").c_str(),
                 Count(counts.warnings, "warning").c_str());
      }
    }
    // gEntry points to the same entry as the unnamed parameter. The report gets the totals, while
    // the single diagnostics are just printed.
    if (gEntry != nullptr && counts.errors + counts.warnings != 0) {
      gEntry->messages.push_back({0, Count(counts.errors, "error") + ", " + Count(counts.warnings, "warning")});
    }
    // Warnings alone do not fail a text; under strict CheckText has already counted them as
    // errors, so this one test covers both modes.
    return counts.errors != 0 ? Outcome::Failed : Outcome::Converted;
  });
}

}  // namespace zamwp_cli
