#include "check/checker.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "backward/backward.h"
#include "handlers/handlers.h"
#include "handlers/text_codes.h"
#include "reader/byte_scan.h"

namespace zamwp_text {

namespace {

// The bytes of a [WPSDOCHEAD:] line, each but the last of the prefix.
constexpr std::size_t kPrefixLineBytes = 100;
// A box's start tag: code, subcode and the old length, then the head.
constexpr std::size_t kBoxPrefixBytes = 4;
// A character code's tag: 0xC0, character, set, 0xC0.
constexpr std::size_t kCharacterBytes = 4;
constexpr unsigned kDoubleByteCodePage = 932;

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameFolded(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Fold(x) == Fold(y); });
}

// The bytes of hex digits: for one byte or a block of them.
constexpr auto kNotHex = [](const auto& c) {
  return !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
};

// The k-th byte that hex digits (checked already) stand for.
std::uint8_t ByteAt(std::string_view digits, std::size_t k) {
  return WpHexToByte(Fold(digits[2 * k]), Fold(digits[2 * k + 1]));
}

// The tag's name: after its "[", up to its first ":" or its closing "]".
std::string_view NameOf(std::string_view tag) {
  std::string_view inner = tag.substr(1);
  if (!inner.empty() && inner.back() == ']') inner.remove_suffix(1);
  return inner.substr(0, inner.find(':'));
}

// The payload after the first ":" up to the closing "]", and where it starts.
std::optional<std::pair<std::string_view, std::size_t>> PayloadOf(std::string_view tag) {
  const std::size_t colon = tag.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view rest = tag.substr(colon + 1);
  if (!rest.empty() && rest.back() == ']') rest.remove_suffix(1);
  return std::pair{rest, colon + 1};
}

// A row's name as it stands between its brackets: "Bold", "HRt", "Mark(ToC)".
std::string_view StemOf(const WpCodeEntry& row) {
  std::string_view name = WpNameView(row);
  const std::size_t open = name.find('[');
  if (open == std::string_view::npos) return {};
  name.remove_prefix(open + 1);
  return name.substr(0, name.find(']'));
}

std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::array<std::size_t, WP_NAME_SIZE + 2> row{};
  if (b.size() + 1 > row.size()) return b.size();
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t cost = Fold(a[i - 1]) == Fold(b[j - 1]) ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string Quoted(std::string_view text, std::size_t limit = 40) {
  std::string out;
  for (const char c : text.substr(0, limit)) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      out += hex;
    }
  }
  if (text.size() > limit) out += "...";
  return out;
}

// The way a tag is shown in a message: short ones whole, long ones cut.
std::string Shown(std::string_view tag) {
  if (tag.size() <= 40) return Quoted(tag);
  const std::size_t colon = tag.find(':');
  return Quoted(tag.substr(0, colon == std::string_view::npos ? 30 : colon + 1)) + "...]";
}

// What Shown gives for a tag, kept without the tag until a message needs
// it: the bytes it quotes (41 tell whether it cuts them) and whether the
// tag was cut after its name.
class ShownTag {
 public:
  ShownTag() = default;
  explicit ShownTag(std::string_view tag) : cut_(tag.size() > 40) {
    if (cut_) {
      const std::size_t colon = tag.find(':');
      tag = tag.substr(0, colon == std::string_view::npos ? 30 : colon + 1);
    }
    size_ = std::min(tag.size(), bytes_.size());
    std::copy_n(tag.begin(), size_, bytes_.begin());
  }
  std::string str() const { return Quoted({bytes_.data(), size_}) + (cut_ ? "...]" : ""); }

 private:
  std::array<char, 41> bytes_{};
  std::size_t size_ = 0;
  bool cut_ = false;
};

std::string Utf8Warning(unsigned codePage) {
  return "the text looks like UTF-8, but code page " + std::to_string(codePage) +
         " is single-byte, so its letters would come back wrong: save the text in that code page (not UTF-8) in "
         "your editor";
}

// What was last kept at a place: an error that follows an error there is
// none of the user's news.
using LastKept = std::optional<Severity>;

// The diagnostics found, given out in the order of their places in the
// text (those at one place in the order found) once nothing can come
// before them any more; at most options.limit are held or given, the rest
// are counted.
class Collector {
 public:
  Collector(const CheckOptions& options, DiagnosticSink sink)
      : limit_(options.limit), warnings_(options.warnings), sink_(std::move(sink)) {}

  void Add(std::size_t offset, Position position, Severity severity, std::string message, LastKept* last) {
    if (last != nullptr) {
      if (*last == Severity::Error && severity == Severity::Error) return;
      *last = severity;
    }
    Keep({offset, seq_++}, {severity, position, std::move(message)});
  }
  // A diagnostic that stands after every other at its place.
  void AddLast(std::size_t offset, Position position, Severity severity, std::string message) {
    Keep({offset, kLastSeq + seq_++}, {severity, position, std::move(message)});
  }
  // Gives out what stands before offset.
  void Release(std::size_t offset) {
    while (!held_.empty() && held_.begin()->first.first < offset) {
      auto node = held_.extract(held_.begin());
      ++given_;
      sink_(std::move(node.mapped()));
    }
  }
  CheckTotals totals() const { return totals_; }
  // Diagnostics that the options let be given, the limit aside.
  std::size_t passed() const { return passed_; }
  bool holding() const { return !held_.empty(); }

 private:
  using Key = std::pair<std::size_t, std::uint64_t>;
  static constexpr std::uint64_t kLastSeq = std::uint64_t{1} << 62;

  void Keep(Key key, Diagnostic d) {
    ++(d.severity == Severity::Error ? totals_.errors : totals_.warnings);
    if (d.severity == Severity::Warning && !warnings_) return;
    ++passed_;
    if (given_ >= limit_) return;
    held_.emplace(key, std::move(d));
    if (given_ + held_.size() > limit_) held_.erase(std::prev(held_.end()));
  }

  std::size_t limit_;
  bool warnings_;
  DiagnosticSink sink_;
  std::map<Key, Diagnostic> held_;
  std::size_t given_ = 0;
  std::size_t passed_ = 0;
  std::uint64_t seq_ = 0;
  CheckTotals totals_;
};

}  // namespace

// A line start near the beginning of a part where the part's check stood
// as at the start of a text, with what it had found before it.
struct SyncPoint {
  std::size_t offset = 0;
  std::size_t passed = 0;
  CheckTotals totals;
};

// The places of a part where the part before it may hand over, once the
// part's check has read past them all.
class PartSync {
 public:
  explicit PartSync(std::size_t windowEnd) : windowEnd_(windowEnd) {}
  std::size_t windowEnd() const { return windowEnd_; }
  void Add(const SyncPoint& point) {
    if (points_.size() < kMostPoints) points_.push_back(point);
  }
  void Publish() {
    const std::lock_guard<std::mutex> lock(mutex_);
    published_ = true;
    ready_.notify_all();
  }
  // The point at offset, once the part has read so far; null for none.
  const SyncPoint* Find(std::size_t offset) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return published_; });
    const auto it = std::lower_bound(points_.begin(), points_.end(), offset,
                                     [](const SyncPoint& p, std::size_t o) { return p.offset < o; });
    return it != points_.end() && it->offset == offset ? &*it : nullptr;
  }

 private:
  static constexpr std::size_t kMostPoints = std::size_t{1} << 14;
  std::size_t windowEnd_;
  std::vector<SyncPoint> points_;
  std::mutex mutex_;
  std::condition_variable ready_;
  bool published_ = false;
};

// A part of a text checked on its own (CheckOnThreads): where it starts, on
// which line; the starts of the later parts, where it may stop, with their
// places to hand over at; its own such places.
struct PartPlan {
  std::size_t start = 0;
  std::size_t line = 1;
  std::vector<std::size_t> stops;
  std::vector<PartSync*> later;
  PartSync* own = nullptr;
};

