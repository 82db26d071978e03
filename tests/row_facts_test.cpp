// The facts of every row of the code table against what the two directions
// do: the forward writer puts a newline before, after or behind the end tag
// of the row's tags exactly where the row says, and the backward reader
// drops a newline at just those places (anywhere else it is a soft return).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "backward/backward.h"
#include "codes/code_table.h"
#include "support/harness.h"
#include "support/wpdoc.h"

namespace {

using zt::Bytes;
using zt::WpDoc;

struct Case {
  std::uint16_t id;  // the row whose tag the forward direction writes
  Bytes code;        // the code in the document area
};

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

// A case for every row a document can make the forward direction write.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  const auto add = [&cases](std::uint16_t id, Bytes code) { cases.push_back({id, std::move(code)}); };
  for (const WpCodeEntry& row : WpCodeTable) {
    if (row.code == 0 || (row.significantLength == 0 && row.code >= 0xC0)) continue;
    if (row.code < 0xC0) {
      add(row.id, Bytes(1, static_cast<char>(row.code)));
    } else if (row.code == 0xC1) {
      add(row.id, WpDoc().TabCode(row.subcode).body());
    } else if (row.code == 0xC2) {
      add(row.id, WpDoc().IndentCode(row.subcode != 0).body());
    } else if (row.code == 0xC3) {
      add(row.id, WpDoc().AttrOn(row.subcode).body());
    } else if (row.code >= 0xC5 && row.code <= 0xCF) {
      add(row.id, WpDoc().Fixed(row.code, Bytes(Wp5FixedLength(row.code) - 1u, '\x01')).body());
    } else if (WpHasFact(row, WP_GENERIC)) {
      add(row.id, WpDoc().Generic(row.code, row.subcode, 8).body());
      add(row.id, WpDoc().Generic(row.code, row.subcode, 250).body());  // with "[Cont:" lines
    }
  }
  add(161, WpDoc().ExtChar(0xFF, 12).body());
  add(2, WpDoc().Generic(0xE0, 3, 230).body());
  add(4, Bytes(1, '\x80'));
  add(61, WpDoc().Date("d").body());
  add(63, WpDoc().DecimalChar('.', ',').body());
  add(152, WpDoc().UnderlineMode(true, false).body());
  add(128, WpDoc().SetNoteNumber(false, 3).body());
  add(126, WpDoc().SetNoteNumber(true, 3).body());
  add(46, WpDoc().Advance(0, 100).body());
  add(99, WpDoc().Language("EN").body());
  add(98, WpDoc().Margins(false, 1200, 1800).body());
  add(144, WpDoc().Margins(true, 1200, 1800).body());
  add(123, WpDoc().PageNumbering(6).body());
  add(104, WpDoc().Mark(false, true, 1).body());
  add(105, WpDoc().Mark(false, false, 1).body());
  add(106, WpDoc().Mark(true, true, 1).body());
  add(107, WpDoc().Mark(true, false, 1).body());
  add(64, WpDoc().DefinitionMark(0x10).body());
  add(65, WpDoc().DefinitionMark(0x20).body());
  add(66, WpDoc().DefinitionMark(0x00).body());
  add(67, WpDoc().DefinitionMark(0x30).body());
  add(92, WpDoc().IndexEntry("heading", "sub").body());
  add(149, WpDoc().ToaEntry(1, "full", "short").body());
  add(55, WpDoc().ConditionalEndOfPage(3).body());
  add(59, WpDoc().Comment(1, 2, "note").body());
  for (const std::uint16_t id : {83, 84, 78, 79}) add(id, WpDoc().Header(WpRowById(id)->subcode, 0, "head").body());
  add(76, WpDoc().Footnote(WpDoc::FootnoteHead(0), "foot").body());
  add(69, WpDoc().Endnote(Bytes(7, '\x01'), "end").body());
  for (const std::uint16_t id : {72, 147, 148, 153, 154}) {
    add(id, WpDoc().Box(WpRowById(id)->subcode, WpDoc::BoxHead(), "box").body());
  }
  add(1, "");  // the prefix line: documents with a prefix
  return cases;
}

