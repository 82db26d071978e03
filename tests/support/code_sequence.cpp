/*
 * Turns a document into a tree of text bytes and codes and compares the trees before and after a
 * round trip. ReadCodeSequence takes the spans found by ScanDocument, groups them by parent, and
 * lets Builder::Region fill the gaps with text items and descend into codes that contain text.
 * FidelityOf says how much of a code should survive, and Compare applies that while walking both
 * trees in step. The items hold offsets into the bytes of their own sequence, so the two must stay
 * together. CompareRebuilt returns an empty string for a match, otherwise the first difference.
 */
#include "support/code_sequence.h"

#include <cstdio>

#include "codes/wp5_format.h"
#include "zamwp/wpscan.h"

namespace zt {
namespace {

// Reading past the end gives 0, so truncated codes can be classified without a length check in
// each caller.
std::uint8_t At(std::string_view bytes, std::size_t offset) {
  return offset < bytes.size() ? static_cast<std::uint8_t>(bytes[offset]) : 0;
}

// The low byte comes first: 2C 01 is 0x012C, or 300.
std::uint16_t Word(std::string_view bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(At(bytes, offset) | (At(bytes, offset + 1) << 8));
}

// Bytes of head before the text of a code with text; 0 for other codes.
std::size_t HeadSize(std::string_view code) {
  const std::uint8_t b = At(code, 0), sub = At(code, 1);
  if (b == WP5_HEADER_FOOTER_GROUP && sub <= 3) return WP5_HEADER_HEAD_SIZE;
  if (b == WP5_MISCELLANEOUS_GROUP && sub == WP5_COMMENT) return WP5_COMMENT_HEAD_SIZE;
  if (b == WP5_NOTE_GROUP && sub == WP5_FOOTNOTE) {
    // A head too long for the start tag travels whole with its code.
    const std::uint8_t count = At(code, 4 + WP5_FOOTNOTE_COUNT);
    if (count > WP_FOOTNOTE_COUNT_IN_TAG) return 0;
    // The size of a footnote head depends on a count stored in the head itself; the offset of 4
    // used to read it skips the group byte, the subcode and the length word.
    return static_cast<std::size_t>(WP5_FOOTNOTE_FIXED_HEAD + Wp5FootnoteHeadRest(count));
  }
  if (b == WP5_NOTE_GROUP && sub == WP5_ENDNOTE) return WP5_ENDNOTE_HEAD_SIZE;
  if (b == WP5_BOX_GROUP && sub <= 4) return WP5_BOX_HEAD_SIZE;
  return 0;
}

// Picks the part of the second byte that tells codes of one group apart. For 0xC1 these are the
// top three bits, so A0 and BF both give 5, and a difference in the lower bits is not a different
// variant.
std::uint8_t Variant(std::string_view code) {
  const std::uint8_t b = At(code, 0);
  if (b == 0xC1) return At(code, 1) >> 5;
  if (b == 0xC2) return At(code, 1) & 1;
  if (b == 0xC3 || b == 0xC4 || b >= 0xD0) return At(code, 1);
  return 0;
}

// Holds references to the bytes and the scan, so both must outlive it. children[i] lists the spans
// whose parent is span i.
struct Builder {
  const std::string& bytes;
  const zamwp_cli::WpScan& scan;
  std::vector<std::vector<std::size_t>> children;

  // Covers the bytes from begin up to but not including end. The spans must be in ascending order
  // and lie inside that range, since pos only moves forward and bytes between spans become text
  // items.
  std::vector<CodeItem> Region(std::size_t begin, std::size_t end, const std::vector<std::size_t>& spans) {
    std::vector<CodeItem> items;
    std::size_t pos = begin;
    auto textUpTo = [&](std::size_t stop) {
      for (; pos < stop && pos < end; ++pos) {
        CodeItem t;
        t.text = true;
        t.start = pos;
        t.code = At(bytes, pos);
        items.push_back(t);
      }
    };
    for (const std::size_t index : spans) {
      const zamwp_cli::WpSpan& s = scan.spans[index];
      textUpTo(s.start);
      CodeItem item;
      item.start = s.start;
      item.length = s.length;
      item.name = s.name;
      const std::string_view code = std::string_view(bytes).substr(s.start, s.length);
      // A document head gets code 0 and a variant for its kind, which also keeps it out of the
      // length and trailer check in Fits.
      if (s.name == "[WPDOCHEAD]" || s.name == "[WPSDOCHEAD]") {
        item.code = 0;
        item.variant = s.name == "[WPDOCHEAD]" ? 0 : 1;
      } else {
        item.code = At(code, 0);
        item.variant = Variant(code);
        item.fidelity = FidelityOf(code);
        item.headSize = HeadSize(code);
        // Eight bytes are the four in front of the head and the four of the trailer. With a head
        // of 18, a code of 26 bytes has an empty text; a shorter one is treated as a code without
        // text.
        if (item.headSize != 0 && s.length >= item.headSize + 8) {
          item.inner = Region(s.start + 4 + item.headSize, s.start + s.length - 4, children[index]);
        } else {
          item.headSize = 0;
        }
      }
      items.push_back(std::move(item));
      // Skips the code with its nested text, which is already held in inner and must not appear
      // twice.
      pos = s.start + s.length;
    }
    textUpTo(end);
    return items;
  }
};

std::string Where(const CodeItem& item) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, " at byte %zu (%s 0x%02x/%u)", item.start, item.text ? "text" : "code",
                item.code, item.variant);
  return (item.text ? std::string() : item.name) + buffer;
}

