// The reader of tagged text against the backward direction itself: on every
// text the forward direction writes, the top-level tags it finds are the
// ones the backward run recognises, at the same places, and every code with
// text ends where the core's own embedded-text reader ends it.
#include <gtest/gtest.h>

#include <string>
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

// What a stream gives for a text added in parts of the given size: every
// piece with its place, and with skip, whole lines of plain text passed
// over where the stream finds them (kept as the pieces they stand for: the
// last one as the stream gives it, the others empty).
struct StreamRead {
  std::vector<Piece> pieces;
  std::vector<zamwp_text::Position> places;
  std::vector<bool> passed;  // passed over by a skip
  std::vector<bool> given;   // the piece is as the stream gives it
  std::size_t count = 0;
};

StreamRead ReadStream(const std::string& text, bool doubleByte, std::size_t part, bool skip) {
  zamwp_text::PieceStream stream(doubleByte);
  StreamRead out;
  const auto take = [&] {
    for (;;) {
      Piece last;
      zamwp_text::PieceReader::PlainLines lines;
      if (skip && stream.SkipPlainLines(&last, &lines)) {
        EXPECT_GE(lines.pieces, lines.lines);
        for (std::size_t k = 1; k < lines.pieces; ++k) {
          out.pieces.push_back({});
          out.places.push_back({});
          out.passed.push_back(true);
          out.given.push_back(false);
        }
        out.pieces.push_back(last);
        out.places.push_back(stream.PositionOf(last.offset));
        out.passed.push_back(true);
        out.given.push_back(true);
        continue;
      }
      Piece p;
      if (!stream.Next(&p)) return;
      out.pieces.push_back(p);
      out.places.push_back(stream.PositionOf(p.offset));
      out.passed.push_back(false);
      out.given.push_back(true);
    }
  };
  for (std::size_t at = 0; at < text.size(); at += part) {
    stream.Add(std::string_view(text).substr(at, part));
    take();
  }
  stream.Finish();
  take();
  out.count = stream.reader().count();
  return out;
}

bool SamePiece(const Piece& a, const Piece& b) {
  return a.kind == b.kind && a.offset == b.offset && a.length == b.length && a.consumed == b.consumed &&
         a.row == b.row && a.role == b.role && a.reason == b.reason && a.reach == b.reach && a.partner == b.partner &&
         a.parent == b.parent && a.depth == b.depth && a.ownsNewline == b.ownsNewline && a.dropped == b.dropped;
}

TEST(TaggedReaderTest, PassingOverPlainLinesLeavesWhatReadingThemPieceByPieceLeaves) {
  std::vector<zt::ForwardText> texts = zt::ForwardTexts();
  const std::string head = "[WPDOCHEAD:ff57504310000000010a000100000000]\n";
  for (const char* body : {"one\ntwo\n\nthree\n[HRt]\nfour\n", "a\n\n\n\nb[BOLD]c\nd\ne\n[footnote:x\nf\n",
                           "tab\tline\nx\ny\n", "cr\rline\nx\r\ny\nz\n", "\n\nend without newline",
                           "x\n[FOOTNOTE:00]note\nline\n[footnote]\ny\nz\n", "[INDEX]a\nb[index]\nc\nd\n"}) {
    texts.push_back({body, head + body, false});
  }
  std::string lines;
  while (lines.size() < 300000) lines += "Plain words of a line.\n" + std::string(lines.size() % 7 == 0 ? "\n" : "");
  texts.push_back({"many lines", head + lines + "[HRt]\n" + lines, false});
  for (const zt::ForwardText& t : texts) {
    for (const std::size_t part : {std::size_t{1} << 16, std::size_t{777}, t.text.size() + 1}) {
      SCOPED_TRACE(t.name + ", parts of " + std::to_string(part));
      const StreamRead plain = ReadStream(t.text, t.doubleByte, part, false);
      const StreamRead skipping = ReadStream(t.text, t.doubleByte, part, true);
      ASSERT_EQ(plain.pieces.size(), skipping.pieces.size());
      EXPECT_EQ(plain.count, skipping.count);
      for (std::size_t k = 0; k < plain.pieces.size(); ++k) {
        const Piece& p = plain.pieces[k];
        if (skipping.passed[k]) {
          ASSERT_TRUE((p.kind == PieceKind::Text || p.kind == PieceKind::Newline) && !p.dropped) << "piece " << k;
        }
        if (!skipping.given[k]) continue;
        ASSERT_TRUE(SamePiece(p, skipping.pieces[k])) << "piece " << k << " at " << p.offset;
        EXPECT_EQ(plain.places[k].line, skipping.places[k].line) << "piece " << k;
        EXPECT_EQ(plain.places[k].column, skipping.places[k].column) << "piece " << k;
      }
    }
  }
}

}  // namespace
