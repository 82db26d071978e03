// XLIFF files through real clients: Debian's translate-toolkit pseudo-
// translates and counts an extracted 1.2 file, libwpd reads the merged
// document; a pseudo-translation of 2.1 files checked the same way.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <regex>
#include <sstream>

#include "support/kitchen_sink.h"
#include "support/libwpd.h"
#include "xliff/xliff.h"

namespace {

using namespace zamwp::xliff;
using zt::TempDir;

// The name serves twice: as the file name written into the temporary directory and as the label of
// a failed check.
struct Document {
  const char* name;
  std::string bytes;
};

// The sample and the kitchen sink are in the list on any machine. The corpus report joins them
// only where its file exists, so a run without the corpus still passes, over two documents instead
// of three.
std::vector<Document> Documents() {
  std::vector<Document> docs = {{"sample.wp", zt::ReadFile(std::string(ZAMWP_SOURCE_DIR) + "/samples/sample.wp")},
                                {"sink.wp", zt::KitchenSink()}};
  const std::string report = std::string(ZAMWP_CORPUS_DIR) + "/wp50-report.wp";
  if (zt::Exists(report)) docs.push_back({"report.wp", zt::ReadFile(report)});
  return docs;
}

bool TranslateToolkitMissing() {
  TempDir dir;
  // A program that cannot start and one that exits with an error look alike here: any status but 0
  // counts as missing, and the caller skips its test.
  return zt::RunProgram("podebug", {"--version"}, dir.File("v")) != 0 ||
         zt::RunProgram("pocount", {"--help"}, dir.File("v")) != 0;
}

// The words of the units' text, codes taken out, by pocount's rule: runs
// of non-space text that hold more than punctuation, a dot between two
// non-digits (and these two) counting as a space.
std::size_t Words(const Model& m) {
  // The match takes in the character on either side of the dot, and all three become one space.
  // "U.S. team" turns into " . team": the lone dot is not counted, so the result is one word.
  static const std::regex dotted("[^0-9]\\.[^0-9]");
  std::size_t n = 0;
  for (const Unit& u : m.units) {
    std::string text;
    // Codes are left out without a space in their place, so text on both sides of a code joins: A,
    // a tab code and B count as the one word "AB".
    for (const Item& i : u.content) {
      if (i.IsText()) text += i.text;
    }
    std::istringstream words(std::regex_replace(text, dotted, " "));
    for (std::string w; words >> w;) {
      // The bool adds 1 or 0, so a token such as "--" adds nothing. The cast is needed because
      // ispunct is undefined for negative values, which the bytes of UTF-8 characters become where
      // char is signed.
      n += std::any_of(w.begin(), w.end(), [](char c) { return !std::ispunct(static_cast<unsigned char>(c)); });
    }
  }
  return n;
}

// What libwpd shows with every pseudo-translated stretch ("xxx...xxx") taken out.
std::string OutsidePseudo(const std::string& text) {
  // [^] matches line ends too, which a dot would not. The lazy *? stops at the nearest closing
  // mark: in "xxxAxxx b xxxCxxx" a greedy match would swallow the " b " that the caller wants to
  // see.
  static const std::regex pseudo("xxx[^]*?xxx");
  return std::regex_replace(text, pseudo, "");
}

// Looks at ASCII letters alone; digits, punctuation and the bytes of accented letters pass
// unnoticed.
bool HasLetter(const std::string& text) {
  for (const char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  }
  return false;
}

class XliffClientTest : public zt::LibwpdTest {};

TEST_F(XliffClientTest, PodebugPseudoTranslationReachesEveryTextOfTheDocument) {
  if (TranslateToolkitMissing()) GTEST_SKIP() << "translate-toolkit (podebug, pocount) is not installed";
  for (const Document& d : Documents()) {
    TempDir dir;
    const std::string doc = dir.File(d.name);
    zt::WriteFile(doc, d.bytes);
    ASSERT_EQ(zt::RunProgram(ZAMWP_CLI_PATH, {"extract", "-q", "--target-lang", "de", doc}, dir.File("out")), 0)
        << zt::ReadFile(dir.File("out.err"));
    const std::string xlf = doc + ".xlf";

    ASSERT_EQ(zt::RunProgram("pocount", {"--csv", xlf}, dir.File("count")), 0);
    const Model model = ReadXliff(zt::ReadFile(xlf)).model;
    const std::string csv = zt::ReadFile(dir.File("count"));
    // The total is the last field of the last row, so the text after the last comma is enough.
    // stoul stops at the line end behind the number, and throws if no number is there.
    const std::string total = csv.substr(csv.find_last_of(',') + 1);
    EXPECT_EQ(std::stoul(total), Words(model)) << d.name << ": " << csv;

    const std::string pseudo = dir.File("pseudo.xlf");
    ASSERT_EQ(zt::RunProgram("podebug", {"--rewrite=xxx", xlf, pseudo}, dir.File("podebug")), 0);
    const std::string merged = dir.File("merged.wp");
    ASSERT_EQ(zt::RunProgram(ZAMWP_CLI_PATH, {"merge", "-q", pseudo, "-o", merged}, dir.File("out")), 0)
        << zt::ReadFile(dir.File("out.err"));

    // What to-text and to-doc give back is the measure (hard spaces come back as spaces).
    const zt::LibwpdView before = zt::ReadWithLibwpd(dir, zt::RoundTrip(d.bytes), "before.wp");
    // The document before is itself sent through to-text and to-doc, so a difference between the
    // two views comes from the XLIFF steps and not from the plain conversion.
    const zt::LibwpdView after = zt::ReadWithLibwpd(dir, zt::ReadFile(merged), "after.wp");
    ASSERT_EQ(after.textStatus, 0) << d.name;
    // Every text and every code where it was, the pseudo-translation around
    // each unit, and no text of the document outside one.
    EXPECT_EQ(zt::WithoutWhiteSpace(zt::Without(after.text, "xxx")), zt::WithoutWhiteSpace(before.text)) << d.name;
    EXPECT_FALSE(HasLetter(OutsidePseudo(after.text))) << d.name << ":\n" << OutsidePseudo(after.text);
  }
}

TEST_F(XliffClientTest, KitchenSinkHeadersFootersAndNotesArePseudoTranslated) {
  if (TranslateToolkitMissing()) GTEST_SKIP() << "translate-toolkit (podebug, pocount) is not installed";
  TempDir dir;
  zt::WriteFile(dir.File("sink.wp"), zt::KitchenSink());
  ASSERT_EQ(zt::RunProgram(ZAMWP_CLI_PATH, {"extract", "-q", dir.File("sink.wp")}, dir.File("out")), 0);
  ASSERT_EQ(zt::RunProgram("podebug", {"--rewrite=xxx", dir.File("sink.wp.xlf"), dir.File("p.xlf")}, dir.File("o")), 0);
  ASSERT_EQ(zt::RunProgram(ZAMWP_CLI_PATH, {"merge", "-q", dir.File("p.xlf"), "-o", dir.File("m.wp")}, dir.File("o")),
            0);
  const zt::LibwpdView view = zt::ReadWithLibwpd(dir, zt::ReadFile(dir.File("m.wp")), "view.wp");
  // The marks sit directly against the whole text of a unit, so a unit cut in two or joined with
  // its neighbour would not be found.
  for (const char* text : {"xxxQuarterly Harvest Summaryxxx", "xxxFooter Orchard Cooperativexxx",
                           "xxxMeasured after dryingxxx", "xxxSource regional surveyxxx"}) {
    EXPECT_NE(view.text.find(text), std::string::npos) << text << " in\n" << view.text;
  }
}

// Changes ASCII letters only, whatever the locale. Bytes of multi-byte UTF-8 characters lie
// outside a to z and stay, so an accented letter is the same in the text compared on both sides.
std::string Upper(std::string s) {
  for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return s;
}

// 2.1: every segment's target the upper-cased source, written as a tool writes it.
std::string PseudoTranslate21(const std::string& xliff) {
  pugi::xml_document doc;
  // parse_ws_pcdata keeps text nodes that are nothing but white space. By default pugixml drops
  // them, and a space between two inline elements would be lost from the target.
  EXPECT_TRUE(doc.load_string(xliff.c_str(), pugi::parse_default | pugi::parse_ws_pcdata));
  for (const pugi::xpath_node& s : doc.select_nodes("//segment")) {
    pugi::xml_node target = s.node().append_copy(s.node().child("source"));
    target.set_name("target");
    // In 2.1 the native codes stand in originalData, outside the segment, so all text below the
    // target can be changed without touching a code.
    for (const pugi::xpath_node& t : target.select_nodes(".//text()")) {
      t.node().set_value(Upper(t.node().value()).c_str());
    }
  }
  std::ostringstream out;
  // Raw output adds no indentation, which would become part of the text in sources and targets.
  doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

TEST_F(XliffClientTest, Version21PseudoTranslationReachesEveryTextOfTheDocument) {
  for (const Document& d : Documents()) {
    for (const Segmentation s : {Segmentation::Sentence, Segmentation::Paragraph}) {
      TempDir dir;
      const zt::ForwardResult forward = zt::RunForward(dir, d.bytes);
      ASSERT_EQ(forward.result, 1u);
      ExtractOptions options;
      options.version = Version::V21;
      options.targetLanguage = "de";
      options.segmentation = s;
      const std::string xliff = PseudoTranslate21(WriteXliff(BuildModel(forward.text, 437), options));
      const MergeInput in = ReadXliff(xliff);
      EXPECT_EQ(in.untranslated, 0u);
      const zt::BackwardResult back = zt::RunBackward(dir, MergedText(in), "MERGED.WP");
      ASSERT_EQ(back.result, 1u) << d.name;
      const zt::LibwpdView before = zt::ReadWithLibwpd(dir, zt::RoundTrip(d.bytes), "before.wp");
      const zt::LibwpdView after = zt::ReadWithLibwpd(dir, back.file, "after.wp");
      ASSERT_EQ(after.textStatus, 0) << d.name;
      EXPECT_EQ(zt::WithoutWhiteSpace(after.text), Upper(zt::WithoutWhiteSpace(before.text))) << d.name;
    }
  }
}

// The oracle for characters: a Greek, Polish and typographic-quote
// translation in the targets of an extracted file merges into a document
// that libwpd shows with those very characters.
TEST_F(XliffClientTest, TranslatedCharactersReachLibwpd) {
  TempDir dir;
  const zt::ForwardResult forward =
      zt::RunForward(dir, zt::ReadFile(std::string(ZAMWP_SOURCE_DIR) + "/samples/sample.wp"));
  ASSERT_EQ(forward.result, 1u);
  struct Case {
    const char* source;
    const char* target;
  };
  const std::vector<Case> cases = {
      {"<source>The end.</source>",
       "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1 \xCE\xB1\xCE\xB2\xCE\xB3."},
      {"<source>This paragraph ends with a footnote.</source>",
       "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84."},
      {"<source>Extended characters: Z\xC3\xBCrich, caf\xC3\xA9, Stra\xC3\x9F"
       "e, Sm\xC3\xB6rg\xC3\xA4s.</source>",
       "\xE2\x80\x9E"
       "Zitat\xE2\x80\x9D, \xE2\x80\x98quoted\xE2\x80\x99 \xE2\x80\x93 \xE2\x80\x9C"
       "done\xE2\x80\x9D."},
  };
  for (const Version v : {Version::V12, Version::V21}) {
    ExtractOptions options;
    options.version = v;
    options.segmentation = Segmentation::Paragraph;
    std::string xliff = WriteXliff(BuildModel(forward.text, 437), options);
    for (const Case& c : cases) {
      const std::size_t at = xliff.find(c.source);
      ASSERT_NE(at, std::string::npos) << c.source;
      // The target goes in directly behind its source. Paragraph segmentation keeps a unit's text
      // in one piece, so the same search string fits both versions.
      xliff.insert(at + std::strlen(c.source), std::string("<target>") + c.target + "</target>");
    }
    const MergeInput in = ReadXliff(xliff);
    std::string merged;
    EXPECT_EQ(CheckedMergedText(in, &merged), std::vector<std::string>{});
    // Code page 437 has no place for letters such as the Polish ones, so at least some characters
    // must have become tags before the backward run.
    EXPECT_NE(merged.find("[Char:"), std::string::npos);
    const zt::BackwardResult back = zt::RunBackward(dir, merged, "MERGED.WP");
    ASSERT_EQ(back.result, 1u);
    const zt::LibwpdView after = zt::ReadWithLibwpd(dir, back.file, "after.wp");
    ASSERT_EQ(after.textStatus, 0);
    for (const Case& c : cases)
      EXPECT_NE(after.text.find(c.target), std::string::npos) << c.target << "\n" << after.text;
    EXPECT_EQ(after.text.find("The end."), std::string::npos);
  }
}

}  // namespace
