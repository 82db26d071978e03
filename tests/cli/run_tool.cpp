/*
 * Starts the tool in a child process, drains its two output pipes in one poll loop, and then turns
 * the wait status into a number as a shell would. Beside this stand a temporary folder tied to the
 * life of an object and helpers that write, read and search whole files as bytes. When no child
 * could be started the status stays -1, while a failed chdir or exec in the child gives 127.
 */
#include "cli/run_tool.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zcli {

ToolResult RunTool(const std::vector<std::string>& args, const std::filesystem::path& cwd, const ErrorWatch& watch) {
  ToolResult result;
  int outPipe[2];
  int errPipe[2];
  // Close-on-exec leaves the tool only the copies dup2 makes. A spare write end left open in a
  // process would keep its pipe from ever reporting its end.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return result;
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return result;
  }
  // argv points into these strings, so they must outlive it and stay unchanged.
  std::vector<std::string> argvText;
  argvText.emplace_back(ZAMWP_CLI_PATH);
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string folder = cwd.string();

  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(outPipe[1], STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    const int nullIn = ::open("/dev/null", O_RDONLY);
    if (nullIn >= 0) ::dup2(nullIn, STDIN_FILENO);
    // A plain exit would flush stdio buffers inherited from the test program a second time.
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(127);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (child < 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return result;
  }

  // Both pipes are watched together, since a child blocked on one full pipe would never finish the
  // other.
  std::array<pollfd, 2> fds = {pollfd{outPipe[0], POLLIN, 0}, pollfd{errPipe[0], POLLIN, 0}};
  int open = 2;
  std::array<char, 65536> block;
  while (open > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // A hang-up sets revents too, so the read below sees the end of the pipe.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, block.data(), block.size());
      if (got <= 0) {
        ::close(fds[i].fd);
        // poll skips negative descriptors.
        fds[i].fd = -1;
        --open;
        continue;
      }
      std::string& into = i == 0 ? result.out : result.err;
      into.append(block.data(), static_cast<std::size_t>(got));
      if (i == 1 && watch) watch(child, result.err);
    }
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.status = 128 + WTERMSIG(status);
  return result;
}

Folder::Folder() {
  // mkdtemp fills in the X's in place, so pattern then holds the real path.
  std::string pattern = (std::filesystem::temp_directory_path() / "zamwp-cli-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

Folder::~Folder() {
  // With an error code, remove_all reports failures there and does not throw them out of the
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> Folder::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

std::size_t Count(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  // Stepping by one counts overlapping matches: "aa" occurs twice in "aaa".
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace zcli
