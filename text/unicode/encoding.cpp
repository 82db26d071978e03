/*
 * Converts tagged text between UTF-8 and the bytes the library reads, which are either a
 * single-byte code page or Shift_JIS. Create fills the lookup tables through Build: one set gives
 * the UTF-8 for each byte or pair, the other the byte, pair or WordPerfect character for a Unicode
 * character. ToUtf8 and FromUtf8 then read those tables without changing them, copying ASCII runs
 * whole and stopping at brackets and at bytes from 0x80 up. A text may come in pieces; PieceState
 * carries whether an index or authority entry is open, while its first line and start flag are
 * left for the caller to keep. Unconvertible input ends a call with false and a located message.
 */
#include "unicode/encoding.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "charsets/charsets.h"
#include "unicode/wp_unicode.h"

namespace zamwp_text {

namespace {

constexpr unsigned kShiftJis = 932;
constexpr unsigned kDefaultTablePage = 850;
constexpr char32_t kNoBreakSpace = 0xA0;
constexpr std::string_view kBom = "\xEF\xBB\xBF";
// Lowercase, because IsCharTagHead folds the text's letters before it compares them with this.
constexpr std::string_view kCharTagHead = "[char:";
// "[Char:" c0 NN SS c0 "]"
constexpr std::size_t kCharTagSize = 6 + 8 + 1;

// What a character becomes backward: kind in the top byte, value below.
constexpr std::uint32_t kKindShift = 24;
// Sixteen bits hold a byte, a lead and trail byte, or a set and number: set 1, number 4 is kWp |
// 0x0104, that is 0x03000104. A target of 0 means the character has none.
constexpr std::uint32_t kValueMask = 0xFFFF;
constexpr std::uint32_t kByte = 1u << kKindShift;
constexpr std::uint32_t kPair = 2u << kKindShift;
constexpr std::uint32_t kWp = 3u << kKindShift;
// The kinds are numbers and not flags: kWp (3) contains the bits of kByte (1) and kPair (2). Mask
// with this and compare for equality; testing a single bit would confuse them.
constexpr std::uint32_t kKindMask = 3u << kKindShift;
// The character begins a letter-with-marks sequence of sequences_.
constexpr std::uint32_t kStartsSequence = 1u << 30;

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter OpenStrict(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status)) return nullptr;
  // The stop callbacks turn an unmapped byte or character into an error. The ICU defaults would
  // put a substitute character in its place, and DecodeOne and EncodeOne could not tell that it
  // was missing.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFallback(converter.get(), false);
  return U_SUCCESS(status) ? std::move(converter) : nullptr;
}

// The one character the bytes are, or 0.
char32_t DecodeOne(UConverter* converter, std::string_view bytes) {
  ucnv_reset(converter);
  std::array<UChar, 8> out{};
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t n = ucnv_toUChars(converter, out.data(), static_cast<std::int32_t>(out.size()), bytes.data(),
                                       static_cast<std::int32_t>(bytes.size()), &status);
  // A lead byte without its trail byte fails here as truncated input and gives 0; Build relies on
  // that to tell lead bytes from single-byte characters.
  if (U_FAILURE(status) || n <= 0) return 0;
  std::int32_t i = 0;
  UChar32 c = 0;
  U16_NEXT(out.data(), i, n, c);
  // Bytes that decode to more than one code point count as no character, since the tables have
  // room for one per code.
  return i == n ? static_cast<char32_t>(c) : 0;
}

// The bytes of a character, empty when the code page lacks it (no fallbacks).
std::string EncodeOne(UConverter* converter, char32_t c) {
  ucnv_reset(converter);
  std::array<UChar, 2> in{};
  std::int32_t length = 0;
  // A character above 0xFFFF takes two UTF-16 units, which is the full size of the array.
  U16_APPEND_UNSAFE(in.data(), length, static_cast<UChar32>(c));
  std::array<char, 8> out{};
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t n =
      ucnv_fromUChars(converter, out.data(), static_cast<std::int32_t>(out.size()), in.data(), length, &status);
  if (U_FAILURE(status) || n <= 0) return {};
  return std::string(out.data(), static_cast<std::size_t>(n));
}

