/*
 * Splits a tagged text into translation units and puts translated units back into it. TreeBuilder
 * nests the reader's pieces into nodes, and ModelBuilder cuts the nodes into paragraphs and makes
 * a unit of each one that holds a letter, with its tags as codes. Units and codes keep byte ranges
 * in the model's tagged text, so that text must stay unchanged between BuildModel and Render. The
 * renderer walks the same ranges, copying what lies outside the units and writing the targets in
 * their place.
 */
#include "xliff/model.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "handlers/handlers.h"
#include "handlers/text_codes.h"
#include "reader/tagged_reader.h"
#include "unicode/encoding.h"

namespace zamwp::xliff {

namespace {

using zamwp_text::CodeFamily;
using zamwp_text::FamilyOf;
using zamwp_text::kNoPiece;
using zamwp_text::PieceKind;
using zamwp_text::TaggedText;
using zamwp_text::TagRole;

bool IsControl(unsigned char c) { return (c < 0x20 && c != '\n') || c == 0x7F; }

bool IsBoxRow(const WpCodeEntry* row) { return FamilyOf(row) == CodeFamily::Box; }
bool IsAttributeRow(const WpCodeEntry* row) { return row != nullptr && row->handler == WpHandleAttrOn; }
// Looks for the text within the row's name, so a longer name that ends in HRt] or HPg] ends a
// paragraph as well.
bool IsParagraphEnd(const WpCodeEntry* row) {
  if (row == nullptr) return false;
  const std::string_view name = WpNameView(*row);
  return name.find("HRt]") != std::string_view::npos || name.find("HPg]") != std::string_view::npos;
}

// A run of text, one tag, a control character, or a code with text: its
// start tag, what lies inside, its end tag.
struct Node {
  enum class Kind { Text, Tag, Control, Embedded };
  Kind kind = Kind::Text;
  std::size_t piece = kNoPiece;  // the tag (the start tag for Embedded)
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<Node> inside;  // Embedded only
};

// The nodes of the reader's pieces: text, newlines and brackets that stay
// text make runs, split at control characters; a newline the backward run
// gives the tag after it is that tag's; a code with text that is closed
// holds its pieces.
class TreeBuilder {
 public:
  TreeBuilder(const TaggedText& text, const zamwp_text::CharacterLayer& characters)
      : text_(text), pieces_(text.pieces()), characters_(characters) {}

  std::vector<Node> Flow(std::size_t from, std::size_t to, unsigned depth = 0) {
    // The conversions refuse deeper nesting; a skeleton that holds it was made by hand.
    if (depth > WP_MAX_EMBED_DEPTH) {
      throw Error("codes with text are nested deeper than " + std::to_string(WP_MAX_EMBED_DEPTH) + " levels");
    }
    std::vector<Node> nodes;
    std::size_t ownedNewline = kNoPiece;  // a dropped newline waiting for its tag
    for (std::size_t i = from; i < to; ++i) {
      const zamwp_text::Piece& p = pieces_[i];
      const std::size_t end = p.offset + p.consumed;
      if (p.kind == PieceKind::Newline && p.dropped && i + 1 < to && pieces_[i + 1].kind == PieceKind::Tag) {
        ownedNewline = i;
        continue;
      }
      if (p.kind != PieceKind::Tag || IsCharacter(p)) {
        // Controls are not split off inside a newline piece, so the CR of a CR LF stays in the
        // text run.
        AddText(&nodes, p.offset, end, p.kind != PieceKind::Newline);
        continue;
      }
      Node n{Node::Kind::Tag, i, p.offset, end, {}};
      // The node starts at the dropped newline, so copying the node's range brings the newline
      // along with its tag.
      if (ownedNewline != kNoPiece) n.begin = pieces_[ownedNewline].offset;
      ownedNewline = kNoPiece;
      const bool opens = p.role == TagRole::Start || p.role == TagRole::EntryStart;
      if (!opens || p.partner == kNoPiece) {
        // A code with text never closed is a code like any other.
        nodes.push_back(std::move(n));
        continue;
      }
      n.kind = Node::Kind::Embedded;
      // Only the pieces strictly between the start tag and its partner go inside. The range still
      // covers both tags, and moving i to the partner keeps the end tag from being read again as a
      // node of its own.
      n.inside = Flow(i + 1, p.partner, depth + 1);
      const zamwp_text::Piece& close = pieces_[p.partner];
      n.end = close.offset + close.consumed;
      i = p.partner;
      nodes.push_back(std::move(n));
    }
    return nodes;
  }

