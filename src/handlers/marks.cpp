// The group 0xD7 of codes that feed generated lists: begin and end marks
// of table-of-contents and list text as numbered tags, definition marks
// as generic tags, and index and table-of-authorities entries as a pair
// of tags around their translatable text.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "charsets/charsets.h"
#include "handlers/handlers.h"
#include "handlers/readable.h"

namespace {

constexpr std::uint16_t kMarkLimit = 50;
constexpr std::uint16_t kEntryLimit = 512;

constexpr std::uint8_t kExtended = WP5_EXTENDED_CHARACTER;
constexpr std::size_t kNoSplit = static_cast<std::size_t>(-1);

bool ContainsFolded(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (WpCompareNames(text.data() + i, word.data(), word.size()) == 0) return true;
  }
  return false;
}

// ---- Forward: the text of index and table-of-authorities entries.

struct TextRun {
  std::size_t start;
  std::size_t length;
};

// A run from start as WpRecodeRun steps through it (0xC0 and the three
// bytes after it are one character), up to the first zero byte or end;
// false when a character would reach past end.
bool MeasureRun(const std::uint8_t* data, std::size_t start, std::size_t end, TextRun* run) {
  std::size_t i = std::min(start, end);
  const std::size_t first = i;
  while (i < end && data[i] != 0) {
    if (data[i] == kExtended) {
      if (i + 3 >= end) return false;
      i += 4;
    } else {
      ++i;
    }
  }
  *run = {first, i - first};
  return true;
}

// What WpRecodeRun writes for the run.
std::size_t EmitRun(const WpContext* context, const std::uint8_t* data, TextRun run, std::uint8_t* out) {
  std::size_t m = 0;
  for (std::size_t i = run.start; i < run.start + run.length;) {
    if (data[i] == kExtended) {
      const WpCharMapEntry* entry = WpLookupCharacter(context, data[i + 1], data[i + 2]);
      if (entry != nullptr) {
        out[m++] = entry->pc;
      } else {
        std::memcpy(out + m, data + i, 4);
        m += 4;
      }
      i += 4;
    } else {
      out[m++] = data[i++];
    }
  }
  return m;
}

// Whether the entry's two texts, written as the forward direction writes
// them, are gathered back by the backward direction (single-byte mode)
// into the same bytes and split at the same place. Uses the work buffer
// beyond the code's 512 bytes.
bool EntryTextComesBack(WpContext* context, TextRun first, TextRun second) {
  const std::uint8_t* data = context->workBuffer;
  std::uint8_t* text = context->workBuffer + kEntryLimit;
  std::uint8_t* gathered = text + kEntryLimit;
  std::size_t m = EmitRun(context, data, first, text);
  if (second.length != 0) {
    text[m++] = ';';
    m += EmitRun(context, data, second, text + m);
  }
  std::size_t n = 0;
  std::size_t split = kNoSplit;
  for (std::size_t j = 0; j < m;) {
    const std::uint8_t b = text[j];
    if (b == kExtended && j + 3 < m && text[j + 3] == kExtended) {
      std::memcpy(gathered + n, text + j, 4);
      n += 4;
      j += 4;
      continue;
    }
    ++j;
    if (b == '[') return false;
    const WpCharMapEntry* entry = WpLookupPc(context, b);
    if (entry != nullptr) {
      const std::array<std::uint8_t, 4> character{kExtended, entry->character, entry->set, kExtended};
      std::memcpy(gathered + n, character.data(), 4);
      n += 4;
      continue;
    }
    if (b == ';' && split == kNoSplit) split = n;
    gathered[n++] = b;
  }
  if (second.length == 0) {
    return split == kNoSplit && n == first.length && std::memcmp(gathered, data + first.start, n) == 0;
  }
  return split == first.length && n == first.length + 1 + second.length &&
         std::memcmp(gathered, data + first.start, first.length) == 0 &&
         std::memcmp(gathered + split + 1, data + second.start, second.length) == 0;
}

