// The forward scanner: one step turns one byte of text, one double-byte
// pair or one function code of the document area into tagged text.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "backward/backward.h"
#include "charsets/charsets.h"
#include "forward/forward.h"
#include "handlers/handlers.h"

namespace {

constexpr std::uint16_t kWrapColumn = 64;
// A tag is "[" and at most 1022 characters, its "]" included.
constexpr std::size_t kTagLookAhead = 1022;

constexpr bool Printable(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }

// "[SFUNC:xx]" for one byte, the form that comes back as the byte itself.
std::uint16_t WriteByteTag(WpContext* context, std::uint8_t byte) {
  const WpNameText head = WpColonHead(*WpRowById(WP_ID_SFUNC));
  std::array<char, WP_NAME_SIZE + 4> tag{};
  std::memcpy(tag.data(), head.data(), head.size);
  char* end = tag.data() + head.size;
  WpByteToHex(byte, end);
  end[2] = ']';
  return WpWriteBytes(context, tag.data(), head.size + 3);
}

// A space read as text: past column 64 and followed by a non-space it
// becomes a newline, which comes back as a soft return.
std::uint16_t WriteSpace(WpContext* context) {
  std::uint8_t out = ' ';
  std::uint16_t lookRc = WP_RC_OK;
  if (context->outputColumn > kWrapColumn) {
    const std::uint8_t next = WpReadByte(context, &lookRc);
    // A stop request still delivers a valid byte: keep it for the reader.
    if (lookRc == WP_RC_OK || lookRc == WP_RC_CANCEL) {
      WpUnreadByte(context, next);
      if (next != ' ') out = '\n';
    } else if (const WpPlainBytes beyond = WpBeyondBound(context); lookRc == WP_RC_EOF && beyond.size != 0) {
      // The end of a code's text: the rule looks at the trailer after it.
      lookRc = WP_RC_OK;
      if (beyond.data[0] != ' ') out = '\n';
    }
  }
  const std::uint16_t rc = WpWriteByte(context, out);
  if (rc != WP_RC_OK) return rc;
  return lookRc == WP_RC_CANCEL ? lookRc : WP_RC_OK;
}

// Unlisted codes are served through a row of their own: only the tag name
// and the code are read by their handlers.
std::uint16_t CallUnlisted(WpContext* context, std::uint16_t nameId, std::uint8_t code, WpHandler handler) {
  WpCodeEntry row{};
  const std::string_view name = WpTagName(nameId);
  std::memcpy(row.name.data(), name.data(), name.size());
  row.code = code;
  row.handler = handler;
  return handler(context, &row, nullptr);
}

// The codes whose data hold a text converted as embedded text: headers
// and footers, comments, footnotes and endnotes, graphics boxes.
bool HoldsText(std::uint8_t code, std::uint8_t subcode) {
  const WpCodeEntry* member = WpFindCode(code, subcode);
  return member != nullptr && WpHasFact(*member, WP_TEXT);
}

// A fixed-length code 0xC0..0xCF ends with its own code byte. One that
// does not is no code: its lead byte goes out as the tag of that byte and
// the bytes it claimed are read again, text as text and every other byte
// as its own tag (rawLeft), so that none of them is dropped or rebuilt on
// the way and the lead byte cannot close on a later byte.
std::uint16_t ConvertFixed(WpContext* context, std::uint8_t code, const WpCodeEntry* row) {
  const std::uint8_t n = Wp5FixedLength(code);
  bool closed = false;
  if (const std::uint8_t* ahead = WpPeek(context, n); ahead != nullptr) {
    closed = ahead[n - 1] == code;
  } else {
    std::array<std::uint8_t, 16> bytes{};
    const std::uint16_t rc = WpReadBytes(context, bytes.data(), n, n);
    if (rc != WP_RC_OK) return rc;
    if (context->pushCount + static_cast<std::size_t>(n) > WP_PUSH_STACK_SIZE) return WP_ERR_CORRUPT;
    for (std::size_t i = n; i > 0; --i) WpUnreadByte(context, bytes[i - 1]);
    closed = bytes[n - 1] == code;
  }
  if (!closed) {
    context->rawLeft = n;
    return WriteByteTag(context, code);
  }
  if (row != nullptr) return row->handler(context, row, nullptr);
  return CallUnlisted(context, WP_ID_FFUNC, code, WpHandleFixed);
}

// A variable-length code 0xD0..0xFF is read whole before it is converted
// (into memory, unless it stands in a code already there) and ends with a
// trailer that repeats its length, subcode and code byte. One whose
// trailer does not match travels byte for byte as a generic tag under
// "[NEW]"; one that holds a text is refused, since where its text ends
// cannot be known. A length below 4 leaves no room for a trailer: such
// codes keep the forms each family has for them.
std::uint16_t ConvertVariable(WpContext* context, std::uint8_t code, const WpCodeEntry* row) {
  std::array<std::uint8_t, 3> head{};
  for (std::uint8_t& b : head) {
    std::uint16_t rc = WP_RC_OK;
    b = WpReadByte(context, &rc);
    if (rc != WP_RC_OK) return rc;
  }
  const std::uint8_t subcode = head[0];
  const auto length = static_cast<std::uint16_t>(head[1] | (head[2] << 8));
  WpCodeLoad load(context);
  if (!context->readingCode) {
    const std::uint16_t rc = load.Load(length);
    if (rc != WP_RC_OK) return rc;
  } else if (context->pushCount != 0 || context->readAvailable < length) {
    return WP_ERR_CORRUPT;  // the code runs past the one it stands in
  }
  const std::uint8_t* body = context->readPosition;
  const bool sound = length < 4 || (body[length - 4] == head[1] && body[length - 3] == head[2] &&
                                    body[length - 2] == subcode && body[length - 1] == code);
  if (!sound && HoldsText(code, subcode)) return WP_ERR_CORRUPT;
  WpUnreadByte(context, head[2]);
  WpUnreadByte(context, head[1]);
  std::uint16_t rc = WP_RC_OK;
  if (sound && row != nullptr) {
    WpUnreadByte(context, subcode);
    rc = row->handler(context, row, nullptr);
  } else {
    rc = WpWriteCodeTag(context, code, subcode, *WpRowById(WP_ID_NEW));
  }
  // Every handler reads its code to the end; one that stopped short would
  // leave bytes of the code to be read as what follows it.
  if (rc == WP_RC_OK && load.loaded() && (context->readAvailable != 0 || context->pushCount != 0))
    return WP_ERR_CORRUPT;
  return rc;
}

// What the step of a byte writes where that is a fixed text: a printable
// byte other than "[" and a space, itself; a single-byte code whose row
// (the one WpFindCode finds) writes its name alone (WpHandleSingle), the
// newline before it, the name and the newline after it, as the row's facts
// say. Built from the rows at compile time, so that a step or a text run
// writes them in one piece.
struct FixedText {
  bool known = false;
  // Known, and its read is no progress point (it is not a newline): a text
  // run writes it without a step of its own.
  bool fast = false;
  bool newline = false;  // holds a newline: the column is then tail
  std::uint8_t size = 0;
  std::uint8_t tail = 0;  // bytes after its last newline
  std::array<char, 24> text{};
};

struct HandlerRow {
  std::uint8_t code;
  std::uint8_t subcode;
  std::string_view name;
  WpTagFacts facts;
  WpHandler handler;
};

// clang-format off
#define Row(id, name, significant, code, subcode, handler, facts) \
  HandlerRow{code, subcode, name, facts, &(handler)}
constexpr std::array<HandlerRow, WP_CODE_TABLE_SIZE> kHandlerRows{{
#include "codes/code_rows.inc"
}};
#undef Row
// clang-format on

// The row that WpFindCode finds, or null.
constexpr const HandlerRow* FindHandlerRow(std::size_t code, std::size_t subcode) {
  for (const HandlerRow& r : kHandlerRows) {
    if (r.code == code && r.subcode == subcode) return &r;
  }
  return nullptr;
}

constexpr void Put(FixedText& t, char c) {
  t.text[t.size++] = c;
  if (c == '\n') t.newline = true;
  t.tail = c == '\n' ? 0 : static_cast<std::uint8_t>(t.tail + 1);
}

// The name as WpNameView has it: up to its first zero or 20 characters.
constexpr std::string_view RowName(const HandlerRow& row) {
  std::size_t n = 0;
  while (n < row.name.size() && n < WP_NAME_SIZE && row.name[n] != '\0') ++n;
  return row.name.substr(0, n);
}

constexpr std::array<FixedText, 256> MakeFixedTexts() {
  std::array<FixedText, 256> texts{};
  for (std::size_t code = 1; code < WP5_FIRST_FIXED; ++code) {
    FixedText& t = texts[code];
    if (Printable(static_cast<std::uint8_t>(code))) {
      if (code == '[' || code == ' ') continue;
      t.known = true;
      t.fast = true;
      Put(t, static_cast<char>(code));
      continue;
    }
    const HandlerRow* row = FindHandlerRow(code, 0);
    if (row == nullptr || row->handler != &WpHandleSingle) continue;
    t.known = true;
    t.fast = code != 0x0A;
    if ((row->facts & WP_LINE_BEFORE) != 0) Put(t, '\n');
    for (const char c : RowName(*row)) Put(t, c);
    if ((row->facts & WP_LINE_AFTER) != 0) Put(t, '\n');
  }
  return texts;
}

// The tags of the attribute codes, off (the name in lower case) and on (in
// upper case), by attribute: what WpHandleAttrOff and WpHandleAttrOn write
// for a code that is closed. Unknown where the code byte's row has another
// handler or the attribute no row.
constexpr std::array<std::array<FixedText, 16>, 2> MakeAttributeTexts() {
  std::array<std::array<FixedText, 16>, 2> texts{};
  const HandlerRow* off = FindHandlerRow(WP5_ATTRIBUTE_OFF, 0);
  const HandlerRow* on = FindHandlerRow(WP5_ATTRIBUTE_ON, 0);
  const bool known[2] = {off != nullptr && off->handler == &WpHandleAttrOff,
                         on != nullptr && on->handler == &WpHandleAttrOn};
  for (std::size_t attribute = 0; attribute < 16; ++attribute) {
    const HandlerRow* row = FindHandlerRow(WP5_ATTRIBUTE_ON, attribute);
    if (row == nullptr) continue;
    for (std::size_t upper = 0; upper < 2; ++upper) {
      if (!known[upper]) continue;
      FixedText& t = texts[upper][attribute];
      t.known = true;
      for (char c : RowName(*row)) {
        if (upper != 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (upper == 0 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        Put(t, c);
      }
    }
  }
  return texts;
}

constexpr std::array<std::array<FixedText, 16>, 2> kAttributeTexts = MakeAttributeTexts();

// The fixed-length codes whose handler writes the name of a row chosen by
// their first data byte (on its line where the row says so): the tab group
// by its top three bits (a kind without a row writes nothing), the indents
// by the lowest bit, the end of an indent. Known only where the code
// byte's row has that handler; for a closed code.
struct FixedCodeTexts {
  std::uint8_t length = 0;  // the bytes after the code byte; 0: none of these
  std::uint8_t shift = 0;
  std::uint8_t mask = 0;
  std::array<FixedText, 8> texts{};
};

constexpr FixedText RowNameText(const HandlerRow* row) {
  FixedText t;
  t.known = true;
  if (row == nullptr) return t;
  if ((row->facts & WP_LINE_BEFORE) != 0) Put(t, '\n');
  for (const char c : RowName(*row)) Put(t, c);
  if ((row->facts & WP_LINE_AFTER) != 0) Put(t, '\n');
  return t;
}

constexpr std::array<FixedCodeTexts, 16> MakeFixedCodeTexts() {
  std::array<FixedCodeTexts, 16> codes{};
  struct Kind {
    std::uint8_t code;
    WpHandler handler;
    std::uint8_t shift;
    std::uint8_t mask;
    bool rowless;  // a kind without a row writes nothing (else it is no code)
    bool ownRow;   // names the code byte's own row, whatever the data byte
  };
  constexpr std::array<Kind, 3> kKinds{{{WP5_TAB_GROUP, &WpHandleTabGroup, 5, 7, true, false},
                                        {WP5_INDENT, &WpHandleIndent, 0, 1, false, false},
                                        {WP5_END_INDENT, &WpHandleEndIndent, 0, 0, false, true}}};
  for (const Kind& kind : kKinds) {
    const HandlerRow* row = FindHandlerRow(kind.code, 0);
    if (row == nullptr || row->handler != kind.handler) continue;
    FixedCodeTexts& c = codes[kind.code - WP5_FIRST_FIXED];
    c.length = Wp5FixedLength(kind.code);
    c.shift = kind.shift;
    c.mask = kind.mask;
    for (std::size_t k = 0; k <= kind.mask; ++k) {
      const HandlerRow* named = kind.ownRow ? row : FindHandlerRow(kind.code, k);
      if (named != nullptr || kind.rowless) c.texts[k] = RowNameText(named);
    }
  }
  return codes;
}

constexpr std::array<FixedCodeTexts, 16> kFixedCodeTexts = MakeFixedCodeTexts();

// The PC bytes 0x80..0xFF as texts of their own.
constexpr std::array<FixedText, 128> kPcTexts = [] {
  std::array<FixedText, 128> texts{};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    texts[i].known = true;
    Put(texts[i], static_cast<char>(0x80 + i));
  }
  return texts;
}();

// Whether a character code goes to WpHandleChar, which writes a character
// of the run's table as its PC byte.
constexpr bool kCharacterText = [] {
  const HandlerRow* row = FindHandlerRow(WP5_EXTENDED_CHARACTER, 0);
  return row != nullptr && row->handler == &WpHandleChar;
}();

constexpr std::array<FixedText, 256> kFixedTexts = MakeFixedTexts();

std::uint16_t ConvertCode(WpContext* context, std::uint8_t code) {
  if (const FixedText& fixed = kFixedTexts[code]; fixed.known)
    return WpWriteBytes(context, fixed.text.data(), fixed.size);
  if (code == 0x00) return CallUnlisted(context, WP_ID_SFUNC, code, WpHandleUnlistedSingle);
  const WpCodeEntry* row = WpFindCode(code, 0);
  if (code >= WP5_FIRST_VARIABLE) return ConvertVariable(context, code, row);
  if (code >= WP5_FIRST_FIXED) return ConvertFixed(context, code, row);
  if (row != nullptr) return row->handler(context, row, nullptr);
  return CallUnlisted(context, WP_ID_SFUNC, code, WpHandleUnlistedSingle);
}

// Text of a document of file type 58: single spaces, 0x21 + a single-byte
// character, 0x22 + a character without a Shift_JIS form, else JIS pairs.
std::uint16_t ConvertDoubleByteText(WpContext* context, std::uint8_t first) {
  if (first == ' ') return WriteSpace(context);
  std::uint16_t rc = WP_RC_OK;
  const std::uint8_t second = WpReadByte(context, &rc);
  if (rc != WP_RC_OK) return rc;
  if (first == 0x21) {
    if (second == '[') return WpWriteTextBracket(context);
    // Backward, only printable bytes and half-width katakana come back as
    // this single-byte form; a control byte or a Shift_JIS lead byte would
    // start a pair and take the next byte with it. Such bytes go out as
    // codes of their own, which come back as the two bytes they were.
    if (!Printable(second) && !(second >= 0xA1 && second <= 0xDF)) {
      rc = WriteByteTag(context, 0x21);
      return rc != WP_RC_OK ? rc : WriteByteTag(context, second);
    }
    return WpWriteByte(context, second);
  }
  if (first == 0x22) {
    const WpNameText head = WpColonHead(*WpRowById(WP_ID_CHAR));
    std::array<char, WP_NAME_SIZE + 16> tag{};
    std::memcpy(tag.data(), head.data(), head.size);
    char* end = tag.data() + head.size;
    const std::uint8_t bytes[4] = {WP5_EXTENDED_CHARACTER, 0x22, second, WP5_EXTENDED_CHARACTER};
    end = WpBytesToHex(bytes, sizeof bytes, end);
    *end++ = ']';
    return WpWriteBytes(context, tag.data(), static_cast<std::size_t>(end - tag.data()));
  }
  auto s2 = static_cast<std::uint8_t>(second + ((first & 1) != 0 ? 0x1F : 0x7D));
  auto s1 = static_cast<std::uint8_t>((first - 0x23) / 2 + 0x81);
  if (s2 >= 0x7F) ++s2;
  if (s1 >= 0xA0) s1 = static_cast<std::uint8_t>(s1 + 0x40);
  rc = WpWriteByte(context, s1);
  if (rc != WP_RC_OK) return rc;
  return WpWriteByte(context, s2);
}

}  // namespace

std::string_view WpAttributeTag(std::uint8_t attribute, bool on) {
  if (attribute >= 16) return {};
  const FixedText& t = kAttributeTexts[on ? 1 : 0][attribute];
  return t.known ? std::string_view(t.text.data(), t.size) : std::string_view{};
}

std::uint16_t WpWriteTextBracket(WpContext* context) {
  // Double-byte text comes back as pairs: the bracket's own pair, escaped.
  if (context->dbcsDocument) {
    const std::uint16_t rc = WriteByteTag(context, 0x21);
    return rc != WP_RC_OK ? rc : WriteByteTag(context, '[');
  }
  // Look at the text after the bracket: only a run that closes into a tag
  // the backward direction would recognise, or that meets a code (whose
  // tag text is not known here), needs the escape.
  std::array<char, kTagLookAhead + 2> candidate{};
  candidate[0] = '[';
  std::size_t taken = 0;
  bool escape = false;
  std::uint16_t failure = WP_RC_OK;
  // Bytes looked at past the end of a code's text (its trailer), which
  // are not read.
  WpPlainBytes beyond{nullptr, 0};
  std::size_t seen = 0;
  while (taken + seen < kTagLookAhead) {
    std::uint16_t rc = WP_RC_OK;
    std::uint8_t byte = 0;
    if (beyond.data == nullptr) {
      byte = WpReadByte(context, &rc);
      if (rc == WP_RC_EOF) beyond = WpBeyondBound(context);
      if (rc == WP_RC_EOF && beyond.size != 0) continue;
      if (rc != WP_RC_OK && rc != WP_RC_CANCEL) {
        if (rc != WP_RC_EOF) failure = rc;
        break;
      }
      candidate[1 + taken++] = static_cast<char>(byte);
    } else {
      if (seen == beyond.size) break;
      byte = beyond.data[seen++];
      candidate[1 + taken + seen - 1] = static_cast<char>(byte);
    }
    if (rc == WP_RC_CANCEL) {
      failure = rc;
      break;
    }
    if (byte == ']') {
      escape = WpMatchTagText(candidate.data(), 1 + taken + seen) != nullptr;
      break;
    }
    if (byte == '[') break;
    if (!Printable(byte)) {
      escape = true;
      break;
    }
  }
  for (std::size_t i = taken; i != 0; --i) WpUnreadByte(context, static_cast<std::uint8_t>(candidate[i]));
  if (failure != WP_RC_OK && failure != WP_RC_CANCEL) return failure;
  // Stopped before the look-ahead could decide: the escape is always safe.
  if (failure == WP_RC_CANCEL) escape = true;
  const std::uint16_t rc = escape ? WriteByteTag(context, '[') : WpWriteByte(context, '[');
  return rc != WP_RC_OK ? rc : failure;
}

std::size_t WpForwardPlainText(WpContext* context, std::size_t limit) {
  if (context->dbcsDocument) return 0;
  const WpPlainBytes span = WpPlainSpan(context);
  if (context->rawLeft != 0 && context->rawLeft < limit) limit = context->rawLeft;
  const std::size_t size = span.size < limit ? span.size : limit;
  // Spaces go along while they are written at or below the wrap column; a
  // space past it is left to the step and its look-ahead.
  const std::uint16_t column = context->outputColumn;
  const std::size_t spaced = column <= kWrapColumn ? kWrapColumn + 1u - column : 0;
  std::size_t n = WpPlainTextLength(span.data, spaced < size ? spaced : size, true);
  if (n == spaced && n < size) n += WpPlainTextLength(span.data + n, size - n, false);
  WpMovePlain(context, n);
  if (context->rawLeft != 0) context->rawLeft = static_cast<std::uint8_t>(context->rawLeft - n);
  return n;
}

namespace {

// The flags of WpPlainTextFlags for one word, with spaces qualifying or not
// (not: a space is below 0x21). A byte below the first printable one has
// its high bit set by the subtraction, one above "~" by the addition; each
// carry or borrow leaves a byte that is flagged already and can only add
// false flags above it, so the lowest flag is exact.
template <bool kSpaces>
std::uint64_t PlainFlags(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  const std::uint64_t v = x ^ (kOnes * '[');
  const std::uint64_t outside = (x - kOnes * (kSpaces ? 0x20u : 0x21u)) | (x + kOnes);
  return (outside | ((v - kOnes) & ~v)) & kHighs;
}

// Copies the bytes at the start of in that qualify as plain text (as
// WpPlainTextLength has it) to out, n at most, and returns their count.
// Eight bytes a copy: out must have room for n bytes, and the bytes after
// the count up to n may be written too.
template <bool kSpaces>
std::size_t CopyPlain(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  std::size_t k = 0;
  if constexpr (std::endian::native == std::endian::little) {
    if (n >= 8) {
      std::uint64_t x = 0;
      for (; k + 8 <= n; k += 8) {
        std::memcpy(&x, in + k, 8);
        std::memcpy(out + k, &x, 8);
        if (const std::uint64_t flags = PlainFlags<kSpaces>(x); flags != 0)
          return k + static_cast<std::size_t>(std::countr_zero(flags)) / 8;
      }
      if (k == n) return n;
      std::memcpy(&x, in + n - 8, 8);
      std::memcpy(out + n - 8, &x, 8);
      const std::uint64_t flags = PlainFlags<kSpaces>(x);
      return flags != 0 ? n - 8 + static_cast<std::size_t>(std::countr_zero(flags)) / 8 : n;
    }
  }
  for (; k < n; ++k) {
    const std::uint8_t b = in[k];
    if (b < (kSpaces ? 0x20 : 0x21) || b > 0x7E || b == '[') break;
    out[k] = b;
  }
  return k;
}

// A text run's positions, written back to the context before anything
// that reads them there.
struct TextRun {
  WpContext* context;
  const std::uint8_t* start;  // the reader's position when the run began
  const std::uint8_t* end;    // where the run must stop reading
  std::uint8_t* outStart;
  std::uint8_t* outEnd;
  std::uint16_t available;
  std::uint32_t writeCount;
  bool points;  // whether the bytes are read from the file
  const std::uint8_t* p;
  // The next progress point by position (end when there is none): the byte
  // that leaves a multiple of 256 in the buffer.
  const std::uint8_t* point;
  std::uint8_t* q;
  std::uint16_t column;