 private:
  // A character's tag that the character layer turns into the character
  // itself: text like any other.
  bool IsCharacter(const zamwp_text::Piece& p) const {
    // A tag whose consumed length differs from its own length takes in something other than
    // itself, so it is kept as a code.
    if (p.row == nullptr || p.row->id != WP_ID_CHAR || p.consumed != p.length) return false;
    std::string character;
    zamwp_text::EncodingError error;
    // The layer leaves a tag it cannot turn into a character as it stands, so a result that starts
    // with a bracket means the tag is still a code.
    return characters_.ToUtf8(text_.TextOf(p), &character, &error) && !character.empty() && character[0] != '[';
  }

  // A line end (CR LF too) is text; controls elsewhere are codes of their own.
  void AddText(std::vector<Node>* nodes, std::size_t begin, std::size_t end, bool splitAtControls) const {
    const std::string_view t = text_.text();
    std::size_t run = begin;
    // Runs up to end itself to write the last run. Five bytes from offset 10 with a control at 12
    // give text 10 to 12, a control 12 to 13 and text 13 to 15.
    for (std::size_t k = begin; k <= end; ++k) {
      if (k < end && !(splitAtControls && IsControl(static_cast<unsigned char>(t[k])))) continue;
      if (k > run) {
        // Text that directly follows a text node extends it, so a run spread over several pieces
        // becomes one node.
        if (!nodes->empty() && nodes->back().kind == Node::Kind::Text && nodes->back().end == run) {
          nodes->back().end = k;
        } else {
          nodes->push_back({Node::Kind::Text, kNoPiece, run, k, {}});
        }
      }
      if (k < end) nodes->push_back({Node::Kind::Control, kNoPiece, k, k + 1, {}});
      run = k + 1;
    }
  }

