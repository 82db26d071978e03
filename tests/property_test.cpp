// Many generated documents through both runs. Documents made of codes that
// travel byte for byte come back identical; documents that also hold codes
// rebuilt or dropped by design come back with every other code unchanged
// and every rebuilt code where it was, and a rebuilt document is a fixed
// point of the trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "codes/wp5_format.h"
#include "support/code_sequence.h"
#include "support/harness.h"
#include "support/random.h"
#include "support/wpdoc.h"

namespace {

using zt::Bytes;
using zt::WpDoc;

using zt::Random;

std::string B(std::initializer_list<std::uint8_t> bytes) {
  std::string s;
  for (const std::uint8_t b : bytes) s += static_cast<char>(b);
  return s;
}

// Documents of random codes, soft returns and text, with codes with text
// nested in one another. With lossy set, codes that the converter rebuilds
// from their tags or drops are mixed in, in forms whose bytes the trip
// changes.
class DocumentGenerator {
 public:
  DocumentGenerator(std::uint64_t seed, bool lossy, bool doubleByte)
      : rng_(seed), lossy_(lossy), doubleByte_(doubleByte) {}

  Bytes Document() {
    WpDoc doc;
    if (doubleByte_) doc.FileType(58);
    if (rng_.Chance(30)) doc.Prefix(RandomBytes(rng_.Range(1, 250)));
    doc.Raw(Body(0, rng_.Range(1, 40)));
    return doc.Build();
  }

 private:
  Bytes RandomBytes(std::size_t n) {
    Bytes s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng_.Byte());
    return s;
  }

  Bytes Printable(std::size_t n, std::string_view avoid) {
    static constexpr std::string_view kChars =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:!?'\"()-+=/*&%$#@~^_`{}|<>[]";
    Bytes s;
    while (s.size() < n) {
      const char c = kChars[rng_.Below(static_cast<unsigned>(kChars.size()))];
      if (avoid.find(c) == std::string_view::npos) s += c;
    }
    return s;
  }

  Bytes Text() {
    const std::size_t n = rng_.Chance(10) ? rng_.Range(60, 140) : rng_.Range(1, 12);
    Bytes text = Printable(n, rng_.Chance(80) ? "[]" : "");
    if (!doubleByte_) return text;
    Bytes pairs;
    for (const char c : text) {
      const unsigned kind = rng_.Below(4);
      if (c == ' ') {
        pairs += ' ';
      } else if (kind == 0) {
        pairs += B({0x21, static_cast<std::uint8_t>(c)});
      } else if (kind == 1) {
        pairs += B({0x22, static_cast<std::uint8_t>(rng_.Range(0x21, 0x7E))});
      } else {
        pairs +=
            B({static_cast<std::uint8_t>(rng_.Range(0x23, 0x7E)), static_cast<std::uint8_t>(rng_.Range(0x21, 0x7E))});
      }
    }
    return pairs;
  }

  Bytes Generic() {
    static constexpr std::uint8_t kPairs[][2] = {
        {0xD0, 0}, {0xD0, 3}, {0xD0, 7}, {0xD0, 11}, {0xD0, 14}, {0xD1, 0}, {0xD1, 1},  {0xD1, 5},   {0xD2, 0},
        {0xD2, 1}, {0xD2, 4}, {0xD2, 8}, {0xD3, 4},  {0xD3, 8},  {0xD3, 9}, {0xD3, 15}, {0xD3, 16},  {0xD4, 2},
        {0xD4, 3}, {0xD4, 5}, {0xD5, 4}, {0xD6, 2},  {0xD7, 2},  {0xD7, 5}, {0xD7, 6},  {0xD7, 10},  {0xD7, 11},
        {0xD8, 1}, {0xD8, 2}, {0xD8, 7}, {0xD9, 0},  {0xD9, 3},  {0xD9, 5}, {0xDA, 5},  {0xDA, 6},   {0xDA, 9},
        {0xDB, 0}, {0xDC, 1}, {0xDD, 0}, {0xDE, 2},  {0xDF, 0},  {0xE0, 0}, {0xF3, 7},  {0xFF, 0xFF}};
    const auto& pair = kPairs[rng_.Below(std::size(kPairs))];
    if (rng_.Chance(3)) return B({pair[0], pair[1], 0, 0});  // a length of 0: the code alone
    std::size_t size = rng_.Range(0, 120);
    if (rng_.Chance(8)) size = rng_.Range(95, 420);
    if (rng_.Chance(1)) size = rng_.Range(8190, 9000);
    return WpDoc::VarCode(pair[0], pair[1], RandomBytes(size));
  }

