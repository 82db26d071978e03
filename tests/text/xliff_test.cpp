// The XLIFF module: units and codes of real and generated documents, XLIFF
// 1.2 and 2.1 out and back, and what merge refuses.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

#include "support/harness.h"
#include "support/kitchen_sink.h"
#include "support/random.h"
#include "support/wpdoc.h"
#include "unicode/encoding.h"
#include "xliff/xliff.h"

namespace {

using namespace zamwp::xliff;
using zt::TempDir;

// An empty string stands for a failed conversion, whether the status was not 1 or no text file
// appeared. Callers that depend on the text assert that it is not empty.
std::string TaggedTextOf(const TempDir& dir, const std::string& document) {
  const zt::ForwardResult r = zt::RunForward(dir, document);
  return r.result == 1 && r.textExists ? r.text : std::string();
}

// What a tool does before the translator starts: every source copied into
// its target, each text node of it passed through change.
void ChangeText(pugi::xml_node n, const std::function<std::string(const std::string&)>& change) {
  // The loop variable is a pugixml handle, not a copy of the node, so set_value changes the
  // document itself. The recursion reaches text at any depth, such as the words inside nested g or
  // pc elements.
  for (pugi::xml_node c : n.children()) {
    if (c.type() == pugi::node_pcdata) {
      c.set_value(change(c.value()).c_str());
    } else if (c.type() == pugi::node_element) {
      const std::string_view name = c.name();
      // The native code inside bpt and ept is not text to translate.
      if (name != "bpt" && name != "ept" && name != "ph") ChangeText(c, change);
    }
  }
}

void FillIn(pugi::xml_node n, const std::function<std::string(const std::string&)>& change) {
  for (pugi::xml_node c : n.children()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view name = c.name();
    if (name == "trans-unit" || name == "segment" || name == "ignorable") {
      // In a segmented 1.2 unit the seg-source holds the mrk elements that divide the text into
      // sentences. Copying it rather than the plain source gives the target the same divisions;
      // without a seg-source, the source is copied.
      pugi::xml_node source = c.child("seg-source") ? c.child("seg-source") : c.child("source");
      pugi::xml_node target = c.insert_copy_after(source, source);
      target.set_name("target");
      // An ignorable part gets its target too, but with the text unchanged, since it belongs to no
      // segment to be translated.
      if (name != "ignorable") ChangeText(target, change);
    } else {
      // Anything else, such as a file, body or group element, is only a container to descend
      // through. A unit found above is not descended into, so its new target is not visited again.
      FillIn(c, change);
    }
  }
}

// With the default change the targets equal their sources, which is the case where a merge must
// give back the original tagged text.
std::string FillTargets(
    const std::string& xliff,
    const std::function<std::string(const std::string&)>& change = [](const std::string& s) { return s; }) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(xliff.c_str(), pugi::parse_default | pugi::parse_ws_pcdata));
  FillIn(doc.document_element(), change);
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

// Every breach of XLIFF 2.1's structural rules, one line each: ids unique,
// pc/sc/ec paired and well formed, every dataRef and subFlows resolving.
class Structure21 {
 public:
  // Errors and unit ids pile up in the object from one call to the next, so each document needs a
  // fresh Structure21, as the callers do. A file that cannot be parsed gives one error and ends
  // the check there.
  std::vector<std::string> Check(const std::string& xliff) {
    pugi::xml_document doc;
    if (!doc.load_string(xliff.c_str(), pugi::parse_default | pugi::parse_ws_pcdata)) return {"not well formed"};
    const pugi::xml_node root = doc.document_element();
    if (std::string_view(root.attribute("xmlns").value()) != "urn:oasis:names:tc:xliff:document:2.0") {
      errors_.push_back("the root is not in the XLIFF 2 namespace");
    }
    if (std::string_view(root.attribute("version").value()) != "2.1") errors_.push_back("version is not 2.1");
    if (!root.attribute("srcLang")) errors_.push_back("srcLang is missing");
    std::set<std::string> files;
    for (pugi::xml_node file : root.children("file")) {
      if (!files.insert(file.attribute("id").value()).second) errors_.push_back("file id not unique");
      for (pugi::xml_node unit : file.children("unit")) Unit(unit);
    }
    // Sub-flow references are resolved only after all units have been read, because they point
    // forward: in "See[FOOTNOTE:00]Note one." unit u1 names u2, which comes later in the file. One
    // attribute may hold several ids with spaces between them.
    for (const auto& [unit, list] : flows_) {
      std::istringstream ids(list);
      for (std::string id; ids >> id;) {
        if (units_.count(id) == 0) errors_.push_back("unit " + unit + ": subFlows '" + id + "' does not resolve");
      }
    }
    return errors_;
  }

