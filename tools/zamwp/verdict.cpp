#include "verdict.h"

#include <cstdint>
#include <cstdio>

#include "wpscan.h"

namespace zamwp_cli {

namespace {

std::uint8_t At(std::string_view bytes, std::size_t offset) {
  return offset < bytes.size() ? static_cast<std::uint8_t>(bytes[offset]) : 0;
}

std::uint16_t Word(std::string_view bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(At(bytes, offset) | (At(bytes, offset + 1) << 8));
}

// Bytes of head before the text of a code with text; 0 for other codes.
std::size_t HeadSize(std::string_view code) {
  const std::uint8_t b = At(code, 0);
  const std::uint8_t sub = At(code, 1);
  if (b == 0xD5 && sub <= 3) return 18;
  if (b == 0xD9 && sub == 2) return 3;
  if (b == 0xD6 && sub == 0) {
    const int head = 2 * static_cast<std::int8_t>(At(code, 7)) + 15;
    return head < 0 ? 0 : static_cast<std::size_t>(head);
  }
  if (b == 0xD6 && sub == 1) return 7;
  if (b == 0xDA && sub <= 4) return 117;
  return 0;
}

// What tells two codes of one code byte apart: subcode, tab kind, indent
// direction, attribute.
std::uint8_t Variant(std::string_view code) {
  const std::uint8_t b = At(code, 0);
  if (b == 0xC1) return static_cast<std::uint8_t>(At(code, 1) >> 5);
  if (b == 0xC2) return At(code, 1) & 1;
  if (b == 0xC3 || b == 0xC4 || b >= 0xD0) return At(code, 1);
  return 0;
}

// The data bytes whose values a readable tag shows (with the bits of each
// that count): those must come back; the others are rebuilt as zero.
struct ShownByte {
  std::uint8_t code;
  std::uint8_t subcode;
  std::uint8_t offset;  // in the data, after code, subcode and length
  std::uint8_t mask;
};
constexpr ShownByte kShown[] = {
    {0xD0, 1, 4, 0xFF},  {0xD0, 1, 5, 0xFF}, {0xD0, 1, 6, 0xFF}, {0xD0, 1, 7, 0xFF}, {0xD0, 5, 4, 0xFF},
    {0xD0, 5, 5, 0xFF},  {0xD0, 5, 6, 0xFF}, {0xD0, 5, 7, 0xFF}, {0xD0, 8, 3, 0xFF}, {0xD3, 0, 4, 0xFF},
    {0xD3, 0, 6, 0xFF},  {0xD3, 1, 1, 0x03}, {0xD3, 2, 2, 0xFF}, {0xD3, 2, 3, 0xFF}, {0xD3, 3, 2, 0xFF},
    {0xD3, 3, 3, 0xFF},  {0xD3, 6, 0, 0x03}, {0xD3, 6, 3, 0xFF}, {0xD3, 6, 4, 0xFF}, {0xD3, 17, 2, 0xFF},
    {0xD3, 17, 3, 0xFF},
};

// Whether the values a readable setting shows are the same in both forms.
bool ShownValuesAgree(std::string_view original, std::string_view rebuilt) {
  for (const ShownByte& b : kShown) {
    if (At(original, 0) != b.code || At(original, 1) != b.subcode) continue;
    // The language shows the bytes up to the first zero.
    if (b.code == 0xD3 && b.subcode == 17 && b.offset == 3 && At(original, 6) == 0) continue;
    if ((At(original, 4u + b.offset) & b.mask) != (At(rebuilt, 4u + b.offset) & b.mask)) return false;
  }
  return true;
}

bool IsHeader(const WpSpan& s) { return s.name == "[WPDOCHEAD]" || s.name == "[WPSDOCHEAD]"; }

struct Token {
  bool code = false;
  std::uint8_t byte = 0;   // the text byte, or the code byte
  bool optional = false;   // a soft return the trip may or may not write
  bool softSpace = false;  // a space the line wrap may turn into a soft return
  int span = -1;           // the code's span
  std::size_t offset = 0;  // where it is in its document
};

struct Side {
  std::string_view bytes;
  WpScan scan;
  std::vector<std::vector<int>> children;

  explicit Side(std::string_view b) : bytes(b), scan(ScanDocument(b)), children(scan.spans.size()) {}

  // The top level, or the text of a code with text.
  std::vector<int> Region(int parent) const {
    if (parent >= 0) return children[static_cast<std::size_t>(parent)];
    std::vector<int> top;
    for (std::size_t i = 0; i < scan.spans.size(); ++i) {
      if (scan.spans[i].parent < 0) top.push_back(static_cast<int>(i));
    }
    return top;
  }

