#include "commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include "check/checker.h"
#include "check/locate.h"
#include "encoding.h"
#include "files.h"
#include "inputs.h"
#include "verdict.h"
#include "wpscan.h"

namespace zamwp_cli {

namespace {

// The name the library gets when the file's own name does not suit it.
constexpr const char* kAliasName = "document.wp";

std::string ErrorText(int error) { return std::strerror(error); }

// Empty when the file can be handed to a run, otherwise why not.
std::string CheckInput(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return "no such file";
    return "cannot be read: " + ErrorText(errno);
  }
  if (S_ISDIR(st.st_mode)) return "is a folder, not a file";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  if (::access(path.c_str(), R_OK) != 0) return "cannot be read: " + ErrorText(errno);
  // The library counts positions in signed 32 bits.
  if (st.st_size >= 0x80000000LL) return "is too large: zamwp converts files of less than 2 GiB";
  return {};
}

// Empty when the output path can be written to, otherwise why not.
std::string CheckOutput(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "the output " + path + " is a folder";
  return {};
}

bool MakePrivate(PrivateFolder* folder, const std::string& parent, const std::string& path) {
  if (folder->Create(parent)) return true;
  const int error = errno;
  if (error == ENOENT || error == ENOTDIR) {
    ReportFailure(path, "the folder " + parent + " does not exist");
  } else {
    ReportFailure(path, "cannot write in the folder " + parent + ": " + ErrorText(error));
  }
  return false;
}

std::string RunNameFor(const std::string& fileName) {
  return UsableRunName(fileName) ? fileName : std::string(kAliasName);
}

// Puts the input into the private folder under runName; reports failures.
bool Stage(PrivateFolder* folder, const std::string& input, const std::string& runName) {
  folder->Track(runName);
  folder->Track(TempNameOf(runName));
  if (PlaceInput(input, folder->File(runName))) return true;
  ReportFailure(input, "cannot be copied into the folder " + DirName(folder->path()) + ": " + ErrorText(errno));
  return false;
}

bool Place(const std::string& source, const std::string& target, const std::string& input) {
  if (MoveOnto(source, target)) return true;
  ReportFailure(input, "cannot write " + target + ": " + ErrorText(errno));
  return false;
}

std::string Hex(std::uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", byte);
  return text;
}

void ReportDifference(const std::string& path, const std::string& original, const std::string& rebuilt) {
  const std::size_t common = std::min(original.size(), rebuilt.size());
  std::size_t at = 0;
  while (at < common && original[at] == rebuilt[at]) ++at;
  const WpScan scan = ScanDocument(original);

  std::printf("%s: differs after the round trip\n", path.c_str());
  if (at < common) {
    std::printf("  first difference at byte %zu (0x%zx): original %s, rebuilt %s\n", at, at,
                Hex(static_cast<std::uint8_t>(original[at])).c_str(),
                Hex(static_cast<std::uint8_t>(rebuilt[at])).c_str());
    std::printf("  %s\n", DescribeOffset(scan, at).c_str());
  } else if (rebuilt.size() < original.size()) {
    std::printf("  the rebuilt file ends early, at byte %zu; the original goes on\n", at);
    std::printf("  %s\n", DescribeOffset(scan, at).c_str());
  } else {
    std::printf("  the rebuilt file goes on after the end of the original, at byte %zu\n", at);
  }
  std::printf("  original %zu bytes, rebuilt %zu bytes\n", original.size(), rebuilt.size());
  const std::vector<LossyCount> lossy = LossyCodes(scan);
  if (lossy.empty()) {
    std::printf("  every code of the document normally travels byte for byte\n");
    return;
  }
  std::printf("  codes of the document that do not travel byte for byte:\n");
  for (const LossyCount& l : lossy) {
    std::printf("    %s x%zu: %s\n", l.name.c_str(), l.count, TravelReason(l.travel));
  }
}

// Stages input under runName in a private folder beside the result and
// runs one conversion there with a progress bar: kExitOk when it converted;
// kExitFailed or kExitInterrupted, already reported, when not.
using FailureReport = void (*)(const Options& options, const std::string& input, const std::string& runName,
                               const RunOutcome& outcome, PrivateFolder* folder);

void ReportFailedRun(const Options&, const std::string& input, const std::string& runName, const RunOutcome& outcome,
                     PrivateFolder*) {
  ReportRunFailure(input, runName, outcome);
}

// A failed backward run, named by the line, column and tag where the same
// steps stop; a code too long for its length is said so, not "damaged".
void ReportFailedBackwardRun(const Options& options, const std::string& input, const std::string& runName,
                             const RunOutcome& outcome, PrivateFolder* folder) {
  const std::string scratch = ".located.wp";
  folder->Track(scratch);
  const zamwp_text::BackwardStop stop = zamwp_text::LocateBackwardStop(input, folder->File(scratch));
  if (!stop.tooLong) ReportRunFailure(input, runName, outcome);
  std::string text;
  if (stop.rc == 0 || !ReadWholeFile(input, &text)) return;
  const zamwp_text::TaggedText read(text, options.codePage == 932);
  const zamwp_text::Position at = read.PositionOf(std::min(stop.offset, text.size()));
  std::fprintf(stderr, "%s:%zu:%zu: error: %s\n", input.c_str(), at.line, at.column,
               zamwp_text::DescribeBackwardStop(stop).c_str());
}

int ConvertStaged(const Options& options, const std::string& input, const std::string& resultFolder,
                  const std::string& runName, RunOutcome (*run)(const std::string&, const std::string&, ProgressBar*),
                  PrivateFolder* folder, FailureReport reportFailure = ReportFailedRun) {
  if (!MakePrivate(folder, resultFolder, input) || !Stage(folder, input, runName)) return kExitFailed;
  // The backward run reads the code page: a UTF-8 text is turned into it first.
  if (run == RunBackward && DecodeStagedText(options, input, folder, runName) != kExitOk) return kExitFailed;
  RunOutcome outcome;
  {
    ProgressBar bar(options, BaseName(input));
    outcome = run(folder->path(), runName, &bar);
    bar.Finish(outcome.converted);
  }
  if (outcome.interrupted) {
    ReportInterrupted(input);
    return kExitInterrupted;
  }
  if (!outcome.converted) {
    reportFailure(options, input, runName, outcome, folder);
    return kExitFailed;
  }
  return kExitOk;
}

struct CheckCounts {
  std::size_t errors = 0;
  std::size_t warnings = 0;
};

// Checks one tagged text and prints what the check says, one line each, to
// stream; with strict every warning is printed and counted as an error.
// False, reported, when the text cannot be read.
bool CheckText(const Request& request, const std::string& path, std::FILE* stream, CheckCounts* counts) {
  std::string text;
  if (!ReadWholeFile(path, &text)) {
    ReportFailure(path, "cannot be read: " + ErrorText(errno));
    return false;
  }
  if (!DecodeTextForCheck(request.options, path, &text)) return false;
  zamwp_text::CheckOptions options;
  options.codePage = request.options.codePage;
  for (zamwp_text::Diagnostic& d : zamwp_text::CheckTaggedText(text, options)) {
    if (request.strict) d.severity = zamwp_text::Severity::Error;
    if (d.severity == zamwp_text::Severity::Error) {
      ++counts->errors;
    } else {
      ++counts->warnings;
      if (request.options.quiet) continue;
    }
    std::fprintf(stream, "%s\n", zamwp_text::FormatDiagnostic(path, d).c_str());
  }
  return true;
}

std::string Count(std::size_t n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

}  // namespace

int Check(const Request& request) {
  int status = kExitOk;
  for (const std::string& text : request.files) {
    if (Interrupted()) {
      ReportInterrupted(text);
      return kExitInterrupted;
    }
    const std::string why = CheckInput(text);
    if (!why.empty()) {
      ReportFailure(text, why);
      status = kExitFailed;
      continue;
    }
    // What to-doc refuses is no tagged text to check either: one line, not
    // a message for every byte of a document.
    if (const std::string notText = NotTaggedText(text, request.options.encoding != TextEncoding::CodePage);
        !notText.empty()) {
      std::fprintf(stderr, "zamwp: %s\n", notText.c_str());
      status = kExitFailed;
      continue;
    }
    CheckCounts counts;
    if (!CheckText(request, text, stdout, &counts)) {
      status = kExitFailed;
      continue;
    }
    if (counts.errors != 0) status = kExitFailed;
    if (request.options.quiet) continue;
    if (counts.errors == 0 && counts.warnings == 0) {
      std::printf("%s: no problems found\n", text.c_str());
    } else {
      std::printf("%s: %s, %s\n", text.c_str(), Count(counts.errors, "error").c_str(),
                  Count(counts.warnings, "warning").c_str());
    }
  }
  std::fflush(stdout);
  return status;
}

int ToText(const Request& request) {
  int status = kExitOk;
  std::vector<std::string> written;
  for (std::size_t i = 0; i < request.files.size(); ++i) {
    const std::string& document = request.files[i];
    if (Interrupted()) {
      ReportInterrupted(document);
      return kExitInterrupted;
    }
    std::string why = CheckInput(document);
    const std::string target = !request.output.empty()   ? request.output
                               : !request.outDir.empty() ? request.outDir + "/" + TempNameOf(BaseName(document))
                                                         : TempPathOf(document);
    if (why.empty() && SameFile(target, document)) {
      why = request.output.empty() ? "its tagged text would replace the document itself (" + target +
                                         "); give the tagged text another name with -o"
                                   : "-o names the document itself; give the tagged text another name";
    }
    for (std::size_t j = 0; why.empty() && j < request.files.size(); ++j) {
      if (j != i && SameFile(target, request.files[j])) {
        why = "its tagged text " + target + " would replace " + request.files[j] + ", which this call converts too";
      }
    }
    for (const std::string& earlier : written) {
      if (why.empty() && SameFile(target, earlier)) {
        why = "an earlier document of this call wrote its tagged text to " + target + " already";
      }
    }
    if (why.empty()) why = CheckOutput(target);
    if (why.empty() && !request.force && IsWordPerfectFile(target)) {
      why = "its tagged text would replace " + target +
            ", which is a WordPerfect document: give the text another name with -o, or --force to replace it";
    }
    if (!why.empty()) {
      ReportFailure(document, why);
      status = kExitFailed;
      continue;
    }

    PrivateFolder folder;
    const std::string runName = RunNameFor(BaseName(document));
    const int converted = ConvertStaged(request.options, document, DirName(target), runName, RunForward, &folder);
    if (converted == kExitInterrupted) return converted;
    if (converted != kExitOk) {
      status = converted;
      continue;
    }
    if (EncodeWrittenText(request.options, document, &folder, TempNameOf(runName)) != kExitOk ||
        !Place(folder.File(TempNameOf(runName)), target, document)) {
      status = kExitFailed;
      continue;
    }
    written.push_back(target);
    if (!request.options.quiet) std::printf("%s: tagged text written to %s\n", document.c_str(), target.c_str());
  }
  return status;
}

// Where to-doc puts the document of a text: -o, the text itself with
// --in-place, else a new file named by DocumentNameOf in --out-dir or
// beside the text.
std::string DocumentTarget(const Request& request, const std::string& text) {
  if (request.inPlace) return text;
  if (!request.output.empty()) return request.output;
  const std::string name = DocumentNameOf(BaseName(text));
  if (!request.outDir.empty()) return request.outDir + "/" + name;
  const std::string folder = DirName(text);
  return text.find('/') == std::string::npos ? name : folder + "/" + name;
}

int ToDoc(const Request& request) {
  int status = kExitOk;
  const bool chosenName = request.output.empty() && !request.inPlace;
  std::vector<std::string> written;
  for (std::size_t i = 0; i < request.files.size(); ++i) {
    const std::string& text = request.files[i];
    if (Interrupted()) {
      ReportInterrupted(text);
      return kExitInterrupted;
    }
    std::string why = CheckInput(text);
    // A file that is no tagged text is named first, whatever else is wrong;
    // the sentence names the file itself, so it stands alone on its line.
    if (const std::string notText =
            why.empty() ? NotTaggedText(text, request.options.encoding != TextEncoding::CodePage) : std::string();
        !notText.empty()) {
      std::fprintf(stderr, "zamwp: %s\n", notText.c_str());
      status = kExitFailed;
      continue;
    }
    const std::string target = DocumentTarget(request, text);
    if (why.empty() && !request.inPlace && SameFile(target, text)) {
      why = request.output.empty() ? "its document would be " + target +
                                         ", the tagged text's own name: name the document with -o, or give "
                                         "--in-place to replace the text by it"
                                   : "-o names the tagged text itself; give --in-place to replace the text by its "
                                     "document";
    }
    for (std::size_t j = 0; why.empty() && j < i; ++j) {
      if (SameFile(text, request.files[j])) why = "is named twice; it was converted already";
    }
    for (std::size_t j = 0; why.empty() && !request.inPlace && j < request.files.size(); ++j) {
      if (j != i && SameFile(target, request.files[j])) {
        why = "its document " + target + " would replace " + request.files[j] + ", which this call converts too";
      }
    }
    for (const std::string& earlier : written) {
      if (why.empty() && SameFile(target, earlier)) {
        why = "an earlier text of this call wrote its document to " + target + " already";
      }
    }
    if (why.empty()) why = CheckOutput(target);
    if (why.empty() && chosenName && !request.force && ::access(target.c_str(), F_OK) == 0) {
      why = "its document would be " + target +
            ", which exists already and is left alone: name the document with -o, or give --force to replace it";
    }
    if (!why.empty()) {
      ReportFailure(text, why);
      status = kExitFailed;
      continue;
    }

    // The check first: a text with errors would give a broken document.
    CheckCounts counts;
    if (!CheckText(request, text, stderr, &counts)) {
      status = kExitFailed;
      continue;
    }
    if (counts.errors != 0 && !request.force) {
      ReportFailure(text, "not converted: " + Count(counts.errors, "error") +
                              " (listed above) would give a broken or different document; nothing was written. "
                              "Mend them and run again, or use --force to convert as the workbench would");
      status = kExitFailed;
      continue;
    }

    PrivateFolder folder;
    const std::string runName = RunNameFor(BaseName(target));
    const int converted =
        ConvertStaged(request.options, text, DirName(target), runName, RunBackward, &folder, ReportFailedBackwardRun);
    if (converted == kExitInterrupted) return converted;
    if (converted != kExitOk) {
      status = converted;
      continue;
    }
    struct stat st {};
    // In place, the document keeps the permissions the text had.
    if (request.inPlace && ::stat(text.c_str(), &st) == 0) ::chmod(folder.File(runName).c_str(), st.st_mode & 07777);
    if (!Place(folder.File(runName), target, text)) {
      status = kExitFailed;
      continue;
    }
    written.push_back(target);
    if (request.options.quiet) continue;
    if (request.inPlace) {
      std::printf("%s: converted back into a WordPerfect document, in place\n", text.c_str());
    } else {
      std::printf("%s: WordPerfect document written to %s\n", text.c_str(), target.c_str());
    }
  }
  return status;
}

int RoundTrip(const Request& request) {
  int status = kExitOk;
  for (const std::string& document : request.files) {
    if (Interrupted()) {
      ReportInterrupted(document);
      return kExitInterrupted;
    }
    const std::string why = CheckInput(document);
    if (!why.empty()) {
      ReportFailure(document, why);
      status = kExitFailed;
      continue;
    }
    std::string original;
    if (!ReadWholeFile(document, &original)) {
      ReportFailure(document, "cannot be read: " + ErrorText(errno));
      status = kExitFailed;
      continue;
    }
    PrivateFolder folder;
    const std::string runName = RunNameFor(BaseName(document));
    if (!MakePrivate(&folder, SystemTempFolder(), document) || !Stage(&folder, document, runName)) {
      status = kExitFailed;
      continue;
    }
    RunOutcome outcome;
    {
      ProgressBar bar(request.options, BaseName(document));
      outcome = RunForward(folder.path(), runName, &bar);
      if (outcome.converted) {
        // The tagged text takes the document's name, as the workbench
        // hands it back.
        ::unlink(folder.File(runName).c_str());
        if (!MoveOnto(folder.File(TempNameOf(runName)), folder.File(runName))) {
          bar.Finish(false);
          ReportFailure(document, "cannot write in the folder " + folder.path() + ": " + ErrorText(errno));
          status = kExitFailed;
          continue;
        }
        // With --encoding utf-8 the trip goes through the UTF-8 text.
        if (request.options.encoding == TextEncoding::Utf8 &&
            (EncodeWrittenText(request.options, document, &folder, runName) != kExitOk ||
             DecodeStagedText(request.options, document, &folder, runName) != kExitOk)) {
          bar.Finish(false);
          status = kExitFailed;
          continue;
        }
        outcome = RunBackward(folder.path(), runName, nullptr);
      }
      bar.Finish(outcome.converted);
    }
    if (outcome.interrupted) {
      ReportInterrupted(document);
      return kExitInterrupted;
    }
    if (!outcome.converted) {
      ReportRunFailure(document, runName, outcome);
      status = kExitFailed;
      continue;
    }
    std::string rebuilt;
    if (!ReadWholeFile(folder.File(runName), &rebuilt)) {
      ReportFailure(document, "the rebuilt document cannot be read: " + ErrorText(errno));
      status = kExitFailed;
      continue;
    }
    if (rebuilt == original) {
      std::printf("%s: identical after the round trip (%zu bytes)\n", document.c_str(), original.size());
      continue;
    }
    const Verdict verdict = JudgeRoundTrip(original, rebuilt);
    if (verdict.byDesign && !request.exact) {
      std::printf("%s: same text and codes; rebuilt by design: %s\n", document.c_str(),
                  DescribeChanges(verdict.changes).c_str());
      continue;
    }
    status = kExitFailed;
    if (request.options.quiet) {
      std::printf("%s: differs after the round trip: %s\n", document.c_str(),
                  verdict.byDesign ? "not byte for byte (--exact), every difference by design" : verdict.fault.c_str());
      continue;
    }
    ReportDifference(document, original, rebuilt);
    if (verdict.byDesign) {
      std::printf("  every difference is one the design makes (%s); without --exact the round trip passes\n",
                  DescribeChanges(verdict.changes).c_str());
    } else {
      std::printf("  not by design: %s\n", verdict.fault.c_str());
    }
  }
  std::fflush(stdout);
  return status;
}

}  // namespace zamwp_cli
