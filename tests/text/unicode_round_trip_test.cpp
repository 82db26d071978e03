// Documents through the tagged text in UTF-8 come back as they do through
// the code-page text: the builder's documents, the kitchen sink and the
// corpus, and code-page texts that iconv turned into UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charsets/charsets.h"
#include "support/harness.h"
#include "support/kitchen_sink.h"
#include "support/libwpd.h"
#include "support/random.h"
#include "support/wpdoc.h"
#include "unicode/encoding.h"
#include "unicode/wp_unicode.h"
#include "zamhost_control.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace {

using zamwp_text::CharacterLayer;
using zamwp_text::EncodingError;

class UnicodeRoundTrip : public zt::HostTest {
 protected:
  void Use(unsigned codePage) {
    zamhost::SetKeyboardCodePage(codePage);
    zamhost::SetDoubleByte(codePage == 932);
    std::string why;
    layer_ = CharacterLayer::Create(codePage, &why);
    ASSERT_NE(layer_, nullptr) << why;
  }

  // The document the code-page text gives, and the one its UTF-8 form
  // gives; both empty when the forward run fails.
  std::pair<std::string, std::string> BothWays(const std::string& document, std::string* utf8 = nullptr) {
    zt::TempDir dir;
    const zt::ForwardResult forward = zt::RunForward(dir, document);
    if (forward.result != 1 || !forward.textExists) return {};
    const std::string viaCodePage = zt::RunBackward(dir, forward.text).file;
    std::string text;
    std::string back;
    EncodingError error;
    EXPECT_TRUE(layer_->ToUtf8(forward.text, &text, &error)) << error.line << ":" << error.column << " " << error.what;
    EXPECT_TRUE(layer_->FromUtf8(text, &back, &error)) << error.line << ":" << error.column << " " << error.what;
    if (utf8 != nullptr) *utf8 = text;
    zt::TempDir other;
    return {viaCodePage, zt::RunBackward(other, back).file};
  }

  std::unique_ptr<const CharacterLayer> layer_;
};

// WordPerfect characters that a document holds in the property test: every
// one that comes back as itself, its form no other character's and no lone
// mark, which normalisation may join to its neighbour or reorder.
std::vector<std::uint16_t> TravellingCharacters(const CharacterLayer& layer) {
  std::vector<std::uint16_t> characters;
  for (unsigned set = 0; set <= zamwp_text::kLastWpCharacterSet; ++set) {
    for (unsigned number = 0; number < 256; ++number) {
      if (set == 0 && number >= 0x20 && number < 0x7F) continue;  // plain text
      const std::string_view form = layer.FormOf(static_cast<std::uint8_t>(set), static_cast<std::uint8_t>(number));
      char tag[32];
      std::snprintf(tag, sizeof tag, "[Char:c0%02x%02xc0]", number, set);
      std::string text = tag;
      if (!form.empty()) {
        UChar32 first = 0;
        U8_GET_UNSAFE(reinterpret_cast<const std::uint8_t*>(form.data()), 0, first);
        if ((U_GET_GC_MASK(first) & U_GC_M_MASK) != 0 || !layer.FromUtf8(form, &text, nullptr)) continue;
      }
      bool same = text == tag;
      if (text.size() == 1 && !layer.doubleByte()) {
        for (const WpCharMapEntry& e : WpCharMapFor(layer.codePage()).Entries()) {
          same = same || (e.pc == static_cast<std::uint8_t>(text[0]) && e.set == set && e.character == number);
        }
      }
      if (same) {
        characters.push_back(static_cast<std::uint16_t>(set << 8 | number));
      }
    }
  }
  return characters;
}

// Where two documents first differ, for failure messages.
std::string Difference(const std::string& a, const std::string& b) {
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const std::size_t from = at < 8 ? 0 : at - 8;
  return "at byte " + std::to_string(at) + ": " + zt::Hex(a.substr(from, 24)) + " | " + zt::Hex(b.substr(from, 24));
}

std::string RandomDocument(zt::Random& rng, const std::vector<std::uint16_t>& characters, bool doubleByte) {
  static constexpr const char* kWords[] = {"Zurich", "report", "the", "Lodz", "Athens", "and", "Moscow", "Istanbul"};
  zt::WpDoc doc;
  if (doubleByte) doc.FileType(58);
  const auto text = [&](std::string* body) {
    const unsigned n = rng.Range(1, 30);
    for (unsigned i = 0; i < n; ++i) {
      const unsigned kind = rng.Below(10);
      if (kind < 4) {
        // In a double-byte document, single bytes are 0x21 and the byte.
        for (const char c : std::string(rng.Pick(kWords))) {
          if (doubleByte) *body += '\x21';
          *body += c;
        }
        *body += ' ';
      } else if (kind < 8 && !characters.empty()) {
        const std::uint16_t wp = characters[rng.Below(static_cast<unsigned>(characters.size()))];
        *body += '\xC0';
        *body += static_cast<char>(wp & 0xFF);
        *body += static_cast<char>(wp >> 8);
        *body += '\xC0';
      } else if (kind == 8 && doubleByte) {
        *body += static_cast<char>(0x24 + 2);  // hiragana, JIS row 0x24 in the document's form
        *body += static_cast<char>(0x21 + rng.Below(83));
      } else {
        *body += kind == 8 ? "\x0A" : "\xC3\x0C\xC3";
      }
    }
  };
  const unsigned parts = rng.Range(1, 6);
  for (unsigned p = 0; p < parts; ++p) {
    std::string body;
    text(&body);
    switch (rng.Below(4)) {
      case 0: doc.Footnote(zt::WpDoc::FootnoteHead(0), body); break;
      case 1: doc.Header(0, 1, body); break;
      default: doc.Raw(body); break;
    }
    doc.HardReturn();
  }
  return doc.Build();
}