  std::string_view Code(int index) const {
    const WpSpan& s = scan.spans[static_cast<std::size_t>(index)];
    return bytes.substr(s.start, s.length);
  }

  // Tokens of bytes [begin, end) with its code spans; the original's form
  // of designed changes when expected is set.
  std::vector<Token> Tokens(std::size_t begin, std::size_t end, int parent, bool expected) const {
    std::vector<Token> out;
    std::size_t pos = begin;
    auto text = [&](std::size_t stop) {
      for (; pos < stop && pos < end; ++pos) {
        Token t;
        t.byte = At(bytes, pos);
        t.offset = pos;
        t.softSpace = expected && t.byte == 0x20;
        out.push_back(t);
      }
    };
    for (const int index : Region(parent)) {
      const WpSpan& s = scan.spans[static_cast<std::size_t>(index)];
      text(s.start);
      pos = s.start + s.length;
      Token t;
      t.code = true;
      t.byte = At(bytes, s.start);
      t.span = index;
      t.offset = s.start;
      if (!expected || (s.travel != Travel::Dropped && s.travel != Travel::Text)) {
        out.push_back(t);
        continue;
      }
      if (s.travel == Travel::Dropped) continue;
      auto soft = [&]() {
        Token r = t;
        r.byte = 0x0D;
        r.optional = true;
        out.push_back(r);
      };
      auto plain = [&](std::uint8_t c) {
        Token r = t;
        r.code = false;
        r.byte = c;
        r.softSpace = c == 0x20;
        out.push_back(r);
      };
      // What each of them becomes, as their tags are written and read back.
      switch (t.byte) {
        case 0xA0: plain(' '); break;
        case 0xA9: plain('-'); break;
        case 0xAA:
        case 0xAB:
          plain('-');
          soft();
          break;
        case 0x0B: soft(); break;
        case 0x8C: {
          soft();
          Token r = t;
          r.byte = 0x0A;
          out.push_back(r);
          break;
        }
        default: break;  // an extended-character code of no table: nothing of it is kept
      }
    }
    text(end);
    return out;
  }
};

class Judge {
 public:
  Judge(std::string_view original, std::string_view rebuilt) : a_(original), b_(rebuilt) {
    for (Side* side : {&a_, &b_}) {
      for (std::size_t i = 0; i < side->scan.spans.size(); ++i) {
        const int parent = side->scan.spans[i].parent;
        if (parent >= 0) side->children[static_cast<std::size_t>(parent)].push_back(static_cast<int>(i));
      }
    }
  }

  Verdict Run() {
    Verdict verdict;
    if (!a_.scan.document || !b_.scan.document) {
      verdict.fault = "the rebuilt file is not a WordPerfect 5.x document";
      return verdict;
    }
    fault_.clear();
    Compare(0, a_.bytes.size(), -1, 0, b_.bytes.size(), -1);
    verdict.byDesign = fault_.empty();
    verdict.fault = fault_;
    verdict.changes = changes_;
    return verdict;
  }

 private:
  void Note(const std::string& what, const std::string& how) {
    for (DesignedChange& c : changes_) {
      if (c.what == what && c.how == how) {
        ++c.count;
        return;
      }
    }
    changes_.push_back({what, how, 1});
  }

  std::string Where(const Side& side, const Token& t) const {
    if (!t.code) {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "the text byte 0x%02x at byte %zu", t.byte, t.offset);
      return buffer;
    }
    return "the code " + side.scan.spans[static_cast<std::size_t>(t.span)].name + " at byte " +
           std::to_string(t.offset);
  }

  bool Fail(const std::string& why) {
    if (fault_.empty()) fault_ = why;
    return false;
  }

  // Whether the lengths and trailer of a rebuilt variable-length code fit.
  bool Fits(const Token& r) const {
    const WpSpan& s = b_.scan.spans[static_cast<std::size_t>(r.span)];
    if (r.byte < 0xD0 || IsHeader(s)) return true;
    const std::uint16_t length = Word(b_.bytes, s.start + 2);
    if (length == 0 && s.length == 4) return true;
    const std::size_t end = s.start + s.length;
    return length + 4u == s.length && Word(b_.bytes, end - 4) == length &&
           At(b_.bytes, end - 2) == At(b_.bytes, s.start + 1) && At(b_.bytes, end - 1) == r.byte;
  }

