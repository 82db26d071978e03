// The character layer: code pages through ICU, every WordPerfect character
// to Unicode and back, normalisation, and the errors.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <array>

#include <cstdio>
#include <string>

#include "charsets/charsets.h"
#include "unicode/encoding.h"
#include "unicode/wp_unicode.h"

namespace {

using zamwp_text::CharacterLayer;
using zamwp_text::EncodingError;

std::unique_ptr<const CharacterLayer> Layer(unsigned codePage) {
  std::string why;
  auto layer = CharacterLayer::Create(codePage, &why);
  EXPECT_NE(layer, nullptr) << why;
  return layer;
}

std::string Tag(unsigned set, unsigned number) {
  char text[32];
  std::snprintf(text, sizeof text, "[Char:c0%02x%02xc0]", number, set);
  return text;
}

std::string Backward(const CharacterLayer& layer, std::string_view utf8) {
  std::string out;
  EncodingError error;
  EXPECT_TRUE(layer.FromUtf8(utf8, &out, &error)) << error.line << ":" << error.column << ": " << error.what;
  return out;
}

std::string Forward(const CharacterLayer& layer, std::string_view text) {
  std::string out;
  EncodingError error;
  EXPECT_TRUE(layer.ToUtf8(text, &out, &error)) << error.line << ":" << error.column << ": " << error.what;
  return out;
}

TEST(UnicodeLayer, EveryOfferedCodePageHasAConverter) {
  for (const unsigned cp : {437u, 850u, 813u, 869u, 737u, 852u, 857u, 866u, 932u}) {
    EXPECT_FALSE(zamwp_text::IcuConverterName(cp).empty()) << cp;
  }
  std::string why;
  EXPECT_EQ(CharacterLayer::Create(1, &why), nullptr);
  EXPECT_NE(why.find("code page 1"), std::string::npos) << why;
}

struct Case {
  unsigned codePage;
  const char* utf8;
  std::string codePageText;
};

// What a typed character becomes backward, and comes back as forward.
TEST(UnicodeLayer, CharactersBecomeBytesOrTags) {
  const Case cases[] = {
      {437, "Z\xC3\xBCrich [BOLD]x[bold][HRt]\n", "Z\x81rich [BOLD]x[bold][HRt]\n"},
      {850, "\xC3\x80 \xC3\x98", "\xB7 \x9D"},  // À Ø
      {437, "\xCE\xB1", "\xE0"},                // α is a byte of 437
      {437, "\xCE\xB3", Tag(8, 0x07)},          // γ is not
      {813, "\xCE\xB1\xCE\xB2", "\xE1\xE2"},    // α β in Greek 813
      {869, "\xCE\xA9", "\xD5"},                // Ω in 869
      {437,
       "\xE2\x80\x9C"
       "a"
       "\xE2\x80\x9D",
       Tag(4, 0x20) + "a" + Tag(4, 0x1F)},  // “a”
      {437, "\xE2\x80\x94", Tag(4, 0x22)},  // em dash
      {437, "\xE2\x82\xAC", Tag(4, 0x48)},  // euro sign
      {437, "\xD0\x96", Tag(10, 0x0E)},
      {437, "\xC2\xA0", "\xFF"},  // no-break space: the byte the library makes a hard space     // Cyrillic Zhe
  };
  for (const Case& c : cases) {
    const auto layer = Layer(c.codePage);
    EXPECT_EQ(Backward(*layer, c.utf8), c.codePageText) << c.codePage << " " << c.utf8;
    EXPECT_EQ(Forward(*layer, c.codePageText), c.utf8) << c.codePage << " " << c.utf8;
  }
}

TEST(UnicodeLayer, ComposedAndDecomposedFormsAreOneCharacter) {
  const auto layer = Layer(437);
  // u + combining diaeresis; A + ring in the Angstrom sign's form; a
  // Cyrillic letter with an accent that has no composed form.
  EXPECT_EQ(Backward(*layer, "Zu\xCC\x88rich"), "Z\x81rich");
  EXPECT_EQ(Backward(*layer, "\xE2\x84\xAB"), "\x8F");
  EXPECT_EQ(Backward(*layer, "\xD0\x90\xCC\x81"), Tag(10, 110));
  // A letter with a mark that libwpd writes mark first comes back.
  EXPECT_EQ(Backward(*layer, "D\xCC\x84"), Tag(1, 212));
  EXPECT_EQ(Forward(*layer, Tag(1, 212)), "D\xCC\x84");
}

// A lone WordPerfect mark after a letter composes with it.
TEST(UnicodeLayer, ALoneMarkJoinsTheLetterBeforeIt) {
  const auto layer = Layer(437);
  const std::string utf8 = Forward(*layer, "e" + Tag(1, 0));
  EXPECT_EQ(utf8, "e\xCC\x80");
  EXPECT_EQ(Backward(*layer, utf8), "\x8A");  // è
}

TEST(UnicodeLayer, ForwardBytesWithoutACharacterFail) {
  const auto layer = Layer(932);
  std::string out;
  EncodingError error;
  EXPECT_FALSE(layer->ToUtf8("ab\n[HRt]x\x88\x6B", &out, &error));
  EXPECT_EQ(error.line, 2u);
  EXPECT_EQ(error.column, 7u);
  EXPECT_NE(error.what.find("Shift_JIS"), std::string::npos) << error.what;
}

TEST(UnicodeLayer, ByteOrderMarkIsDropped) {
  const auto layer = Layer(437);
  EXPECT_EQ(Backward(*layer, "\xEF\xBB\xBFZ\xC3\xBCrich"), "Z\x81rich");
}

struct Failure {
  const char* utf8;
  std::size_t line;
  std::size_t column;
  const char* says;
};

TEST(UnicodeLayer, ErrorsNameTheCharacterAndItsPlace) {
  const auto layer = Layer(437);
  const Failure failures[] = {
      {"ab\n[BOLD]\xC3\xBC\xE0\xB8\x81", 2, 8, "U+0E01 THAI CHARACTER KO KAI"},
      {"\xF0\x9F\x98\x80", 1, 1, "U+1F600"},
      {"x\ny\nz\xC3(", 3, 2, "invalid UTF-8"},
      {"\xED\xA0\x80", 1, 1, "invalid UTF-8"},    // a surrogate
      {"\xC0\xAF", 1, 1, "invalid UTF-8"},        // an overlong form
      {"\xC3\xBC\xC3", 1, 2, "invalid UTF-8"},    // cut short
      {"e\xCC\x81\xE0\xB8\x81", 1, 1, "U+0E01"},  // after NFC, at its stretch
  };
  for (const Failure& f : failures) {
    std::string out;
    EncodingError error;
    EXPECT_FALSE(layer->FromUtf8(f.utf8, &out, &error)) << f.utf8;
    EXPECT_EQ(error.line, f.line) << f.utf8;
    EXPECT_EQ(error.column, f.column) << f.utf8;
    EXPECT_NE(error.what.find(f.says), std::string::npos) << error.what;
  }
}

// In a code page the library has no table of its own for, a character is
// never carried as a byte the library reads as another: every character of
// the code page comes back as itself, or is an error (final sigma of 737).
TEST(UnicodeLayer, WithoutATableOfItsOwnNoCharacterBecomesAnother) {
  for (const unsigned cp : {737u, 866u}) {
    std::string why;
    const auto layer = CharacterLayer::Create(cp, &why);
    ASSERT_NE(layer, nullptr) << why;
    UErrorCode status = U_ZERO_ERROR;
    UConverter* icu = ucnv_open(zamwp_text::IcuConverterName(cp).c_str(), &status);
    ASSERT_TRUE(U_SUCCESS(status)) << cp;
    int failed = 0;
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
      const char byte = static_cast<char>(b);
      std::array<UChar, 4> c{};
      status = U_ZERO_ERROR;
      const std::int32_t n = ucnv_toUChars(icu, c.data(), 4, &byte, 1, &status);
      if (U_FAILURE(status) || n != 1 || c[0] == 0xFFFD || c[0] == 0x1A) continue;
      std::string utf8;
      icu::UnicodeString(c[0]).toUTF8String(utf8);
      EncodingError error;
      std::string text;
      if (!layer->FromUtf8(utf8, &text, &error)) {
        ++failed;
        continue;
      }
      EXPECT_EQ(Forward(*layer, text), utf8) << cp << " byte " << b;
    }
    ucnv_close(icu);
    EXPECT_EQ(failed, cp == 737 ? 1 : 0) << cp;
  }
  std::string out;
  EncodingError error;
  std::string why;
  EXPECT_FALSE(CharacterLayer::Create(737, &why)->FromUtf8("\xCF\x82", &out, &error));
  EXPECT_NE(error.what.find("U+03C2 GREEK SMALL LETTER FINAL SIGMA"), std::string::npos) << error.what;
}