  // A code of a family that travels byte for byte in this form.
  Bytes ExactCode(int depth) {
    static constexpr std::uint8_t kSingles[] = {0x01, 0x07, 0x09, 0x0E, 0x1A, 0x00, 0x1B, 0x1F, 0x7F, 0x80, 0x81,
                                                0x82, 0x83, 0x84, 0x86, 0x87, 0x88, 0x8A, 0x8B, 0x8D, 0x8E, 0x8F,
                                                0x96, 0x9B, 0x9E, 0x9F, 0xA1, 0xA5, 0xA8, 0xAF, 0xBF};
    static constexpr std::uint16_t kMargins[] = {0, 600, 900, 1200, 1440, 1500, 1800, 2400, 3000};
    switch (rng_.Below(doubleByte_ ? 16 : 20)) {
      case 0: return B({rng_.Pick(kSingles)});
      case 1: return B({rng_.Chance(50) ? std::uint8_t{0x0A} : std::uint8_t{0x0C}});
      case 2: {
        const auto a = static_cast<std::uint8_t>(rng_.Below(16));
        return B({0xC3, a, 0xC3}) + Text() + B({0xC4, a, 0xC4});
      }
      case 3: {
        static constexpr std::uint8_t kKinds[] = {0, 2, 3, 4, 6, 7};
        const auto kind = rng_.Pick(kKinds);
        if (rng_.Chance(50)) return B({0xC1, static_cast<std::uint8_t>(kind * 32 + 8), 0, 0, 0, 0, 0, 0, 0xC1});
        return rng_.Chance(70) ? B({0xC2, static_cast<std::uint8_t>(rng_.Below(2)), 0, 0, 0, 0, 0, 0, 0, 0, 0xC2})
                               : B({0xC6, 0, 0, 0, 0, 0xC6});
      }
      case 4: {
        static constexpr std::uint8_t kWhole[] = {0xC5, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF};
        const auto code = rng_.Pick(kWhole);
        return static_cast<char>(code) + RandomBytes(Wp5FixedLength(code) - 1u) + static_cast<char>(code);
      }
      case 5:
      case 6: return Generic();
      case 7: {
        Bytes format(64, '\0');
        format.replace(0, 63, Printable(rng_.Range(0, 63), "[]"));
        return WpDoc::VarCode(0xD8, 0, format);
      }
      case 8: return WpDoc::VarCode(0xD9, 1, Bytes(1, static_cast<char>(rng_.Byte())));
      case 9: {
        switch (rng_.Below(6)) {
          case 0: {
            const Bytes c = Printable(2, "[]");
            return WpDoc::VarCode(0xD3, 0, B({0, 0, 0, 0}) + c[0] + '\0' + c[1] + '\0');
          }
          case 1: return WpDoc::VarCode(0xD3, 1, B({0, static_cast<std::uint8_t>(rng_.Below(4))}));
          case 2:
            return WpDoc::VarCode(0xD3, rng_.Chance(50) ? 2 : 3,
                                  B({0, 0}) + zt::Le16(static_cast<std::uint16_t>(rng_.Next())));
          case 3:
            return WpDoc::VarCode(0xD3, 6,
                                  B({static_cast<std::uint8_t>(rng_.Below(4)), 0, 0}) +
                                      zt::Le16(static_cast<std::uint16_t>(rng_.Next())));
          case 4:
            return WpDoc::VarCode(0xD3, 17,
                                  B({0, 0, static_cast<std::uint8_t>(rng_.Range('A', 'Z')),
                                     static_cast<std::uint8_t>(rng_.Range('A', 'Z'))}));
          default:
            return WpDoc::VarCode(0xD0, rng_.Chance(50) ? 1 : 5,
                                  Bytes(4, '\0') + zt::Le16(rng_.Pick(kMargins)) + zt::Le16(rng_.Pick(kMargins)));
        }
      }
      case 10: return WpDoc::VarCode(0xD0, 8, B({0, 0, 0, static_cast<std::uint8_t>(rng_.Below(9)), 0, 0}));
      case 11: {
        const auto mark = static_cast<std::uint8_t>((rng_.Chance(50) ? 0x20 : 0) | rng_.Below(16));
        return WpDoc::VarCode(0xD7, static_cast<std::uint8_t>(rng_.Below(2)), B({mark}));
      }
      case 12: {
        static constexpr std::uint8_t kSelectors[] = {0, 1, 2, 4, 5, 0x7F};
        const auto subcode = static_cast<std::uint8_t>(rng_.Below(4));
        if (Open(0xD5, subcode)) return Text();
        return WpDoc::HeaderCode(subcode, rng_.Pick(kSelectors), Inner(depth, 0xD5, subcode));
      }
      case 13:
        if (Open(0xD9, 2)) return Text();
        return WpDoc::CommentCode(static_cast<std::uint16_t>(rng_.Next()), rng_.Byte(), Inner(depth, 0xD9, 2));
      case 14: {
        static constexpr std::uint8_t kCounts[] = {0, 1, 3, 0x80, 0xF5, 0xFB, 0xFF};
        const Bytes head = WpDoc::FootnoteHead(rng_.Pick(kCounts));
        if (Open(0xD6, 0)) return Text();
        return WpDoc::FootnoteCode(head, Inner(depth, 0xD6, 0));
      }
      case 15: {
        if (rng_.Chance(50)) return Open(0xD6, 1) ? Text() : WpDoc::EndnoteCode(RandomBytes(7), Inner(depth, 0xD6, 1));
        const auto subcode = static_cast<std::uint8_t>(rng_.Below(5));
        if (Open(0xDA, subcode)) return Text();
        const Bytes head = RandomBytes(117);
        Bytes text = Inner(depth, 0xDA, subcode);
        // A text that begins with 0xDF keeps the content length as it stood (tested on its own).
        if (!text.empty() && static_cast<std::uint8_t>(text[0]) == 0xDF) text.insert(0, "\x0A");
        return WpDoc::BoxCode(subcode, head, text);
      }
      case 16: {
        const std::uint8_t c = rng_.Byte();
        return B({0xC0, c, static_cast<std::uint8_t>(rng_.Below(14)), 0xC0});
      }
      case 17: {
        const Bytes sub = rng_.Chance(50) ? Printable(rng_.Range(1, 10), "[];") : "";
        return WpDoc::VarCode(0xD7, 3, Printable(rng_.Range(1, 10), "[];") + '\0' + sub);
      }
      case 18: {
        const Bytes full = Printable(rng_.Range(1, 12), "[];");
        const Bytes shortForm = rng_.Chance(50) ? ";" + Printable(rng_.Range(1, 6), "[];") : "";
        // As the index, the entry comes back without a zero after a short form.
        Bytes data = B({static_cast<std::uint8_t>(rng_.Below(0x20)), 0}) + full + '\0';
        if (!shortForm.empty()) data += shortForm.substr(1);
        return WpDoc::VarCode(0xD7, 4, data);
      }
      default: return B({0x0A});
    }
  }

