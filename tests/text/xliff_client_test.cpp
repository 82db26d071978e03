// XLIFF files through real clients: Debian's translate-toolkit pseudo-
// translates and counts an extracted 1.2 file, libwpd reads the merged
// document; a pseudo-translation of 2.1 files checked the same way.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <regex>
#include <sstream>

#include "support/kitchen_sink.h"
#include "support/libwpd.h"
#include "xliff/xliff.h"

namespace {

using namespace zamwp::xliff;
using zt::TempDir;

struct Document {
  const char* name;
  std::string bytes;
};

std::vector<Document> Documents() {
  std::vector<Document> docs = {{"sample.wp", zt::ReadFile(std::string(ZAMWP_SOURCE_DIR) + "/samples/sample.wp")},
                                {"sink.wp", zt::KitchenSink()}};
  const std::string report = std::string(ZAMWP_CORPUS_DIR) + "/wp50-report.wp";
  if (zt::Exists(report)) docs.push_back({"report.wp", zt::ReadFile(report)});
  return docs;
}

bool TranslateToolkitMissing() {
  TempDir dir;
  return zt::RunProgram("podebug", {"--version"}, dir.File("v")) != 0 ||
         zt::RunProgram("pocount", {"--help"}, dir.File("v")) != 0;
}

// The words of the units' text, codes taken out, by pocount's rule: runs
// of non-space text that hold more than punctuation, a dot between two
// non-digits (and these two) counting as a space.
std::size_t Words(const Model& m) {
  static const std::regex dotted("[^0-9]\\.[^0-9]");
  std::size_t n = 0;
  for (const Unit& u : m.units) {
    std::string text;
    for (const Item& i : u.content) {
      if (i.IsText()) text += i.text;
    }
    std::istringstream words(std::regex_replace(text, dotted, " "));
    for (std::string w; words >> w;) {
      n += std::any_of(w.begin(), w.end(), [](char c) { return !std::ispunct(static_cast<unsigned char>(c)); });
    }
  }
  return n;
}

// What libwpd shows with every pseudo-translated stretch ("xxx...xxx") taken out.
std::string OutsidePseudo(const std::string& text) {
  static const std::regex pseudo("xxx[^]*?xxx");
  return std::regex_replace(text, pseudo, "");
}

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
    const std::string total = csv.substr(csv.find_last_of(',') + 1);
    EXPECT_EQ(std::stoul(total), Words(model)) << d.name << ": " << csv;

    const std::string pseudo = dir.File("pseudo.xlf");
    ASSERT_EQ(zt::RunProgram("podebug", {"--rewrite=xxx", xlf, pseudo}, dir.File("podebug")), 0);
    const std::string merged = dir.File("merged.wp");
    ASSERT_EQ(zt::RunProgram(ZAMWP_CLI_PATH, {"merge", "-q", pseudo, "-o", merged}, dir.File("out")), 0)
        << zt::ReadFile(dir.File("out.err"));

    // What to-text and to-doc give back is the measure (hard spaces come back as spaces).
    const zt::LibwpdView before = zt::ReadWithLibwpd(dir, zt::RoundTrip(d.bytes), "before.wp");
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
  for (const char* text : {"xxxQuarterly Harvest Summaryxxx", "xxxFooter Orchard Cooperativexxx",
                           "xxxMeasured after dryingxxx", "xxxSource regional surveyxxx"}) {
    EXPECT_NE(view.text.find(text), std::string::npos) << text << " in\n" << view.text;
  }
}

std::string Upper(std::string s) {
  for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return s;
}

// 2.1: every segment's target the upper-cased source, written as a tool writes it.
std::string PseudoTranslate21(const std::string& xliff) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(xliff.c_str(), pugi::parse_default | pugi::parse_ws_pcdata));
  for (const pugi::xpath_node& s : doc.select_nodes("//segment")) {
    pugi::xml_node target = s.node().append_copy(s.node().child("source"));
    target.set_name("target");
    for (const pugi::xpath_node& t : target.select_nodes(".//text()")) {
      t.node().set_value(Upper(t.node().value()).c_str());
    }
  }
  std::ostringstream out;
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

}  // namespace
