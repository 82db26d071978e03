// The character layer of the tagged text: the text of a code page (with
// [Char:c0NNSSc0] tags for the WordPerfect characters it lacks) to UTF-8
// and back, through ICU's converters and its NFC normalisation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zamwp_text {

// Where a text cannot be converted: line and column from 1 (the column in
// characters), and what is wrong, in plain words.
struct EncodingError {
  std::size_t line = 0;
  std::size_t column = 0;
  std::string what;
};

// The ICU converter of a code page the tool offers, empty when ICU has none.
std::string IcuConverterName(unsigned codePage);

// Whether a text starts with a byte-order mark, or is valid UTF-8 and holds
// a character of more than one byte: a text that a code-page run would
// garble. Fed in pieces that end at a line feed (or the text's end).
class Utf8Scan {
 public:
  void Add(std::string_view piece, bool atStart);
  bool LooksLikeUtf8() const { return mark_ || (valid_ && multiByte_); }
  // Nothing after the pieces so far can change what LooksLikeUtf8 says.
  bool Decided() const { return mark_ || !valid_; }

 private:
  bool valid_ = true;
  bool mark_ = false;
  bool multiByte_ = false;
};

bool LooksLikeUtf8(std::string_view text);

class CharacterLayer {
 public:
  // The layer of a code page (932: Shift_JIS, double-byte); null, with why,
  // when ICU has no converter for it.
  static std::unique_ptr<const CharacterLayer> Create(unsigned codePage, std::string* why);

  unsigned codePage() const { return codePage_; }
  bool doubleByte() const { return doubleByte_; }

  // Where a piece of a longer text stands, as the pieces before it leave
  // it. A piece ends at a line feed, so that no character or tag is cut.
  struct PieceState {
    std::size_t firstLine = 1;
    bool atStart = true;   // where a byte-order mark may stand
    bool inEntry = false;  // in an index or table-of-authorities entry
  };

  // Forward: a code-page tagged text, as the library writes it, to UTF-8.
  // Every byte of the code page and every [Char:...] tag of a character
  // with a Unicode form becomes that character; other tags stay as they
  // are. In index and table-of-authorities entries, whose text the library
  // keeps as the document's bytes, so do its raw characters (0xC0 NN SS
  // 0xC0).
  bool ToUtf8(std::string_view text, std::string* out, EncodingError* error) const {
    PieceState state;
    return ToUtf8(text, out, error, &state);
  }
  bool ToUtf8(std::string_view piece, std::string* out, EncodingError* error, PieceState* state) const;

  // Backward: a UTF-8 tagged text (a byte-order mark dropped, NFC applied)
  // to the code page: a character the code page has becomes its byte, one
  // it lacks the [Char:...] tag of the WordPerfect character (in an index
  // or table-of-authorities entry, where the library reads no tags, its raw
  // bytes). Fails on invalid UTF-8 and on a character no WordPerfect set
  // holds.
  bool FromUtf8(std::string_view text, std::string* out, EncodingError* error) const {
    PieceState state;
    return FromUtf8(text, out, error, &state);
  }
  bool FromUtf8(std::string_view piece, std::string* out, EncodingError* error, PieceState* state) const;

  // The tagged-text form of a WordPerfect character, empty when none.
  std::string_view FormOf(std::uint8_t set, std::uint8_t number) const;
  // The WordPerfect character (set << 8 | number) a character becomes
  // backward when the code page lacks it, or -1.
  int WpCharacterOf(std::u32string_view characters) const;

 private:
  CharacterLayer() = default;
  bool Build(std::string* why);
  void AppendTarget(std::uint32_t target, bool raw, std::string* out) const;
  std::uint32_t TargetOf(char32_t c) const;

  unsigned codePage_ = 0;
  bool doubleByte_ = false;
  bool ownTable_ = true;
  // Tagged-text forms by set * 256 + number.
  std::vector<std::string> forms_;
  // Forward, single-byte: the UTF-8 (or tag) of each byte 0x80..0xFF, empty
  // for a byte with no meaning.
  std::vector<std::string> bytes_;
  // Forward, double-byte: the character of each Shift_JIS pair (lead << 8 |
  // trail) or single byte, 0 for none.
  std::vector<char32_t> pairs_;
  // Backward: what each character of the Basic Multilingual Plane becomes
  // (a target, below), and the rest in a map.
  std::vector<std::uint32_t> bmp_;
  std::unordered_map<char32_t, std::uint32_t> astral_;
  // Backward: WordPerfect characters whose form is a letter with marks.
  std::vector<std::pair<std::u32string, std::uint16_t>> sequences_;
};

}  // namespace zamwp_text
