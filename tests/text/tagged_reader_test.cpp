// The reader of tagged text against the backward direction itself: on every
// text the forward direction writes, the top-level tags it finds are the
// ones the backward run recognises, at the same places, and every code with
// text ends where the core's own embedded-text reader ends it.
#include <gtest/gtest.h>

#include <vector>

#include "backward/backward.h"
#include "handlers/handlers.h"
#include "handlers/text_codes.h"
#include "reader/tagged_reader.h"
#include "text/forward_texts.h"

namespace {

using zamwp_text::CodeFamily;
using zamwp_text::kNoPiece;
using zamwp_text::Piece;
using zamwp_text::PieceKind;
using zamwp_text::TaggedText;
using zamwp_text::TagRole;

struct Element {
  std::uint16_t id;
  std::int64_t start;
  std::int64_t end;
  bool operator==(const Element&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Element& e) {
  return os << "row " << e.id << " at " << e.start << ".." << e.end;
}

// Where the element that starts with the tag piece k ends: after its end
// tag for a code with text or an entry, else after the tag.
std::int64_t EndOf(const TaggedText& read, std::size_t k) {
  const Piece& p = read.pieces()[k];
  const Piece& last = p.partner != kNoPiece && (p.role == TagRole::Start || p.role == TagRole::EntryStart)
                          ? read.pieces()[p.partner]
                          : p;
  return static_cast<std::int64_t>(last.offset + last.consumed);
}

std::vector<Element> ReaderElements(const TaggedText& read) {
  std::vector<Element> out;
  for (std::size_t k = 0; k < read.pieces().size(); ++k) {
    const Piece& p = read.pieces()[k];
    if (p.kind != PieceKind::Tag || p.depth != 0 || p.role == TagRole::End || p.role == TagRole::EntryEnd) continue;
    out.push_back({p.row->id, static_cast<std::int64_t>(p.offset), EndOf(read, k)});
  }
  return out;
}

// The backward run's own steps, one at a time: every step that recognised
// a tag, where it began and where the reader stood after it.
std::vector<Element> BackwardElements(const std::string& text, bool doubleByte, std::uint16_t* failure) {
  zamhost::SetDoubleByte(doubleByte);
  zt::ContextRig rig(text, WpDirection::Backward, doubleByte ? 932 : 437);
  WpContext* c = rig.context();
  c->foldLineEnds = true;  // as the backward run reads
  std::vector<Element> out;
  for (;;) {
    const std::int64_t before = WpReaderPosition(c);
    WpRowSlot slot = nullptr;
    const std::uint16_t rc = WpBackwardStep(c, &slot);
    if (slot != nullptr) out.push_back({slot->id, before, WpReaderPosition(c)});
    if (rc != WP_RC_OK) {
      *failure = rc == WP_RC_EOF ? WP_RC_OK : rc;
      break;
    }
  }
  zamhost::SetDoubleByte(false);
  return out;
}

TEST(TaggedReaderTest, TopLevelTagsAreThoseTheBackwardRunRecognises) {
  for (const zt::ForwardText& t : zt::ForwardTexts()) {
    SCOPED_TRACE(t.name);
    std::uint16_t failure = 0;
    const std::vector<Element> expected = BackwardElements(t.text, t.doubleByte, &failure);
    ASSERT_EQ(failure, WP_RC_OK);
    const TaggedText read(t.text, t.doubleByte);
    EXPECT_EQ(ReaderElements(read), expected);
    EXPECT_TRUE(read.unclosed().empty());
    EXPECT_EQ(read.cutEntry(), kNoPiece);
  }
}

TEST(TaggedReaderTest, CodesWithTextEndWhereTheCoreEndsThem) {
  std::size_t codes = 0;
  for (const zt::ForwardText& t : zt::ForwardTexts()) {
    SCOPED_TRACE(t.name);
    // Each start tag's code, by row id, and where its text begins and ends.
    struct Code {
      std::uint16_t id;
      std::size_t from;
      std::size_t end;
    };
    std::vector<Code> found;
    const TaggedText read(t.text, t.doubleByte);
    for (const Piece& p : read.pieces()) {
      if (p.kind != PieceKind::Tag || p.role != TagRole::Start) continue;
      ASSERT_NE(p.partner, kNoPiece);
      const Piece& end = read.pieces()[p.partner];
      // The text after the start tag (and the newline a box's handler reads).
      found.push_back({p.row->id, p.offset + p.consumed, end.offset + end.consumed});
    }
    for (const Code& code : found) {
      zamhost::SetDoubleByte(t.doubleByte);
      zt::ContextRig rig(std::string_view(t.text).substr(code.from), WpDirection::Backward, t.doubleByte ? 932 : 437);
      rig.context()->foldLineEnds = true;
      WpCodeBuffer buffer;
      std::size_t size = 0;
      const std::uint16_t rc =
          WpReadCodeText(rig.context(), {}, WP_BOX_BUFFER_SIZE, WpRowById(code.id), &buffer, &size);
      zamhost::SetDoubleByte(false);
      ASSERT_EQ(rc, WP_RC_OK) << "code at " << code.from;
      // The reader of the core stops after the end tag and its newline.
      EXPECT_EQ(WpReaderPosition(rig.context()), static_cast<std::int64_t>(code.end - code.from))
          << "code at " << code.from;
      ++codes;
    }
  }
  EXPECT_GT(codes, 100u);
}

struct Split {
  const char* text;
  // The pieces as kind letters: t text, n newline, d dropped newline, b
  // bracket that stays text, T tag, S start, E end, X stray end, I entry
  // start, e entry text, F entry end.
  const char* kinds;
};

std::string Kinds(const TaggedText& read) {
  std::string out;
  for (const Piece& p : read.pieces()) {
    switch (p.kind) {
      case PieceKind::Text: out += 't'; break;
      case PieceKind::Newline: out += p.dropped ? 'd' : 'n'; break;
      case PieceKind::Bracket: out += 'b'; break;
      case PieceKind::EntryText: out += 'e'; break;
      case PieceKind::Tag:
        switch (p.role) {
          case TagRole::Plain: out += 'T'; break;
          case TagRole::Start: out += 'S'; break;
          case TagRole::End: out += 'E'; break;
          case TagRole::StrayEnd: out += 'X'; break;
          case TagRole::EntryStart: out += 'I'; break;
          case TagRole::EntryEnd: out += 'F'; break;
        }
        break;
    }
  }
  return out;
}

TEST(TaggedReaderTest, SplitsAsTheBackwardDirectionReads) {
  const Split cases[] = {
      {"abc\n", "tn"},
      {"[1]", "bt"},                           // no row: the "[" and the rest are text
      {"[Bolivia]", "T"},                      // the bold row's prefix
      {"a [b\nc", "tbtnt"},                    // not closed on its line
      {"x [y[Bold]", "tbtT"},                  // another "[" first
      {"[HRt]\n\n", "Tn"},                     // the tag takes one newline
      {"[BOLD]\n", "Tn"},                      // an attribute tag takes none
      {"a\n[FOOTNOTE:00][footnote]", "tdSE"},  // the newline belongs to the note
      {"[footnote]", "X"},
      {"[HEADER A:1][footnote]x[header a]", "SXtE"},
      {"[INDEX]a;b[index]", "IeF"},
      {"[INDEX]a;b", "Ie"},
      {"[TEXT BOX:00]\nx[Cont:00]\n[text box]\nz", "StTEt"},
      {"[TEXT BOX:00]\r\nx[Cont:00]\r\n[text box]\r\nz", "StTEt"},  // CR LF as LF
      {"a\r\nb\rc", "tnt"},                                         // a lone CR is text
      {"[HRt\r\n]", "btnt"},
  };
  for (const Split& c : cases) {
    const TaggedText read(c.text, false);
    EXPECT_EQ(Kinds(read), c.kinds) << c.text;
  }
}

TEST(TaggedReaderTest, PositionsCountLinesAndColumnsFromOne) {
  const TaggedText read("ab\ncd[HRt]\n[x\n", false);
  EXPECT_EQ(read.PositionOf(0).line, 1u);
  EXPECT_EQ(read.PositionOf(1).column, 2u);
  EXPECT_EQ(read.PositionOf(3).line, 2u);
  EXPECT_EQ(read.PositionOf(5).column, 3u);  // the "[" of "[HRt]"
  EXPECT_EQ(read.PositionOf(11).line, 3u);
  EXPECT_EQ(read.PositionOf(11).column, 1u);
}

}  // namespace