// Reads an entry code (index or table of authorities) into the work
// buffer and finds its two texts, the first starting at data byte
// firstText. *ready is false when the code went out losslessly instead.
std::uint16_t ReadEntry(WpContext* context, const WpCodeEntry* row, std::size_t firstText, TextRun* first,
                        TextRun* second, bool* ready) {
  *ready = false;
  std::uint8_t* data = context->workBuffer;
  std::uint16_t length = 0;
  const std::uint16_t rc = WpReadCodeBody(context, data, kEntryLimit, &length);
  if (rc != WP_RC_OK) return rc;
  const bool measured = length >= 4 + firstText && MeasureRun(data, firstText, length - 4u, first) &&
                        MeasureRun(data, first->start + first->length + 1, length - 4u, second);
  if (!measured || !EntryTextComesBack(context, *first, *second)) {
    return WpWriteCodeLossless(context, row->code, row->subcode, data, length);
  }
  *ready = true;
  return WP_RC_OK;
}

// Writes the two texts through the character table, ';' between them
// when the second is not empty.
std::uint16_t WriteEntryText(WpContext* context, TextRun first, TextRun second) {
  const std::uint8_t* data = context->workBuffer;
  std::uint16_t rc = WpRecodeRun(context, data + first.start, static_cast<std::uint16_t>(first.length));
  if (rc != WP_RC_OK || second.length == 0) return rc;
  rc = WpWriteByte(context, ';');
  if (rc != WP_RC_OK) return rc;
  return WpRecodeRun(context, data + second.start, static_cast<std::uint16_t>(second.length));
}

// ---- Backward: gathering the text of an entry up to its end tag.

// A buffer from the host for the text, released on every path.
class GatherBuffer {
 public:
  GatherBuffer() { UtlAlloc(&block_, 0, WP_MAX_CODE_DATA, 1); }
  ~GatherBuffer() {
    if (block_ != nullptr) UtlAlloc(&block_, 0, 0, UTL_FREE);
  }
  GatherBuffer(const GatherBuffer&) = delete;
  GatherBuffer& operator=(const GatherBuffer&) = delete;
  std::uint8_t* data() { return static_cast<std::uint8_t*>(block_); }

 private:
  void* block_ = nullptr;
};

// The input ended before the end tag: no code is rebuilt from half a text.
std::uint16_t GatherFailure(std::uint16_t rc) { return rc == WP_RC_EOF ? WP_ERR_CORRUPT : rc; }

// Reads the text after a start tag up to the "[" of its end tag into out
// (at most capacity bytes, else WP_ERR_CORRUPT): a well-formed four-byte
// extended character as it stands, a double-byte pair as it stands, other
// bytes 0x80 or above in single-byte mode through the character table.
// *split is where the first ';' of the text itself stands, if any.
std::uint16_t GatherEntryText(WpContext* context, std::uint8_t* out, std::size_t capacity, std::size_t* count,
                              std::size_t* split) {
  std::size_t n = 0;
  *split = kNoSplit;
  const bool doubleByte = context->dbcsHost;
  std::uint16_t rc = WP_RC_OK;
  const auto store = [&](const std::uint8_t* bytes, std::size_t k) {
    if (capacity - n < k) return false;
    std::memcpy(out + n, bytes, k);
    n += k;
    return true;
  };
  for (;;) {
    const std::uint8_t b = WpReadByte(context, &rc);
    if (rc != WP_RC_OK) return GatherFailure(rc);
    if (b == '[') break;
    if (b == kExtended) {
      std::array<std::uint8_t, 4> character{b, 0, 0, 0};
      for (std::size_t i = 1; i < 4; ++i) {
        character[i] = WpReadByte(context, &rc);
        if (rc != WP_RC_OK) return GatherFailure(rc);
      }
      if (character[3] == kExtended) {
        if (!store(character.data(), 4)) return WP_ERR_CORRUPT;
        continue;
      }
      for (std::size_t i = 3; i > 0; --i) WpUnreadByte(context, character[i]);
    }
    if (doubleByte && IsDBCSLeadByte(b)) {
      const std::array<std::uint8_t, 2> pair{b, WpReadByte(context, &rc)};
      if (rc != WP_RC_OK) return GatherFailure(rc);
      if (!store(pair.data(), 2)) return WP_ERR_CORRUPT;
      continue;
    }
    if (!doubleByte && b >= 0x80) {
      if (const WpCharMapEntry* entry = WpLookupPc(context, b); entry != nullptr) {
        const std::array<std::uint8_t, 4> character{kExtended, entry->character, entry->set, kExtended};
        if (!store(character.data(), 4)) return WP_ERR_CORRUPT;
        continue;
      }
    }
    if (b == ';' && *split == kNoSplit) *split = n;
    if (!store(&b, 1)) return WP_ERR_CORRUPT;
  }
  *count = n;
  return WP_RC_OK;
}