  // A code in a form whose bytes the trip changes by design.
  Bytes LossyCode(int depth) {
    switch (rng_.Below(10)) {
      case 0: {
        static constexpr std::uint8_t kDropped[] = {0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x9A, 0xAC, 0xAD, 0xAE};
        return B({rng_.Pick(kDropped)});
      }
      case 1: {
        static constexpr std::uint8_t kDropped[] = {0, 1, 6, 7, 8};
        return WpDoc::VarCode(0xD4, rng_.Pick(kDropped), RandomBytes(rng_.Range(0, 30)));
      }
      case 2: return B({0xC1, static_cast<std::uint8_t>(rng_.Byte() | 0x01)}) + RandomBytes(6) + B({0xC1});
      case 3: return B({0xC2, rng_.Byte()}) + RandomBytes(8) + B({0xC2});
      case 4: return B({0xC6}) + RandomBytes(4) + B({0xC6});
      case 5: {
        // Settings, margins and page numbering with values their tags do not show.
        static constexpr std::uint8_t kReadable[][2] = {{0xD3, 0}, {0xD3, 1}, {0xD3, 2}, {0xD3, 3},
                                                        {0xD3, 6}, {0xD0, 1}, {0xD0, 5}, {0xD0, 8}};
        const auto& row = kReadable[rng_.Below(std::size(kReadable))];
        Bytes data = RandomBytes(rng_.Range(9, 20));
        if (row[0] == 0xD3 && row[1] == 0) data[4] = 'x', data[6] = 'y';
        if (row[0] == 0xD0 && row[1] == 8) data[3] = static_cast<char>(rng_.Below(9));
        return WpDoc::VarCode(row[0], row[1], data);
      }
      case 6: {
        const auto mark = static_cast<std::uint8_t>(0x30 | rng_.Below(16));
        return WpDoc::VarCode(0xD7, static_cast<std::uint8_t>(rng_.Below(2)),
                              B({mark}) + RandomBytes(rng_.Range(0, 5)));
      }
      case 7: return WpDoc::VarCode(0xD9, 1, RandomBytes(rng_.Range(2, 40)));
      case 8: {
        const auto subcode = static_cast<std::uint8_t>(rng_.Below(4));
        if (Open(0xD5, subcode)) return Text();
        return WpDoc::VarCode(0xD5, subcode, RandomBytes(18) + Inner(depth, 0xD5, subcode));
      }
      default: return WpDoc::VarCode(0xD7, 3, Printable(rng_.Range(1, 8), "[];") + '\0' + Printable(3, "[];") + '\0');
    }
  }

