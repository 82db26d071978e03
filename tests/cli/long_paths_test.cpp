// Trees deeper than the system takes a path in one piece (PATH_MAX, 4096
// bytes), with names of any bytes: every command works there, through -r
// and through find -print0 | --files-from - -0, with results mirrored at
// that depth, and gives what it gives for a tree at a short path.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/run_tool.h"
#include "support/wpdoc.h"

namespace {

using zcli::Folder;
using zcli::RunTool;

// The folders of the deep tree: 24 of 200 bytes, one holding a newline and
// a byte that is no UTF-8.
std::vector<std::string> DeepParts() {
  std::vector<std::string> parts;
  for (int i = 0; i < 24; ++i) parts.push_back(std::string(1, static_cast<char>('a' + i)) + std::string(199, 'x'));
  parts[7] = "line\nbreak \xFF" + std::string(188, 'y');
  return parts;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& part : parts) path += "/" + part;
  return path;
}

// A folder below root, made when missing, opened a part at a time (its
// whole path is too long to open); -1 when it is missing and not made.
int OpenBelow(const std::string& root, const std::vector<std::string>& parts, bool make) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const std::string& part : parts) {
    if (fd < 0) return -1;
    if (make) ::mkdirat(fd, part.c_str(), 0777);
    const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  return fd;
}

void PutAt(int folder, const std::string& name, const std::string& bytes) {
  const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << name;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// The files of a folder by name with their bytes; folders as "NAME/".
std::vector<std::pair<std::string, std::string>> Contents(int folder) {
  std::vector<std::pair<std::string, std::string>> contents;
  DIR* dir = ::fdopendir(::dup(folder));
  if (dir == nullptr) return contents;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
    if (S_ISDIR(st.st_mode)) {
      contents.emplace_back(name + "/", "");
      continue;
    }
    std::string bytes;
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC);
    char block[4096];
    for (ssize_t got; fd >= 0 && (got = ::read(fd, block, sizeof block)) > 0;) bytes.append(block, got);
    if (fd >= 0) ::close(fd);
    contents.emplace_back(name, bytes);
  }
  ::closedir(dir);
  std::sort(contents.begin(), contents.end());
  return contents;
}

using Contents_t = std::vector<std::pair<std::string, std::string>>;

// What lies at the bottom of a tree below root: the deep parts, or none.
Contents_t Bottom(const std::string& root, const std::vector<std::string>& parts) {
  const int fd = OpenBelow(root, parts, false);
  if (fd < 0) return {{"missing", root}};
  Contents_t contents = Contents(fd);
  ::close(fd);
  return contents;
}

std::string Document(const std::string& words) {
  return zt::WpDoc().Text(words).AttrOn(12).Text("bold").AttrOff(12).HardReturn().Build();
}

const std::string kOddName = "re port\n\xFE.wp";

// The same files at the bottom of a deep tree and of a short one.
void MakeTrees(const Folder& dir, const std::vector<std::string>& parts) {
  for (const auto& [root, below] :
       {std::pair{std::string("deep"), parts}, std::pair{std::string("short"), std::vector<std::string>{"s"}}}) {
    const int fd = OpenBelow(dir.File(root), below, true);
    ASSERT_GE(fd, 0);
    PutAt(fd, kOddName, Document("Odd "));
    PutAt(fd, "plain.wp", Document("Plain "));
    PutAt(fd, "notes.txt", "not a document\n");
    ::close(fd);
  }
}