 private:
  // Element ids, data ids and open codes belong to one unit and are cleared here; units_ and
  // flows_ last for the whole document. The data ids are collected before the segments are walked,
  // because Ref looks them up.
  void Unit(pugi::xml_node unit) {
    unit_ = unit.attribute("id").value();
    if (!units_.insert(unit_).second) Error("unit id not unique");
    ids_.clear();
    data_.clear();
    open_.clear();
    for (pugi::xml_node d : unit.child("originalData").children("data")) {
      if (!data_.insert(d.attribute("id").value()).second) Error("data id not unique");
    }
    int segments = 0;
    for (pugi::xml_node part : unit.children()) {
      const std::string name = part.name();
      if (name != "segment" && name != "ignorable") continue;
      // Counts real segments; an ignorable part adds nothing, so a unit made of such parts alone
      // is reported below.
      segments += name == "segment";
      if (part.attribute("id")) Id(part.attribute("id").value());
      if (!part.child("source")) Error("<" + name + "> without <source>");
      // The list of open codes is not reset between the parts of a unit, so a code may start in
      // one segment and end in a later one. Whatever is still open after the last part is an
      // error.
      Inline(part.child("source"));
    }
    if (segments == 0) Error("no <segment>");
    for (const std::string& o : open_) Error("<sc id='" + o + "'> never ends");
  }
  void Error(const std::string& what) { errors_.push_back("unit " + unit_ + ": " + what); }
  // Segments and inline elements share one set of ids within a unit, so a segment with the id of a
  // code is a breach too. An empty id is also put in the set, and a second one brings both
  // messages.
  void Id(const std::string& id) {
    if (id.empty()) Error("an element without id");
    if (!ids_.insert(id).second) Error("id '" + id + "' is not unique");
  }
  // A missing attribute gives one error and is not looked up as well; a present one must name a
  // data element of the same unit.
  void Ref(pugi::xml_node n, const char* attribute) {
    const pugi::xml_attribute a = n.attribute(attribute);
    if (!a) Error(std::string("<") + n.name() + "> without " + attribute);
    if (a && data_.count(a.value()) == 0) Error(std::string(attribute) + " '" + a.value() + "' does not resolve");
  }
  void Inline(pugi::xml_node n) {
    for (pugi::xml_node c : n.children()) {
      if (c.type() != pugi::node_element) continue;
      const std::string name = c.name();
      if (name == "pc") {
        Id(c.attribute("id").value());
        Ref(c, "dataRefStart");
        Ref(c, "dataRefEnd");
        // The content of a pc is walked with the same open_ list, so an sc inside it may be closed
        // by an ec outside it.
        Inline(c);
      } else if (name == "sc") {
        Id(c.attribute("id").value());
        Ref(c, "dataRef");
        open_.push_back(c.attribute("id").value());
      } else if (name == "ec") {
        Ref(c, "dataRef");
        const std::string start = c.attribute("startRef").value();
        // Searches all open codes, not just the last one opened, because overlapping pairs are
        // allowed: sc 3, sc 4, ec 3, ec 4 is well formed. The matched start is removed, so a
        // second ec for it is an error.
        const auto it = std::find(open_.begin(), open_.end(), start);
        if (it == open_.end()) {
          Error("<ec startRef='" + start + "'> has no <sc> before it");
        } else {
          open_.erase(it);
        }
      } else if (name == "ph") {
        Id(c.attribute("id").value());
        Ref(c, "dataRef");
        if (c.attribute("subFlows")) flows_.emplace_back(unit_, c.attribute("subFlows").value());
      } else {
        // Accepts just the four inline elements above. Any other, an mrk included, counts as a
        // breach.
        Error("<" + name + "> where an inline element belongs");
      }
    }
  }

  std::vector<std::string> errors_;
  std::set<std::string> units_;
  std::vector<std::pair<std::string, std::string>> flows_;
  std::string unit_;
  std::set<std::string> ids_;
  std::set<std::string> data_;
  std::vector<std::string> open_;
};

std::string ReadSample() { return zt::ReadFile(std::string(ZAMWP_SOURCE_DIR) + "/samples/sample.wp"); }

// A unit's content with codes as {n} (paired: {n ... /n}), for comparisons.
std::string Show(const Unit& u) {
  std::string s;
  for (const Item& i : u.content) {
    if (i.IsText()) {
      s += i.text;
      continue;
    }
    const Code& c = u.codes[static_cast<std::size_t>(i.code)];
    // The number shown is the index of the code plus one, the same number that the XLIFF files use
    // as its id.
    const std::string n = std::to_string(i.code + 1);
    switch (c.kind) {
      case CodeKind::Open: s += "{" + n + " "; break;
      // A closing code shows the number of its opening partner, yet takes an index of its own. So
      // three pairs in a row read as {1 bold /1}, {3 italic /3} and {5 underlined /5}.
      case CodeKind::Close: s += " /" + std::to_string(c.partner + 1) + "}"; break;
      case CodeKind::SubFlow: s += "{" + n + "->}"; break;
      case CodeKind::Placeholder: s += "{" + n + "}"; break;
    }
  }
  return s;
}

class XliffTest : public zt::HostTest {};

TEST_F(XliffTest, SampleUnitsAreParagraphsAndTextInsideCodes) {
  TempDir dir;
  // The expected list fixes the order of the units as well as their text. The numbers u1 to u8
  // follow from it, so the footnote is u6 and "The end." is u8 in the tests that use these ids.
  const Model m = BuildModel(TaggedTextOf(dir, ReadSample()), 437);
  std::vector<std::string> shown;
  for (const Unit& u : m.units) shown.push_back(u.kind + ": " + Show(u));
  const std::vector<std::string> expected = {
      "header: ZAMWP sample {1 header /1}",
      "body: A sample document",
      "body: Written by the ZAMWP project's own generator, to show {1 bold /1}, {3 italic /3} and {5 underlined /5} "
      "text.",
      "body: Extended characters: Z\xC3\xBCrich, caf\xC3\xA9, Stra\xC3\x9F"
      "e, Sm\xC3\xB6rg\xC3\xA4s.",
      "body: This paragraph ends with a footnote.",
      "footnote: A note in {1 italic /1}.",
      "box: Text in a {1 box /1}.",
      "body: The end.",
  };
  EXPECT_EQ(shown, expected);
}

