// Paths and files of the command-line tool: names as the workbench forms
// them, private folders in which the library runs on short names, and the
// few file operations the commands need, each on a path of any length.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace zamwp_cli {

// The part after the last "/" (the path itself when it has none).
std::string BaseName(const std::string& path);
// The folder of a path, "." when it has none.
std::string DirName(const std::string& path);
// The workbench's temporary name of a file name: its extension, from the
// first dot on, replaced by "$$$" (REPORT.WP gives REPORT.$$$; a name
// without a dot gets ".$$$").
std::string TempNameOf(const std::string& fileName);
// The temporary path of a document path: the same folder, TempNameOf.
std::string TempPathOf(const std::string& path);
// The name to-doc gives the document of a tagged text: the text's name with
// its extension, from the first dot on, replaced by ".wp" (".WP" when the
// rest has capitals and no small letters): REPORT.$$$ gives REPORT.WP,
// report.txt gives report.wp.
std::string DocumentNameOf(const std::string& fileName);
// Whether path names an existing file that begins like a WordPerfect
// document.
bool IsWordPerfectFile(const std::string& path);

// Whether the library can be handed this bare file name: its temporary
// name differs from it, fits the library's 144-character buffer, and the
// name holds none of the host's other separators ("\" and ":").
bool UsableRunName(const std::string& fileName);

// Whether two paths name the same file: the same inode when both exist,
// else the same folder (resolved) and the same name.
bool SameFile(const std::string& a, const std::string& b);

// A file as the system knows it, whatever the names it goes by.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};
struct FileIdHash {
  std::size_t operator()(const FileId& id) const noexcept {
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.inode) * 0x9E3779B97F4A7C15ull ^
                                      static_cast<std::uint64_t>(id.device));
  }
};
inline FileId IdOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// The files of one call by identity, each with the index of the first
// input it belongs to; the checks for files named twice and for results
// that land on a file of the call look them up here, one stat per file.
using FileIds = std::unordered_map<FileId, std::size_t, FileIdHash>;

// A folder of our own, created with a private name inside a given folder
// and removed with everything in it when the object goes. While it exists
// a second Ctrl-C removes it before the process ends.
class PrivateFolder {
 public:
  PrivateFolder() = default;
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  // Creates the folder; on failure returns false with errno set.
  bool Create(const std::string& parent);
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Names a file in the folder that the emergency clean-up must remove.
  void Track(const std::string& name);
  // Removes the files tracked so far, so that the folder can take the next
  // input.
  void Empty();

 private:
  std::string path_;
  std::vector<std::string> tracked_;
};

// Makes dst show the bytes of src without changing src: a hard link, else a
// symbolic link, else a copy. On failure returns false with errno set.
bool PlaceInput(const std::string& src, const std::string& dst);

// Replaces target by source (same file system). Returns false with errno set.
bool MoveOnto(const std::string& source, const std::string& target);
// Puts a result in place: as MoveOnto, and a file it replaces passes its
// permission bits on to it.
bool ReplaceWith(const std::string& source, const std::string& target);

// Gives the file's bytes from offset on to take, a block of 64 KiB at a
// time; returns false with errno set.
bool ReadFileBlocks(const std::string& path, off_t offset, const std::function<void(std::string_view)>& take);
// Reads a whole file; returns false with errno set.
bool ReadWholeFile(const std::string& path, std::string* bytes);
// Writes bytes to the file, made when it does not exist; returns false
// with errno set.
bool WriteWholeFile(const std::string& path, const std::string& bytes);

// Changes into a folder for the lifetime of the object and back afterwards.
class FolderVisit {
 public:
  explicit FolderVisit(const std::string& folder);
  ~FolderVisit();
  FolderVisit(const FolderVisit&) = delete;
  FolderVisit& operator=(const FolderVisit&) = delete;
  bool ok() const { return ok_; }

 private:
  int home_ = -1;
  bool ok_ = false;
};

// The folder for the round trip's private folders: $TMPDIR or /tmp.
std::string SystemTempFolder();

// Clean-up for a second Ctrl-C: removes the tracked files and the private
// folder with async-signal-safe calls only.
void EmergencyCleanup();

}  // namespace zamwp_cli
