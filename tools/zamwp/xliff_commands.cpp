/*
 * Carries out the extract and merge commands, which turn WordPerfect documents into XLIFF and
 * back. XliffMain reads the command line into one XliffRequest and gathers the inputs. Extract or
 * Merge then settles each input's target or refusal in one pass, before work starts, and hands
 * RunAll a function that works on one input by its index. ExtractOne runs the document forward to
 * tagged text, builds a model and writes the XLIFF; MergeOne reads the XLIFF, checks the merged
 * tagged text and runs it backward. The targets and refusals sit in vectors parallel to the
 * inputs, so indexes must not shift.
 */
#include "xliff_commands.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "batch/inputs.h"
#include "batch/jobs.h"
#include "batch/paths.h"
#include "batch/report.h"
#include "codepages.h"
#include "commands.h"
#include "files.h"
#include "inputs.h"
#include "session.h"
#include "xliff/xliff.h"

namespace zamwp_cli {

namespace {

namespace xl = zamwp::xliff;
using zamwp::batch::Outcome;
using zamwp::batch::ReportEntry;

constexpr const char* kExtractHelp =
    "Usage: zamwp extract [OPTIONS] DOCUMENT...\n"
    "\n"
    "Write each document's text as XLIFF for a translation tool, beside the\n"
    "document (REPORT.WP gives REPORT.WP.xlf). An existing file is not replaced\n"
    "unless -o names it or --force is given. zamwp merge writes the translated\n"
    "documents back (zamwp merge --help).\n"
    "\n"
    "Options:\n"
    "      --xliff 1.2|2.1     the XLIFF version (default 1.2)\n"
    "      --source-lang L     the document's language (default en)\n"
    "      --target-lang L     the translation's language (default none)\n"
    "      --segment sentence|paragraph\n"
    "                          one segment per sentence (default) or per paragraph\n"
    "      --codepage N        the code page of the tagged text (default 437)\n"
    "  -r DIR                  take every WordPerfect 5.x document in the folder\n"
    "                          tree DIR; the others are listed as skipped\n";
constexpr const char* kMergeHelp =
    "Usage: zamwp merge [OPTIONS] XLIFF...\n"
    "\n"
    "Write the translated document of each XLIFF file that zamwp extract made.\n"
    "Its default name puts the target language before the extension\n"
    "(REPORT.de.WP), or \"translated\" when the file names no target language.\n"
    "An existing file is not replaced unless -o names it or --force is given, and\n"
    "the original document never is.\n"
    "\n"
    "merge refuses a file whose codes were damaged: a paired code or a code with\n"
    "text missing or twice, an unknown element, an id that does not resolve, a\n"
    "character that no WordPerfect character set holds, and what the check of\n"
    "the merged tagged text finds wrong. It names the file, the unit and the\n"
    "code, and writes nothing. See docs/xliff.md.\n"
    "\n"
    "Options:\n"
    "      --require-translated  a unit without a target is an error\n"
    "      --original DOC      the document the file was made from, for a file\n"
    "                          whose skeleton a tool left out (checked by its\n"
    "                          size and checksum)\n"
    "  -r DIR                  take every XLIFF file in the folder tree DIR (named\n"
    "                          .xlf, its root <xliff> in the namespace of XLIFF 1.2\n"
    "                          or 2.0); the others are listed as skipped\n";
// Printed between a command's own options and its examples: it opens with option lines that
// continue the "Options:" list before it and closes with the "Examples:" heading that the next
// text fills, so the order in XliffMain matters.
constexpr const char* kSharedHelp =
    "  -o, --output PATH       where the result goes (with one file only)\n"
    "      --files-from FILE   take the files named in FILE, one a line ('-' for\n"
    "                          standard input)\n"
    "  -0, --null              the names in --files-from end with a NUL byte\n"
    "  -j, --jobs N            work on N files at a time (default: one per core)\n"
    "      --report FILE       write what became of each file to FILE, in JSON\n"
    "      --out-dir DIR       where the results go; with -r and --files-from in the\n"
    "                          folders the inputs are in, below the tree or as listed\n"
    "      --force             replace an existing or read-only result that zamwp\n"
    "                          would leave alone\n"
    "  -q, --quiet             print nothing but errors\n"
    "      --progress          show a progress bar even when not on a terminal\n"
    "  -h, --help              show this help (zamwp --help: every command)\n"
    "\n"
    "Examples:\n";
constexpr const char* kExtractExamples =
    "  zamwp extract --target-lang de report.wp          # report.wp.xlf\n"
    "  zamwp extract --xliff 2.1 -o report.xlf report.wp\n"
    "  zamwp extract --target-lang fr -r archive --out-dir xlf --report xlf.json\n"
    "  find archive -name '*.wp' -print0 | zamwp extract --files-from - -0 --out-dir xlf\n";
constexpr const char* kMergeExamples =
    "  zamwp merge report.wp.xlf                         # report.de.wp\n"
    "  zamwp merge --original report.wp report.xlf\n"
    "  zamwp merge -r xlf --out-dir done -j 4            # done/.../REPORT.fr.WP\n";
constexpr const char* kExitHelp =
    "\n"
    "A call with -r or --files-from ends with a summary line on standard error.\n"
    "Exit status: 0 success; 1 a file failed or was refused; 2 usage error;\n"
    "130 interrupted by Ctrl-C (nothing is left half written).\n";

// One parsed command line. The jobs take it by const reference, so whatever differs from file to
// file is kept in locals or in copies. An option of the other command is refused while parsing, so
// its field keeps the default.
struct XliffRequest {
  Request request;  // the inputs, -o, --out-dir, --report, -j, --force and the session's options
  bool extract = true;
  // Holds what the command line decides (version, languages, segmentation). ExtractOne copies it
  // for each document before adding that document's name, size and checksum.
  xl::ExtractOptions extractOptions;
  bool requireTranslated = false;
  // Empty means the option was not given; XliffMain refuses an empty value, so the two cases
  // cannot be confused.
  std::string original;  // merge --original
};

// Returns the exit status so that the option parser can report and leave in one statement. The
// status is 2, not zero, which extractOnly in XliffMain relies on to tell a refusal from a pass.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "zamwp: %s\nTry 'zamwp extract --help' for more information.\n", problem.c_str());
  return kExitUsage;
}

// "PATH: error: WHAT", gathered with the input's lines and in its report
// entry.
void Error(ReportEntry* entry, const std::string& where, const std::string& what) {
  ReportFailure(where, what);
  entry->messages.push_back({0, what});
}

// A path that cannot be examined, for whatever reason, counts as absent, so a false answer does
// not promise that the path is free.
bool Exists(const std::string& path) {
  struct stat st {};
  return zamwp::batch::StatPath(path, &st, false) == 0;
}

std::string LeftAlone(const std::string& target) {
  return target + " exists already and is left alone: name the result with -o, or give --force to replace it";
}

// Writes bytes to a new file in the folder of target, then moves it there.
bool WriteBeside(const std::string& target, const std::string& bytes, std::string* why) {
  // The private folder lies in the target's own folder, so the last move stays on one file system
  // and a half-written result never bears the target's name.
  PrivateFolder folder;
  if (!folder.Create(DirName(target))) {
    *why = "cannot write in the folder " + DirName(target) + ": " + std::strerror(errno);
    return false;
  }
  const std::string temp = folder.File("out");
  // Tracked before the write, so that a file left by a write that fails halfway is already known
  // to the folder.
  folder.Track("out");
  if (!WriteWholeFile(temp, bytes)) {
    *why = "cannot write " + target + ": " + std::strerror(errno);
    return false;
  }
  if (!ReplaceWith(temp, target)) {
    *why = "cannot write " + target + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// The name the library is given: the file's own when it suits, else a stand-in.
std::string RunName(const std::string& fileName) { return UsableRunName(fileName) ? fileName : "document.wp"; }

// Turns the end of a forward or backward run into an Outcome and records why it did not convert.
// Interruption is tested first, because a stopped run has not converted either and would otherwise
// be told as a failure. A converted run adds nothing to the entry.
Outcome RunResult(ReportEntry* entry, const std::string& input, const std::string& runName, const RunOutcome& outcome) {
  if (outcome.interrupted) {
    ReportInterrupted(input);
    entry->messages.push_back({0, "interrupted; nothing was written for this file"});
    return Outcome::Interrupted;
  }
  if (!outcome.converted) {
    for (const HostMessage& m : ReportRunFailure(input, runName, outcome)) {
      entry->messages.push_back({m.number, m.insert});
    }
    return Outcome::Failed;
  }
  return Outcome::Converted;
}

// Where a result named name (beside the input, in input's folder) goes:
// -o, below --out-dir in the input's folders there, or beside the input.
std::string OutputFor(const Request& r, const Input& input, const std::string& besideInput) {
  // -o wins over --out-dir, and --out-dir over the place beside the input. Below --out-dir only
  // the base name of besideInput is kept; the folders come from input.relative.
  if (!r.output.empty()) return r.output;
  if (r.outDir.empty()) return besideInput;
  return zamwp::batch::MirroredPath(r.outDir, input.relative, BaseName(besideInput));
}

// The tagged text of a document, by the forward run in a private folder.
Outcome ForwardText(const Options& options, ReportEntry* entry, const std::string& document, std::string* tagged) {
  // The run works on the document as placed in a folder under the system's temporary one, so its
  // working files do not appear beside the original. Every way out other than Converted has
  // already reported its reason in entry, so callers only pass the outcome on.
  PrivateFolder folder;
  if (!folder.Create(SystemTempFolder())) {
    Error(entry, document, std::string("cannot make a private folder: ") + std::strerror(errno));
    return Outcome::Failed;
  }
  const std::string runName = RunName(BaseName(document));
  folder.Track(runName);
  // The run leaves the tagged text under a name derived from the run name, and it is read back
  // from there below. Both names must come from the same runName.
  folder.Track(TempNameOf(runName));
  if (!PlaceInput(document, folder.File(runName))) {
    Error(entry, document, std::string("cannot be read: ") + std::strerror(errno));
    return Outcome::Failed;
  }
  RunOutcome outcome;
  {
    // The inner block ends the bar's life before RunResult prints, so messages about the run come
    // after the bar is finished.
    ProgressBar bar(options, BaseName(document));
    outcome = RunForward(folder.path(), runName, &bar);
    bar.Finish(outcome.converted);
  }
  if (const Outcome o = RunResult(entry, document, runName, outcome); o != Outcome::Converted) return o;
  if (!ReadWholeFile(folder.File(TempNameOf(runName)), tagged)) {
    Error(entry, document, std::string("the tagged text cannot be read: ") + std::strerror(errno));
    return Outcome::Failed;
  }
  return Outcome::Converted;
}

// Extracts one document. Nothing appears at target until the complete XLIFF is in memory, so a
// failure or an interruption before that leaves an existing file as it was.
Outcome ExtractOne(const XliffRequest& r, const Options& options, ReportEntry* entry, const std::string& document,
                   const std::string& target) {
  // These bytes serve only for the size and checksum recorded in the XLIFF; ForwardText places the
  // document for its run by itself.
  std::string bytes;
  if (!ReadWholeFile(document, &bytes)) {
    Error(entry, document, std::string("cannot be read: ") + std::strerror(errno));
    return Outcome::Failed;
  }
  std::string tagged;
  if (const Outcome o = ForwardText(options, entry, document, &tagged); o != Outcome::Converted) return o;
  std::string xml;
  std::size_t units = 0;
  try {
    // The tagged text is moved into the model and must not be used after this line. Building and
    // writing both report trouble by throwing xl::Error, which is why they share one try block.
    const xl::Model model = xl::BuildModel(std::move(tagged), options.codePage);
    units = model.units.size();
    xl::ExtractOptions extract = r.extractOptions;
    // A file name holds any bytes, an XML attribute only characters.
    extract.original = zamwp::batch::XmlSafeUtf8(BaseName(document));
    // merge --original compares this size and checksum with the document it is given, and refuses
    // a file that records neither.
    extract.originalKnown = true;
    extract.originalSize = bytes.size();
    extract.originalCrc = xl::Crc32(bytes);
    xml = xl::WriteXliff(model, extract);
  } catch (const xl::Error& e) {
    Error(entry, document, e.what());
    return Outcome::Failed;
  }
  // A Ctrl-C while the file was built: nothing is moved into place, as
  // after a run that it stopped.
  if (Interrupted()) {
    ReportInterrupted(document);
    entry->messages.push_back({0, "interrupted; nothing was written for this file"});
    return Outcome::Interrupted;
  }
  // Folders below --out-dir are made only now, when there is a result to put in them, so a
  // document that failed earlier leaves no empty folders behind.
  if (!r.request.outDir.empty() && !MakeResultFolders(document, target)) return Outcome::Failed;
  if (std::string why; !WriteBeside(target, xml, &why)) {
    Error(entry, document, why);
    return Outcome::Failed;
  }
  if (!options.quiet) {
    PrintOut("%s: XLIFF %s written to %s (%zu units)\n", document.c_str(),
             r.extractOptions.version == xl::Version::V12 ? "1.2" : "2.1", target.c_str(), units);
  }
  return Outcome::Converted;
}

// Every input and result is checked before the first run, as for to-text.
int Extract(const XliffRequest& r) {
  const Request& request = r.request;
  const std::size_t count = request.inputs.size();
  // states, targets and refusals all use the index of request.inputs. A skipped input keeps empty
  // entries instead of being removed, which would shift the others.
  const std::vector<InputState> states = StatInputs(request.inputs);
  // One object serves the whole call, because Claim has to know the targets of the earlier inputs
  // to find two results that land on one path.
  ResultChecks checks(request.inputs, states);
  const ResultChecks::Words words{"its XLIFF file", "extracts",
                                  [](const std::string&) { return std::string("-o names the document itself"); }};
  std::vector<std::string> targets(count);
  std::vector<std::string> refusals(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Input& input = request.inputs[i];
    if (!input.skipped.empty()) continue;
    std::string why = CheckInput(input.path, states[i]);
    // A walk took only documents; a text named by hand is told as such.
    if (why.empty() && !input.walked && !IsWordPerfectFile(input.path)) why = TaggedTextForDocument(input.path);
    // The ending is added, not exchanged: A.WP and A.DOC give A.WP.xlf and A.DOC.xlf, where
    // replacing the extension would make both A.xlf.
    std::string target = OutputFor(request, input, input.path + ".xlf");
    bool exists = false;
    if (why.empty()) why = checks.Refusal(i, target, words, request.force, &exists);
    // Either -o or --force lifts this check. -o counts as consent because the user named that very
    // file, whereas a default name may hit a file nobody thought of.
    if (why.empty() && request.output.empty() && !request.force && Exists(target)) why = LeftAlone(target);
    // Claiming comes last, so a document already refused for another reason does not hold a name
    // that a later one could still use. When two inputs lead to the same target, the first keeps
    // it and the second is refused.
    if (why.empty() && !checks.Claim(i, target)) {
      why = "an earlier document of this call wrote " + target + " already";
    }
    refusals[i] = std::move(why);
    targets[i] = std::move(target);
  }
  // The function refers to locals of Extract by reference, which holds because RunAll gives back
  // the status of the whole call before they go out of scope.
  return RunAll(request, "extract", states, refusals, [&](std::size_t i, const Options& options, ReportEntry* entry) {
    entry->output = targets[i];
    return ExtractOne(r, options, entry, request.inputs[i].path, targets[i]);
  });
}

// The default name of a merged document: the target language, or
// "translated", before the original's extension.
std::string MergedName(const std::string& original, const std::string& language) {
  // REPORT.WP with "de" gives REPORT.de.WP, and without a language REPORT.translated.WP. Only the
  // last dot counts, so a.b.wp gives a.b.de.wp. With no dot, or only a leading one, the tag goes
  // at the end: README gives README.de and .notes gives .notes.de.
  const std::string tag = language.empty() ? "translated" : language;
  const std::size_t dot = original.rfind('.');
  if (dot == std::string::npos || dot == 0) return original + "." + tag;
  return original.substr(0, dot) + "." + tag + original.substr(dot);
}

// The document's own name as the file gives it, safe as a file name.
std::string OriginalName(const std::string& original) {
  // The name comes from inside the XLIFF file and may carry folders. Keeping the last part alone
  // puts the result in the folder the caller picks: ../x/REPORT.WP counts as REPORT.WP. An empty
  // name, "." and ".." name no file, so a fixed name takes their place.
  std::string name = BaseName(original);
  if (name.empty() || name == "." || name == "..") name = "document.wp";
  return name;
}

// target is where the document goes, found from the file's head before
// the first run; empty when the head could not be read (headWhy says why),
// so that the whole read names what is wrong.
Outcome MergeOne(const XliffRequest& r, const Options& options, ReportEntry* entry, const std::string& file,
                 const std::string& target, const std::string& headWhy) {
  // Holds the first problem found; the checks that follow run only while it is empty, so one cause
  // is reported and not its consequences.
  std::string why;
  std::string xml;
  if (why.empty() && !ReadWholeFile(file, &xml)) why = std::string("cannot be read: ") + std::strerror(errno);
  // What the file is instead, told before the parser's "not well formed".
  const std::string_view head = std::string_view(xml).substr(xml.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0);
  // The view drops a UTF-8 byte order mark, and substr on a shorter file just yields fewer bytes,
  // so empty and tiny files pass through these tests without harm. The hex escape ends at W, which
  // is no hex digit, so the pattern is four bytes long.
  if (why.empty() && head.substr(0, 4) == std::string_view("\xFFWPC", 4)) {
    why = "is a WordPerfect document, not an XLIFF file; make one with: zamwp extract " + ShellWord(file);
  } else if (why.empty() && (head.substr(0, 11) == "[WPDOCHEAD:" || head.substr(0, 12) == "[WPSDOCHEAD:")) {
    why = "is tagged text, not an XLIFF file; convert it back with: zamwp to-doc " + ShellWord(file);
  }
  if (!why.empty()) {
    Error(entry, file, why);
    return Outcome::Failed;
  }
  // Read before the XLIFF is parsed, so that an unusable --original is reported under its own name
  // and not as a fault of the XLIFF file.
  std::string originalBytes;
  if (!r.original.empty()) {
    struct stat st {};
    if (zamwp::batch::StatPath(r.original, &st) != 0) {
      why = errno == ENOENT ? "no such file" : std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
      why = S_ISDIR(st.st_mode) ? "is a folder, not a file" : "is not a regular file";
    } else if (!ReadWholeFile(r.original, &originalBytes)) {
      why = std::strerror(errno);
    }
    if (!why.empty()) {
      Error(entry, r.original, why);
      return Outcome::Failed;
    }
  }
  // --original must be the document the file was made from.
  auto checkOriginal = [&](const xl::FileFacts& facts) {
    if (!facts.originalKnown) {
      throw xl::Error("the file records no size and checksum of its document, so " + r.original +
                      " cannot be checked against it");
    }
    // The size is compared first, so the checksum is worked out only when the sizes agree.
    if (facts.originalSize != originalBytes.size() || facts.originalCrc != xl::Crc32(originalBytes)) {
      throw xl::Error(r.original + " is not the document this file was made from (its size or checksum differs)");
    }
  };
  // Carries the outcome of the forward run out of the callback below, since the exception thrown
  // there holds only text. The XliffError handler reads it to return Interrupted instead of
  // Failed.
  Outcome forward = Outcome::Converted;
  // Supplies the tagged text for a file without a skeleton by running the --original document
  // forward. The document is checked before the run, because text from a different document would
  // not fit the file's units.
  const xl::OriginalText fromOriginal = [&](const xl::FileFacts& facts) -> std::string {
    if (r.original.empty()) {
      throw xl::Error("the file carries no skeleton; name the document it was made from with --original");
    }
    checkOriginal(facts);
    std::string text;
    forward = ForwardText(options, entry, r.original, &text);
    if (forward != Outcome::Converted) throw xl::Error("the forward run of " + r.original + " failed");
    return text;
  };
  xl::MergeInput in;
  std::string tagged;
  try {
    // The units are read in the file's code page, as the backward run reads them.
    in = xl::ReadXliff(xml, fromOriginal, [&](const xl::FileFacts& facts) {
      // The session starts in the file's code page while the file is still being read. A code page
      // without a table is passed over here and refused by number after the read.
      Options session = options;
      session.codePage = facts.codePage;
      if (FindCodePage(facts.codePage) != nullptr) StartSession(session);
    });
    // A file with its own skeleton does not need the callback that checks --original, so the check
    // is made here. A wrong document is then refused even though its text would not be used.
    if (!r.original.empty() && in.facts.hasSkeleton) checkOriginal(in.facts);
  } catch (const xl::XliffError& e) {
    if (forward == Outcome::Interrupted) return Outcome::Interrupted;
    if (e.line != 0) {
      PrintErr("%s:%zu:%zu: error: %s\n", file.c_str(), e.line, e.column, e.what());
      entry->messages.push_back({0, e.what()});
    } else {
      Error(entry, file, e.what());
    }
    return Outcome::Failed;
  } catch (const xl::Error& e) {
    Error(entry, file, e.what());
    return Outcome::Failed;
  }
  // Reached when the whole file was read without an error although its head was not. Without a
  // head there is no target to write to, so the reason found in Merge is given.
  if (target.empty()) {
    Error(entry, file, "is not an XLIFF file of zamwp: " + headWhy);
    return Outcome::Failed;
  }
  // The backward run reads the text in the code page the file was made in.
  if (FindCodePage(in.model.codePage) == nullptr) {
    Error(entry, file, "zamwp has no character table for the file's code page " + std::to_string(in.model.codePage));
    return Outcome::Failed;
  }
  // A copy, because the caller's options are const and the code page belongs to this one file.
  Options session = options;
  session.codePage = in.model.codePage;
  StartSession(session);
  // The check of the merged text first: its errors would give a broken document.
  std::vector<std::string> problems;
  // A thrown error joins the list of problems, so both kinds are reported alike, and one problem
  // is enough to stop before anything is written.
  try {
    problems = xl::CheckedMergedText(in, &tagged);
  } catch (const xl::Error& e) {
    problems.emplace_back(e.what());
  }
  for (const std::string& problem : problems) Error(entry, file, problem);
  if (!problems.empty()) return Outcome::Failed;
  // Without the option such units are merged with their source text, and the closing message
  // counts them.
  if (r.requireTranslated && in.untranslated != 0) {
    Error(entry, file, std::to_string(in.untranslated) + " units have no target (--require-translated)");
    return Outcome::Failed;
  }
  if (!r.request.outDir.empty() && !MakeResultFolders(file, target)) return Outcome::Failed;
  PrivateFolder folder;
  // Unlike ForwardText, this works inside the target's folder, because the document the run
  // produces is moved from here straight to target.
  if (!folder.Create(DirName(target))) {
    Error(entry, file, "cannot write in the folder " + DirName(target) + ": " + std::strerror(errno));
    return Outcome::Failed;
  }
  // The backward run reads the tagged text and leaves the document under this same name, so one
  // tracked name covers both. It is taken from the target, not from the XLIFF file.
  const std::string runName = RunName(BaseName(target));
  folder.Track(runName);
  if (!WriteWholeFile(folder.File(runName), tagged)) {
    Error(entry, file, "cannot write in the folder " + folder.path() + ": " + std::strerror(errno));
    return Outcome::Failed;
  }
  RunOutcome outcome;
  {
    ProgressBar bar(options, BaseName(file));
    outcome = RunBackward(folder.path(), runName, &bar);
    bar.Finish(outcome.converted);
  }
  // This must come before the move: until the run has converted, the file under runName may still
  // be the tagged text, and moving it would put that in the document's place.
  if (const Outcome o = RunResult(entry, file, runName, outcome); o != Outcome::Converted) return o;
  if (!ReplaceWith(folder.File(runName), target)) {
    Error(entry, file, "cannot write " + target + ": " + std::strerror(errno));
    return Outcome::Failed;
  }
  if (!options.quiet) {
    PrintOut("%s: document written to %s (%zu units, %zu without a target took their source)\n", file.c_str(),
             target.c_str(), in.model.units.size(), in.untranslated);
  }
  return Outcome::Converted;
}

// The head of an XLIFF file, read from its own folder: the XML reader
// opens files by name, and the name must be one the system takes.
xl::XliffHead ReadHeadOf(const std::string& path) {
  // PATH_MAX counts the closing NUL, so a path one byte shorter still fits and is opened directly.
  // A longer one is reached by entering its folder and opening the base name.
  if (path.size() < PATH_MAX) return xl::ReadXliffHead(path);
  const FolderVisit visit(DirName(path));
  // visit has to live until the read below returns, since the base name alone finds the file only
  // from inside that folder.
  if (!visit.ok()) {
    xl::XliffHead head;
    head.why = std::string("cannot be read: ") + std::strerror(errno);
    return head;
  }
  return xl::ReadXliffHead(BaseName(path));
}

// A merged document's name comes from inside its file, so each file's head
// (the root and the <file> start tag) is read first, all before the first
// run: the refusals, of results that land on one path among them, are then
// those of one job, whatever the number of jobs.
int Merge(const XliffRequest& r) {
  // A copy, not a reference as in Extract: the loop marks some walked inputs as skipped, and
  // RunAll must see those marks.
  Request request = r.request;
  const std::size_t count = request.inputs.size();
  const std::vector<InputState> states = StatInputs(request.inputs);
  ResultChecks checks(request.inputs, states);
  const ResultChecks::Words words{"its document", "merges",
                                  [](const std::string&) { return std::string("-o names the XLIFF file itself"); }};
  // After the loop each input is in one of four states: skipped, refused, with a target, or with
  // an empty target and a reason in headWhy, which MergeOne turns into an error.
  std::vector<std::string> targets(count);
  std::vector<std::string> headWhy(count);
  std::vector<std::string> refusals(count);
  for (std::size_t i = 0; i < count; ++i) {
    Input& input = request.inputs[i];
    if (!input.skipped.empty()) continue;
    std::string why = CheckInput(input.path, states[i]);
    if (!why.empty()) {
      refusals[i] = std::move(why);
      continue;
    }
    const xl::XliffHead head = ReadHeadOf(input.path);
    // A walk takes a .xlf file whose root is <xliff> in the namespace of
    // 1.2 or 2.0; other files of the name are skipped, not failed.
    if (input.walked && !(head.xliff && head.namespaced)) {
      // head.why explains a missing <xliff> root, so a root in no known namespace needs words of
      // its own.
      input.skipped =
          "not an XLIFF file: " + (head.xliff ? std::string("its root <xliff> is in no XLIFF namespace") : head.why);
      continue;
    }
    // A file named by hand is not refused here. It goes on with an empty target, and the full read
    // in MergeOne can say exactly what is wrong, for instance that it is a WordPerfect document.
    if (!head.xliff) {
      headWhy[i] = head.why;
      continue;
    }
    const std::string original = OriginalName(head.original);
    const std::string folder = DirName(input.path);
    const std::string originalPath = folder + "/" + original;
    // For xlf/REPORT.WP.xlf that records REPORT.WP and the target language de, the name beside the
    // input is xlf/REPORT.de.WP; -o or --out-dir may still send it elsewhere.
    std::string target = OutputFor(request, input, folder + "/" + MergedName(original, head.targetLanguage));
    // Neither this test nor the next looks at --force or -o, so those cannot lift the protection
    // of the original. This one covers an original lying beside the XLIFF file, the next one named
    // with --original.
    if (SameFile(target, originalPath)) why = "the merged document would replace the original " + originalPath;
    if (why.empty() && !r.original.empty() && SameFile(target, r.original)) {
      why = "the merged document would replace the original " + r.original;
    }
    bool exists = false;
    if (why.empty()) why = checks.Refusal(i, target, words, request.force, &exists);
    if (why.empty() && request.output.empty() && !request.force && Exists(target)) why = LeftAlone(target);
    // The target depends on what the file records, not on its own name: a.xlf and b.xlf that both
    // record REPORT.WP and de lead to REPORT.de.WP, and the second is refused.
    if (why.empty() && !checks.Claim(i, target)) {
      why = "an earlier file of this call wrote " + target + " already";
    }
    refusals[i] = std::move(why);
    targets[i] = std::move(target);
  }
  return RunAll(request, "merge", states, refusals, [&](std::size_t i, const Options& options, ReportEntry* entry) {
    entry->output = targets[i];
    return MergeOne(r, options, entry, request.inputs[i].path, targets[i], headWhy[i]);
  });
}

// Accepts 1 to 65535 in plain digits. The limit of five digits keeps n at 99999 or less, so it
// cannot overflow, and the range test then turns away 0 and 65536. Leading zeros count as digits:
// 00437 gives 437. value is written only on success.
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

// Expects argv[1] to be a command that IsXliffCommand accepts; whatever is not "extract" is
// handled as merge. Returns the exit status of the process.
int XliffMain(int argc, char** argv) {
  XliffRequest r;
  Request& request = r.request;
  r.extract = std::strcmp(argv[1], "extract") == 0;
  std::vector<std::string> files;
  std::vector<std::string> lists;
  std::vector<std::string> trees;
  bool nul = false;
  bool quiet = false;
  bool progress = false;
  bool optionsDone = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A lone "-" and an empty argument count as files, as does everything after "--". The test for
    // empty must stand before arg[0], which an empty view does not have.
    if (optionsDone || arg.empty() || arg[0] != '-' || arg == "-") {
      files.emplace_back(arg);
      continue;
    }
    std::string name(arg);
    std::string value;
    bool hasValue = false;
    // Long options are split at the first "=", so a value may contain more of them. Short ones are
    // not split there: -o=x names the path "=x".
    if (const std::size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    } else if (name.size() > 2 && name[1] != '-' && (name[1] == 'j' || name[1] == 'r' || name[1] == 'o')) {
      // -j4, -rDIR, -oPATH
      value = name.substr(2);
      name = name.substr(0, 2);
      hasValue = true;
    }
    // Gives the attached value or else consumes the next argument, moving the loop's index past
    // it. That argument may begin with a dash, which lets "--files-from -" mean standard input.
    // False means nothing is left to take.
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
      std::printf("%s%s%s%s", r.extract ? kExtractHelp : kMergeHelp, kSharedHelp,
                  r.extract ? kExtractExamples : kMergeExamples, kExitHelp);
      return kExitOk;
    } else if (name == "-q" || name == "--quiet") {
      quiet = true;
    } else if (name == "--force") {
      request.force = true;
    } else if (name == "--progress") {
      progress = true;
    } else if (name == "-o" || name == "--output") {
      // Empty values are refused here and for the other paths, because an empty string stands for
      // "not given" in the request and in the "given twice" tests.
      if (!take() || value.empty()) return Usage("-o needs a path");
      if (!request.output.empty()) return Usage("-o is given twice");
      request.output = value;
    } else if (name == "--out-dir") {
      if (!take() || value.empty()) return Usage("--out-dir needs a folder");
      if (!request.outDir.empty()) return Usage("--out-dir is given twice");
      // Trailing slashes are then cut, so xlf// becomes xlf, but a lone "/" stays.
      request.outDir = value;
      while (request.outDir.size() > 1 && request.outDir.back() == '/') request.outDir.pop_back();
    } else if (name == "-r") {
      if (!take() || value.empty()) return Usage("option -r needs a folder");
      trees.push_back(value);
    } else if (name == "--files-from") {
      if (!take() || value.empty()) return Usage("option --files-from needs a file ('-' for standard input)");
      lists.push_back(value);
    } else if (name == "-0" || name == "--null") {
      nul = true;
    } else if (name == "-j" || name == "--jobs") {
      if (!take() || !ParseJobs(value, &request.jobs)) return Usage("-j needs a number of jobs from 1 to 1024");
    } else if (name == "--report") {
      if (!take() || value.empty()) return Usage("option --report needs a path");
      if (!request.report.empty()) return Usage("--report is given twice");
      request.report = value;
    } else if (name == "--xliff") {
      if (const int s = extractOnly(); s != 0) return s;
      if (!take() || (value != "1.2" && value != "2.1")) return Usage("--xliff needs 1.2 or 2.1");
      r.extractOptions.version = value == "1.2" ? xl::Version::V12 : xl::Version::V21;
    } else if (name == "--source-lang" || name == "--target-lang") {
      if (const int s = extractOnly(); s != 0) return s;
      if (!take()) return Usage(name + " needs a language such as en or de-CH");
      // Only the characters are checked: letters, digits and hyphens pass, while de_CH is refused
      // for its underscore.
      for (const char c : value) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return Usage(name + " needs a language such as en or de-CH, not '" + value + "'");
      }
      // An empty value gets through the loop above. The source language must have one; for the
      // target language it means the same as "none".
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
      if (!take() || !ParseNumber(value, &request.options.codePage) ||
          FindCodePage(request.options.codePage) == nullptr) {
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
  if (files.empty() && lists.empty() && trees.empty()) return Usage(std::string(argv[1]) + ": no file given");
  // Checked after the loop, because options may come in any order and conflicts show only once all
  // are known.
  if (const std::string why = BatchOptionsProblem(request, files, lists, trees, nul); !why.empty()) return Usage(why);
  request.options.quiet = quiet;
  // --quiet wins over --progress, whichever comes first.
  request.options.progress = quiet ? ProgressMode::Off : progress ? ProgressMode::On : ProgressMode::Auto;
  // Several files named by hand are not a batch; only a list or a folder tree makes one.
  request.batch = !lists.empty() || !trees.empty();
  StartSession(request.options);
  // Tells the gathering which files to take. For merge, the heads read later still weed out walked
  // files that are not XLIFF.
  const auto kind = r.extract ? zamwp::batch::InputKind::Document : zamwp::batch::InputKind::Xliff;
  if (!GatherInputs(files, lists, nul, trees, kind, &request.inputs)) return kExitFailed;
  int status = r.extract ? Extract(r) : Merge(r);
  if (status == kExitInterrupted) status = InterruptedStatus();
  std::fflush(stdout);
  return status;
}

}  // namespace zamwp_cli
