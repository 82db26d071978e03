/*
 * Stages the tool's work in private folders and moves finished files onto their final names, with
 * small helpers for names, reading and writing beside that. An input is linked or copied into a
 * private folder, names the run may create there are tracked, and a result takes its place by
 * rename. The folder's destructor removes the tree on a normal exit; gEmergency mirrors the newest
 * folder so that EmergencyCleanup can do the same from a signal handler. That global and the
 * working folder a visit changes belong to the whole process. Failures come back as false or an
 * empty string.
 */
#include "files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include "batch/paths.h"

namespace zamwp_cli {

namespace {

// The library builds temporary paths in buffers of this size.
constexpr std::size_t kLibraryPathSize = 144;

// What a second Ctrl-C removes: one private folder at a time and the
// files the library may have made in it, by their names in the folder,
// which stays open, so that a folder at any depth can be removed. Fixed
// storage, so that the signal handler reads no memory that is being
// allocated.
constexpr std::size_t kTracked = 6;
constexpr std::size_t kNameRoom = NAME_MAX + 1;
struct Emergency {
  int parent;  // the folder the private folder is in
  int folder;  // the private folder
  char name[kNameRoom];
  char files[kTracked][kNameRoom];
  // Both counters are sig_atomic_t because the handler may read them between any two statements. A
  // slot in files counts only once fileCount has passed it, and the descriptors and name only
  // while armed is set.
  volatile std::sig_atomic_t fileCount;
  volatile std::sig_atomic_t armed;
};
Emergency gEmergency{-1, -1, {}, {}, 0, 0};
const void* gEmergencyOwner = nullptr;  // the folder gEmergency is for

// armed is cleared before the descriptors are closed, so a signal arriving halfway finds nothing
// to do instead of using a closed descriptor or one whose number was given out again.
void Disarm() {
  gEmergency.armed = 0;
  gEmergency.fileCount = 0;
  if (gEmergency.folder >= 0) ::close(gEmergency.folder);
  if (gEmergency.parent >= 0) ::close(gEmergency.parent);
  gEmergency.folder = -1;
  gEmergency.parent = -1;
  gEmergencyOwner = nullptr;
}

// The terminating zero needs room too: a name of 255 bytes fits in 256. A longer one leaves out
// untouched.
bool CopyInto(const std::string& text, std::size_t room, char* out) {
  if (text.size() + 1 > room) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// A new folder below parent with a name no one can guess, as mkdtemp makes
// it; returns its name, or empty with errno set.
std::string MakeUniqueFolder(const std::string& parent) {
  constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Only a name already taken is worth another try; any other error would repeat and ends the loop
  // at once. The result is 13 characters, the prefix and one letter or digit per random byte.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::array<unsigned char, 6> random{};
    if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) return {};
    std::string name = ".zamwp-";
    for (const unsigned char r : random) name += kLetters[r % kLetters.size()];
    if (zamwp::batch::MakeFolderPath(parent + "/" + name, 0700) == 0) return name;
    if (errno != EEXIST) return {};
  }
  errno = EEXIST;
  return {};
}

bool CopyFile(const std::string& src, const std::string& dst) {
  const int in = zamwp::batch::OpenPath(src, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  // O_EXCL makes an existing dst an error instead of overwriting it, so the removal after a failed
  // copy can only hit the file created here.
  const int out = zamwp::batch::OpenPath(dst, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    const int saved = errno;
    ::close(in);
    errno = saved;
    return false;
  }
  std::array<char, 65536> block;
  bool ok = true;
  int saved = 0;
  for (;;) {
    const ssize_t got = ::read(in, block.data(), block.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      ok = false;
      saved = errno;
      break;
    }
    if (got == 0) break;
    // A write may take fewer bytes than asked, so the rest of the block is offered again. The
    // break on an error leaves only this inner loop; ok ends the outer one.
    ssize_t done = 0;
    while (done < got) {
      const ssize_t put = ::write(out, block.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        ok = false;
        saved = errno;
        break;
      }
      done += put;
    }
    if (!ok) break;
  }
  ::close(in);
  // Some file systems report a failed write only at close. An earlier error is kept, since it is
  // the cause.
  if (::close(out) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    zamwp::batch::UnlinkPath(dst);
    errno = saved;
  }
  return ok;
}

// The path need not exist in full: the parts that do are resolved and the others only tidied. On
// an error the folder is compared as it was given.
std::string Resolved(const std::string& folder) {
  std::error_code ec;
  const auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, ec), ec);
  return ec ? folder : canonical.string();
}

}  // namespace

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Cuts at the first dot, not the last: "a.b.txt" gives "a.$$$".
std::string TempNameOf(const std::string& fileName) {
  const std::size_t dot = fileName.find('.');
  return (dot == std::string::npos ? fileName : fileName.substr(0, dot)) + ".$$$";
}

