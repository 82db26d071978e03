#include "wpscan.h"

#include <algorithm>
#include <array>
#include <map>

namespace zamwp_cli {

namespace {

// Bytes that follow the code byte of the fixed-length codes 0xC0..0xCF.
constexpr std::array<std::uint8_t, 16> kFixedLength = {3, 8, 10, 2, 2, 4, 5, 6, 3, 4, 5, 5, 7, 9, 9, 11};

constexpr std::array<const char*, 16> kAttributes = {"Ext Large", "Vry Large", "Large", "Small", "Fine",  "SuprScrpt",
                                                     "SubScrpt",  "Outln",     "Italc", "Shadw", "RedLn", "Dbl Und",
                                                     "Bold",      "StkOut",    "Und",   "Sm Cap"};

struct SingleName {
  std::uint8_t code;
  const char* name;
  Travel travel;
};

// Single-byte codes with a name of their own; the others are "[SFUNC]".
constexpr SingleName kSingles[] = {
    {0x0A, "[HRt]", Travel::Exact},
    {0x0B, "soft page break (0x0B)", Travel::Text},
    {0x0C, "[HPg]", Travel::Exact},
    {0x0D, "soft return (0x0D)", Travel::Exact},
    {0x81, "[Just ON]", Travel::Exact},
    {0x82, "[Just OFF]", Travel::Exact},
    {0x83, "[C/A/FlRt]", Travel::Exact},
    {0x86, "[Center Pg]", Travel::Exact},
    {0x87, "[Col On]", Travel::Exact},
    {0x88, "[Col Off]", Travel::Exact},
    {0x8A, "[W/O On]", Travel::Exact},
    {0x8B, "[W/O Off]", Travel::Exact},
    {0x8C, "hard return at a soft page break (0x8C)", Travel::Text},
    {0x8D, "[FtNum]", Travel::Exact},
    {0x8E, "[FigNum]", Travel::Exact},
    {0x8F, "[CntrHRt]", Travel::Exact},
    {0x90, "code 0x90", Travel::Dropped},
    {0x91, "code 0x91", Travel::Dropped},
    {0x92, "code 0x92", Travel::Dropped},
    {0x93, "code 0x93", Travel::Dropped},
    {0x94, "code 0x94", Travel::Dropped},
    {0x95, "code 0x95", Travel::Dropped},
    {0x9A, "code 0x9A", Travel::Dropped},
    {0x9E, "[Hyph Off]", Travel::Exact},
    {0x9F, "[Hyph On]", Travel::Exact},
    {0xA0, "hard space (0xA0)", Travel::Text},
    {0xA1, "[+]", Travel::Exact},
    {0xA2, "[ST]", Travel::Exact},
    {0xA3, "[=]", Travel::Exact},
    {0xA4, "[T]", Travel::Exact},
    {0xA5, "[*]", Travel::Exact},
    {0xA6, "[!]", Travel::Exact},
    {0xA7, "[Math On]", Travel::Exact},
    {0xA8, "[Math Off]", Travel::Exact},
    {0xA9, "hard hyphen (0xA9)", Travel::Text},
    {0xAA, "hyphen at a line end (0xAA)", Travel::Text},
    {0xAB, "hyphen at a line end (0xAB)", Travel::Text},
    {0xAC, "code 0xAC", Travel::Dropped},
    {0xAD, "code 0xAD", Travel::Dropped},
    {0xAE, "code 0xAE", Travel::Dropped},
};

struct VarName {
  std::uint8_t code;
  std::uint8_t subcode;
  const char* name;
  Travel travel;
  std::uint16_t head;  // bytes of head before embedded text; 0: no text
};

// Variable-length codes with a row of their own.
constexpr VarName kVars[] = {
    {0xD0, 0, "[Page Group]", Travel::Exact, 0},
    {0xD0, 1, "[L/R Mar]", Travel::Readable, 0},
    {0xD0, 3, "[HZone]", Travel::Exact, 0},
    {0xD0, 5, "[T/B Mar]", Travel::Readable, 0},
    {0xD0, 7, "[Suppress]", Travel::Exact, 0},
    {0xD0, 8, "[PgNumbering]", Travel::Readable, 0},
    {0xD0, 11, "[Paper Sz/Typ]", Travel::Exact, 0},
    {0xD1, 0, "[Color]", Travel::Exact, 0},
    {0xD1, 1, "[Font]", Travel::Exact, 0},
    {0xD2, 0, "[Math Def]", Travel::Exact, 0},
    {0xD2, 1, "[Col Def]", Travel::Exact, 0},
    {0xD2, 2, "[Par Num Def]", Travel::Exact, 0},
    {0xD2, 3, "[FtnOpt]", Travel::Exact, 0},
    {0xD2, 4, "[End Opt]", Travel::Exact, 0},
    {0xD2, 5, "[Fig Opt]", Travel::Exact, 0},
    {0xD2, 6, "[Tbl Opt]", Travel::Exact, 0},
    {0xD2, 7, "[Txt Opt]", Travel::Exact, 0},
    {0xD2, 8, "[UsrOpt]", Travel::Exact, 0},
    {0xD3, 0, "[Decml Char]", Travel::Readable, 0},
    {0xD3, 1, "[Undrln]", Travel::Readable, 0},
    {0xD3, 2, "[Set Ftn Num]", Travel::Readable, 0},
    {0xD3, 3, "[Set End Num]", Travel::Readable, 0},
    {0xD3, 4, "[Pg Num]", Travel::Exact, 0},
    {0xD3, 5, "[Ln Num]", Travel::Exact, 0},
    {0xD3, 6, "[Adv]", Travel::Readable, 0},
    {0xD3, 7, "[Force]", Travel::Exact, 0},
    {0xD3, 8, "[Line Height]", Travel::Exact, 0},
    {0xD3, 10, "[Wrd/Ltr Spacing]", Travel::Exact, 0},
    {0xD3, 11, "[Just Lim]", Travel::Exact, 0},
    {0xD3, 12, "[Set Fig Num]", Travel::Exact, 0},
    {0xD3, 13, "[Set Tab Num]", Travel::Exact, 0},
    {0xD3, 14, "[Set Txt Num]", Travel::Exact, 0},
    {0xD3, 15, "[Set Usr Num]", Travel::Exact, 0},
    {0xD3, 17, "[Lang]", Travel::Readable, 0},
    {0xD4, 0, "[Format Group]", Travel::Dropped, 0},
    {0xD4, 1, "format code 0xD4 1", Travel::Dropped, 0},
    {0xD4, 2, "[Box Num]", Travel::Exact, 0},
    {0xD4, 3, "[Reposition Place]", Travel::Exact, 0},
    {0xD4, 4, "[NoEdit Text]", Travel::Exact, 0},
    {0xD4, 6, "format code 0xD4 6", Travel::Dropped, 0},
    {0xD4, 7, "format code 0xD4 7", Travel::Dropped, 0},
    {0xD4, 8, "format code 0xD4 8", Travel::Dropped, 0},
    {0xD5, 0, "[Header A]", Travel::Exact, 18},
    {0xD5, 1, "[Header B]", Travel::Exact, 18},
    {0xD5, 2, "[Footer A]", Travel::Exact, 18},
    {0xD5, 3, "[Footer B]", Travel::Exact, 18},
    {0xD6, 0, "[Footnote]", Travel::Exact, 15},
    {0xD6, 1, "[Endnote]", Travel::Exact, 7},
    {0xD7, 0, "[Mark(ToC)]", Travel::Readable, 0},
    {0xD7, 1, "[End Mark(ToC)]", Travel::Readable, 0},
    {0xD7, 2, "[Def Mark]", Travel::Exact, 0},
    {0xD7, 3, "[Index]", Travel::Readable, 0},  // rebuilt from its text: the last zero is not written back
    {0xD7, 4, "[ToA]", Travel::Readable, 0},    // rebuilt from its texts, data byte 1 as 0
    {0xD7, 5, "[End Note Placement]", Travel::Exact, 0},
    {0xD7, 10, "[SUBDOC]", Travel::Exact, 0},
    {0xD7, 11, "[subdoc]", Travel::Exact, 0},
    {0xD8, 0, "[Date]", Travel::Readable, 0},
    {0xD8, 1, "[Par Num]", Travel::Exact, 0},
    {0xD8, 2, "[Ovrstk]", Travel::Exact, 0},
    {0xD9, 0, "[Ptr Cmnd]", Travel::Exact, 0},
    {0xD9, 1, "[Cndl EOP]", Travel::Readable, 0},
    {0xD9, 2, "[Comment]", Travel::Exact, 3},
    {0xD9, 3, "[Kern]", Travel::Exact, 0},
    {0xDA, 0, "[Figure]", Travel::Exact, 117},
    {0xDA, 1, "[Table]", Travel::Exact, 117},
    {0xDA, 2, "[Text Box]", Travel::Exact, 117},
    {0xDA, 3, "[Usr Box]", Travel::Exact, 117},
    {0xDA, 4, "[Equation]", Travel::Exact, 117},
    {0xDA, 5, "[HLine]", Travel::Exact, 0},
    {0xDA, 6, "[VLine]", Travel::Exact, 0},
};

// Groups whose codes without a row of their own carry the group's name.
const char* GroupName(std::uint8_t code) {
  switch (code) {
    case 0xD0: return "[Page Group]";
    case 0xD1: return "[Color]";
    case 0xD2: return "[Math Def]";
    case 0xD9: return "[Ptr Cmnd]";
    case 0xDB: return "[Style]";
    case 0xDC: return "[Tbl_EL]";
    case 0xDD: return "[Tbl_EP]";
    case 0xDE: return "[Merge]";
    case 0xDF: return "[Equate]";
    default: return "[NEW]";
  }
}

std::uint8_t At(std::string_view bytes, std::size_t offset) {
  return offset < bytes.size() ? static_cast<std::uint8_t>(bytes[offset]) : 0;
}

bool AllZero(std::string_view bytes, std::size_t from, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (At(bytes, from + i) != 0) return false;
  }
  return true;
}

void NameFixed(std::string_view bytes, std::size_t pos, WpSpan* span) {
  const std::uint8_t code = At(bytes, pos);
  const std::uint8_t flag = At(bytes, pos + 1);
  const bool closed = At(bytes, pos + span->length - 1) == code;
  switch (code) {
    case 0xC0: span->name = "[Char]"; return;
    case 0xC1: {
      static constexpr std::array<const char*, 8> kKinds = {
          "[Tab]",       "tab code of kind 1", "[Align]",    "[Flsh Rt]",
          "[<-Mar Rel]", "tab code of kind 5", "[Cntr Mar]", "[Cntr]"};
      const unsigned kind = flag >> 5;
      span->name = kKinds[kind];
      if (kind == 1 || kind == 5) {
        span->travel = Travel::Dropped;
      } else if (flag != kind * 32 + 8 || !AllZero(bytes, pos + 2, 6) || !closed) {
        span->travel = Travel::Fixed;
      }
      return;
    }
    case 0xC2:
      span->name = (flag & 1) != 0 ? "[->Indent<-]" : "[->Indent]";
      if (flag > 1 || !AllZero(bytes, pos + 2, 8) || !closed) span->travel = Travel::Fixed;
      return;
    case 0xC3:
    case 0xC4: {
      if (flag >= kAttributes.size()) {
        span->name = "attribute code with an unknown number";
        return;
      }
      std::string name = kAttributes[flag];
      if (code == 0xC4)
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
      span->name = "[" + name + "]";
      if (!closed) span->travel = Travel::Fixed;
      return;
    }
    case 0xC5: span->name = "[Block Pro]"; return;
    case 0xC6:
      span->name = "[EIndent]";
      if (!AllZero(bytes, pos + 1, 4) || !closed) span->travel = Travel::Fixed;
      return;
    case 0xC7:
      span->name = "character code (0xC7)";
      span->travel = Travel::Text;
      return;
    default: span->name = "[Reserved]"; return;
  }
}

// Header and footer heads keep only the selector in byte 7, mapped so that
// the values 0, 1, 2 and 4 and 5..127 come back; everything else is zeroed.
bool HeaderHeadTravels(std::string_view bytes, std::size_t head) {
  const std::uint8_t selector = At(bytes, head + 7);
  if (selector == 3 || selector >= 0x80) return false;
  for (std::size_t i = 0; i < 18; ++i) {
    if (i != 7 && At(bytes, head + i) != 0) return false;
  }
  return true;
}

void Walk(std::string_view bytes, std::size_t begin, std::size_t end, int parent, bool dbcs, WpScan* scan) {
  std::size_t pos = begin;
  while (pos < end) {
    const std::uint8_t b = At(bytes, pos);
    if (b >= 0x20 && b <= 0x7E) {
      pos += (dbcs && b != 0x20) ? 2 : 1;
      continue;
    }
    WpSpan span;
    span.start = pos;
    span.parent = parent;
    std::uint16_t head = 0;
    if (b < 0xC0) {
      span.length = 1;
      span.name = "[SFUNC]";
      for (const SingleName& s : kSingles) {
        if (s.code == b) {
          span.name = s.name;
          span.travel = s.travel;
          break;
        }
      }
      if (b >= 0x01 && b <= 0x1A && b != 0x0A && b != 0x0B && b != 0x0C && b != 0x0D) {
        span.name = std::string("[^") + static_cast<char>('A' + b - 1) + "]";
      }
    } else if (b <= 0xCF) {
      span.length = std::min<std::size_t>(1 + kFixedLength[b - 0xC0], end - pos);
      NameFixed(bytes, pos, &span);
    } else {
      const std::uint8_t subcode = At(bytes, pos + 1);
      const std::size_t length = pos + 4 <= end ? (At(bytes, pos + 2) | (At(bytes, pos + 3) << 8)) : 0;
      span.length = std::min<std::size_t>(length + 4, end - pos);
      span.name = GroupName(b);
      for (const VarName& v : kVars) {
        if (v.code == b && v.subcode == subcode) {
          span.name = v.name;
          span.travel = v.travel;
          head = v.head;
          break;
        }
      }
      if (b == 0xD7 && subcode <= 1 && (At(bytes, pos + 4) >> 4) != 0) {
        span.name = subcode == 0 ? "[Mark(List)]" : "[End Mark(List)]";
      }
      if (b == 0xD6 && subcode == 0) {
        // The footnote head is 2c + 15 bytes, c its fourth byte, signed.
        const int c = static_cast<std::int8_t>(At(bytes, pos + 7));
        head = static_cast<std::uint16_t>(2 * c + 15 < 0 ? 0 : 2 * c + 15);
      }
      if (b == 0xD5 && subcode <= 3 && !HeaderHeadTravels(bytes, pos + 4)) span.travel = Travel::Fixed;
      if (head != 0 && (length < 4u + head || pos + length + 4 > end)) head = 0;
      if (length < 4) head = 0;
    }
    scan->spans.push_back(span);
    const int index = static_cast<int>(scan->spans.size() - 1);
    if (head != 0) Walk(bytes, pos + 4 + head, pos + span.length - 4, index, dbcs, scan);
    pos += std::max<std::size_t>(span.length, 1);
  }
}

}  // namespace

