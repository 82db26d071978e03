// The round trip's verdict of the command-line tool: differences the design
// makes pass and are named; any other difference is a fault, found and
// placed. Each case pairs an original with a rebuilt form.
#include <gtest/gtest.h>

#include <string>

#include "support/harness.h"
#include "support/kitchen_sink.h"
#include "support/wpdoc.h"
#include "zamhost_control.h"
#include "zamwp/verdict.h"

namespace {

using zt::WpDoc;

// Builds one 0xD0 code whose data is the lead bytes followed by the two 16-bit values. Original
// and rebuilt forms can so differ in the lead alone, which passes as a change by design, or in the
// values, which is a fault.
std::string Margins(std::uint8_t subcode, std::string_view lead, std::uint16_t first, std::uint16_t second) {
  return WpDoc::VarCode(0xD0, subcode, std::string(lead) + zt::Le16(first) + zt::Le16(second));
}

// One row of the table: the same pair of documents gives both the expected verdict and the words
// that must explain it.
struct VerdictCase {
  const char* what;
  std::string original;
  std::string rebuilt;
  bool byDesign;
  const char* said;  // in the changes (by design) or the fault (not)
};

TEST(RoundTripVerdict, DesignedDifferencesPassAndOthersAreFaults) {
  // Built by count, because a literal of zero bytes converted to a string view would end at its
  // first zero and leave the lead empty.
  const std::string zero4(4, '\0');
  // Both sides of the footnote case share this head, so the note's text is the only difference to
  // find.
  const std::string note = WpDoc::FootnoteHead(0);
  // Byte positions count from the start of the built file, where the first byte after the header
  // is byte 16. In "bold" the changed letter is the fourth, so it is reported at 16 + 3 = 19.
  const std::vector<VerdictCase> cases = {
      {"the same document", WpDoc().Text("same").Build(), WpDoc().Text("same").Build(), true, ""},
      {"a tab with its position rebuilt plain", WpDoc().Text("a").TabCode(0, 1200).Text("b").Build(),
       WpDoc().Text("a").TabCode(0).Text("b").Build(), true, "[Tab] x1 (rebuilt with fixed values)"},
      {"dropped codes", WpDoc().Text("a").Byte(0x90).Text("b").Byte(0xAC).Build(), WpDoc().Text("ab").Build(), true,
       "code 0x90 x1 (dropped), code 0xAC x1 (dropped)"},
      {"a hard space and a hard hyphen become text", WpDoc().Text("a").Byte(0xA0).Text("b").Byte(0xA9).Build(),
       WpDoc().Text("a b-").Build(), true, "hard space (0xA0) x1"},
      {"a space the line wrap broke", WpDoc().Text("one two").Build(),
       WpDoc().Text("one").SoftReturn().Text("two").Build(), true, "space x1 (a soft return"},
      {"margins whose other data bytes are rebuilt as zero", WpDoc().Raw(Margins(1, "\1\2\3\4", 1000, 1100)).Build(),
       WpDoc().Raw(Margins(1, zero4, 1000, 1100)).Build(), true,
       "[L/R Mar] x1 (a setting rebuilt from its readable values)"},
      {"a header head kept to its selector", WpDoc().Header(0, 1, "head").Build(), WpDoc().Header(0, 1, "head").Build(),
       true, ""},
      {"a changed word", WpDoc().Text("bold").Build(), WpDoc().Text("bolt").Build(), false,
       "expected the text byte 0x64 at byte 19, found the text byte 0x74 at byte 19"},
      {"a lost attribute", WpDoc().AttrOn(12).Text("x").AttrOff(12).Build(), WpDoc().AttrOn(12).Text("x").Build(),
       false, "the rebuilt document ends before the code [bold] at byte 20"},
      {"a margin that came back as another value", WpDoc().Raw(Margins(1, zero4, 1000, 1100)).Build(),
       WpDoc().Raw(Margins(1, zero4, 995, 1104)).Build(), false, "the values the code [L/R Mar] at byte 16 shows"},
      {"a word changed in a footnote", WpDoc().Footnote(note, "note").Build(), WpDoc().Footnote(note, "nose").Build(),
       false, ", inside the code [Footnote] at byte 16"},
      {"a code that came back with other bytes", WpDoc().Var(0xD1, 1, "\1\2\3").Build(),
       WpDoc().Var(0xD1, 1, "\1\2\4").Build(), false, "the bytes of the code [Font] at byte 16 changed"},
      {"a soft return where there was none", WpDoc().Text("ab").Build(),
       WpDoc().Text("a").SoftReturn().Text("b").Build(), false, "found the code soft return (0x0D)"},
      {"more at the end", WpDoc().Text("a").Build(), WpDoc().Text("a").HardReturn().Build(), false,
       "the rebuilt document has more: the code [HRt]"},
  };
  // The checks in this loop don't stop the test, so one run reports every failing row, each under
  // its own name.
  for (const VerdictCase& c : cases) {
    SCOPED_TRACE(c.what);
    const zamwp_cli::Verdict v = zamwp_cli::JudgeRoundTrip(c.original, c.rebuilt);
    EXPECT_EQ(v.byDesign, c.byDesign) << v.fault;
    // The verdict explains itself in one of two places, picked by the expected outcome: the list
    // of changes when the pair should pass, the fault when it should not.
    const std::string said = c.byDesign ? zamwp_cli::DescribeChanges(v.changes) : v.fault;
    // A substring is enough, so a row names only the part that matters. An empty string is found
    // in any text, so rows with "" check the verdict alone.
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
  }
}

// Real and realistic documents through the library: what comes back is
// the design's.
TEST(RoundTripVerdict, RebuiltDocumentsAreTheDesigns) {
  const std::string report = std::string(ZAMWP_CORPUS_DIR) + "/wp50-report.wp";
  struct Case {
    const char* what;
    bool doubleByte;
    std::string document;
  };
  // The corpus report is optional: when the file doesn't exist its document stays empty, and the
  // loop passes over it.
  const std::vector<Case> cases = {
      {"kitchen sink", false, zt::KitchenSink()},
      {"double-byte kitchen sink", true, zt::KitchenSinkDoubleByte()},
      {"corpus report", false, zt::Exists(report) ? zt::ReadFile(report) : std::string()},
  };
  for (const Case& c : cases) {
    if (c.document.empty()) continue;
    SCOPED_TRACE(c.what);
    // Reset comes before the double-byte setting, so that each case starts from the same host
    // state and then gets its own mode.
    zamhost::Reset();
    zamhost::SetDoubleByte(c.doubleByte);
    std::string failure;
    const std::string back = zt::RoundTrip(c.document, &failure);
    // A failed conversion ends the test here, before a result that isn't a full round trip is
    // judged.
    ASSERT_EQ(failure, "");
    const zamwp_cli::Verdict v = zamwp_cli::JudgeRoundTrip(c.document, back);
    EXPECT_TRUE(v.byDesign) << v.fault;
  }
  zamhost::Reset();
}

// The original is a valid document, so the fault can only come from the rebuilt side, which is
// plain text.
TEST(RoundTripVerdict, NotADocument) {
  const zamwp_cli::Verdict v = zamwp_cli::JudgeRoundTrip(WpDoc().Text("a").Build(), "plain");
  EXPECT_FALSE(v.byDesign);
  EXPECT_NE(v.fault.find("not a WordPerfect 5.x document"), std::string::npos);
}

}  // namespace