  // The text of a code with text of the given kind (code and subcode).
  // A code never holds one of its own kind: its start tag would end the
  // enclosing text on the way back, and WordPerfect nests no such codes.
  static std::uint32_t Kind(std::uint8_t code, std::uint8_t subcode) { return 1u << ((code - 0xD5) * 5 + subcode); }
  bool Open(std::uint8_t code, std::uint8_t subcode) const { return (open_ & Kind(code, subcode)) != 0; }
  Bytes Inner(int depth, std::uint8_t code, std::uint8_t subcode) {
    const std::uint32_t kind = Kind(code, subcode);
    if (depth >= 2) return Text();
    open_ |= kind;
    Bytes text = Body(depth + 1, rng_.Range(0, 6));
    open_ &= ~kind;
    return text;
  }

  Bytes Body(int depth, unsigned items) {
    Bytes body;
    for (unsigned i = 0; i < items; ++i) {
      const unsigned what = rng_.Below(100);
      if (what < 35) {
        body += Text();
        continue;
      }
      if (what < 42) {
        body += '\x0D';
        continue;
      }
      if (lossy_ && what < 55) {
        body += LossyCode(depth);
      } else {
        body += ExactCode(depth);
      }
    }
    return body;
  }

  Random rng_;
  std::uint32_t open_ = 0;  // kinds of the codes with text being filled
  bool lossy_;
  bool doubleByte_;
};