TEST_F(XliffTest, UnitBoundariesAndCodes) {
  struct Case {
    const char* tagged;
    std::vector<std::string> units;
  };
  const std::vector<Case> cases = {
      // Codes at either end stay outside; a soft return is a space.
      {"[Cntr][BOLD]Title[bold][HRt]\nOne\ntwo.[HRt]\n", {"Title", "One two."}},
      // A pair with one code inside takes the other in.
      {"[BOLD]Note:[bold] read this.[HRt]\n", {"{1 Note: /1} read this."}},
      // Neighbouring codes are one placeholder; paragraphs of no letters are no units.
      {"A[Tab][Flsh Rt]B[HRt]\n[Tab]12.5 %[HRt]\n", {"A{1}B"}},
      // An attribute whose partner is elsewhere is a placeholder of its own.
      {"One [BOLD]two[HRt]\nthree[bold] four[HRt]\n", {"One {1}two", "three{1} four"}},
      // A code with text inside a unit points at units of its own; the bracket tag is text.
      {"See[FOOTNOTE:00]Note one.[HRt]\nNote two.[footnote] here [SFUNC:5b]1].[HRt]\n",
       {"See{1->} here [1].", "Note one.", "Note two."}},
  };
  for (const Case& c : cases) {
    const Model m = BuildModel(c.tagged, 437);
    std::vector<std::string> shown;
    for (const Unit& u : m.units) shown.push_back(Show(u));
    // The units are compared as a whole list, so an extra unit or one in the wrong place fails
    // like a wrong text.
    EXPECT_EQ(shown, c.units) << c.tagged;
  }
}

TEST_F(XliffTest, SentencesWithAbbreviations) {
  const Model m =
      BuildModel("Mr. Smith arrived. He met the U.S. team and Shannon W. Lucid. [BOLD]Then[bold] he left.[HRt]\n", 437);
  ASSERT_EQ(m.units.size(), 1u);
  // Neither "Mr." nor "U.S." nor the initial "W." may end a sentence here, so the text has three
  // segments and not six.
  const std::vector<Segment> s = SegmentUnit(m.units[0], Segmentation::Sentence, "en");
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].items.front().text, "Mr. Smith arrived.");
  // The space between two sentences is held apart from the segment's text, so a translator's
  // segment ends at the full stop and the space can still be put back.
  EXPECT_EQ(s[0].trailingSpace, " ");
  EXPECT_EQ(s[1].items.front().text, "He met the U.S. team and Shannon W. Lucid.");
  EXPECT_EQ(s[2].items.front().code, 0);  // the code at a sentence start begins it
  EXPECT_EQ(SegmentUnit(m.units[0], Segmentation::Paragraph, "en").size(), 1u);
}

// Documents from the builder: words, attributes, tabs, extended
// characters, soft and hard returns, and every kind of code with text, in
// random order.
std::string RandomDocument(zt::Random& rng) {
  static const char* const words[] = {"alpha", "Bravo", "charlie.", "Delta", "echo,", "fox", "U.S.", "42", "Mr."};
  // The bound must equal the number of words in the array above; a word added there is not picked
  // until the 9 is raised.
  auto word = [&] { return std::string(words[rng.Below(9)]); };
  zt::WpDoc doc;
  const unsigned n = rng.Range(5, 60);
  for (unsigned i = 0; i < n; ++i) {
    // Twelve of the sixteen values pick a special code. The other four, 12 to 15, fall to the
    // default, so about a quarter of the steps write plain words.
    switch (rng.Below(16)) {
      // Attributes are turned on and off independently of each other. The documents therefore hold
      // pairs that overlap, codes that never close and closing codes without a start.
      case 0: doc.AttrOn(rng.Pick<std::uint8_t, 4>({8, 12, 14, 2})); break;
      case 1: doc.AttrOff(rng.Pick<std::uint8_t, 4>({8, 12, 14, 2})); break;
      case 2: doc.TabCode(0); break;
      case 3: doc.HardReturn(); break;
      case 4: doc.SoftReturn(); break;
      case 5:
        doc.Footnote(zt::WpDoc::FootnoteHead(static_cast<std::uint8_t>(i)), "Note " + word() + "\x0a" + word());
        break;
      case 6: doc.Header(rng.Below(4) == 0 ? 2 : 0, 2, "Head " + word()); break;
      case 7: doc.ExtChar(0x29, 1); break;
      case 8: doc.Comment(1, 2, "Remark " + word()); break;
      case 9: doc.Box(static_cast<std::uint8_t>(rng.Below(5)), zt::WpDoc::BoxHead(), "Boxed " + word()); break;
      case 10: doc.IndexEntry("Entry " + word(), rng.Chance(50) ? "sub" : ""); break;
      case 11: doc.Endnote(std::string(7, '\0'), "Endnote " + word()); break;
      default: doc.Text(word() + " "); break;
    }
  }
  // The last paragraph is ended explicitly, whatever code the loop wrote last.
  doc.HardReturn();
  return doc.Build();
}

struct Mode {
  Version version;
  Segmentation segmentation;
};
// All four combinations of version and segmentation; the loops over this table run their checks in
// each.
constexpr Mode kModes[] = {{Version::V12, Segmentation::Sentence},
                           {Version::V12, Segmentation::Paragraph},
                           {Version::V21, Segmentation::Sentence},
                           {Version::V21, Segmentation::Paragraph}};