void AppendUtf8(char32_t c, std::string* out) {
  std::array<std::uint8_t, 4> bytes{};
  std::int32_t n = 0;
  U8_APPEND_UNSAFE(bytes.data(), n, static_cast<UChar32>(c));
  out->append(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(n));
}

std::u32string CodePoints(const icu::UnicodeString& s) {
  std::u32string points;
  for (std::int32_t i = 0; i < s.length();) {
    const UChar32 c = s.char32At(i);
    points.push_back(static_cast<char32_t>(c));
    i += U16_LENGTH(c);
  }
  return points;
}

// Build's keys and FromUtf8's input both go through NFC, so a form written as letter and mark
// still matches the composed letter in a text.
std::u32string Nfc(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  const icu::UnicodeString s =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
  return CodePoints(nfc->normalize(s, status));
}

// The library's own tag of an extended character: "[Char:c0NNSSc0]".
void AppendCharTag(std::uint8_t set, std::uint8_t number, std::string* out) {
  // The name is cut at its "]" so that the colon and the digits can go in before the bracket is
  // closed.
  const std::string_view name = WpTagName(WP_ID_CHAR);
  // The number comes before the set, as in the raw code: set 4, number 0x17 gives "c01704c0".
  const std::uint8_t code[4] = {0xC0, number, set, 0xC0};
  char digits[8];
  WpBytesToHex(code, sizeof code, digits);
  out->append(name.substr(0, name.find(']')));
  out->push_back(':');
  out->append(digits, sizeof digits);
  out->push_back(']');
}

// A byte of two lowercase hex digits, as the library writes them, or -1.
int HexByte(std::string_view text, std::size_t at) {
  const auto digit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  // Uppercase digits give -1, so a tag written with them is left as it stands. There is no length
  // check here; callers first let IsCharTagHead prove that the whole tag is present.
  if (!digit(text[at]) || !digit(text[at + 1])) return -1;
  return WpHexToByte(text[at], text[at + 1]);
}

// The tags around the text of index and table-of-authorities entries: the
// library reads that text as the document's bytes, tags not at all.
bool EntryStarts(std::string_view text, std::size_t at) {
  // Case matters, as "[INDEX]" opens an entry and "[index]" closes it. Near the end of the text
  // the shorter remainder just fails to match, so a tag cut between two pieces is recognised in
  // neither.
  const std::string_view rest = text.substr(at);
  return rest.substr(0, 7) == "[INDEX]" || rest.substr(0, 5) == "[TOA:";
}
bool EntryEnds(std::string_view text, std::size_t at) {
  const std::string_view rest = text.substr(at);
  return rest.substr(0, 7) == "[index]" || rest.substr(0, 5) == "[toa]";
}

void AppendRaw(std::uint8_t set, std::uint8_t number, std::string* out) {
  const char code[4] = {'\xC0', static_cast<char>(number), static_cast<char>(set), '\xC0'};
  out->append(code, sizeof code);
}

bool IsCharTagHead(std::string_view text, std::size_t at) {
  // The subtraction needs at to lie within the text. The length test also makes the later digit
  // reads at offsets 6 to 13 stay in range.
  if (text.size() - at < kCharTagSize || text[at + kCharTagSize - 1] != ']') return false;
  // Starts at 1 because the caller has already found the "[". Only the name and the closing
  // bracket are tested; the digits are left to HexByte.
  for (std::size_t k = 1; k < kCharTagHead.size(); ++k) {
    const char c = text[at + k];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kCharTagHead[k]) return false;
  }
  return true;
}