WpScan ScanDocument(std::string_view bytes) {
  WpScan scan;
  if (bytes.size() < 16 || bytes.substr(0, 4) != std::string_view("\xFFWPC", 4)) return scan;
  scan.document = true;
  const std::size_t pointer =
      At(bytes, 4) | (At(bytes, 5) << 8) | (At(bytes, 6) << 16) | (static_cast<std::size_t>(At(bytes, 7)) << 24);
  const bool dbcs = At(bytes, 9) == 58;
  scan.spans.push_back({0, 16, "[WPDOCHEAD]", -1, Travel::Exact});
  const std::size_t area = std::clamp<std::size_t>(pointer, 16, bytes.size());
  if (area > 16) scan.spans.push_back({16, area - 16, "[WPSDOCHEAD]", -1, Travel::Exact});
  Walk(bytes, area, bytes.size(), -1, dbcs, &scan);
  return scan;
}

std::string DescribeOffset(const WpScan& scan, std::size_t offset) {
  if (!scan.document) return "(the original is not a WordPerfect 5.x document)";
  int innermost = -1;
  for (std::size_t i = 0; i < scan.spans.size(); ++i) {
    const WpSpan& s = scan.spans[i];
    if (s.start > offset) break;
    if (offset < s.start + s.length) innermost = static_cast<int>(i);
  }
  if (innermost < 0) return "in the text";
  const WpSpan& s = scan.spans[static_cast<std::size_t>(innermost)];
  std::string where;
  if (s.name == "[WPDOCHEAD]") return "in the document header [WPDOCHEAD]";
  if (s.name == "[WPSDOCHEAD]") return "in the document prefix [WPSDOCHEAD]";
  where = "in the code " + s.name + " that starts at byte " + std::to_string(s.start);
  for (int p = s.parent; p >= 0; p = scan.spans[static_cast<std::size_t>(p)].parent) {
    const WpSpan& outer = scan.spans[static_cast<std::size_t>(p)];
    where += ", inside " + outer.name + " at byte " + std::to_string(outer.start);
  }
  return where;
}

std::vector<LossyCount> LossyCodes(const WpScan& scan) {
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
