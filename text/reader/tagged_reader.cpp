#include "reader/tagged_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "backward/backward.h"
#include "codes/code_facts.h"
#include "forward/forward.h"
#include "handlers/handlers.h"
#include "reader/byte_scan.h"
#include "zamhost.h"

namespace zamwp_text {

namespace {

// The backward tag reader's limits: a "[" and at most 1022 characters.
constexpr std::size_t kMaxTagCharacters = WP_TAG_BUFFER_SIZE - 2;
constexpr char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The length of a line end at k: LF, or CR LF (read back as LF); 0 for none.
std::size_t LineEndAt(const char* t, std::size_t n, std::size_t k) {
  if (k < n && t[k] == '\n') return 1;
  return k + 1 < n && t[k] == '\r' && t[k + 1] == '\n' ? 2 : 0;
}

// The start tags that own the newline before them, as the backward
// direction tells: the rows with a newline before their start tag that a
// tag can find, their names folded, ":" for the "]" unless the start tag
// is the bare name ("[footnote:", "[index]").
struct OwnedStart {
  std::array<char, WP_NAME_SIZE> text{};
  std::size_t size = 0;
};

constexpr bool OwnsNewlineBefore(const WpRowFacts& row) {
  return (row.facts & WP_LINE_BEFORE) != 0 && row.significantLength != 0;
}

constexpr std::size_t kOwnedStartCount =
    static_cast<std::size_t>(std::count_if(WpCodeFacts.begin(), WpCodeFacts.end(), OwnsNewlineBefore));

constexpr std::array<OwnedStart, kOwnedStartCount> kOwnedStarts = [] {
  std::array<OwnedStart, kOwnedStartCount> out{};
  std::size_t k = 0;
  for (const WpRowFacts& row : WpCodeFacts) {
    if (!OwnsNewlineBefore(row)) continue;
    const std::string_view name = row.name.substr(0, WP_NAME_SIZE);
    OwnedStart& start = out[k++];
    start.size = name.size();
    for (std::size_t i = 0; i < name.size(); ++i) {
      const bool last = i + 1 == name.size();
      start.text[i] = last && (row.facts & WP_BARE_START) == 0 ? ':' : Fold(name[i]);
    }
  }
  return out;
}();

// Whether the text after a newline opens a start tag that owns the newline.
bool NewlineIsOwned(std::string_view rest) {
  return std::any_of(kOwnedStarts.begin(), kOwnedStarts.end(), [&](const OwnedStart& start) {
    if (rest.size() < start.size) return false;
    for (std::size_t i = 0; i < start.size; ++i) {
      if (Fold(rest[i]) != start.text[i]) return false;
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

PieceReader::PieceReader(bool doubleByte) : doubleByte_(doubleByte) {
  if (!doubleByte) return;
  for (std::size_t b = 0x80; b < lead_.size(); ++b) lead_[b] = IsDBCSLeadByte(static_cast<BYTE>(b)) != 0;
}

std::size_t PieceReader::RunEnd(const char* t, std::size_t n, std::size_t i, std::size_t limit) const {
  if (!doubleByte_) {
    // Up to the next "[" or line end; a CR alone is text.
    for (;;) {
      i = FindFirst(t, i, limit, n, [](const auto& c) { return c == '[' || c == '\n' || c == '\r'; });
      if (i == limit || t[i] != '\r' || (i + 1 < n && t[i + 1] == '\n')) return i;
      ++i;
    }
  }
  // In double-byte mode a byte that leads a pair (and a control byte) takes
  // the next one, whatever it is; printable bytes stand alone.
  while (i < limit) {
    const auto c = static_cast<std::uint8_t>(t[i]);
    if (c >= 0x20 && c < 0x7F) {
      if (c == '[') break;
      i = FindFirst(t, i, limit, n, [](const auto& b) { return b < 0x20 || b == 0x7F || b == '['; });
      continue;
    }
    // Only a byte below 0x80 can begin a line end.
    if (c < 0x80 && LineEndAt(t, n, i) != 0) break;
    const bool pair = c < 0x80 || lead_[c];
    if (pair && i + 1 < n) {
      const std::size_t trailEnd = LineEndAt(t, n, i + 1);
      i += 1 + (trailEnd != 0 ? trailEnd : 1);
    } else {
      ++i;
    }
  }
  return i;
}

bool PieceReader::SkipPlainLines(std::string_view window, std::size_t base, bool final, PlainLines* lines,
                                 Piece* last) {
  if (!MayBeginPlainLines(window, base)) return false;
  const char* t = window.data();
  const std::size_t n = window.size();
  const std::size_t i = i_ - base;
  if (!final && n - i < kReadAhead) return false;
  // Every piece must begin where Next would read it whole.
  const std::size_t to = final ? n : n - kReadAhead;
  PlainLines found{.first = base + i};
  std::size_t begin = i;
  for (;;) {
    const std::size_t k =
        FindFirst(t, begin, to, n, [](const auto& c) { return c == '\n' || c == '[' || c == '\t' || c == '\r'; });
    // A line taken ends at its newline, and the byte after it is no "[",
    // which would tell whether the newline belongs to a tag.
    if (k + 1 >= to || t[k] != '\n' || t[k + 1] == '[') break;
    found.prevBegin = found.lastBegin;
    found.lastBegin = base + begin;
    found.pieces += k > begin ? 2 : 1;
    found.textBytes += k - begin;
    ++found.lines;
    begin = k + 1;
  }
  if (found.lines == 0) return false;
  *lines = found;
  *last = {.kind = PieceKind::Newline, .offset = base + begin - 1, .length = 1};
  count_ += found.pieces - 1;
  Place(last);
  i_ = base + begin;
  return true;
}

bool PieceReader::Next(std::string_view window, std::size_t base, bool final, Piece* piece) {
  if (entry_ != kNoPiece) return ReadEntry(window, base, final, piece);
  const char* t = window.data();
  const std::size_t n = window.size();
  const std::size_t i = i_ - base;
  if (i >= n || (!final && n - i < kReadAhead)) return false;

  if (const std::size_t lineEnd = LineEndAt(t, n, i); lineEnd != 0) {
    *piece = {.kind = PieceKind::Newline, .offset = base + i, .length = lineEnd};
    piece->dropped = NewlineIsOwned(window.substr(i + lineEnd));
    Place(piece);
    i_ = base + i + lineEnd;
    return true;
  }
  if (t[i] != '[') {
    // A run of text bytes up to the next "[" or newline. A run that goes on
    // past what the window decides is given in parts.
    const std::size_t end = RunEnd(t, n, i, final ? n : n - kReadAhead);
    if (end == i) return false;
    *piece = {.kind = PieceKind::Text, .offset = base + i, .length = end - i};
    Place(piece);
    i_ = base + end;
    return true;
  }
  // The tag reader's collection: up to a "]", "[", newline or zero byte,
  // at most 1022 characters after the "[".
  const std::size_t reach = std::min(n, i + 1 + kMaxTagCharacters);
  std::size_t j = i + 1;
  BracketReason reason = BracketReason::EndOfText;
  for (;;) {
    const std::size_t k = FindFirst(
        t, j, reach, n, [](const auto& c) { return c == ']' || c == '[' || c == '\n' || c == 0 || c == '\r'; });
    if (k == reach) {
      j = reach;
      if (reach - i == kMaxTagCharacters + 1) reason = BracketReason::TooLong;
      break;
    }
    const char c = t[k];
    if (c == '\r') {
      if (k + 1 < n && t[k + 1] == '\n') {
        j = k + 2;
        reason = BracketReason::EndOfLine;
        break;
      }
      j = k + 1;  // a CR alone is part of the tag
      continue;
    }
    j = k + 1;
    reason = c == ']'    ? BracketReason::NotFound
             : c == '['  ? BracketReason::NextBracket
             : c == '\n' ? BracketReason::EndOfLine
                         : BracketReason::ZeroByte;
    break;
  }
  const bool closed = reason == BracketReason::NotFound;
  const WpCodeEntry* row = closed ? WpMatchTagText(t + i, j - i) : nullptr;
  if (row == nullptr) {
    *piece = {.kind = PieceKind::Bracket, .offset = base + i, .length = 1, .reason = reason, .reach = j - i};
    Place(piece);
    i_ = base + i + 1;
    return true;
  }
  const bool payload = std::memchr(t + i, ':', j - i) != nullptr;
  const WpCodeEntry* stop = open_.empty() ? nullptr : open_.back().row;
  // The tag text as the tag buffer holds it, for the core's test of an end
  // tag, which reads it only for a tag of the open code's row.
  if (row == stop) {
    std::memcpy(tagText_.data(), t + i, j - i);
    tagText_[j - i] = '\0';
  }
  *piece = {.kind = PieceKind::Tag, .offset = base + i, .length = j - i, .row = row};
  Piece& p = *piece;
  // The newline after the tag, when it belongs to it.
  auto placeTag = [&](bool owned) {
    const std::size_t lineEnd = owned ? LineEndAt(t, n, j) : 0;
    const std::size_t at = Place(&p);
    p.consumed += lineEnd;
    i_ = base + j + lineEnd;
    return at;
  };
  if (WpIsEndTag(stop, row, tagText_.data())) {
    p.role = TagRole::End;
    p.ownsNewline = WpTagOwnsNewline(row, true);
    p.partner = open_.back().index;
    open_.pop_back();
    placeTag(p.ownsNewline);
    return true;
  }
  const CodeFamily family = FamilyOf(row);
  if (family == CodeFamily::Text || family == CodeFamily::Box) {
    p.role = payload ? TagRole::Start : TagRole::StrayEnd;
    // The handler reads the newline after the start tag when its row has one.
    p.ownsNewline = payload && WpHasFact(*row, WP_LINE_AFTER);
    const std::size_t at = placeTag(p.ownsNewline);
    if (payload) open_.push_back({at, row});
    return true;
  }
  if (family == CodeFamily::Entry) {
    p.role = TagRole::EntryStart;
    entry_ = placeTag(false);
    entryRow_ = row;
    entryTextGiven_ = false;
    return true;
  }
  p.ownsNewline = WpTagOwnsNewline(row, false);
  placeTag(p.ownsNewline);
  return true;
}

bool PieceReader::ReadEntry(std::string_view window, std::size_t base, bool final, Piece* piece) {
  const char* t = window.data();
  const std::size_t n = window.size();
  std::size_t i = i_ - base;
  if (!entryTextGiven_) {
    // The entry's text, read raw up to the next "[": four-byte extended
    // characters and double-byte pairs as they stand.
    const std::size_t limit = final ? n : (n > kReadAhead ? n - kReadAhead : 0);
    const std::size_t start = i;
    while (i < limit) {
      // Every byte from 0x80 on stops a double-byte scan (lead bytes among them).
      i = doubleByte_ ? FindFirst(t, i, limit, n, [](const auto& c) { return c == '[' || c < 0; })
                      : FindFirst(t, i, limit, n, [](const auto& c) {
                          return c == '[' || c == static_cast<signed char>(WP5_EXTENDED_CHARACTER);
                        });
      if (i == limit || t[i] == '[') break;
      const auto c = static_cast<std::uint8_t>(t[i]);
      if (c == WP5_EXTENDED_CHARACTER && i + 3 < n && static_cast<std::uint8_t>(t[i + 3]) == WP5_EXTENDED_CHARACTER) {
        i += 4;
      } else if (doubleByte_ && lead_[c] && i + 1 < n) {
        i += 2;
      } else {
        ++i;
      }
    }
    const bool done = final || (i < limit && t[i] == '[');
    if (!done && i == start) return false;
    entryTextGiven_ = done;
    *piece = {.kind = PieceKind::EntryText, .offset = base + start, .length = i - start, .row = entryRow_};
    Place(piece);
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
  *piece = {.kind = PieceKind::Tag,
            .offset = base + i,
            .length = endLength,
            .row = entryRow_,
            .role = TagRole::EntryEnd,
            .partner = start};
  Place(piece);
  i_ = base + i + endLength;
  return true;
}

void PieceStream::StartAt(std::size_t offset, std::size_t line) {
  base_ = offset;
  reader_.StartAt(offset);
  previous_ = current_ = cursor_ = Mark{offset, line, offset};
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

// Inlined: it runs once a piece.
ZAMWP_SCAN_INLINE void PieceStream::MoveOn(Mark* mark, std::size_t offset) const {
  // The piece before ends where this one starts: its newline, as the
  // reader read it, or its bytes read for newlines.
  switch (lastFeed_) {
    case Feed::None: mark->offset = offset; break;
    case Feed::Last:
      ++mark->line;
      mark->lineStart = offset;
      mark->offset = offset;
      break;
    case Feed::Unknown: Advance(mark, offset); break;
  }
}

bool PieceStream::Next(Piece* piece) {
  if (!reader_.Next(buffer_, base_, final_, piece)) return false;
  previous_ = current_;
  MoveOn(&current_, piece->offset);
  lastFeed_ = FeedOf(*piece);
  return true;
}

bool PieceStream::SkipPlainLines(Piece* last, PieceReader::PlainLines* lines) {
  PieceReader::PlainLines plain;
  const bool skipped = reader_.SkipPlainLines(buffer_, base_, final_, &plain, last);
  if (!skipped || plain.lines < 2) {
    constexpr std::uint8_t kLongestWait = 63;
    skipMisses_ = std::min<std::uint8_t>(kLongestWait, static_cast<std::uint8_t>(skipMisses_ * 2 + 1));
    skipWait_ = skipMisses_;
  } else {
    skipMisses_ = 0;
  }
  if (!skipped) return false;
  Mark first = current_;
  MoveOn(&first, plain.first);
  // The first line may begin before the first piece; the others begin
  // after a newline.
  const auto lineStartOf = [&](std::size_t begin) { return begin == plain.first ? first.lineStart : begin; };
  const Mark feed{last->offset, first.line + plain.lines - 1, lineStartOf(plain.lastBegin)};
  if (last->offset > plain.lastBegin) {
    previous_ = {plain.lastBegin, feed.line, feed.lineStart};  // the last line's text run
  } else if (plain.lines > 1) {
    previous_ = {last->offset - 1, feed.line - 1, lineStartOf(plain.prevBegin)};  // the newline before
  } else {
    previous_ = current_;  // one empty line: the piece before it is the one before them all
  }
  current_ = feed;
  lastFeed_ = Feed::Last;
  *lines = plain;
  return true;
}

PieceStream::Feed PieceStream::FeedOf(const Piece& p) const {
  switch (p.kind) {
    case PieceKind::Newline: return Feed::Last;
    case PieceKind::Bracket:
      return Feed::None;  // the "[" alone
    // A text run holds no newline unless a double-byte pair took one.
    case PieceKind::Text: return reader_.doubleByte() ? Feed::Unknown : Feed::None;
    case PieceKind::EntryText: return Feed::Unknown;
    case PieceKind::Tag:
      // A recognised tag ends at its "]" before any newline, and may take
      // the line end after it; an entry's end tag is skipped by count.
      if (p.role == TagRole::EntryEnd) return Feed::Unknown;
      return p.consumed > p.length ? Feed::Last : Feed::None;
  }
  return Feed::Unknown;
}

std::string_view PieceStream::Bytes(std::size_t offset, std::size_t length) const {
  const std::string_view all(buffer_);
  return offset < base_ ? std::string_view() : all.substr(std::min(offset - base_, all.size()), length);
}

void PieceStream::Advance(Mark* mark, std::size_t offset) const {
  // Mostly the bytes of one short piece.
  const std::size_t to = std::min(offset, end()) - base_;
  for (std::size_t k = mark->offset - base_;; ++k) {
    k = FindFirst(buffer_.data(), k, to, buffer_.size(), [](const auto& c) { return c == '\n'; });
    if (k >= to) break;
    ++mark->line;
    mark->lineStart = base_ + k + 1;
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