// Line and column (in characters) of the byte at offset.
void Locate(std::string_view text, std::size_t offset, EncodingError* error) {
  const std::string_view before = text.substr(0, offset);
  const std::size_t lineStart = before.rfind('\n');
  error->line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
  const std::string_view line = before.substr(lineStart == std::string_view::npos ? 0 : lineStart + 1);
  // UTF-8 continuation bytes are not counted, so for the offset just after "aé" on a line, three
  // bytes in, the column is 3.
  error->column =
      static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; })) + 1;
}

bool Fail(std::string_view text, std::size_t offset, std::size_t firstLine, std::string what, EncodingError* error) {
  if (error != nullptr) {
    Locate(text, offset, error);
    error->line += firstLine - 1;
    error->what = std::move(what);
  }
  return false;
}

std::string CharacterName(char32_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  std::array<char, 128> name{};
  UErrorCode status = U_ZERO_ERROR;
  u_charName(static_cast<UChar32>(c), U_UNICODE_CHAR_NAME, name.data(), static_cast<std::int32_t>(name.size()),
             &status);
  // Characters without a name, such as controls, and names too long for the buffer are reported by
  // their code alone.
  if (U_FAILURE(status) || name[0] == '\0') return code;
  return std::string(code) + " " + name.data();
}

bool IsMark(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0; }

// The end of the run of ASCII bytes (other than "[" when stopAtBracket)
// from i, eight bytes a test: most of a tagged text is such runs.
std::size_t AsciiRunEnd(const std::uint8_t* bytes, std::size_t i, std::size_t size, bool stopAtBracket) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kBrackets = kOnes * '[';
  // i must not exceed size, or the unsigned difference would wrap and the loop would read past the
  // end.
  while (size - i >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + i, 8);
    std::uint64_t stop = word & kHigh;
    if (stopAtBracket) {
      // The exclusive-or makes each "[" byte zero, and the next expression is nonzero exactly when
      // the word has a zero byte. It may also mark a byte above a true zero, which does no harm
      // because only "some stop in this word" is used.
      const std::uint64_t x = word ^ kBrackets;
      stop |= (x - kOnes) & ~x & kHigh;
    }
    // The word is not searched for the place of the stop; the byte loop below finds it, so the
    // result does not depend on byte order.
    if (stop != 0) break;
    i += 8;
  }
  while (i < size && bytes[i] < 0x80 && !(stopAtBracket && bytes[i] == '[')) ++i;
  return i;
}

}  // namespace

std::string IcuConverterName(unsigned codePage) {
  // The name is handed out only after a converter has opened under it; Build takes the empty
  // string as "no converter".
  const std::string name = codePage == kShiftJis ? "windows-31j" : "ibm-" + std::to_string(codePage);
  return OpenStrict(name) != nullptr ? name : std::string();
}

void Utf8Scan::Add(std::string_view piece, bool atStart) {
  if (!valid_) return;
  if (atStart && piece.substr(0, kBom.size()) == kBom) mark_ = true;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(piece.data());
  const std::size_t size = piece.size();
  for (std::size_t i = 0; i < size;) {
    i = AsciiRunEnd(bytes, i, size, false);
    if (i == size) break;
    UChar32 c = 0;
    std::int32_t k = 0;
    // Four bytes are the longest UTF-8 sequence, and the limit keeps the length within 32 bits for
    // any text size. A character cut at the end of a piece reads as invalid, so pieces must end
    // between characters.
    U8_NEXT(bytes + i, k, static_cast<std::int32_t>(std::min<std::size_t>(size - i, 4)), c);
    if (c < 0) {
      valid_ = false;
      return;
    }
    multiByte_ = true;
    i += static_cast<std::size_t>(k);
  }
}

bool LooksLikeUtf8(std::string_view text) {
  Utf8Scan scan;
  scan.Add(text, true);
  return scan.LooksLikeUtf8();
}