// Rebuilds an entry code: prefix bytes, then the gathered text with its
// first ';' as the zero between the two texts (or a zero after it), then
// drops the rest of the end tag.
std::uint16_t WriteEntryBackward(WpContext* context, const WpCodeEntry* row, const std::uint8_t* prefix,
                                 std::size_t prefixLength) {
  GatherBuffer buffer;
  std::uint8_t* data = buffer.data();
  if (data == nullptr) return WP_ERR_MEMORY;
  if (prefixLength != 0) std::memcpy(data, prefix, prefixLength);
  std::size_t count = 0;
  std::size_t split = kNoSplit;
  // One byte stays free for the zero after a text without ';'.
  std::uint16_t rc = GatherEntryText(context, data + prefixLength, WP_MAX_CODE_DATA - prefixLength - 1, &count, &split);
  if (rc != WP_RC_OK) return rc;
  std::size_t length = prefixLength + count;
  if (split != kNoSplit) {
    data[prefixLength + split] = 0;
  } else {
    data[length++] = 0;
  }
  rc = WpWriteCode(context, row->code, row->subcode, data, static_cast<std::uint16_t>(length));
  if (rc != WP_RC_OK) return rc;
  const std::size_t endTagRest = WpNameView(*row).size() - 1;
  for (std::size_t i = 0; i < endTagRest; ++i) {
    WpReadByte(context, &rc);
    if (rc != WP_RC_OK) return rc;
  }
  return WP_RC_OK;
}

std::uint16_t MarkGroupAction(WpContext* context, const WpCodeEntry* groupRow) {
  return WpHandleMark(context, groupRow, nullptr);
}

}  // namespace

std::uint16_t WpHandleMarkGroup(WpContext* context, const WpCodeEntry* row, char* tagText) {
  if (tagText == nullptr) return WpDispatchGroup(context, row, MarkGroupAction);
  return WpHandleMark(context, row, tagText);
}

std::uint16_t WpHandleMark(WpContext* context, const WpCodeEntry* row, char* tagText) {
  const bool begin = row->subcode == 0;
  if (tagText == nullptr) {
    std::array<std::uint8_t, kMarkLimit> body{};
    std::uint16_t length = 0;
    const std::uint16_t rc = WpReadCodeBody(context, body.data(), kMarkLimit, &length);
    if (rc != WP_RC_OK) return rc;
    // Without a data byte there is no mark byte to show.
    if (length < 5) return WpWriteCodeLossless(context, row->code, row->subcode, body.data(), length);
    const bool list = (body[0] >> 4) != 0;
    const int number = (body[0] & 0x0F) + 1;
    const std::uint16_t id =
        begin ? (list ? WP_ID_MARK_LIST : WP_ID_MARK_TOC) : (list ? WP_ID_END_MARK_LIST : WP_ID_END_MARK_TOC);
    const WpNameText head = WpTagHead(WpTagName(id), WpNameCase::Keep, WpNameEnd::Colon);
    char tag[64];
    const int n = std::snprintf(tag, sizeof tag, "%s%d%c", head.data(), number, ']');
    return WpWriteFormatted(context, tag, n);
  }
  const std::string_view text(tagText);
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return WP_RC_OK;
  auto mark =
      static_cast<std::uint8_t>((static_cast<std::uint32_t>(WpDecimalValue(text.substr(colon + 1))) - 1u) & 0xFF);
  // The kind comes from the tag text: the two end-mark rows share their
  // significant prefix, so the row found cannot tell them apart.
  if (ContainsFolded(text.substr(0, colon), "(List")) mark |= 0x20;
  return WpWriteCode(context, row->code, row->subcode, &mark, 1);
}

