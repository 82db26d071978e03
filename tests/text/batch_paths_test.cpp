// The batch layer's file operations: relative paths found from the folder a
// thread names, whatever the current folder is and however long the path.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "batch/paths.h"

namespace {

namespace fs = std::filesystem;

class Here {
 public:
  explicit Here(const fs::path& to) : was_(fs::current_path()) { fs::current_path(to); }
  ~Here() { fs::current_path(was_); }
  Here(const Here&) = delete;
  Here& operator=(const Here&) = delete;

 private:
  fs::path was_;
};

bool Readable(const std::string& path) {
  const int fd = zamwp::batch::OpenPath(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

TEST(BatchPaths, RelativePathsAreFoundFromTheFolderThisThreadNames) {
  std::string pattern = (fs::temp_directory_path() / "zamwp-paths-XXXXXX").string();
  const fs::path root = ::mkdtemp(pattern.data());
  fs::create_directories(root / "user" / "in");
  fs::create_directories(root / "elsewhere");
  ::close(::open((root / "user" / "in" / "t.txt").c_str(), O_WRONLY | O_CREAT, 0600));
  // A relative path longer than PATH_MAX, reached a piece at a time.
  std::string deep = "in";
  for (std::size_t i = 0; deep.size() <= PATH_MAX; ++i) deep += "/" + std::string(200, static_cast<char>('a' + i % 26));
  {
    const Here at(root / "user");
    std::string made;
    for (std::size_t from = 0; from != std::string::npos;) {
      const std::size_t slash = deep.find('/', from + 1);
      made = deep.substr(0, slash);
      zamwp::batch::MakeFolderPath(made, 0700);
      from = slash;
    }
    const int fd = zamwp::batch::OpenPath(deep + "/d.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ::close(fd);
  }

  const int user = ::open((root / "user").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(user, 0);
  const Here at(root / "elsewhere");
  EXPECT_FALSE(Readable("in/t.txt"));
  bool found = false;
  bool foundDeep = false;
  bool foundAbsolute = false;
  std::thread([&] {
    const zamwp::batch::RelativeTo from(user);
    found = Readable("in/t.txt");
    foundDeep = Readable(deep + "/d.txt");
    foundAbsolute = Readable((root / "user" / "in" / "t.txt").string());
  }).join();
  EXPECT_TRUE(found);
  EXPECT_TRUE(foundDeep);
  EXPECT_TRUE(foundAbsolute);
  // The other threads, and this one once it is gone, find them from the current folder.
  EXPECT_FALSE(Readable("in/t.txt"));
  {
    const zamwp::batch::RelativeTo from(user);
    EXPECT_TRUE(Readable("in/t.txt"));
  }
  EXPECT_FALSE(Readable("in/t.txt"));
  EXPECT_GE(::fcntl(user, F_GETFD), 0) << "the folder is the caller's to close";
  ::close(user);
  zamwp::batch::RemoveTree(root.string());
}

}  // namespace