std::unique_ptr<const CharacterLayer> CharacterLayer::Create(unsigned codePage, std::string* why) {
  std::unique_ptr<CharacterLayer> layer(new CharacterLayer());
  // The code page and the two flags have to be set before Build, which chooses its tables by them.
  layer->codePage_ = codePage;
  // The library's default table is that of 850; any other code page it has
  // no table for (737, 866) gets it too, and its bytes other letters.
  layer->ownTable_ = codePage == kDefaultTablePage || &WpCharMapFor(codePage) != &WpCharMapFor(kDefaultTablePage);
  layer->doubleByte_ = codePage == kShiftJis;
  if (!layer->Build(why)) return nullptr;
  return layer;
}

// The backward targets are filled in passes from the lowest priority to the highest, because a
// later set replaces an earlier target. Moving a pass changes which bytes a character becomes.
bool CharacterLayer::Build(std::string* why) {
  const std::string name = IcuConverterName(codePage_);
  const Converter converter = name.empty() ? nullptr : OpenStrict(name);
  if (converter == nullptr) {
    if (why != nullptr) *why = "code page " + std::to_string(codePage_) + " has no converter to Unicode";
    return false;
  }
  forms_.assign((kLastWpCharacterSet + 1) * 256, std::string());
  // The index is set * 256 + number, the same value a kWp target carries, so one can be used as
  // the other. The sets in the table must not exceed kLastWpCharacterSet, as nothing checks them
  // here.
  for (const WpUnicodeForm& f : WpUnicodeForms()) forms_[f.set * 256u + f.number] = TaggedTextForm(f.utf8);

  // The library's character table for the code page: which WordPerfect
  // character a byte 0x80..0xFE stands for.
  std::array<int, 256> core{};
  // -1 marks a byte without an entry, since 0 would mean set 0, number 0.
  core.fill(-1);
  std::vector<bool> coreHas(forms_.size(), false);
  if (!doubleByte_) {
    for (const WpCharMapEntry& e : WpCharMapFor(codePage_).Entries()) {
      core[e.pc] = e.set << 8 | e.character;
      if (e.set <= kLastWpCharacterSet) coreHas[e.set * 256u + e.character] = true;
    }
  }

  bmp_.assign(0x10000, 0);
  const auto set = [&](char32_t c, std::uint32_t target) {
    if (c < 0x10000) {
      // The sequence flag must survive a new target: a letter can have a target of its own and
      // also begin a letter-with-marks sequence, and the last pass runs after the flags are set.
      bmp_[c] = (bmp_[c] & kStartsSequence) | target;
    } else {
      astral_[c] = (astral_[c] & kStartsSequence) | target;
    }
  };
  // Without the flag, so that comparing with 0 really asks whether the character has a target yet.
  const auto current = [&](char32_t c) { return TargetOf(c) & ~kStartsSequence; };

  // Lowest priority: a byte of the code page whose character the library's
  // table gives another meaning, as a code-page text would be read.
  std::vector<std::pair<char32_t, std::uint8_t>> usable;
  if (!doubleByte_) {
    bytes_.assign(128, std::string());
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
      const char byte = static_cast<char>(b);
      const char32_t c = DecodeOne(converter.get(), std::string_view(&byte, 1));
      const int wp = core[b];
      std::string& forward = bytes_[b - 0x80];
      if (wp >= 0) {
        const std::string_view form = FormOf(static_cast<std::uint8_t>(wp >> 8), static_cast<std::uint8_t>(wp));
        // A character without a Unicode form goes forward as its tag, so its set and number are
        // not lost.
        if (form.empty()) {
          AppendCharTag(static_cast<std::uint8_t>(wp >> 8), static_cast<std::uint8_t>(wp), &forward);
        } else {
          forward = form;
        }
        // The byte may stand for the character backward only when the converter and the library's
        // table agree on it. If both read 0x82 of code page 850 as é, U+00E9 will go back as that
        // byte and not as a tag. It is kept aside here because the WordPerfect pass would
        // overwrite it.
        if (c != 0 && !form.empty() && Nfc(form) == std::u32string(1, c)) usable.emplace_back(c, b);
      } else if (c != 0) {
        AppendUtf8(c, &forward);
        // 0xFF, no character of the table, is the hard space.
        if (b == 0xFF && c == kNoBreakSpace) usable.emplace_back(c, b);
      }
      // Only where the library reads the code page's bytes with a table of
      // its own: a character with no WordPerfect form travels as its byte, as
      // in a code-page text; elsewhere that byte would be another letter.
      if (c >= 0x80 && current(c) == 0 && ownTable_) set(c, kByte | b);
    }
  } else {
    // One table serves single bytes and pairs: a single byte uses its own value as index, a pair
    // lead * 256 + trail. Leads start at 0x80, so pair indices start at 0x8000 and the two cannot
    // meet.
    pairs_.assign(0x10000, 0);
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
      const char single = static_cast<char>(b);
      if (const char32_t c = DecodeOne(converter.get(), std::string_view(&single, 1)); c != 0) {
        pairs_[b] = c;
        // A byte that is a character by itself is not tried as a lead; ToUtf8 asks in the same
        // order.
        continue;
      }
      for (unsigned t = 0x40; t <= 0xFC; ++t) {
        const std::array<char, 2> pair{static_cast<char>(b), static_cast<char>(t)};
        if (const char32_t c = DecodeOne(converter.get(), std::string_view(pair.data(), 2)); c != 0) {
          pairs_[b << 8 | t] = c;
        }
      }
    }
  }

  // Then the WordPerfect characters: of two with one form, the one the
  // code page has, else the lowest set (and number).
  for (unsigned index = 0; index < forms_.size(); ++index) {
    if (forms_[index].empty()) continue;
    const std::u32string key = Nfc(forms_[index]);
    // ASCII stays itself backward; giving it a target would turn plain letters into character
    // tags.
    if (key.empty() || (key.size() == 1 && key[0] < 0x80)) continue;
    const std::uint32_t target = kWp | index;
    if (key.size() > 1) {
      const auto same =
          std::find_if(sequences_.begin(), sequences_.end(), [&](const auto& s) { return s.first == key; });
      if (same == sequences_.end()) {
        sequences_.emplace_back(key, static_cast<std::uint16_t>(index));
        // The flag on the first character lets FromUtf8 skip the sequence search for the others.
        if (key[0] < 0x10000) {
          bmp_[key[0]] |= kStartsSequence;
        } else {
          astral_[key[0]] |= kStartsSequence;
        }
      } else if (coreHas[index] && !coreHas[same->second]) {
        same->second = static_cast<std::uint16_t>(index);
      }
      continue;
    }
    const std::uint32_t now = current(key[0]);
    // Indices rise, so the first of two equal forms has the lowest set and number and stays,
    // unless only the later one is in the code page's table: 0x0403 replaces 0x0105 just in that
    // case. A byte target from the first pass always gives way.
    if ((now & kKindMask) != kWp || (coreHas[index] && !coreHas[now & kValueMask])) set(key[0], target);
  }
  // By first character, the longest first, so that the first match is the
  // longest.
  std::sort(sequences_.begin(), sequences_.end(), [](const auto& a, const auto& b) {
    if (a.first[0] != b.first[0]) return a.first[0] < b.first[0];
    return a.first.size() != b.first.size() ? a.first.size() > b.first.size() : a.first < b.first;
  });

  // Highest: the code page's own characters.
  if (doubleByte_) {
    for (unsigned code = 0x80; code < pairs_.size(); ++code) {
      const char32_t c = pairs_[code];
      // Several codes can decode to one character; once it has a pair target, encoding it again
      // would give the same bytes.
      if (c < 0x80 || (current(c) & kKindMask) == kPair) continue;
      // The bytes come from encoding the character and not from the code that led here, so of
      // duplicate codes the converter's preferred one is written. U+3042 gives the pair 0x82A0,
      // while U+FF71 gives the single byte 0xB1, also kept under kPair.
      const std::string bytes = EncodeOne(converter.get(), c);
      if (bytes.size() == 1 && static_cast<std::uint8_t>(bytes[0]) >= 0x80) {
        set(c, kPair | static_cast<std::uint8_t>(bytes[0]));
      } else if (bytes.size() == 2) {
        set(c, kPair | static_cast<std::uint8_t>(bytes[0]) << 8 | static_cast<std::uint8_t>(bytes[1]));
      }
    }
  } else {
    for (const auto& [c, b] : usable) set(c, kByte | b);
  }
  return true;
}

