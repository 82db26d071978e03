// Tag clutter: what a translator meets in XLIFF against the tags of the
// tagged text, for the kitchen sink and the corpus report.
// The figures go to the test's output and its XML report.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdio>

#include "support/harness.h"
#include "support/kitchen_sink.h"
#include "reader/tagged_reader.h"
#include "xliff/xliff.h"

namespace {

using namespace zamwp::xliff;

struct Clutter {
  std::size_t tags = 0;         // tags of the whole tagged text
  std::size_t tagsInUnits = 0;  // of those, tags inside the units' text
  std::size_t units = 0;
  std::size_t segments = 0;
  std::size_t inlineElements = 0;  // g, x, bpt, ept in the units' sources
  std::size_t mostInOneUnit = 0;
};

Clutter Measure(const std::string& tagged) {
  Clutter c;
  const Model m = BuildModel(tagged, 437);
  const zamwp_text::TaggedText text(tagged, false);
  for (const zamwp_text::Piece& p : text.pieces()) {
    if (p.kind != zamwp_text::PieceKind::Tag) continue;
    ++c.tags;
    for (const Unit& u : m.units) {
      if (u.parent < 0 && p.offset >= u.begin && p.offset + p.length <= u.end) {
        ++c.tagsInUnits;
        break;
      }
    }
  }
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(WriteXliff(m, {}).c_str()));
  for (const pugi::xpath_node& tu : doc.select_nodes("//trans-unit")) {
    ++c.units;
    c.segments += tu.node().select_nodes("seg-source/mrk").size();
    const std::size_t n = tu.node().select_nodes("source//*").size();
    c.inlineElements += n;
    c.mostInOneUnit = std::max(c.mostInOneUnit, n);
  }
  return c;
}

void Report(const char* name, const Clutter& c) {
  std::printf(
      "%s: tagged text %zu tags, %zu of them inside translatable text; XLIFF 1.2 %zu units, %zu segments, "
      "%zu inline elements (%.2f a unit, at most %zu)\n",
      name, c.tags, c.tagsInUnits, c.units, c.segments, c.inlineElements,
      c.units == 0 ? 0.0 : static_cast<double>(c.inlineElements) / static_cast<double>(c.units), c.mostInOneUnit);
  ::testing::Test::RecordProperty(std::string(name) + "_tags", std::to_string(c.tags));
  ::testing::Test::RecordProperty(std::string(name) + "_units", std::to_string(c.units));
  ::testing::Test::RecordProperty(std::string(name) + "_inline", std::to_string(c.inlineElements));
}

class XliffClutterTest : public zt::HostTest {};

TEST_F(XliffClutterTest, KitchenSink) {
  zt::TempDir dir;
  const zt::ForwardResult r = zt::RunForward(dir, zt::KitchenSink());
  ASSERT_EQ(r.result, 1u);
  const Clutter c = Measure(r.text);
  Report("kitchen sink", c);
  // Pairs, neighbours and codes with text each become one element or two
  // of fewer: never more elements than the tags they stand for.
  EXPECT_LT(c.inlineElements, c.tagsInUnits);
  EXPECT_GT(c.units, 30u);
}

TEST_F(XliffClutterTest, CorpusReport) {
  const std::string path = std::string(ZAMWP_CORPUS_DIR) + "/wp50-report.wp";
  if (!zt::Exists(path)) GTEST_SKIP() << "no corpus at " << ZAMWP_CORPUS_DIR;
  zt::TempDir dir;
  const zt::ForwardResult r = zt::RunForward(dir, zt::ReadFile(path));
  ASSERT_EQ(r.result, 1u);
  const Clutter c = Measure(r.text);
  Report("wp50-report.wp", c);
  EXPECT_LE(c.inlineElements, c.tagsInUnits);
}

}  // namespace
