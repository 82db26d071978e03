// The inputs of a batch: which files a walk takes by their first bytes,
// the order it lists them in, file lists of any bytes, and the mirrored
// place of each result.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "batch/inputs.h"
#include "support/wpdoc.h"

namespace {

namespace fs = std::filesystem;
using zamwp::batch::InputKind;

// The span borrows the string's bytes. A temporary argument lives until the end of the full
// expression, so the result can be passed straight to a call but must not be kept in a variable
// when the string is a temporary.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Creates missing parent folders first, so a test can name a nested file directly. Binary mode
// keeps every byte, and the stream is closed at the end of the statement, before the code under
// test opens the file.
void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A folder of its own for each test, removed with its contents when the test leaves its scope,
// also after a failed ASSERT.
class TempTree {
 public:
  TempTree() {
    // mkdtemp overwrites the six X characters in place, so the pattern must be a string that can
    // be changed.
    std::string pattern = (fs::temp_directory_path() / "zamwp-batch-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  ~TempTree() {
    std::error_code ec;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    // Symbolic links are removed themselves, not what they point to.
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

TEST(BatchInputs, DocumentsAreToldByTheirHeader) {
  struct Case {
    const char* what;
    std::string head;
    bool taken;
  };
  // The rows made with WpDoc change at most one header setting from the default document, so a
  // wrong answer points to one field. The last three rows have no complete header. The signature
  // row passes its length of 4 bytes and shows that a right start is not enough.
  const std::vector<Case> cases = {
      {"WordPerfect 5.1 document", zt::WpDoc().Text("x").Build(), true},
      {"WordPerfect 5.0 document", zt::WpDoc().Version(0, 0).Text("x").Build(), true},
      {"double-byte document", zt::WpDoc().FileType(58).Text("x").Build(), true},
      {"password-protected document (its run says why)", zt::WpDoc().EncryptionKey(0x1234).Text("x").Build(), true},
      {"WordPerfect 6 document", zt::WpDoc().Version(2, 0).Text("x").Build(), false},
      {"another product of the same maker", zt::WpDoc().ProductType(2).Text("x").Build(), false},
      {"a macro, not a document", zt::WpDoc().FileType(1).Text("x").Build(), false},
      {"the signature alone", std::string("\xFFWPC", 4), false},
      {"plain text", "Dear Sir,\nthis is not a document at all.\n", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(zamwp::batch::LooksLikeDocument(Bytes(c.head)), c.taken) << c.what;
}

TEST(BatchInputs, TaggedTextIsToldByItsHeaderLine) {
  // The first four rows fix what may vary in the header line: hex digits and tag name in either
  // case, the second tag name, and a value of only two digits.
  EXPECT_TRUE(zamwp::batch::LooksLikeTaggedText(Bytes("[WPDOCHEAD:ff57504310000000010a000100000000]\nText")));
  EXPECT_TRUE(zamwp::batch::LooksLikeTaggedText(Bytes("[WPDOCHEAD:FF57504310000000010A000100000000]\n")));
  EXPECT_TRUE(zamwp::batch::LooksLikeTaggedText(Bytes("[wpdochead:ff57504310000000010a000100000000]\n")));
  EXPECT_TRUE(zamwp::batch::LooksLikeTaggedText(Bytes("[WPSDOCHEAD:00]\n")));
  // An editor's byte-order mark before the header line: a tagged text all
  // the same, which to-doc converts with --encoding utf-8.
  EXPECT_TRUE(zamwp::batch::LooksLikeTaggedText(Bytes("\xEF\xBB\xBF[WPDOCHEAD:ff575043]\n")));
  // The mark proves nothing without the header line, whether it stands alone or before plain text.
  // Tags inside the text do not count either, and a binary document is not a tagged text.
  EXPECT_FALSE(zamwp::batch::LooksLikeTaggedText(Bytes("\xEF\xBB\xBF")));
  EXPECT_FALSE(zamwp::batch::LooksLikeTaggedText(Bytes("\xEF\xBB\xBFText\n")));
  EXPECT_FALSE(zamwp::batch::LooksLikeTaggedText(Bytes("Text with [BOLD]tags[bold] but no header line\n")));
  EXPECT_FALSE(zamwp::batch::LooksLikeTaggedText(Bytes(zt::WpDoc().Text("x").Build())));
}

// merge's walk looks at the name alone; what the file holds is read by
// merge itself, which reads its head anyway.
TEST(BatchInputs, XliffFilesAreToldByTheirName) {
  struct Case {
    const char* name;
    bool taken;
  };
  // Only the last extension counts, in either case, and a name must stand before it: "c.wp.Xlf" is
  // taken, while "e.xlf.bak" and ".xlf" are not.
  for (const Case& c : {Case{"a.xlf", true}, Case{"B.XLF", true}, Case{"c.wp.Xlf", true}, Case{".xlf", false},
                        Case{"d.xliff", false}, Case{"e.xlf.bak", false}, Case{"xlf", false}}) {
    EXPECT_EQ(zamwp::batch::HasXliffName(c.name), c.taken) << c.name;
  }
  EXPECT_FALSE(zamwp::batch::LooksLike(InputKind::Xliff, std::vector<std::uint8_t>{'<', 'x'}));
}

TEST(BatchInputs, WalkTakesDocumentsInNameOrderAndListsTheRestAsSkipped) {
  TempTree tree;
  const std::string doc = zt::WpDoc().Text("words").Build();
  Write(tree.root() / "b.wp", doc);
  Write(tree.root() / "a name with spaces.wp", doc);
  Write(tree.root() / "line\nbreak.wp", doc);
  Write(tree.root() / "notes.txt", "not a document\n");
  Write(tree.root() / "sub" / "deeper" / "c.wp", doc);
  Write(tree.root() / "sub" / "\xE9t\xE9.wp", doc);  // Latin-1 bytes, not UTF-8
  // A link to a folder must end up among the skipped entries. If the walk followed it, the
  // documents below sub would be listed a second time under loop. The link to a file made next is
  // taken like a file.
  fs::create_symlink(tree.root() / "sub", tree.root() / "loop");
  fs::create_symlink(tree.root() / "b.wp", tree.root() / "link.wp");
  ::mkfifo((tree.root() / "pipe").c_str(), 0600);

  // The pipe has no writer, so a walk that opened it in the ordinary blocking way would hang here
  // instead of failing.
  const auto found = zamwp::batch::WalkTree(tree.root().string(), InputKind::Document);
  std::vector<std::string> taken;
  std::vector<std::string> skipped;
  // An empty skipped string means the file was taken. Both lists keep the order of the walk, so
  // the comparisons below check order as well as content.
  for (const auto& f : found) {
    (f.skipped.empty() ? taken : skipped).push_back(f.relative);
    EXPECT_EQ(f.path, (tree.root() / f.relative).string());
  }
  // The order is not a plain sort of whole paths: byte E9 is greater than 'd', yet the file in sub
  // comes before the one in sub/deeper. A folder's own files precede those of the folder below it.
  EXPECT_EQ(taken, (std::vector<std::string>{"a name with spaces.wp", "b.wp", "line\nbreak.wp", "link.wp",
                                             "sub/\xE9t\xE9.wp", "sub/deeper/c.wp"}));
  EXPECT_EQ(skipped, (std::vector<std::string>{"loop", "notes.txt", "pipe"}));
}

TEST(BatchInputs, WalkGoesBelowTheLongestPathTheSystemTakes) {
  TempTree tree;
  // Folders nested deeper than PATH_MAX: the walk opens each from its parent.
  const std::string part(200, 'd');
  int fd = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // 24 levels of 200 characters and a slash make 4824 bytes, beyond the 4096 of PATH_MAX. Each
  // folder is made and opened relative to its parent's descriptor, so no call here receives the
  // long path. The parent is closed once the child has been opened, which keeps few descriptors
  // open.
  for (int level = 0; level < 24; ++level) {
    ASSERT_EQ(::mkdirat(fd, part.c_str(), 0700), 0);
    const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  const std::string doc = zt::WpDoc().Text("deep").Build();
  const int file = ::openat(fd, "deep.wp", O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, doc.data(), doc.size()), static_cast<ssize_t>(doc.size()));
  ::close(file);
  ::close(fd);
  const auto found = zamwp::batch::WalkTree(tree.root().string(), InputKind::Document);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].skipped.empty());
  // The walk must report the whole path although the system would refuse it in a single open.
  EXPECT_GT(found[0].path.size(), 4096u);
  // Removing it takes the same care.
  std::string rm = "rm -rf '" + tree.root().string() + "'";
  // Once this has succeeded, the destructor of TempTree finds nothing left, which remove_all does
  // not treat as an error.
  EXPECT_EQ(std::system(rm.c_str()), 0);
}

TEST(BatchInputs, FileListsKeepEveryByteOfEveryPath) {
  using zamwp::batch::SplitFileList;
  const std::string longPath(10000, 'x');
  // With false, newlines separate the paths. The carriage return and the spaces belong to the
  // names, the empty line gives no entry, and the path of 10000 bytes is not cut.
  EXPECT_EQ(SplitFileList("a b.wp\nc\r.wp\n\n" + longPath + "\n", false),
            (std::vector<std::string>{"a b.wp", "c\r.wp", longPath}));
  EXPECT_EQ(SplitFileList("last line without newline", false), (std::vector<std::string>{"last line without newline"}));
  // With true, zero bytes separate the paths and a newline is part of a name. The explicit length
  // is needed because a plain literal would end at its first zero. 11 + 1 + 5 = 17 bytes, so the
  // second path ends with the text and not with a zero.
  EXPECT_EQ(SplitFileList(std::string("new\nline.wp\0\xFF\xFE.wp\0", 17), true),
            (std::vector<std::string>{"new\nline.wp", "\xFF\xFE.wp"}));
  EXPECT_TRUE(SplitFileList("", true).empty());
}

TEST(BatchInputs, ReadsAFileListFromAFile) {
  TempTree tree;
  Write(tree.root() / "list", std::string("./a.wp\0sub/b.wp\0", 16));
  EXPECT_EQ(zamwp::batch::ReadFileList((tree.root() / "list").string(), true),
            (std::vector<std::string>{"./a.wp", "sub/b.wp"}));
  // A list that cannot be opened must throw, so that it is not mistaken for an empty one.
  EXPECT_THROW(zamwp::batch::ReadFileList((tree.root() / "missing").string(), false), std::system_error);
}

TEST(BatchInputs, MirroredPathsStayBelowTheOutputFolder) {
  using zamwp::batch::MirroredPath;
  struct Case {
    const char* input;
    const char* expected;
  };
  // The folders of the input are kept and its file name is replaced by the given one. A leading
  // slash, "." and ".." parts and doubled slashes drop out, which is what keeps each result under
  // OUT.
  for (const Case& c : std::initializer_list<Case>{{"a.wp", "OUT/A.$$$"},
                                                   {"./sub/a.wp", "OUT/sub/A.$$$"},
                                                   {"sub//deeper/a.wp", "OUT/sub/deeper/A.$$$"},
                                                   {"/abs/path/a.wp", "OUT/abs/path/A.$$$"},
                                                   {"../../up/a.wp", "OUT/up/A.$$$"}}) {
    EXPECT_EQ(MirroredPath("OUT", c.input, "A.$$$"), c.expected) << c.input;
  }
  EXPECT_EQ(MirroredPath("OUT/", "x/a.wp", "a"), "OUT/x/a");
}

TEST(BatchInputs, MakesTheFoldersOfAPath) {
  TempTree tree;
  const std::string path = (tree.root() / "one" / "two" / "file").string();
  // Only the folders above the last part are made; the file itself must not appear. The second
  // call below shows that folders already there count as success.
  EXPECT_EQ(zamwp::batch::MakeParentFolders(path), 0);
  EXPECT_TRUE(fs::is_directory(tree.root() / "one" / "two"));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(zamwp::batch::MakeParentFolders(path), 0);
  Write(tree.root() / "plain", "x");
  // A plain file stands where a folder is needed, and the error number comes back as the return
  // value, not as an exception.
  EXPECT_EQ(zamwp::batch::MakeParentFolders((tree.root() / "plain" / "x" / "f").string()), ENOTDIR);
}

}  // namespace