  // The head a code with text has after the trip: headers keep their
  // selector only, boxes get the length of their new text.
  static std::string ExpectedHead(std::string_view code, std::size_t head, std::size_t textLength,
                                  std::uint8_t firstText) {
    std::string expected(code.substr(4, head));
    if (At(code, 0) == 0xD5) {
      const std::uint8_t selector = static_cast<std::uint8_t>(expected[7]);
      expected.assign(18, '\0');
      expected[7] = static_cast<char>(selector == 3 ? 2 : selector);
      expected[8] = static_cast<char>(selector >= 0x80 ? 0xFF : 0);
    }
    if (At(code, 0) == 0xDA && firstText != 0xDF) {
      expected[115] = static_cast<char>(textLength & 0xFF);
      expected[116] = static_cast<char>(textLength >> 8);
    }
    return expected;
  }

  bool CompareCode(const Token& o, const Token& r) {
    const std::string_view oc = a_.Code(o.span);
    const std::string_view rc = b_.Code(r.span);
    const WpSpan& os = a_.scan.spans[static_cast<std::size_t>(o.span)];
    if (Variant(oc) != Variant(rc)) return Fail("expected " + Where(a_, o) + ", found " + Where(b_, r));
    if (!Fits(r)) return Fail("the lengths of " + Where(b_, r) + " in the rebuilt document do not fit");
    const std::size_t head = IsHeader(os) ? 0 : HeadSize(oc);
    if (head != 0 && oc.size() >= head + 8) {
      const std::size_t rhead = HeadSize(rc);
      if (rc.size() < rhead + 8 || (rhead != head && o.byte != 0xD6)) {
        return Fail("the head of " + Where(a_, o) + " changed size");
      }
      const std::size_t textLength = rc.size() - 8 - rhead;
      const std::string expected = ExpectedHead(oc, head, textLength, At(rc, 4 + rhead));
      if (rc.substr(4, rhead) != expected) return Fail("the head of " + Where(a_, o) + " differs");
      if (oc.substr(4, head) != rc.substr(4, rhead)) Note(os.name, "head bytes rebuilt with fixed values");
      const std::size_t fault = fault_.size();
      const bool inner = Compare(os.start + 4 + head, os.start + os.length - 4, o.span, r.offset + 4 + rhead,
                                 r.offset + rc.size() - 4, r.span);
      if (!inner && fault_.size() != fault) fault_ += ", inside " + Where(a_, o);
      return inner;
    }
    if (oc == rc) return true;
    if (os.travel == Travel::Exact) return Fail("the bytes of " + Where(a_, o) + " changed");
    if (os.travel == Travel::Readable && !ShownValuesAgree(oc, rc)) {
      return Fail("the values " + Where(a_, o) + " shows came back changed");
    }
    Note(os.name, TravelReason(os.travel));
    return true;
  }

  bool Compare(std::size_t aBegin, std::size_t aEnd, int aParent, std::size_t bBegin, std::size_t bEnd, int bParent) {
    const std::vector<Token> expected = a_.Tokens(aBegin, aEnd, aParent, true);
    const std::vector<Token> got = b_.Tokens(bBegin, bEnd, bParent, false);
    // Codes dropped or turned into text, counted once each.
    for (const int index : a_.Region(aParent)) {
      const WpSpan& s = a_.scan.spans[static_cast<std::size_t>(index)];
      if (s.travel == Travel::Dropped || s.travel == Travel::Text) Note(s.name, TravelReason(s.travel));
    }
    std::size_t j = 0;
    for (const Token& o : expected) {
      const bool soft = j < got.size() && got[j].code && got[j].byte == 0x0D;
      if (o.optional) {
        if (soft) ++j;
        continue;
      }
      if (j == got.size()) return Fail("the rebuilt document ends before " + Where(a_, o));
      const Token& r = got[j++];
      if (o.softSpace && soft) {
        Note("space", "a soft return where the line wrap broke the line");
        continue;
      }
      if (o.code != r.code || o.byte != r.byte) return Fail("expected " + Where(a_, o) + ", found " + Where(b_, r));
      if (o.code && !CompareCode(o, r)) return false;
    }
    if (j != got.size()) return Fail("the rebuilt document has more: " + Where(b_, got[j]));
    return true;
  }

  Side a_;
  Side b_;
  std::string fault_;
  std::vector<DesignedChange> changes_;
};

}  // namespace

Verdict JudgeRoundTrip(std::string_view original, std::string_view rebuilt) { return Judge(original, rebuilt).Run(); }

std::string DescribeChanges(const std::vector<DesignedChange>& changes) {
  std::string text;
  for (const DesignedChange& c : changes) {
    if (!text.empty()) text += ", ";
    text += c.what + " x" + std::to_string(c.count) + " (" + c.how + ")";
  }
  return text;
}

}  // namespace zamwp_cli
