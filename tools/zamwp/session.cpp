/*
 * Runs the conversion library as its host: a run enters the folder, wires the library's callbacks
 * to variables on its own stack, calls one entry point and turns the result into a RunOutcome.
 * Signals reach a run indirectly: the handler sets a process-wide flag, and the dispatch hook
 * copies it into the stop word the library was given. StartSession comes before the runs, since it
 * applies the host settings and installs the handler. Messages go through PrintOut and PrintErr,
 * which write to the calling thread's capture if it has one, while the progress bar writes
 * straight to standard error.
 */
#include "session.h"

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "codepages.h"
#include "files.h"
#include "zamhost_control.h"
#include "zamwp/zamwp.h"

namespace zamwp_cli {

namespace {

// Nothing here sets it back to 0, so after one signal each later run starts with its stop word
// already at 1.
volatile std::sig_atomic_t gInterrupted = 0;  // the stopping signal, 0 for none

// The signal that asked the tool to stop (SIGINT, SIGTERM or SIGHUP).
extern "C" void OnInterrupt(int signal) {
  // The exit status comes from the first signal: SIGTERM (15) followed by Ctrl-C leaves with 143,
  // not 130.
  if (gInterrupted != 0) {
    // The second one: leave at once, without the run's own clean-up.
    EmergencyCleanup();
    ::_exit(128 + gInterrupted);
  }
  gInterrupted = signal;
}

// Called by UtlDispatch at the library's progress points.
void OnDispatch(void* user) {
  // The stop word is a local of the run, out of the handler's reach, so it is raised here, on the
  // library's own call. It is never lowered.
  if (gInterrupted != 0) *static_cast<std::uint16_t*>(user) = 1;
}

void OnProgress(HWND, unsigned percent, void* user) {
  // Null when no bar was passed, or when a forward run's bar is not shown.
  if (user != nullptr) static_cast<ProgressBar*>(user)->Update(percent);
}

struct MessageLog {
  std::vector<HostMessage> messages;
};

void OnError(std::uint16_t number, const char* insert, void* user) {
  auto* log = static_cast<MessageLog*>(user);
  const HostMessage message{number, insert != nullptr ? insert : ""};
  // A message counts as a repeat only when number and insert both match; the order of first
  // arrival is kept.
  const bool seen = std::any_of(log->messages.begin(), log->messages.end(), [&](const HostMessage& m) {
    return m.number == message.number && m.insert == message.insert;
  });
  if (!seen) log->messages.push_back(message);
}

// Wires the sinks and the hook to this run's stop flag and log, and takes
// them away again when the run is over.
class RunWiring {
 public:
  // The library holds these bare pointers until the destructor clears them, so stop, log and bar
  // must outlive this object. The runs ensure it by declaring it in an inner block.
  RunWiring(std::uint16_t* stop, MessageLog* log, ProgressBar* bar) {
    zamhost::SetDispatchHook(OnDispatch, stop);
    zamhost::SetErrorSink(OnError, log);
    zamhost::SetProgressSink(OnProgress, bar);
  }
  ~RunWiring() {
    zamhost::SetDispatchHook(nullptr, nullptr);
    zamhost::SetErrorSink(nullptr, nullptr);
    zamhost::SetProgressSink(nullptr, nullptr);
  }
  RunWiring(const RunWiring&) = delete;
  RunWiring& operator=(const RunWiring&) = delete;
};

// A run that wrote everything but whose output's last bytes failed to
// reach the file (found when it was closed) converted nothing.
std::uint32_t Checked(std::uint32_t result, std::uint32_t lateFailuresBefore) {
  // The counter is compared, not reset: 4 before and 5 after turns a result of 1 into 0. The
  // caller must read it before the entry point runs.
  return zamhost::LateWriteFailures() != lateFailuresBefore ? 0 : result;
}

RunOutcome Finish(std::uint32_t result, MessageLog* log) {
  RunOutcome outcome;
  outcome.interrupted = gInterrupted != 0;
  // A run stopped before it opened anything still returns 1; an
  // interrupted run never counts as converted.
  outcome.converted = result == 1 && !outcome.interrupted;
  // Empties the log, so this is called once per run, after the wiring is gone or before it was
  // made.
  outcome.messages = std::move(log->messages);
  return outcome;
}

}  // namespace

void SetHostSettings(const Options& options) {
  zamhost::Reset();
  zamhost::SetKeyboardCodePage(options.codePage);
  const CodePage* page = FindCodePage(options.codePage);
  // A code page missing from the table is treated as single-byte.
  zamhost::SetDoubleByte(page != nullptr && page->doubleByte);
  // The tool keeps no record of progress values: archives are large.
  zamhost::SetRecordProgress(false);
}

void StartSession(const Options& options) {
  SetHostSettings(options);

  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Without SA_RESTART a blocking system call may return early with EINTR; without SA_RESETHAND
  // the handler stays installed for the second signal.
  action.sa_flags = 0;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  // A closed output pipe must not end a conversion half-way; writes to it
  // fail instead.
  std::signal(SIGPIPE, SIG_IGN);
}

bool Interrupted() { return gInterrupted != 0; }

// Before any signal this gives 128 + 2 = 130, the value of kExitInterrupted.
int InterruptedStatus() { return 128 + (gInterrupted != 0 ? static_cast<int>(gInterrupted) : SIGINT); }

int InterruptSignal() { return static_cast<int>(gInterrupted); }

namespace {

// Not owned: the Captured must live until EndCapture on the same thread. Captures do not nest, as
// EndCapture sets null and does not bring back an earlier one.
thread_local Captured* gCapture = nullptr;

void Print(FILE* stream, std::string* into, const char* format, std::va_list args) {
  if (into == nullptr) {
    std::vfprintf(stream, format, args);
    return;
  }
  // Formatting uses up a va_list, so the length is measured on a copy and args stays fresh for the
  // real pass.
  std::va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, again);
  va_end(again);
  if (size <= 0) return;
  const std::size_t at = into->size();
  // One byte more than the text, for the terminating NUL vsnprintf writes; the last resize cuts it
  // off. Adding "ab" to 3 bytes grows the string to 6, then trims it to 5.
  into->resize(at + static_cast<std::size_t>(size) + 1);
  std::vsnprintf(into->data() + at, static_cast<std::size_t>(size) + 1, format, args);
  into->resize(at + static_cast<std::size_t>(size));
}

}  // namespace

