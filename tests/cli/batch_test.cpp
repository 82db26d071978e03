// The tool over many files at once: trees and lists of any names, results
// mirrored under an output folder, the same results and lines for any
// number of jobs, the report, the summary, and Ctrl-C in the middle.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/run_tool.h"
#include "support/wpdoc.h"

namespace {

namespace fs = std::filesystem;
using zcli::Folder;
using zcli::Read;
using zcli::RunTool;
using zcli::Write;

std::string Doc(const std::string& words) {
  return zt::WpDoc().Text(words).AttrOn(12).Text("bold").AttrOff(12).HardReturn().Build();
}

void Put(const Folder& dir, const std::string& relative, const std::string& bytes) {
  const fs::path path = dir.path() / relative;
  fs::create_directories(path.parent_path());
  Write(path.string(), bytes);
}

// Every regular file below root, relative, sorted.
std::vector<std::string> Files(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) names.push_back(fs::relative(e.path(), root).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Standard error without the summary line, whose seconds vary.
std::string WithoutSummary(const std::string& err) {
  const std::size_t at = err.rfind("zamwp: ", err.size() >= 2 ? err.size() - 2 : 0);
  if (at == std::string::npos || err.find(" converted, ", at) == std::string::npos) return err;
  return err.substr(0, at);
}

// An archive as users have them: names with spaces and a newline, files
// that are not documents, folders in folders.
void MakeArchive(const Folder& dir) {
  Put(dir, "arch/Letters 1990/to the board.wp", Doc("Board "));
  Put(dir, "arch/Letters 1990/line\nbreak.wp", Doc("Break "));
  Put(dir, "arch/Letters 1990/README.txt", "not a document\n");
  Put(dir, "arch/Contracts/2/lease.wp", Doc("Lease "));
  Put(dir, "arch/Contracts/index.wp", Doc("Index "));
  Put(dir, "arch/Contracts/damaged.wp", zt::WpDoc().Raw("\xD0\x05\x00").Build());
}

TEST(CliBatch, TreeIsMirroredUnderTheOutputFolderAndNonDocumentsAreSkipped) {
  Folder dir;
  MakeArchive(dir);
  fs::create_directory(dir.path() / "texts");
  fs::create_directory(dir.path() / "back");
  const auto r = RunTool({"to-text", "-r", "arch", "--out-dir", "texts"}, dir.path());
  EXPECT_EQ(r.status, 1) << r.err;  // the damaged document
  EXPECT_EQ(Files(dir.path() / "texts"),
            (std::vector<std::string>{"Contracts/2/lease.$$$", "Contracts/index.$$$", "Letters 1990/line\nbreak.$$$",
                                      "Letters 1990/to the board.$$$"}));
  EXPECT_NE(r.out.find("arch/Letters 1990/README.txt: skipped: not a WordPerfect 5.x document"), std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("arch/Contracts/damaged.wp: error: message 819"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("zamwp: 4 converted, 1 failed, 1 skipped, "), std::string::npos) << r.err;
  // The inputs are as they were, and nothing was left beside them.
  EXPECT_EQ(Files(dir.path() / "arch").size(), 6u);

  // And back, by their header line, into a tree of documents; a document
  // is skipped. A text an editor saved in UTF-8 with a byte-order mark is
  // taken as tagged text: without --encoding it is refused as a named one
  // is, saying how to convert it.
  Put(dir, "texts/Contracts/original.wp", Doc("Original "));
  Put(dir, "texts/Contracts/marked.$$$", "\xEF\xBB\xBF" + Read(dir.File("texts/Contracts/index.$$$")));
  const auto back = RunTool({"to-doc", "-r", "texts", "--out-dir", "back"}, dir.path());
  EXPECT_EQ(back.status, 1) << back.err;
  EXPECT_NE(back.err.find("texts/Contracts/marked.$$$: error: begins with a byte-order mark"), std::string::npos)
      << back.err;
  EXPECT_NE(back.out.find("texts/Contracts/original.wp: skipped: not tagged text"), std::string::npos) << back.out;
  EXPECT_NE(back.err.find("zamwp: 4 converted, 1 failed, 1 skipped, "), std::string::npos) << back.err;
  EXPECT_EQ(Files(dir.path() / "back"),
            (std::vector<std::string>{"Contracts/2/lease.wp", "Contracts/index.wp", "Letters 1990/line\nbreak.wp",
                                      "Letters 1990/to the board.wp"}));
  for (const std::string& f : Files(dir.path() / "back")) {
    EXPECT_EQ(Read((dir.path() / "back" / f).string()), Read((dir.path() / "arch" / f).string())) << f;
  }
  const auto checked = RunTool({"check", "-r", "texts", "--encoding", "auto"}, dir.path());
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_NE(checked.out.find("texts/Contracts/marked.$$$: no problems found"), std::string::npos) << checked.out;
  fs::create_directory(dir.path() / "back2");
  const auto utf8 = RunTool({"to-doc", "-r", "texts", "--out-dir", "back2", "--encoding", "auto"}, dir.path());
  EXPECT_EQ(utf8.status, 0) << utf8.err;
  EXPECT_NE(utf8.err.find("zamwp: 5 converted, 0 failed, 1 skipped, "), std::string::npos) << utf8.err;
  EXPECT_EQ(Read(dir.File("back2/Contracts/marked.wp")), Read(dir.File("arch/Contracts/index.wp")));
}

TEST(CliBatch, AnyNumberOfJobsGivesTheLinesAndFilesOfOne) {
  Folder dir;
  for (int i = 0; i < 40; ++i) {
    Put(dir, "arch/f" + std::to_string(i % 4) + "/doc" + std::to_string(i) + ".wp",
        i % 9 == 4   ? std::string("not a document")
        : i % 7 == 3 ? zt::WpDoc().Raw("\xD0\x05\x00").Build()  // damaged: its run fails
                     : Doc("Document " + std::to_string(i) + " "));
  }
  std::vector<zcli::ToolResult> results;
  for (const char* jobs : {"1", "3", "16"}) {
    const std::string out = std::string("out") + jobs;
    fs::create_directory(dir.path() / out);
    results.push_back(RunTool({"to-text", "-j", jobs, "-r", "arch", "--out-dir", out}, dir.path()));
    // The same files also when they are named one by one.
    EXPECT_EQ(Files(dir.path() / out), Files(dir.path() / "out1")) << jobs;
    for (const std::string& f : Files(dir.path() / out)) {
      EXPECT_EQ(Read((dir.path() / out / f).string()), Read((dir.path() / "out1" / f).string())) << f;
    }
  }
  for (const auto& r : results) {
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(zcli::Count(r.out, "tagged text written"), 40u - 4u - 5u);
    EXPECT_EQ(zcli::Count(r.err, "message 819"), 5u) << r.err;
  }
  // One job keeps one private folder for a folder's results; none is left.
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    EXPECT_EQ(e.path().filename().string().rfind(".zamwp-", 0), std::string::npos) << e.path();
  }
  for (std::size_t k = 1; k < results.size(); ++k) {
    // Only the folder names differ.
    std::string expected = results[0].out;
    std::string got = results[k].out;
    for (std::size_t at; (at = got.find(k == 1 ? "out3/" : "out16/")) != std::string::npos;) {
      got.replace(at, k == 1 ? 5 : 6, "out1/");
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(WithoutSummary(results[k].err), WithoutSummary(results[0].err));
  }
}

TEST(CliBatch, ListsOfNamesFromAFileOrStandardInput) {
  Folder dir;
  MakeArchive(dir);
  Put(dir, "list0", std::string("arch/Letters 1990/line\nbreak.wp\0./arch/Contracts/index.wp\0", 59));
  fs::create_directory(dir.path() / "t0");
  fs::create_directory(dir.path() / "t1");
  auto r = RunTool({"to-text", "--files-from", "list0", "-0", "--out-dir", "t0"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Files(dir.path() / "t0"),
            (std::vector<std::string>{"arch/Contracts/index.$$$", "arch/Letters 1990/line\nbreak.$$$"}));
  EXPECT_NE(r.err.find("zamwp: 2 converted, 0 failed, 0 skipped"), std::string::npos) << r.err;

  // find ... -print0 | zamwp ... --files-from - -0
  const std::string line = "cd '" + dir.path().string() +
                           "' && find arch -name '*.wp' -print0 | '" ZAMWP_CLI_PATH
                           "' to-text --files-from - -0 --out-dir t1 -q";
  EXPECT_EQ(std::system(line.c_str()) >> 8, 1);  // the damaged document
  EXPECT_EQ(Files(dir.path() / "t1").size(), 4u);
  EXPECT_TRUE(zcli::Exists(dir.File("t1/arch/Letters 1990/line\nbreak.$$$")));

  r = RunTool({"to-text", "--files-from", "missing-list"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing-list: error: the list of files cannot be read"), std::string::npos) << r.err;
}

TEST(CliBatch, ResultsThatWouldLandOnOnePathAreRefused) {
  Folder dir;
  Put(dir, "arch/REPORT.WP", Doc("first "));
  Put(dir, "arch/REPORT.DOC", Doc("second "));
  fs::create_directory(dir.path() / "out");
  const auto r = RunTool({"to-text", "-j", "2", "-r", "arch", "--out-dir", "out"}, dir.path());
  EXPECT_EQ(r.status, 1);
  // Name order: REPORT.DOC comes first and keeps the name.
  EXPECT_NE(
      r.err.find("arch/REPORT.WP: error: an earlier document of this call wrote its tagged text to out/REPORT.$$$"),
      std::string::npos)
      << r.err;
  EXPECT_NE(Read(dir.File("out/REPORT.$$$")).find("second "), std::string::npos);
}

TEST(CliBatch, ReportSaysWhatBecameOfEachFile) {
  if (std::system("jq --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "jq is not installed";
  Folder dir;
  MakeArchive(dir);
  Put(dir, "arch/Contracts/\xE9t\xE9.wp", Doc("Summer "));
  fs::create_directory(dir.path() / "texts");
  auto r = RunTool({"to-text", "-r", "arch", "--out-dir", "texts", "--report", "report.json", "-q"}, dir.path());
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string query = "cd '" + dir.path().string() +
                            "' && jq -r '.converted, .failed, .skipped, (.files[] | [.status, .input, "
                            "(.input_hex // \"-\"), (.output // \"-\"), (.messages | map(.number // 0 | tostring) | "
                            "join(\",\"))] | join(\"|\"))' report.json > answer";
  ASSERT_EQ(std::system(query.c_str()), 0);
  EXPECT_EQ(Read(dir.File("answer")),
            "5\n1\n1\n"
            "failed|arch/Contracts/damaged.wp|-|-|819\n"
            "converted|arch/Contracts/index.wp|-|texts/Contracts/index.$$$|\n"
            "converted|arch/Contracts/\xEF\xBF\xBDt\xEF\xBF\xBD.wp|617263682f436f6e7472616374732fe974e92e7770|"
            "texts/Contracts/\xEF\xBF\xBDt\xEF\xBF\xBD.$$$|\n"
            "converted|arch/Contracts/2/lease.wp|-|texts/Contracts/2/lease.$$$|\n"
            "skipped|arch/Letters 1990/README.txt|-|-|0\n"
            "converted|arch/Letters 1990/line\nbreak.wp|-|texts/Letters 1990/line\nbreak.$$$|\n"
            "converted|arch/Letters 1990/to the board.wp|-|texts/Letters 1990/to the board.$$$|\n");

  // The round trip adds its verdict and the codes that do not travel.
  Put(dir, "dropped.wp", zt::WpDoc().Text("a").Raw("\x90").Text("b").HardReturn().Build());
  const std::string trip = "cd '" + dir.path().string() +
                           "' && jq -r '.files[] | [.status, .verdict, (.untravelled | length > 0 | tostring)] | "
                           "join(\"|\")' trip.json > answer";
  r = RunTool({"roundtrip", "dropped.wp", "arch/Contracts/index.wp", "--report", "trip.json"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(std::system(trip.c_str()), 0);
  EXPECT_EQ(Read(dir.File("answer")), "converted|by design|true\nconverted|identical|false\n");
  r = RunTool({"roundtrip", "--exact", "dropped.wp", "--report", "trip.json"}, dir.path());
  EXPECT_EQ(r.status, 1) << r.out;
  ASSERT_EQ(std::system(trip.c_str()), 0);
  EXPECT_EQ(Read(dir.File("answer")), "failed|differs|true\n");
}

TEST(CliBatch, SummaryAndProgressLineForABatch) {
  Folder dir;
  for (int i = 0; i < 5; ++i) Put(dir, "d" + std::to_string(i) + ".wp", Doc("x "));
  auto r = RunTool({"to-text", "--progress", "d0.wp", "d1.wp", "d2.wp", "d3.wp", "d4.wp"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("5 of 5 files, "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("[###"), std::string::npos) << "no bar per file in a batch: " << r.err;
  EXPECT_EQ(r.err.find(" converted, "), std::string::npos) << r.err;
  // Off a terminal there is no progress line unless asked for; --quiet
  // leaves the summary out as well.
  r = RunTool({"to-text", "-q", "-j", "2", "d0.wp", "d1.wp"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // Files named one by one have no summary; a list or a tree has one.
  r = RunTool({"to-text", "d0.wp", "d1.wp"}, dir.path());
  EXPECT_EQ(r.err, "");
  Put(dir, "list", "d0.wp\n");
  r = RunTool({"to-text", "--files-from", "list"}, dir.path());
  EXPECT_NE(r.err.find("zamwp: 1 converted, 0 failed, 0 skipped, "), std::string::npos) << r.err;
}

TEST(CliBatch, UsageErrors) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"to-text", "-r", ".", "-o", "x.txt"},
           {"to-text", "--files-from", "list", "-o", "x.txt"},
           {"to-text", "a.wp", "-0"},
           {"to-text", "a.wp", "-j", "0"},
           {"to-text", "a.wp", "--jobs=many"},
           {"to-text", "a.wp", "-o", "x", "--out-dir", "y"},
           {"roundtrip", "a.wp", "--out-dir", "y"},
           {"to-text", "--files-from", "-", "--files-from", "-", "-0"},
           {"to-text", "-r"},
       }) {
    const auto r = RunTool(args);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(args) << r.err;
    EXPECT_NE(r.err.find("zamwp --help"), std::string::npos) << r.err;
  }
}

TEST(CliBatch, CtrlCStopsEveryJobAndLeavesNoPartialOutput) {
  Folder dir;
  std::string body;
  // Large enough that every job is inside a run when the signal comes.
  while (body.size() < (6u << 20)) body += "Lorem ipsum dolor sit amet, consectetur adipiscing elit.\n";
  const std::string big = zt::WpDoc().Raw(body).Build();
  for (int i = 0; i < 12; ++i) Put(dir, "arch/d" + std::to_string(i) + ".wp", big);
  fs::create_directory(dir.path() / "out");
  bool sent = false;
  // Only the tool itself gets the signal, as from kill; it passes it on.
  const auto r = RunTool({"to-text", "-j", "3", "--progress", "-r", "arch", "--out-dir", "out"}, dir.path(),
                         [&sent](pid_t child, const std::string& err) {
                           if (!sent && err.find("1 of 12 files") != std::string::npos) {
                             ::kill(child, SIGINT);
                             sent = true;
                           }
                         });
  ASSERT_TRUE(sent) << r.err;
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_NE(r.err.find(" interrupted, "), std::string::npos) << r.err;
  // Every text there is whole and was reported as written; nothing else.
  const auto written = Files(dir.path() / "out");
  EXPECT_LT(written.size(), 12u);
  EXPECT_EQ(zcli::Count(r.out, "tagged text written"), written.size()) << r.out;
  ASSERT_FALSE(written.empty());
  const std::string whole = Read((dir.path() / "out" / written.front()).string());
  for (const std::string& f : written) EXPECT_EQ(Read((dir.path() / "out" / f).string()), whole) << f;
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    EXPECT_EQ(e.path().filename().string().rfind(".zamwp-", 0), std::string::npos) << e.path();
  }
}

}  // namespace
