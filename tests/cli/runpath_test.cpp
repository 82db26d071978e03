// Where the tool of the build tree loads its shared libraries from: only
// from absolute folders or folders named from its own place ($ORIGIN),
// never from an empty or relative entry, which the loader takes as the
// current folder, the folder of the documents being converted.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/runpath.h"

namespace {

TEST(CliRunpath, BuildTreeBinariesLoadNothingFromTheCurrentFolder) {
  for (const char* binary : {ZAMWP_CLI_PATH, ZAMWP_LIBRARY_PATH, ZAMWP_HOST_LIBRARY_PATH}) {
    const zcli::Runpath runpath = zcli::ReadRunpath(binary);
    if (!runpath.readable) GTEST_SKIP() << "readelf is not installed";
    EXPECT_FALSE(runpath.entries.empty()) << binary << " has no RUNPATH";
    for (const std::string& entry : runpath.entries) {
      EXPECT_TRUE(zcli::SafeRunpathEntry(entry)) << binary << ": RUNPATH entry '" << entry << "'";
    }
  }
}

TEST(CliRunpath, EntriesThatNameTheCurrentFolderAreCaught) {
  struct Case {
    const char* entry;
    bool safe;
  };
  for (const Case& c : std::initializer_list<Case>{{"/usr/lib", true},
                                                   {"$ORIGIN", true},
                                                   {"$ORIGIN/../lib", true},
                                                   {"${ORIGIN}/../lib", true},
                                                   {"", false},
                                                   {".", false},
                                                   {"lib", false},
                                                   {"$ORIGINAL/x", false},
                                                   {"$LIB", false}}) {
    EXPECT_EQ(zcli::SafeRunpathEntry(c.entry), c.safe) << "'" << c.entry << "'";
  }
  EXPECT_EQ(zcli::SplitRunpath("/a::b:").size(), 4u);
}

// The host layer keeps its thread data where a program finds it without a
// call; a program that opens the library at run time (Python's ctypes, a
// plug-in) must still be able to.
TEST(CliRunpath, TheLibraryOpensAtRunTime) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a library built with a sanitizer opens only in a program built with it";
#endif
  if (std::system("python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "python3 is not installed";
  const std::string open =
      std::string("python3 -c \"import ctypes; ctypes.CDLL('") + ZAMWP_LIBRARY_PATH + "').ZAMPRESEG2\"";
  EXPECT_EQ(std::system(open.c_str()), 0) << open;
}

}  // namespace