std::string_view CharacterLayer::FormOf(std::uint8_t set, std::uint8_t number) const {
  // A set beyond the last known one gives an empty view, which callers treat like a character
  // without a form. The view points into forms_ and must not outlive the layer.
  return set <= kLastWpCharacterSet ? std::string_view(forms_[set * 256u + number]) : std::string_view();
}

std::uint32_t CharacterLayer::TargetOf(char32_t c) const {
  // The result can still carry kStartsSequence; mask it off before comparing it with 0 or using it
  // as a target.
  if (c < 0x10000) return bmp_[c];
  const auto it = astral_.find(c);
  return it == astral_.end() ? 0 : it->second;
}

int CharacterLayer::WpCharacterOf(std::u32string_view characters) const {
  // Expects composed (NFC) characters, as it does not normalise. The result is set * 256 + number,
  // so set 1, number 4 is 260. A single character whose target is a byte or a pair gives -1, even
  // if a WordPerfect character has the same form.
  if (characters.size() > 1) {
    for (const auto& [key, index] : sequences_) {
      if (key == characters) return index;
    }
    return -1;
  }
  if (characters.empty()) return -1;
  const std::uint32_t target = TargetOf(characters[0]) & ~kStartsSequence;
  if ((target & kKindMask) == kWp) return static_cast<int>(target & kValueMask);
  return -1;
}