  // Borrowed, so the text and the character layer must outlive the builder.
  const TaggedText& text_;
  const std::vector<zamwp_text::Piece>& pieces_;
  const zamwp_text::CharacterLayer& characters_;
};

struct Names {
  std::string_view row;
  const char* disp;
  const char* ctype;
};
// What translators are shown for the commonest codes; others show their tag name.
constexpr std::array<Names, 12> kNames{{
    {"[Bold]", "bold", "bold"},
    {"[Italc]", "italic", "italic"},
    {"[Und]", "underline", "underlined"},
    {"[Dbl Und]", "double underline", "x-double-underline"},
    {"[Tab]", "tab", "x-tab"},
    {"[Cntr]", "centre", "x-centre"},
    {"[Flsh Rt]", "flush right", "x-flush-right"},
    {"[Footnote]", "footnote", "x-footnote"},
    {"[Endnote]", "endnote", "x-endnote"},
    {"[Comment]", "comment", "x-comment"},
    {"[Index]", "index entry", "x-index"},
    {"[ToA]", "table of authorities entry", "x-toa"},
}};

// Lowercases the name and drops brackets, newlines and control bytes: "[Bold]" gives "bold". The
// row must not be null; a name with nothing left gives "code".
std::string TagWord(const WpCodeEntry* row) {
  std::string word;
  for (const char c : WpNameView(*row)) {
    if (c == '[' || c == ']' || c == '\n') continue;
    if (static_cast<unsigned char>(c) < 0x20) continue;
    if (c == 0x10 || c == 0x11) continue;
    word += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (word.empty()) word = "code";
  return word;
}

// A row that is not in the table shows its tag word, and its type replaces everything but
// lowercase letters and digits with a hyphen: "a b/c" would give "x-a-b-c". A null row stands for
// a control character.
std::pair<std::string, std::string> NamesOf(const WpCodeEntry* row) {
  if (row == nullptr) return {"control character", "x-control"};
  const std::string_view name = WpNameView(*row);
  for (const Names& n : kNames) {
    if (n.row == name) return {n.disp, n.ctype};
  }
  std::string word = TagWord(row);
  std::string ctype = "x-";
  for (const char c : word) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    ctype += keep ? c : '-';
  }
  return {word, ctype};
}

std::string KindOf(const WpCodeEntry* row) {
  const std::string word = TagWord(row);
  for (const char* k : {"header", "footer", "footnote", "endnote", "comment", "index", "toa"}) {
    // A prefix is enough, so a name with more words after "header" is still of the kind "header".
    if (word.rfind(k, 0) == 0) return k;
  }
  return IsBoxRow(row) ? "box" : word;
}

bool IsSpace(char c) { return c == ' ' || c == '\n'; }

// Whether the UTF-8 text holds a letter.
bool HasLetter(std::string_view utf8) {
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(utf8.size());) {
    UChar32 c = 0;
    U8_NEXT(utf8.data(), i, static_cast<std::int32_t>(utf8.size()), c);
    // Malformed bytes give a negative value and are passed over, not counted as letters.
    if (c > 0 && u_isalpha(c)) return true;
  }
  return false;
}

// Flow cuts nodes into paragraphs, Paragraph makes at most one unit of each, and Embedded goes
// back into Flow for the text inside a code. The index of the enclosing unit is passed down as the
// parent, -1 at the top. Units are appended in the order in which they begin in the text, which
// the renderer's search depends on.
class ModelBuilder {
 public:
  ModelBuilder(Model* model, const std::vector<zamwp_text::Piece>& pieces) : m_(*model), pieces_(pieces) {}

