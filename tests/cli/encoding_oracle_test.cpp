// Characters typed in UTF-8 into the tagged text of real documents are what
// libwpd's wpd2text shows of the document the tool makes of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/run_tool.h"

namespace {

using zcli::Folder;
using zcli::Read;
using zcli::RunTool;
using zcli::Write;

// What libwpd's wpd2text shows of a document; fails the test when the tool
// is missing, unless ZAMWP_NO_LIBWPD is set.
bool Wpd2text(const Folder& dir, const std::string& document, std::string* text) {
  const std::string out = dir.File("wpd2text.out");
  const std::string command = "wpd2text '" + dir.File(document) + "' > '" + out + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return false;
  *text = Read(out);
  return true;
}

TEST(CliEncodingOracle, CharactersTypedInUtf8AreWhatLibwpdShows) {
  if (std::system("command -v wpd2text >/dev/null 2>&1") != 0) {
    if (std::getenv("ZAMWP_NO_LIBWPD") != nullptr) GTEST_SKIP() << "wpd2text not installed";
    FAIL() << "wpd2text not found: install Debian's libwpd-tools (scripts/setup.sh does)";
  }
  const std::vector<std::string> lines = {
      "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1 \xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5 "
      "\xCE\x91\xCE\xA9 \xCE\x90\xCE\xB0",                                                           // Greek
      "\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C \xD0\xB5\xD1\x89\xD1\x91 \xD0\x81\xD0\x96\xD0\xA9",  // Cyrillic
      "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84",            // Polish
      "I\xC5\x9F\xC4\xB1\xC4\x9F\xC4\xB1 \xC4\xB0stanbul \xC4\x9E\xC5\x9E",                          // Turkish
      "\xE2\x80\x9E"
      "a\xE2\x80\x9C \xE2\x80\x98"
      "b\xE2\x80\x99 \xE2\x80\x9C"
      "c\xE2\x80\x9D \xE2\x80\x93 "
      "\xE2\x80\x94 \xE2\x80\xA6",  // quotes, dashes
      "100 \xE2\x82\xAC",           // euro sign
      "\xE3\x81\xB2\xE3\x82\x89\xE3\x81\x8C\xE3\x81\xAA \xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A",  // kana
      // Decomposed: e and u with combining marks.
      "caf\x65\xCC\x81 Zu\xCC\x88rich",
  };
  std::vector<std::string> documents = {ZAMWP_SAMPLE_PATH};
  const std::string report = std::string(ZAMWP_CORPUS_DIR) + "/wp50-report.wp";
  if (zcli::Exists(report)) documents.push_back(report);
  for (const std::string& path : documents) {
    Folder dir;
    Write(dir.File("doc.wp"), Read(path));
    ASSERT_EQ(RunTool({"to-text", "--encoding", "utf-8", "doc.wp", "-o", "doc.txt"}, dir.path()).status, 0);
    std::string text = Read(dir.File("doc.txt"));
    // After the first hard return, a paragraph of each line.
    const std::size_t at = text.find("[HRt]\n");
    ASSERT_NE(at, std::string::npos);
    std::string typed;
    for (const std::string& line : lines) typed += line + "[HRt]\n";
    text.insert(at + 6, typed);
    Write(dir.File("doc.txt"), text);
    const zcli::ToolResult back = RunTool({"to-doc", "--encoding", "utf-8", "doc.txt", "-o", "new.wp"}, dir.path());
    ASSERT_EQ(back.status, 0) << back.err;
    std::string shown;
    ASSERT_TRUE(Wpd2text(dir, "new.wp", &shown)) << path;
    for (std::string line : lines) {
      // libwpd shows the composed forms.
      if (line.rfind("caf", 0) == 0) line = "caf\xC3\xA9 Z\xC3\xBCrich";
      EXPECT_NE(shown.find(line + "\n"), std::string::npos) << path << ": " << line << "\n" << shown.substr(0, 600);
    }
  }
}

}  // namespace
