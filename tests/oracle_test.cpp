// Real and realistic documents forward and back, read by an independent
// WordPerfect reader (Debian's libwpd: wpd2raw, wpd2text): the rebuilt
// document must be one it reads without error, showing the same text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/harness.h"
#include "support/kitchen_sink.h"
#include "support/libwpd.h"
#include "support/wpdoc.h"

namespace {

using zt::Bytes;

// U+00A0 and U+00AD as wpd2text writes them.
constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
constexpr std::string_view kSoftHyphen = "\xC2\xAD";

class OracleTest : public zt::LibwpdTest {
 protected:
  // The text of a document as the comparison sees it. In the original,
  // what the converter changes by design is taken out first, by name:
  // a hard space (code 0xA0) comes back as a plain space, and the soft
  // hyphens 0xAC..0xAE are dropped (libwpd shows them as U+00AD); white
  // space goes from both (the dropped codes 0x90..0x95 show as line breaks,
  // and the line wrap turns spaces into soft returns).
  static std::string OriginalText(const std::string& text) {
    return zt::WithoutWhiteSpace(zt::Without(zt::Without(text, kNoBreakSpace), kSoftHyphen));
  }
  static std::string RebuiltText(const std::string& text) { return zt::WithoutWhiteSpace(text); }

  void ExpectSameForLibwpd(const Bytes& document, const char* what) {
    zt::TempDir dir;
    const zt::LibwpdView before = zt::ReadWithLibwpd(dir, document, "original.wp");
    ASSERT_EQ(before.rawStatus, 0) << what << ": libwpd does not read the original";
    ASSERT_FALSE(RebuiltText(before.text).empty()) << what << ": libwpd shows no text in the original";
    std::string failure;
    const Bytes back = zt::RoundTrip(document, &failure);
    ASSERT_EQ(failure, "") << what;
    const zt::LibwpdView after = zt::ReadWithLibwpd(dir, back, "rebuilt.wp");
    EXPECT_EQ(after.rawStatus, 0) << what << ": libwpd does not read the rebuilt document";
    EXPECT_EQ(after.textStatus, 0) << what;
    EXPECT_EQ(RebuiltText(after.text), OriginalText(before.text)) << what;
    EXPECT_EQ(RebuiltText(zt::RawTexts(after.raw)), OriginalText(zt::RawTexts(before.raw))) << what;
  }
};

TEST_F(OracleTest, CorpusReportReadsTheSameAfterTheTrip) {
  const std::string path = std::string(ZAMWP_CORPUS_DIR) + "/wp50-report.wp";
  if (!zt::Exists(path)) GTEST_SKIP() << "corpus not present";
  ExpectSameForLibwpd(zt::ReadFile(path), "wp50-report.wp");
}

TEST_F(OracleTest, KitchenSinkReadsTheSameAfterTheTrip) { ExpectSameForLibwpd(zt::KitchenSink(), "kitchen sink"); }

// libwpd shows the text of headers, footers, footnotes and endnotes (of
// the kitchen sink's headers it shows all but header B, which it shows in
// short documents only): so the comparison above covers their texts.
TEST_F(OracleTest, KitchenSinkShowsTheTextOfItsCodesWithText) {
  zt::TempDir dir;
  const zt::LibwpdView view = zt::ReadWithLibwpd(dir, zt::KitchenSink(), "sink.wp");
  ASSERT_EQ(view.rawStatus, 0);
  const std::string texts = zt::RawTexts(view.raw);
  for (const char* shown : {"Quarterly Harvest Summary", "Footer Orchard Cooperative", "Printed Monday",
                            "Measured after drying", "Source regional survey", "emphasis", "Jos\xC3\xA9",
                            "Stra\xC3\x9F"
                            "enfeld"}) {
    EXPECT_NE(texts.find(shown), std::string::npos) << shown;
  }
}

// The by-design differences named in OriginalText are really there: the
// comparison takes out nothing that the converter keeps.
TEST_F(OracleTest, DesignedDifferencesAreThoseTheComparisonAllowsFor) {
  zt::TempDir dir;
  const Bytes document = zt::WpDoc()
                             .Text("hard")
                             .Byte(0xA0)
                             .Text("space soft")
                             .Byte(0xAC)
                             .Text("hyphen")
                             .Byte(0x90)
                             .Text("end")
                             .HardReturn()
                             .Build();
  const zt::LibwpdView before = zt::ReadWithLibwpd(dir, document, "original.wp");
  ASSERT_EQ(before.rawStatus, 0);
  EXPECT_NE(before.text.find(kNoBreakSpace), std::string::npos);
  EXPECT_NE(before.text.find(kSoftHyphen), std::string::npos);
  const zt::LibwpdView after = zt::ReadWithLibwpd(dir, zt::RoundTrip(document), "rebuilt.wp");
  ASSERT_EQ(after.rawStatus, 0);
  EXPECT_EQ(after.text.find(kNoBreakSpace), std::string::npos);
  EXPECT_EQ(after.text.find(kSoftHyphen), std::string::npos);
  EXPECT_EQ(RebuiltText(after.text), "hardspacesofthyphenend");
  EXPECT_EQ(OriginalText(before.text), "hardspacesofthyphenend");
}

}  // namespace