  void Flow(const std::vector<Node>& nodes, int enclosing, const std::string& kind) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= nodes.size(); ++i) {
      // The end of the list closes the last paragraph, which may have no end tag. An end tag
      // itself belongs to no paragraph, so it stays outside the units and is copied unchanged.
      const bool ends =
          i == nodes.size() || (nodes[i].kind == Node::Kind::Tag && IsParagraphEnd(pieces_[nodes[i].piece].row));
      if (!ends) continue;
      Paragraph(nodes, start, i, enclosing, kind);
      start = i + 1;
    }
  }

 private:
  // A piece of a paragraph: text, or one code (a code with text whole).
  struct Atom {
    const Node* node = nullptr;
    bool text = false;
    std::size_t begin = 0;
    std::size_t end = 0;
  };

  const zamwp_text::Piece& PieceOf(const Atom& a) const { return pieces_[a.node->piece]; }

  bool IsBracket(const Atom& a) const {
    // "[SFUNC:5b]" is the bracket itself, written so that it is not read as a tag.
    if (a.text || a.node->kind != Node::Kind::Tag) return false;
    const zamwp_text::Piece& p = PieceOf(a);
    if (p.row->id != WP_ID_SFUNC) return false;
    std::string_view tag = std::string_view(m_.tagged).substr(p.offset, p.length);
    // Seven characters stand before the two hex digits and the closing bracket, ten in all; the
    // hex letter may be in either case.
    return tag.size() == 10 && (tag.substr(7) == "5b]" || tag.substr(7) == "5B]");
  }

  std::string TextOf(std::size_t begin, std::size_t end) const {
    std::string utf8;
    zamwp_text::EncodingError error;
    zamwp_text::CharacterLayer::PieceState state;
    // The layer must know that the text is from an entry, because raw character bytes are
    // converted there.
    state.inEntry = inEntry_;
    if (!m_.characters->ToUtf8(std::string_view(m_.tagged).substr(begin, end - begin), &utf8, &error, &state)) {
      throw Error(error.what);
    }
    // A soft return is a space.
    for (std::size_t at = utf8.find("\r\n"); at != std::string::npos; at = utf8.find("\r\n", at)) utf8.erase(at, 1);
    // The CR of each CR LF was removed above, so a line end of two bytes gives one space.
    std::replace(utf8.begin(), utf8.end(), '\n', ' ');
    return utf8;
  }

  void Embedded(const Node& n, int enclosing) {
    // Entries and other codes can nest, so the flag is set for this code alone and put back
    // afterwards for the rest of the paragraph around it.
    const bool outer = inEntry_;
    inEntry_ = FamilyOf(pieces_[n.piece].row) == CodeFamily::Entry;
    Flow(n.inside, enclosing, KindOf(pieces_[n.piece].row));
    inEntry_ = outer;
  }

  // Finds the text worth translating, widens its range over attribute pairs, then turns the atoms
  // in the range into text items and codes. Codes with text outside the range are still searched
  // for units of their own, under the enclosing unit.
  void Paragraph(const std::vector<Node>& nodes, std::size_t from, std::size_t to, int enclosing,
                 const std::string& kind) {
    std::vector<Atom> atoms;
    bool translatable = false;
    for (std::size_t i = from; i < to; ++i) {
      Atom a{&nodes[i], nodes[i].kind == Node::Kind::Text, nodes[i].begin, nodes[i].end};
      // Only text at this level counts, not text inside a footnote or another embedded code. Once
      // a letter is found, later runs need no conversion.
      if (a.text && !translatable) translatable = HasLetter(TextOf(a.begin, a.end));
      atoms.push_back(a);
    }
    if (!translatable) {
      // A paragraph without letters makes no unit, but a code in it may hold text that does.
      for (const Atom& a : atoms) {
        if (a.node->kind == Node::Kind::Embedded) Embedded(*a.node, enclosing);
      }
      return;
    }
    // The unit runs from the first to the last non-space text.
    std::size_t fa = 0;
    while (!(atoms[fa].text || IsBracket(atoms[fa])) || Blank(atoms[fa])) ++fa;
    // Both searches stop within the list, because a translatable paragraph has at least one text
    // atom that is not blank. A bracket tag counts as text here too.
    std::size_t la = atoms.size() - 1;
    while (!(atoms[la].text || IsBracket(atoms[la])) || Blank(atoms[la])) --la;
    // The trimmed spaces stay outside the unit and are copied from the source on rendering. A run
    // that starts at 40 with two spaces gives fo 42.
    std::size_t fo = atoms[fa].begin;
    while (IsSpace(m_.tagged[fo])) ++fo;
    std::size_t lo = atoms[la].end;
    while (IsSpace(m_.tagged[lo - 1])) --lo;

    // Attribute pairs of the paragraph; a pair with one code inside the
    // unit takes the other in too.
    std::vector<int> partner(atoms.size(), -1);
    // One stack per row, so a bold and an italic pair may overlap, while repeated tags of the same
    // row pair with the innermost open one.
    std::map<const WpCodeEntry*, std::vector<std::size_t>> open;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
      if (atoms[i].text || atoms[i].node->kind != Node::Kind::Tag) continue;
      const zamwp_text::Piece& p = PieceOf(atoms[i]);
      if (!IsAttributeRow(p.row)) continue;
      const char first = m_.tagged[p.offset + 1];
      std::vector<std::size_t>& stack = open[p.row];
      // The case of the first letter tells the two tags of a row apart: a capital turns the
      // attribute on, anything else turns it off. An off tag with no open partner stays unpaired.
      if (first >= 'A' && first <= 'Z') {
        stack.push_back(i);
      } else if (!stack.empty()) {
        partner[i] = static_cast<int>(stack.back());
        partner[stack.back()] = static_cast<int>(i);
        stack.pop_back();
      }
    }
    // Repeated because a code taken in can bring another pair's code inside. With fa 2, la 4 and
    // pairs 0-5 and 3-6, the first pass takes in 6, which brings in 5, and the second pass takes
    // in 0. The range only grows, so the loop ends.
    for (bool changed = true; changed;) {
      changed = false;
      for (std::size_t i = 0; i < atoms.size(); ++i) {
        if (partner[i] < 0) continue;
        const auto j = static_cast<std::size_t>(partner[i]);
        if (i < fa && j >= fa && j <= la) {
          fa = i;
          // The edge is now the code itself, so spaces trimmed off between it and the text are
          // inside the unit again.
          fo = atoms[i].begin;
          changed = true;
        } else if (i > la && j >= fa && j <= la) {
          la = i;
          lo = atoms[i].end;
          changed = true;
        }
      }
    }

    // Done before the unit is added, so that units from earlier in the paragraph also come earlier
    // in the list.
    for (std::size_t i = 0; i < fa; ++i) {
      if (atoms[i].node->kind == Node::Kind::Embedded) Embedded(*atoms[i].node, enclosing);
    }
    // Kept as an index: Embedded below appends units, which can move the vector's storage and
    // leave a reference dangling.
    const int self = static_cast<int>(m_.units.size());
    m_.units.emplace_back();
    {
      Unit& u = m_.units.back();
      u.kind = kind;
      u.entry = inEntry_;
      u.begin = fo;
      u.end = lo;
      u.parent = enclosing;
    }
    std::vector<int> codeOfAtom(atoms.size(), -1);
    bool lastWasPlaceholder = false;
    for (std::size_t i = fa; i <= la; ++i) {
      const Atom& a = atoms[i];
      // The first and last atoms are cut to the unit's edges, so trimmed spaces do not appear in
      // its content.
      const std::size_t b = i == fa ? fo : a.begin;
      const std::size_t e = i == la ? lo : a.end;
      if (a.text || IsBracket(a)) {
        AddText(self, a.text ? TextOf(b, e) : std::string("["));
        lastWasPlaceholder = false;
        continue;
      }
      Code c;
      c.begin = b;
      c.end = e;
      const WpCodeEntry* row = a.node->kind == Node::Kind::Control ? nullptr : PieceOf(a).row;
      std::tie(c.disp, c.ctype) = NamesOf(row);
      if (a.node->kind == Node::Kind::Embedded) {
        const std::size_t before = m_.units.size();
        Embedded(*a.node, self);
        // Units added by the call include deeper ones; those whose parent is this unit are the
        // code's direct sub-flows. A code that yields none keeps its default kind.
        for (std::size_t k = before; k < m_.units.size(); ++k) {
          if (m_.units[k].parent == self) c.subUnits.push_back(static_cast<int>(k));
        }
        if (!c.subUnits.empty()) c.kind = CodeKind::SubFlow;
      } else if (partner[i] >= 0 && static_cast<std::size_t>(partner[i]) >= fa &&
                 static_cast<std::size_t>(partner[i]) <= la) {
        // The tag that comes first in the paragraph opens the pair. Both ends are inside the
        // range, so each Open has its Close in the same unit.
        c.kind = static_cast<std::size_t>(partner[i]) > i ? CodeKind::Open : CodeKind::Close;
      } else if (IsAttributeRow(row)) {
        const char first = m_.tagged[PieceOf(a).offset + 1];
        // An attribute without a partner in the unit is shown by its direction, such as "bold on".
        c.disp += (first >= 'A' && first <= 'Z') ? " on" : " off";
      }
      // Fetched only after the Embedded call above, when the vector no longer grows in this pass.
      Unit& u = m_.units[static_cast<std::size_t>(self)];
      // Neighbouring placeholders become one code whose range covers them all, shown for example
      // as "tab, centre". No entry in codeOfAtom is needed, as only the opening code of a pair is
      // looked up there.
      if (c.kind == CodeKind::Placeholder && lastWasPlaceholder) {
        Code& prev = u.codes.back();
        prev.end = c.end;
        if (prev.disp.size() < 60) prev.disp += ", " + c.disp;
        continue;
      }
      if (c.kind == CodeKind::Close) {
        // The opening code was stored in an earlier pass, so its index is known; the two codes
        // then point at each other.
        const int open = codeOfAtom[static_cast<std::size_t>(partner[i])];
        c.partner = open;
        u.codes[static_cast<std::size_t>(open)].partner = static_cast<int>(u.codes.size());
      }
      codeOfAtom[i] = static_cast<int>(u.codes.size());
      lastWasPlaceholder = c.kind == CodeKind::Placeholder;
      u.content.push_back({static_cast<int>(u.codes.size()), {}});
      u.codes.push_back(std::move(c));
    }
    // Codes after the unit come last, which keeps the list in text order.
    for (std::size_t i = la + 1; i < atoms.size(); ++i) {
      if (atoms[i].node->kind == Node::Kind::Embedded) Embedded(*atoms[i].node, enclosing);
    }
  }

  bool Blank(const Atom& a) const {
    if (!a.text) return false;
    for (std::size_t i = a.begin; i < a.end; ++i) {
      if (!IsSpace(m_.tagged[i])) return false;
    }
    return true;
  }

  void AddText(int unit, const std::string& text) {
    Unit& u = m_.units[static_cast<std::size_t>(unit)];
    // Text joins a preceding text item, so "a", a bracket tag and "b" become the single item
    // "a[b".
    if (!u.content.empty() && u.content.back().IsText()) {
      u.content.back().text += text;
    } else {
      u.content.push_back({-1, text});
    }
  }

  Model& m_;
  const std::vector<zamwp_text::Piece>& pieces_;
  bool inEntry_ = false;
};