// Every WordPerfect character with a form: forward its tag gives the form,
// and backward the form gives the same character, as its byte or its tag,
// unless another character has the same form.
TEST(UnicodeLayer, EveryWordPerfectCharacterThroughUtf8AndBack) {
  for (const unsigned cp : {437u, 850u, 813u, 869u, 737u, 932u}) {
    const auto layer = Layer(cp);
    const WpCharMap& core = WpCharMapFor(cp);
    int back = 0;
    for (unsigned set = 0; set <= zamwp_text::kLastWpCharacterSet; ++set) {
      for (unsigned number = 0; number < 256; ++number) {
        const std::string tag = Tag(set, number);
        const std::string_view form = layer->FormOf(static_cast<std::uint8_t>(set), static_cast<std::uint8_t>(number));
        const std::string utf8 = Forward(*layer, tag);
        if (form.empty()) {
          EXPECT_EQ(utf8, tag);
          continue;
        }
        ASSERT_EQ(utf8, form);
        if (set == 0 && number < 0x80 && form.size() == 1) continue;  // ASCII is itself
        const std::string text = Backward(*layer, utf8);
        int wp = -1;
        if (text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80) {
          wp = text[0];  // set 0, the lowest
        } else if (text.size() == 1 && !layer->doubleByte()) {
          for (const WpCharMapEntry& e : core.Entries()) {
            if (e.pc == static_cast<std::uint8_t>(text[0])) wp = e.set << 8 | e.character;
          }
        } else if (text.size() == tag.size() && text.compare(0, 6, "[Char:") == 0) {
          wp = std::stoi(text.substr(10, 2), nullptr, 16) << 8 | std::stoi(text.substr(8, 2), nullptr, 16);
        }
        if (wp == static_cast<int>(set << 8 | number)) {
          ++back;
          continue;
        }
        // Another character with the same form: its form must be this one.
        if (wp >= 0) {
          EXPECT_EQ(Forward(*layer, text), Forward(*layer, Backward(*layer, form))) << tag;
        } else {
          // Shift_JIS bytes of the code page.
          EXPECT_TRUE(layer->doubleByte()) << cp << " " << tag << " " << text;
          EXPECT_EQ(Forward(*layer, text), Forward(*layer, Backward(*layer, form))) << tag;
          ++back;
        }
      }
    }
    EXPECT_GT(back, 1000) << cp;
  }
}

