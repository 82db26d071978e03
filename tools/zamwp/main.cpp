// zamwp: converts WordPerfect 5.x documents to tagged text and back, and
// checks that documents survive the round trip.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include "batch/inputs.h"
#include "codepages.h"
#include "commands.h"
#include "encoding.h"
#include "session.h"
#include "inputs.h"
#include "xliff_commands.h"

#ifndef ZAMWP_VERSION
// Stands in when the build defines no version. A definition from the build must be a string
// literal, since --version prints it with %s.
#define ZAMWP_VERSION "unknown"
#endif

namespace {

using namespace zamwp_cli;

// Shared by the whole help and by the help of to-text, to-doc, roundtrip and check, so a change
// here shows in all of them.
constexpr const char* kCodePageOptions =
    "      --codepage N    the keyboard code page of the tagged text: 437 (the\n"
    "                      default), 850, 813, 869, or 932 (Japanese Shift_JIS,\n"
    "                      double-byte text); with --encoding utf-8 also 737\n"
    "                      (Greek) and 866 (Cyrillic)\n"
    "      --encoding E    the tagged text in the code page (cp, the default and the\n"
    "                      workbench's form) or in UTF-8 (utf-8); auto reads UTF-8\n"
    "                      when the text plainly is, and writes the code page\n";
// The whole help: every command, kHelp, kCodePageOptions, kHelpEnd.
constexpr const char* kHelp =
    "Usage: zamwp COMMAND [OPTIONS] FILE...\n"
    "\n"
    "Carries WordPerfect 5.x documents to tagged text for translation and back.\n"
    "\n"
    "Commands:\n"
    "  to-text DOCUMENT... [-o TEXT | --out-dir DIR]\n"
    "      Convert documents to tagged text. Without -o the text of REPORT.WP goes\n"
    "      to REPORT.$$$ beside it (or in DIR), where the workbench would look for\n"
    "      it. A WordPerfect document is never replaced without --force.\n"
    "  to-doc TEXT... [-o DOCUMENT | --out-dir DIR | --in-place]\n"
    "      Convert tagged text back into a WordPerfect document. Without -o the\n"
    "      document is a new file beside the text (or in DIR) named after the\n"
    "      text, its extension replaced by .WP (.wp for a name in small letters):\n"
    "      REPORT.$$$ gives REPORT.WP, report.txt gives report.wp. A file of that\n"
    "      name that exists already is left alone unless --force is given.\n"
    "      --in-place replaces each text by its document, as the workbench does.\n"
    "      The text is checked first (as by check): with errors nothing is\n"
    "      written and the errors are listed; warnings are listed and the\n"
    "      conversion goes on. --force converts as the workbench would.\n"
    "      Files that are not tagged text (WordPerfect documents, binary or empty\n"
    "      files, texts without their [WPDOCHEAD:...] line) are refused untouched.\n"
    "  roundtrip DOCUMENT...\n"
    "      Convert each document forward and back in a private folder and tell\n"
    "      whether it comes back: identical; or the same text and codes, with\n"
    "      only the differences the design makes (settings rebuilt from their\n"
    "      readable values, dropped codes, soft returns), listed; or where it\n"
    "      first differs otherwise. One line per document with --quiet.\n"
    "  check TEXT... [--strict]\n"
    "      Check tagged text before it goes back: every error (what would give a\n"
    "      broken or different document) and warning as FILE:LINE:COL, with a\n"
    "      hint. --strict counts warnings as errors.\n"
    "  extract DOCUMENT... / merge XLIFF...\n"
    "      Hand documents to a translation tool as XLIFF 1.2 or 2.1 and write the\n"
    "      translated documents back (zamwp extract --help).\n"
    "\n"
    "Options:\n"
    "  -o, --output PATH   where the result goes (with one file only)\n"
    "  -r DIR              take every file in the folder tree DIR that is a\n"
    "                      WordPerfect 5.x document (to-doc, check: tagged text;\n"
    "                      merge: XLIFF files); the others are listed as skipped\n"
    "      --files-from FILE  take the files named in FILE, one a line ('-' for\n"
    "                      standard input)\n"
    "  -0, --null          the names in --files-from end with a NUL byte, as\n"
    "                      find -print0 writes them\n"
    "  -j, --jobs N        convert N files at a time (default: one per core)\n"
    "      --report FILE   write what became of each file to FILE, in JSON\n"
    "      --out-dir DIR   put the results in the folder DIR (to-text, to-doc,\n"
    "                      extract, merge); with -r and --files-from in the\n"
    "                      folders the inputs are in, below the tree or as listed\n"
    "      --in-place      to-doc: replace each text by its document\n"
    "      --force         replace an existing or read-only file that zamwp would\n"
    "                      leave alone; to-doc: convert even when the check finds\n"
    "                      errors\n"
    "      --exact         roundtrip: pass only documents that come back byte for\n"
    "                      byte\n";
// kHelp breaks off inside its list of options and this text resumes that list, so whatever is
// printed between the two must consist of option entries in the same columns.
constexpr const char* kHelpEnd =
    "      --progress      show a progress bar on standard error even when it is\n"
    "                      not a terminal\n"
    "      --strict        check, to-doc: warnings of the check count as errors\n"
    "  -q, --quiet         print nothing but errors (roundtrip: one line a document)\n"
    "  -h, --help          show this help; zamwp COMMAND --help shows one\n"
    "                      command's options and examples\n"
    "      --version       show the version\n"
    "\n"
    "Examples:\n"
    "  zamwp to-text REPORT.WP               # tagged text in REPORT.$$$\n"
    "  zamwp check REPORT.$$$                # errors and warnings as FILE:LINE:COL\n"
    "  zamwp to-doc REPORT.$$$ -o REPORT-FR.WP\n"
    "  zamwp to-doc --out-dir done *.$$$     # done/REPORT.WP, ...\n"
    "  zamwp to-doc --in-place REPORT.$$$    # REPORT.$$$ becomes the document\n"
    "  zamwp to-text --codepage 850 --out-dir texts *.WP\n"
    "  zamwp to-text --encoding utf-8 REPORT.WP -o report.txt   # UTF-8 text\n"
    "  zamwp to-doc --encoding utf-8 report.txt\n"
    "  zamwp roundtrip --quiet archive/*.WP\n"
    "  zamwp to-text -r archive --out-dir texts --report texts.json\n"
    "  find archive -name '*.WP' -print0 | zamwp to-text --files-from - -0 --out-dir texts\n"
    "  zamwp to-doc -r texts --out-dir done -j 4\n"
    "\n"
    "A call with -r or --files-from ends with a summary line on standard error.\n"
    "Exit status: 0 success; 1 a conversion failed or was refused (or, for\n"
    "roundtrip, a document does not come back; for check, an error was found);\n"
    "2 usage error; 130 interrupted by Ctrl-C.\n"
    "The tagged text is described in docs/tagged-text.md.\n";

// The help of one command: its usage and what it does, its options (its
// own, then those it shares with others), its examples and exit statuses.
constexpr const char* kBatchOptions =
    "      --files-from FILE  take the files named in FILE, one a line ('-' for\n"
    "                      standard input)\n"
    "  -0, --null          the names in --files-from end with a NUL byte, as\n"
    "                      find -print0 writes them\n"
    "  -j, --jobs N        convert N files at a time (default: one per core)\n"
    "      --report FILE   write what became of each file to FILE, in JSON\n";
// Used for to-text and to-doc only; main refuses --out-dir for roundtrip and check, which write no
// output.
constexpr const char* kOutDirOption =
    "      --out-dir DIR   put the results in the folder DIR; with -r and\n"
    "                      --files-from in the folders the inputs are in, below\n"
    "                      the tree or as listed\n";
// Closes the option list of each command's help, after the command's own and shared options.
constexpr const char* kCommonOptions =
    "      --progress      show a progress bar on standard error even when it is\n"
    "                      not a terminal\n"
    "  -h, --help          show this help (zamwp --help: every command)\n";
// Not used for roundtrip, where -q still prints one line a document and is described among that
// command's own options.
constexpr const char* kQuietOption = "  -q, --quiet         print nothing but errors\n";
// Begins with an empty line because it follows directly on the last example.
constexpr const char* kExitStatus =
    "\n"
    "A call with -r or --files-from ends with a summary line on standard error.\n"
    "Exit status: 0 success; 1 a file failed or was refused; 2 usage error;\n"
    "130 interrupted by Ctrl-C.\n";

// Each branch fills the same five pieces and the end of the function joins them in one order, so
// the commands' helps keep the same layout. An empty result means that the name is none of the
// four commands handled here; main relies on that to fall back to the whole help or to report an
// unknown command.
std::string CommandHelp(std::string_view command) {
  std::string head;
  std::string own;
  std::string tree;
  std::string examples;
  std::string shared;
  if (command == "to-text") {
    head =
        "Usage: zamwp to-text [OPTIONS] DOCUMENT...\n"
        "\n"
        "Convert WordPerfect 5.x documents to tagged text. Without -o the text of\n"
        "REPORT.WP goes to REPORT.$$$ beside it (or in DIR), where the workbench\n"
        "would look for it. A WordPerfect document is never replaced without --force.\n";
    own =
        "  -o, --output TEXT   where the tagged text goes (with one document only)\n"
        "      --force         replace a WordPerfect document or a read-only file\n";
    // The wording of -r follows what main makes GatherInputs look for: documents for to-text and
    // roundtrip, tagged text for to-doc and check.
    tree =
        "  -r DIR              take every WordPerfect 5.x document in the folder tree\n"
        "                      DIR; the other files are listed as skipped\n";
    // The first piece is made a std::string because two plain character pointers cannot be joined
    // with +.
    shared = std::string(kOutDirOption) + kBatchOptions + kCodePageOptions;
    examples =
        "  zamwp to-text REPORT.WP               # tagged text in REPORT.$$$\n"
        "  zamwp to-text --codepage 850 --out-dir texts *.WP\n"
        "  zamwp to-text --encoding utf-8 REPORT.WP -o report.txt   # UTF-8 text\n"
        "  zamwp to-text -r archive --out-dir texts --report texts.json\n"
        "  find archive -name '*.WP' -print0 | zamwp to-text --files-from - -0 --out-dir texts\n";
  } else if (command == "to-doc") {
    head =
        "Usage: zamwp to-doc [OPTIONS] TEXT...\n"
        "\n"
        "Convert tagged text back into a WordPerfect document. Without -o the\n"
        "document is a new file beside the text (or in DIR) named after the text,\n"
        "its extension replaced by .WP (.wp for a name in small letters):\n"
        "REPORT.$$$ gives REPORT.WP, report.txt gives report.wp. A file of that name\n"
        "that exists already is left alone unless --force is given. The text is\n"
        "checked first (as by check): with errors nothing is written and the errors\n"
        "are listed; warnings are listed and the conversion goes on. Files that are\n"
        "not tagged text are refused untouched.\n";
    // --in-place is listed for this command alone, and --strict for this one and check, matching
    // the tests main makes after parsing.
    own =
        "  -o, --output DOC    where the document goes (with one text only)\n"
        "      --in-place      replace each text by its document, as the workbench does\n"
        "      --force         replace an existing or read-only file; convert even\n"
        "                      when the check finds errors, as the workbench would\n"
        "      --strict        warnings of the check count as errors\n";
    tree =
        "  -r DIR              take every tagged text in the folder tree DIR (by its\n"
        "                      [WPDOCHEAD:...] line); the other files are listed as\n"
        "                      skipped\n";
    shared = std::string(kOutDirOption) + kBatchOptions + kCodePageOptions;
    examples =
        "  zamwp to-doc REPORT.$$$ -o REPORT-FR.WP\n"
        "  zamwp to-doc --out-dir done *.$$$     # done/REPORT.WP, ...\n"
        "  zamwp to-doc --in-place REPORT.$$$    # REPORT.$$$ becomes the document\n"
        "  zamwp to-doc --encoding utf-8 report.txt\n"
        "  zamwp to-doc -r texts --out-dir done -j 4\n";
  } else if (command == "roundtrip") {
    head =
        "Usage: zamwp roundtrip [OPTIONS] DOCUMENT...\n"
        "\n"
        "Convert each document forward and back in a private folder and tell whether\n"
        "it comes back: identical; or the same text and codes, with only the\n"
        "differences the design makes (settings rebuilt from their readable values,\n"
        "dropped codes, soft returns), listed; or where it first differs otherwise.\n"
        "Nothing is written beside the documents.\n";
    // Has its own entry for -q, so the general one is left out for this command below.
    own =
        "      --exact         pass only documents that come back byte for byte\n"
        "  -q, --quiet         one line a document\n";
    tree =
        "  -r DIR              take every WordPerfect 5.x document in the folder tree\n"
        "                      DIR; the other files are listed as skipped\n";
    // No --out-dir here or for check: the option would be described and then refused by main.
    shared = std::string(kBatchOptions) + kCodePageOptions;
    examples =
        "  zamwp roundtrip REPORT.WP\n"
        "  zamwp roundtrip --quiet archive/*.WP\n"
        "  zamwp roundtrip --exact -r archive --report trip.json\n";
  } else if (command == "check") {
    head =
        "Usage: zamwp check [OPTIONS] TEXT...\n"
        "\n"
        "Check tagged text before it goes back: every error (what would give a\n"
        "broken or different document) and warning as FILE:LINE:COL, with a hint.\n"
        "Nothing is written.\n";
    own = "      --strict        warnings count as errors\n";
    tree =
        "  -r DIR              take every tagged text in the folder tree DIR (by its\n"
        "                      [WPDOCHEAD:...] line); the other files are listed as\n"
        "                      skipped\n";
    shared = std::string(kBatchOptions) + kCodePageOptions;
    examples =
        "  zamwp check REPORT.$$$                # errors and warnings as FILE:LINE:COL\n"
        "  zamwp check --strict --encoding utf-8 report.txt\n"
        "  zamwp check -r texts --quiet          # errors only\n";
  } else {
    // Returns before the shared tail is added; otherwise an unknown name would yield a text of
    // common options and the callers could not tell it from real help.
    return {};
  }
  // Must stay ahead of the joining below, which reads shared once.
  if (command != "roundtrip") shared += kQuietOption;
  // The pieces end with a newline of their own, so only the headings bring extra ones, which make
  // the empty lines between sections.
  return head + "\nOptions:\n" + own + tree + shared + kCommonOptions + "\nExamples:\n" + examples + kExitStatus;
}

// Returns the usage status so that a caller can report and leave in one statement. The problem
// often quotes what the user typed, so it is passed as an argument and never as the format, where
// a percent sign would be interpreted.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "zamwp: %s\nTry 'zamwp --help' for more information.\n", problem.c_str());
  return kExitUsage;
}