// A target that is not present counts as the same, so the source text is kept for it. Otherwise
// the items must match one by one, in codes and in text.
bool SameAsSource(const Unit& u, const Target& t) {
  if (!t.present || t.items.size() != u.content.size()) return !t.present;
  for (std::size_t i = 0; i < t.items.size(); ++i) {
    if (t.items[i].code != u.content[i].code || t.items[i].text != u.content[i].text) return false;
  }
  return true;
}

// Text of a target in the tagged text, through the character layer: a
// character the code page lacks becomes a WordPerfect character, and a
// bracket the tag that stands for it, so that no translated text is read
// as a tag.
void RenderText(const Model& m, const Unit& u, const std::string& text, std::string* out) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (c == '[') {
      escaped.append(m.codePage == 932 ? "[SFUNC:21][SFUNC:5b]" : "[SFUNC:5b]");
    } else if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) {
      throw Error("unit " + u.id + ": the target holds a control character, which the document cannot hold");
    } else {
      escaped.push_back(c);
    }
  }
  zamwp_text::CharacterLayer::PieceState state;
  state.atStart = false;  // U+FEFF in a target is a character, no byte-order mark
  state.inEntry = u.entry;
  std::string encoded;
  zamwp_text::EncodingError error;
  if (!m.characters->FromUtf8(escaped, &encoded, &error, &state)) {
    throw Error("unit " + u.id + ": " + error.what + ", so the document cannot hold it");
  }
  out->append(encoded);
}