void CharacterLayer::AppendTarget(std::uint32_t target, bool raw, std::string* out) const {
  const std::uint32_t value = target & kValueMask;
  switch (target & kKindMask) {
    case kByte: out->push_back(static_cast<char>(value)); break;
    case kPair:
      // Values below 0x100 are the single-byte characters of Shift_JIS; writing a zero lead byte
      // for them would put a stray zero into the text.
      if (value >= 0x100) out->push_back(static_cast<char>(value >> 8));
      out->push_back(static_cast<char>(value & 0xFF));
      break;
    // This branch takes kWp, but a target of 0 would land here too and come out as set 0, number
    // 0, so the caller must have ruled it out.
    default:
      if (raw) {
        AppendRaw(static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value), out);
      } else {
        AppendCharTag(static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value), out);
      }
      break;
  }
}

bool CharacterLayer::ToUtf8(std::string_view text, std::string* out, EncodingError* error, PieceState* state) const {
  const std::size_t firstLine = state->firstLine;
  // Entries keep raw characters only in single-byte documents.
  bool& inEntry = state->inEntry;
  out->clear();
  out->reserve(text.size() + text.size() / 8);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    const std::size_t run = AsciiRunEnd(bytes, i, size, true);
    out->append(text.data() + i, run - i);
    i = run;
    if (i == size) break;
    const std::uint8_t b = bytes[i];
    if (b == '[') {
      if (!doubleByte_ && !inEntry && EntryStarts(text, i)) inEntry = true;
      if (inEntry && EntryEnds(text, i)) inEntry = false;
      // In "[Char:c01704c0]" the digits at offset 6 and 12 are the c0 frame, those at 8 the number
      // 0x17 and those at 10 the set 4.
      if (IsCharTagHead(text, i) && HexByte(text, i + 6) == 0xC0 && HexByte(text, i + 12) == 0xC0) {
        const int number = HexByte(text, i + 8);
        const int charSet = HexByte(text, i + 10);
        if (number >= 0 && charSet >= 0 && charSet <= kLastWpCharacterSet) {
          const std::string_view form = FormOf(static_cast<std::uint8_t>(charSet), static_cast<std::uint8_t>(number));
          if (!form.empty()) {
            out->append(form);
            i += kCharTagSize;
            continue;
          }
        }
      }
      // Just the bracket is copied; the rest of the tag follows as ordinary ASCII, which also
      // leaves a character tag without a known form unchanged.
      out->push_back('[');
      ++i;
      continue;
    }
    if (!doubleByte_) {
      // A raw character, as the library reads it in an entry: 0xC0, two
      // bytes, 0xC0; its form, else its tag, which comes back raw.
      if (inEntry && b == 0xC0 && size - i >= 4 && bytes[i + 3] == 0xC0) {
        const std::uint8_t number = bytes[i + 1];
        const std::uint8_t charSet = bytes[i + 2];
        const std::string_view form = FormOf(charSet, number);
        if (form.empty()) {
          AppendCharTag(charSet, number, out);
        } else {
          out->append(form);
        }
        i += 4;
        continue;
      }
      // The byte is at least 0x80 here, because the ASCII run ends before that only at a "[",
      // handled above.
      const std::string& forward = bytes_[b - 0x80];
      if (forward.empty()) {
        char what[96];
        std::snprintf(what, sizeof what, "the byte 0x%02x is no character of code page %u", b, codePage_);
        return Fail(text, i, firstLine, what, error);
      }
      out->append(forward);
      ++i;
      continue;
    }
    char32_t c = pairs_[b];
    std::size_t length = 1;
    // A trail byte can equal "[": 0x81 0x5B is the long vowel mark U+30FC. Taking both bytes in
    // one step keeps it from being read as a tag. A lead byte at the very end finds no partner and
    // fails, so a piece must not split a pair.
    if (c == 0 && i + 1 < size) {
      c = pairs_[static_cast<unsigned>(b) << 8 | bytes[i + 1]];
      length = 2;
    }
    if (c == 0) {
      char what[96];
      std::snprintf(what, sizeof what, "the bytes 0x%02x 0x%02x are no character of Shift_JIS", b,
                    i + 1 < size ? bytes[i + 1] : 0u);
      return Fail(text, i, firstLine, what, error);
    }
    AppendUtf8(c, out);
    i += length;
  }
  return true;
}