void BeginCapture(Captured* into) { gCapture = into; }
void EndCapture() { gCapture = nullptr; }
Captured* CurrentCapture() { return gCapture; }

void PrintCaptured(const Captured& lines) {
  if (gCapture != nullptr) {
    gCapture->out += lines.out;
    gCapture->err += lines.err;
    return;
  }
  // Written as raw bytes, since the gathered lines may hold percent signs.
  std::fwrite(lines.out.data(), 1, lines.out.size(), stdout);
  std::fwrite(lines.err.data(), 1, lines.err.size(), stderr);
}

void PrintOut(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  Print(stdout, gCapture != nullptr ? &gCapture->out : nullptr, format, args);
  va_end(args);
}

void PrintErr(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  Print(stderr, gCapture != nullptr ? &gCapture->err : nullptr, format, args);
  va_end(args);
}

ProgressBar::ProgressBar(const Options& options, const std::string& label) : label_(label) {
  if (options.quiet) return;
  shown_ =
      options.progress == ProgressMode::On || (options.progress == ProgressMode::Auto && ::isatty(STDERR_FILENO) == 1);
  constexpr std::size_t kLabelWidth = 28;
  // Keeps the end of a long label: of 40 bytes, the last 25 follow the three dots, 28 in all.
  if (label_.size() > kLabelWidth) label_ = "..." + label_.substr(label_.size() - (kLabelWidth - 3));
  if (shown_) Update(0);
}

ProgressBar::~ProgressBar() { Finish(false); }