// Extract, a tool's copy of every source into its target, merge: the same
// tagged text, so the same document wherever to-text/to-doc give it back.
void ExpectRoundTrip(const std::string& document, const std::string& name, unsigned codePage = 437) {
  TempDir dir;
  const std::string tagged = TaggedTextOf(dir, document);
  ASSERT_FALSE(tagged.empty()) << name;
  // The plain conversion without XLIFF serves as the measure further down: not every document need
  // come back from it byte for byte.
  const zt::Bytes direct = zt::RoundTrip(document);
  const Model model = BuildModel(tagged, codePage);
  for (const Mode& mode : kModes) {
    ExtractOptions options;
    options.version = mode.version;
    options.segmentation = mode.segmentation;
    options.targetLanguage = "de";
    options.original = "DOC.WP";
    const std::string xliff = WriteXliff(model, options);
    // The model is built afresh for the second file, so the comparison covers BuildModel as well
    // as WriteXliff. The same input must give the same bytes.
    EXPECT_EQ(xliff, WriteXliff(BuildModel(tagged, codePage), options)) << name << ": not deterministic";
    if (mode.version == Version::V21) {
      EXPECT_EQ(Structure21().Check(xliff), std::vector<std::string>{}) << name;
    }
    // Without targets and with targets equal to their sources alike.
    for (const std::string& file : {xliff, FillTargets(xliff)}) {
      const MergeInput in = ReadXliff(file);
      std::string merged;
      // The check that merge runs first passes the document's own text.
      EXPECT_EQ(CheckedMergedText(in, &merged), std::vector<std::string>{}) << name;
      // The tagged text must match exactly, down to line ends and tags. The assertion leaves only
      // this helper, so a caller's loop goes on with its next document.
      ASSERT_EQ(merged, tagged) << name;
      // The merged document can be held to the original bytes only if to-text and to-doc alone
      // reproduce them. Otherwise the equality of the tagged text above is the whole check.
      if (direct == document) {
        TempDir back;
        EXPECT_EQ(zt::RunBackward(back, merged).file, document) << name;
      }
    }
  }
}

TEST_F(XliffTest, RoundTripOfTheSampleAndTheKitchenSink) {
  ExpectRoundTrip(ReadSample(), "sample.wp");
  ExpectRoundTrip(zt::KitchenSink(), "kitchen sink");
}

TEST_F(XliffTest, RoundTripOfADoubleByteDocument) {
  // The host is switched to code page 932 and double-byte text before the document is converted,
  // and the same 932 goes to BuildModel, so the text is read in the code page it was written in.
  zamhost::SetKeyboardCodePage(932);
  zamhost::SetDoubleByte(true);
  ExpectRoundTrip(zt::KitchenSinkDoubleByte(), "double-byte kitchen sink", 932);
}

TEST_F(XliffTest, RoundTripOfTheCorpus) {
  const std::string path = std::string(ZAMWP_CORPUS_DIR) + "/wp50-report.wp";
  if (!zt::Exists(path)) GTEST_SKIP() << "no corpus at " << ZAMWP_CORPUS_DIR;
  ExpectRoundTrip(zt::ReadFile(path), "wp50-report.wp");
}

TEST_F(XliffTest, RoundTripOfBuilderDocuments) {
  // The seed is fixed, so each run makes the same 40 documents. They share one generator: the
  // content of "document 17" depends on the 17 before it, and it can't be made by starting the
  // loop there.
  zt::Random rng(0x11FF0015);
  for (int i = 0; i < 40; ++i) ExpectRoundTrip(RandomDocument(rng), "document " + std::to_string(i));
}

std::string Upper(std::string s) {
  for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return s;
}

// Translated through the rendering of every target (each text upper-cased),
// a builder's document has the same units with the same codes, and the
// backward run takes its tagged text.
TEST_F(XliffTest, TranslatedBuilderDocumentsKeepTheirUnitsAndCodes) {
  zt::Random rng(0x11FF0017);
  for (int i = 0; i < 40; ++i) {
    const std::string name = "document " + std::to_string(i);
    zt::TempDir dir;
    const std::string tagged = TaggedTextOf(dir, RandomDocument(rng));
    ASSERT_FALSE(tagged.empty()) << name;
    const Model model = BuildModel(tagged, 437);
    for (const Mode& mode : kModes) {
      // The options are filled by position: version, source language, target language,
      // segmentation, original name. A member added or moved in ExtractOptions would shift these
      // values.
      ExtractOptions options{mode.version, "en", "de", mode.segmentation, "DOC.WP"};
      const MergeInput in = ReadXliff(FillTargets(WriteXliff(model, options), Upper));
      const std::string merged = MergedText(in);
      const Model again = BuildModel(merged, 437);
      // The count is asserted, not just expected, because the loop below indexes both lists with
      // the same number.
      ASSERT_EQ(again.units.size(), model.units.size()) << name;
      for (std::size_t u = 0; u < model.units.size(); ++u) {
        // Upper can be applied to the shown form as a whole, since the braces, numbers and slashes
        // that stand for codes hold no letters. Equality then means the same codes in the same
        // places around changed text.
        EXPECT_EQ(Show(again.units[u]), Upper(Show(model.units[u]))) << name << " " << model.units[u].id;
      }
      zt::TempDir back;
      EXPECT_EQ(zt::RunBackward(back, merged).result, 1u) << name;
    }
  }
}

