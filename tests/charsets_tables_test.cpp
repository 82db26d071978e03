// Character tables, the extended-character code, text bytes outside
// printable ASCII, and the recoding of index text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "charsets/charsets.h"
#include "forward/forward.h"
#include "support/harness.h"
#include "support/wpdoc.h"

namespace {

using zt::Bytes;

// Checks the character conversion one handler at a time and then in whole runs. Each helper builds
// a fresh rig, makes one handler call and returns the bytes written, so no context carries over
// between calls. Backward takes a PC byte or a tag to a four-byte code, and forward takes the code
// back to a PC byte or a tag. The double-byte switch and the keyboard code page live in the host
// instead of the rig, so they are set before the rig or run that depends on them.
class CharsetsTest : public zt::HostTest {
 protected:
  // Backward: one text byte through WpEncodeTextByte.
  static Bytes Encode(std::uint8_t byte, unsigned codePage, std::uint16_t* rc = nullptr) {
    zt::ContextRig rig("", WpDirection::Backward, codePage);
    const std::uint16_t r = WpEncodeTextByte(rig.context(), byte);
    if (rc != nullptr) *rc = r;
    return rig.Output();
  }

  // Forward: the 0xC0 code whose code byte has been read.
  static Bytes CharForward(std::string_view rest, unsigned codePage, std::uint16_t* rc = nullptr,
                           bool dbcsDocument = false) {
    // The input starts after the opening 0xC0: callers pass character, set and closing 0xC0, three
    // bytes for a whole code.
    zt::ContextRig rig(rest, WpDirection::Forward, codePage);
    rig.context()->dbcsDocument = dbcsDocument;
    const std::uint16_t r = WpHandleChar(rig.context(), WpFindCode(0xC0, 0), nullptr);
    if (rc != nullptr) *rc = r;
    return rig.Output();
  }

  // Backward: one tag through WpHandleChar, which is given the context's own tag buffer. The
  // double-byte switch is set on each call, so a case does not inherit it from the one before.
  static Bytes CharBackward(std::string tag, bool doubleByte = false, std::uint16_t* rc = nullptr) {
    zamhost::SetDoubleByte(doubleByte);
    zt::ContextRig rig("", WpDirection::Backward);
    std::snprintf(rig.context()->tagBuffer, WP_TAG_BUFFER_SIZE, "%s", tag.c_str());
    const std::uint16_t r = WpHandleChar(rig.context(), WpRowById(WP_ID_CHAR), rig.context()->tagBuffer);
    if (rc != nullptr) *rc = r;
    return rig.Output();
  }

  // The four bytes of an extended character. The character comes before the set: Ext(0x26, 1) is
  // c0 26 01 c0.
  static Bytes Ext(std::uint8_t character, std::uint8_t set) {
    return Bytes{'\xC0', static_cast<char>(character), static_cast<char>(set), '\xC0'};
  }
};

// What is expected of each code page's table; the tests that walk whole tables share these rows.
struct TableFacts {
  unsigned codePage;
  const WpCharMap* map;
  int blanks;  // PC codes without a WordPerfect character (0,20)
};

const TableFacts kTables[] = {
    {437, &WpCharMap437, 0}, {850, &WpCharMapDefault, 0}, {813, &WpCharMap813, 38}, {869, &WpCharMap869, 9}};

// Each PC code from 0x80 to 0xFE must have an entry that names that same code, and the codes just
// outside, 0x7F and 0xFF, must have none.
TEST_F(CharsetsTest, TablesHoldEveryPcCodeOnceAndTheirKnownRepeats) {
  for (const TableFacts& t : kTables) {
    zt::ContextRig rig("", WpDirection::Backward, t.codePage);
    const WpContext* c = rig.context();
    EXPECT_EQ(c->charMap, t.map) << t.codePage;
    EXPECT_EQ(&WpCharMapFor(t.codePage), t.map) << t.codePage;
    std::map<std::pair<int, int>, int> uses;
    for (unsigned pc = 0x80; pc <= 0xFE; ++pc) {
      const WpCharMapEntry* e = WpLookupPc(c, static_cast<std::uint8_t>(pc));
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->pc, pc);
      ++uses[{e->character, e->set}];
    }
    EXPECT_EQ(WpLookupPc(c, 0xFF), nullptr);
    EXPECT_EQ(WpLookupPc(c, 0x7F), nullptr);
    // Looking before indexing keeps the map from gaining an entry with count 0.
    int blanks = uses.count({0x20, 0}) != 0 ? uses[{0x20, 0}] : 0;
    EXPECT_EQ(blanks, t.blanks) << t.codePage;
    for (const auto& [character, count] : uses) {
      const bool known = (character == std::pair{0x20, 0}) || (t.codePage == 437 && character == std::pair{0x43, 1});
      // A known repeat is compared with itself and passes here; its exact number is checked
      // separately, by the blanks above and the 437 pair below.
      EXPECT_EQ(count, known ? count : 1) << t.codePage << " " << character.second << "," << character.first;
    }
    if (t.codePage == 437) {
      EXPECT_EQ((uses[{0x43, 1}]), 2);
    }
  }
}

