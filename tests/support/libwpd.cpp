/*
 * Runs the libwpd command-line tools on a document as an independent reader and prepares what they
 * print for comparison. The document is written to a file, each tool runs as a child process with
 * its output sent to a file beside it, and that output is read back with the exit status. The text
 * helpers then reduce it to bare text. The fixture checks for the tools before each test.
 */
#include "support/libwpd.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <vector>

extern char** environ;

namespace zt {
namespace {

// Walks PATH entry by entry and skips empty ones: "/a::/b" tries /a and then /b. The fallback
// applies only when PATH is unset; an empty PATH finds nothing.
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string dir(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace

// Returns the exit status, -1 when the program can't be started or waited for, or 128 plus the
// signal number: a crash on signal 11 gives 139.
int RunProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& out) {
  // No shell: the arguments reach the program as they are.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Error output gets a file of its own, so messages don't mix with the text that is compared.
  posix_spawn_file_actions_addopen(&actions, 2, (out + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string LibwpdMissing() {
  std::string missing;
  for (const char* tool : {"wpd2raw", "wpd2text"}) {
    if (!OnPath(tool)) missing += std::string(missing.empty() ? "" : ", ") + tool;
  }
  return missing;
}

LibwpdView ReadWithLibwpd(const TempDir& dir, std::string_view document, std::string_view name) {
  const std::string path = dir.File(name);
  WriteFile(path, document);
  LibwpdView view;
  view.rawStatus = RunProgram("wpd2raw", {path}, path + ".raw");
  view.raw = ReadFile(path + ".raw");
  view.textStatus = RunProgram("wpd2text", {path}, path + ".text");
  view.text = ReadFile(path + ".text");
  return view;
}

std::string RawTexts(std::string_view raw) {
  static constexpr std::string_view kInsert = "insertText(text: ";
  std::string texts;
  std::size_t at = 0;
  while ((at = raw.find(kInsert, at)) != std::string_view::npos) {
    at += kInsert.size();
    std::size_t end = raw.find('\n', at);
    if (end == std::string_view::npos) end = raw.size();
    // Searching backwards from the line's end keeps brackets within the text: "insertText(text: a
    // (b))" gives "a (b)". On a line with no closing bracket the search may land on an earlier
    // one, which the check against at rejects.
    const std::size_t close = raw.rfind(')', end);
    if (close != std::string_view::npos && close >= at) texts += raw.substr(at, close - at);
    at = end;
  }
  return texts;
}

std::string WithoutWhiteSpace(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') out += c;
  }
  return out;
}

// Each search starts again from the front, so a match formed by a removal goes too: taking "ab"
// out of "aabb" leaves nothing. An empty what would match forever, hence the test for it.
std::string Without(std::string text, std::string_view what) {
  for (std::size_t at; !what.empty() && (at = text.find(what)) != std::string::npos;) text.erase(at, what.size());
  return text;
}

void LibwpdTest::SetUp() {
  HostTest::SetUp();
  const std::string missing = LibwpdMissing();
  if (missing.empty()) return;
  // Any value of the variable counts, even an empty one. The skip returns from SetUp, so the
  // failure below is reached only when the variable is unset.
  if (std::getenv("ZAMWP_NO_LIBWPD") != nullptr) GTEST_SKIP() << missing << " not installed (ZAMWP_NO_LIBWPD is set)";
  FAIL() << missing << " not found: install Debian's libwpd-tools (scripts/setup.sh does), "
         << "or set ZAMWP_NO_LIBWPD=1 to skip the tests that need an independent WordPerfect reader";
}

}  // namespace zt
