#include "batch/paths.h"

#include <cerrno>
#include <climits>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace zamwp::batch {

namespace {

// The folder relative paths of this thread start from; AT_FDCWD for the
// current folder.
thread_local int tRelativeTo = AT_FDCWD;

void CloseKeepingErrno(int fd) {
  const int saved = errno;
  ::close(fd);
  errno = saved;
}

// A path as a folder and the name of its last part in it: the folder
// relative paths start from and the path itself when the system takes it as
// it is, otherwise the folder opened a piece at a time. The name points
// into the path.
class At {
 public:
  explicit At(const std::string& path) : name_(path.c_str()) {
    if (path.size() < PATH_MAX) return;
    const std::string_view whole = path;
    const std::size_t slash = whole.find_last_of('/');
    if (slash == std::string_view::npos) {
      Fail(ENAMETOOLONG);
      return;
    }
    name_ = slash + 1 == whole.size() ? "." : path.c_str() + slash + 1;
    std::string_view rest = whole.substr(0, slash);
    int folder = tRelativeTo;
    if (whole.front() == '/') {
      folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (folder < 0) {
        Fail(errno);
        return;
      }
    }
    std::string piece;
    for (;;) {
      while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
      if (rest.empty()) break;
      std::size_t size = rest.size();
      if (size >= PATH_MAX) {
        // The longest run of whole parts the system takes; a part longer
        // than that is too long for any file system.
        size = rest.rfind('/', PATH_MAX - 1);
        if (size == std::string_view::npos || size == 0) {
          if (folder != tRelativeTo) ::close(folder);
          Fail(ENAMETOOLONG);
          return;
        }
      }
      piece.assign(rest.substr(0, size));
      rest.remove_prefix(size);
      const int next = ::openat(folder, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (folder != tRelativeTo) CloseKeepingErrno(folder);
      if (next < 0) {
        Fail(errno);
        return;
      }
      folder = next;
    }
    folder_ = folder;
  }
  ~At() {
    if (folder_ != tRelativeTo) CloseKeepingErrno(folder_);
  }
  At(const At&) = delete;
  At& operator=(const At&) = delete;

  // False, with errno set again, when the folders could not be opened.
  bool ok() const {
    if (error_ != 0) errno = error_;
    return error_ == 0;
  }
  int folder() const { return folder_; }
  const char* name() const { return name_; }

 private:
  void Fail(int error) { error_ = error; }

  int folder_ = tRelativeTo;
  const char* name_;
  int error_ = 0;
};

int RemoveTreeAt(int parent, const char* name) {
  struct stat st {};
  if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(parent, name, 0);
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    // fdopendir owns the descriptor only when it succeeds; after that closedir closes it.
    CloseKeepingErrno(fd);
    return -1;
  }
  // The names are copied before anything is removed, because readdir may reuse its entry and need
  // not stay in step with a folder that changes.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view child = entry->d_name;
    if (child != "." && child != "..") names.emplace_back(child);
  }
  // A child that cannot be removed does not stop the others; the folder is then not empty, and
  // removing it below fails.
  for (const std::string& child : names) RemoveTreeAt(::dirfd(dir), child.c_str());
  ::closedir(dir);
  return ::unlinkat(parent, name, AT_REMOVEDIR);
}

}  // namespace

RelativeTo::RelativeTo(int folder) : saved_(tRelativeTo) { tRelativeTo = folder; }
RelativeTo::~RelativeTo() { tRelativeTo = saved_; }

int OpenPath(const std::string& path, int flags, mode_t mode) {
  const At at(path);
  return at.ok() ? ::openat(at.folder(), at.name(), flags, mode) : -1;
}

int StatPath(const std::string& path, struct stat* st, bool follow) {
  const At at(path);
  return at.ok() ? ::fstatat(at.folder(), at.name(), st, follow ? 0 : AT_SYMLINK_NOFOLLOW) : -1;
}

int AccessPath(const std::string& path, int mode) {
  const At at(path);
  return at.ok() ? ::faccessat(at.folder(), at.name(), mode, 0) : -1;
}

int UnlinkPath(const std::string& path) {
  const At at(path);
  return at.ok() ? ::unlinkat(at.folder(), at.name(), 0) : -1;
}

int ChmodPath(const std::string& path, mode_t mode) {
  const At at(path);
  return at.ok() ? ::fchmodat(at.folder(), at.name(), mode, 0) : -1;
}

int RenamePath(const std::string& from, const std::string& to) {
  const At a(from);
  if (!a.ok()) return -1;
  const At b(to);
  return b.ok() ? ::renameat(a.folder(), a.name(), b.folder(), b.name()) : -1;
}

// The flag 0 makes linkat link a symbolic link itself, not its target.
int LinkPath(const std::string& from, const std::string& to) {
  const At a(from);
  if (!a.ok()) return -1;
  const At b(to);
  return b.ok() ? ::linkat(a.folder(), a.name(), b.folder(), b.name(), 0) : -1;
}

int MakeFolderPath(const std::string& path, mode_t mode) {
  const At at(path);
  return at.ok() ? ::mkdirat(at.folder(), at.name(), mode) : -1;
}

int OpenFolder(const std::string& path) { return OpenPath(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

int RemoveTree(const std::string& path) {
  const At at(path);
  return at.ok() ? RemoveTreeAt(at.folder(), at.name()) : -1;
}

}  // namespace zamwp::batch