// Where a part's check stopped: at the start of a later part (point null),
// or at one of its places to hand over.
struct Handover {
  std::size_t part = 0;  // the index among the later parts
  const SyncPoint* point = nullptr;
};

class Checker {
 public:
  Checker(const CheckOptions& options, DiagnosticSink sink, const PartPlan* part = nullptr)
      : options_(options),
        doubleByte_(options.codePage == kDoubleByteCodePage),
        stream_(doubleByte_),
        out_(options, std::move(sink)) {
    if (part != nullptr) {
      inPart_ = true;
      stops_ = part->stops;
      later_ = part->later;
      own_ = part->own;
      start_ = part->start;
      if (part->start != 0) {
        // Past the header and the byte-order mark; the bytes from here on.
        stream_.StartAt(part->start, part->line);
        header_ = HeaderState::Done;
        markChecked_ = true;
        utf8At_ = part->start;
        tabFrom_ = part->start;
      }
    }
    for (const WpCodeEntry& row : WpCodeTable) {
      const std::string_view stem = StemOf(row);
      rowStems_.at(row.id) = stem;
      if (row.significantLength == 0) continue;
      if (!stem.empty()) stems_.emplace_back(stem);
    }
    sortedStems_.assign(stems_.begin(), stems_.end());
    std::sort(sortedStems_.begin(), sortedStems_.end(), [](std::string_view a, std::string_view b) {
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                          [](char x, char y) { return Fold(x) < Fold(y); });
    });
    if (options.codePage == kDoubleByteCodePage || options.codePage == 65001) utf8_ = Utf8Scan::Off;
  }

  void Add(std::string_view bytes) {
    if (stopped_) return;
    stream_.Add(bytes);
    if (tab_ == kNone) FindTab(tabFrom_);
    ScanAhead();
    TakePieces();
  }

  CheckTotals Finish() {
    if (!stopped_) {
      stream_.Finish();
      ScanAhead();
      TakePieces();
    }
    if (!stopped_) AtEnd();
    out_.Release(static_cast<std::size_t>(-1));
    return out_.totals();
  }

  // A part's check: whether it stopped at the start of a later part, and
  // where; the UTF-8 scan of its bytes.
  bool stopped() const { return stopped_; }
  std::size_t end() const { return end_; }
  const Handover& handover() const { return handover_; }
  std::size_t passed() const { return out_.passed(); }
  // The places to hand over at are all found (or the part ended first).
  void PublishSync() {
    if (own_ != nullptr && !published_) own_->Publish();
    published_ = true;
  }
  bool utf8Off() const { return utf8_ == Utf8Scan::Off; }
  const std::optional<std::pair<std::size_t, Position>>& firstUtf8() const { return firstUtf8_; }

 private:
  // Attribute on/off pairs within a paragraph of one text.
  struct OpenAttribute {
    const WpCodeEntry* row;
    std::size_t offset;
    Position position;
  };
  // The pairs of one text: those warned of at a paragraph's end, by row
  // (they may still be switched off), and those not warned of, in order.
  struct Scope {
    std::vector<std::pair<const WpCodeEntry*, std::size_t>> warned;
    std::vector<OpenAttribute> open;
  };
  // An open code with text, from its start tag on.
  struct OpenCode {
    std::size_t offset = 0;
    Position position;
    const WpCodeEntry* row = nullptr;
    ShownTag shown;
    bool measured = false;  // its text is measured against what a code holds
    std::size_t head = 0;
    std::size_t countedAtStart = 0;
    LastKept last;
    Scope attributes;
  };
  // A generic tag whose continuation lines may still follow.
  struct Generic {
    std::size_t offset = 0;
    Position position;
    ShownTag shown;
    bool digitsOk = false;
    // Of the bytes its lines hold: the first four (code, subcode, length),
    // the last four so far, and how many.
    std::array<std::uint8_t, 4> head{};
    std::array<std::uint8_t, WP5_TRAILER_SIZE> tail{};
    std::size_t count = 0;
    std::size_t length = 0;
    std::size_t lastOffset = 0;
    Position lastPosition;
    LastKept last;
  };
  // A message that waits for what the text shows next.
  struct Waiting {
    std::size_t offset = 0;
    Position position;
    std::size_t at = 0;  // the place the wait is about
    std::string message;
  };
  // A bracket not closed on its line, with what follows on the next line
  // up to the first "[", "]", CR or LF: the first bytes of the two joined,
  // and how many there are.
  struct Joined {
    std::size_t offset = 0;
    Position position;
    std::string text;
    std::size_t length = 0;
    std::size_t scanned = 0;
    LastKept last;
  };
  struct Site {
    std::size_t offset = 0;
    Position position;
    ShownTag shown;
    const WpCodeEntry* row = nullptr;
    LastKept last;
  };
  enum class HeaderState : std::uint8_t { First, Lines, Done };
  enum class Utf8Scan : std::uint8_t { Off, Scanning };

  // Enough of each joined bracket to decide it: the lookup of a tag reads
  // at most its first 20 characters, and a message shows at most 40.
  static constexpr std::size_t kJoinedKept = 256;

  std::string_view TextOf(const Piece& p) const { return stream_.Bytes(p.offset, p.length); }
  Position PositionOf(std::size_t offset) { return stream_.PositionOf(offset); }

  LastKept* LastAt(std::size_t offset) {
    for (auto& [at, last] : recent_) {
      if (at == offset) return &last;
    }
    recent_.emplace_back(offset, LastKept());
    return &recent_.back().second;
  }

  // At a place of this piece or the one before it.
  void Report(Severity severity, std::size_t offset, std::string message) {
    out_.Add(offset, PositionOf(offset), severity, std::move(message), LastAt(offset));
  }
  void Error(std::size_t offset, std::string message) { Report(Severity::Error, offset, std::move(message)); }
  void Warning(std::size_t offset, std::string message) { Report(Severity::Warning, offset, std::move(message)); }

  static std::string At(Position p) { return std::to_string(p.line) + ":" + std::to_string(p.column); }

  bool IsStem(std::string_view name) const {
    const auto before = [](std::string_view a, std::string_view b) {
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                          [](char x, char y) { return Fold(x) < Fold(y); });
    };
    const auto it = std::lower_bound(sortedStems_.begin(), sortedStems_.end(), name, before);
    return it != sortedStems_.end() && SameFolded(*it, name);
  }

  // A name the forward direction writes: a row's, or the advance row's
  // with one of the words its handler reads.
  bool IsTagName(const WpCodeEntry* row, std::string_view name) const {
    const std::string_view stem = rowStems_[row->id];
    // Most tags carry their own row's name.
    if (row->significantLength != 0 && !stem.empty() && SameFolded(stem, name)) return true;
    if (IsStem(name)) return true;
    return row->handler == WpHandleAdvance && name.size() > stem.size() &&
           SameFolded(name.substr(0, stem.size()), stem) && WpIsAdvanceWord(name.substr(stem.size()));
  }

  // The end tag of a code with text: its row's name in lower case.
  static std::string EndTagOf(const WpCodeEntry* row) {
    std::string name(WpNameView(*row));
    for (char& c : name) c = Fold(c);
    return name;
  }
  static std::string StartTagOf(const WpCodeEntry* row) {
    std::string name(WpNameView(*row));
    for (char& c : name) c = Upper(c);
    if (!name.empty()) name.back() = ':';
    return name + "...]";
  }

  // Hex digits of a payload: the first fault, reported at its column;
  // false when there is one.
  bool CheckHexDigits(const Piece& p, std::string_view digits, std::size_t at, std::string_view what) {
    // The digits stand in the text read: the bytes after them may be read too.
    const std::string_view readable = stream_.Bytes(p.offset + at, std::string_view::npos);
    const std::size_t size = readable.data() == digits.data() ? readable.size() : digits.size();
    if (const std::size_t k = FindFirst(digits.data(), 0, digits.size(), size, kNotHex); k != digits.size()) {
      Error(p.offset + at + k, "'" + Quoted(digits.substr(k, 1)) + "' is not a hex digit in " + std::string(what) +
                                   "; the digits 0-9 and a-f stand for the code's bytes: copy the tag back "
                                   "unchanged from the original tagged text");
      return false;
    }
    if (digits.size() % 2 != 0) {
      Error(p.offset + at + digits.size(),
            "odd number of hex digits (" + std::to_string(digits.size()) + ") in " + std::string(what) +
                "; every byte is two digits: a digit was deleted or typed, copy the tag back from the original");
      return false;
    }
    return true;
  }

  static std::vector<std::uint8_t> Bytes(std::string_view digits) {
    std::vector<std::uint8_t> bytes(digits.size() / 2);
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = ByteAt(digits, k);
    return bytes;
  }

  std::size_t Mark() const { return hasPrevious_ ? previous_.offset : 0; }

  // Nothing found from now on stands before this place.
  std::size_t Watermark() const {
    std::size_t w = Mark();
    auto lower = [&](std::size_t o) { w = std::min(w, o); };
    if (!open_.empty()) lower(open_.front().offset);
    if (!body_.open.empty()) lower(body_.open.front().offset);
    if (entry_) lower(entry_->offset);
    if (generic_) lower(generic_->offset);
    if (cont_) lower(cont_->offset);
    if (beforeTag_) lower(beforeTag_->offset);
    if (joined_) lower(joined_->offset);
    if (lineSize_) lower(lineSize_->offset);
    if (utf8_ == Utf8Scan::Scanning && firstUtf8_) lower(firstUtf8_->first);
    return w;
  }

  // Text runs and newlines change nothing but the count of a code's bytes
  // while nothing waits for the piece after them: whole lines of them are
  // passed over at once (the tabs, found ahead, stop them).
  bool NextPiece(Piece* p) {
    skippedFrom_ = kNone;
    if (stream_.MaySkipPlainLines() && !joined_ && !cont_ && !beforeTag_ && !generic_ && header_ == HeaderState::Done &&
        !out_.holding()) {
      PieceReader::PlainLines lines;
      if (stream_.SkipPlainLines(&previous_, &lines)) {
        hasPrevious_ = true;
        counted_ += lines.textBytes + lines.lines;
        skippedFrom_ = lines.first;
      }
    }
    return stream_.Next(p);
  }

  void TakePieces() {
    for (Piece p; NextPiece(&p);) {
      if (AtStop(p)) return;
      OnPiece(p);
    }
  }

  // A part stops at the first of its stops that the piece p reaches where
  // the check stands as it does at the start of a text: a piece begins
  // there (or plain lines passed over reach across it), and nothing is open
  // or waits. The part after it then gives what this one would. Past a stop
  // it could not stop at, it hands over to that part at the first line
  // start near it where both stand so.
  bool AtStop(const Piece& p) {
    if (own_ != nullptr && !published_) RecordSync(p);
    while (stop_ < stops_.size() && p.offset >= stops_[stop_]) {
      const std::size_t at = stops_[stop_];
      const bool boundary = p.offset == at || (skippedFrom_ != kNone && skippedFrom_ <= at);
      if (boundary && AtTopLevel()) return Stop(at, {stop_, nullptr});
      // The scan reads on to the next stop before the bytes it has not read are let go.
      ++stop_;
      ScanAhead();
      syncing_ = true;
    }
    if (syncing_ && stop_ != 0) {
      PartSync& next = *later_[stop_ - 1];
      if (p.offset >= next.windowEnd()) {
        syncing_ = false;
      } else if (AtLineStart(p) && AtTopLevel()) {
        if (const SyncPoint* point = next.Find(p.offset)) return Stop(p.offset, {stop_ - 1, point});
      }
    }
    return false;
  }

  bool Stop(std::size_t at, Handover handover) {
    stopped_ = true;
    end_ = at;
    handover_ = handover;
    ScanUtf8(at);
    PublishSync();
    return true;
  }

  bool AtLineStart(const Piece& p) const { return p.offset == start_ || stream_.Bytes(p.offset - 1, 1) == "\n"; }

  // The places of this part's start where the part before may hand over.
  void RecordSync(const Piece& p) {
    if (p.offset >= own_->windowEnd()) {
      PublishSync();
      return;
    }
    if (AtLineStart(p) && AtTopLevel()) {
      own_->Add({p.offset, out_.passed(), out_.totals()});
    }
  }

  bool AtTopLevel() const {
    const auto none = [](const Scope& scope) {
      return scope.open.empty() &&
             std::all_of(scope.warned.begin(), scope.warned.end(), [](const auto& w) { return w.second == 0; });
    };
    return stream_.reader().AtTopLevel() && header_ == HeaderState::Done && open_.empty() && none(body_) && !entry_ &&
           !generic_ && !cont_ && !beforeTag_ && !joined_ && !lineSize_;
  }

  // The UTF-8 scan of a part reads its own bytes only.
  std::size_t ScanLimit() const { return stop_ < stops_.size() ? stops_[stop_] : kNone; }

  void OnPiece(const Piece& p) {
    if (!recent_.empty()) std::erase_if(recent_, [&](const auto& r) { return r.first < Mark(); });
    ScanJoined();
    if (cont_) {
      // A box's last line, checked with its end tag.
      const bool boxTrailer = p.kind == PieceKind::Tag && p.role == TagRole::End && p.partner == cont_->at &&
                              FamilyOf(p.row) == CodeFamily::Box;
      if (!boxTrailer) ContWithoutCode();
      cont_.reset();
    }
    if (beforeTag_ && p.offset >= beforeTag_->at) {
      // The bracket escape [SFUNC:5b] is no code: the forward direction
      // writes "[Cntr[SFUNC:5b]..." for text.
      if (p.offset == beforeTag_->at && p.kind == PieceKind::Tag && !SameFolded(TextOf(p), "[SFUNC:5b]")) {
        out_.Add(beforeTag_->offset, beforeTag_->position, Severity::Error, std::move(beforeTag_->message),
                 LastAt(beforeTag_->offset));
      }
      beforeTag_.reset();
    }
    if (generic_) {
      Generic& g = *generic_;
      // Continuation lines follow directly while the code is not complete.
      if (p.kind == PieceKind::Tag && p.row->id == WP_ID_CONT && p.role == TagRole::Plain &&
          (!g.digitsOk || g.count < 4 + g.length)) {
        TakeContinuation(p);
        Done(p);
        return;
      }
      FinishGeneric();
    }
    bool headerPiece = false;
    if (header_ == HeaderState::First) {
      headerPiece = StartHeader(&p);
    } else if (header_ == HeaderState::Lines) {
      headerPiece = p.kind == PieceKind::Tag && p.row->id == WP_ID_SDOCHEAD;
      if (headerPiece) {
        CheckHeaderLine(p);
      } else {
        EndHeader(p.offset);
      }
    }
    if (out_.holding()) out_.Release(Watermark());
    switch (p.kind) {
      case PieceKind::Text:
        CheckTextRun(p);
        counted_ += doubleByte_ ? p.length * 2 : p.length;
        break;
      case PieceKind::Newline:
        if (!p.dropped) counted_ += 1;
        break;
      case PieceKind::Bracket: CheckBracket(p); break;
      case PieceKind::EntryText: break;
      case PieceKind::Tag: OnTag(p, headerPiece); break;
    }
    Done(p);
  }

  void OnTag(const Piece& p, bool headerPiece) {
    if (p.role == TagRole::Start) {
      OpenCode code;
      code.offset = p.offset;
      code.position = PositionOf(p.offset);
      code.row = p.row;
      code.shown = ShownTag(TextOf(p));
      open_.push_back(std::move(code));
    }
    if (p.role == TagRole::EntryStart) {
      entry_ = Site{p.offset, PositionOf(p.offset), ShownTag(TextOf(p)), p.row, LastKept()};
    }
    CheckTag(p, headerPiece);
    if (p.role == TagRole::Plain) TrackAttributes(p);
    // What may be reported at the tag's place later learns what stands there.
    if (p.role == TagRole::Start) open_.back().last = *LastAt(p.offset);
    if (p.role == TagRole::EntryStart) entry_->last = *LastAt(p.offset);
    if (generic_ && generic_->offset == p.offset) generic_->last = *LastAt(p.offset);
    if (p.role == TagRole::End) CloseCode(p);
    if (p.role == TagRole::EntryEnd) entry_.reset();
  }

  void Done(const Piece& p) {
    previous_ = p;
    hasPrevious_ = true;
  }

  // The check of the encoding reads the bytes given ahead of the pieces
  // (so nothing it finds stands before a piece already read), all but the
  // last three until the text ends: a sequence is read whole.
  void ScanAhead() {
    if (!markChecked_ && (stream_.end() >= 3 || stream_.final())) {
      markChecked_ = true;
      if (utf8_ == Utf8Scan::Scanning && stream_.Bytes(0, 3) == "\xEF\xBB\xBF") {
        out_.AddLast(0, PositionOf(0), Severity::Warning,
                     "the text begins with a UTF-8 byte-order mark, but code page " +
                         std::to_string(options_.codePage) +
                         " is single-byte: save the text in that code page (not UTF-8) in your editor");
        utf8_ = Utf8Scan::Off;
      }
    }
    const std::size_t end = stream_.end();
    ScanUtf8(std::min(ScanLimit(), stream_.final() ? end : end - std::min<std::size_t>(end, 3)));
  }

  // Valid UTF-8 sequences of two bytes or more, and no invalid byte: an
  // editor saved the text as UTF-8. Read up to until, a sequence that
  // starts before it whole.
  void ScanUtf8(std::size_t until) {
    if (utf8_ != Utf8Scan::Scanning) return;
    const std::size_t limit = std::min<std::size_t>(stream_.end(), INT32_MAX);
    if (utf8At_ >= std::min(until, limit)) return;
    const std::string_view bytes = stream_.Bytes(utf8At_, limit - utf8At_);
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int32_t>(bytes.size());
    const auto stop = static_cast<std::int32_t>(std::min(until, limit) - utf8At_);
    std::int32_t i = 0;
    while (i < stop) {
      i = static_cast<std::int32_t>(FindFirst(bytes.data(), static_cast<std::size_t>(i), static_cast<std::size_t>(stop),
                                              bytes.size(), [](const auto& c) { return c < 0; }));
      if (i == stop) break;
      const std::int32_t start = i;
      UChar32 c = 0;
      U8_NEXT(s, i, length, c);
      if (c < 0) {
        utf8_ = Utf8Scan::Off;
        return;
      }
      if (!firstUtf8_) {
        const std::size_t at = utf8At_ + static_cast<std::size_t>(start);
        firstUtf8_ = {at, PositionOf(at)};
      }
    }
    utf8At_ += static_cast<std::size_t>(i);
  }

  void AtEnd() {
    ScanJoined();
    joined_.reset();
    beforeTag_.reset();
    if (cont_) ContWithoutCode();
    cont_.reset();
    if (generic_) FinishGeneric();
    if (header_ == HeaderState::First) StartHeader(nullptr);
    if (header_ == HeaderState::Lines) EndHeader(stream_.end());
    for (OpenCode& code : open_) WarnOpenAttributes(&code.attributes, "before the end of the text");
    WarnOpenAttributes(&body_, "before the end of the text");
    if (entry_) {
      out_.Add(entry_->offset, entry_->position, Severity::Error,
               entry_->shown.str() +
                   " starts an entry whose text has no end tag before the end of the text; "
                   "add " +
                   EndTagOf(entry_->row) + " after the entry's text",
               &entry_->last);
    }
    for (OpenCode& code : open_) {
      out_.Add(code.offset, code.position, Severity::Error,
               code.shown.str() + " is never closed: its end tag " + EndTagOf(code.row) +
                   " is missing, so everything after it would become its text; put the end tag back where "
                   "the code's text ends",
               &code.last);
    }
    ScanUtf8(stream_.end());
    // The parts of a text are told it once they are all read.
    if (!inPart_ && utf8_ == Utf8Scan::Scanning && firstUtf8_) {
      out_.AddLast(firstUtf8_->first, firstUtf8_->second, Severity::Warning, Utf8Warning(options_.codePage));
    }
  }

  // The document header line, first, and the prefix lines after it; false
  // when the piece is no header line.
  bool StartHeader(const Piece* p) {
    const bool headFirst = p != nullptr && p->kind == PieceKind::Tag && p->offset == 0 && p->row->id == WP_ID_DOCHEAD;
    if (!headFirst) {
      header_ = HeaderState::Done;
      Error(0,
            "the text does not begin with its [WPDOCHEAD:...] line, the document's header; copy the first lines "
            "([WPDOCHEAD:...] and every [WPSDOCHEAD:...]) back unchanged from the original tagged text");
      return false;
    }
    header_ = HeaderState::Lines;
    const Piece& head = *p;
    if (const auto payload = PayloadOf(TextOf(head));
        payload && CheckHexDigits(head, payload->first, payload->second, "the [WPDOCHEAD:] line")) {
      const std::vector<std::uint8_t> bytes = Bytes(payload->first);
      if (bytes.size() != WP5_HEADER_SIZE) {
        Error(head.offset, "the [WPDOCHEAD:] line holds " + std::to_string(bytes.size()) + " bytes, " +
                               std::to_string(WP5_HEADER_SIZE) +
                               " expected: it was cut or changed; copy it back unchanged from the original");
      } else if (!std::equal(WP5_IDENTIFICATION.begin(), WP5_IDENTIFICATION.end(), bytes.begin())) {
        Error(head.offset,
              "the [WPDOCHEAD:] line does not start with ff575043, the mark of a WordPerfect document; "
              "copy it back unchanged from the original");
      } else if (bytes[WP5_HEADER_PRODUCT_TYPE] != WP5_PRODUCT_WORDPERFECT ||
                 bytes[WP5_HEADER_MAJOR_VERSION] > WP5_MAX_MAJOR_VERSION || bytes[WP5_HEADER_ENCRYPTION_KEY] != 0 ||
                 bytes[WP5_HEADER_ENCRYPTION_KEY + 1] != 0) {
        Error(head.offset,
              "the [WPDOCHEAD:] line was changed: its product, version or password bytes are not "
              "those of a document this system wrote; copy it back unchanged from the original");
      } else {
        const std::uint8_t* pointer = bytes.data() + WP5_HEADER_DOCUMENT_AREA;
        const std::size_t area = pointer[0] | (pointer[1] << 8) | (pointer[2] << 16) | (std::size_t{pointer[3]} << 24);
        if (area >= WP5_HEADER_SIZE) {
          prefixBytes_ = area - WP5_HEADER_SIZE;
          headerKnown_ = true;
        }
      }
    }
    return true;
  }

  // A prefix line. Its length is checked against the header's only when
  // the count of lines agrees, which the header's end tells: the first
  // fault waits for it.
  void CheckHeaderLine(const Piece& line) {
    ++headerLines_;
    const auto payload = PayloadOf(TextOf(line));
    if (!payload || !CheckHexDigits(line, payload->first, payload->second, "a [WPSDOCHEAD:] line")) return;
    const std::size_t n = payload->first.size() / 2;
    const std::size_t expected = std::min(kPrefixLineBytes, prefixBytes_ - std::min(headerHeld_, prefixBytes_));
    if (headerKnown_ && !lineSizeFound_ && n != expected) {
      lineSizeFound_ = true;
      lineSize_ = Waiting{line.offset, PositionOf(line.offset), 0,
                          "this [WPSDOCHEAD:] line holds " + std::to_string(n) + " bytes, " + std::to_string(expected) +
                              " expected: it was cut or changed; copy the header lines back unchanged from the "
                              "original"};
    }
    headerHeld_ += n;
  }

  // The header lines end before offset.
  void EndHeader(std::size_t at) {
    header_ = HeaderState::Done;
    const std::size_t expectedLines = (prefixBytes_ + kPrefixLineBytes - 1) / kPrefixLineBytes;
    if (headerKnown_ && headerLines_ != expectedLines) {
      lineSize_.reset();
      Error(at, "the header says " + std::to_string(expectedLines) + " [WPSDOCHEAD:] lines follow it, but " +
                    std::to_string(headerLines_) +
                    " do: header lines are missing, added or were moved; copy them back unchanged from the "
                    "original, directly after the [WPDOCHEAD:] line");
      return;
    }
    if (lineSize_) {
      LastKept none;
      out_.Add(lineSize_->offset, lineSize_->position, Severity::Error, std::move(lineSize_->message), &none);
      lineSize_.reset();
    }
  }

  void CheckTextRun(const Piece& p) {
    // The tabs of the text, found ahead of the pieces; those in other
    // pieces are passed over. Nothing else is reported at a tab: its
    // warning needs no place kept.
    const std::size_t end = p.offset + p.length;
    while (tab_ < end) {
      if (tab_ >= p.offset) {
        out_.Add(tab_, PositionOf(tab_), Severity::Warning,
                 "a tab character is dropped by the conversion back; use the [Tab] tag of the "
                 "original, or a space",
                 nullptr);
      }
      FindTab(tab_ + 1);
    }
  }

  // The next tab from offset on in the bytes given so far (those before
  // the piece before the current one are read already).
  void FindTab(std::size_t from) {
    from = std::max(from, stream_.begin());
    const std::string_view bytes = stream_.Bytes(from, std::string_view::npos);
    const std::size_t k = FindFirst(bytes.data(), 0, bytes.size(), [](const auto& c) { return c == '\t'; });
    tab_ = k == bytes.size() ? kNone : from + k;
    tabFrom_ = from + k;
  }

  // A closed bracket the lookup does not find, or one not closed on its line.
  void CheckBracket(const Piece& p) {
    const std::string_view fragment = stream_.Bytes(p.offset, p.reach);
    if (p.reason == BracketReason::NotFound) {
      const std::string_view name = NameOf(fragment);
      if (name.size() < 2 || std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) return;
      const std::size_t limit = name.size() <= 4 ? 1 : 2;
      const std::string* best = nullptr;
      std::size_t bestDistance = limit + 1;
      for (const std::string& stem : stems_) {
        // Lengths further apart than the limit are further apart in edits.
        if (name.size() > stem.size() + limit || stem.size() > name.size() + limit) continue;
        const std::size_t d = EditDistance(name, stem);
        if (d < bestDistance) {
          bestDistance = d;
          best = &stem;
        }
      }
      if (best != nullptr) {
        std::string suggestion = *best;
        const bool upper = std::none_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        const bool lower = std::none_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
        for (char& c : suggestion) c = upper ? Upper(c) : lower ? Fold(c) : c;
        Warning(p.offset, Shown(fragment) + " is no tag and stays text; did you mean [" + suggestion +
                              (fragment.find(':') != std::string_view::npos ? ":...]" : "]") + "?");
        return;
      }
      const bool capitals = std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '/' || c == '_';
      });
      if (capitals && fragment.find(':') != std::string_view::npos) {
        Warning(p.offset, Shown(fragment) +
                              " looks like a tag but is none and stays text; if it was a tag, copy it "
                              "back from the original");
      }
      return;
    }
    const bool beforeNext = p.reason == BracketReason::NextBracket;
    if (p.reason != BracketReason::EndOfLine && !beforeNext) return;
    // Not closed on its line: a tag the line end cut in two, or one whose
    // "]" was deleted before the next tag.
    std::string_view cut = fragment.substr(0, fragment.size() - 1);
    if (!cut.empty() && cut.back() == '\r') cut.remove_suffix(1);
    std::string candidate(cut);
    const std::string_view name = NameOf(candidate);
    const bool tagName = !name.empty() && IsStem(name);
    if (tagName && WpMatchTagText((candidate + "]").data(), candidate.size() + 1) != nullptr) {
      std::string message = Shown(candidate) +
                            " has no closing ']' on its line, so it is read as text; put the ']' back at the end "
                            "of the tag";
      const std::size_t at = p.offset + candidate.size();
      if (!beforeNext) {
        Error(at, std::move(message));
        return;
      }
      // Only when a code's tag starts at the "[" that stopped it.
      beforeTag_ = Waiting{at, PositionOf(at), p.offset + fragment.size() - 1, std::move(message)};
      return;
    }
    if (beforeNext) return;
    joined_ = Joined{p.offset, PositionOf(p.offset), candidate + " ", 0, p.offset + fragment.size(), *LastAt(p.offset)};
    joined_->length = joined_->text.size();
    ScanJoined();
  }

  // The next line of a bracket not closed on its line, as far as the text
  // read so far goes: up to the first "[", "]", CR or LF.
  void ScanJoined() {
    if (!joined_) return;
    Joined& j = *joined_;
    const std::string_view more = stream_.Bytes(j.scanned, stream_.end() - std::min(j.scanned, stream_.end()));
    const std::size_t close = more.find_first_of("[]\r\n");
    const std::string_view taken = more.substr(0, close == std::string_view::npos ? more.size() : close + 1);
    j.text.append(taken.substr(0, kJoinedKept - std::min(kJoinedKept, j.text.size())));
    j.length += taken.size();
    j.scanned += taken.size();
    if (close == std::string_view::npos) {
      if (stream_.final()) joined_.reset();
      return;
    }
    const bool closed = more[close] == ']';
    if (closed) {
      // The lookup and the message read no further than the bytes kept.
      const WpCodeEntry* row = WpMatchTagText(j.text.data(), j.text.size());
      if (row != nullptr && IsStem(NameOf(j.text))) {
        out_.Add(j.offset, j.position, Severity::Error,
                 "the tag " + Shown(j.text) +
                     " is broken over two lines, so it is read as text; join its two lines into one",
                 &j.last);
      }
    }
    joined_.reset();
  }

  void CheckTag(const Piece& p, bool headerPiece) {
    const std::string_view tag = TextOf(p);
    const CodeFamily family = FamilyOf(p.row);
    if (p.role == TagRole::EntryEnd) {
      // An entry opened by words in brackets is reported there, once.
      if (entry_ && wordsAt_ == entry_->offset) return;
      if (!SameFolded(tag, EndTagOf(p.row))) {
        Error(p.offset, "the entry's end tag should be " + EndTagOf(p.row) + ", but the " + std::to_string(tag.size()) +
                            " characters '" + Quoted(tag) +
                            "' after its text are dropped in its place; a '[' cannot stand in an entry's text");
      }
      return;
    }
    if (family == CodeFamily::DocHead && !headerPiece) {
      Error(p.offset, Shown(tag) +
                          " belongs to the header lines at the top of the text, but stands here: it was moved or "
                          "copied; put the header lines back in their place, unchanged");
      return;
    }
    if (family == CodeFamily::DocHead) return;  // checked with the header
    if (!IsTagName(p.row, NameOf(tag))) {
      std::string kept(tag);
      kept.replace(0, 1, "[SFUNC:5b]");
      wordsAt_ = p.offset;
      Error(p.offset, Shown(tag) + " is read as the code [" + std::string(StemOf(*p.row)) +
                          "] and its words are lost; to keep it as text write " + Shown(kept));
      return;
    }
    switch (p.role) {
      case TagRole::StrayEnd: StrayEnd(p); return;
      case TagRole::Start: CheckStart(p); return;
      case TagRole::End: CheckEnd(p); return;
      case TagRole::EntryStart:
        if (tag.size() > 1 && tag[1] >= 'a' && tag[1] <= 'z') {
          Error(p.offset, Shown(tag) +
                              " is an end tag with no start: the text after it up to the next tag is "
                              "taken for an entry; delete it, or put back the start tag before it");
        }
        return;
      default: break;
    }
    if (family == CodeFamily::Generic) {
      CheckGeneric(p);
      return;
    }
    CheckFixedPayload(p);
  }

  void CheckFixedPayload(const Piece& p) {
    const std::string_view tag = TextOf(p);
    const auto payload = PayloadOf(tag);
    if (!payload) return;
    std::size_t expected = 0;
    std::string what;
    if (p.row->id == WP_ID_SFUNC) {
      expected = 1;
      what = "[SFUNC:]";
    } else if (p.row->id == WP_ID_FFUNC) {
      if (!CheckHexDigits(p, payload->first, payload->second, "this code")) return;
      const std::string_view digits = payload->first;
      if (digits.empty() || ByteAt(digits, 0) < 0xC0 || ByteAt(digits, 0) > 0xCF) {
        Error(p.offset + payload->second, "the first byte of " + Shown(tag) +
                                              " must be a fixed-length code c0..cf; copy the tag back from the "
                                              "original");
        return;
      }
      expected = 1 + Wp5FixedLength(ByteAt(digits, 0));
      what = "[FFUNC:" + Quoted(payload->first.substr(0, 2)) + "]";
    } else if (p.row->id == WP_ID_CHAR) {
      expected = kCharacterBytes;
      what = "[Char:]";
    } else if (FamilyOf(p.row) == CodeFamily::Other) {
      return;  // readable payloads: read by their own handlers
    }
    if (!CheckHexDigits(p, payload->first, payload->second, "this code")) return;
    const std::size_t n = payload->first.size() / 2;
    if (n != expected) {
      Error(p.offset + payload->second, Shown(tag) + " holds " + std::to_string(n) + " bytes, but a " + what +
                                            " code holds " + std::to_string(expected) +
                                            "; copy the tag back unchanged from the original");
      return;
    }
    if (p.row->id == WP_ID_CHAR) {
      const std::string_view digits = payload->first;
      if (ByteAt(digits, 0) != WP5_EXTENDED_CHARACTER || ByteAt(digits, 3) != WP5_EXTENDED_CHARACTER) {
        Error(p.offset + payload->second,
              Shown(tag) + " must begin and end with c0; copy the tag back unchanged from the original");
      }
    }
  }

  // A generic tag: its digits and head now, its continuation lines as they
  // come, then the length they agree on and its trailer.
  void CheckGeneric(const Piece& p) {
    const std::string_view tag = TextOf(p);
    const auto payload = PayloadOf(tag);
    if (p.row->id == WP_ID_CONT) {
      // A box's last line, checked with its end tag, which comes next.
      cont_ = Waiting{p.offset, PositionOf(p.offset), p.parent, {}};
      return;
    }
    if (!payload) return;
    Generic g;
    g.offset = p.offset;
    g.position = PositionOf(p.offset);
    g.shown = ShownTag(tag);
    g.digitsOk = CheckHexDigits(p, payload->first, payload->second, "this code");
    if (g.digitsOk) Take(&g, payload->first);
    if (g.digitsOk && g.count < 4) {
      Error(p.offset + payload->second,
            Shown(tag) + " is too short to hold its code's head; copy the tag back from the original");
      g.digitsOk = false;
    }
    g.length = g.digitsOk ? static_cast<std::size_t>(g.head[2] | (g.head[3] << 8)) : 0;
    g.lastOffset = g.offset;
    g.lastPosition = g.position;
    generic_ = std::move(g);
  }

  void TakeContinuation(const Piece& cont) {
    Generic& g = *generic_;
    g.lastOffset = cont.offset;
    g.lastPosition = PositionOf(cont.offset);
    const auto more = PayloadOf(TextOf(cont));
    if (!more || !CheckHexDigits(cont, more->first, more->second, "this [Cont:] line")) {
      g.digitsOk = false;
      return;
    }
    if (!g.digitsOk) return;
    Take(&g, more->first);
  }

  // The bytes of a line of a generic code (its digits checked).
  static void Take(Generic* g, std::string_view digits) {
    const std::size_t n = digits.size() / 2;
    for (std::size_t k = 0; g->count + k < g->head.size() && k < n; ++k) g->head[g->count + k] = ByteAt(digits, k);
    const std::size_t last = std::min(n, g->tail.size());
    std::copy(g->tail.begin() + static_cast<std::ptrdiff_t>(last), g->tail.end(), g->tail.begin());
    for (std::size_t k = 0; k < last; ++k) g->tail[g->tail.size() - last + k] = ByteAt(digits, n - last + k);
    g->count += n;
  }

  void FinishGeneric() {
    Generic g = std::move(*generic_);
    generic_.reset();
    if (!g.digitsOk) return;
    const std::size_t held = g.count - 4;
    if (held != g.length) {
      out_.Add(g.offset, g.position, Severity::Error,
               g.shown.str() + " says its code is " + std::to_string(g.length) + " bytes long, but it and its " +
                   "[Cont:] lines hold " + std::to_string(held) +
                   ": digits or lines were lost or added; copy the code back unchanged from the original",
               &g.last);
      return;
    }
    if (g.length >= WP5_TRAILER_SIZE) {
      const auto& tail = g.tail;
      if (static_cast<std::size_t>(tail[0] | (tail[1] << 8)) != g.length || tail[2] != g.head[1] ||
          tail[3] != g.head[0]) {
        out_.Add(g.lastOffset, g.lastPosition, Severity::Error,
                 "the last bytes of " + g.shown.str() +
                     " do not repeat its length, subcode and code as a code's end must; copy the "
                     "code back unchanged from the original",
                 g.lastOffset == g.offset ? &g.last : LastAt(g.lastOffset));
      }
    }
  }

  void ContWithoutCode() {
    out_.Add(cont_->offset, cont_->position, Severity::Error,
             "a [Cont:...] line continues the code on the line before it, but none stands there: "
             "lines were moved or deleted; copy the code's lines back together from the original",
             LastAt(cont_->offset));
  }

  void StrayEnd(const Piece& p) {
    const std::string_view tag = TextOf(p);
    if (p.parent == kNoPiece) {
      Error(p.offset, Shown(tag) + " ends a code that was never started: there is no " + StartTagOf(p.row) +
                          " before it, so its text joins the text around it; put back the start tag from the "
                          "original, or delete this end tag");
      return;
    }
    const OpenCode& open = open_.back();
    Error(p.offset, Shown(tag) + " closes a code of another kind: the open one is " + open.shown.str() + " from " +
                        At(open.position) + ", which " + EndTagOf(open.row) +
                        " must close first; the end tags are out of order or one is missing");
  }

  void CheckStart(const Piece& p) {
    const std::string_view tag = TextOf(p);
    if (p.depth >= WP_MAX_EMBED_DEPTH) {
      Error(p.offset, Shown(tag) + " stands inside " + std::to_string(p.depth) +
                          " codes with text, one inside the other; at most " + std::to_string(WP_MAX_EMBED_DEPTH) +
                          " can nest: end tags are missing before it");
    }
    const auto payload = PayloadOf(tag);
    std::size_t head = 0;
    if (p.row->code == WP5_NOTE_GROUP) {
      if (!CheckHexDigits(p, payload->first, payload->second, "this note's head")) return;
      const std::string_view digits = payload->first;
      const std::size_t size = digits.size() / 2;
      std::size_t expected = WP5_ENDNOTE_HEAD_SIZE;
      if (p.row->subcode == WP5_FOOTNOTE) {
        const int rest = size > WP5_FOOTNOTE_COUNT ? Wp5FootnoteHeadRest(ByteAt(digits, WP5_FOOTNOTE_COUNT)) : 0;
        expected = WP5_FOOTNOTE_FIXED_HEAD + static_cast<std::size_t>(rest > 0 ? rest : 0);
      }
      head = size;
      if (size != expected) {
        Error(p.offset + payload->second, Shown(tag) + " holds " + std::to_string(size) +
                                              " bytes of head, but its code needs " + std::to_string(expected) +
                                              "; copy the start tag back unchanged from the original");
      }
    } else if (FamilyOf(p.row) == CodeFamily::Box) {
      if (!CheckHexDigits(p, payload->first, payload->second, "this box's head")) return;
      const std::size_t size = payload->first.size() / 2;
      head = WP5_BOX_HEAD_SIZE;
      if (size != kBoxPrefixBytes + WP5_BOX_HEAD_SIZE) {
        Error(p.offset + payload->second, Shown(tag) + " holds " + std::to_string(size) +
                                              " bytes, but a box's start tag holds " +
                                              std::to_string(kBoxPrefixBytes + WP5_BOX_HEAD_SIZE) +
                                              "; copy the start tag back unchanged from the original");
      }
    } else {
      // Headers, footers and comments carry decimal numbers.
      const std::string_view digits = payload->first;
      const bool comment = p.row->code == WP5_MISCELLANEOUS_GROUP && p.row->subcode == WP5_COMMENT;
      const bool ok = !digits.empty() && std::all_of(digits.begin(), digits.end(), [&](char c) {
        return (c >= '0' && c <= '9') || (comment && c == ' ');
      });
      if (!ok) {
        Error(p.offset + payload->second, Shown(tag) + " should hold " + (comment ? "two numbers" : "a number") +
                                              " after its ':'; copy the start tag back unchanged from the original");
      }
    }
    // The converted text is at least its text bytes, counted up to the end
    // tag: more than a code holds is too long, whatever else it holds.
    OpenCode& code = open_.back();
    code.measured = true;
    code.head = head;
    code.countedAtStart = counted_;
  }

  void CheckEnd(const Piece& end) {
    if (FamilyOf(end.row) != CodeFamily::Box) return;
    // A box's last line is its trailer, which the conversion back drops.
    const Piece* before = hasPrevious_ ? &previous_ : nullptr;
    const bool trailer = before != nullptr && before->kind == PieceKind::Tag && before->row->id == WP_ID_CONT &&
                         before->parent == end.partner;
    if (!trailer) {
      Error(end.offset, "the box closed here has no [Cont:...] line before " + EndTagOf(end.row) +
                            ": its last line was changed or deleted, and the box would lose the last bytes of its "
                            "text; copy the [Cont:...] line back from the original, on its own line");
      return;
    }
    const auto payload = PayloadOf(TextOf(*before));
    if (!payload || !CheckHexDigits(*before, payload->first, payload->second, "the box's [Cont:] line")) return;
    const std::string_view digits = payload->first;
    if (digits.size() / 2 != WP5_TRAILER_SIZE || ByteAt(digits, 2) != end.row->subcode ||
        ByteAt(digits, 3) != end.row->code) {
      Error(before->offset, "the box's last line " + Shown(TextOf(*before)) +
                                " should hold its length, subcode and code (4 bytes); copy it back unchanged "
                                "from the original");
    }
  }

  // The end tag of the innermost open code: what its text left open, and
  // whether its text is longer than a code holds.
  void CloseCode(const Piece& end) {
    OpenCode code = std::move(open_.back());
    open_.pop_back();
    WarnOpenAttributes(&code.attributes, "before the end of the text");
    if (!code.measured) return;
    const std::size_t bytes = code.head + (counted_ - code.countedAtStart);
    if (bytes > MaxCodeData()) {
      out_.Add(code.offset, code.position, Severity::Error,
               "the text of " + code.shown.str() + " up to " + EndTagOf(code.row) + " at " +
                   At(PositionOf(end.offset)) + " is too long: it makes at least " + std::to_string(bytes) +
                   " bytes, and one code holds at most " + std::to_string(MaxCodeData()) +
                   "; shorten it or split it into two",
               &code.last);
    }
  }

  static std::string OnTagOf(const WpCodeEntry* row) {
    std::string on = "[" + std::string(StemOf(*row)) + "]";
    for (char& c : on) c = Upper(c);
    return on;
  }

  void WarnOpenAttributes(Scope* scope, std::string_view where) {
    for (const OpenAttribute& a : scope->open) {
      const std::string on = OnTagOf(a.row);
      std::string off = on;
      for (char& c : off) c = Fold(c);
      out_.Add(a.offset, a.position, Severity::Warning,
               on + " is not switched off by " + off + " " + std::string(where) +
                   ", so the rest of the text keeps the attribute; add " + off + " where it should end, or delete " +
                   on,
               nullptr);
      auto warned =
          std::find_if(scope->warned.begin(), scope->warned.end(), [&](const auto& w) { return w.first == a.row; });
      if (warned == scope->warned.end()) {
        scope->warned.emplace_back(a.row, 1);
      } else {
        ++warned->second;
      }
    }
    scope->open.clear();
  }

  void TrackAttributes(const Piece& p) {
    Scope& scope = p.parent == kNoPiece || open_.empty() ? body_ : open_.back().attributes;
    std::vector<OpenAttribute>& open = scope.open;
    const std::string_view tag = TextOf(p);
    if (p.row->code == WP5_ATTRIBUTE_ON) {
      const bool on = tag.size() > 1 && tag[1] >= 'A' && tag[1] <= 'Z';
      if (on) {
        open.push_back({p.row, p.offset, PositionOf(p.offset)});
        return;
      }
      const auto it = std::find_if(open.rbegin(), open.rend(), [&](const OpenAttribute& a) { return a.row == p.row; });
      if (it == open.rend()) {
        // Warned of already: switched off late, but not out of the blue.
        const auto warned = std::find_if(scope.warned.begin(), scope.warned.end(),
                                         [&](const auto& w) { return w.first == p.row && w.second != 0; });
        if (warned != scope.warned.end()) {
          --warned->second;
          return;
        }
        Warning(p.offset, Shown(tag) +
                              " switches off an attribute that is not on here; delete it, or put its "
                              "start tag back");
        return;
      }
      if (it != open.rbegin()) {
        Warning(p.offset, Shown(tag) + " crosses " + OnTagOf(open.back().row) + " from " + At(open.back().position) +
                              ": switch attributes off in the reverse order they were switched on");
      }
      open.erase(std::next(it).base());
      return;
    }
    // The end of a paragraph: a hard return or a hard page.
    const std::uint8_t code = p.row->code;
    // 0x8C: the hard return that ends a line of centred or aligned text.
    const bool paragraphEnd = (code == WP5_HARD_RETURN || code == WP5_HARD_PAGE || code == 0x8C) && p.row->subcode == 0;
    if (paragraphEnd) WarnOpenAttributes(&scope, "before the end of its paragraph");
  }

  CheckOptions options_;
  bool doubleByte_;
  PieceStream stream_;
  Collector out_;
  std::array<std::string_view, WP_CODE_TABLE_SIZE> rowStems_{};  // StemOf each row, by id
  std::vector<std::string> stems_;                               // in the table's order, for the nearest name
  std::vector<std::string_view> sortedStems_;                    // the same in folded order, for lookups
  Piece previous_;
  bool hasPrevious_ = false;
  // What was last kept at the places of this piece and the one before.
  std::vector<std::pair<std::size_t, LastKept>> recent_;

  HeaderState header_ = HeaderState::First;
  bool headerKnown_ = false;
  std::size_t prefixBytes_ = 0;
  std::size_t headerLines_ = 0;
  std::size_t headerHeld_ = 0;
  bool lineSizeFound_ = false;
  std::optional<Waiting> lineSize_;

  std::vector<OpenCode> open_;
  Scope body_;
  // The text bytes and newlines read so far, for the length of a code's text.
  std::size_t counted_ = 0;
  std::optional<Site> entry_;
  std::optional<Generic> generic_;
  std::optional<Waiting> cont_;       // at: the parent of the line
  std::optional<Waiting> beforeTag_;  // at: the "[" after the bracket
  std::optional<Joined> joined_;
  std::size_t wordsAt_ = static_cast<std::size_t>(-1);  // the last tag reported as words in brackets

  // The next tab, or kNone for none in the bytes before tabFrom_.
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t tab_ = kNone;
  std::size_t tabFrom_ = 0;

  Utf8Scan utf8_ = Utf8Scan::Scanning;
  bool markChecked_ = false;  // whether the text begins with a byte-order mark
  std::size_t utf8At_ = 0;
  std::optional<std::pair<std::size_t, Position>> firstUtf8_;

  // A part of a text (CheckOnThreads): where it may stop, the next of them,
  // whether and where it stopped.
  bool inPart_ = false;
  std::vector<std::size_t> stops_;
  std::size_t stop_ = 0;
  bool stopped_ = false;
  std::size_t end_ = 0;
  Handover handover_;
  std::vector<PartSync*> later_;
  PartSync* own_ = nullptr;
  std::size_t start_ = 0;
  bool published_ = false;
  bool syncing_ = false;  // past a stop it could not stop at
  // The first piece of the plain lines the last NextPiece passed over.
  std::size_t skippedFrom_ = kNone;
};