// Forward then backward and backward then forward, every code of every
// table; the repeated characters come back as their lowest PC code.
TEST_F(CharsetsTest, EveryPcCodeTravelsBothWays) {
  for (const TableFacts& t : kTables) {
    Bytes codes;
    {
      zt::ContextRig rig("", WpDirection::Backward, t.codePage);
      for (unsigned pc = 0x80; pc <= 0xFE; ++pc)
        ASSERT_EQ(WpEncodeTextByte(rig.context(), static_cast<std::uint8_t>(pc)), WP_RC_OK);
      codes = rig.Output();
    }
    // 127 codes of four bytes each, 508 in all; the loops below index in steps of four and rely on
    // it.
    ASSERT_EQ(codes.size(), 127u * 4);
    Bytes expected;
    std::map<std::pair<char, char>, char> lowest;
    for (std::size_t i = 0; i < codes.size(); i += 4) {
      ASSERT_EQ(codes[i], '\xC0');
      ASSERT_EQ(codes[i + 3], '\xC0');
      // emplace keeps the first entry, and the codes rise, so the lowest PC code wins. In 437,
      // 0xA3 (i = 140) and 0xB7 (i = 220) give the same character, and 0xA3 stays.
      lowest.emplace(std::pair{codes[i + 1], codes[i + 2]}, static_cast<char>(0x80 + i / 4));
    }
    for (std::size_t i = 0; i < codes.size(); i += 4) expected += lowest[{codes[i + 1], codes[i + 2]}];
    Bytes text;
    {
      Bytes triples;
      // The opening 0xC0 is dropped, as the handler is entered after it.
      for (std::size_t i = 0; i < codes.size(); i += 4) triples += codes.substr(i + 1, 3);
      zt::ContextRig rig(triples, WpDirection::Forward, t.codePage);
      // All calls read from one rig, so each must take exactly three bytes or the next one starts
      // in the wrong place.
      for (std::size_t i = 0; i < 127; ++i)
        ASSERT_EQ(WpHandleChar(rig.context(), WpFindCode(0xC0, 0), nullptr), WP_RC_OK);
      text = rig.Output();
    }
    EXPECT_EQ(zt::Hex(text), zt::Hex(expected)) << t.codePage;
  }
}

TEST_F(CharsetsTest, ExamplesOfTheTables) {
  struct Case {
    unsigned codePage;
    std::uint8_t pc;
    Bytes code;
  };
  const Case backward[] = {
      {437, 0x80, Ext(0x26, 1)}, {437, 0x82, Ext(0x29, 1)}, {437, 0xA3, Ext(0x43, 1)},
      {437, 0xB7, Ext(0x43, 1)}, {850, 0xB7, Ext(0x20, 1)}, {813, 0x80, Ext(0x20, 0)},
      {869, 0x86, Ext(0xC8, 8)}, {813, 0xFE, Ext(0x3C, 8)}, {850, 0xFE, Ext(0x02, 4)},
  };
  for (const Case& c : backward) EXPECT_EQ(zt::Hex(Encode(c.pc, c.codePage)), zt::Hex(c.code)) << c.codePage;
  // Only the lowest PC code of a character can stand here: 0xB7 of 437 would come back as 0xA3.
  const Case forward[] = {
      {437, 0x80, Ext(0x26, 1)},
      {437, 0xA3, Ext(0x43, 1)},
      {813, 0x80, Ext(0x20, 0)},
      {869, 0x80, Ext(0x20, 0)},
  };
  for (const Case& c : forward) {
    EXPECT_EQ(zt::Hex(CharForward(c.code.substr(1), c.codePage)), zt::Hex(Bytes(1, static_cast<char>(c.pc))));
  }
}