// Unit and Range call each other: Range copies source bytes and hands each child unit to Unit,
// which writes the target's text and calls Range for its codes. In this way units inside a
// footnote are rendered wherever the code that holds them is placed.
class Renderer {
 public:
  Renderer(const Model& m, const std::vector<Target>& targets, std::vector<Span>* spans)
      : m_(m), targets_(targets), spans_(spans), children_(m.units.size() + 1) {
    for (std::size_t i = 0; i < m.units.size(); ++i) {
      // Shifted by one so that parent -1, the top level, has list 0. Going through the units in
      // order leaves each list sorted by begin.
      children_[static_cast<std::size_t>(m.units[i].parent + 1)].push_back(static_cast<int>(i));
    }
    if (spans_ != nullptr) spans_->assign(m.units.size(), Span{});
  }

  std::string Run() {
    std::string out;
    out.reserve(m_.tagged.size());
    Range(0, m_.tagged.size(), -1, &out);
    return out;
  }

 private:
  void Unit(int index, std::string* out) {
    const xliff::Unit& u = m_.units[static_cast<std::size_t>(index)];
    const Target& t = targets_[static_cast<std::size_t>(index)];
    const std::size_t begin = out->size();
    if (SameAsSource(u, t)) {
      // An unchanged unit is copied from the source, not encoded again, so its bytes stay as they
      // were; translated units inside it are still replaced.
      Range(u.begin, u.end, index, out);
    } else {
      for (const Item& item : t.items) {
        if (item.IsText()) {
          RenderText(m_, u, item.text, out);
          continue;
        }
        const Code& c = u.codes[static_cast<std::size_t>(item.code)];
        // The item's index picks the code, so codes may stand in another order in the target than
        // in the source.
        Range(c.begin, c.end, index, out);
      }
    }
    // These are offsets in the output, and the span of a unit includes the spans of units rendered
    // inside it.
    if (spans_ != nullptr) (*spans_)[static_cast<std::size_t>(index)] = {begin, out->size()};
  }