// Checks the frame of codes from 0xD0 up. A length word of 8 means 12 bytes in all, with the same
// 8 four bytes before the end, followed by the subcode and the group byte.
std::string Fits(const std::string& bytes, const CodeItem& item) {
  if (item.text || item.code < 0xD0) return "";
  const std::uint16_t length = Word(bytes, item.start + 2);
  if (length == 0 && item.length == 4) return "";  // a code of length 0 has no trailer
  const std::size_t end = item.start + item.length;
  if (length + 4u != item.length || Word(bytes, end - 4) != length || At(bytes, end - 2) != At(bytes, item.start + 1) ||
      At(bytes, end - 1) != item.code) {
    return "the lengths or trailer do not fit the code " + Where(item);
  }
  return "";
}

// The head that a code with text has after the trip.
std::string ExpectedHead(const std::string& bytes, const CodeItem& original, std::size_t textLength,
                         std::uint8_t firstText) {
  std::string head = bytes.substr(original.start + 4, original.headSize);
  if (original.code == 0xD5) {
    // Must be read before the head is cleared below. It is the only byte of this head that
    // survives: 3 becomes 2, and from 0x80 on the following byte is 0xFF.
    const std::uint8_t selector = static_cast<std::uint8_t>(head[7]);
    head.assign(18, '\0');
    head[7] = static_cast<char>(selector == 3 ? 2 : selector);
    head[8] = static_cast<char>(selector >= 0x80 ? 0xFF : 0);
  }
  if (original.code == 0xDA && firstText != 0xDF) {
    // The rebuilt head stores the length of the new text, low byte first: 300 gives 2C at 115 and
    // 01 at 116. When the text starts with code 0xDF, the original bytes are expected instead.
    head[115] = static_cast<char>(textLength & 0xFF);
    head[116] = static_cast<char>(textLength >> 8);
  }
  return head;
}

std::string Compare(const std::string& a, const std::vector<CodeItem>& original, const std::string& b,
                    const std::vector<CodeItem>& rebuilt) {
  std::size_t j = 0;
  for (const CodeItem& o : original) {
    // Skipped without advancing j, because a dropped code has no counterpart in the rebuilt
    // document.
    if (!o.text && o.fidelity == Fidelity::Dropped) continue;
    // Such a code has no single item to pair with, so it is reported as a failure; documents
    // passed to the comparison should not contain any.
    if (o.fidelity == Fidelity::AsText) return "a code that becomes text is not compared: " + Where(o);
    if (j == rebuilt.size()) return "the rebuilt document ends before " + Where(o);
    const CodeItem& r = rebuilt[j++];
    // The line wrap turns a space into a newline, which comes back as a soft return.
    if (o.text && o.code == 0x20 && !r.text && r.code == 0x0D) continue;
    if (o.text != r.text || o.code != r.code || o.variant != r.variant) {
      return "expected " + Where(o) + ", found " + Where(r);
    }
    if (o.text) continue;
    if (const std::string fit = Fits(b, r); !fit.empty()) return fit;
    if (o.headSize != 0) {
      if (r.headSize != o.headSize && o.code != 0xD6) return "head size changed: " + Where(o);
      const std::size_t textLength = r.length - 8 - r.headSize;
      const std::string expected = ExpectedHead(a, o, textLength, r.inner.empty() ? 0 : r.inner.front().code);
      if (b.substr(r.start + 4, r.headSize) != expected) return "head differs: " + Where(o);
      // The text is compared item by item because its length may change in the trip. On the way
      // out each level adds where it is, so the message leads from the inner difference to the
      // enclosing code.
      if (std::string inner = Compare(a, o.inner, b, r.inner); !inner.empty()) return inner + ", inside " + Where(o);
      continue;
    }
    // Codes that are merely rebuilt have passed with an equal code, variant and frame; only those
    // marked Exact must also match byte for byte.
    if (o.fidelity == Fidelity::Exact && a.compare(o.start, o.length, b, r.start, r.length) != 0) {
      return "bytes differ: " + Where(o) + " rebuilt" + Where(r);
    }
  }
  if (j != rebuilt.size()) return "the rebuilt document has more: " + Where(rebuilt[j]);
  return "";
}

}  // namespace

