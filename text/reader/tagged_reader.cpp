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

std::size_t PieceReader::Place(Piece* p) {
  p->parent = open_.empty() ? kNoPiece : open_.back().index;
  p->depth = static_cast<std::uint16_t>(open_.size());
  p->consumed = p->length;
  return count_++;
}

std::vector<std::size_t> PieceReader::OpenStarts() const {
  std::vector<std::size_t> starts;
  starts.reserve(open_.size());
  for (const Open& o : open_) starts.push_back(o.index);
  return starts;
}

bool PieceReader::Next(std::string_view t, std::size_t base, bool final, Piece* piece) {
  if (entry_ != kNoPiece) return ReadEntry(t, base, final, piece);
  const std::size_t n = t.size();
  std::size_t i = i_ - base;
  if (i >= n || (!final && n - i < kReadAhead)) return false;
  auto byteAt = [&](std::size_t k) { return static_cast<std::uint8_t>(t[k]); };
  // The backward run reads a CR LF line end as the LF alone.
  auto lineEndAt = [&](std::size_t k) -> std::size_t {
    if (k < n && t[k] == '\n') return 1;
    return k + 1 < n && t[k] == '\r' && t[k + 1] == '\n' ? 2 : 0;
  };
  auto give = [&](Piece p, std::size_t next) {
    Place(&p);
    *piece = p;
    i_ = base + next;
    return true;
  };

  const std::uint8_t b = byteAt(i);
  if (const std::size_t lineEnd = lineEndAt(i); lineEnd != 0) {
    Piece p{.kind = PieceKind::Newline, .offset = base + i, .length = lineEnd};
    p.dropped = NewlineIsOwned(t.substr(i + lineEnd));
    return give(p, i + lineEnd);
  }
  if (b != '[') {
    // A run of text bytes up to the next "[" or newline; in double-byte
    // mode a byte that leads a pair takes the next one, whatever it is. A
    // run that goes on past what the window decides is given in parts.
    const std::size_t limit = final ? n : n - kReadAhead;
    const std::size_t start = i;
    while (i < limit && byteAt(i) != '[' && lineEndAt(i) == 0) {
      const std::uint8_t c = byteAt(i);
      const bool pair = doubleByte_ && !Printable(c) && !(c >= 0x80 && !IsDBCSLeadByte(c));
      if (pair && i + 1 < n) {
        const std::size_t trailEnd = lineEndAt(i + 1);
        i += 1 + (trailEnd != 0 ? trailEnd : 1);
      } else {
        ++i;
      }
    }
    if (i == start) return false;
    return give({.kind = PieceKind::Text, .offset = base + start, .length = i - start}, i);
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
    return give({.kind = PieceKind::Bracket, .offset = base + i, .length = 1, .reason = reason, .reach = j - i}, i + 1);
  }
  const bool payload = std::memchr(t.data() + i, ':', j - i) != nullptr;
  const WpCodeEntry* stop = open_.empty() ? nullptr : open_.back().row;
  // The tag text as the tag buffer holds it, for the core's test of an end tag.
  std::array<char, WP_TAG_BUFFER_SIZE> tagText{};
  std::memcpy(tagText.data(), t.data() + i, j - i);
  tagText[j - i] = '\0';
  Piece p{.kind = PieceKind::Tag, .offset = base + i, .length = j - i, .row = row};
  const CodeFamily family = FamilyOf(row);
  // The newline after the tag, when it belongs to it.
  auto giveTag = [&](Piece tag, bool owned) {
    const std::size_t lineEnd = owned ? lineEndAt(j) : 0;
    const std::size_t at = Place(&tag);
    tag.consumed += lineEnd;
    *piece = tag;
    i_ = base + j + lineEnd;
    return at;
  };
  if (WpIsEndTag(stop, row, tagText.data())) {
    p.role = TagRole::End;
    p.ownsNewline = WpTagOwnsNewline(row, true);
    p.partner = open_.back().index;
    open_.pop_back();
    giveTag(p, p.ownsNewline);
    return true;
  }
  if (family == CodeFamily::Text || family == CodeFamily::Box) {
    p.role = payload ? TagRole::Start : TagRole::StrayEnd;
    // The handler reads the newline after the start tag when its row has one.
    p.ownsNewline = payload && WpHasFact(*row, WP_LINE_AFTER);
    const std::size_t at = giveTag(p, p.ownsNewline);
    if (payload) open_.push_back({at, row});
    return true;
  }
  if (family == CodeFamily::Entry) {
    p.role = TagRole::EntryStart;
    entry_ = giveTag(p, false);
    entryRow_ = row;
    entryTextGiven_ = false;
    return true;
  }
  p.ownsNewline = WpTagOwnsNewline(row, false);
  giveTag(p, p.ownsNewline);
  return true;
}