bool CharacterLayer::FromUtf8(std::string_view text, std::string* out, EncodingError* error, PieceState* state) const {
  const std::size_t firstLine = state->firstLine;
  bool& inEntry = state->inEntry;
  out->clear();
  out->reserve(text.size());
  // The byte order mark is dropped at the start of the whole text only; in a later piece the same
  // bytes are an ordinary character.
  const std::size_t start = state->atStart && text.substr(0, kBom.size()) == kBom ? kBom.size() : 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t size = text.size();
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return Fail(text, 0, firstLine, "Unicode normalisation is not available", error);
  std::u32string points;
  std::vector<std::size_t> offsets;
  std::size_t i = start;
  while (i < size) {
    const std::size_t run = AsciiRunEnd(bytes, i, size, true);
    out->append(text.data() + i, run - i);
    i = run;
    if (i == size) break;
    if (bytes[i] == '[') {
      if (!doubleByte_ && !inEntry && EntryStarts(text, i)) inEntry = true;
      if (inEntry && EntryEnds(text, i)) inEntry = false;
      // In an entry a character tag is read as no tag: it goes raw.
      if (inEntry && IsCharTagHead(text, i) && HexByte(text, i + 6) == 0xC0 && HexByte(text, i + 12) == 0xC0 &&
          HexByte(text, i + 8) >= 0 && HexByte(text, i + 10) >= 0) {
        AppendRaw(static_cast<std::uint8_t>(HexByte(text, i + 10)), static_cast<std::uint8_t>(HexByte(text, i + 8)),
                  out);
        i += kCharTagSize;
        continue;
      }
      out->push_back('[');
      ++i;
      continue;
    }
    // A stretch of non-ASCII characters, with the letter before it when a
    // mark may compose with it. ASCII never composes with what precedes.
    std::size_t begin = i;
    // The letter can be taken back only if it was copied unchanged. After a raw code the output
    // ends in 0xC0 while the text has "]", and the comparison fails. A letter at the end of the
    // previous piece is out of reach, so its marks must come in the same piece.
    if (i > start && !out->empty() && out->back() == text[i - 1]) {
      std::int32_t k = 0;
      UChar32 first = 0;
      U8_NEXT(bytes + i, k, static_cast<std::int32_t>(std::min<std::size_t>(size - i, 4)), first);
      // For "e" followed by U+0301 there is no boundary, so the "e" is removed from the output and
      // joins the stretch, which then composes to U+00E9.
      if (first >= 0 && !nfc->hasBoundaryBefore(first)) {
        begin = i - 1;
        out->pop_back();
      }
    }
    std::size_t end = i;
    points.clear();
    offsets.clear();
    if (begin < i) {
      points.push_back(bytes[begin]);
      offsets.push_back(begin);
    }
    while (end < size && bytes[end] >= 0x80) {
      std::int32_t k = 0;
      UChar32 c = 0;
      U8_NEXT(bytes + end, k, static_cast<std::int32_t>(std::min<std::size_t>(size - end, 4)), c);
      if (c < 0) {
        char what[160];
        std::snprintf(what, sizeof what,
                      "invalid UTF-8 (the byte 0x%02x); a text in its code page converts without --encoding utf-8",
                      bytes[end]);
        return Fail(text, end, firstLine, what, error);
      }
      points.push_back(static_cast<char32_t>(c));
      offsets.push_back(end);
      end += static_cast<std::size_t>(k);
    }
    // Normalise only what is not NFC already, so that positions stay exact.
    icu::UnicodeString segment;
    for (const char32_t c : points) segment.append(static_cast<UChar32>(c));
    if (!nfc->isNormalized(segment, status)) {
      points = CodePoints(nfc->normalize(segment, status));
      // After composing, characters no longer match byte places one to one, so an error in this
      // stretch is located at its start.
      offsets.assign(points.size(), begin);
    }
    for (std::size_t p = 0; p < points.size();) {
      const char32_t c = points[p];
      std::uint32_t target = TargetOf(c);
      if (c < 0x80 && (target & kStartsSequence) == 0) {
        out->push_back(static_cast<char>(c));
        ++p;
        continue;
      }
      std::size_t used = 1;
      if ((target & kStartsSequence) != 0) {
        // Needs the order Build sorted sequences_ into: by first character, then longest first, so
        // the first key that fits is the longest.
        auto it = std::lower_bound(sequences_.begin(), sequences_.end(), c,
                                   [](const auto& entry, char32_t first) { return entry.first[0] < first; });
        for (; it != sequences_.end() && it->first[0] == c; ++it) {
          const std::u32string& key = it->first;
          if (key.size() <= points.size() - p &&
              std::equal(key.begin(), key.end(), points.begin() + static_cast<std::ptrdiff_t>(p))) {
            target = kWp | it->second;
            used = key.size();
            break;
          }
        }
      }
      target &= ~kStartsSequence;
      // An ASCII letter gets here when it begins some sequence but none fits what follows; having
      // no target of its own, it is written as itself.
      if (target == 0 && c < 0x80) target = kByte | c;
      if (target == 0) {
        // When no sequence covers a letter and its mark, the letter is converted alone and the
        // mark, if it has no target, fails here; hence the addition for marks.
        return Fail(text, offsets[p], firstLine,
                    CharacterName(c) + " is in no WordPerfect character set" +
                        (IsMark(c) ? " (nor is the letter with this mark)" : ""),
                    error);
      }
      // Inside an entry a WordPerfect character is written as its four raw bytes, elsewhere as a
      // tag.
      AppendTarget(target, inEntry, out);
      p += used;
    }
    i = end;
  }
  return true;
}

}  // namespace zamwp_text