class RowFactsTest : public zt::HostTest {
 protected:
  Bytes Forward(const Case& c) {
    WpDoc doc;
    if (c.id == WP_ID_SDOCHEAD) doc.Prefix("abc");
    const zt::ForwardResult r = zt::RunForward(dir_, doc.Text("x").Raw(c.code).Text("y").Build());
    EXPECT_EQ(r.result, 1u) << c.id;
    return r.text;
  }
  Bytes Backward(std::string_view text) {
    const zt::BackwardResult r = zt::RunBackward(dir_, text);
    EXPECT_EQ(r.result, 1u) << text;
    return r.file;
  }
  // Whether the backward reader drops a newline at position at of text:
  // the text with one and without one come back the same.
  bool DropsNewlineAt(const Bytes& text, std::size_t at) {
    Bytes with = text;
    Bytes without = text;
    if (at < text.size() && text[at] == '\n') {
      without.erase(at, 1);
    } else {
      with.insert(at, 1, '\n');
    }
    return Backward(with) == Backward(without);
  }
  zt::TempDir dir_;
};

TEST_F(RowFactsTest, NewlinesAndEndTagsAreWhereTheRowSays) {
  std::set<std::uint16_t> covered;
  for (const Case& c : Cases()) {
    const WpCodeEntry& row = *WpRowById(c.id);
    const std::string name(WpNameView(row));
    SCOPED_TRACE("row " + std::to_string(c.id) + " " + name);
    covered.insert(c.id);
    const Bytes text = Forward(c);
    // The header line: the document's header row's line.
    const std::size_t headerEnd = text.find(']') + 1;
    ASSERT_EQ(text.compare(headerEnd, 1, "\n") == 0, WpHasFact(*WpRowById(WP_ID_DOCHEAD), WP_LINE_AFTER));
    covered.insert(WP_ID_DOCHEAD);
    std::size_t a = 0;  // where the code's tagged text starts
    std::size_t b = 0;  // and ends
    if (c.id == WP_ID_SDOCHEAD) {
      a = text.find('[', headerEnd);
      b = text.find('x', a);
    } else {
      a = text.find('x', headerEnd) + 1;
      b = text.rfind('y');
    }
    ASSERT_LE(a, b);
    const Bytes code = text.substr(a, b - a);
    const bool before = WpHasFact(row, WP_LINE_BEFORE);
    const std::size_t open = before ? 1 : 0;
    const std::size_t close = code.find(']');
    const bool pair = WpHasFact(row, WP_TEXT) || WpHasFact(row, WP_ENTRY);
    // Forward: the newlines the row's facts ask for, and none other around
    // its tags.
    if (row.code != 0 && row.code < 0xC0) {  // single-byte codes: the row's name as it stands
      EXPECT_EQ(code, (before ? "\n" : "") + name + (WpHasFact(row, WP_LINE_AFTER) ? "\n" : ""));
      // Read back by the row of the tag: 0x8C's "[HRt]" as 0x0A's row.
      const WpCodeEntry* found = name.empty() || name[0] != '[' ? nullptr : WpMatchTagText(name.data(), name.size());
      if (found == nullptr) continue;
      const std::size_t tag = a + (before ? 1 : 0);
      EXPECT_EQ(DropsNewlineAt(text, tag), WpHasFact(*found, WP_LINE_BEFORE)) << "before the tag";
      EXPECT_EQ(DropsNewlineAt(text, tag + name.size()), WpHasFact(*found, WP_LINE_AFTER)) << "after the tag";
      EXPECT_FALSE(DropsNewlineAt(text, b)) << "a second newline after the tag";
      continue;
    }
    ASSERT_EQ(!code.empty() && code[0] == '\n', before) << code;
    if (pair) {
      ASSERT_NE(close, Bytes::npos) << code;
      EXPECT_EQ(code.compare(close + 1, 1, "\n") == 0, WpHasFact(row, WP_LINE_AFTER)) << code;
      const std::string end = Lower(name) + (WpHasFact(row, WP_END_LINE) ? "\n" : "");
      ASSERT_GE(code.size(), end.size());
      EXPECT_EQ(code.substr(code.size() - end.size()), end) << code;
      EXPECT_FALSE(WpHasFact(row, WP_END_LINE) && code.back() != '\n') << code;
    } else {
      ASSERT_FALSE(code.empty());
      EXPECT_EQ(code.back() == '\n', WpHasFact(row, WP_LINE_AFTER)) << code;
      // Each line of a generic tag ends as its row says.
      const std::string cont = "[Cont:";
      for (std::size_t at = code.find(cont); at != Bytes::npos; at = code.find(cont, at + 1)) {
        EXPECT_EQ(code[at - 1] == '\n', WpHasFact(*WpRowById(WP_ID_CONT), WP_LINE_AFTER)) << code;
        covered.insert(WP_ID_CONT);
      }
    }
    // Backward: the reader finds the tag's row (of rows of one name, the
    // first) and drops a newline exactly where the row's facts put one.
    if (close == Bytes::npos || code[open] != '[') continue;
    const WpCodeEntry* found = WpMatchTagText(code.data() + open, close - open + 1);
    ASSERT_NE(found, nullptr) << code;
    EXPECT_EQ(found->facts & (WP_LINE_BEFORE | WP_LINE_AFTER | WP_END_LINE | WP_TEXT),
              row.facts & (WP_LINE_BEFORE | WP_LINE_AFTER | WP_END_LINE | WP_TEXT));
    EXPECT_EQ(DropsNewlineAt(text, a), before) << "before the start tag";
    if (pair) {
      EXPECT_EQ(DropsNewlineAt(text, a + close + 1), WpHasFact(row, WP_LINE_AFTER)) << "after the start tag";
      EXPECT_EQ(DropsNewlineAt(text, b - (WpHasFact(row, WP_END_LINE) ? 1 : 0)), WpHasFact(row, WP_END_LINE))
          << "after the end tag";
    } else {
      const bool after = WpHasFact(row, WP_LINE_AFTER);
      EXPECT_EQ(DropsNewlineAt(text, b - (after ? 1 : 0)), after) << "after the tag";
    }
    EXPECT_FALSE(DropsNewlineAt(text, b)) << "a second newline after the code";
  }
  // Every row is written by some case, but for those with no tag of their
  // own forward: "[INFUNC]" and "[FFUNC]" (no code is written under them),
  // and the nameless and dropped rows.
  const std::set<std::uint16_t> unwritten = {3, 5, 162, 164, 174, 175, 178, 179, 180};
  for (const WpCodeEntry& row : WpCodeTable) {
    EXPECT_NE(covered.count(row.id) + unwritten.count(row.id), 0u) << "row " << row.id << " has no case";
  }
}