// A pseudo-translation through the rendering of every target: each text
// upper-cased. The documents come back with the same codes, new text.
TEST_F(XliffTest, TranslatedTargetsAreRenderedWithEveryCode) {
  TempDir dir;
  const std::string tagged = TaggedTextOf(dir, zt::KitchenSink());
  const Model model = BuildModel(tagged, 437);
  for (const Mode& mode : kModes) {
    ExtractOptions options{mode.version, "en", "de", mode.segmentation, "DOC.WP"};
    const std::string xliff = FillTargets(WriteXliff(model, options), [](const std::string& s) {
      std::string t = s;
      for (char& c : t) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
      return t;
    });
    const MergeInput in = ReadXliff(xliff);
    // FillTargets gave each segment a target, so no unit may fall back on its source; otherwise
    // the test would be checking untranslated text.
    EXPECT_EQ(in.untranslated, 0u);
    const std::string merged = MergedText(in);
    // Every tag is where it was; the text between is the upper-cased text.
    std::string upper = tagged;
    const Model again = BuildModel(merged, 437);
    // Reading the merged text back as a model is what shows that no tag was lost or moved: a code
    // out of place would change the units or their shown form.
    ASSERT_EQ(again.units.size(), model.units.size());
    for (std::size_t u = 0; u < model.units.size(); ++u) {
      EXPECT_EQ(again.units[u].codes.size(), model.units[u].codes.size()) << model.units[u].id;
      std::string expected = Show(model.units[u]);
      for (char& c : expected) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
      EXPECT_EQ(Show(again.units[u]), expected);
    }
    TempDir back;
    EXPECT_EQ(zt::RunBackward(back, merged).result, 1u);
  }
}

// Paragraph segmentation is the default here so that the text of a unit stands whole in its
// source, where the tests look for it with literal strings.
std::string SampleXliff(Version v, Segmentation s = Segmentation::Paragraph) {
  TempDir dir;
  ExtractOptions options;
  options.version = v;
  options.segmentation = s;
  options.original = "sample.wp";
  return WriteXliff(BuildModel(TaggedTextOf(dir, ReadSample()), 437), options);
}

// Replaces the first occurrence only. If the text is not there, the failure is recorded and the
// input comes back unchanged, which points at the outdated search string and not at the merge.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST_F(XliffTest, MergeRefusesDamagedCodes) {
  struct Case {
    Version version;
    const char* from;
    const char* to;
    const char* message;
  };
  const std::vector<Case> cases = {
      {Version::V12, "<source>A note in <g id=\"1\" ctype=\"italic\">italic</g>.</source>",
       "<source>A note in <g id=\"1\" ctype=\"italic\">italic</g>.</source><target>Eine Notiz.</target>",
       "unit u6: the target lacks code 1 (italic)"},
      {Version::V12, "<source>A note in <g id=\"1\" ctype=\"italic\">italic</g>.</source>",
       "<source>x</source><target><g id=\"1\">a</g><g id=\"1\">b</g></target>",
       "unit u6: the target holds code 1 (italic) more than once"},
      {Version::V12, "<source>The end.</source>", "<source>The end.</source><target>Das <b>Ende</b>.</target>",
       "unit u8: unknown inline element <b>"},
      {Version::V12, "<source>A note in <g id=\"1\" ctype=\"italic\">italic</g>.</source>",
       "<source>x</source><target><g id=\"7\">a</g></target>", "unit u6: <g> with id '7' names no code of the unit"},
      // A character that code page 437 lacks is a WordPerfect character (the
      // euro sign is); one that no WordPerfect set holds is an error.
      {Version::V12, "<source>The end.</source>", "<source>The end.</source><target>\xF0\x9F\x98\x80</target>",
       "unit u8: U+1F600 GRINNING FACE is in no WordPerfect character set"},
      {Version::V12, "trans-unit id=\"u8\"", "trans-unit id=\"u99\"", "unit 'u99' is not a unit of the document"},
      {Version::V21, "type=\"fmt\">italic</pc>.</source>", "type=\"fmt\">italic</pc>.</source><target>A note</target>",
       "unit u6: the target lacks code 1"},
      {Version::V21, "<source>The end.</source>", "<source>The end.</source><target><ph id=\"1\"/></target>",
       "unit u8: <ph> with id '1' names no code of the unit"},
  };
  for (const Case& c : cases) {
    const std::string xliff = Replace(SampleXliff(c.version), c.from, c.to);
    try {
      // Reading and rendering share the try block, since a case may be refused at either step. The
      // test fixes that an error comes and what it says, not which of the two calls raises it.
      const MergeInput in = ReadXliff(xliff);
      (void)MergedText(in);
      ADD_FAILURE() << "no error for " << c.to;
    } catch (const Error& e) {
      // The message is searched for as a part of the error, so text added around it doesn't break
      // the case.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST_F(XliffTest, IllFormedXmlGivesLineAndColumn) {
  const std::string xliff = Replace(SampleXliff(Version::V12), "<source>The end.</source>", "<source>The end.</sorce>");
  std::size_t line = 1;
  const std::size_t at = xliff.find("</sorce>");
  // The expected line is one plus the line ends before the misspelt tag. It is worked out from the
  // file, so the test holds when the writer puts more or fewer lines ahead of it.
  for (std::size_t i = 0; i < at; ++i) line += xliff[i] == '\n';
  try {
    (void)ReadXliff(xliff);
    ADD_FAILURE() << "no error";
  } catch (const XliffError& e) {
    EXPECT_EQ(e.line, line);
    EXPECT_GT(e.column, 1u);
  }
}

TEST_F(XliffTest, ReorderedPlaceholdersAndMissingTargetsAreAccepted) {
  const Model m = BuildModel("A[Tab]B[Flsh Rt]C[HRt]\nSecond one.[HRt]\n", 437);
  ExtractOptions options;
  options.segmentation = Segmentation::Paragraph;
  std::string xliff = WriteXliff(m, options);
  // The replacement closes a short source, adds the target and opens a second source. That one
  // takes in the rest of the original element, so the XML stays well formed.
  xliff =
      Replace(xliff, "<source>A<x id=\"1\" ctype=\"x-tab\" equiv-text=\"tab\"/>B",
              "<source>A</source><target>C<x id=\"2\"/>B<x id=\"1\"/>A</target><source>A<x id=\"1\" ctype=\"x-tab\" "
              "equiv-text=\"tab\"/>B");
  const MergeInput in = ReadXliff(xliff);
  // The second paragraph has no target, so it counts as untranslated and its source text goes into
  // the result. The first shows that placeholders follow the order of the target: 2, then 1.
  EXPECT_EQ(in.untranslated, 1u);
  EXPECT_EQ(MergedText(in), "C[Flsh Rt]B[Tab]A[HRt]\nSecond one.[HRt]\n");
}

TEST_F(XliffTest, DeeplyNestedTargetsAreRefusedNotFollowed) {
  const Model m = BuildModel("Text[HRt]\n", 437);
  std::string nested;
  // At 100000 levels a reader that called itself once for each element without a limit could run
  // out of stack. The error must therefore come from a depth check, and already in ReadXliff.
  for (int i = 0; i < 100000; ++i) nested += "<mrk mtype=\"x\">";
  for (int i = 0; i < 100000; ++i) nested += "</mrk>";
  std::string xliff =
      Replace(WriteXliff(m, {}), "<source>Text</source>", "<source>Text</source><target>" + nested + "</target>");
  try {
    (void)ReadXliff(xliff);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("nested deeper"), std::string::npos) << e.what();
  }
}

