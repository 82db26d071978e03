// What a batch tells: JSON that stays valid for any path bytes, the
// summary line and the progress line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "batch/report.h"

namespace {

using zamwp::batch::JsonString;
using zamwp::batch::Outcome;

// The table pairs raw bytes with the JSON expected. Valid UTF-8 passes through and only quotes,
// backslashes and control characters are escaped, while each byte that fits no UTF-8 sequence
// becomes one U+FFFD, so the three bytes ED A0 80 give three.
TEST(BatchReport, JsonStringsForAnyBytes) {
  struct Case {
    std::string bytes;
    std::string json;
    // True when the JSON string still tells the exact bytes, escapes included; false once a U+FFFD
    // has taken the place of a byte.
    bool exact;
  };
  const std::vector<Case> cases = {
      {"plain.wp", "\"plain.wp\"", true},
      {"quote\" back\\slash", "\"quote\\\" back\\\\slash\"", true},
      {"new\nline\ttab\r", "\"new\\nline\\ttab\\r\"", true},
      {std::string("nul\0bell\x07", 9), "\"nul\\u0000bell\\u0007\"", true},
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", "\"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\"", true},
      {"\xE9t\xE9", "\"\xEF\xBF\xBDt\xEF\xBF\xBD\"", false},
      {"\xC3", "\"\xEF\xBF\xBD\"", false},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", false},  // a surrogate is not UTF-8
  };
  for (const Case& c : cases) {
    // Starts as the opposite of what is expected, so the check below passes only if JsonString
    // really writes the flag, for true as well as for false.
    bool exact = !c.exact;
    EXPECT_EQ(JsonString(c.bytes, &exact), c.json);
    EXPECT_EQ(exact, c.exact);
  }
}

// File names as an XML attribute holds them (the original of an XLIFF
// file): characters as they are, what XML cannot hold as U+FFFD.
TEST(BatchReport, XmlSafeFormOfAnyBytes) {
  const std::string r = "\xEF\xBF\xBD";
  // Markup characters and line ends stay as they are, so escaping them is left to whoever writes
  // the attribute. EF BF BE is well-formed UTF-8 for U+FFFE, which XML forbids: it is replaced as
  // one character, where the surrogate's bytes are replaced one by one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain.wp", "plain.wp"},
      {"new\nline\ttab\r&<\"", "new\nline\ttab\r&<\""},
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},
      {"re port\n\xFE.wp", "re port\n" + r + ".wp"},
      {std::string("nul\0bell\x07", 9), "nul" + r + "bell" + r},
      {"\xED\xA0\x80", r + r + r},
      {"\xEF\xBF\xBE", r},
  };
  for (const auto& [bytes, xml] : cases) EXPECT_EQ(zamwp::batch::XmlSafeUtf8(bytes), xml) << bytes;
}

TEST(BatchReport, PathsThatAreNotUtf8KeepTheirBytesBeside) {
  EXPECT_EQ(zamwp::batch::JsonPathFields("input", "a.wp"), "\"input\": \"a.wp\"");
  // The hex field holds the whole name, not just the bad byte: e9 2e 77 70 is E9 followed by
  // ".wp". The first case shows that a valid name gets no such field.
  EXPECT_EQ(zamwp::batch::JsonPathFields("input", "\xE9.wp"),
            "\"input\": \"\xEF\xBF\xBD.wp\", \"input_hex\": \"e92e7770\"");
}

TEST(BatchReport, EntriesAndReportReadBackWithAJsonReader) {
  zamwp::batch::ReportEntry failed;
  failed.input = "dir/\"odd\"\nname\xFF.wp";
  failed.outcome = Outcome::Failed;
  failed.messages.push_back({819, "odd.wp is damaged: a code does not fit its length"});
  zamwp::batch::ReportEntry trip;
  trip.input = "b.wp";
  trip.outcome = Outcome::Failed;
  trip.verdict = "differs";
  trip.untravelled.push_back({"[Tab]", 3, "rebuilt with fixed values"});
  zamwp::batch::Tally tally;
  tally.Add(Outcome::Failed, 10);
  tally.Add(Outcome::Failed, 10);
  const std::string report =
      zamwp::batch::JsonReport("roundtrip", tally, {zamwp::batch::JsonEntry(failed), zamwp::batch::JsonEntry(trip)});
  if (std::system("jq --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "jq is not installed";
  const auto path = std::filesystem::temp_directory_path() / ("zamwp-report-" + std::to_string(::getpid()) + ".json");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before jq
  // opens the file.
  std::ofstream(path, std::ios::binary) << report;
  // tostring turns the numbers into text and the output that was never set into the word null,
  // which makes one line of six values.
  const std::string command =
      "jq -r '[.failed, (.files[0].input_hex), .files[0].messages[0].number, "
      ".files[0].output, .files[1].verdict, .files[1].untravelled[0].count] | "
      "map(tostring) | join(\" \")' '" +
      path.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  // Removed before the result is checked, so a failed read leaves no file behind.
  std::filesystem::remove(path);
  ASSERT_TRUE(read);
  EXPECT_STREQ(line, "2 6469722f226f6464220a6e616d65ff2e7770 819 null differs 3\n");
}

TEST(BatchReport, SummaryLine) {
  zamwp::batch::Tally tally;
  // Twelve times 102,400 bytes and the 5 of the failed file make 1,228,805 bytes, shown as 1.2
  // MiB. The rate counts converted and failed files, 13 in 2 seconds, but neither skipped nor
  // interrupted ones.
  for (int i = 0; i < 12; ++i) tally.Add(Outcome::Converted, 100 * 1024);
  tally.Add(Outcome::Failed, 5);
  tally.Add(Outcome::Skipped, 0);
  tally.seconds = 2.0;
  EXPECT_EQ(zamwp::batch::SummaryLine(tally),
            "12 converted, 1 failed, 1 skipped, 1.2 MiB in 2.00 s (6.5 files per second)");
  // The interrupted count shows up in the line only once it is above zero, and the rate stays at
  // 6.5.
  tally.Add(Outcome::Interrupted, 0);
  EXPECT_EQ(zamwp::batch::SummaryLine(tally),
            "12 converted, 1 failed, 1 skipped, 1 interrupted, 1.2 MiB in 2.00 s (6.5 files per second)");
}

TEST(BatchReport, ProgressLine) {
  EXPECT_EQ(zamwp::batch::ProgressLine(0, 10000, 0, 40 << 20, 0), "0 of 10000 files, 0 bytes of 40.0 MiB");
  EXPECT_EQ(zamwp::batch::ProgressLine(2500, 10000, 10 << 20, 40 << 20, 10.0),
            "2500 of 10000 files, 10.0 MiB of 40.0 MiB, 250.0 files/s, 0:30 left");
  // The time left follows the bytes, not the files: one byte a second with 99,999 to go is
  // 27:46:39, where counting files would give one second.
  EXPECT_EQ(zamwp::batch::ProgressLine(1, 2, 1, 100000, 1.0),
            "1 of 2 files, 1 byte of 97.7 KiB, 1.0 files/s, 27:46:39 left");
}

}  // namespace
