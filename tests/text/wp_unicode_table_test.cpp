// The table of WordPerfect characters in Unicode is what its generator
// makes from libwpd today.
#include <gtest/gtest.h>

#include "support/harness.h"
#include "support/libwpd.h"
#include "unicode/wp_unicode.h"

namespace {

using WpUnicodeTable = zt::LibwpdTest;

TEST_F(WpUnicodeTable, GeneratorStillReproducesTheCheckedInTable) {
  zt::TempDir dir;
  const std::string made = dir.File("wp_unicode_table.inc");
  ASSERT_EQ(zt::RunProgram(ZAMWP_GEN_WP_UNICODE, {made}, dir.File("gen.out")), 0)
      << zt::ReadFile(dir.File("gen.out.err"));
  const std::string checkedIn = zt::ReadFile(std::string(ZAMWP_SOURCE_DIR) + "/text/unicode/wp_unicode_table.inc");
  EXPECT_EQ(zt::ReadFile(made), checkedIn)
      << "run zamwp_gen_wp_unicode text/unicode/wp_unicode_table.inc and review the difference";
}

TEST(WpUnicodeTableData, SortedWithinTheSetsAndEveryFormValid) {
  const auto forms = zamwp_text::WpUnicodeForms();
  ASSERT_GT(forms.size(), 1000u);
  for (std::size_t i = 0; i < forms.size(); ++i) {
    EXPECT_LE(forms[i].set, zamwp_text::kLastWpCharacterSet);
    EXPECT_NE(std::string_view(forms[i].utf8), "");
    if (i > 0) {
      EXPECT_LT(forms[i - 1].set << 8 | forms[i - 1].number, forms[i].set << 8 | forms[i].number);
    }
  }
}

struct FormCase {
  const char* libwpd;
  const char* tagged;
};

TEST(WpUnicodeTableData, TaggedTextFormsPutTheLetterFirstAndKeepOneCharacter) {
  const FormCase cases[] = {
      {"\xC3\xBC", "\xC3\xBC"},  // ü as it is
      {"\xCC\x84"
       "D",
       "D\xCC\x84"},                             // macron before D: D, macron
      {"\xD0\x90\xCC\x81", "\xD0\x90\xCC\x81"},  // А with acute stays
      {"\xCA\xBC"
       "N",
       ""},                      // two letters: none
      {"\xCC\x81", "\xCC\x81"},  // a lone mark
  };
  for (const FormCase& c : cases) EXPECT_EQ(zamwp_text::TaggedTextForm(c.libwpd), c.tagged) << c.libwpd;
}

}  // namespace