std::size_t MaxCodeData() { return WP_MAX_CODE_DATA; }

TextCheck::TextCheck(const CheckOptions& options, DiagnosticSink sink)
    : checker_(std::make_unique<Checker>(options, std::move(sink))) {}
TextCheck::~TextCheck() = default;
void TextCheck::Add(std::string_view bytes) { checker_->Add(bytes); }
CheckTotals TextCheck::Finish() { return checker_->Finish(); }

std::vector<Diagnostic> CheckTaggedText(std::string_view text, const CheckOptions& options) {
  std::vector<Diagnostic> found;
  TextCheck check(options, [&](Diagnostic&& d) { found.push_back(std::move(d)); });
  // In parts, so that the check holds no second copy of a large text.
  constexpr std::size_t kPart = std::size_t{1} << 20;
  for (std::size_t at = 0; at < text.size(); at += kPart) check.Add(text.substr(at, kPart));
  check.Finish();
  return found;
}

std::optional<CheckTotals> CheckOnThreads(const CheckOptions& options, std::size_t size, const TextSource& source,
                                          std::size_t parts, const DiagnosticSink& sink, std::size_t* used) {
  // The part starts: the line start at or after each even share of the text.
  std::vector<std::size_t> starts{0};
  for (std::size_t k = 1; k < parts; ++k) {
    std::size_t at = std::max(starts.back(), size / parts * k);
    std::optional<std::size_t> lineStart;
    const bool read = source(at, [&](std::string_view block) {
      const std::size_t newline = block.find('\n');
      if (newline != std::string_view::npos) lineStart = at + newline + 1;
      at += block.size();
      return !lineStart;
    });
    if (!read) return std::nullopt;
    if (!lineStart || *lineStart >= size) break;
    starts.push_back(*lineStart);
  }
  const std::size_t n = starts.size();
  const auto endOf = [&](std::size_t k) { return k + 1 < n ? starts[k + 1] : size; };

  struct Part {
    PartPlan plan;
    std::unique_ptr<PartSync> sync;
    std::vector<Diagnostic> found;
    std::unique_ptr<Checker> checker;
    CheckTotals totals;
    std::size_t newlines = 0;
    bool read = true;
  };
  std::vector<Part> each(n);
  // A part's places to hand over at lie in the first half of it, within 1 MiB.
  constexpr std::size_t kSyncWindow = std::size_t{1} << 20;
  for (std::size_t k = 0; k < n; ++k) {
    each[k].sync = std::make_unique<PartSync>(starts[k] + std::min(kSyncWindow, (endOf(k) - starts[k]) / 2));
  }
  // Each part's work on a thread of its own, the first part's on this one.
  // Parts that get no thread (a limit on threads) are worked on here after
  // the first, their places to hand over at given as none, so that no part
  // waits for them.
  const auto onThreads = [&](const std::function<void(Part&, std::size_t)>& work) {
    std::vector<std::thread> threads;
    std::size_t started = 1;
    try {
      for (; started < n; ++started) threads.emplace_back([&, k = started] { work(each[k], k); });
    } catch (const std::system_error&) {
      for (std::size_t k = started; k < n; ++k) {
        if (each[k].checker) each[k].checker->PublishSync();
      }
    }
    work(each[0], 0);
    for (std::size_t k = started; k < n; ++k) work(each[k], k);
    for (std::thread& t : threads) t.join();
  };
  // The line each part starts on.
  onThreads([&](Part& part, std::size_t k) {
    if (k + 1 == n) return;
    std::size_t at = starts[k];
    part.read = source(at, [&](std::string_view block) {
      const std::size_t taken = std::min(block.size(), endOf(k) - at);
      part.newlines += static_cast<std::size_t>(std::count(block.begin(), block.begin() + taken, '\n'));
      at += taken;
      return at < endOf(k);
    });
  });
  std::size_t line = 1;
  for (std::size_t k = 0; k < n; ++k) {
    if (!each[k].read) return std::nullopt;
    Part& part = each[k];
    part.plan = {starts[k],
                 line,
                 std::vector<std::size_t>(starts.begin() + static_cast<std::ptrdiff_t>(k + 1), starts.end()),
                 {},
                 k == 0 ? nullptr : part.sync.get()};
    for (std::size_t j = k + 1; j < n; ++j) part.plan.later.push_back(each[j].sync.get());
    line += part.newlines;
    part.checker = std::make_unique<Checker>(
        options, [&found = part.found](Diagnostic&& d) { found.push_back(std::move(d)); }, &part.plan);
  }
  onThreads([&](Part& part, std::size_t) {
    part.read = source(part.plan.start, [&](std::string_view block) {
      part.checker->Add(block);
      return !part.checker->stopped();
    });
    if (part.read) part.totals = part.checker->Finish();
    part.checker->PublishSync();
  });

  // From the first part on, each part that stops hands over to a later one:
  // at its start, or at a place near it where both stood as at the start of
  // a text; what that one found before is left out.
  CheckTotals totals;
  std::vector<Diagnostic> found;
  bool utf8Off = false;
  bool utf8Seen = false;
  bool cut = false;
  std::size_t usedParts = 0;
  SyncPoint from;
  for (std::size_t k = 0;;) {
    Part& part = each[k];
    if (!part.read) return std::nullopt;
    ++usedParts;
    totals.errors += part.totals.errors - from.totals.errors;
    totals.warnings += part.totals.warnings - from.totals.warnings;
    const std::size_t skipped = std::min(from.passed, part.found.size());
    // A part that held the first diagnostics only may lack some after the place.
    if (from.passed != 0 && part.checker->passed() > part.found.size() &&
        found.size() + part.found.size() - skipped < options.limit) {
      cut = true;
    }
    found.insert(found.end(), std::make_move_iterator(part.found.begin() + static_cast<std::ptrdiff_t>(skipped)),
                 std::make_move_iterator(part.found.end()));
    utf8Off = utf8Off || part.checker->utf8Off();
    utf8Seen = utf8Seen || part.checker->firstUtf8().has_value();
    if (!part.checker->stopped()) break;
    const Handover& handover = part.checker->handover();
    from = handover.point != nullptr ? *handover.point : SyncPoint{};
    k += 1 + handover.part;
  }
  // The warning that the text looks like UTF-8 comes once the whole text
  // is read, where the check in one pass gives it: such a text (rare in a
  // code page) is checked so, as is one whose diagnostics fell short.
  if ((!utf8Off && utf8Seen) || cut) {
    TextCheck check(options, sink);
    const bool read = source(0, [&](std::string_view block) {
      check.Add(block);
      return true;
    });
    if (!read) return std::nullopt;
    if (used != nullptr) *used = 1;
    return check.Finish();
  }
  if (used != nullptr) *used = usedParts;
  std::size_t given = 0;
  for (Diagnostic& d : found) {
    if (given++ == options.limit) break;
    sink(std::move(d));
  }
  return totals;
}

std::string FormatDiagnostic(std::string_view file, const Diagnostic& d) {
  return std::string(file) + ":" + std::to_string(d.position.line) + ":" + std::to_string(d.position.column) + ": " +
         (d.severity == Severity::Error ? "error: " : "warning: ") + d.message;
}

}  // namespace zamwp_text
