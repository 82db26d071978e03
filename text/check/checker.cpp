#include "check/checker.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>

#include "backward/backward.h"
#include "handlers/handlers.h"
#include "handlers/text_codes.h"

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

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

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

class Checker {
 public:
  Checker(std::string_view text, const CheckOptions& options)
      : options_(options), read_(text, options.codePage == kDoubleByteCodePage) {
    for (const WpCodeEntry& row : WpCodeTable) {
      if (row.significantLength == 0) continue;
      const std::string_view stem = StemOf(row);
      if (!stem.empty()) stems_.emplace_back(stem);
    }
  }

  std::vector<Diagnostic> Run() {
    CheckHeader();
    CheckPieces();
    CheckOpenCodes();
    CheckEncoding();
    const auto before = [](const Diagnostic& a, const Diagnostic& b) {
      return a.position.line != b.position.line ? a.position.line < b.position.line
                                                : a.position.column < b.position.column;
    };
    std::stable_sort(out_.begin(), out_.end(), before);
    // One error a place: what follows from the first is not news.
    std::vector<Diagnostic> kept;
    for (Diagnostic& d : out_) {
      const bool repeat = !kept.empty() && kept.back().severity == Severity::Error && d.severity == Severity::Error &&
                          !before(kept.back(), d);
      if (!repeat) kept.push_back(std::move(d));
    }
    return kept;
  }

 private:
  const std::vector<Piece>& pieces() const { return read_.pieces(); }
  std::string_view TextOf(const Piece& p) const { return read_.TextOf(p); }

  void Report(Severity severity, std::size_t offset, std::string message) {
    out_.push_back({severity, read_.PositionOf(offset), std::move(message)});
  }
  void Error(std::size_t offset, std::string message) { Report(Severity::Error, offset, std::move(message)); }
  void Warning(std::size_t offset, std::string message) { Report(Severity::Warning, offset, std::move(message)); }

  std::string At(std::size_t offset) const {
    const Position p = read_.PositionOf(offset);
    return std::to_string(p.line) + ":" + std::to_string(p.column);
  }

  bool IsStem(std::string_view name) const {
    return std::any_of(stems_.begin(), stems_.end(), [&](const std::string& s) { return SameFolded(s, name); });
  }

  // A name the forward direction writes: a row's, or the advance row's
  // with one of the words its handler reads.
  bool IsTagName(const WpCodeEntry* row, std::string_view name) const {
    if (IsStem(name)) return true;
    const std::string_view stem = StemOf(*row);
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
    for (std::size_t k = 0; k < digits.size(); ++k) {
      if (!IsHex(digits[k])) {
        Error(p.offset + at + k, "'" + Quoted(digits.substr(k, 1)) + "' is not a hex digit in " + std::string(what) +
                                     "; the digits 0-9 and a-f stand for the code's bytes: copy the tag back "
                                     "unchanged from the original tagged text");
        return false;
      }
    }
    if (digits.size() % 2 != 0) {
      Error(p.offset + at + digits.size(),
            "odd number of hex digits (" + std::to_string(digits.size()) + ") in " + std::string(what) +
                "; every byte is two digits: a digit was deleted or typed, copy the tag back from the original");
      return false;
    }
    return true;
  }

  std::vector<std::uint8_t> Bytes(std::string_view digits) const {
    std::vector<std::uint8_t> bytes(digits.size() / 2);
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = WpHexToByte(Fold(digits[2 * k]), Fold(digits[2 * k + 1]));
    return bytes;
  }