std::uint16_t WpHandleDefMark(WpContext* context, const WpCodeEntry* row, char* tagText) {
  if (tagText != nullptr) return WpHandleGeneric(context, row, tagText);
  std::uint16_t length = 0;
  std::uint16_t rc = WpReadWord(context, &length);
  if (rc != WP_RC_OK) return rc;
  std::uint8_t first = 0;
  if (length != 0) {
    rc = WpReadBytes(context, &first, 1, kEntryLimit);
    if (rc != WP_RC_OK) return rc;
    WpUnreadByte(context, first);
  }
  WpUnreadByte(context, static_cast<std::uint8_t>(length >> 8));
  WpUnreadByte(context, static_cast<std::uint8_t>(length & 0xFF));
  std::uint16_t id = WP_ID_DEF_MARK_INDEX;
  switch (first >> 4) {
    case 0x0: id = WP_ID_DEF_MARK_TOC; break;
    case 0x2: id = WP_ID_DEF_MARK_LIST; break;
    case 0x3: id = WP_ID_DEF_MARK_TOA; break;
    default: break;
  }
  return WpWriteCodeTag(context, row->code, 2, *WpRowById(id));
}

std::uint16_t WpHandleIndex(WpContext* context, const WpCodeEntry* row, char* tagText) {
  if (tagText != nullptr) return WriteEntryBackward(context, row, nullptr, 0);
  TextRun heading{};
  TextRun subheading{};
  bool ready = false;
  std::uint16_t rc = ReadEntry(context, row, 0, &heading, &subheading, &ready);
  if (rc != WP_RC_OK || !ready) return rc;
  const WpNameText start = WpStartTagHead(*row);
  rc = WpWriteBytes(context, start.data(), start.size);
  if (rc == WP_RC_OK) rc = WriteEntryText(context, heading, subheading);
  if (rc == WP_RC_OK) rc = WpWriteEndTag(context, *row);
  return rc;
}

std::uint16_t WpHandleToA(WpContext* context, const WpCodeEntry* row, char* tagText) {
  // Data byte 0 is the section; the full form starts at data byte 2, as
  // WordPerfect writes it, and data byte 1 is written back as 0.
  constexpr std::size_t kFullForm = 2;
  if (tagText != nullptr) {
    const std::string_view text(tagText);
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return WP_RC_OK;
    const auto section = static_cast<std::uint32_t>(WpDecimalValue(text.substr(colon + 1))) - 1u;
    const std::array<std::uint8_t, kFullForm> prefix{static_cast<std::uint8_t>(section & 0xFF), 0};
    return WriteEntryBackward(context, row, prefix.data(), prefix.size());
  }
  TextRun full{};
  TextRun shortForm{};
  bool ready = false;
  std::uint16_t rc = ReadEntry(context, row, kFullForm, &full, &shortForm, &ready);
  if (rc != WP_RC_OK || !ready) return rc;
  auto section =
      static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(context->workBuffer[0])));
  if (section < 0x20) ++section;
  char tag[64];
  const int n = std::snprintf(tag, sizeof tag, "%s%d%c", WpStartTagHead(*row).data(), section, ']');
  rc = WpWriteFormatted(context, tag, n);
  if (rc == WP_RC_OK) rc = WriteEntryText(context, full, shortForm);
  if (rc == WP_RC_OK) rc = WpWriteEndTag(context, *row);
  return rc;
}
