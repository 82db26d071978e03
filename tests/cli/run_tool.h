// Runs the built zamwp executable as a shell would: arguments, a working
// folder, standard output and error captured, the exit status.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zcli {

struct ToolResult {
  int status = -1;  // exit status; 128 + n when ended by signal n
  std::string out;
  std::string err;
};

// Called whenever standard error grows, with everything read so far.
using ErrorWatch = std::function<void(pid_t child, const std::string& errSoFar)>;

ToolResult RunTool(const std::vector<std::string>& args, const std::filesystem::path& cwd = {},
                   const ErrorWatch& watch = {});

// A fresh folder for one test, removed afterwards.
class Folder {
 public:
  Folder();
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  // The names in the folder, sorted.
  std::vector<std::string> Names() const;

 private:
  std::filesystem::path path_;
};

void Write(const std::string& path, const std::string& bytes);
std::string Read(const std::string& path);
bool Exists(const std::string& path);

// How often needle occurs in haystack.
std::size_t Count(const std::string& haystack, const std::string& needle);

}  // namespace zcli