TEST_F(XliffTest, NestingBeyondTheConversionsIsRefused) {
  std::string tagged = "Text";
  for (int i = 0; i < 10000; ++i) tagged += "[FOOTNOTE:00]Note";
  for (int i = 0; i < 10000; ++i) tagged += "[footnote]";
  EXPECT_THROW(BuildModel(tagged + "[HRt]\n", 437), Error);
  std::string shallow = "Text";
  for (int i = 0; i < 30; ++i) shallow += "[FOOTNOTE:00]Note";
  for (int i = 0; i < 30; ++i) shallow += "[footnote]";
  // Thirty notes, one inside the other, are still accepted. They make 31 units: the paragraph
  // itself and one for each note.
  EXPECT_EQ(BuildModel(shallow + " end.[HRt]\n", 437).units.size(), 31u);
}

// A translator sees characters, never a character's tag: the code page's
// bytes and every [Char:...] tag with a Unicode form are text of the unit;
// a target's characters the code page lacks become WordPerfect characters
// again, one that no set holds is an error naming the unit and U+XXXX.
TEST_F(XliffTest, WordPerfectCharactersTravelAsTheCharactersThemselves) {
  std::string why;
  const auto layer = zamwp_text::CharacterLayer::Create(437, &why);
  ASSERT_NE(layer, nullptr) << why;
  const std::string words =
      "Gr\xC3\xBC\xC3\x9F"
      "e, \xCE\xB1\xCE\xB2\xCE\xB3 \xE2\x80\x9CZa\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87\xE2\x80\x9D \xE2\x80\x93 end.";
  std::string tagged;
  zamwp_text::EncodingError error;
  // The layer writes a character as a byte where the code page has one and as a [Char:...] tag
  // where it has not. The assertion after it makes sure that the sample holds at least one such
  // tag, or the test would prove nothing.
  ASSERT_TRUE(layer->FromUtf8(words + "[HRt]\n", &tagged, &error)) << error.what;
  ASSERT_NE(tagged.find("[Char:"), std::string::npos) << tagged;
  const Model m = BuildModel(tagged, 437);
  ASSERT_EQ(m.units.size(), 1u);
  // One content item means that the character tags were turned into text; read as codes, they
  // would split the sentence into several items.
  ASSERT_EQ(m.units[0].content.size(), 1u);
  EXPECT_EQ(m.units[0].content[0].text, words);
  for (const Version v : {Version::V12, Version::V21}) {
    ExtractOptions options;
    options.version = v;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(WriteXliff(m, options).c_str()));
    for (const pugi::xpath_node& source : doc.select_nodes("//*[local-name()='source']")) {
      const std::string text = pugi::xpath_query("string(.)").evaluate_string(source.node());
      EXPECT_EQ(text.find("Char"), std::string::npos) << text;
      EXPECT_NE(text.find("\xCE\xB1\xCE\xB2\xCE\xB3"), std::string::npos) << text;
    }
  }
  struct Case {
    const char* target;
    const char* error;           // empty: merged
    const char* back = nullptr;  // the unit's text read back, when not the target
  };
  const std::vector<Case> cases = {
      {"\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1\x20\xE2\x80\x9E"
       "Koniec\xE2\x80\x9D \xE2\x80\x98\xC5\xBA"
       "d\xC5\xBA"
       "b\xC5\x82o\xE2\x80\x99.",
       ""},
      {"5 \xE2\x82\xAC each", ""},
      // Decomposed, as some tools write it: the same characters.
      {"Zu\xCC\x88rich", "", "Z\xC3\xBCrich"},
      {"x \xF0\x9F\x98\x80", "unit u1: U+1F600 GRINNING FACE is in no WordPerfect character set"},
  };
  for (const Case& c : cases) {
    std::vector<Target> targets(1);
    targets[0].present = true;
    // The code index -1 marks the item as text; an item for a code would carry the index of that
    // code in the unit.
    targets[0].items.push_back({-1, c.target});
    if (*c.error != '\0') {
      try {
        (void)Render(m, targets);
        ADD_FAILURE() << "no error for " << c.target;
      } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      }
      continue;
    }
    std::string expected;
    // The expected text comes from the same layer that made the source, and the rendered target
    // must equal it. This includes the decomposed case, where u and a combining diaeresis come
    // back as the single character.
    ASSERT_TRUE(layer->FromUtf8(std::string(c.target) + "[HRt]\n", &expected, &error)) << error.what;
    const std::string merged = Render(m, targets);
    EXPECT_EQ(merged, expected) << c.target;
    // What the backward run reads gives the same unit text back.
    EXPECT_EQ(BuildModel(merged, 437).units.at(0).content.at(0).text, c.back != nullptr ? c.back : c.target);
  }
}