TEST_F(RowFactsTest, GroupRowsCarryTheirMembers) {
  // A member of a group without a row of its own is written under the
  // group's name if the group is decoded generically, else under "[NEW]";
  // a code byte without a group row chooses its row by the subcode.
  for (const WpCodeEntry& row : WpCodeTable) {
    if (row.code < WP5_FIRST_VARIABLE || row.subcode != 0) continue;
    SCOPED_TRACE("row " + std::to_string(row.id));
    ASSERT_TRUE(WpHasFact(row, WP_GROUP));
    const Bytes text = Forward({row.id, WpDoc::VarCode(row.code, 0x7F, "ab")});
    const std::string carrier(WpNameView(*WpRowById(WpHasFact(row, WP_GENERIC) ? row.id : WP_ID_NEW)));
    EXPECT_NE(text.find(carrier.substr(0, carrier.size() - 1) + ":" +
                        zt::Hex(Bytes(1, static_cast<char>(row.code))).substr(0, 2) + "7f"),
              Bytes::npos)
        << text;
  }
  EXPECT_NE(Forward({0, WpDoc::VarCode(0xE5, 1, "ab")}).find("[NEW:e501"), Bytes::npos);
}

TEST_F(RowFactsTest, OnlyFindableRowsWithANewlineBeforeOwnOne) {
  // The backward look-ahead: a newline before "[footnote:" and "[index]"
  // belongs to the tag; before a row's tag that the reader never finds as
  // that row ("[HRt]" of 0x8C reads back as 0x0A), it is a soft return.
  for (const WpCodeEntry& row : WpCodeTable) {
    if (!WpHasFact(row, WP_LINE_BEFORE)) continue;
    const std::string name(WpNameView(row));
    if (row.significantLength == 0) {
      EXPECT_EQ(Backward("\n" + name + "\n"), Backward(name + "\n").insert(0, "\x0D")) << name;
    }
  }
}

}  // namespace
