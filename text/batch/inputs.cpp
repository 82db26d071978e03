/*
 * Decides which files a batch takes and where their results go. WalkTree opens the root, and
 * WalkFolder recurses from it on folder descriptors, adding a Found whose reason is empty when the
 * file is taken. ReadHead supplies the leading bytes by which LooksLike judges documents and
 * tagged text, while XLIFF files go by their name. ReadFileList is the other source of paths.
 * MirroredPath works out a result's place as text only, and MakeParentFolders creates the folders
 * for such a path on disk.
 */
#include "batch/inputs.h"

#include "batch/paths.h"
#include "codes/wp5_format.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zamwp::batch {

namespace {

// The header line the forward run writes first, or the line of a prefix
// (any case, as to-doc itself takes them).
constexpr std::string_view kHeaderLine = "[WPDOCHEAD:";
constexpr std::string_view kPrefixLine = "[WPSDOCHEAD:";

// Reads the first bytes of the file name in folder; false when it cannot.
bool ReadHead(int folder, const char* name, std::vector<std::uint8_t>* head, int* error) {
  // O_NONBLOCK keeps the open from waiting if the name has become a FIFO since WalkFolder looked
  // at it, and O_NOCTTY keeps a terminal from becoming the controlling one.
  const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  head->assign(kSniffBytes, 0);
  std::size_t got = 0;
  // One read may return less than was asked for, so the loop goes on until the head is full or the
  // file ends.
  while (got < head->size()) {
    const ssize_t n = ::read(fd, head->data() + got, head->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = errno;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // A file of 5 bytes leaves a head of 5, so the size tests in the checks see its true length and
  // not the zero filling.
  head->resize(got);
  ::close(fd);
  return true;
}

// An empty a gives b alone, which keeps a relative path directly below the root free of a leading
// slash.
std::string Join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (a.back() == '/') return a + b;
  return a + "/" + b;
}

struct Closer {
  void operator()(DIR* d) const { ::closedir(d); }
};

std::string KindWord(InputKind kind) {
  switch (kind) {
    case InputKind::Document: return "not a WordPerfect 5.x document";
    case InputKind::TaggedText: return "not tagged text from zamwp";
    case InputKind::Xliff: break;
  }
  return "not an XLIFF file (.xlf)";
}

// Walks one folder, opened as fd (taken over).
void WalkFolder(int fd, const std::string& path, const std::string& relative, InputKind kind,
                std::vector<Found>* found) {
  // On success the stream owns fd and closes it when dir goes; on failure fd still belongs to this
  // function.
  std::unique_ptr<DIR, Closer> dir(::fdopendir(fd));
  if (!dir) {
    ::close(fd);
    found->push_back({path, relative, std::string("the folder cannot be read: ") + std::strerror(errno)});
    return;
  }
  // Names are gathered and sorted before use because readdir promises no order.
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> folders;
  std::vector<std::uint8_t> head;
  for (const std::string& name : names) {
    const std::string childPath = Join(path, name);
    const std::string childRelative = Join(relative, name);
    struct stat st {};
    // The link itself is looked at first, so that a link to a folder can be told from a folder.
    if (::fstatat(::dirfd(dir.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      found->push_back({childPath, childRelative, std::string("cannot be read: ") + std::strerror(errno)});
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      folders.push_back(name);
      continue;
    }
    // For a link, st is now overwritten with its target. A folder seen after this point was
    // therefore reached through a link, since real folders have already been set aside.
    if (S_ISLNK(st.st_mode) && ::fstatat(::dirfd(dir.get()), name.c_str(), &st, 0) != 0) {
      found->push_back({childPath, childRelative, "a link to nothing"});
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      found->push_back({childPath, childRelative, "a link to a folder, not followed"});
      continue;
    }
    // FIFOs, sockets and devices are turned away by their mode, before ReadHead would open them.
    if (!S_ISREG(st.st_mode)) {
      found->push_back({childPath, childRelative, "not a regular file"});
      continue;
    }
    if (kind == InputKind::Xliff) {
      found->push_back({childPath, childRelative, HasXliffName(name) ? std::string() : KindWord(kind)});
      continue;
    }
    int error = 0;
    if (!ReadHead(::dirfd(dir.get()), name.c_str(), &head, &error)) {
      found->push_back({childPath, childRelative, std::string("cannot be read: ") + std::strerror(error)});
      continue;
    }
    found->push_back({childPath, childRelative, LooksLike(kind, head) ? std::string() : KindWord(kind)});
  }
  // dir stays open through the recursion because each child is opened from its descriptor, so
  // every level of depth holds one descriptor. O_NOFOLLOW makes the open fail if a folder has been
  // replaced by a link since it was looked at.
  for (const std::string& name : folders) {
    const int child = ::openat(::dirfd(dir.get()), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const std::string childPath = Join(path, name);
    const std::string childRelative = Join(relative, name);
    if (child < 0) {
      found->push_back({childPath, childRelative, std::string("the folder cannot be read: ") + std::strerror(errno)});
      continue;
    }
    WalkFolder(child, childPath, childRelative, kind, found);
  }
}

}  // namespace

// The name must be longer than the ending, so "a.XLF" is accepted and a bare ".xlf" is not. Only
// ASCII capitals are folded, whatever the locale.
bool HasXliffName(std::string_view name) {
  constexpr std::string_view kEnd = ".xlf";
  return name.size() > kEnd.size() &&
         std::equal(kEnd.begin(), kEnd.end(), name.end() - static_cast<std::ptrdiff_t>(kEnd.size()),
                    [](char e, char c) { return e == (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c); });
}

bool LooksLikeDocument(std::span<const std::uint8_t> head) {
  // The size test comes first because the comparison and the indexed reads below rely on a full
  // header.
  if (head.size() < WP5_HEADER_SIZE ||
      !std::equal(WP5_IDENTIFICATION.begin(), WP5_IDENTIFICATION.end(), head.begin())) {
    return false;
  }
  const std::uint8_t fileType = head[WP5_HEADER_FILE_TYPE];
  return head[WP5_HEADER_PRODUCT_TYPE] == WP5_PRODUCT_WORDPERFECT &&
         (fileType == WP5_FILE_TYPE_DOCUMENT || fileType == WP5_FILE_TYPE_DBCS) &&
         head[WP5_HEADER_MAJOR_VERSION] <= WP5_MAX_MAJOR_VERSION;
}

bool LooksLikeTaggedText(std::span<const std::uint8_t> head) {
  // An editor that saves UTF-8 may put a byte-order mark first; the text is
  // then taken, and its command decides whether it may read UTF-8.
  constexpr std::array<std::uint8_t, 3> kByteOrderMark = {0xEF, 0xBB, 0xBF};
  if (head.size() >= kByteOrderMark.size() && std::equal(kByteOrderMark.begin(), kByteOrderMark.end(), head.begin())) {
    head = head.subspan(kByteOrderMark.size());
  }
  // Folding works one way only: a capital in the wanted line also accepts its small letter, while
  // "[" and ":" must match exactly. For "W" (87) the small letter is 87 - 65 + 97 = 119, "w".
  const auto startsWith = [&](std::string_view line) {
    if (head.size() < line.size()) return false;
    return std::equal(line.begin(), line.end(), head.begin(), [](char want, std::uint8_t got) {
      const char c = static_cast<char>(got);
      return c == want || (want >= 'A' && want <= 'Z' && c == want - 'A' + 'a');
    });
  };
  return startsWith(kHeaderLine) || startsWith(kPrefixLine);
}

bool LooksLike(InputKind kind, std::span<const std::uint8_t> head) {
  switch (kind) {
    case InputKind::Document: return LooksLikeDocument(head);
    case InputKind::TaggedText: return LooksLikeTaggedText(head);
    case InputKind::Xliff: break;
  }
  return false;  // told by the name and the root element, not by a few bytes
}

// Only a failure on the root throws; trouble further down becomes an entry in the list, so one
// unreadable folder does not end the walk.
std::vector<Found> WalkTree(const std::string& root, InputKind kind) {
  const int fd = OpenFolder(root);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), root);
  std::vector<Found> found;
  WalkFolder(fd, root, std::string(), kind, &found);
  return found;
}

std::vector<std::string> SplitFileList(std::string_view bytes, bool nulSeparated) {
  const char separator = nulSeparated ? '\0' : '\n';
  std::vector<std::string> paths;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find(separator);
    const std::string_view entry = bytes.substr(0, end);
    if (!entry.empty()) paths.emplace_back(entry);
    // The last entry needs no separator after it: "a\n\nb" gives "a" and "b".
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return paths;
}

std::vector<std::string> ReadFileList(const std::string& path, bool nulSeparated) {
  const bool standardInput = path == "-";
  const int fd = standardInput ? STDIN_FILENO : OpenPath(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path);
  std::string bytes;
  std::array<char, 1 << 16> block;
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // errno is saved because close may change it before the exception is built.
      const int error = errno;
      if (!standardInput) ::close(fd);
      throw std::system_error(error, std::generic_category(), path);
    }
    if (got == 0) break;
    bytes.append(block.data(), static_cast<std::size_t>(got));
  }
  if (!standardInput) ::close(fd);
  return SplitFileList(bytes, nulSeparated);
}