// Takes decimal digits only: no sign, no blanks, no prefix. Leading zeros are accepted, so 0850
// gives 850. On failure the target keeps its old value.
bool ParseNumber(std::string_view text, unsigned* value) {
  // Nine digits reach at most 999999999, which fits a 32-bit unsigned, so the sum below cannot
  // wrap and needs no overflow test.
  if (text.empty() || text.size() > 9) return false;
  unsigned n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    // For 850 n goes 8, 85, 850.
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  *value = n;
  return true;
}

}  // namespace

// Works in stages: parse the arguments into request and the three source lists, test the
// combination of options, settle the output modes, gather the inputs, run the command. The usage
// tests come before StartSession and GatherInputs, so a wrong call ends with the usage status
// before the command has run.
int main(int argc, char** argv) {
  // These commands get the arguments untouched and parse them on their own. Only the first
  // argument is looked at, so their name must come before any option.
  if (argc > 1 && IsXliffCommand(argv[1])) return XliffMain(argc, argv);
  Request request;
  std::string command;
  // The three sources of inputs, kept apart until GatherInputs: files named directly, files that
  // list names, and folder trees. The last two also make the call a batch.
  std::vector<std::string> files;
  std::vector<std::string> lists;
  std::vector<std::string> trees;
  bool nul = false;
  bool outputGiven = false;
  bool optionsDone = false;
  bool quietGiven = false;
  bool progressGiven = false;

  for (int i = 1; i < argc; ++i) {
    // Stays the option as typed even after value() has moved i on to the option's argument, so
    // messages can name -o or --output as the user wrote it.
    const std::string_view arg = argv[i];
    // A lone "-" and an empty argument count as operands. The test for empty must stand before
    // arg[0], which may not be read in an empty view.
    if (optionsDone || arg.empty() || arg[0] != '-' || arg == "-") {
      // The first operand is the command and later ones are files, wherever options stand between
      // them: "-q to-text A.WP" and "to-text A.WP -q" give the same request.
      if (command.empty()) {
        command = arg;
      } else {
        files.emplace_back(arg);
      }
      continue;
    }
    // Options that take a value: "-o PATH", "-oPATH", "--output PATH",
    // "--output=PATH", and the same for --codepage.
    auto value = [&](std::string_view longName, std::string_view shortName, std::string* out) -> int {
      // Results: 0 when arg is another option, 1 when out holds the value, -1 when the value is
      // missing. An empty name switches its form off, as for -r, which has no long form, and
      // --report, which has no short one.
      if ((!longName.empty() && arg == longName) || (!shortName.empty() && arg == shortName)) {
        // The next argument is taken whatever it looks like, so "-o -q" names a file "-q". i is
        // captured by reference, and the step here keeps the loop from reading the value again as
        // an operand.
        if (i + 1 >= argc) return -1;
        *out = argv[++i];
        return 1;
      }
      // Requires the "=" right after the name, so a longer option that merely begins alike does
      // not match. "--output=" gives an empty value and still returns 1, which is why callers test
      // for empty text themselves.
      if (!longName.empty() && arg.size() > longName.size() && arg.substr(0, longName.size()) == longName &&
          arg[longName.size()] == '=') {
        *out = std::string(arg.substr(longName.size() + 1));
        return 1;
      }
      // The rest of the argument is the value: "-j4" gives "4". Flags therefore cannot be bundled;
      // "-q0" ends as an unknown option.
      if (!shortName.empty() && arg.size() > shortName.size() && arg.substr(0, shortName.size()) == shortName &&
          arg[1] != '-') {
        *out = std::string(arg.substr(shortName.size()));
        return 1;
      }
      return 0;
    };
    // Fresh for each argument and written only by a matching value(), so the chain below can try
    // one option after another on it.
    std::string text;
    if (arg == "--") {
      // From here on the rest are operands, which is how a file whose name begins with "-" can be
      // given without a folder before it.
      optionsDone = true;
    } else if (arg == "-h" || arg == "--help") {
      // Depends on the command seen so far: "to-text --help" shows that command's help, "--help
      // to-text" the whole one. Arguments after it are not looked at, while a wrong option before
      // it has already ended the call.
      const std::string help = CommandHelp(command);
      if (help.empty()) {
        std::printf("%s%s%s", kHelp, kCodePageOptions, kHelpEnd);
      } else {
        std::fputs(help.c_str(), stdout);
      }
      return kExitOk;
    } else if (arg == "--version") {
      std::printf("zamwp %s\n", ZAMWP_VERSION);
      return kExitOk;
    } else if (arg == "-q" || arg == "--quiet") {
      // Kept aside with progressGiven and resolved after the loop, so that the order of --quiet
      // and --progress does not matter.
      quietGiven = true;
    } else if (arg == "--strict") {
      request.strict = true;
    } else if (arg == "--progress") {
      progressGiven = true;
    } else if (const int got = value("--output", "-o", &text); got != 0) {
      if (got < 0) return Usage("option " + std::string(arg) + " needs a path");
      // Refused instead of letting the last one win, since the two paths would contradict each
      // other; --out-dir and --report are treated likewise. A repeated --codepage or --encoding
      // simply overrides the earlier one.
      if (outputGiven) return Usage("-o is given twice");
      if (text.empty()) return Usage("-o needs a path");
      request.output = text;
      outputGiven = true;
    } else if (const int cp = value("--codepage", "", &text); cp != 0) {
      if (cp < 0) return Usage("option --codepage needs a number");
      unsigned number = 0;
      if (!ParseNumber(text, &number)) return Usage("--codepage takes " + CodePageList() + ", not '" + text + "'");
      // A second, separate refusal: the text is a well-formed number, but no table exists for it.
      // Whether the code page suits the encoding is left to CheckEncoding, since --encoding may
      // still follow.
      if (FindCodePage(number) == nullptr) {
        return Usage("zamwp has no character table for code page " + text + "; --codepage takes " + CodePageList());
      }
      request.options.codePage = number;
    } else if (const int dir = value("--out-dir", "", &text); dir != 0) {
      if (dir < 0) return Usage("option --out-dir needs a folder");
      // An empty folder is refused just below, so a filled outDir proves that the option was given
      // before.
      if (!request.outDir.empty()) return Usage("--out-dir is given twice");
      if (text.empty()) return Usage("--out-dir needs a folder");
      // Trailing slashes are dropped, so "texts//" becomes "texts"; the size test keeps the root
      // folder "/" from becoming empty.
      request.outDir = text;
      while (request.outDir.size() > 1 && request.outDir.back() == '/') request.outDir.pop_back();
    } else if (arg == "--force") {
      request.force = true;
    } else if (arg == "--in-place") {
      request.inPlace = true;
    } else if (arg == "--exact") {
      request.exact = true;
    } else if (arg == "-0" || arg == "--null") {
      // One flag for the whole call: it applies to each list given, before or after it.
      nul = true;
    } else if (const int r = value("", "-r", &text); r != 0) {
      if (r < 0 || text.empty()) return Usage("option -r needs a folder");
      // May be repeated; the trees are kept in the order given, as are the lists of --files-from.
      trees.push_back(text);
    } else if (const int list = value("--files-from", "", &text); list != 0) {
      if (list < 0 || text.empty()) return Usage("option --files-from needs a file ('-' for standard input)");
      lists.push_back(text);
    } else if (const int report = value("--report", "", &text); report != 0) {
      if (report < 0 || text.empty()) return Usage("option --report needs a path");
      if (!request.report.empty()) return Usage("--report is given twice");
      request.report = text;
    } else if (const int jobs = value("--jobs", "-j", &text); jobs != 0) {
      if (jobs < 0 || !ParseJobs(text, &request.jobs)) {
        // The text is quoted only when there is one; with -j as the last argument there is nothing
        // to show.
        return Usage("-j needs a number of jobs from 1 to 1024" + (jobs < 0 ? std::string() : ", not '" + text + "'"));
      }
    } else if (const int e = value("--encoding", "", &text); e != 0) {
      if (e < 0 || !ParseEncoding(text, &request.options.encoding)) {
        return Usage("--encoding needs utf-8, cp or auto, not '" + text + "'");
      }
      // Records that the user chose, which the value alone cannot tell when it equals the default.
      request.options.encodingGiven = true;
    } else {
      return Usage("unknown option '" + std::string(arg) + "'");
    }
  }

  // Tested before the other checks, because they depend on which command is meant.
  if (command.empty()) return Usage("no command given (to-text, to-doc, roundtrip, check, extract or merge)");
  // Set by the four commands that share this parser. The remaining branches return, so it is not
  // null once the chain has been passed.
  int (*run)(const Request&) = nullptr;
  if (command == "to-text") {
    run = ToText;
  } else if (command == "to-doc") {
    run = ToDoc;
  } else if (command == "roundtrip") {
    run = RoundTrip;
  } else if (command == "check") {
    run = Check;
  } else if (command == "help") {
    // "zamwp help COMMAND": that command's help, as "zamwp COMMAND --help".
    if (!files.empty() && IsXliffCommand(files[0].c_str())) {
      // Builds the call "zamwp COMMAND --help" for the other parser. files outlives the call, so
      // the pointer into its first string stays valid; the literal loses its const only to fit the
      // type and must not be written to.
      char* again[] = {argv[0], files[0].data(), const_cast<char*>("--help")};
      return XliffMain(3, again);
    }
    // Looks at the first name only; further ones are ignored.
    const std::string help = files.empty() ? std::string() : CommandHelp(files[0]);
    // Empty help has two causes: no command was named, which shows the whole help below, or the
    // name is unknown, which is an error.
    if (!files.empty() && help.empty()) {
      return Usage("no command '" + files[0] + "' (to-text, to-doc, roundtrip, check, extract or merge)");
    }
    if (help.empty()) {
      std::printf("%s%s%s", kHelp, kCodePageOptions, kHelpEnd);
    } else {
      std::fputs(help.c_str(), stdout);
    }
    return kExitOk;
  } else {
    return Usage("unknown command '" + command + "' (to-text, to-doc, roundtrip, check, extract or merge)");
  }
  // Tests only that some source was given. A list or tree that turns out to hold nothing is not
  // noticed here.
  if (files.empty() && lists.empty() && trees.empty()) return Usage(command + ": no file given");
  // Possible only now, when code page and encoding are both final, in whichever order they were
  // given. Like BatchOptionsProblem below, it returns the problem as text and an empty string for
  // none.
  if (const std::string why = CheckEncoding(request.options); !why.empty()) return Usage(why);
  // From here on options that parsed well are refused where the command has no use for them,
  // instead of being ignored. The first mismatch found is the one reported.
  if (outputGiven && (command == "roundtrip" || command == "check")) {
    return Usage(command + " writes no output; -o does not apply");
  }
  if (request.inPlace && command != "to-doc") return Usage("--in-place applies to to-doc only");
  // The result has exactly one place to go: over the text, to the path of -o, or into a folder.
  if (request.inPlace && (outputGiven || !request.outDir.empty())) {
    return Usage("--in-place replaces the text itself; -o and --out-dir do not apply");
  }
  if (!request.outDir.empty() && (command == "roundtrip" || command == "check"))
    return Usage(command + " writes no output; --out-dir does not apply");
  if (request.exact && command != "roundtrip") return Usage("--exact applies to roundtrip only");
  if (request.force && (command == "roundtrip" || command == "check"))
    return Usage(command + " writes no output; --force does not apply");
  if (request.strict && command != "check" && command != "to-doc")
    return Usage("--strict applies to check and to-doc only");
  // Gets the sources as typed, before they are expanded into inputs.
  if (const std::string why = BatchOptionsProblem(request, files, lists, trees, nul); !why.empty()) return Usage(why);

  // --quiet turns everything but errors off, the progress bar included.
  request.options.quiet = quietGiven;
  // The order of the tests gives --quiet precedence: with both options the bar is off, with
  // --progress alone it is on, with neither the mode is automatic.
  request.options.progress = quietGiven ? ProgressMode::Off : progressGiven ? ProgressMode::On : ProgressMode::Auto;
  // Decided by how the inputs were given, not by their number: two files named directly are no
  // batch, a list holding one file is.
  request.batch = !lists.empty() || !trees.empty();
  // Must follow the two assignments above, since the session is started with these options.
  StartSession(request.options);
  // Commands that start from tagged text; the other two start from documents. The kind tells
  // GatherInputs which files of a tree to take.
  const bool texts = command == "to-doc" || command == "check";
  const auto kind = texts ? zamwp::batch::InputKind::TaggedText : zamwp::batch::InputKind::Document;
  // A failure here ends the call before the command has run on any input.
  if (!GatherInputs(files, lists, nul, trees, kind, &request.inputs)) return kExitFailed;
  int status = run(request);
  // The command only signals that it was interrupted; the status the process ends with comes from
  // InterruptedStatus. Other results pass through unchanged.
  if (status == kExitInterrupted) status = InterruptedStatus();
  std::fflush(stdout);
  return status;
}
