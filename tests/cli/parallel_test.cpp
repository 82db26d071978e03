// The README's recipe for spreading a list of files over hosts with GNU
// parallel, run with this machine as the only host (":").
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/wait.h>

#include "cli/run_tool.h"
#include "support/wpdoc.h"

namespace {

namespace fs = std::filesystem;

TEST(CliParallel, ReadmeRecipeRunsWithThisMachineAsTheHost) {
  // The shell answers a missing program with a status other than 0, so this one call covers both
  // an absent parallel and one that cannot run.
  if (std::system("parallel --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "GNU parallel is not installed";
  zcli::Folder dir;
  const std::string doc = zt::WpDoc().Text("Spread ").AttrOn(12).Text("far").AttrOff(12).HardReturn().Build();
  fs::create_directories(dir.path() / "archive" / "Letters 1990");
  // The spaces and the apostrophe are there for the quoting of {}: a name pasted bare into the
  // command line would fall apart into several words or open a quote.
  for (const char* name : {"archive/Letters 1990/to the board.WP", "archive/Letters 1990/it's.WP", "archive/A.WP"}) {
    zcli::Write(dir.File(name), doc);
  }
  zcli::Write(dir.File("archive/broken.WP"), "not a document");
  const std::string recipe = "cd '" + dir.path().string() +
                             "' && find archive -name '*.WP' -print0 | parallel -0 --will-cite --sshlogin : "
                             "--transferfile {} --return {}.txt --cleanup '" ZAMWP_CLI_PATH
                             "' to-text --quiet {} -o {}.txt 2>errors";
  // Without pipefail, the status of the pipeline is that of parallel, the last command in it, so
  // find cannot change it.
  const int status = std::system(recipe.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  // GNU parallel exits with the number of failed jobs, so 1 means that broken.WP failed and the
  // three documents did not.
  EXPECT_EQ(WEXITSTATUS(status), 1) << "one file fails: " << zcli::Read(dir.File("errors"));
  const auto expected = zcli::RunTool({"to-text", "archive/A.WP", "-o", "direct.txt"}, dir.path());
  ASSERT_EQ(expected.status, 0) << expected.err;
  for (const char* name : {"archive/Letters 1990/to the board.WP", "archive/Letters 1990/it's.WP", "archive/A.WP"}) {
    EXPECT_EQ(zcli::Read(dir.File(std::string(name) + ".txt")), zcli::Read(dir.File("direct.txt"))) << name;
    // The originals are compared because --cleanup deletes transferred files, and here both ends
    // of the transfer are one machine.
    EXPECT_EQ(zcli::Read(dir.File(name)), doc) << name;
  }
  EXPECT_FALSE(zcli::Exists(dir.File("archive/broken.WP.txt")));
  EXPECT_NE(zcli::Read(dir.File("errors")).find("archive/broken.WP: error: message 816"), std::string::npos);
}

}  // namespace