bool PieceReader::ReadEntry(std::string_view t, std::size_t base, bool final, Piece* piece) {
  const std::size_t n = t.size();
  std::size_t i = i_ - base;
  if (!entryTextGiven_) {
    // The entry's text, read raw up to the next "[": four-byte extended
    // characters and double-byte pairs as they stand.
    const std::size_t limit = final ? n : (n > kReadAhead ? n - kReadAhead : 0);
    const std::size_t start = i;
    while (i < limit && t[i] != '[') {
      const auto c = static_cast<std::uint8_t>(t[i]);
      if (c == WP5_EXTENDED_CHARACTER && i + 3 < n && static_cast<std::uint8_t>(t[i + 3]) == WP5_EXTENDED_CHARACTER) {
        i += 4;
      } else if (doubleByte_ && IsDBCSLeadByte(c) && i + 1 < n) {
        i += 2;
      } else {
        ++i;
      }
    }
    const bool done = final || (i < limit && t[i] == '[');
    if (!done && i == start) return false;
    entryTextGiven_ = done;
    Piece p{.kind = PieceKind::EntryText, .offset = base + start, .length = i - start, .row = entryRow_};
    Place(&p);
    *piece = p;
    i_ = base + i;
    return true;
  }
  if (!final && n - i < kReadAhead) return false;
  // The "[" and the rest of the end tag, skipped by count.
  const std::size_t endLength = WpNameView(*entryRow_).size();
  const std::size_t start = entry_;
  entry_ = kNoPiece;
  if (i + endLength > n) {
    cutEntry_ = start;
    i_ = base + n;
    return false;
  }
  Piece p{.kind = PieceKind::Tag,
          .offset = base + i,
          .length = endLength,
          .row = entryRow_,
          .role = TagRole::EntryEnd,
          .partner = start};
  Place(&p);
  *piece = p;
  i_ = base + i + endLength;
  return true;
}

void PieceStream::Add(std::string_view bytes) {
  // The piece before the current one is the oldest a caller may still ask about.
  const std::size_t drop = previous_.offset - base_;
  if (drop != 0) {
    buffer_.erase(0, drop);
    base_ += drop;
  }
  buffer_.append(bytes);
}

bool PieceStream::Next(Piece* piece) {
  if (!reader_.Next(buffer_, base_, final_, piece)) return false;
  previous_ = current_;
  Advance(&current_, piece->offset);
  return true;
}

std::string_view PieceStream::Bytes(std::size_t offset, std::size_t length) const {
  const std::string_view all(buffer_);
  return offset < base_ ? std::string_view() : all.substr(std::min(offset - base_, all.size()), length);
}

void PieceStream::Advance(Mark* mark, std::size_t offset) const {
  const char* from = buffer_.data() + (mark->offset - base_);
  const char* to = buffer_.data() + (std::min(offset, end()) - base_);
  while (from < to) {
    const void* feed = std::memchr(from, '\n', static_cast<std::size_t>(to - from));
    if (feed == nullptr) break;
    from = static_cast<const char*>(feed) + 1;
    ++mark->line;
    mark->lineStart = base_ + static_cast<std::size_t>(from - buffer_.data());
  }
  mark->offset = offset;
}

Position PieceStream::PositionOf(std::size_t offset) {
  if (offset < cursor_.offset || cursor_.offset < previous_.offset) cursor_ = previous_;
  if (offset < cursor_.offset) return {cursor_.line, 1};  // before what the buffer holds: not asked for
  Advance(&cursor_, offset);
  return {cursor_.line, offset - cursor_.lineStart + 1};
}

TaggedText::TaggedText(std::string_view text, bool doubleByte) : text_(text) {
  lineStarts_.push_back(0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') lineStarts_.push_back(i + 1);
  }
  PieceReader reader(doubleByte);
  for (Piece p; reader.Next(text, 0, true, &p);) {
    pieces_.push_back(p);
    const bool closing = p.role == TagRole::End || p.role == TagRole::EntryEnd;
    if (p.kind == PieceKind::Tag && closing) pieces_[p.partner].partner = pieces_.size() - 1;
  }
  unclosed_ = reader.OpenStarts();
  cutEntry_ = reader.cutEntry();
}

Position TaggedText::PositionOf(std::size_t offset) const {
  const auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
  const std::size_t line = static_cast<std::size_t>(it - lineStarts_.begin());
  return {line, offset - lineStarts_[line - 1] + 1};
}

}  // namespace zamwp_text