  // The document header line and the prefix lines after it.
  void CheckHeader() {
    const auto& ps = pieces();
    const bool headFirst =
        !ps.empty() && ps[0].kind == PieceKind::Tag && ps[0].offset == 0 && ps[0].row->id == WP_ID_DOCHEAD;
    if (!headFirst) {
      Error(0,
            "the text does not begin with its [WPDOCHEAD:...] line, the document's header; copy the first lines "
            "([WPDOCHEAD:...] and every [WPSDOCHEAD:...]) back unchanged from the original tagged text");
      headerEnd_ = 0;
      return;
    }
    const Piece& head = ps[0];
    std::size_t prefixBytes = 0;
    bool known = false;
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
          prefixBytes = area - WP5_HEADER_SIZE;
          known = true;
        }
      }
    }
    // The prefix lines follow directly, each the head's own line.
    std::size_t end = 1;
    while (end < ps.size() && ps[end].kind == PieceKind::Tag && ps[end].row->id == WP_ID_SDOCHEAD) ++end;
    headerEnd_ = end;
    const std::size_t lines = end - 1;
    const std::size_t expectedLines = (prefixBytes + kPrefixLineBytes - 1) / kPrefixLineBytes;
    if (known && lines != expectedLines) {
      const std::size_t at = end < ps.size() ? ps[end].offset : read_.text().size();
      Error(at, "the header says " + std::to_string(expectedLines) + " [WPSDOCHEAD:] lines follow it, but " +
                    std::to_string(lines) +
                    " do: header lines are missing, added or were moved; copy them back unchanged from the "
                    "original, directly after the [WPDOCHEAD:] line");
      known = false;
    }
    std::size_t held = 0;
    for (std::size_t k = 1; k < end; ++k) {
      const Piece& line = ps[k];
      const auto payload = PayloadOf(TextOf(line));
      if (!payload || !CheckHexDigits(line, payload->first, payload->second, "a [WPSDOCHEAD:] line")) continue;
      const std::size_t n = payload->first.size() / 2;
      const std::size_t expected = std::min(kPrefixLineBytes, prefixBytes - std::min(held, prefixBytes));
      if (known && n != expected) {
        Error(line.offset, "this [WPSDOCHEAD:] line holds " + std::to_string(n) + " bytes, " +
                               std::to_string(expected) +
                               " expected: it was cut or changed; copy the header lines back unchanged from the "
                               "original");
        known = false;
      }
      held += n;
    }
  }

  void CheckPieces() {
    const auto& ps = pieces();
    for (std::size_t k = 0; k < ps.size(); ++k) {
      const Piece& p = ps[k];
      switch (p.kind) {
        case PieceKind::Text: CheckTextRun(p); break;
        case PieceKind::Newline: break;
        case PieceKind::Bracket: CheckBracket(p); break;
        case PieceKind::EntryText: break;
        case PieceKind::Tag: k = CheckTag(k); break;
      }
      if (p.kind == PieceKind::Tag && p.role == TagRole::Plain) TrackAttributes(p);
    }
    for (auto& [scope, open] : attributes_) {
      for (const OpenAttribute& a : open) {
        if (!a.warned) WarnOpenAttribute(a, "before the end of the text");
      }
    }
    if (read_.cutEntry() != kNoPiece) {
      const Piece& p = ps[read_.cutEntry()];
      Error(p.offset, Shown(TextOf(p)) +
                          " starts an entry whose text has no end tag before the end of the text; "
                          "add " +
                          EndTagOf(p.row) + " after the entry's text");
    }
  }

  void CheckTextRun(const Piece& p) {
    const std::string_view run = TextOf(p);
    for (std::size_t k = 0; k < run.size(); ++k) {
      if (run[k] == '\t') {
        Warning(p.offset + k,
                "a tab character is dropped by the conversion back; use the [Tab] tag of the "
                "original, or a space");
      }
    }
  }

  // Whether a tag of a code starts at offset. The bracket escape [SFUNC:5b]
  // is none: the forward direction writes "[Cntr[SFUNC:5b]..." for text.
  bool StartsCode(std::size_t offset) const {
    const auto& ps = pieces();
    const auto at = std::lower_bound(ps.begin(), ps.end(), offset,
                                     [](const Piece& piece, std::size_t o) { return piece.offset < o; });
    if (at == ps.end() || at->offset != offset || at->kind != PieceKind::Tag) return false;
    return !SameFolded(TextOf(*at), "[SFUNC:5b]");
  }

  // A closed bracket the lookup does not find, or one not closed on its line.
  void CheckBracket(const Piece& p) {
    const std::string_view text = read_.text();
    const std::string_view fragment = text.substr(p.offset, p.reach);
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
    const bool beforeTag = p.reason == BracketReason::NextBracket && StartsCode(p.offset + fragment.size() - 1);
    if (p.reason != BracketReason::EndOfLine && !beforeTag) return;
    // Not closed on its line: a tag the line end cut in two, or one whose
    // "]" was deleted before the next tag.
    std::string_view cut = fragment.substr(0, fragment.size() - 1);
    if (!cut.empty() && cut.back() == '\r') cut.remove_suffix(1);
    std::string candidate(cut);
    const std::string_view name = NameOf(candidate);
    const bool tagName = !name.empty() && IsStem(name);
    if (tagName && WpMatchTagText((candidate + "]").data(), candidate.size() + 1) != nullptr) {
      Error(p.offset + candidate.size(), Shown(candidate) +
                                             " has no closing ']' on its line, so it is read as text; put the ']' "
                                             "back at the end of the tag");
      return;
    }
    if (beforeTag) return;
    const std::size_t next = p.offset + fragment.size();
    const std::size_t close = text.find_first_of("[]\r\n", next);
    if (close == std::string_view::npos || text[close] != ']') return;
    const std::string joined = candidate + " " + std::string(text.substr(next, close + 1 - next));
    const WpCodeEntry* row = WpMatchTagText(joined.data(), joined.size());
    if (row != nullptr && IsStem(NameOf(joined))) {
      Error(p.offset, "the tag " + Shown(joined) +
                          " is broken over two lines, so it is read as text; join its two lines into one");
    }
  }

  // Returns the index of the last piece it took in (continuation lines).
  std::size_t CheckTag(std::size_t k) {
    const auto& ps = pieces();
    const Piece& p = ps[k];
    const std::string_view tag = TextOf(p);
    const CodeFamily family = FamilyOf(p.row);
    if (p.role == TagRole::EntryEnd) {
      // An entry opened by words in brackets is reported there, once.
      if (p.partner != kNoPiece && wordsAt_ == pieces()[p.partner].offset) return k;
      if (!SameFolded(tag, EndTagOf(p.row))) {
        Error(p.offset, "the entry's end tag should be " + EndTagOf(p.row) + ", but the " + std::to_string(tag.size()) +
                            " characters '" + Quoted(tag) +
                            "' after its text are dropped in its place; a '[' cannot stand in an entry's text");
      }
      return k;
    }
    if (family == CodeFamily::DocHead && k >= headerEnd_) {
      Error(p.offset, Shown(tag) +
                          " belongs to the header lines at the top of the text, but stands here: it was moved or "
                          "copied; put the header lines back in their place, unchanged");
      return k;
    }
    if (family == CodeFamily::DocHead) return k;  // checked with the header
    if (!IsTagName(p.row, NameOf(tag))) {
      std::string kept(tag);
      kept.replace(0, 1, "[SFUNC:5b]");
      wordsAt_ = p.offset;
      Error(p.offset, Shown(tag) + " is read as the code [" + std::string(StemOf(*p.row)) +
                          "] and its words are lost; to keep it as text write " + Shown(kept));
      return k;
    }
    switch (p.role) {
      case TagRole::StrayEnd: StrayEnd(p); return k;
      case TagRole::Start: CheckStart(k); return k;
      case TagRole::End: CheckEnd(k); return k;
      case TagRole::EntryStart:
        if (tag.size() > 1 && tag[1] >= 'a' && tag[1] <= 'z') {
          Error(p.offset, Shown(tag) +
                              " is an end tag with no start: the text after it up to the next tag is "
                              "taken for an entry; delete it, or put back the start tag before it");
        }
        return k;
      default: break;
    }
    if (family == CodeFamily::Generic) return CheckGeneric(k);
    CheckFixedPayload(p);
    return k;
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
      const std::vector<std::uint8_t> bytes = Bytes(payload->first);
      if (bytes.empty() || bytes[0] < 0xC0 || bytes[0] > 0xCF) {
        Error(p.offset + payload->second, "the first byte of " + Shown(tag) +
                                              " must be a fixed-length code c0..cf; copy the tag back from the "
                                              "original");
        return;
      }
      expected = 1 + Wp5FixedLength(bytes[0]);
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
      const std::vector<std::uint8_t> bytes = Bytes(payload->first);
      if (bytes[0] != WP5_EXTENDED_CHARACTER || bytes[3] != WP5_EXTENDED_CHARACTER) {
        Error(p.offset + payload->second,
              Shown(tag) + " must begin and end with c0; copy the tag back unchanged from the original");
      }
    }
  }

  // A generic tag with its continuation lines: digits, head, trailer and
  // the length they agree on.
  std::size_t CheckGeneric(std::size_t k) {
    const auto& ps = pieces();
    const Piece& p = ps[k];
    const std::string_view tag = TextOf(p);
    const auto payload = PayloadOf(tag);
    if (p.row->id == WP_ID_CONT) {
      // A box's last line, checked with its end tag.
      const bool boxTrailer = k + 1 < ps.size() && ps[k + 1].kind == PieceKind::Tag && ps[k + 1].role == TagRole::End &&
                              ps[k + 1].partner == p.parent && FamilyOf(ps[k + 1].row) == CodeFamily::Box;
      if (boxTrailer) return k;
      Error(p.offset,
            "a [Cont:...] line continues the code on the line before it, but none stands there: "
            "lines were moved or deleted; copy the code's lines back together from the original");
      return k;
    }
    if (!payload) return k;
    bool digitsOk = CheckHexDigits(p, payload->first, payload->second, "this code");
    std::vector<std::uint8_t> bytes = digitsOk ? Bytes(payload->first) : std::vector<std::uint8_t>{};
    if (digitsOk && bytes.size() < 4) {
      Error(p.offset + payload->second,
            Shown(tag) + " is too short to hold its code's head; copy the tag back from the original");
      digitsOk = false;
    }
    const std::size_t length = digitsOk ? static_cast<std::size_t>(bytes[2] | (bytes[3] << 8)) : 0;
    std::size_t last = k;
    // Continuation lines follow directly while the code is not complete.
    while (last + 1 < ps.size() && ps[last + 1].kind == PieceKind::Tag && ps[last + 1].row->id == WP_ID_CONT &&
           ps[last + 1].role == TagRole::Plain && (!digitsOk || bytes.size() < 4 + length)) {
      ++last;
      const Piece& cont = ps[last];
      const auto more = PayloadOf(TextOf(cont));
      if (!more || !CheckHexDigits(cont, more->first, more->second, "this [Cont:] line")) {
        digitsOk = false;
        continue;
      }
      if (!digitsOk) continue;
      const std::vector<std::uint8_t> extra = Bytes(more->first);
      bytes.insert(bytes.end(), extra.begin(), extra.end());
    }
    if (!digitsOk) return last;
    const std::size_t held = bytes.size() - 4;
    if (held != length) {
      Error(p.offset, Shown(tag) + " says its code is " + std::to_string(length) + " bytes long, but it and its " +
                          "[Cont:] lines hold " + std::to_string(held) +
                          ": digits or lines were lost or added; copy the code back unchanged from the original");
      return last;
    }
    if (length >= WP5_TRAILER_SIZE) {
      const std::size_t t = bytes.size() - WP5_TRAILER_SIZE;
      if (static_cast<std::size_t>(bytes[t] | (bytes[t + 1] << 8)) != length || bytes[t + 2] != bytes[1] ||
          bytes[t + 3] != bytes[0]) {
        Error(ps[last].offset, "the last bytes of " + Shown(tag) +
                                   " do not repeat its length, subcode and code as a code's end must; copy the "
                                   "code back unchanged from the original");
      }
    }
    return last;
  }

  void StrayEnd(const Piece& p) {
    const std::string_view tag = TextOf(p);
    if (p.parent == kNoPiece) {
      Error(p.offset, Shown(tag) + " ends a code that was never started: there is no " + StartTagOf(p.row) +
                          " before it, so its text joins the text around it; put back the start tag from the "
                          "original, or delete this end tag");
      return;
    }
    const Piece& open = pieces()[p.parent];
    Error(p.offset, Shown(tag) + " closes a code of another kind: the open one is " + Shown(TextOf(open)) + " from " +
                        At(open.offset) + ", which " + EndTagOf(open.row) +
                        " must close first; the end tags are out of order or one is missing");
  }

  void CheckStart(std::size_t k) {
    const Piece& p = pieces()[k];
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
      const std::vector<std::uint8_t> bytes = Bytes(payload->first);
      std::size_t expected = WP5_ENDNOTE_HEAD_SIZE;
      if (p.row->subcode == WP5_FOOTNOTE) {
        const int rest = bytes.size() > WP5_FOOTNOTE_COUNT ? Wp5FootnoteHeadRest(bytes[WP5_FOOTNOTE_COUNT]) : 0;
        expected = WP5_FOOTNOTE_FIXED_HEAD + static_cast<std::size_t>(rest > 0 ? rest : 0);
      }
      head = bytes.size();
      if (bytes.size() != expected) {
        Error(p.offset + payload->second, Shown(tag) + " holds " + std::to_string(bytes.size()) +
                                              " bytes of head, but its code needs " + std::to_string(expected) +
                                              "; copy the start tag back unchanged from the original");
      }
    } else if (FamilyOf(p.row) == CodeFamily::Box) {
      if (!CheckHexDigits(p, payload->first, payload->second, "this box's head")) return;
      const std::vector<std::uint8_t> bytes = Bytes(payload->first);
      head = WP5_BOX_HEAD_SIZE;
      if (bytes.size() != kBoxPrefixBytes + WP5_BOX_HEAD_SIZE) {
        Error(p.offset + payload->second, Shown(tag) + " holds " + std::to_string(bytes.size()) +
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
    if (p.partner == kNoPiece) return;  // reported as not closed
    // The converted text is at least its text bytes: more than a code
    // holds is too long, whatever else it holds.
    const Piece& end = pieces()[p.partner];
    std::size_t bytes = head;
    const bool doubleByte = options_.codePage == kDoubleByteCodePage;
    for (std::size_t m = k + 1; m < p.partner; ++m) {
      const Piece& q = pieces()[m];
      if (q.kind == PieceKind::Text) bytes += doubleByte ? q.length * 2 : q.length;
      if (q.kind == PieceKind::Newline && !q.dropped) bytes += 1;
    }
    if (bytes > MaxCodeData()) {
      Error(p.offset, "the text of " + Shown(tag) + " up to " + EndTagOf(p.row) + " at " + At(end.offset) +
                          " is too long: it makes at least " + std::to_string(bytes) +
                          " bytes, and one code holds at most " + std::to_string(MaxCodeData()) +
                          "; shorten it or split it into two");
    }
  }

  void CheckEnd(std::size_t k) {
    const Piece& end = pieces()[k];
    if (FamilyOf(end.row) != CodeFamily::Box) return;
    // A box's last line is its trailer, which the conversion back drops.
    const Piece* before = k > 0 ? &pieces()[k - 1] : nullptr;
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
    const std::vector<std::uint8_t> bytes = Bytes(payload->first);
    if (bytes.size() != WP5_TRAILER_SIZE || bytes[2] != end.row->subcode || bytes[3] != end.row->code) {
      Error(before->offset, "the box's last line " + Shown(TextOf(*before)) +
                                " should hold its length, subcode and code (4 bytes); copy it back unchanged "
                                "from the original");
    }
  }

  void CheckOpenCodes() {
    for (const std::size_t k : read_.unclosed()) {
      const Piece& p = pieces()[k];
      Error(p.offset, Shown(TextOf(p)) + " is never closed: its end tag " + EndTagOf(p.row) +
                          " is missing, so everything after it would become its text; put the end tag back where "
                          "the code's text ends");
    }
  }

  // Attribute on/off pairs within a paragraph of one text.
  struct OpenAttribute {
    const WpCodeEntry* row;
    std::size_t offset;
    bool warned;
  };

  static std::string OnTag(const WpCodeEntry* row) {
    std::string on = "[" + std::string(StemOf(*row)) + "]";
    for (char& c : on) c = Upper(c);
    return on;
  }

  void WarnOpenAttribute(const OpenAttribute& a, std::string_view where) {
    const std::string on = OnTag(a.row);
    std::string off = on;
    for (char& c : off) c = Fold(c);
    Warning(a.offset, on + " is not switched off by " + off + " " + std::string(where) +
                          ", so the rest of the text keeps the attribute; add " + off +
                          " where it should end, or delete " + on);
  }

  void TrackAttributes(const Piece& p) {
    std::vector<OpenAttribute>& open = attributes_[p.parent];
    const std::string_view tag = TextOf(p);
    if (p.row->code == WP5_ATTRIBUTE_ON) {
      const bool on = tag.size() > 1 && tag[1] >= 'A' && tag[1] <= 'Z';
      if (on) {
        open.push_back({p.row, p.offset, false});
        return;
      }
      const auto it = std::find_if(open.rbegin(), open.rend(), [&](const OpenAttribute& a) { return a.row == p.row; });
      if (it == open.rend()) {
        Warning(p.offset, Shown(tag) +
                              " switches off an attribute that is not on here; delete it, or put its "
                              "start tag back");
        return;
      }
      if (it != open.rbegin() && !it->warned && !open.back().warned) {
        Warning(p.offset, Shown(tag) + " crosses " + OnTag(open.back().row) + " from " + At(open.back().offset) +
                              ": switch attributes off in the reverse order they were switched on");
      }
      open.erase(std::next(it).base());
      return;
    }
    // The end of a paragraph: a hard return or a hard page.
    const std::uint8_t code = p.row->code;
    // 0x8C: the hard return that ends a line of centred or aligned text.
    const bool paragraphEnd = (code == WP5_HARD_RETURN || code == WP5_HARD_PAGE || code == 0x8C) && p.row->subcode == 0;
    if (!paragraphEnd) return;
    for (OpenAttribute& a : open) {
      if (a.warned) continue;
      WarnOpenAttribute(a, "before the end of its paragraph");
      a.warned = true;
    }
  }

  void CheckEncoding() {
    if (options_.codePage == kDoubleByteCodePage || options_.codePage == 65001) return;
    const std::string_view text = read_.text();
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
      Warning(0, "the text begins with a UTF-8 byte-order mark, but code page " + std::to_string(options_.codePage) +
                     " is single-byte: save the text in that code page (not UTF-8) in your editor");
      return;
    }
    // Valid UTF-8 sequences of two bytes or more, and no invalid byte: an
    // editor saved the text as UTF-8.
    std::size_t first = std::string_view::npos;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    for (std::int32_t i = 0; i < length;) {
      const std::int32_t start = i;
      UChar32 c = 0;
      U8_NEXT(s, i, length, c);
      if (c < 0) return;
      if (i - start > 1 && first == std::string_view::npos) first = static_cast<std::size_t>(start);
    }
    if (first != std::string_view::npos) {
      Warning(first, "the text looks like UTF-8, but code page " + std::to_string(options_.codePage) +
                         " is single-byte, so its letters would come back wrong: save the text in that code page "
                         "(not UTF-8) in your editor");
    }
  }

  CheckOptions options_;
  TaggedText read_;
  std::vector<std::string> stems_;
  std::vector<Diagnostic> out_;
  std::size_t headerEnd_ = 0;
  std::size_t wordsAt_ = static_cast<std::size_t>(-1);  // the last tag reported as words in brackets
  std::map<std::size_t, std::vector<OpenAttribute>> attributes_;
};

}  // namespace

std::size_t MaxCodeData() { return WP_MAX_CODE_DATA; }

std::vector<Diagnostic> CheckTaggedText(std::string_view text, const CheckOptions& options) {
  return Checker(text, options).Run();
}

std::string FormatDiagnostic(std::string_view file, const Diagnostic& d) {
  return std::string(file) + ":" + std::to_string(d.position.line) + ":" + std::to_string(d.position.column) + ": " +
         (d.severity == Severity::Error ? "error: " : "warning: ") + d.message;
}

}  // namespace zamwp_text