std::string TempPathOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  return folder + TempNameOf(BaseName(path));
}

// "REPORT.TXT" gives "REPORT.WP", "Report.txt" gives "Report.wp", and "123.txt", without any
// capital, "123.wp". A leading dot does not end the stem, so ".x" becomes ".x.wp".
std::string DocumentNameOf(const std::string& fileName) {
  const std::size_t dot = fileName.find('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
  const bool capitals = std::any_of(stem.begin(), stem.end(), [](char c) { return c >= 'A' && c <= 'Z'; }) &&
                        std::none_of(stem.begin(), stem.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  return stem + (capitals ? ".WP" : ".wp");
}

bool IsWordPerfectFile(const std::string& path) {
  const int fd = zamwp::batch::OpenPath(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char magic[4] = {};
  const ssize_t got = ::read(fd, magic, sizeof magic);
  ::close(fd);
  return got == 4 && std::memcmp(magic, "\xFFWPC", 4) == 0;
}

bool UsableRunName(const std::string& fileName) {
  if (fileName.empty() || fileName.find_first_of("\\:") != std::string::npos) return false;
  const std::string temp = TempNameOf(fileName);
  // A name such as "a.$$$" is its own temporary name, so the run would work on its input and its
  // temporary file under one name. With the terminating zero counted, 143 bytes is the longest
  // name accepted.
  return temp != fileName && temp.size() + 1 <= kLibraryPathSize && fileName.size() + 1 <= kLibraryPathSize;
}

// Two existing files are compared by device and inode, so hard links to one file count as the
// same. If only one exists they differ. If neither does, as with results still to be written, the
// names and resolved folders decide.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  const bool hasA = zamwp::batch::StatPath(a, &sa) == 0;
  const bool hasB = zamwp::batch::StatPath(b, &sb) == 0;
  if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (hasA != hasB) return false;
  return BaseName(a) == BaseName(b) && Resolved(DirName(a)) == Resolved(DirName(b));
}

PrivateFolder::~PrivateFolder() {
  if (path_.empty()) return;
  if (gEmergencyOwner == this) Disarm();
  zamwp::batch::RemoveTree(path_);
}

bool PrivateFolder::Create(const std::string& parent) {
  const std::string in = parent.empty() ? std::string(".") : parent;
  const std::string name = MakeUniqueFolder(in);
  if (name.empty()) return false;
  // Absolute, so that it stays valid while the run works in the folder.
  if (in[0] == '/') {
    path_ = in + "/" + name;
  } else {
    char* here = ::getcwd(nullptr, 0);
    path_ = (here != nullptr ? std::string(here) + "/" : std::string()) + in + "/" + name;
    std::free(here);
  }
  // The newest folder takes over the emergency slot; an older one is then removed only by its
  // destructor. The old descriptors must be closed before they are overwritten, and armed is set
  // last, when everything the handler reads is in place. If a descriptor cannot be opened, the
  // folder is still usable, just without emergency removal.
  Disarm();
  gEmergencyOwner = this;
  gEmergency.parent = zamwp::batch::OpenPath(in, O_PATH | O_DIRECTORY | O_CLOEXEC);
  gEmergency.folder = zamwp::batch::OpenPath(path_, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (gEmergency.parent >= 0 && gEmergency.folder >= 0 && CopyInto(name, kNameRoom, gEmergency.name)) {
    gEmergency.armed = 1;
  }
  return true;
}

void PrivateFolder::Empty() {
  // The count drops before the files go. The folder stays armed, since it still exists and may be
  // filled again.
  if (gEmergencyOwner == this) gEmergency.fileCount = 0;
  for (const std::string& name : tracked_) zamwp::batch::UnlinkPath(File(name));
  tracked_.clear();
}

void PrivateFolder::Track(const std::string& name) {
  if (path_.empty()) return;
  // tracked_ takes every name, the emergency slot only the first six. There the name is copied
  // first and counted afterwards, so the handler never sees half a name.
  tracked_.push_back(name);
  if (gEmergencyOwner != this || gEmergency.fileCount >= static_cast<std::sig_atomic_t>(kTracked)) return;
  const std::sig_atomic_t n = gEmergency.fileCount;
  if (CopyInto(name, kNameRoom, gEmergency.files[n])) gEmergency.fileCount = n + 1;
}

// Runs inside a signal handler, so it makes only system calls. Files go first because AT_REMOVEDIR
// removes only an empty folder; a tracked file that was never created just makes its unlinkat
// fail. Working from descriptors keeps it independent of the current folder.
void EmergencyCleanup() {
  if (gEmergency.armed == 0) return;
  for (std::sig_atomic_t i = 0; i < gEmergency.fileCount; ++i) ::unlinkat(gEmergency.folder, gEmergency.files[i], 0);
  ::unlinkat(gEmergency.parent, gEmergency.name, AT_REMOVEDIR);
}

// Tries a hard link, then a symbolic link, then a copy. After either link, writing through dst
// would change the user's file, so a changed text must be put on the name with MoveOnto.
bool PlaceInput(const std::string& src, const std::string& dst) {
  if (zamwp::batch::LinkPath(src, dst) == 0) return true;
  // A path too long for realpath is copied.
  char* real = src.size() < PATH_MAX ? ::realpath(src.c_str(), nullptr) : nullptr;
  if (real != nullptr) {
    const int rc = ::symlink(real, dst.c_str());
    std::free(real);
    if (rc == 0) return true;
  }
  return CopyFile(src, dst);
}

bool MoveOnto(const std::string& source, const std::string& target) {
  return zamwp::batch::RenamePath(source, target) == 0;
}

bool ReplaceWith(const std::string& source, const std::string& target) {
  struct stat st {};
  // The mode is set before the rename, so the target never shows up with the private 0600 of a
  // staged file, and a failed chmod leaves it untouched. The mask drops the file type: 0100644
  // becomes 0644. With no regular file at target, source keeps its own mode.
  if (zamwp::batch::StatPath(target, &st) == 0 && S_ISREG(st.st_mode) &&
      zamwp::batch::ChmodPath(source, st.st_mode & 07777) != 0) {
    return false;
  }
  return MoveOnto(source, target);
}

// Each view is valid only during its call to take. Blocks already handed over stay so when a later
// read fails, and an empty file succeeds without a call.
bool ReadFileBlocks(const std::string& path, off_t offset, const std::function<void(std::string_view)>& take) {
  const int fd = zamwp::batch::OpenPath(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const auto fail = [fd] {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return false;
  };
  if (offset != 0 && ::lseek(fd, offset, SEEK_SET) != offset) return fail();
  std::array<char, 65536> block;
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail();
    if (got == 0) break;
    take(std::string_view(block.data(), static_cast<std::size_t>(got)));
  }
  ::close(fd);
  return true;
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  bytes->clear();
  return ReadFileBlocks(path, 0, [bytes](std::string_view block) { bytes->append(block); });
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  const int fd = zamwp::batch::OpenPath(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      const int saved = errno;
      ::close(fd);
      errno = saved;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return ::close(fd) == 0;
}

// The old folder is held as a descriptor, so the way back works even if its path changes. The
// working folder is shared by all threads, and nested visits must end in reverse order.
FolderVisit::FolderVisit(const std::string& folder) {
  home_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (home_ < 0) return;
  const int there = zamwp::batch::OpenPath(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (there < 0) return;
  ok_ = ::fchdir(there) == 0;
  ::close(there);
}

FolderVisit::~FolderVisit() {
  if (home_ < 0) return;
  if (ok_ && ::fchdir(home_) != 0) {
    // Nothing sensible is left to do: every later path is absolute or
    // resolved before the visit.
  }
  ::close(home_);
}

std::string SystemTempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // A TMPDIR set to nothing counts as not set.
  if (tmp != nullptr && tmp[0] != '\0') return tmp;
  return "/tmp";
}

}  // namespace zamwp_cli
