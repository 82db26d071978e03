// The tool as the library's host: the keyboard code page, the error and
// progress sinks, the dispatch hook that carries Ctrl-C into the run's stop
// flag, and one call of an entry point on a bare file name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zamwp_cli {

enum class ProgressMode { Auto, On, Off };
// The tagged text in the code page, in UTF-8, or in UTF-8 when it plainly is.
enum class TextEncoding { CodePage, Utf8, Auto };

struct Options {
  unsigned codePage = 437;
  TextEncoding encoding = TextEncoding::CodePage;
  bool encodingGiven = false;  // --encoding was on the command line
  ProgressMode progress = ProgressMode::Auto;
  bool quiet = false;
};

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

// The host layer's settings for the options (code page, double-byte code
// page), on the calling thread: they belong to the thread that sets them.
void SetHostSettings(const Options& options);
// Applies the options to the host layer and installs the Ctrl-C handler.
void StartSession(const Options& options);
// Whether Ctrl-C was pressed (or SIGTERM or SIGHUP came): the run stops
// at its next progress point.
bool Interrupted();
// The exit status for it: 130 for Ctrl-C, 128 + the signal otherwise.
int InterruptedStatus();
// The signal that asked to stop, 0 for none.
int InterruptSignal();

// The lines one input gives, gathered while a capture is on so that they
// can be written whole, in input order, whatever job converted it.
struct Captured {
  std::string out;
  std::string err;
};
// Gathers what PrintOut and PrintErr print on this thread into *into until
// EndCapture.
void BeginCapture(Captured* into);
void EndCapture();
Captured* CurrentCapture();
// Prints lines gathered before, as PrintOut and PrintErr would.
void PrintCaptured(const Captured& lines);
// printf to standard output or standard error, or into the capture.
void PrintOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintErr(const char* format, ...) __attribute__((format(printf, 1, 2)));

struct HostMessage {
  std::uint16_t number;
  std::string insert;
};

struct RunOutcome {
  bool converted = false;             // the entry point returned 1 and no Ctrl-C came
  bool interrupted = false;           // Ctrl-C came before or during the run
  std::vector<HostMessage> messages;  // host messages of the run, each once
};

// A progress bar on standard error for one document, shown only when the
// options and the terminal ask for it.
class ProgressBar {
 public:
  ProgressBar(const Options& options, const std::string& label);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  bool shown() const { return shown_; }
  void Update(unsigned percent);
  // Ends the bar's line; a successful run shows 100 first.
  void Finish(bool success);

 private:
  bool shown_ = false;
  bool open_ = false;
  int last_ = -1;
  std::string label_;
};

// Runs the forward run on fileName inside folder (the library sees the bare
// name). The tagged text is then folder/TempNameOf(fileName).
RunOutcome RunForward(const std::string& folder, const std::string& fileName, ProgressBar* bar);
// Runs the backward run in place on folder/fileName.
RunOutcome RunBackward(const std::string& folder, const std::string& fileName, ProgressBar* bar);

// The tool's text of a host message, with the insert in it; empty for
// numbers that are not the conversion errors 816..819.
std::string MessageText(std::uint16_t number, const std::string& insert);

// Failure reports on standard error: "PATH: error: WHAT", the form of
// the check's "PATH:LINE:COL: error: WHAT" where there is no position.
void ReportFailure(const std::string& path, const std::string& what);
// The host messages of a failed run, each once, or a plain failure line.
// runName is the name the library saw, shown as the real file name.
// Returns what it reported: each message's number and text (number 0 for
// the plain line).
std::vector<HostMessage> ReportRunFailure(const std::string& path, const std::string& runName,
                                          const RunOutcome& outcome);
void ReportInterrupted(const std::string& path);

}  // namespace zamwp_cli
