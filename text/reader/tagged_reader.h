// A reader of tagged text with positions: splits a text into text runs,
// newlines, brackets that stay text and tags exactly as the backward
// direction reads it, with the line and column of every piece. It uses the
// core's own recognition (WpMatchTagText, WpTagOwnsNewline and the rows of
// the code table); the checker and the located error messages stand on it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codes/code_table.h"
#include "stream/context.h"

namespace zamwp_text {

inline constexpr std::size_t kNoPiece = static_cast<std::size_t>(-1);

enum class PieceKind : std::uint8_t {
  Text,       // printable and other bytes that become document text
  Newline,    // a line end (LF, or CR LF, read back as LF): a soft return, or dropped (see dropped)
  Bracket,    // a "[" that is text: not closed on its line, or not found
  Tag,        // a recognised tag, "[" to "]"
  EntryText,  // the raw text of an index or authority entry, up to its end tag
};

// What a recognised tag does to the structure of the text.
enum class TagRole : std::uint8_t {
  Plain,       // a code of its own
  Start,       // opens a code with text (note, header, box, comment)
  End,         // closes the innermost open code with text
  StrayEnd,    // the end-tag form of a code with text where that code is not open: dropped
  EntryStart,  // an index or authority entry: the text up to the next "[" is its text
  EntryEnd,    // the bytes after that "[" that the entry skips as its end tag
};

// Why a "[" stays text.
enum class BracketReason : std::uint8_t {
  EndOfLine,    // a newline came before any "]"
  NextBracket,  // another "[" came first
  EndOfText,    // the text ended first
  TooLong,      // no "]" within the 1022 characters a tag can hold
  ZeroByte,     // a zero byte came first
  NotFound,     // closed, but no row of the code table has that name
};

// The family of a code as the backward direction treats its tags.
enum class CodeFamily : std::uint8_t { Other, Text, Box, Entry, Generic, DocHead };
CodeFamily FamilyOf(const WpCodeEntry* row);

struct Piece {
  PieceKind kind = PieceKind::Text;
  std::size_t offset = 0;  // first byte in the text
  std::size_t length = 0;  // a tag from "[" to "]"; a bracket piece is its "[" alone
  // Bytes the backward direction takes for the piece: its length and a
  // newline that belongs to it.
  std::size_t consumed = 0;
  // A tag's row and role; for a bracket, how far its collection went
  // (reach bytes from the "[" on, the byte that stopped it included).
  const WpCodeEntry* row = nullptr;
  TagRole role = TagRole::Plain;
  BracketReason reason = BracketReason::NotFound;
  std::size_t reach = 0;
  // The start or end tag of the same code, when there is one.
  std::size_t partner = kNoPiece;
  // The open code with text this piece stands in (its start piece).
  std::size_t parent = kNoPiece;
  std::uint16_t depth = 0;
  // A newline directly after the tag that belongs to it (read as part of
  // the tag); for a newline piece, that it is dropped (it belongs to the
  // "[footnote:" or "[index]" after it).
  bool ownsNewline = false;
  bool dropped = false;
};

struct Position {
  std::size_t line = 1;    // from 1
  std::size_t column = 1;  // from 1, in bytes
};

// The reader itself, on a text given part by part: each call reads the
// next piece from the bytes at offset base on (window), which hold at least
// kReadAhead bytes from the reader's place unless final says the text ends
// with them. A text run or an entry's text that goes on past what the window
// lets it decide is given as several pieces in a row; a code's start piece
// learns its end only when the end piece comes (whose partner names it).
class PieceReader {
 public:
  // Bytes a piece may need beyond its first: a tag of 1022 characters, its
  // "]", a CR LF after it, and what tells a newline owned.
  static constexpr std::size_t kReadAhead = 1100;

  explicit PieceReader(bool doubleByte);
  // False when the window does not reach far enough (never when final), or
  // when the text has ended.
  bool Next(std::string_view window, std::size_t base, bool final, Piece* piece);
  // Whole lines of plain text from the reader's place on, each as Next
  // gives it (a text run when the line has text, and its newline): no "[",
  // tab or CR in them, and the byte after them is no "[", so none of their
  // newlines belongs to a tag. The reader moves past them and *last is their
  // last piece, the last newline, as Next gives it. False, with nothing
  // moved, where no such line begins (and in double-byte mode or in an
  // entry's text).
  struct PlainLines {
    std::size_t first = 0;      // the offset of the first piece
    std::size_t lines = 0;      // newlines
    std::size_t pieces = 0;     // text runs and newlines
    std::size_t textBytes = 0;  // in the text runs
    std::size_t lastBegin = 0;  // the offset the last line's bytes begin at
    std::size_t prevBegin = 0;  // the same for the line before it, when lines > 1
  };
  bool SkipPlainLines(std::string_view window, std::size_t base, bool final, PlainLines* lines, Piece* last);
  // False where SkipPlainLines is sure to be: told without reading on.
  bool MayBeginPlainLines(std::string_view window, std::size_t base) const {
    const std::size_t i = i_ - base;
    return i < window.size() && window[i] != '[' && !doubleByte_ && entry_ == kNoPiece;
  }
  // The offset of the next piece.
  std::size_t place() const { return i_; }
  // Reads on from offset as from the start of a text: a line start that no
  // open code or entry reaches over.
  void StartAt(std::size_t offset) { i_ = offset; }
  // No code with text open, no entry's text being read.
  bool AtTopLevel() const { return open_.empty() && entry_ == kNoPiece; }
  std::size_t count() const { return count_; }
  bool doubleByte() const { return doubleByte_; }
  // The start pieces of the codes with text open at the reader's place,
  // outermost first.
  std::vector<std::size_t> OpenStarts() const;
  std::size_t cutEntry() const { return cutEntry_; }