  void Range(std::size_t begin, std::size_t end, int parent, std::string* out) {
    const std::vector<int>& kids = children_[static_cast<std::size_t>(parent + 1)];
    // Finds the first child that begins at or after the range, as one unit can hold several codes
    // with sub-units.
    auto it = std::lower_bound(kids.begin(), kids.end(), begin,
                               [&](int k, std::size_t at) { return m_.units[static_cast<std::size_t>(k)].begin < at; });
    std::size_t at = begin;
    for (; it != kids.end(); ++it) {
      const xliff::Unit& u = m_.units[static_cast<std::size_t>(*it)];
      if (u.end > end) break;
      // Copies the gap before the child. For the range 10 to 50 with a child at 20 to 30, this
      // copies 10 to 20, and the last append copies 30 to 50.
      out->append(m_.tagged, at, u.begin - at);
      Unit(*it, out);
      at = u.end;
    }
    out->append(m_.tagged, at, end - at);
  }

  const Model& m_;
  const std::vector<Target>& targets_;
  std::vector<Span>* spans_;
  std::vector<std::vector<int>> children_;
};

}  // namespace

Model BuildModel(std::string tagged, unsigned codePage) {
  Model m;
  m.tagged = std::move(tagged);
  m.codePage = codePage;
  std::string why;
  m.characters = zamwp_text::CharacterLayer::Create(codePage, &why);
  if (m.characters == nullptr) throw Error(why);
  const TaggedText text(m.tagged, m.characters->doubleByte());
  const std::vector<Node> nodes = TreeBuilder(text, *m.characters).Flow(0, text.pieces().size());
  ModelBuilder(&m, text.pieces()).Flow(nodes, -1, "body");
  // Ids count from 1 while indexes count from 0, so the unit at index 0 is "u1".
  for (std::size_t i = 0; i < m.units.size(); ++i) m.units[i].id = "u" + std::to_string(i + 1);
  return m;
}

// Targets match units by index, so a unit without a translation still needs its own entry, with
// present false. The spans pointer may be null; otherwise it receives one span per unit.
std::string Render(const Model& model, const std::vector<Target>& targets, std::vector<Span>* spans) {
  if (targets.size() != model.units.size()) throw Error("the targets do not match the units");
  return Renderer(model, targets, spans).Run();
}

}  // namespace zamwp::xliff