// Of two WordPerfect characters with one form, the one the code page has,
// else the lowest set.
TEST(UnicodeLayer, OfTwoCharactersTheCodePageOnesElseTheLowestSet) {
  const auto cp437 = Layer(437);
  // Middle dot: 1,1 and 6,32; 437 has 6,32 as 0xFA.
  EXPECT_EQ(Backward(*cp437, "\xC2\xB7"), "\xFA");
  // Em dash: 4,34 and 4,77; A with ring: 1,34 (0x8F) and 6,35.
  EXPECT_EQ(Backward(*cp437, "\xE2\x80\x94"), Tag(4, 34));
  EXPECT_EQ(Backward(*cp437, "\xE2\x84\xAB"), "\x8F");
  const auto cp932 = Layer(932);
  EXPECT_EQ(Backward(*cp932, "\xC3\x85"), Tag(1, 34));
  EXPECT_EQ(cp437->WpCharacterOf(U"\u2014"), 4 << 8 | 34);
}

TEST(UnicodeLayer, ShiftJisBothWays) {
  const auto layer = Layer(932);
  // 日本語, half-width katakana ｱ, and a Greek letter Shift_JIS has.
  const std::string sjis = "\x93\xFA\x96\x7B\x8C\xEA \xB1 \x83\xBF [HRt]";
  const std::string utf8 = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xEF\xBD\xB1 \xCE\xB1 [HRt]";
  EXPECT_EQ(Forward(*layer, sjis), utf8);
  EXPECT_EQ(Backward(*layer, utf8), sjis);
  // A trail byte that is a bracket is no tag.
  EXPECT_EQ(Forward(*layer, "\x81\x5B"), "\xE3\x83\xBC");
  // Cyrillic Ж is in Shift_JIS; Polish ł is not, and becomes its WordPerfect character.
  EXPECT_EQ(Backward(*layer, "\xD0\x96"), "\x84\x47");
  EXPECT_EQ(Backward(*layer, "\xC5\x82"), Tag(1, 0x99));
}