class PropertyTest : public zt::HostTest {
 protected:
  // Runs the documents through both runs; the first failing document ends
  // the test with its bytes and what went wrong.
  template <typename Check>
  void ForEachDocument(std::uint64_t seed, int count, bool lossy, bool doubleByte, Check check) {
    DocumentGenerator generator(seed, lossy, doubleByte);
    for (int i = 0; i < count; ++i) {
      const Bytes document = generator.Document();
      std::string failure;
      const Bytes back = zt::RoundTrip(document, &failure);
      std::string problem = failure.empty() ? check(document, back) : failure + " run failed";
      if (!problem.empty()) {
        std::size_t at = 0;
        while (at < back.size() && at < document.size() && back[at] == document[at]) ++at;
        const std::size_t from = at > 48 ? at - 48 : 0;
        ADD_FAILURE() << "document " << i << " of seed " << seed << ": " << problem << "\nfirst difference at byte "
                      << at << "; from byte " << from << ":\noriginal: " << zt::Hex(document.substr(from, 96))
                      << "\nrebuilt:  " << zt::Hex(back.substr(std::min(from, back.size()), 96));
        // ZAMWP_PROPERTY_DUMP=folder keeps the failing document for the command-line tool.
        if (const char* folder = std::getenv("ZAMWP_PROPERTY_DUMP"); folder != nullptr) {
          zt::WriteFile(std::string(folder) + "/property-" + std::to_string(seed) + ".wp", document);
          zt::WriteFile(std::string(folder) + "/property-" + std::to_string(seed) + "-back.wp", back);
        }
        return;
      }
    }
  }
};

// Identical, except that the line wrap of the tagged text may have turned
// a space of the text into a soft return (which the code comparison checks
// is a text byte).
std::string Identical(const Bytes& document, const Bytes& back) {
  if (back == document) return "";
  bool onlyWrappedSpaces = back.size() == document.size();
  for (std::size_t i = 0; onlyWrappedSpaces && i < back.size(); ++i) {
    onlyWrappedSpaces = back[i] == document[i] || (document[i] == ' ' && back[i] == '\x0D');
  }
  const std::string where = zt::CompareRebuilt(zt::ReadCodeSequence(document), zt::ReadCodeSequence(back));
  if (onlyWrappedSpaces && where.empty()) return "";
  return "not identical: " + (where.empty() ? std::string("bytes differ") : where);
}

std::string RebuiltInPlace(const Bytes& document, const Bytes& back) {
  const std::string where = zt::CompareRebuilt(zt::ReadCodeSequence(document), zt::ReadCodeSequence(back));
  if (!where.empty()) return where;
  std::string failure;
  const Bytes again = zt::RoundTrip(back, &failure);
  if (!failure.empty()) return "second trip: " + failure + " run failed";
  const std::string second = Identical(back, again);
  return second.empty() ? "" : "a rebuilt document changes on a second trip: " + second;
}

TEST_F(PropertyTest, DocumentsOfExactCodesComeBackIdentical) {
  ForEachDocument(0x5EED0001, 2000, false, false, Identical);
}

TEST_F(PropertyTest, DoubleByteDocumentsOfExactCodesComeBackIdentical) {
  zamhost::SetKeyboardCodePage(932);
  zamhost::SetDoubleByte(true);
  ForEachDocument(0x5EED0002, 400, false, true, Identical);
}

TEST_F(PropertyTest, RebuiltCodesStayWhereTheyWere) { ForEachDocument(0x5EED0003, 1500, true, false, RebuiltInPlace); }

TEST_F(PropertyTest, RebuiltCodesStayWhereTheyWereInDoubleByteDocuments) {
  zamhost::SetKeyboardCodePage(932);
  zamhost::SetDoubleByte(true);
  ForEachDocument(0x5EED0004, 300, true, true, RebuiltInPlace);
}