// The class can depend on more than the group byte: 0xC1 is judged by its top three bits and 0xD6
// with subcode 0 by the byte at offset 7. Codes without a rule count as Exact, the strictest
// class, so a newly supported code must be added here before its rebuilt form may differ.
Fidelity FidelityOf(std::string_view code) {
  const std::uint8_t b = At(code, 0), sub = At(code, 1);
  if (b < 0xC0) {
    if ((b >= 0x90 && b <= 0x95) || b == 0x9A || (b >= 0xAC && b <= 0xAE)) return Fidelity::Dropped;
    if (b == 0xA0 || b == 0xA9 || b == 0xAA || b == 0xAB || b == 0x0B || b == 0x8C) return Fidelity::AsText;
    return Fidelity::Exact;
  }
  switch (b) {
    case 0xC1: return (sub >> 5) == 1 || (sub >> 5) == 5 ? Fidelity::Dropped : Fidelity::Rebuilt;
    case 0xC2:
    case 0xC6: return Fidelity::Rebuilt;
    case 0xC7: return Fidelity::AsText;
    case 0xD0: return sub == 1 || sub == 5 || sub == 8 ? Fidelity::Rebuilt : Fidelity::Exact;
    // These are the subcodes with readable tags, whose unused bytes come back as zero. Others,
    // such as 9 and 16, travel in a generic tag and must match fully.
    case 0xD3: return sub <= 3 || sub == 6 || sub == 17 ? Fidelity::Rebuilt : Fidelity::Exact;
    case 0xD4: return sub <= 1 || (sub >= 6 && sub <= 8) ? Fidelity::Dropped : Fidelity::Exact;
    case 0xD5: return sub <= 3 ? Fidelity::Rebuilt : Fidelity::Exact;
    case 0xD6: return sub == 1 || (sub == 0 && At(code, 7) <= 245) ? Fidelity::Rebuilt : Fidelity::Exact;
    case 0xD7: return sub <= 1 || sub == 3 || sub == 4 ? Fidelity::Rebuilt : Fidelity::Exact;
    case 0xD8: return sub == 0 ? Fidelity::Rebuilt : Fidelity::Exact;
    case 0xD9: return sub == 1 || sub == 2 ? Fidelity::Rebuilt : Fidelity::Exact;
    case 0xDA: return sub <= 4 ? Fidelity::Rebuilt : Fidelity::Exact;
    default: return Fidelity::Exact;
  }
}

CodeSequence ReadCodeSequence(std::string_view document) {
  CodeSequence sequence;
  // Keeps its own copy, so the offsets in the items remain usable after the caller's view is gone.
  sequence.bytes = std::string(document);
  const zamwp_cli::WpScan scan = zamwp_cli::ScanDocument(document);
  sequence.document = scan.document;
  if (!scan.document) return sequence;
  Builder builder{sequence.bytes, scan, std::vector<std::vector<std::size_t>>(scan.spans.size())};
  std::vector<std::size_t> top;
  for (std::size_t i = 0; i < scan.spans.size(); ++i) {
    // A negative parent marks a span at the top level. Going through the spans by index keeps
    // their order within each list, which Region relies on.
    const int parent = scan.spans[i].parent;
    (parent < 0 ? top : builder.children[static_cast<std::size_t>(parent)]).push_back(i);
  }
  sequence.items = builder.Region(0, sequence.bytes.size(), top);
  return sequence;
}

std::string CompareRebuilt(const CodeSequence& original, const CodeSequence& rebuilt) {
  // Without this check two inputs that are no documents would both have empty item lists and count
  // as equal.
  if (!original.document || !rebuilt.document) return "not a WordPerfect 5.x document";
  return Compare(original.bytes, original.items, rebuilt.bytes, rebuilt.items);
}

}  // namespace zt