 private:
  struct Open {
    std::size_t index;
    const WpCodeEntry* row;
  };
  std::size_t Place(Piece* p);
  bool ReadEntry(std::string_view window, std::size_t base, bool final, Piece* piece);
  // The end of the text run from i, which stops before limit or just past
  // it (a pair that crosses it).
  std::size_t RunEnd(const char* t, std::size_t n, std::size_t i, std::size_t limit) const;

  bool doubleByte_;
  // The host's lead bytes, asked once (double-byte mode only).
  std::array<bool, 256> lead_{};
  // A recognised tag as the core's tag buffer holds it.
  std::array<char, WP_TAG_BUFFER_SIZE> tagText_{};
  std::size_t i_ = 0;
  std::size_t count_ = 0;
  std::vector<Open> open_;
  // The entry whose text is being read, and whether its text piece is given.
  std::size_t entry_ = kNoPiece;
  const WpCodeEntry* entryRow_ = nullptr;
  bool entryTextGiven_ = false;
  std::size_t cutEntry_ = kNoPiece;
};

// A text read part by part into a buffer that holds the bytes from the
// piece before the current one on: pieces, their bytes and the line and
// column of any place from that piece on.
class PieceStream {
 public:
  explicit PieceStream(bool doubleByte) : reader_(doubleByte) {}
  // The bytes given start at offset, on the given line, as a text of their
  // own would (see PieceReader::StartAt); offsets and places are those of
  // the whole text. Before the first Add.
  void StartAt(std::size_t offset, std::size_t line);
  void Add(std::string_view bytes);
  void Finish() { final_ = true; }
  bool Next(Piece* piece);
  // Whether SkipPlainLines may find lines: false where it is sure not to,
  // or where it has found few lately. Told without reading on.
  bool MaySkipPlainLines() {
    if (skipWait_ == 0) return reader_.MayBeginPlainLines(buffer_, base_);
    --skipWait_;
    return false;
  }
  // Passes over whole lines of plain text as PieceReader::SkipPlainLines
  // does, places and all; *last is their last piece.
  bool SkipPlainLines(Piece* last, PieceReader::PlainLines* lines);
  // Bytes from offset on, up to length, of what the buffer holds.
  std::string_view Bytes(std::size_t offset, std::size_t length) const;
  // The offset just past the bytes given so far, and that of the first byte held.
  std::size_t end() const { return base_ + buffer_.size(); }
  std::size_t begin() const { return base_; }
  bool final() const { return final_; }
  // For offsets from the start of the piece before the current one on.
  Position PositionOf(std::size_t offset);
  const PieceReader& reader() const { return reader_; }

 private:
  struct Mark {
    std::size_t offset = 0;
    std::size_t line = 1;
    std::size_t lineStart = 0;
  };
  // Where the newlines of a piece are: none, its last byte, or not known.
  enum class Feed : std::uint8_t { None, Last, Unknown };
  Feed FeedOf(const Piece& p) const;
  // Moves a mark at the current piece to a piece at offset after it.
  void MoveOn(Mark* mark, std::size_t offset) const;
  void Advance(Mark* mark, std::size_t offset) const;

  PieceReader reader_;
  std::string buffer_;
  std::size_t base_ = 0;
  bool final_ = false;
  Mark previous_;               // the start of the piece before the current one
  Mark current_;                // the start of the current piece
  Mark cursor_;                 // the last place asked for
  Feed lastFeed_ = Feed::None;  // of the current piece
  // Where lines between codes are short, reading them one piece at a time
  // costs less than looking for whole lines: after a look that finds less
  // than two, the next ones wait, longer each time.
  std::uint8_t skipWait_ = 0;
  std::uint8_t skipMisses_ = 0;
};

class TaggedText {
 public:
  // The text must outlive the result. doubleByte: the host's double-byte
  // code page (932) is active, so bytes that lead a pair take the next.
  TaggedText(std::string_view text, bool doubleByte);

  std::string_view text() const { return text_; }
  const std::vector<Piece>& pieces() const { return pieces_; }
  std::string_view TextOf(const Piece& piece) const { return text_.substr(piece.offset, piece.length); }
  Position PositionOf(std::size_t offset) const;
  // The start tags whose code is never closed, in the order they opened.
  const std::vector<std::size_t>& unclosed() const { return unclosed_; }
  // The entry start whose text the end of the text cut off, or kNoPiece.
  std::size_t cutEntry() const { return cutEntry_; }

 private:
  std::string_view text_;
  std::vector<Piece> pieces_;
  std::vector<std::size_t> lineStarts_;
  std::vector<std::size_t> unclosed_;
  std::size_t cutEntry_ = kNoPiece;
};

}  // namespace zamwp_text