// The comparison itself: it must see a code moved, a byte changed and a
// dropped code that stayed, or the properties above prove nothing.
TEST(CodeSequenceTest, ComparisonSeesWhatMatters) {
  const Bytes tab = B({0xC1, 0x08, 0, 0, 0, 0, 0, 0, 0xC1});
  const Bytes font = WpDoc::VarCode(0xD1, 1, "abcd");
  const Bytes original = WpDoc().Text("a b").Raw(tab).Raw(font).Byte(0x90).Text("c").Build();
  const auto seq = zt::ReadCodeSequence(original);
  EXPECT_EQ(zt::CompareRebuilt(seq, zt::ReadCodeSequence(WpDoc().Text("a b").Raw(tab).Raw(font).Text("c").Build())),
            "");
  EXPECT_EQ(zt::CompareRebuilt(
                seq, zt::ReadCodeSequence(WpDoc().Text("a").Byte(0x0D).Text("b").Raw(tab).Raw(font).Text("c").Build())),
            "")
      << "a wrapped space is a soft return";
  const Bytes tabWithPosition = B({0xC1, 0x08, 0x10, 0x02, 0, 0, 0, 0, 0xC1});
  EXPECT_EQ(zt::CompareRebuilt(zt::ReadCodeSequence(WpDoc().Raw(tabWithPosition).Build()),
                               zt::ReadCodeSequence(WpDoc().Raw(tab).Build())),
            "");
  EXPECT_NE(zt::CompareRebuilt(seq, zt::ReadCodeSequence(WpDoc().Text("a b").Raw(font).Raw(tab).Text("c").Build())),
            "");
  EXPECT_NE(zt::CompareRebuilt(
                seq, zt::ReadCodeSequence(WpDoc().Text("a b").Raw(tab).Var(0xD1, 1, "abce").Text("c").Build())),
            "");
  EXPECT_NE(zt::CompareRebuilt(
                seq, zt::ReadCodeSequence(WpDoc().Text("a b").Raw(tab).Raw(font).Byte(0x90).Text("c").Build())),
            "");
  EXPECT_NE(zt::CompareRebuilt(seq, zt::ReadCodeSequence(WpDoc().Text("a x").Raw(tab).Raw(font).Text("c").Build())),
            "");
  const Bytes comment = WpDoc::CommentCode(1, 2, "in" + font);
  EXPECT_NE(zt::CompareRebuilt(zt::ReadCodeSequence(WpDoc().Raw(comment).Build()),
                               zt::ReadCodeSequence(WpDoc().Raw(WpDoc::CommentCode(1, 2, "in")).Build())),
            "")
      << "codes inside codes with text count";
}

}  // namespace

namespace {

// Soft returns around codes come back where they were, although the
// tagged text gives them no mark of their own: the newline written before
// a footnote or an index entry, a soft return after a tag that has no
// newline of its own, after the end of a header, a box or an index entry.
// What does change by design is stated here too.
TEST(FidelityByDesign, SoftReturnsAroundCodesAndWhatChanges) {
  const Bytes tab = B({0xC1, 0x08, 0, 0, 0, 0, 0, 0, 0xC1});
  const Bytes note = WpDoc::FootnoteCode(WpDoc::FootnoteHead(0), "note");
  const Bytes header = WpDoc::HeaderCode(0, 0, "head");
  const Bytes box = WpDoc::BoxCode(2, WpDoc::BoxHead(), "box");
  const Bytes index = WpDoc::VarCode(0xD7, 3, std::string("Paris\0hotels", 12));
  struct Case {
    const char* what;
    Bytes document;
    Bytes rebuilt;
  };
  const Case cases[] = {
      {"a footnote after text", "a" + note, "a" + note},
      {"a footnote after a tab and after a soft return", "a" + tab + note + "\x0D" + note,
       "a" + tab + note + "\x0D" + note},
      {"an index entry after text", "a" + index, "a" + index},
      {"a soft return after a tag without a newline of its own",
       tab + "\x0D"
             "b",
       tab + "\x0D"
             "b"},
      {"a soft return after a header, a box and an index entry", header + "\x0Dx" + box + "\x0Dy" + index + "\x0Dz",
       header + "\x0Dx" + box + "\x0Dy" + index + "\x0Dz"},
      {"by design, a space past column 64 before a word becomes a soft return", Bytes(70, 'w') + " end",
       Bytes(70, 'w') + "\x0D"
                        "end"},
      {"by design, an index entry comes back without the zero byte after its subheading",
       WpDoc::VarCode(0xD7, 3, std::string("Paris\0hotels\0", 13)), index},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zt::Hex(zt::RoundTrip(WpDoc().Raw(c.document).Build())), zt::Hex(WpDoc().Raw(c.rebuilt).Build()))
        << c.what;
  }
  // A code with text inside one of its own kind comes back nested as it was.
  const Bytes nested = WpDoc().Raw(tab + WpDoc::FootnoteCode(WpDoc::FootnoteHead(0), "out" + tab + note)).Build();
  EXPECT_EQ(zt::Hex(zt::RoundTrip(nested)), zt::Hex(nested));
}

}  // namespace
