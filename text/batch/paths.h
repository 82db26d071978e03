// The file operations of a batch on paths of any length. The system takes
// a path of at most PATH_MAX bytes; a deeper one is reached from an open
// folder, each piece shorter than that, and the operation is then made
// relative to the folder its last part is in (openat, fstatat, ...). A
// shorter path goes to the system as it is. Each call returns as the
// system call of its name does: -1 with errno set on failure.
#pragma once

#include <string>

#include <sys/stat.h>
#include <sys/types.h>

namespace zamwp::batch {

int OpenPath(const std::string& path, int flags, mode_t mode = 0);
// follow: as stat; otherwise as lstat.
int StatPath(const std::string& path, struct stat* st, bool follow = true);
int AccessPath(const std::string& path, int mode);
int UnlinkPath(const std::string& path);
int ChmodPath(const std::string& path, mode_t mode);
int RenamePath(const std::string& from, const std::string& to);
int LinkPath(const std::string& from, const std::string& to);
int MakeFolderPath(const std::string& path, mode_t mode);
// An open folder, for fdopendir, fchdir and the *at calls.
int OpenFolder(const std::string& path);
// While it lives, the relative paths this thread names are found from
// folder (an open folder, O_PATH will do), not from the current folder: a
// thread reads the user's files while another works in a private folder.
class RelativeTo {
 public:
  explicit RelativeTo(int folder);
  ~RelativeTo();
  RelativeTo(const RelativeTo&) = delete;
  RelativeTo& operator=(const RelativeTo&) = delete;

 private:
  int saved_;
};
// Removes the folder and everything in it; links are removed, not followed.
int RemoveTree(const std::string& path);

}  // namespace zamwp::batch
