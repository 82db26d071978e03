// The checks for files named twice and for results that collide cost a
// fixed number of file-system look-ups per file, however many files a call
// names: counted with strace, compared between a small and a larger call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cli/run_tool.h"
#include "support/wpdoc.h"

namespace {

using zcli::Folder;

bool HaveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// The stat-family calls of one run of the tool over files f0.wp .. f{n-1}.wp
// (or their texts), -1 when strace could not run it. The leak check of a
// sanitizer build cannot run under a tracer, so it is off for this run.
long StatCalls(const Folder& dir, const std::string& command, const std::string& extension, int files) {
  std::string line = "cd '" + dir.path().string() +
                     "' && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e 'trace=/^(stat|lstat|newfstatat|statx)$' -o "
                     "stat.log '" ZAMWP_CLI_PATH "' " +
                     command + " -q";
  for (int i = 0; i < files; ++i) line += " 'f" + std::to_string(i) + extension + "'";
  if (std::system((line + " >/dev/null 2>&1").c_str()) != 0) return -1;
  const std::string log = zcli::Read(dir.File("stat.log"));
  long calls = 0;
  for (const char c : log) calls += c == '\n' ? 1 : 0;
  return calls;
}

TEST(CliLinear, LookUpsPerFileDoNotGrowWithTheNumberOfFiles) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  const std::string doc = zt::WpDoc().Text("a few words").HardReturn().Build();
  long perFile[2] = {};
  const int sizes[2] = {4, 64};
  for (int k = 0; k < 2; ++k) {
    Folder dir;
    for (int i = 0; i < sizes[k]; ++i) zcli::Write(dir.File("f" + std::to_string(i) + ".wp"), doc);
    const long forward = StatCalls(dir, "to-text", ".wp", sizes[k]);
    const long backward = StatCalls(dir, "to-doc --in-place", ".$$$", sizes[k]);
    ASSERT_GT(forward, 0);
    ASSERT_GT(backward, 0);
    perFile[k] = (forward + backward) / sizes[k];
  }
  // Comparing every file with every other made this grow sixteenfold.
  EXPECT_LE(perFile[1], perFile[0]) << "stat calls per file: " << perFile[0] << " for 4 files, " << perFile[1]
                                    << " for 64";
}

}  // namespace