TEST_F(CharsetsTest, SortOrderLeftByEarlierRunsDoesNotMatter) {
  // Whole runs of other code pages, both directions, before: the tables
  // and their indexes stay as they are.
  zt::TempDir dir;
  for (const unsigned codePage : {437u, 869u}) {
    zamhost::SetKeyboardCodePage(codePage);
    ASSERT_EQ(zt::RunForward(dir, zt::WpDoc().ExtChar(0x29, 1).Text("a").Build()).result, 1u);
    ASSERT_EQ(zt::RunBackward(dir, "\x82\xA0").result, 1u);
  }
  // Backward, forward and backward again: a lookup that reordered a shared table for its own
  // direction would spoil the next one.
  EXPECT_EQ(zt::Hex(Encode(0x82, 437)), "c0 29 01 c0");
  EXPECT_EQ(zt::Hex(CharForward("\x29\x01\xC0", 437)), "82");
  EXPECT_EQ(zt::Hex(Encode(0x82, 437)), "c0 29 01 c0");
}

TEST_F(CharsetsTest, CharacterWithoutPcCodeIsACharTag) {
  EXPECT_EQ(CharForward("\x01\x05\xC0", 437), "[Char:c00105c0]");
  // In a double-byte document every extended character is a tag: a PC
  // byte there would be read back as part of a Shift_JIS pair.
  EXPECT_EQ(CharForward("\x26\x01\xC0", 437, nullptr, true), "[Char:c02601c0]");
  std::uint16_t rc = 0;
  // The input ends after the character byte, so set and closing byte are missing. That must fail
  // in a double-byte document too, though a tag is written there without a table lookup.
  CharForward("\x26", 437, &rc, true);
  EXPECT_NE(rc, WP_RC_OK);
}

TEST_F(CharsetsTest, CharTagBackward) {
  struct Case {
    const char* tag;
    bool doubleByte;
    Bytes expected;
  };
  // The digits are decoded in pairs, and the last byte is the tag's own: c0290100 ends in 00, not
  // in c0. With double-byte on, c0 22 41 c0 shrinks to the pair 22 41. The sets tried put the
  // border between 0x0C, kept as a character, and 0x0D, taken as a pair.
  const Case cases[] = {
      {"[Char:c00105c0]", false, Ext(0x01, 5)},
      {"[Char:c02241c0]", false, Ext(0x22, 0x41)},
      {"[Char:c02241c0]", true, "\x22\x41"},
      // 0x22 of an existing set is a real character, not the double-byte form.
      {"[Char:c02205c0]", true, Ext(0x22, 0x05)},
      {"[Char:c0220cc0]", true, Ext(0x22, 0x0C)},
      {"[Char:c0220dc0]", true, "\x22\x0D"},
      {"[CHAR:c0290100]", false, Bytes("\xC0\x29\x01\x00", 4)},
      {"[Char]", false, ""},
      {"[Char:]", false, ""},
      {"[Char:c0]", false, "\xC0"},
      // Fewer than six digits never take the double-byte reading.
      {"[Char:c022]", true, "\xC0\x22"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zt::Hex(CharBackward(c.tag, c.doubleByte)), zt::Hex(c.expected)) << c.tag << " " << c.doubleByte;
  }
}

TEST_F(CharsetsTest, OddOrForeignCharPayloadsStayInsideTheirTag) {
  // The tag buffer holds a longer text behind the zero: nothing of it may
  // be decoded.
  for (const char* tag : {"[Char:c0224]", "[Char:c]", "[Char:zz]", "[Char:c0 22 41]"}) {
    for (bool doubleByte : {false, true}) {
      zamhost::SetDoubleByte(doubleByte);
      zt::ContextRig rig("", WpDirection::Backward);
      char* buffer = rig.context()->tagBuffer;
      const std::size_t length = std::strlen(tag);
      std::memcpy(buffer, tag, length + 1);
      // The filler is itself made of hex digits, so reading past the zero would add 0xAA bytes and
      // show in the length.
      std::memset(buffer + length + 1, 'a', 40);
      EXPECT_EQ(WpHandleChar(rig.context(), WpRowById(WP_ID_CHAR), buffer), WP_RC_OK);
      const Bytes out = rig.Output();
      // Two digits make a byte, rounded up: "[Char:c0224]" has five, so at most three bytes may
      // come out.
      const std::size_t digits = length - std::strlen("[Char:]");
      EXPECT_LE(out.size(), (digits + 1) / 2) << tag;
    }
  }
}