  void Save() const {
    const auto taken = static_cast<std::size_t>(p - start);
    context->readPosition = p;
    context->readAvailable = static_cast<std::uint16_t>(available - taken);
    context->writePosition = q;
    context->writeCount = writeCount + static_cast<std::uint32_t>(q - outStart);
    context->outputColumn = column;
  }
  // Past the byte at p.
  void Take() {
    if (p == point) point = end - point > 256 ? point + 256 : end;
    ++p;
  }
};

constexpr FixedText kSpaceText{true, false, false, 1, 1, {' '}};
constexpr FixedText kWrapText{true, false, true, 1, 0, {'\n'}};

// The step of the byte at run.p, where what it writes is known without it:
// its reads with their progress points, and what it writes. *stop when the
// step is not one of those (it is left to WpForwardStep) or a progress
// point returned a code other than WP_RC_OK, which is returned.
std::uint16_t TakeStep(TextRun& run, bool* stop) {
  *stop = true;
  const std::uint8_t* const at = run.p;
  const std::uint8_t byte = *at;
  const FixedText* text = &kFixedTexts[byte];
  std::size_t taken = 1;
  if (byte == ' ') {
    text = &kSpaceText;
    if (run.column > kWrapColumn) {
      // The wrap rule looks at the next byte: only one that is plain text
      // or a space, and no progress point, is looked at here.
      const std::uint8_t* next = at + 1;
      if (next == run.end || next == run.point) return WP_RC_OK;
      if (*next != ' ') {
        if (!Printable(*next) || !kFixedTexts[*next].known) return WP_RC_OK;
        text = &kWrapText;
      }
    }
  } else if (byte == WP5_ATTRIBUTE_ON || byte == WP5_ATTRIBUTE_OFF) {
    // An attribute code closed by its own byte, all three bytes here.
    if (run.end - at < 3 || at[2] != byte || at[1] >= 16) return WP_RC_OK;
    text = &kAttributeTexts[byte == WP5_ATTRIBUTE_ON ? 1 : 0][at[1]];
    taken = 3;
  } else if (byte == WP5_EXTENDED_CHARACTER && kCharacterText) {
    // A closed character code of the table: its PC byte.
    if (run.end - at < 4 || at[3] != byte) return WP_RC_OK;
    const WpCharMapEntry* entry = WpLookupCharacter(run.context, at[1], at[2]);
    if (entry == nullptr) return WP_RC_OK;
    text = &kPcTexts[entry->pc & 0x7Fu];
    taken = 4;
  } else if (byte >= WP5_FIRST_FIXED && byte <= WP5_LAST_FIXED) {
    const FixedCodeTexts& code = kFixedCodeTexts[byte - WP5_FIRST_FIXED];
    if (code.length == 0 || run.end - at <= code.length || at[code.length] != byte) return WP_RC_OK;
    text = &code.texts[(at[1] >> code.shift) & code.mask];
    taken = code.length + 1u;
  }
  if (!text->known) return WP_RC_OK;
  const auto room = static_cast<std::size_t>(run.outEnd - run.q);
  if (text->size > room) return WP_RC_OK;  // the step flushes first
  // The bytes of a code with no progress point among them (none at a
  // 256-byte mark, no newline) are taken at once.
  const bool whole = taken > 1 && (!run.points || (static_cast<std::size_t>(run.point - run.p) >= taken &&
                                                   std::find(run.p, run.p + taken, 0x0A) == run.p + taken));
  if (whole) run.p += taken;
  for (std::size_t i = 0; !whole && i < taken; ++i) {
    const std::uint8_t read = *run.p;
    const bool report = run.points && (run.p == run.point || read == 0x0A);
    run.Take();
    if (report) {
      run.Save();
      std::uint16_t rc = WP_RC_OK;
      WpReadProgressPoint(run.context, read, &rc);
      if (rc != WP_RC_OK) return rc;
    }
  }
  std::memcpy(run.q, text->text.data(), text->size);
  run.q += text->size;
  run.column = text->newline ? text->tail : static_cast<std::uint16_t>(run.column + text->size);
  *stop = false;
  return WP_RC_OK;
}

}  // namespace

std::uint16_t WpForwardTextSteps(WpContext* context, std::size_t limit, bool stopBetweenSteps) {
  if (context->dbcsDocument) return WP_RC_OK;
  if (context->rawLeft != 0 || context->pushCount != 0 || context->foldLineEnds || context->readAvailable == 0) {
    WpForwardPlainText(context, limit);
    return WP_RC_OK;
  }
  const std::uint16_t available = context->readAvailable;
  const std::uint8_t* const in = context->readPosition;
  const std::uint8_t* const end = in + (available < limit ? available : limit);
  std::uint8_t* const outEnd = context->writeBase + context->writeCapacity;
  // Read from the file, the byte that leaves a multiple of 256 in the
  // buffer is a progress point, and so is every newline; a code in memory
  // had its points when it was read.
  const bool points = !context->readingCode;
  TextRun run{context,
              in,
              end,
              context->writePosition,
              outEnd,
              available,
              context->writeCount,
              points,
              in,
              points ? in + ((available - 1u) & 0xFFu) : end,
              context->writePosition,
              context->outputColumn};
  const std::uint16_t* const stopFlag = stopBetweenSteps ? context->stopFlag : nullptr;
  const std::uint8_t* p = run.p;
  const std::uint8_t* point = run.point;
  std::uint8_t* q = run.q;
  std::uint16_t column = run.column;
  for (;;) {
    // Plain text up to the next progress point, as a run moves it; spaces
    // while they are written at or below the wrap column.
    const auto room = static_cast<std::size_t>(outEnd - q);
    const auto ahead = static_cast<std::size_t>(point - p);
    const std::size_t size = ahead < room ? ahead : room;
    std::size_t n = 0;
    if (column <= kWrapColumn) {
      const std::size_t spaced = kWrapColumn + 1u - column;
      const std::size_t first = spaced < size ? spaced : size;
      n = CopyPlain<true>(p, first, q);
      if (n == first && first < size) n += CopyPlain<false>(p + n, size - n, q + n);
    } else {
      n = CopyPlain<false>(p, size, q);
    }
    p += n;
    q += n;
    column = static_cast<std::uint16_t>(column + n);
    if (p == end) break;
    // A code of fixed text that is no progress point, written in words.
    if (const FixedText& text = kFixedTexts[*p]; text.fast && p != point && outEnd - q >= 24) {
      std::memcpy(q, text.text.data(), text.text.size());
      q += text.size;
      column = text.newline ? text.tail : static_cast<std::uint16_t>(column + text.size);
      ++p;
    } else {
      run.p = p;
      run.point = point;
      run.q = q;
      run.column = column;
      bool stop = false;
      const std::uint16_t rc = TakeStep(run, &stop);
      if (rc != WP_RC_OK) return rc;
      p = run.p;
      point = run.point;
      q = run.q;
      column = run.column;
      if (stop) break;
    }
    if (stopFlag != nullptr && *stopFlag != 0) break;
  }
  run.p = p;
  run.point = point;
  run.q = q;
  run.column = column;
  run.Save();
  return WP_RC_OK;
}

std::uint16_t WpForwardStep(WpContext* context) {
  std::uint16_t rc = WP_RC_OK;
  const std::uint8_t byte = WpReadByte(context, &rc);
  if (rc != WP_RC_OK) return rc;
  if (context->rawLeft != 0) {
    --context->rawLeft;
    if (!Printable(byte)) return WriteByteTag(context, byte);
    // A double-byte pair may take one byte more.
    if (context->dbcsDocument && byte != ' ' && context->rawLeft != 0) --context->rawLeft;
  }
  if (Printable(byte)) {
    if (context->dbcsDocument) return ConvertDoubleByteText(context, byte);
    if (byte == ' ') return WriteSpace(context);
    if (byte == '[') return WpWriteTextBracket(context);
    return WpWriteByte(context, byte);
  }
  rc = ConvertCode(context, byte);
  // The code byte was read: an input that ends now ends inside the code.
  return rc == WP_RC_EOF ? WP_ERR_CORRUPT : rc;
}