// A ".." part is dropped, not resolved, so the result cannot climb out of outDir by way of
// inputPath. With outDir "out", input "/a/../b/c.wp" and result "c.txt", the parts "", "a", ".."
// and "b" leave "out/a/b/c.txt".
std::string MirroredPath(const std::string& outDir, const std::string& inputPath, const std::string& resultName) {
  std::string path = outDir;
  std::string_view rest = inputPath;
  const std::size_t lastSlash = rest.rfind('/');
  rest = lastSlash == std::string_view::npos ? std::string_view() : rest.substr(0, lastSlash);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (!part.empty() && part != "." && part != "..") path = Join(path, std::string(part));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return Join(path, resultName);
}

// Works from the top down, since each folder needs its parent. For "/a//b/c" it makes "/a" and
// then "/a//b"; "c" has no slash after it and is left alone. EEXIST counts as success, so folders
// already there do not stop it.
int MakeParentFolders(const std::string& path) {
  std::size_t at = path.find_first_not_of('/');
  while (at != std::string::npos) {
    const std::size_t slash = path.find('/', at);
    if (slash == std::string::npos) break;
    const std::string folder = path.substr(0, slash);
    if (MakeFolderPath(folder, 0777) != 0 && errno != EEXIST) return errno;
    at = path.find_first_not_of('/', slash);
  }
  return 0;
}

}  // namespace zamwp::batch