TEST_F(CharsetsTest, TextBytesOutsidePrintableAsciiSingleByte) {
  struct Case {
    std::uint8_t byte;
    Bytes expected;
  };
  // Control bytes and 0x7F vanish without an error. 0xFF has no table entry, so its hard space
  // cannot come from the table.
  const Case cases[] = {
      {0x09, ""}, {0x0D, ""},     {0x01, ""},
      {0x7F, ""}, {0xFF, "\xA0"},  // the OEM no-break space becomes the hard space code
  };
  for (const Case& c : cases) EXPECT_EQ(zt::Hex(Encode(c.byte, 437)), zt::Hex(c.expected)) << int(c.byte);
  for (unsigned cp : {850u, 813u, 869u}) EXPECT_EQ(zt::Hex(Encode(0xFF, cp)), "a0");
}

TEST_F(CharsetsTest, RecodeRunWritesPcCodesAndKeepsTheRest) {
  struct Case {
    Bytes bytes;
    std::uint16_t count;
    Bytes expected;
  };
  // The first strings are split before "b" because a hex escape would otherwise take that letter
  // as another digit.
  const Case cases[] = {
      {"a\xC0\x26\x01\xC0"
       "b",
       6,
       "a\x80"
       "b"},
      {"x\xC0\x01\x05\xC0", 5, "x\xC0\x01\x05\xC0"},
      // A zero character number ends the caller's count early; the
      // character still takes its three bytes.
      {Bytes("\xC0\x00\x03\xC0", 4), 1, "\xB0"},
      {Bytes("\xC0\x00\x05\xC0", 4), 1, Bytes("\xC0\x00\x05\xC0", 4)},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    zt::ContextRig rig("", WpDirection::Forward, 437);
    // The count is in bytes, but a character that begins inside it is read whole: with count 1, c0
    // 00 03 c0 still becomes b0.
    ASSERT_EQ(WpRecodeRun(rig.context(), reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.count), WP_RC_OK);
    EXPECT_EQ(zt::Hex(rig.Output()), zt::Hex(c.expected));
  }
}

// Whole runs: extended characters of every table come back byte for byte.
TEST_F(CharsetsTest, ExtendedCharactersRoundTripInEveryCodePage) {
  for (const TableFacts& t : kTables) {
    zamhost::SetKeyboardCodePage(t.codePage);
    zt::WpDoc doc;
    doc.Text("a");
    const WpCharMap& map = WpCharMapFor(t.codePage);
    for (unsigned pc = 0x80; pc <= 0xFE; ++pc) {
      const WpCharMapEntry* e = map.ByPc(static_cast<std::uint8_t>(pc));
      // Blanks are left out, and 0xB7 of 437 would only repeat the character of 0xA3. That leaves
      // 126 characters for 437, 127 for 850, 89 for 813 and 118 for 869.
      const bool repeated = (e->character == 0x20 && e->set == 0) || (t.codePage == 437 && pc == 0xB7);
      if (!repeated) doc.ExtChar(e->character, e->set);
    }
    // This character has no PC code in 437, so there the run also carries one through a tag.
    doc.ExtChar(0x01, 5).Text("z").HardReturn();
    const Bytes document = doc.Build();
    std::string failure;
    EXPECT_EQ(zt::Hex(zt::RoundTrip(document, &failure)), zt::Hex(document)) << t.codePage << " " << failure;
  }
}

TEST_F(CharsetsTest, DoubleByteDocumentRoundTrips) {
  zamhost::SetDoubleByte(true);
  // The two extended characters must travel as tags here, although 0x26 of set 1 has a PC code in
  // 437. 0x22 of set 5 must come back as four bytes and not as the pair 22 05.
  const Bytes document = zt::WpDoc()
                             .FileType(58)
                             .Bytes({0x23, 0x21, 0x26, 0x22, 0x63, 0x21, 0x21, 0x41, 0x20, 0x22, 0x41})
                             .Bytes({0x21, 0x5B, 0x21, 0x31, 0x21, 0x5D})  // "[1]" as single bytes
                             .ExtChar(0x26, 1)
                             .ExtChar(0x22, 5)
                             .HardReturn()
                             .Build();
  std::string failure;
  EXPECT_EQ(zt::Hex(zt::RoundTrip(document, &failure)), zt::Hex(document)) << failure;
}

}  // namespace