void ProgressBar::Update(unsigned percent) {
  if (!shown_) return;
  percent = std::min(percent, 100u);
  // last_ starts at -1, so the constructor's Update(0) does draw.
  if (static_cast<int>(percent) == last_) return;
  last_ = static_cast<int>(percent);
  constexpr unsigned kWidth = 30;
  char bar[kWidth + 1];
  // Rounds down: 50 fills 15 of 30 cells, 99 fills 29, and only 100 fills the bar.
  const unsigned filled = percent * kWidth / 100;
  for (unsigned i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = '\0';
  std::fprintf(stderr, "\r%-28s [%s] %3u%%", label_.c_str(), bar, percent);
  std::fflush(stderr);
  open_ = true;
}

void ProgressBar::Finish(bool success) {
  if (!shown_) return;
  if (success) Update(100);
  if (open_) {
    std::fputc('\n', stderr);
    std::fflush(stderr);
    open_ = false;
  }
  // Makes later calls do nothing, so the destructor adds no second line end after an explicit
  // Finish.
  shown_ = false;
}

RunOutcome RunForward(const std::string& folder, const std::string& fileName, ProgressBar* bar) {
  MessageLog log;
  // Covers a signal that came before the run; later ones arrive through OnDispatch.
  std::uint16_t stop = gInterrupted != 0 ? 1 : 0;
  std::uint32_t result = 0;
  {
    FolderVisit visit(folder);
    // The log is still empty here, so ReportRunFailure falls back to its plain line.
    if (!visit.ok()) return Finish(0, &log);
    // Declared after the visit, so the callbacks are removed before the folder is changed back.
    RunWiring wiring(&stop, &log, bar != nullptr && bar->shown() ? bar : nullptr);
    char tempPath[144] = {};
    std::uint16_t zero = 0;
    ZAMWP_WINDOW window = bar != nullptr && bar->shown() ? static_cast<ZAMWP_WINDOW>(bar) : nullptr;
    const std::uint32_t lateFailures = zamhost::LateWriteFailures();
    result = Checked(ZAMPRESEG2(0, 0, 0, fileName.c_str(), tempPath, &zero, window, &stop), lateFailures);
  }
  return Finish(result, &log);
}

RunOutcome RunBackward(const std::string& folder, const std::string& fileName, ProgressBar* bar) {
  MessageLog log;
  std::uint16_t stop = gInterrupted != 0 ? 1 : 0;
  std::uint32_t result = 0;
  {
    FolderVisit visit(folder);
    if (!visit.ok()) return Finish(0, &log);
    // The backward run reports no percentages; the bar shows 0 until the
    // run is over.
    RunWiring wiring(&stop, &log, bar);
    const std::uint32_t lateFailures = zamhost::LateWriteFailures();
    result = Checked(ZAMPOSTUNSEG2(0, 0, 0, fileName.c_str(), 0, &stop), lateFailures);
  }
  return Finish(result, &log);
}

std::string MessageText(std::uint16_t number, const std::string& insert) {
  switch (number) {
    case 816: return insert + " is not a WordPerfect 5.x document that zamwp can convert";
    case 817: return insert + " was not made by WordPerfect";
    case 818: return insert + " is password-protected; remove the password in WordPerfect first";
    case 819: return insert + " is damaged: a code does not fit its length, or the file ends inside a code";
    default: return std::string();
  }
}

void ReportFailure(const std::string& path, const std::string& what) {
  PrintErr("%s: error: %s\n", path.c_str(), what.c_str());
}

std::vector<HostMessage> ReportRunFailure(const std::string& path, const std::string& runName,
                                          const RunOutcome& outcome) {
  std::vector<HostMessage> reported;
  for (const HostMessage& message : outcome.messages) {
    // The library names the file it was handed; show the user's name.
    std::string insert = message.insert;
    // Matches when the insert is the run name or a leading part of it, so a shortened name is
    // replaced too. An empty insert would match any name, hence the first test.
    if (!insert.empty() && runName.compare(0, insert.size(), insert) == 0) insert = BaseName(path);
    const std::string text = MessageText(message.number, insert);
    // Numbers without a text are skipped; if that leaves nothing, the plain line below is
    // reported, so a failed run always prints something.
    if (text.empty()) continue;
    ReportFailure(path, "message " + std::to_string(message.number) + ": " + text);
    reported.push_back({message.number, text});
  }
  if (reported.empty()) {
    const std::string text =
        "the conversion failed: the library could not read or write its files (is there room on the disk?)";
    ReportFailure(path, text);
    reported.push_back({0, text});
  }
  return reported;
}

void ReportInterrupted(const std::string& path) {
  ReportFailure(path, "interrupted; nothing was written for this file");
}

}  // namespace zamwp_cli