TEST_F(XliffTest, TranslatedBracketsAreNotReadAsTags) {
  const Model m = BuildModel("Text[HRt]\n", 437);
  std::string xliff = FillTargets(WriteXliff(m, {}), [](const std::string&) { return std::string("[Bold] text"); });
  // A bracket typed by a translator would start a tag in the tagged text. The opening one is
  // therefore written as [SFUNC:5b], 5b being the hexadecimal code of "[", while the closing one
  // can stand as it is.
  EXPECT_EQ(MergedText(ReadXliff(xliff)), "[SFUNC:5b]Bold] text[HRt]\n");
}

TEST_F(XliffTest, ElementsAndNamespacesOfBothVersions) {
  const std::string v12 = SampleXliff(Version::V12, Segmentation::Sentence);
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the file begins with exactly this text.
  EXPECT_EQ(v12.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xliff version=\"1.2\" "
                      "xmlns=\"urn:oasis:names:tc:xliff:document:1.2\"",
                      0),
            0u);
  EXPECT_NE(v12.find("<internal-file form=\"text/x-zamwp-tagged\">"), std::string::npos);
  EXPECT_NE(v12.find("<trans-unit id=\"u6\" restype=\"x-footnote\" xml:space=\"preserve\">"), std::string::npos);
  EXPECT_NE(v12.find("<seg-source><mrk mtype=\"seg\" mid=\"1\">"), std::string::npos);
  const std::string v21 = SampleXliff(Version::V21, Segmentation::Sentence);
  EXPECT_NE(v21.find("<xliff xmlns=\"urn:oasis:names:tc:xliff:document:2.0\""), std::string::npos);
  EXPECT_NE(v21.find("version=\"2.1\" srcLang=\"en\""), std::string::npos);
  EXPECT_NE(v21.find("<pc id=\"1\" dataRefStart=\"d1\" dataRefEnd=\"d2\""), std::string::npos);
  EXPECT_NE(v21.find("<data id=\"d1\">[ITALC]</data>"), std::string::npos);
  // No tag of the document in any source.
  for (const std::string& file : {v12, v21}) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(file.c_str()));
    // This holds for the sample because its text has no bracket of its own and its pairs lie
    // within a sentence. A pair across sentences is written in 1.2 as bpt and ept, which carry the
    // native tag inside the source.
    for (const pugi::xpath_node& n : doc.select_nodes("//source//text()")) {
      EXPECT_EQ(std::string(n.node().value()).find('['), std::string::npos) << n.node().value();
    }
  }
}

TEST_F(XliffTest, SubFlowsPointAtTheUnitsOfTheCode) {
  const Model m = BuildModel("See[FOOTNOTE:00]Note one.[HRt]\nNote two.[footnote] here.[HRt]\n", 437);
  ExtractOptions options;
  options.version = Version::V21;
  const std::string xliff = WriteXliff(m, options);
  // The footnote holds two paragraphs, so its placeholder names both units, u2 and u3. The xid of
  // 1.2, checked below, names just the first.
  EXPECT_NE(
      xliff.find("<ph id=\"1\" dataRef=\"d1\" disp=\"footnote\" canCopy=\"no\" canDelete=\"no\" subFlows=\"u2 u3\"/>"),
      std::string::npos)
      << xliff;
  EXPECT_EQ(Structure21().Check(xliff), std::vector<std::string>{});
  options.version = Version::V12;
  EXPECT_NE(WriteXliff(m, options).find("<x id=\"1\" ctype=\"x-footnote\" xid=\"u2\" equiv-text=\"footnote\"/>"),
            std::string::npos);
}

TEST_F(XliffTest, PairsAcrossSentencesOrEachOtherAreStartAndEndCodes) {
  // Two reasons for split codes in one line: the bold pair runs across the end of a sentence, and
  // the italic and underline pairs overlap. Codes are numbered in order of appearance, so these
  // pairs start at 1, 3 and 4.
  const Model m = BuildModel("One [BOLD]two. Three[bold] four [ITALC]a[UND]b[italc]c[und] five.[HRt]\n", 437);
  ExtractOptions options;
  options.version = Version::V21;
  const std::string v21 = WriteXliff(m, options);
  EXPECT_NE(v21.find("<sc id=\"1\" dataRef=\"d1\""), std::string::npos) << v21;
  EXPECT_NE(v21.find("<ec dataRef=\"d2\" startRef=\"1\" canCopy=\"no\" canDelete=\"no\"/>"), std::string::npos) << v21;
  EXPECT_NE(v21.find("<sc id=\"3\""), std::string::npos) << v21;
  EXPECT_NE(v21.find("<sc id=\"4\""), std::string::npos) << v21;
  EXPECT_EQ(v21.find("<pc "), std::string::npos) << v21;
  EXPECT_EQ(Structure21().Check(v21), std::vector<std::string>{});
  options.version = Version::V12;
  const std::string v12 = WriteXliff(m, options);
  EXPECT_NE(v12.find("<bpt id=\"1\" ctype=\"bold\">[BOLD]</bpt>"), std::string::npos) << v12;
  EXPECT_NE(v12.find("<ept id=\"1\">[bold]</ept>"), std::string::npos) << v12;
  EXPECT_EQ(v12.find("<g "), std::string::npos) << v12;
  // Whole in one paragraph segment, the first pair is one element again.
  options.segmentation = Segmentation::Paragraph;
  EXPECT_NE(WriteXliff(m, options).find("<g id=\"1\" ctype=\"bold\">two. Three</g>"), std::string::npos);
  for (const Version v : {Version::V12, Version::V21}) {
    options.version = v;
    // An x is added to each text node, which makes the borders between texts visible in the
    // result. The tags inside bpt and ept get none, because ChangeText passes over those elements.
    const MergeInput in = ReadXliff(FillTargets(WriteXliff(m, options), [](const std::string& t) { return t + "x"; }));
    EXPECT_EQ(MergedText(in), "One x[BOLD]two. Threex[bold] four x[ITALC]ax[UND]bx[italc]cx[und] five.x[HRt]\n");
  }
}

