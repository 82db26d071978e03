// zamwp: converts WordPerfect 5.x documents to tagged text and back, and
// checks that documents survive the round trip.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "session.h"

#ifndef ZAMWP_VERSION
#define ZAMWP_VERSION "unknown"
#endif

namespace {

using namespace zamwp_cli;

constexpr const char* kHelp =
    "Usage: zamwp COMMAND [OPTIONS] FILE...\n"
    "\n"
    "Carries WordPerfect 5.x documents to tagged text for translation and back.\n"
    "\n"
    "Commands:\n"
    "  to-text DOCUMENT... [-o TEXT]\n"
    "      Convert documents to tagged text. Without -o the text of REPORT.WP goes\n"
    "      to REPORT.$$$ beside it, where the workbench would look for it.\n"
    "  to-doc TEXT... [-o DOCUMENT]\n"
    "      Convert tagged text back into a WordPerfect document. Without -o each\n"
    "      text file is replaced by its document; with -o the text stays as it is.\n"
    "  roundtrip DOCUMENT...\n"
    "      Convert each document forward and back in a private folder and tell\n"
    "      whether the result is identical to the original, and if not, where it\n"
    "      first differs and which codes do not travel byte for byte.\n"
    "\n"
    "Options:\n"
    "  -o, --output PATH   where the result goes (with one file only)\n"
    "      --codepage N    the keyboard code page of the tagged text (default 437;\n"
    "                      932 is Japanese Shift_JIS and turns on double-byte text)\n"
    "      --progress      show a progress bar on standard error even when it is\n"
    "                      not a terminal\n"
    "  -q, --quiet         print nothing but errors\n"
    "  -h, --help          show this help\n"
    "      --version       show the version\n"
    "\n"
    "Exit status: 0 success; 1 a conversion failed (or, for roundtrip, a document\n"
    "is not identical); 2 usage error; 130 interrupted by Ctrl-C.\n"
    "The tagged text is described in docs/tagged-text.md.\n";

int Usage(const std::string& problem) {
  std::fprintf(stderr, "zamwp: %s\nTry 'zamwp --help' for more information.\n", problem.c_str());
  return kExitUsage;
}

bool ParseCodePage(std::string_view text, unsigned* value) {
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

int main(int argc, char** argv) {
  Request request;
  std::string command;
  bool outputGiven = false;
  bool optionsDone = false;
  bool quietGiven = false;
  bool progressGiven = false;

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (optionsDone || arg.empty() || arg[0] != '-' || arg == "-") {
      if (command.empty()) {
        command = arg;
      } else {
        request.files.emplace_back(arg);
      }
      continue;
    }
    // Options that take a value: "-o PATH", "-oPATH", "--output PATH",
    // "--output=PATH", and the same for --codepage.
    auto value = [&](std::string_view longName, std::string_view shortName, std::string* out) -> int {
      if (arg == longName || (!shortName.empty() && arg == shortName)) {
        if (i + 1 >= argc) return -1;
        *out = argv[++i];
        return 1;
      }
      if (arg.size() > longName.size() && arg.substr(0, longName.size()) == longName && arg[longName.size()] == '=') {
        *out = std::string(arg.substr(longName.size() + 1));
        return 1;
      }
      if (!shortName.empty() && arg.size() > shortName.size() && arg.substr(0, shortName.size()) == shortName &&
          arg[1] != '-') {
        *out = std::string(arg.substr(shortName.size()));
        return 1;
      }
      return 0;
    };
    std::string text;
    if (arg == "--") {
      optionsDone = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kHelp, stdout);
      return kExitOk;
    } else if (arg == "--version") {
      std::printf("zamwp %s\n", ZAMWP_VERSION);
      return kExitOk;
    } else if (arg == "-q" || arg == "--quiet") {
      quietGiven = true;
    } else if (arg == "--progress") {
      progressGiven = true;
    } else if (const int got = value("--output", "-o", &text); got != 0) {
      if (got < 0) return Usage("option " + std::string(arg) + " needs a path");
      if (outputGiven) return Usage("-o is given twice");
      if (text.empty()) return Usage("-o needs a path");
      request.output = text;
      outputGiven = true;
    } else if (const int cp = value("--codepage", "", &text); cp != 0) {
      if (cp < 0) return Usage("option --codepage needs a number");
      if (!ParseCodePage(text, &request.options.codePage)) {
        return Usage("--codepage needs a code page number from 1 to 65535, not '" + text + "'");
      }
    } else {
      return Usage("unknown option '" + std::string(arg) + "'");
    }
  }

  if (command.empty()) return Usage("no command given (to-text, to-doc or roundtrip)");
  int (*run)(const Request&) = nullptr;
  if (command == "to-text") {
    run = ToText;
  } else if (command == "to-doc") {
    run = ToDoc;
  } else if (command == "roundtrip") {
    run = RoundTrip;
  } else if (command == "help") {
    std::fputs(kHelp, stdout);
    return kExitOk;
  } else {
    return Usage("unknown command '" + command + "' (to-text, to-doc or roundtrip)");
  }
  if (request.files.empty()) return Usage(command + ": no file given");
  if (outputGiven && command == "roundtrip") return Usage("roundtrip writes no output; -o does not apply");
  if (outputGiven && request.files.size() > 1) return Usage("-o is allowed with one file only");

  // --quiet turns everything but errors off, the progress bar included.
  request.options.quiet = quietGiven;
  request.options.progress = quietGiven ? ProgressMode::Off : progressGiven ? ProgressMode::On : ProgressMode::Auto;
  StartSession(request.options);
  int status = run(request);
  if (status == kExitInterrupted) status = InterruptedStatus();
  std::fflush(stdout);
  return status;
}
