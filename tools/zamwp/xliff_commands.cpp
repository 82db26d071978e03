#include "xliff_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "codepages.h"
#include "files.h"
#include "inputs.h"
#include "session.h"
#include "xliff/xliff.h"

namespace zamwp_cli {

namespace {

namespace xl = zamwp::xliff;

constexpr const char* kHelp =
    "Usage: zamwp extract [OPTIONS] DOCUMENT...\n"
    "       zamwp merge [OPTIONS] XLIFF...\n"
    "\n"
    "extract writes each document's text as XLIFF for a translation tool, beside\n"
    "the document (REPORT.WP gives REPORT.WP.xlf). merge writes the translated\n"
    "document of each XLIFF file; its default name puts the target language\n"
    "before the extension (REPORT.de.WP), or \"translated\" when the file names no\n"
    "target language. Neither replaces an existing file unless -o names it or\n"
    "--force is given, and merge never replaces the original document.\n"
    "\n"
    "Options of extract:\n"
    "      --xliff 1.2|2.1     the XLIFF version (default 1.2)\n"
    "      --source-lang L     the document's language (default en)\n"
    "      --target-lang L     the translation's language (default none)\n"
    "      --segment sentence|paragraph\n"
    "                          one segment per sentence (default) or per paragraph\n"
    "      --codepage N        the code page of the tagged text (default 437)\n"
    "Options of merge:\n"
    "      --require-translated  a unit without a target is an error\n"
    "      --original DOC      the document the file was made from, for a file\n"
    "                          whose skeleton a tool left out (checked by its\n"
    "                          size and checksum)\n"
    "Options of both:\n"
    "  -o, --output PATH       where the result goes (with one file only)\n"
    "      --out-dir DIR       where the results go\n"
    "      --force             replace an existing result that zamwp would leave alone\n"
    "  -q, --quiet             print nothing but errors\n"
    "      --progress          show a progress bar even when not on a terminal\n"
    "\n"
    "Examples:\n"
    "  zamwp extract --target-lang de report.wp          # report.wp.xlf\n"
    "  zamwp extract --xliff 2.1 -o report.xlf report.wp\n"
    "  zamwp merge report.wp.xlf                         # report.de.wp\n"
    "\n"
    "merge refuses a file whose codes were damaged: a paired code or a code with\n"
    "text missing or twice, an unknown element, an id that does not resolve, a\n"
    "character that no WordPerfect character set holds, and what the check of\n"
    "the merged tagged text finds wrong. It names the file, the unit and the\n"
    "code, and writes nothing. See docs/xliff.md.\n";

struct XliffRequest {
  Options options;
  bool extract = true;
  std::vector<std::string> files;
  std::string output;
  std::string outDir;
  xl::ExtractOptions extractOptions;
  bool requireTranslated = false;
  bool force = false;
  std::string original;  // merge --original
};

int Usage(const std::string& problem) {
  std::fprintf(stderr, "zamwp: %s\nTry 'zamwp extract --help' for more information.\n", problem.c_str());
  return kExitUsage;
}

void Error(const std::string& where, const std::string& what) {
  std::fprintf(stderr, "%s: error: %s\n", where.c_str(), what.c_str());
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string LeftAlone(const std::string& target) {
  return target + " exists already and is left alone: name the result with -o, or give --force to replace it";
}

std::string CheckInput(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? "no such file" : std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a folder, not a file";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  if (st.st_size >= 0x80000000LL) return "is too large: zamwp converts files of less than 2 GiB";
  return {};
}

// Writes bytes to a new file in the folder of target, then moves it there.
bool WriteBeside(const std::string& target, const std::string& bytes, std::string* why) {
  PrivateFolder folder;
  if (!folder.Create(DirName(target))) {
    *why = "cannot write in the folder " + DirName(target) + ": " + std::strerror(errno);
    return false;
  }
  const std::string temp = folder.File("out");
  folder.Track("out");
  {
    std::ofstream out(temp, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      *why = "cannot write " + target + ": " + std::strerror(errno);
      return false;
    }
  }
  if (!MoveOnto(temp, target)) {
    *why = "cannot write " + target + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// The name the library is given: the file's own when it suits, else a stand-in.
std::string RunName(const std::string& fileName) { return UsableRunName(fileName) ? fileName : "document.wp"; }

int Outcome(const std::string& input, const std::string& runName, const RunOutcome& outcome) {
  if (outcome.interrupted) {
    ReportInterrupted(input);
    return kExitInterrupted;
  }
  if (!outcome.converted) {
    ReportRunFailure(input, runName, outcome);
    return kExitFailed;
  }
  return kExitOk;
}

std::string OutputFor(const XliffRequest& r, const std::string& name) {
  if (!r.output.empty()) return r.output;
  return r.outDir.empty() ? name : r.outDir + "/" + BaseName(name);
}

// The tagged text of a document, by the forward run in a private folder:
// kExitOk, or the status of a failure already reported.
int ForwardText(const Options& options, const std::string& document, std::string* tagged) {
  PrivateFolder folder;
  if (!folder.Create(SystemTempFolder())) {
    Error(document, std::string("cannot make a private folder: ") + std::strerror(errno));
    return kExitFailed;
  }
  const std::string runName = RunName(BaseName(document));
  folder.Track(runName);
  folder.Track(TempNameOf(runName));
  if (!PlaceInput(document, folder.File(runName))) {
    Error(document, std::string("cannot be read: ") + std::strerror(errno));
    return kExitFailed;
  }
  RunOutcome outcome;
  {
    ProgressBar bar(options, BaseName(document));
    outcome = RunForward(folder.path(), runName, &bar);
    bar.Finish(outcome.converted);
  }
  if (const int status = Outcome(document, runName, outcome); status != kExitOk) return status;
  if (!ReadWholeFile(folder.File(TempNameOf(runName)), tagged)) {
    Error(document, std::string("the tagged text cannot be read: ") + std::strerror(errno));
    return kExitFailed;
  }
  return kExitOk;
}

// The results of this call by identity: one look-up a result, however
// many there are.
bool WrittenBefore(const FileIds& written, const std::string& target) {
  struct stat st {};
  return ::stat(target.c_str(), &st) == 0 && written.contains(IdOf(st));
}

void Remember(FileIds* written, const std::string& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) written->emplace(IdOf(st), written->size());
}

int ExtractOne(const XliffRequest& r, const std::string& document, FileIds* written) {
  std::string why = CheckInput(document);
  if (why.empty() && !IsWordPerfectFile(document)) why = TaggedTextForDocument(document);
  const std::string target = OutputFor(r, document + ".xlf");
  if (why.empty() && SameFile(target, document)) why = "-o names the document itself";
  if (why.empty() && r.output.empty() && !r.force && Exists(target)) why = LeftAlone(target);
  if (why.empty() && WrittenBefore(*written, target))
    why = "an earlier document of this call wrote " + target + " already";
  if (!why.empty()) {
    Error(document, why);
    return kExitFailed;
  }
  std::string bytes;
  if (!ReadWholeFile(document, &bytes)) {
    Error(document, std::string("cannot be read: ") + std::strerror(errno));
    return kExitFailed;
  }
  std::string tagged;
  if (const int status = ForwardText(r.options, document, &tagged); status != kExitOk) return status;
  std::string xml;
  std::size_t units = 0;
  try {
    const xl::Model model = xl::BuildModel(std::move(tagged), r.options.codePage);
    units = model.units.size();
    xl::ExtractOptions options = r.extractOptions;
    options.original = BaseName(document);
    options.originalKnown = true;
    options.originalSize = bytes.size();
    options.originalCrc = xl::Crc32(bytes);
    xml = xl::WriteXliff(model, options);
  } catch (const xl::Error& e) {
    Error(document, e.what());
    return kExitFailed;
  }
  if (!WriteBeside(target, xml, &why)) {
    Error(document, why);
    return kExitFailed;
  }
  Remember(written, target);
  if (!r.options.quiet) {
    std::printf("%s: XLIFF %s written to %s (%zu units)\n", document.c_str(),
                r.extractOptions.version == xl::Version::V12 ? "1.2" : "2.1", target.c_str(), units);
  }
  return kExitOk;
}

// The default name of a merged document: the target language, or
// "translated", before the original's extension.
std::string MergedName(const std::string& original, const std::string& language) {
  const std::string tag = language.empty() ? "translated" : language;
  const std::size_t dot = original.rfind('.');
  if (dot == std::string::npos || dot == 0) return original + "." + tag;
  return original.substr(0, dot) + "." + tag + original.substr(dot);
}

int MergeOne(const XliffRequest& r, const std::string& file, FileIds* written) {
  std::string why = CheckInput(file);
  std::string xml;
  if (why.empty() && !ReadWholeFile(file, &xml)) why = std::string("cannot be read: ") + std::strerror(errno);
  // What the file is instead, told before the parser's "not well formed".
  const std::string_view head = std::string_view(xml).substr(xml.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0);
  if (why.empty() && head.substr(0, 4) == std::string_view("\xFFWPC", 4)) {
    why = "is a WordPerfect document, not an XLIFF file; make one with: zamwp extract " + ShellWord(file);
  } else if (why.empty() && (head.substr(0, 11) == "[WPDOCHEAD:" || head.substr(0, 12) == "[WPSDOCHEAD:")) {
    why = "is tagged text, not an XLIFF file; convert it back with: zamwp to-doc " + ShellWord(file);
  }
  if (!why.empty()) {
    Error(file, why);
    return kExitFailed;
  }
  std::string originalBytes;
  if (!r.original.empty()) {
    why = CheckInput(r.original);
    if (why.empty() && !ReadWholeFile(r.original, &originalBytes)) why = std::strerror(errno);
    if (!why.empty()) {
      Error(r.original, why);
      return kExitFailed;
    }
  }
  // --original must be the document the file was made from.
  auto checkOriginal = [&](const xl::FileFacts& facts) {
    if (!facts.originalKnown) {
      throw xl::Error("the file records no size and checksum of its document, so " + r.original +
                      " cannot be checked against it");
    }
    if (facts.originalSize != originalBytes.size() || facts.originalCrc != xl::Crc32(originalBytes)) {
      throw xl::Error(r.original + " is not the document this file was made from (its size or checksum differs)");
    }
  };
  int forwardStatus = kExitOk;
  const xl::OriginalText fromOriginal = [&](const xl::FileFacts& facts) -> std::string {
    if (r.original.empty()) {
      throw xl::Error("the file carries no skeleton; name the document it was made from with --original");
    }
    checkOriginal(facts);
    std::string text;
    forwardStatus = ForwardText(r.options, r.original, &text);
    if (forwardStatus != kExitOk) throw xl::Error("the forward run of " + r.original + " failed");
    return text;
  };
  xl::MergeInput in;
  std::string tagged;
  try {
    // The units are read in the file's code page, as the backward run reads them.
    in = xl::ReadXliff(xml, fromOriginal, [&](const xl::FileFacts& facts) {
      Options session = r.options;
      session.codePage = facts.codePage;
      if (FindCodePage(facts.codePage) != nullptr) StartSession(session);
    });
    if (!r.original.empty() && in.facts.hasSkeleton) checkOriginal(in.facts);
  } catch (const xl::XliffError& e) {
    if (forwardStatus == kExitInterrupted) return kExitInterrupted;
    if (e.line != 0) {
      std::fprintf(stderr, "%s:%zu:%zu: error: %s\n", file.c_str(), e.line, e.column, e.what());
    } else {
      Error(file, e.what());
    }
    return kExitFailed;
  } catch (const xl::Error& e) {
    Error(file, e.what());
    return kExitFailed;
  }
  // The backward run reads the text in the code page the file was made in.
  if (FindCodePage(in.model.codePage) == nullptr) {
    Error(file, "zamwp has no character table for the file's code page " + std::to_string(in.model.codePage));
    return kExitFailed;
  }
  Options session = r.options;
  session.codePage = in.model.codePage;
  StartSession(session);
  // The check of the merged text first: its errors would give a broken document.
  std::vector<std::string> problems;
  try {
    problems = xl::CheckedMergedText(in, &tagged);
  } catch (const xl::Error& e) {
    problems.emplace_back(e.what());
  }
  for (const std::string& problem : problems) Error(file, problem);
  if (!problems.empty()) return kExitFailed;
  if (r.requireTranslated && in.untranslated != 0) {
    Error(file, std::to_string(in.untranslated) + " units have no target (--require-translated)");
    return kExitFailed;
  }
  std::string original = BaseName(in.facts.original);
  if (original.empty() || original == "." || original == "..") original = "document.wp";
  const std::string originalPath = DirName(file) + "/" + original;
  const std::string target = OutputFor(r, DirName(file) + "/" + MergedName(original, in.facts.targetLanguage));
  if (SameFile(target, originalPath)) why = "the merged document would replace the original " + originalPath;
  if (why.empty() && !r.original.empty() && SameFile(target, r.original)) {
    why = "the merged document would replace the original " + r.original;
  }
  if (why.empty() && SameFile(target, file)) why = "-o names the XLIFF file itself";
  if (why.empty() && r.output.empty() && !r.force && Exists(target)) why = LeftAlone(target);
  if (why.empty() && WrittenBefore(*written, target)) why = "an earlier file of this call wrote " + target + " already";
  if (!why.empty()) {
    Error(file, why);
    return kExitFailed;
  }
  PrivateFolder folder;
  if (!folder.Create(DirName(target))) {
    Error(file, "cannot write in the folder " + DirName(target) + ": " + std::strerror(errno));
    return kExitFailed;
  }
  const std::string runName = RunName(BaseName(target));
  folder.Track(runName);
  {
    std::ofstream out(folder.File(runName), std::ios::binary);
    out.write(tagged.data(), static_cast<std::streamsize>(tagged.size()));
    if (!out.flush()) {
      Error(file, "cannot write in the folder " + folder.path() + ": " + std::strerror(errno));
      return kExitFailed;
    }
  }
  RunOutcome outcome;
  {
    ProgressBar bar(r.options, BaseName(file));
    outcome = RunBackward(folder.path(), runName, &bar);
    bar.Finish(outcome.converted);
  }
  if (const int status = Outcome(file, runName, outcome); status != kExitOk) return status;
  if (!MoveOnto(folder.File(runName), target)) {
    Error(file, "cannot write " + target + ": " + std::strerror(errno));
    return kExitFailed;
  }
  Remember(written, target);
  if (!r.options.quiet) {
    std::printf("%s: document written to %s (%zu units, %zu without a target took their source)\n", file.c_str(),
                target.c_str(), in.model.units.size(), in.untranslated);
  }
  return kExitOk;
}

bool ParseNumber(std::string_view text, unsigned* value) {
  if (text.empty() || text.size() > 5) return false;
  unsigned n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n == 0 || n > 65535) return false;
  *value = n;
  return true;
}

}  // namespace

bool IsXliffCommand(const char* command) {
  return std::strcmp(command, "extract") == 0 || std::strcmp(command, "merge") == 0;
}

int XliffMain(int argc, char** argv) {
  XliffRequest r;
  r.extract = std::strcmp(argv[1], "extract") == 0;
  bool quiet = false;
  bool progress = false;
  bool optionsDone = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (optionsDone || arg.empty() || arg[0] != '-' || arg == "-") {
      r.files.emplace_back(arg);
      continue;
    }
    std::string name(arg);
    std::string value;
    bool hasValue = false;
    if (const std::size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    auto take = [&]() -> bool {
      if (hasValue) return true;
      if (i + 1 >= argc) return false;
      value = argv[++i];
      return true;
    };
    auto extractOnly = [&]() { return r.extract ? 0 : Usage(name + " applies to extract only"); };
    if (name == "--") {
      optionsDone = true;
    } else if (name == "-h" || name == "--help") {
      std::fputs(kHelp, stdout);
      return kExitOk;
    } else if (name == "-q" || name == "--quiet") {
      quiet = true;
    } else if (name == "--force") {
      r.force = true;
    } else if (name == "--progress") {
      progress = true;
    } else if (name == "-o" || name == "--output") {
      if (!take() || value.empty()) return Usage("-o needs a path");
      if (!r.output.empty()) return Usage("-o is given twice");
      r.output = value;
    } else if (name == "--out-dir") {
      if (!take() || value.empty()) return Usage("--out-dir needs a folder");
      r.outDir = value;
    } else if (name == "--xliff") {
      if (const int s = extractOnly(); s != 0) return s;
      if (!take() || (value != "1.2" && value != "2.1")) return Usage("--xliff needs 1.2 or 2.1");
      r.extractOptions.version = value == "1.2" ? xl::Version::V12 : xl::Version::V21;
    } else if (name == "--source-lang" || name == "--target-lang") {
      if (const int s = extractOnly(); s != 0) return s;
      if (!take()) return Usage(name + " needs a language such as en or de-CH");
      for (const char c : value) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return Usage(name + " needs a language such as en or de-CH, not '" + value + "'");
      }
      if (name == "--source-lang" && value.empty()) return Usage("--source-lang needs a language");
      (name == "--source-lang" ? r.extractOptions.sourceLanguage : r.extractOptions.targetLanguage) =
          value == "none" ? "" : value;
    } else if (name == "--segment") {
      if (const int s = extractOnly(); s != 0) return s;
      if (!take() || (value != "sentence" && value != "paragraph"))
        return Usage("--segment needs sentence or paragraph");
      r.extractOptions.segmentation = value == "sentence" ? xl::Segmentation::Sentence : xl::Segmentation::Paragraph;
    } else if (name == "--codepage") {
      if (const int s = extractOnly(); s != 0) return s;
      if (!take() || !ParseNumber(value, &r.options.codePage) || FindCodePage(r.options.codePage) == nullptr) {
        return Usage("--codepage takes " + CodePageList() + ", not '" + value + "'");
      }
    } else if (name == "--original") {
      if (r.extract) return Usage("--original applies to merge only");
      if (!take() || value.empty()) return Usage("--original needs the document the file was made from");
      r.original = value;
    } else if (name == "--require-translated") {
      if (r.extract) return Usage("--require-translated applies to merge only");
      r.requireTranslated = true;
    } else {
      return Usage("unknown option '" + std::string(arg) + "'");
    }
  }
  if (r.files.empty()) return Usage(std::string(argv[1]) + ": no file given");
  if (!r.output.empty() && r.files.size() > 1) return Usage("-o is allowed with one file only");
  if (!r.output.empty() && !r.outDir.empty()) return Usage("-o and --out-dir do not go together");
  r.options.quiet = quiet;
  r.options.progress = quiet ? ProgressMode::Off : progress ? ProgressMode::On : ProgressMode::Auto;
  StartSession(r.options);
  int status = kExitOk;
  FileIds written;
  for (const std::string& file : r.files) {
    if (Interrupted()) {
      ReportInterrupted(file);
      return InterruptedStatus();
    }
    const int s = r.extract ? ExtractOne(r, file, &written) : MergeOne(r, file, &written);
    if (s == kExitInterrupted) return InterruptedStatus();
    if (s != kExitOk) status = s;
  }
  std::fflush(stdout);
  return status;
}

}  // namespace zamwp_cli