TEST_F(XliffTest, AUnitLeftOutOfTheFileTakesItsSource) {
  const Model m = BuildModel("First one.[HRt]\nSecond one.[HRt]\n", 437);
  std::string xliff = FillTargets(WriteXliff(m, {}), [](const std::string&) { return std::string("Neu."); });
  const std::size_t from = xliff.find("<trans-unit id=\"u2\"");
  // 13 is the length of "</trans-unit>", so the unit is cut out with its closing tag and the file
  // stays well formed.
  xliff.erase(from, xliff.find("</trans-unit>", from) + 13 - from);
  const MergeInput in = ReadXliff(xliff);
  // A unit missing from the file is counted like one without a target, and its text is taken from
  // the document carried in the file.
  EXPECT_EQ(in.untranslated, 1u);
  EXPECT_EQ(MergedText(in), "Neu.[HRt]\nSecond one.[HRt]\n");
}

// A tool's or a translator's damage of every kind: merge refuses with an
// Error or takes the file, and never fails otherwise.
TEST_F(XliffTest, DamagedFilesAreRefusedOrTakenNeverCrash) {
  zt::TempDir dir;
  const Model model = BuildModel(TaggedTextOf(dir, zt::KitchenSink()), 437);
  // The bounds 12 and 9 used further down are the lengths of these two arrays and must change with
  // them.
  static const char* const names[] = {"g", "x", "bpt", "ept", "ph", "pc", "sc", "ec", "mrk", "target", "source", "b"};
  static const char* const values[] = {"1", "2", "0", "99", "", "u1", "d1", "x", "1 2"};
  zt::Random rng(0x11FF0016);
  for (const Version v : {Version::V12, Version::V21}) {
    ExtractOptions options;
    options.version = v;
    const std::string base = FillTargets(WriteXliff(model, options));
    for (int round = 0; round < 150; ++round) {
      pugi::xml_document doc;
      ASSERT_TRUE(doc.load_string(base.c_str(), pugi::parse_default | pugi::parse_ws_pcdata));
      std::vector<pugi::xml_node> nodes;
      // First come the elements inside targets, then the targets, units and segments themselves,
      // so the first edit can hit a single code as well as a whole unit.
      for (const pugi::xpath_node& n : doc.select_nodes("//*[ancestor::*[local-name()='target']]")) {
        nodes.push_back(n.node());
      }
      for (const pugi::xpath_node& n : doc.select_nodes("//*[local-name()='target' or local-name()='trans-unit' or "
                                                        "local-name()='unit' or local-name()='segment']")) {
        nodes.push_back(n.node());
      }
      for (int edit = 0; edit < 3 && !nodes.empty(); ++edit) {
        pugi::xml_node n = nodes[rng.Below(static_cast<unsigned>(nodes.size()))];
        switch (rng.Below(4)) {
          case 0: n.parent().remove_child(n); break;
          // A doubled element gives a repeated code inside a target, or a repeated unit or segment
          // when the copy is made higher up.
          case 1: n.parent().insert_copy_after(n, n); break;
          case 2: n.set_name(names[rng.Below(12)]); break;
          default: {
            // Half of these edits change the id, a quarter the startRef and a quarter the xid. The
            // attribute is added where the element has none.
            const char* attribute = rng.Chance(50) ? "id" : (rng.Chance(50) ? "startRef" : "xid");
            (n.attribute(attribute) ? n.attribute(attribute) : n.append_attribute(attribute)) = values[rng.Below(9)];
          }
        }
        // An edit can remove nodes that the list still names, so it is built anew before the next
        // one. The new list holds only elements inside targets: units and segments can be hit by
        // the first edit alone.
        nodes.clear();
        for (const pugi::xpath_node& k : doc.select_nodes("//*[ancestor::*[local-name()='target']]")) {
          nodes.push_back(k.node());
        }
      }
      std::ostringstream out;
      doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
      // Only the module's own Error is caught. An exception of another type reaches the test
      // framework and fails the test, and a file that is accepted must still give some text.
      try {
        const MergeInput in = ReadXliff(out.str());
        const std::string merged = MergedText(in);
        EXPECT_FALSE(merged.empty());
      } catch (const Error&) {
      }
    }
  }
}

TEST_F(XliffTest, TheStructureCheckFindsBreaches) {
  const std::string good = SampleXliff(Version::V21);
  EXPECT_EQ(Structure21().Check(good), std::vector<std::string>{});
  // Both breaches are made in a file that has just passed. The first points a reference at a data
  // element its unit doesn't have, the second gives two units the same id. This guards against a
  // check that accepts anything.
  EXPECT_FALSE(Structure21().Check(Replace(good, "dataRefEnd=\"d2\"", "dataRefEnd=\"d9\"")).empty());
  EXPECT_FALSE(Structure21().Check(Replace(good, "<unit id=\"u2\"", "<unit id=\"u1\"")).empty());
}

}  // namespace