TEST(UnicodeLayer, TagsStayAsTheyAre) {
  const auto layer = Layer(437);
  // Not a character tag, a tag of an unknown set, a character without a form.
  for (const std::string& text : {std::string("[Char:c0010d]"), std::string("[Chars:c0010dc0]"), Tag(13, 1), Tag(12, 5),
                                  std::string("[char:C00301C0x"), std::string("[Char:C04701C0]")}) {
    EXPECT_EQ(Forward(*layer, text), text);
  }
  EXPECT_EQ(Forward(*layer, "[char:c04701c0]"), "\xC3\xBC");
}

// The library reads the text of index and table-of-authorities entries as
// the document's bytes: a character the code page lacks is raw there.
TEST(UnicodeLayer, EntriesHoldRawCharacters) {
  const auto layer = Layer(437);
  const Case cases[] = {
      {437, "[INDEX]g\xCE\xB3\xC3\xA9;sub[index] \xCE\xB3", "[INDEX]g\xC0\x07\x08\xC0\x82;sub[index] " + Tag(8, 7)},
      {437, "[TOA:1]\xD0\x96;x[toa]", "[TOA:1]\xC0\x0E\x0A\xC0;x[toa]"},
      {437, "[INDEX]a[Char:c00500c0][index]", std::string("[INDEX]a\xC0\x05\x00\xC0[index]", 19)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Backward(*layer, c.utf8), c.codePageText) << c.utf8;
    EXPECT_EQ(Forward(*layer, c.codePageText), c.utf8) << c.utf8;
  }
  // An entry goes on in the next piece.
  CharacterLayer::PieceState state;
  std::string out;
  ASSERT_TRUE(layer->FromUtf8("[INDEX]a\n", &out, nullptr, &state));
  state.atStart = false;
  ASSERT_TRUE(layer->FromUtf8("\xCE\xB3[index]\xCE\xB3\n", &out, nullptr, &state));
  EXPECT_EQ(out, "\xC0\x07\x08\xC0[index]" + Tag(8, 7) + "\n");
  EXPECT_FALSE(state.inEntry);
}

TEST(UnicodeLayer, DetectsUtf8) {
  EXPECT_TRUE(zamwp_text::LooksLikeUtf8("\xEF\xBB\xBF[HRt]"));
  EXPECT_TRUE(zamwp_text::LooksLikeUtf8("Z\xC3\xBCrich"));
  EXPECT_FALSE(zamwp_text::LooksLikeUtf8("Z\x81rich"));
  EXPECT_FALSE(zamwp_text::LooksLikeUtf8("plain [HRt]"));
  EXPECT_FALSE(zamwp_text::LooksLikeUtf8("\xC3\xBC\xFF"));
}

}  // namespace