TEST(CliLongPaths, EveryCommandWorksInATreeDeeperThanPathMax) {
  Folder dir;
  const std::vector<std::string> parts = DeepParts();
  ASSERT_GT(Joined(parts).size(), static_cast<std::size_t>(PATH_MAX));
  std::filesystem::create_directories(dir.path() / "deep");
  std::filesystem::create_directories(dir.path() / "short");
  MakeTrees(dir, parts);
  for (const char* out : {"texts", "stexts", "listed", "docs", "sdocs", "xlf", "sxlf", "merged", "smerged"}) {
    std::filesystem::create_directory(dir.path() / out);
  }
  const std::vector<std::string> shortParts = {"s"};

  // Forward by -r and back, mirrored below the output folders.
  auto r = RunTool({"to-text", "-r", "deep", "--out-dir", "texts"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("zamwp: 2 converted, 0 failed, 1 skipped"), std::string::npos) << r.err;
  r = RunTool({"to-text", "-r", "short", "--out-dir", "stexts"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  const Contents_t texts = Bottom(dir.File("texts"), parts);
  EXPECT_EQ(texts, Bottom(dir.File("stexts"), shortParts));
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].first, "plain.$$$");
  EXPECT_EQ(texts[1].first, "re port\n\xFE.$$$");

  r = RunTool({"check", "-r", "texts"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(zcli::Count(r.out, "no problems found"), 2u) << r.out;
  r = RunTool({"to-doc", "-r", "texts", "--out-dir", "docs", "-j", "2"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  RunTool({"to-doc", "-r", "stexts", "--out-dir", "sdocs"}, dir.path());
  const Contents_t docs = Bottom(dir.File("docs"), parts);
  EXPECT_EQ(docs, Bottom(dir.File("sdocs"), shortParts));
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0], (std::pair{std::string("plain.wp"), Document("Plain ")}));
  EXPECT_EQ(docs[1], (std::pair{std::string("re port\n\xFE.wp"), Document("Odd ")}));

  r = RunTool({"roundtrip", "-r", "deep"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(zcli::Count(r.out, "identical after the round trip"), 2u) << r.out;

  // find ... -print0 | zamwp to-text --files-from - -0: the names as find
  // writes them, longer than PATH_MAX.
  const std::string line = "cd '" + dir.path().string() + "' && find deep -name '*.wp' -print0 | '" ZAMWP_CLI_PATH +
                           "' to-text --files-from - -0 --out-dir listed -q";
  EXPECT_EQ(std::system(line.c_str()) >> 8, 0);
  EXPECT_EQ(Bottom(dir.File("listed/deep"), parts), texts);

  // XLIFF out and back.
  r = RunTool({"extract", "-r", "deep", "--out-dir", "xlf"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  RunTool({"extract", "-r", "short", "--out-dir", "sxlf"}, dir.path());
  r = RunTool({"merge", "-r", "xlf", "--out-dir", "merged"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  RunTool({"merge", "-r", "sxlf", "--out-dir", "smerged"}, dir.path());
  const Contents_t merged = Bottom(dir.File("merged"), parts);
  EXPECT_EQ(merged, Bottom(dir.File("smerged"), shortParts));
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0], (std::pair{std::string("plain.translated.wp"), Document("Plain ")}));
  // The name travels inside the XLIFF file, which holds characters only: a
  // byte that is no UTF-8 comes back as U+FFFD.
  EXPECT_EQ(merged[1], (std::pair{std::string("re port\n\xEF\xBF\xBD.translated.wp"), Document("Odd ")}));

  // Beside the inputs, and in place.
  const std::string deepText = "deep" + Joined(parts) + "/plain.$$$";
  r = RunTool({"to-text", "deep" + Joined(parts) + "/plain.wp"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  r = RunTool({"to-doc", "--in-place", deepText}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  const Contents_t beside = Bottom(dir.File("deep"), parts);
  ASSERT_EQ(beside.size(), 4u);
  EXPECT_EQ(beside[1], (std::pair{std::string("plain.$$$"), Document("Plain ")}));

  // A failure there names the file and leaves no private folder behind.
  const int fd = OpenBelow(dir.File("texts"), parts, false);
  ASSERT_GE(fd, 0);
  PutAt(fd, "broken.$$$",
        "[WPDOCHEAD:ff57504310000000010a000100000000]\nBody[HRt]\n[FOOTNOTE:000100000000000000000000000000]A "
        "note\nmore");
  r = RunTool({"to-doc", "--force", "texts" + Joined(parts) + "/broken.$$$"}, dir.path());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("/broken.$$$:4:5: error: the text ends inside a code opened by [FOOTNOTE:"), std::string::npos)
      << r.err;
  for (const auto& [name, bytes] : Contents(fd)) EXPECT_EQ(name.rfind(".zamwp-", 0), std::string::npos) << name;
  ::close(fd);
}

}  // namespace
