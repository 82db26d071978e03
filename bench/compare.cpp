// The comparison that the benchmark goals are stated in: for each kind of
// document, forward and backward through the entry points (in this
// process) and through the command-line tool, and cp of the same files,
// and dd with 8 KiB blocks (the floor of a program that reads and writes
// through 8 KiB blocks), alternating, several runs each; medians, ratios to
// cp and to dd of the direction's input, and the peak
// resident memory of one conversion in a process of its own.
//
//   zamwp_bench_compare [--runs N] [--sizes 16k,64m] [--kinds text,code,...]
//                       [--tool PATH] [--keep DIR]
//   zamwp_bench_compare --one forward|backward PATH [--dbcs]   (one run)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench_util.h"
#include "docgen.h"
#include "zamhost_control.h"

extern char** environ;

namespace {

// RunProcess fills in the seconds and MeasureProcess the memory; the other field stays 0. ok means
// that the command ran and exited with 0.
struct ProcessResult {
  bool ok = false;
  double seconds = 0;
  long maxRssKiB = 0;
};

// Runs argv[0] with its arguments, output to /dev/null; wall time from
// start to exit.
ProcessResult RunProcess(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers lead into the caller's strings, which must stay unchanged until the child has
  // started.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  ProcessResult r;
  // The clock starts before the spawn, so the figure holds process start and exit as well, which
  // the in-process figures do not.
  const double t0 = zb::Now();
  pid_t pid = 0;
  // The p variant searches PATH, which is how plain "cp" and "dd" are found. It returns an error
  // number, 0 for success.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return r;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return r;
  r.seconds = zb::Now() - t0;
  // A child ended by a signal fails here too, since WIFEXITED is false for it.
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

// As above with the child's peak resident memory. The child is started
// by a fresh process of this program (--measure), since a child forked from
// this one would take this process's size for its own peak.
ProcessResult MeasureProcess(const std::string& self, const std::vector<std::string>& args, bool keepErrors = false) {
  // Builds "self --measure keep|quiet COMMAND...", the form that RunMeasure takes apart again: the
  // mode in argv[2], the command from argv[3] on.
  std::vector<std::string> launcher{self, "--measure", keepErrors ? "keep" : "quiet"};
  launcher.insert(launcher.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (const std::string& a : launcher) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  ProcessResult r;
  if (::pipe(fds) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The launcher's standard output becomes the pipe, through which the line with the two numbers
  // comes back.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return r;
  }
  char buffer[64] = {};
  std::size_t used = 0;
  // Reads until end of file, which comes only because this process has closed its own write end
  // above; with that still open, read would wait forever.
  for (;;) {
    // One byte is held back so that the zero-filled buffer stays terminated for sscanf.
    const ssize_t got = ::read(fds[0], buffer + used, sizeof buffer - 1 - used);
    if (got <= 0) break;
    used += static_cast<std::size_t>(got);
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  int exitCode = -1;
  // Both numbers must arrive: "20480 0" gives 20480 KiB and ok. A launcher that fails before
  // printing leaves ok false.
  if (std::sscanf(buffer, "%ld %d", &r.maxRssKiB, &exitCode) == 2) r.ok = exitCode == 0;
  return r;
}

// --measure keep|quiet COMMAND...: runs the command and prints its peak
// resident memory in KiB and its exit code.
int RunMeasure(int argc, char** argv) {
  if (argc < 4) return 2;
  const bool keepErrors = std::strcmp(argv[2], "keep") == 0;
  // A fork is harmless to the figure here, because this process is freshly started and small; the
  // command then replaces the child's image.
  const pid_t pid = ::fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_WRONLY);
    // Standard output is silenced in either mode, since it is the pipe that carries the figures
    // and any text from the command would spoil them. Errors can be kept, so that the message from
    // RunOne about blocks left over gets through.
    if (devnull >= 0) {
      ::dup2(devnull, 1);
      if (!keepErrors) ::dup2(devnull, 2);
    }
    ::execvp(argv[3], argv + 3);
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  // wait4 gives the usage of this one child; on Linux ru_maxrss is in KiB.
  if (::wait4(pid, &status, 0, &usage) != pid) return 1;
  // 128 stands for a command ended by a signal, and 127 comes from a failed exec. The command's
  // own failure travels in this line, so the return value is 0 all the same.
  std::printf("%ld %d\n", usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128);
  return 0;
}

// Takes a copy because it sorts, which leaves the caller's list in run order. With an even count
// it averages the middle two: 1, 2, 4, 9 gives 3.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Start may equal the length after a trailing comma; that pass finds an empty part, drops it and
  // ends. "16k,,64m" gives two parts, and an empty string gives none.
  while (start <= s.size()) {
    const std::size_t comma = s.find(',', start);
    const std::size_t end = comma == std::string::npos ? s.size() : comma;
    if (end > start) parts.push_back(s.substr(start, end - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

std::string SizeLabel(std::size_t size) {
  // Only whole multiples get the larger unit: 65536 becomes "64 KiB", but 1536 stays "1536 B".
  if (size >= (1u << 20) && size % (1u << 20) == 0) return std::to_string(size >> 20) + " MiB";
  if (size >= 1024 && size % 1024 == 0) return std::to_string(size >> 10) + " KiB";
  return std::to_string(size) + " B";
}

// The tool's command lines: a document to tagged text beside it
// ("X.$$$"), and tagged text back into the document in place, as the
// workbench does; with its progress bar drawn (to /dev/null), so that the
// bar's cost is in the figures.
std::vector<std::string> ToolCommand(const std::string& tool, bool forward, const std::string& path, bool dbcs) {
  std::vector<std::string> args{tool, forward ? "to-text" : "to-doc", "--progress"};
  if (!forward) args.push_back("--in-place");
  // The code page matters only on the way back to a document, as with PrepareHost for the
  // in-process runs.
  if (dbcs && !forward) {
    args.push_back("--codepage");
    args.push_back("932");
  }
  args.push_back(path);
  return args;
}

int RunOne(int argc, char** argv) {
  // --one forward|backward PATH [--dbcs]
  if (argc < 4) return 2;
  const std::string direction = argv[2];
  const std::string path = argv[3];
  const bool dbcs = argc > 4 && std::strcmp(argv[4], "--dbcs") == 0;
  zb::PrepareHost(dbcs);
  // Everything but the conversion has been done by now, so the peak memory of this run is the
  // baseline for the others. PATH must still be given, to pass the argument count check.
  if (direction == "none") return 0;
  // Any word other than "forward" runs backward.
  const bool ok = direction == "forward" ? zb::ForwardOnce(path) : zb::BackwardOnce(path);
  // A conversion releases all it took: anything else shows in the memory
  // figures, so say so.
  if (zamhost::LiveAllocations() != 0 || zamhost::OpenFiles() != 0) {
    std::fprintf(stderr, "%s run left %ld blocks and %ld files open\n", direction.c_str(), zamhost::LiveAllocations(),
                 zamhost::OpenFiles());
  }
  return ok ? 0 : 1;
}

// Results for one kind at one size. The lists hold seconds, one entry per run. A memory figure of
// -1 means that the measurement failed, and 0 that it was not attempted.
struct Row {
  std::string kind;
  std::size_t size = 0;
  std::uint64_t documentBytes = 0;
  std::uint64_t textBytes = 0;
  std::vector<double> cpDocument, cpText, ddDocument, ddText, forward, backward, toolForward, toolBackward;
  // Once one of these turns false, the later rounds skip that conversion and its column no longer
  // shows a time.
  bool forwardOk = true, backwardOk = true, toolForwardOk = true, toolBackwardOk = true;
  bool roundTrip = false;
  long rssForward = 0, rssBackward = 0, rssToolForward = 0, rssToolBackward = 0;
};

// Failure is checked first, so the runs timed before it are not printed as if they were a result.
// The lists are in seconds: 0.0123 prints as "12.3".
std::string Ms(const std::vector<double>& v, bool ok) {
  if (!ok) return "failed";
  if (v.empty()) return "-";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", Median(v) * 1000);
  return buffer;
}

// Divides the medians rather than taking the median of the ratios. An empty or zero base gives
// "-", which avoids a division by zero.
std::string Ratio(const std::vector<double>& v, const std::vector<double>& base, bool ok) {
  if (!ok || v.empty() || base.empty() || Median(base) <= 0) return "-";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", Median(v) / Median(base));
  return buffer;
}

}  // namespace

int main(int argc, char** argv) {
  // These two modes are how the program starts itself for the memory figures, so they are handled
  // before the ordinary options, which would reject them.
  if (argc >= 2 && std::strcmp(argv[1], "--one") == 0) return RunOne(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "--measure") == 0) return RunMeasure(argc, argv);

  int runs = 7;
  std::vector<std::string> sizes{"16k", "64m"};
  std::vector<std::string> kinds{"text", "code", "embedded", "dbcs"};
  std::string tool;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--runs" && hasValue) {
      // atoi gives 0 for text that is no number, so that and negative values become one run.
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--sizes" && hasValue) {
      sizes = Split(argv[++i]);
    } else if (a == "--kinds" && hasValue) {
      kinds = Split(argv[++i]);
    } else if (a == "--tool" && hasValue) {
      tool = argv[++i];
    } else if (a == "--keep" && hasValue) {
      keep = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: zamwp_bench_compare [--runs N] [--sizes 16k,64m] [--kinds text,code,embedded,dbcs]"
                   " [--tool PATH] [--keep DIR]\n");
      return 2;
    }
  }
  // This program again, for the runs in processes of their own.
  char selfPath[4096] = {};
  // readlink does not terminate the string, hence the explicit length. A real path is wanted
  // because MeasureProcess starts it without a PATH search; argv[0] is only the fallback.
  const ssize_t selfLength = ::readlink("/proc/self/exe", selfPath, sizeof selfPath - 1);
  const std::string self = selfLength > 0 ? std::string(selfPath, static_cast<std::size_t>(selfLength)) : argv[0];
  // A folder given with --keep is used as it stands: it is not created here, and not removed at
  // the end.
  const std::string dir = keep.empty() ? zb::MakeScratchDir("compare") : keep;
  if (dir.empty()) {
    std::perror("scratch folder");
    return 1;
  }

  std::vector<Row> rows;
  for (const std::string& kindName : kinds) {
    zb::DocKind kind{};
    if (!zb::ParseKind(kindName, &kind)) {
      std::fprintf(stderr, "unknown kind %s\n", kindName.c_str());
      return 2;
    }
    for (const std::string& sizeText : sizes) {
      const std::size_t size = zb::ParseSize(sizeText);
      // ParseSize returns 0 for text it cannot read, so a size of 0 is refused as well.
      if (size == 0) {
        std::fprintf(stderr, "bad size %s\n", sizeText.c_str());
        return 2;
      }
      Row row;
      row.kind = kindName;
      row.size = size;
      const bool dbcs = kind == zb::DocKind::DoubleByte;
      // For text at 16k the files are text-16k.wp, its forward output text-16k.$$$ and the kept
      // tagged text text-16k.txt. The work and copy files are shared by all rows.
      const std::string stem = dir + "/" + kindName + "-" + sizeText;
      const std::string document = stem + ".wp";
      const std::string text = stem + ".txt";
      const std::string out = zb::TaggedTextPath(document);
      const std::string work = dir + "/work.wp";
      const std::string copy = dir + "/copy.bin";
      std::fprintf(stderr, "generating %s %s\n", kindName.c_str(), SizeLabel(size).c_str());
      if (!zb::WriteWholeFile(document, zb::MakeDocument(kind, size))) {
        std::perror(document.c_str());
        return 1;
      }
      row.documentBytes = zb::FileSize(document);
      zb::PrepareHost(false);
      // An untimed first run that makes the tagged text for everything after it. The rename takes
      // it off the output path, which the later forward runs delete and write again.
      row.forwardOk = zb::ForwardOnce(document) && std::rename(out.c_str(), text.c_str()) == 0;
      row.textBytes = zb::FileSize(text);
      row.backwardOk = row.forwardOk;
      if (row.forwardOk && zb::CopyWholeFile(text, work)) {
        zb::PrepareHost(dbcs);
        row.backwardOk = zb::BackwardOnce(work);
        // Compared with the generated document byte for byte, once per row and outside the timed
        // rounds.
        row.roundTrip = row.backwardOk && zb::SameContents(work, document);
      }
      // Without --tool both are false, which skips the tool runs below and puts "-" in their
      // columns.
      row.toolForwardOk = row.toolBackwardOk = !tool.empty();

      std::fprintf(stderr, "measuring %s %s:", kindName.c_str(), SizeLabel(size).c_str());
      // Each round times every command once, so a slow spell of the machine falls on all columns
      // rather than on one.
      for (int r = 0; r < runs; ++r) {
        std::fprintf(stderr, " %d", r + 1);
        // Removed before each cp and dd, so that both create a new file instead of overwriting an
        // old one.
        zb::RemoveFile(copy);
        ProcessResult p = RunProcess({"cp", document, copy});
        if (p.ok) row.cpDocument.push_back(p.seconds);
        zb::RemoveFile(copy);
        p = RunProcess({"dd", "if=" + document, "of=" + copy, "bs=8k"});
        if (p.ok) row.ddDocument.push_back(p.seconds);
        zb::RemoveFile(copy);
        if (row.forwardOk) {
          p = RunProcess({"cp", text, copy});
          if (p.ok) row.cpText.push_back(p.seconds);
          zb::RemoveFile(copy);
          p = RunProcess({"dd", "if=" + text, "of=" + copy, "bs=8k"});
          if (p.ok) row.ddText.push_back(p.seconds);
          zb::RemoveFile(copy);
          zb::RemoveFile(out);
          zb::PrepareHost(false);
          double t0 = zb::Now();
          row.forwardOk = zb::ForwardOnce(document);
          // Recorded even when the run failed; the flag set just before then makes Ms and Ratio
          // ignore the list.
          row.forward.push_back(zb::Now() - t0);
        }
        // The backward run changes the file in place, so every run gets its own copy of the text,
        // made before the clock starts.
        if (row.backwardOk && zb::CopyWholeFile(text, work)) {
          zb::PrepareHost(dbcs);
          const double t0 = zb::Now();
          row.backwardOk = zb::BackwardOnce(work);
          row.backward.push_back(zb::Now() - t0);
        }
        if (row.toolForwardOk) {
          zb::RemoveFile(out);
          p = RunProcess(ToolCommand(tool, true, document, dbcs));
          row.toolForwardOk = p.ok;
          row.toolForward.push_back(p.seconds);
        }
        // Depends on the in-process forward run too, since that is what produced the text.
        if (row.toolBackwardOk && row.forwardOk && zb::CopyWholeFile(text, work)) {
          p = RunProcess(ToolCommand(tool, false, work, dbcs));
          row.toolBackwardOk = p.ok;
          row.toolBackward.push_back(p.seconds);
        }
      }
      std::fprintf(stderr, "\n");
      // Peak memory of one conversion in a process of its own.
      if (row.forwardOk) {
        zb::RemoveFile(out);
        // self stands here twice: first as the launcher that measures, then as the command it
        // starts. The last argument keeps the error stream open for the message from RunOne.
        const ProcessResult p = MeasureProcess(self, {self, "--one", "forward", document}, true);
        row.rssForward = p.ok ? p.maxRssKiB : -1;
      }
      if (row.backwardOk && zb::CopyWholeFile(text, work)) {
        std::vector<std::string> args{self, "--one", "backward", work};
        if (dbcs) args.push_back("--dbcs");
        const ProcessResult p = MeasureProcess(self, args, true);
        row.rssBackward = p.ok ? p.maxRssKiB : -1;
      }
      if (row.toolForwardOk) {
        zb::RemoveFile(out);
        const ProcessResult p = MeasureProcess(self, ToolCommand(tool, true, document, dbcs));
        row.rssToolForward = p.ok ? p.maxRssKiB : -1;
      }
      // The timed rounds have consumed the work file, so this measurement needs another copy.
      if (row.toolBackwardOk && zb::CopyWholeFile(text, work)) {
        const ProcessResult p = MeasureProcess(self, ToolCommand(tool, false, work, dbcs));
        row.rssToolBackward = p.ok ? p.maxRssKiB : -1;
      }
      // The document and its tagged text stay, so that a folder given with --keep holds both.
      zb::RemoveFile(out);
      zb::RemoveFile(work);
      rows.push_back(row);
    }
  }
  // The "-" only fills the place of PATH.
  const ProcessResult idle = MeasureProcess(self, {self, "--one", "none", "-"});

  char date[64];
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", std::localtime(&now));
  // The tables go to standard output and the progress notes to the error stream, so the result can
  // be redirected alone.
  std::printf("ZAMWP benchmark, %s, %ld cores, %d runs each, medians in ms; x cp = time / cp of the document\n", date,
              sysconf(_SC_NPROCESSORS_ONLN), runs);
  std::printf("%-9s %-7s %9s %9s | %8s %8s %6s | %8s %8s %6s | %9s %6s | %9s %6s | %s\n", "document", "size", "doc MiB",
              "text MiB", "cp doc", "forward", "x cp", "cp text", "backward", "x cp", "tool fwd", "x cp", "tool bwd",
              "x cp", "round trip");
  // Both directions are divided by the cp of the document here; the cp of the text is shown for
  // its own sake. The dd table below divides backward by the dd of the text instead, so the two
  // ratios are not on the same base.
  for (const Row& r : rows) {
    std::printf("%-9s %-7s %9.2f %9.2f | %8s %8s %6s | %8s %8s %6s | %9s %6s | %9s %6s | %s\n", r.kind.c_str(),
                SizeLabel(r.size).c_str(), r.documentBytes / 1048576.0, r.textBytes / 1048576.0,
                Ms(r.cpDocument, true).c_str(), Ms(r.forward, r.forwardOk).c_str(),
                Ratio(r.forward, r.cpDocument, r.forwardOk).c_str(), Ms(r.cpText, true).c_str(),
                Ms(r.backward, r.backwardOk).c_str(), Ratio(r.backward, r.cpDocument, r.backwardOk).c_str(),
                tool.empty() ? "-" : Ms(r.toolForward, r.toolForwardOk).c_str(),
                Ratio(r.toolForward, r.cpDocument, r.toolForwardOk).c_str(),
                tool.empty() ? "-" : Ms(r.toolBackward, r.toolBackwardOk).c_str(),
                Ratio(r.toolBackward, r.cpDocument, r.toolBackwardOk).c_str(),
                !r.backwardOk ? "-"
                : r.roundTrip ? "identical"
                              : "differs");
  }
  std::printf("\nAgainst dd bs=8k of each direction's input (forward: the document, backward: the tagged text)\n");
  std::printf("%-9s %-7s | %8s %8s %6s | %8s %8s %6s | %6s %6s\n", "document", "size", "dd doc", "forward", "x dd",
              "dd text", "backward", "x dd", "tool f", "tool b");
  for (const Row& r : rows) {
    std::printf("%-9s %-7s | %8s %8s %6s | %8s %8s %6s | %6s %6s\n", r.kind.c_str(), SizeLabel(r.size).c_str(),
                Ms(r.ddDocument, true).c_str(), Ms(r.forward, r.forwardOk).c_str(),
                Ratio(r.forward, r.ddDocument, r.forwardOk).c_str(), Ms(r.ddText, true).c_str(),
                Ms(r.backward, r.backwardOk).c_str(), Ratio(r.backward, r.ddText, r.backwardOk).c_str(),
                Ratio(r.toolForward, r.ddDocument, r.toolForwardOk).c_str(),
                Ratio(r.toolBackward, r.ddText, r.toolBackwardOk).c_str());
  }
  std::printf("\nPeak resident memory, KiB (a process that converts nothing: %ld)\n", idle.maxRssKiB);
  std::printf("%-9s %-7s %9s %9s %9s %9s\n", "document", "size", "forward", "backward", "tool fwd", "tool bwd");
  // Subtract the idle figure from the heading to see what an in-process conversion adds to the
  // bare program. The tool columns come from another executable, so that baseline is not theirs.
  for (const Row& r : rows) {
    std::printf("%-9s %-7s %9ld %9ld %9ld %9ld\n", r.kind.c_str(), SizeLabel(r.size).c_str(), r.rssForward,
                r.rssBackward, r.rssToolForward, r.rssToolBackward);
  }
  if (keep.empty()) zb::RemoveTree(dir);
  return 0;
}
