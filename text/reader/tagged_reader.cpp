#include "reader/tagged_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "backward/backward.h"
#include "forward/forward.h"
#include "handlers/handlers.h"
#include "zamhost.h"

namespace zamwp_text {

namespace {

// The backward tag reader's limits: a "[" and at most 1022 characters.
constexpr std::size_t kMaxTagCharacters = WP_TAG_BUFFER_SIZE - 2;
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool Printable(std::uint8_t b) { return b >= 0x20 && b <= 0x7E; }

// Whether the text after a newline opens a start tag that owns the newline
// before it, as the backward direction tells: the rows with a newline
// before their start tag that a tag can find, their names folded, ":" for
// the "]" unless the start tag is the bare name ("[footnote:", "[index]").
bool NewlineIsOwned(std::string_view rest) {
  return std::any_of(WpCodeTable.begin(), WpCodeTable.end(), [&](const WpCodeEntry& row) {
    if (!WpHasFact(row, WP_LINE_BEFORE) || row.significantLength == 0) return false;
    const std::string_view name = WpNameView(row);
    if (rest.size() < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
      const bool last = i + 1 == name.size();
      const char want = last && !WpHasFact(row, WP_BARE_START) ? ':' : Fold(name[i]);
      if (Fold(rest[i]) != want) return false;
    }
    return true;
  });
}

}  // namespace

CodeFamily FamilyOf(const WpCodeEntry* row) {
  if (row == nullptr) return CodeFamily::Other;
  if (row->id == WP_ID_DOCHEAD || row->id == WP_ID_SDOCHEAD) return CodeFamily::DocHead;
  // A box's end tag has a line of its own; the other codes' end tags stand in text.
  if (WpHasFact(*row, WP_TEXT)) return WpHasFact(*row, WP_END_LINE) ? CodeFamily::Box : CodeFamily::Text;
  if (WpHasFact(*row, WP_ENTRY)) return CodeFamily::Entry;
  // Definition marks are written and read back as generic hex lines under
  // names of their own.
  if (WpHasFact(*row, WP_GENERIC) || row->handler == WpHandleDefMark) return CodeFamily::Generic;
  return CodeFamily::Other;
}

TaggedText::TaggedText(std::string_view text, bool doubleByte) : text_(text) {
  lineStarts_.push_back(0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') lineStarts_.push_back(i + 1);
  }
  Read(doubleByte);
}

Position TaggedText::PositionOf(std::size_t offset) const {
  const auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
  const std::size_t line = static_cast<std::size_t>(it - lineStarts_.begin());
  return {line, offset - lineStarts_[line - 1] + 1};
}

std::size_t TaggedText::Add(const Piece& piece) {
  pieces_.push_back(piece);
  pieces_.back().consumed = piece.length;
  return pieces_.size() - 1;
}

void TaggedText::Read(bool doubleByte) {
  const std::string_view t = text_;
  const std::size_t n = t.size();
  std::vector<std::size_t> open;  // start pieces of the open codes with text
  std::array<char, WP_TAG_BUFFER_SIZE> tagText{};
  auto place = [&](Piece p) {
    p.parent = open.empty() ? kNoPiece : open.back();
    p.depth = static_cast<std::uint16_t>(open.size());
    return Add(p);
  };
  auto byteAt = [&](std::size_t i) { return static_cast<std::uint8_t>(t[i]); };
  // The backward run reads a CR LF line end as the LF alone.
  auto lineEndAt = [&](std::size_t i) -> std::size_t {
    if (i < n && t[i] == '\n') return 1;
    return i + 1 < n && t[i] == '\r' && t[i + 1] == '\n' ? 2 : 0;
  };

  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b = byteAt(i);
    if (const std::size_t lineEnd = lineEndAt(i); lineEnd != 0) {
      Piece p{.kind = PieceKind::Newline, .offset = i, .length = lineEnd};
      p.dropped = NewlineIsOwned(t.substr(i + lineEnd));
      place(p);
      i += lineEnd;
      continue;
    }
    if (b != '[') {
      // A run of text bytes up to the next "[" or newline; in double-byte
      // mode a byte that leads a pair takes the next one, whatever it is.
      const std::size_t start = i;
      while (i < n && byteAt(i) != '[' && lineEndAt(i) == 0) {
        const std::uint8_t c = byteAt(i);
        const bool pair = doubleByte && !Printable(c) && !(c >= 0x80 && !IsDBCSLeadByte(c));
        if (pair && i + 1 < n) {
          const std::size_t trailEnd = lineEndAt(i + 1);
          i += 1 + (trailEnd != 0 ? trailEnd : 1);
        } else {
          ++i;
        }
      }
      place({.kind = PieceKind::Text, .offset = start, .length = i - start});
      continue;
    }
    // The tag reader's collection: up to a "]", "[", newline or zero byte,
    // at most 1022 characters after the "[".
    std::size_t j = i + 1;
    BracketReason reason = BracketReason::EndOfText;
    while (j < n && j - i <= kMaxTagCharacters) {
      if (lineEndAt(j) == 2) {
        j += 2;
        reason = BracketReason::EndOfLine;
        break;
      }
      const char c = t[j++];
      if (c == ']' || c == '[' || c == '\n' || c == '\0') {
        reason = c == ']'    ? BracketReason::NotFound
                 : c == '['  ? BracketReason::NextBracket
                 : c == '\n' ? BracketReason::EndOfLine
                             : BracketReason::ZeroByte;
        break;
      }
      if (j - i == kMaxTagCharacters + 1) reason = BracketReason::TooLong;
    }
    const bool closed = reason == BracketReason::NotFound;
    const WpCodeEntry* row = closed ? WpMatchTagText(t.data() + i, j - i) : nullptr;
    if (row == nullptr) {
      place({.kind = PieceKind::Bracket, .offset = i, .length = 1, .reason = reason, .reach = j - i});
      ++i;
      continue;
    }
    const bool payload = std::memchr(t.data() + i, ':', j - i) != nullptr;
    const WpCodeEntry* stop = open.empty() ? nullptr : pieces_[open.back()].row;
    // The tag text as the tag buffer holds it, for the core's test of an end tag.
    std::memcpy(tagText.data(), t.data() + i, j - i);
    tagText[j - i] = '\0';
    Piece p{.kind = PieceKind::Tag, .offset = i, .length = j - i, .row = row};
    const CodeFamily family = FamilyOf(row);
    i = j;
    // The newline after the tag just placed, when it belongs to it.
    auto takeNewline = [&](bool owned) {
      const std::size_t lineEnd = owned ? lineEndAt(i) : 0;
      i += lineEnd;
      pieces_.back().consumed += lineEnd;
    };
    if (WpIsEndTag(stop, row, tagText.data())) {
      p.role = TagRole::End;
      p.ownsNewline = WpTagOwnsNewline(row, true);
      const std::size_t start = open.back();
      open.pop_back();
      const std::size_t end = place(p);
      pieces_[end].partner = start;
      pieces_[start].partner = end;
      takeNewline(p.ownsNewline);
      continue;
    }
    if (family == CodeFamily::Text || family == CodeFamily::Box) {
      p.role = payload ? TagRole::Start : TagRole::StrayEnd;
      const std::size_t at = place(p);
      if (payload) {
        open.push_back(at);
        // The handler reads the newline after the start tag when its row has one.
        if (WpHasFact(*row, WP_LINE_AFTER)) {
          pieces_[at].ownsNewline = true;
          takeNewline(true);
        }
      }
      continue;
    }
    if (family == CodeFamily::Entry) {
      p.role = TagRole::EntryStart;
      const std::size_t at = place(p);
      // The entry's text, read raw up to the next "[": four-byte extended
      // characters and double-byte pairs as they stand.
      const std::size_t start = i;
      while (i < n && t[i] != '[') {
        const std::uint8_t c = byteAt(i);
        if (c == WP5_EXTENDED_CHARACTER && i + 3 < n && byteAt(i + 3) == WP5_EXTENDED_CHARACTER) {
          i += 4;
        } else if (doubleByte && IsDBCSLeadByte(c) && i + 1 < n) {
          i += 2;
        } else {
          ++i;
        }
      }
      place({.kind = PieceKind::EntryText, .offset = start, .length = i - start, .row = row});
      // The "[" and the rest of the end tag, skipped by count.
      const std::size_t endLength = WpNameView(*row).size();
      if (i + endLength > n) {
        cutEntry_ = at;
        i = n;
        continue;
      }
      const std::size_t end = place({.kind = PieceKind::Tag,
                                     .offset = i,
                                     .length = endLength,
                                     .row = row,
                                     .role = TagRole::EntryEnd,
                                     .partner = at});
      pieces_[at].partner = end;
      i += endLength;
      continue;
    }
    p.ownsNewline = WpTagOwnsNewline(row, false);
    place(p);
    takeNewline(p.ownsNewline);
  }
  unclosed_ = open;
}

}  // namespace zamwp_text