TEST_F(UnicodeRoundTrip, BuilderDocumentsComeBackAsThroughTheCodePage) {
  for (const unsigned cp : {437u, 850u, 813u, 869u, 737u, 932u}) {
    Use(cp);
    const std::vector<std::uint16_t> characters = TravellingCharacters(*layer_);
    ASSERT_GT(characters.size(), 1000u);
    zt::Random rng(0x5EED0000 + cp);
    int compared = 0;
    for (int i = 0; i < 40; ++i) {
      const std::string document = RandomDocument(rng, characters, cp == 932);
      const auto [viaCodePage, viaUtf8] = BothWays(document);
      if (viaCodePage.empty()) continue;
      ASSERT_TRUE(viaUtf8 == viaCodePage)
          << "code page " << cp << ", document " << i << " " << Difference(viaUtf8, viaCodePage);
      compared += viaCodePage == document ? 1 : 0;
    }
    // Single-byte words in a double-byte document make long lines, which
    // the forward run wraps; there the comparison with the code page's
    // document is the test.
    if (cp != 932) {
      EXPECT_GT(compared, 0) << cp;
    }
  }
}

TEST_F(UnicodeRoundTrip, KitchenSinkAndCorpusComeBack) {
  struct Document {
    std::string name;
    std::string bytes;
    unsigned codePage;
  };
  std::vector<Document> documents = {{"kitchen sink", zt::KitchenSink(), 437},
                                     {"kitchen sink", zt::KitchenSink(), 850},
                                     {"double-byte kitchen sink", zt::KitchenSinkDoubleByte(), 932}};
  const std::string report = std::string(ZAMWP_CORPUS_DIR) + "/wp50-report.wp";
  if (zt::Exists(report)) documents.push_back({"wp50-report.wp", zt::ReadFile(report), 437});
  for (const Document& d : documents) {
    Use(d.codePage);
    std::string utf8;
    const auto [viaCodePage, viaUtf8] = BothWays(d.bytes, &utf8);
    ASSERT_FALSE(viaCodePage.empty()) << d.name;
    EXPECT_EQ(viaUtf8 == d.bytes, viaCodePage == d.bytes) << d.name;
    EXPECT_TRUE(viaUtf8 == viaCodePage) << d.name << " " << d.codePage << " " << Difference(viaUtf8, viaCodePage);
  }
}

// Index and table-of-authorities entries keep characters the code page
// lacks as raw bytes in the tagged text; typed in UTF-8 they land there so.
TEST_F(UnicodeRoundTrip, EntriesWithCharactersTheCodePageLacks) {
  Use(437);
  zt::WpDoc doc;
  doc.Text("Words ")
      .IndexEntry(
          "g\xC0\x07\x08\xC0"
          "e\xC0\x29\x01\xC0",
          "sub\xC0\x0E\x0A\xC0")
      .Text(" more ")
      .ToaEntry(1, "full\xC0\x07\x08\xC0", "short")
      .HardReturn();
  const std::string document = doc.Build();
  std::string utf8;
  const auto [viaCodePage, viaUtf8] = BothWays(document, &utf8);
  EXPECT_TRUE(viaUtf8 == viaCodePage) << Difference(viaUtf8, viaCodePage);
  EXPECT_NE(utf8.find("[INDEX]g\xCE\xB3"
                      "e\xC3\xA9;sub\xD0\x96[index]"),
            std::string::npos)
      << utf8;
}

// A code-page text that iconv converted to UTF-8 gives the document the
// code-page text gives.
TEST_F(UnicodeRoundTrip, IconvOfTheCodePageTextComesBack) {
  if (!zt::LibwpdMissing().empty() && std::getenv("ZAMWP_NO_LIBWPD") != nullptr) GTEST_SKIP();
  struct Document {
    std::string bytes;
    unsigned codePage;
    const char* iconvName;
  };
  const Document documents[] = {{zt::KitchenSink(), 437, "CP437"},
                                {zt::KitchenSink(), 850, "CP850"},
                                {zt::KitchenSinkDoubleByte(), 932, "CP932"}};
  for (const Document& d : documents) {
    Use(d.codePage);
    zt::TempDir dir;
    const zt::ForwardResult forward = zt::RunForward(dir, d.bytes);
    ASSERT_EQ(forward.result, 1u);
    const std::string viaCodePage = zt::RunBackward(dir, forward.text).file;
    zt::TempDir work;
    zt::WriteFile(work.File("cp.txt"), forward.text);
    ASSERT_EQ(zt::RunProgram("iconv", {"-f", d.iconvName, "-t", "UTF-8", work.File("cp.txt")}, work.File("utf8.txt")),
              0)
        << zt::ReadFile(work.File("utf8.txt.err"));
    std::string back;
    EncodingError error;
    ASSERT_TRUE(layer_->FromUtf8(zt::ReadFile(work.File("utf8.txt")), &back, &error))
        << d.iconvName << " " << error.line << ":" << error.column << " " << error.what;
    zt::TempDir other;
    const std::string viaIconv = zt::RunBackward(other, back).file;
    EXPECT_TRUE(viaIconv == viaCodePage) << d.iconvName << " " << Difference(viaIconv, viaCodePage);
  }
}

}  // namespace
