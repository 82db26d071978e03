/*
 * Splits a WordPerfect 5.x document into named spans, one for each code, and rates how each code
 * survives the trip to tagged text and back. ScanDocument checks the identification, records the
 * header and prefix, and lets Walk go through the document area. Walk names codes by their size
 * class and calls itself for the text inside notes, headers, boxes and comments. A code's span is
 * stored before the spans inside it, so starts ascend and parents come first; DescribeOffset
 * depends on that order. LossyCodes sums up the spans that do not travel exactly.
 */
#include "wpscan.h"

#include <algorithm>
#include <array>
#include <map>

#include "codes/code_facts.h"
#include "codes/wp5_format.h"

namespace zamwp_cli {

namespace {

// Single-byte codes whose forward form is text rather than a tag (or
// nothing, for the rows without a name, which are dropped): what the report
// calls them and how they come back.
struct TextForm {
  std::uint8_t code;
  const char* name;
  Travel travel;
};
// NameSingle searches this table before the fact table, so a row here overrides the name and
// travel found there. The soft return is listed for its name alone, since it travels exactly.
constexpr TextForm kTextForms[] = {
    {WP5_SOFT_PAGE, "soft page break (0x0B)", Travel::Text},
    {WP5_SOFT_RETURN, "soft return (0x0D)", Travel::Exact},
    {0x8C, "hard return at a soft page break (0x8C)", Travel::Text},
    {WP5_HARD_SPACE, "hard space (0xA0)", Travel::Text},
    {0xA9, "hard hyphen (0xA9)", Travel::Text},
    {0xAA, "hyphen at a line end (0xAA)", Travel::Text},
    {0xAB, "hyphen at a line end (0xAB)", Travel::Text},
};

// Variable-length codes that do not travel byte for byte.
struct VarTravel {
  std::uint8_t code;
  std::uint8_t subcode;
  Travel travel;
};
constexpr VarTravel kVarTravels[] = {
    {WP5_PAGE_GROUP, 1, Travel::Readable},
    {WP5_PAGE_GROUP, 5, Travel::Readable},
    {WP5_PAGE_GROUP, 8, Travel::Readable},
    {WP5_SET_GROUP, 0, Travel::Readable},
    {WP5_SET_GROUP, 1, Travel::Readable},
    {WP5_SET_GROUP, 2, Travel::Readable},
    {WP5_SET_GROUP, 3, Travel::Readable},
    {WP5_SET_GROUP, 6, Travel::Readable},
    {WP5_SET_GROUP, 17, Travel::Readable},
    {WP5_FORMAT_GROUP, 0, Travel::Dropped},
    {WP5_FORMAT_GROUP, 1, Travel::Dropped},
    {WP5_FORMAT_GROUP, 6, Travel::Dropped},
    {WP5_FORMAT_GROUP, 7, Travel::Dropped},
    {WP5_FORMAT_GROUP, 8, Travel::Dropped},
    {WP5_GENERATION_GROUP, 0, Travel::Readable},
    {WP5_GENERATION_GROUP, 1, Travel::Readable},
    {WP5_GENERATION_GROUP, 3, Travel::Readable},  // rebuilt from its text: the last zero is not written back
    {WP5_GENERATION_GROUP, 4, Travel::Readable},  // rebuilt from its texts, data byte 1 as 0
    {WP5_DISPLAY_GROUP, WP5_DATE, Travel::Readable},
    {WP5_MISCELLANEOUS_GROUP, WP5_CONDITIONAL_EOP, Travel::Readable},
};

// Writes exactly two digits, so only the low eight bits of the value are shown.
std::string Hex(unsigned value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[(value >> 4) & 0xF] + kDigits[value & 0xF];
}

// A row's name as the report shows it: the arrows of the code page's
// characters 0x10 and 0x11 in ASCII.
std::string Shown(std::string_view name) {
  std::string shown;
  for (const char c : name) {
    if (c == '\x10') {
      shown += "->";
    } else if (c == '\x11') {
      shown += "<-";
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string RowName(std::uint16_t id) { return Shown(WpFactsById(id).name); }

// The name the members of a group without a row of their own are written
// under: the group's own for groups decoded generically, else "[NEW]".
std::string GroupName(std::uint8_t code) {
  // Subcode 0 serves as the lookup key for the group itself. Both flags must be set: a group that
  // is not decoded generically falls through to the "[NEW]" name.
  const WpRowFacts* group = WpFactsOf(code, 0);
  if (group != nullptr && (group->facts & WP_GROUP) != 0 && (group->facts & WP_GENERIC) != 0) {
    return Shown(group->name);
  }
  return RowName(WP_ID_NEW);
}

std::uint8_t At(std::string_view bytes, std::size_t offset) {
  return offset < bytes.size() ? static_cast<std::uint8_t>(bytes[offset]) : 0;
}

// At gives 0 beyond the end, so bytes missing from a cut-off document count as zero here.
bool AllZero(std::string_view bytes, std::size_t from, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (At(bytes, from + i) != 0) return false;
  }
  return true;
}

void NameFixed(std::string_view bytes, std::size_t pos, WpSpan* span) {
  const std::uint8_t code = At(bytes, pos);
  const std::uint8_t flag = At(bytes, pos + 1);
  // Without its closing byte the lead byte is no code: it and the bytes
  // it claimed come back as they stand.
  if (At(bytes, pos + span->length - 1) != code) {
    span->name = "[SFUNC]";
    return;
  }
  switch (code) {
    case WP5_TAB_GROUP: {
      // The top three bits of the flag byte are the tab kind.
      const auto kind = static_cast<std::uint8_t>(flag >> 5);
      const WpRowFacts* row = WpFactsOf(code, kind);
      if (row == nullptr) {
        span->name = "tab code of kind " + std::to_string(kind);
        span->travel = Travel::Dropped;
        return;
      }
      span->name = Shown(row->name);
      // The trip writes one flag value per kind, followed by zeros. Kind 2 comes back as 2 * 32 +
      // 8 = 72, so any other low bits, or a nonzero byte among the next six, make the code Fixed.
      if (flag != kind * 32 + 8 || !AllZero(bytes, pos + 2, 6)) span->travel = Travel::Fixed;
      return;
    }
    case WP5_INDENT:
      span->name = Shown(WpFactsOf(code, flag & 1)->name);
      // Bit 0 alone picks the row, so a flag above 1 still gets a name, but its other bits are not
      // kept.
      if (flag > 1 || !AllZero(bytes, pos + 2, 8)) span->travel = Travel::Fixed;
      return;
    case WP5_ATTRIBUTE_ON:
    case WP5_ATTRIBUTE_OFF: {
      // On and off codes share the rows of the on code; the off form is told apart by turning the
      // name to lower case, so "[X]" becomes "[x]".
      const WpRowFacts* row = WpFactsOf(WP5_ATTRIBUTE_ON, flag);
      if (row == nullptr) {
        span->name = "attribute code with an unknown number";
        return;
      }
      std::string name = Shown(row->name);
      if (code == WP5_ATTRIBUTE_OFF)
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
      span->name = name;
      return;
    }
    case WP5_END_INDENT:
      span->name = Shown(WpFactsOf(code, 0)->name);
      if (!AllZero(bytes, pos + 1, 4)) span->travel = Travel::Fixed;
      return;
    case WP5_FIXED_CHARACTER:
      span->name = "character code (" + Hex(code) + ")";
      span->travel = Travel::Text;
      return;
    default: span->name = Shown(WpFactsOf(code, 0)->name); return;
  }
}

// The head before the text of a code with text, or 0 for none.
std::uint16_t TextHead(std::string_view bytes, std::size_t pos, const WpRowFacts& row) {
  // A result of 0 keeps Walk from looking inside, and the code then stays one span with no
  // children.
  if ((row.facts & WP_TEXT) == 0) return 0;
  switch (row.code) {
    case WP5_HEADER_FOOTER_GROUP: return WP5_HEADER_HEAD_SIZE;
    case WP5_MISCELLANEOUS_GROUP: return WP5_COMMENT_HEAD_SIZE;
    case WP5_BOX_GROUP: return WP5_BOX_HEAD_SIZE;
    case WP5_NOTE_GROUP: {
      if (row.subcode == WP5_ENDNOTE) return WP5_ENDNOTE_HEAD_SIZE;
      // A head too long for its start tag travels whole with its code.
      const std::uint8_t count = At(bytes, pos + 4 + WP5_FOOTNOTE_COUNT);
      if (count > WP_FOOTNOTE_COUNT_IN_TAG) return 0;
      // The footnote head varies in size, growing with the count byte read from the code itself.
      return static_cast<std::uint16_t>(WP5_FOOTNOTE_FIXED_HEAD + Wp5FootnoteHeadRest(count));
    }
    default: return 0;
  }
}

// The row the forward direction names a variable-length code by: marks and
// definition marks by their first data byte, as their handler does.
const WpRowFacts* VariableRow(std::string_view bytes, std::size_t pos, std::uint8_t code, std::uint8_t subcode) {
  if (code == WP5_GENERATION_GROUP && subcode <= 2) {
    // The first data byte follows the code, the subcode and the two length bytes. Its high four
    // bits choose the row: 0x23 in a definition mark gives 2, a list, while in a start or end mark
    // any nonzero value means a list.
    const std::uint8_t first = At(bytes, pos + 4);
    if (subcode == 2) {
      switch (first >> 4) {
        case 0x0: return &WpFactsById(WP_ID_DEF_MARK_TOC);
        case 0x2: return &WpFactsById(WP_ID_DEF_MARK_LIST);
        case 0x3: return &WpFactsById(WP_ID_DEF_MARK_TOA);
        default: return &WpFactsById(WP_ID_DEF_MARK_INDEX);
      }
    }
    const bool list = (first >> 4) != 0;
    if (subcode == 0) return &WpFactsById(list ? WP_ID_MARK_LIST : WP_ID_MARK_TOC);
    return &WpFactsById(list ? WP_ID_END_MARK_LIST : WP_ID_END_MARK_TOC);
  }
  return WpFactsOf(code, subcode);
}

// Header and footer heads keep only the selector in byte 7, mapped so that
// the values 0, 1, 2 and 4 and 5..127 come back; everything else is zeroed.
bool HeaderHeadTravels(std::string_view bytes, std::size_t head) {
  const std::uint8_t selector = At(bytes, head + WP5_HEADER_SELECTOR);
  // These selectors do not come back as they were: ExpectedHead in verdict.cpp expects 2 in place
  // of 3, and 0xFF in the byte after a selector of 0x80 or more.
  if (selector == 3 || selector >= 0x80) return false;
  for (std::size_t i = 0; i < WP5_HEADER_HEAD_SIZE; ++i) {
    if (i != WP5_HEADER_SELECTOR && At(bytes, head + i) != 0) return false;
  }
  return true;
}

void NameSingle(std::uint8_t b, WpSpan* span) {
  for (const TextForm& form : kTextForms) {
    if (form.code == b) {
      span->name = form.name;
      span->travel = form.travel;
      return;
    }
  }
  // Code 0x00 is the unlisted-code tag's, as in the forward direction.
  const WpRowFacts* row = b != 0 ? WpFactsOf(b, 0) : nullptr;
  // No row means an unlisted code, while a row with an empty name means a known code that has no
  // tag and is therefore dropped.
  if (row == nullptr) {
    span->name = RowName(WP_ID_SFUNC);
  } else if (row->name.empty()) {
    span->name = "code " + Hex(b);
    span->travel = Travel::Dropped;
  } else {
    span->name = Shown(row->name);
  }
}

// Covers the bytes from begin up to end, which is either the document area or the text inside one
// code. Text bytes get no span, so gaps between the spans of a region are its text.
void Walk(std::string_view bytes, std::size_t begin, std::size_t end, int parent, bool dbcs, WpScan* scan) {
  std::size_t pos = begin;
  while (pos < end) {
    const std::uint8_t b = At(bytes, pos);
    if (b >= WP5_FIRST_TEXT && b <= WP5_LAST_TEXT) {
      // In a double-byte document a character takes two bytes, except the space. Skipping both
      // keeps the second byte from being read as a code.
      pos += (dbcs && b != 0x20) ? 2 : 1;
      continue;
    }
    WpSpan span;
    span.start = pos;
    span.parent = parent;
    std::uint16_t head = 0;
    if (b < WP5_FIRST_FIXED) {
      span.length = 1;
      NameSingle(b, &span);
    } else if (b <= WP5_LAST_FIXED) {
      span.length = std::min<std::size_t>(1 + Wp5FixedLength(b), end - pos);
      NameFixed(bytes, pos, &span);
    } else {
      const std::uint8_t subcode = At(bytes, pos + 1);
      // The length is stored low byte first and counts what follows the first four bytes,
      // including the four-byte trailer. The bytes 0C 00 give 12, so the span is 16 long, clipped
      // to the region's end. With fewer than four bytes left it counts as 0.
      const std::size_t length = pos + 4 <= end ? (At(bytes, pos + 2) | (At(bytes, pos + 3) << 8)) : 0;
      span.length = std::min<std::size_t>(length + 4, end - pos);
      const WpRowFacts* row = VariableRow(bytes, pos, b, subcode);
      if (row == nullptr) {
        span.name = GroupName(b);
      } else if (row->name.empty()) {
        span.name = "format code " + Hex(b) + " " + std::to_string(subcode);
      } else {
        span.name = Shown(row->name);
      }
      for (const VarTravel& v : kVarTravels) {
        if (v.code == b && v.subcode == subcode) span.travel = v.travel;
      }
      if (row != nullptr) head = TextHead(bytes, pos, *row);
      // Comes after the table lookup so that a header or footer whose head changes is marked Fixed
      // whatever the table says.
      if (b == WP5_HEADER_FOOTER_GROUP && subcode <= 3 && !HeaderHeadTravels(bytes, pos + 4))
        span.travel = Travel::Fixed;
      // Looks inside only when head and trailer both fit and the code ends within its region;
      // otherwise the start of the inner text could lie behind its end. With a head of 18 the
      // length must be at least 22, and a length of 30 leaves 8 bytes of text.
      if (head != 0 && (length < 4u + head || pos + length + 4 > end)) head = 0;
      if (length < 4) head = 0;
    }
    // Stored before the inner walk so that children can name it as parent. They refer to it by
    // index because the vector may move its elements as it grows.
    scan->spans.push_back(span);
    const int index = static_cast<int>(scan->spans.size() - 1);
    if (head != 0) Walk(bytes, pos + 4 + head, pos + span.length - 4, index, dbcs, scan);
    pos += std::max<std::size_t>(span.length, 1);
  }
}

}  // namespace

WpScan ScanDocument(std::string_view bytes) {
  WpScan scan;
  // The size test comes first because the comparison reads from the start of bytes without
  // checking their end. A file that fails either test gives a scan with no spans.
  if (bytes.size() < WP5_HEADER_SIZE ||
      !std::equal(WP5_IDENTIFICATION.begin(), WP5_IDENTIFICATION.end(), bytes.begin(),
                  [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }))
    return scan;
  scan.document = true;
  std::size_t pointer = 0;
  // Reads the four-byte pointer from its highest byte down, as it is stored low byte first: 10 02
  // 00 00 gives 0x210, which is 528.
  for (std::size_t i = 4; i-- > 0;) pointer = pointer << 8 | At(bytes, WP5_HEADER_DOCUMENT_AREA + i);
  const bool dbcs = At(bytes, WP5_HEADER_FILE_TYPE) == WP5_FILE_TYPE_DBCS;
  scan.spans.push_back({0, WP5_HEADER_SIZE, RowName(WP_ID_DOCHEAD), -1, Travel::Exact});
  // A pointer into the header is moved up to its end, and one past the file is moved back to the
  // file's end, which leaves Walk nothing to do.
  const std::size_t area = std::clamp<std::size_t>(pointer, WP5_HEADER_SIZE, bytes.size());
  if (area > WP5_HEADER_SIZE)
    scan.spans.push_back({WP5_HEADER_SIZE, area - WP5_HEADER_SIZE, RowName(WP_ID_SDOCHEAD), -1, Travel::Exact});
  Walk(bytes, area, bytes.size(), -1, dbcs, &scan);
  return scan;
}

std::string DescribeOffset(const WpScan& scan, std::size_t offset) {
  if (!scan.document) return "(the original is not a WordPerfect 5.x document)";
  int innermost = -1;
  for (std::size_t i = 0; i < scan.spans.size(); ++i) {
    const WpSpan& s = scan.spans[i];
    // Starts ascend, so no later span can hold the offset. The last match is the innermost: with a
    // code at 100 to 149 and another inside it at 120 to 129, offset 125 gives the inner one and
    // 140 the outer.
    if (s.start > offset) break;
    if (offset < s.start + s.length) innermost = static_cast<int>(i);
  }
  if (innermost < 0) return "in the text";
  const WpSpan& s = scan.spans[static_cast<std::size_t>(innermost)];
  std::string where;
  if (s.name == RowName(WP_ID_DOCHEAD)) return "in the document header " + s.name;
  if (s.name == RowName(WP_ID_SDOCHEAD)) return "in the document prefix " + s.name;
  where = "in the code " + s.name + " that starts at byte " + std::to_string(s.start);
  // Follows the parents outwards, so the nearest enclosing code is named first.
  for (int p = s.parent; p >= 0; p = scan.spans[static_cast<std::size_t>(p)].parent) {
    const WpSpan& outer = scan.spans[static_cast<std::size_t>(p)];
    where += ", inside " + outer.name + " at byte " + std::to_string(outer.start);
  }
  return where;
}

std::vector<LossyCount> LossyCodes(const WpScan& scan) {
  // The key begins with the travel, so the result is grouped by the enum's order and sorted by
  // name within each group.
  std::map<std::pair<int, std::string>, std::size_t> counts;
  for (const WpSpan& s : scan.spans) {
    if (s.travel != Travel::Exact) ++counts[{static_cast<int>(s.travel), s.name}];
  }
  std::vector<LossyCount> result;
  for (const auto& [key, count] : counts) {
    result.push_back({key.second, static_cast<Travel>(key.first), count});
  }
  return result;
}

// The verdict also stores these words as the "how" of a change and merges changes whose words
// match, so two kinds with the same text would be counted as one for a code of the same name.
const char* TravelReason(Travel travel) {
  switch (travel) {
    case Travel::Fixed: return "rebuilt with fixed values";
    case Travel::Dropped: return "dropped";
    case Travel::Text: return "comes back as plain text or other codes";
    case Travel::Readable: return "a setting rebuilt from its readable values";
    default: return "travels unchanged";
  }
}

}  // namespace zamwp_cli
