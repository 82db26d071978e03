// Marks, definition marks, index and table-of-authorities entries (the
// group 0xD7), both directions.
#include <gtest/gtest.h>

#include <string>

#include "handlers/handlers.h"
#include "support/readable_drivers.h"

namespace {

using zt::B;
using zt::Bytes;
using zt::WpDoc;
using MarksTest = zt::HostTest;

// The length field counts the data plus the four trailer bytes, so three data bytes give L = 7,
// and the whole code takes eight bytes more than its data.
Bytes Code(std::uint8_t subcode, const Bytes& data) { return WpDoc::VarCode(0xD7, subcode, data); }
Bytes Mark(std::uint8_t subcode, std::uint8_t mark) { return Code(subcode, B({mark})); }
// Adding '\0' as a char appends a real zero byte; a "\0" literal would append nothing. This helper
// ends both forms with a zero, while the backward direction writes none after the subheading, so
// an area built here with a subheading does not come back byte for byte.
Bytes Index(const Bytes& heading, const Bytes& subheading) { return Code(3, heading + '\0' + subheading + '\0'); }
// The forms start at data byte 2, after the section byte and a byte that is not text.
Bytes Toa(std::uint8_t section, const Bytes& full, const Bytes& shortForm) {
  return Code(4, B({section, 0}) + full + '\0' + shortForm + '\0');
}
// A raw character is four bytes, and the two in the middle can hold values such as "[" , ";" or
// zero. The index and authorities tests use this to show that such a byte neither splits nor ends
// a text.
Bytes Ext(std::uint8_t character, std::uint8_t set) { return B({0xC0, character, set, 0xC0}); }

// How text is compared depends on the test: as the whole output, as a prefix for definition marks,
// or not at all where only the fallback tag is checked.
struct ForwardCase {
  const char* what;
  Bytes area;
  Bytes text;
};

// The start tag and the input after it are kept apart because the handler for a start tag reads on
// through its end tag. Plain marks have no end tag, so their cases leave following empty.
struct BackwardCase {
  const char* tag;
  Bytes following;
  Bytes code;
};

// The low four bits plus one give the number, and the bits above them choose the kind: 0x05 is ToC
// 5 + 1 = 6, while 0x12 and 0x22 are both List 2 + 1 = 3.
TEST_F(MarksTest, MarksForward) {
  const ForwardCase cases[] = {
      {"list begin 0x22", Mark(0, 0x22), "[Mark(List):3]"},
      {"toc begin 0x00", Mark(0, 0x00), "[Mark(ToC):1]"},
      {"toc end 0x05", Mark(1, 0x05), "[End Mark(ToC):6]"},
      {"list end 0x12", Mark(1, 0x12), "[End Mark(List):3]"},
      {"list begin 0xFF", Mark(0, 0xFF), "[Mark(List):16]"},
      {"other data dropped", Code(0, B({0x01, 9, 9, 9})), "[Mark(ToC):2]"},
  };
  for (const ForwardCase& c : cases) EXPECT_EQ(zt::ForwardArea(c.area), c.text) << c.what;
}

// The mark byte is the number minus one, with 0x20 added for a list, cut to eight bits. List 3
// gives 0x20 + 2 = 0x22, ToC 17 gives 0x10, and text that is no number counts as 0 and gives 0xFF.
TEST_F(MarksTest, MarksBackward) {
  const BackwardCase cases[] = {
      {"[Mark(List):3]", "", B({0xD7, 0x00, 0x05, 0x00, 0x22, 0x05, 0x00, 0x00, 0xD7})},
      {"[Mark(ToC):1]", "", Mark(0, 0x00)},
      {"[End Mark(ToC):6]", "", Mark(1, 0x05)},
      // The kind comes from the tag text, for end marks as for begin marks.
      {"[End Mark(List):3]", "", B({0xD7, 0x01, 0x05, 0x00, 0x22, 0x05, 0x00, 0x01, 0xD7})},
      {"[end mark(list):3]", "", Mark(1, 0x22)},
      {"[mark(list):1]", "", Mark(0, 0x20)},
      {"[Mark(ToC):17]", "", Mark(0, 0x10)},
      {"[Mark(ToC):x]", "", Mark(0, 0xFF)},
  };
  for (const BackwardCase& c : cases) {
    const zt::TagResult r = zt::BackwardTag(c.tag);
    EXPECT_EQ(r.rc, WP_RC_OK) << c.tag;
    EXPECT_EQ(zt::Hex(r.out), zt::Hex(c.code)) << c.tag;
  }
  // A mark tag without a number is accepted but writes no code.
  EXPECT_EQ(zt::BackwardTag("[Mark(List)]").out, "");
  EXPECT_EQ(zt::BackwardTag("[End Mark(ToC)]").out, "");
}

TEST_F(MarksTest, MarksAcrossTrips) {
  EXPECT_EQ(zt::Hex(zt::TripArea(Mark(0, 0x22))), zt::Hex(Mark(0, 0x22)));
  EXPECT_EQ(zt::Hex(zt::TripArea(Mark(1, 0x05))), zt::Hex(Mark(1, 0x05)));
  // A list end mark stays a list end mark; the list bit is written as 0x20.
  const Bytes listEnd = zt::TripArea(Mark(1, 0x12));
  // 0x12 is shown as List 3, and the tag does not tell which kind bit was set, so the way back
  // writes 0x22. The tagged text is the same for both bytes.
  EXPECT_EQ(zt::Hex(listEnd), zt::Hex(Mark(1, 0x22)));
  EXPECT_EQ(zt::ForwardArea(listEnd), "[End Mark(List):3]");
  // A number beyond 16 runs into the kind bits, as the tag asks.
  EXPECT_EQ(zt::ForwardArea(zt::BackwardTag("[Mark(ToC):17]").out), "[Mark(List):1]");
}

TEST_F(MarksTest, MarkCodesOutOfTheOrdinary) {
  const zt::TagResult tooLong = zt::ForwardHandler(Code(0, Bytes(47, '\x01')));  // L = 51
  EXPECT_EQ(tooLong.rc, WP_ERR_CORRUPT);
  EXPECT_EQ(tooLong.out, "");
  // No mark byte: carried byte for byte.
  for (const Bytes& area : {Code(0, B({})), Code(1, B({})), B({0xD7, 0x01, 0x02, 0x00, 0x33, 0x44})}) {
    // rfind with position 0 tests for a prefix. [NEW: is the fallback tag that holds the code's
    // bytes in hex, which is why the trip below can demand identical bytes even for the area whose
    // length of 2 leaves no room for a trailer.
    EXPECT_EQ(zt::ForwardArea(area).rfind("[NEW:d70", 0), 0u) << zt::Hex(area);
    EXPECT_EQ(zt::Hex(zt::TripArea(area)), zt::Hex(area));
  }
  // A subcode without a row.
  const Bytes unknown = Code(6, B({1, 2, 3}));
  EXPECT_EQ(zt::ForwardArea(unknown).rfind("[NEW:d706", 0), 0u);
  EXPECT_EQ(zt::Hex(zt::TripArea(unknown)), zt::Hex(unknown));
}

// The kind name comes from the high half of the first data byte, but the tag carries the code in
// hex, so the name is only a label for the reader and the bytes survive whatever the kind. With no
// data the name falls back to ToC.
TEST_F(MarksTest, DefinitionMarksTravelWhole) {
  const ForwardCase cases[] = {
      {"toc", Code(2, B({0x02, 1, 2})), "[Def Mark(ToC):d70207000201020700"},
      {"list", Code(2, B({0x21, 1})), "[Def Mark(Listn):d702060021"},
      {"toa", Code(2, B({0x35})), "[Def Mark(ToA):d702050035"},
      {"index", Code(2, B({0x50})), "[Def Mark(Index):d702050050"},
      {"index from 0xF0", Code(2, B({0xF0})), "[Def Mark(Index):d7020500f0"},
      {"no data at all", B({0xD7, 0x02, 0x00, 0x00}), "[Def Mark(ToC):d7020000]"},
  };
  for (const ForwardCase& c : cases) {
    const Bytes text = zt::ForwardArea(c.area);
    EXPECT_EQ(text.rfind(c.text, 0), 0u) << c.what << ": " << text;
    EXPECT_EQ(zt::Hex(zt::TripArea(c.area)), zt::Hex(c.area)) << c.what;
  }
  // The prefix check in the loop cannot see how the tag ends; this one pins the closing bracket
  // and the newline after it.
  EXPECT_EQ(zt::ForwardArea(B({0xD7, 0x02, 0x00, 0x00})), "[Def Mark(ToC):d7020000]\n");
}

// The ";" is written only when there is a subheading, so a missing one and an empty one look
// alike. The zero inside a raw character does not end the heading: the four bytes are stepped over
// as one unit.
TEST_F(MarksTest, IndexForward) {
  const ForwardCase cases[] = {
      {"heading and subheading", Index("Paris", "hotels"), "\n[INDEX]Paris;hotels[index]"},
      {"heading alone", Index("Paris", ""), "\n[INDEX]Paris[index]"},
      {"heading alone, no zero after it", Code(3, "Paris"), "\n[INDEX]Paris[index]"},
      {"empty", Index("", ""), "\n[INDEX][index]"},
      {"subheading alone", Index("", "x"), "\n[INDEX];x[index]"},
      {"; in the subheading", Index("a", "b;c"), "\n[INDEX]a;b;c[index]"},
      {"character in the table", Index("caf" + Ext(0x29, 1), ""), "\n[INDEX]caf\x82[index]"},
      {"character the table lacks", Index("x" + Ext(0x01, 0x0B), ""), "\n[INDEX]x" + Ext(0x01, 0x0B) + "[index]"},
      {"raw character numbered [ and ;", Index(Ext(0x5B, 0x0B) + Ext(0x3B, 0x0B), "s"),
       "\n[INDEX]" + Ext(0x5B, 0x0B) + Ext(0x3B, 0x0B) + ";s[index]"},
      {"raw character numbered 0", Index(Ext(0x00, 0x0B) + "a", "b"), "\n[INDEX]" + Ext(0x00, 0x0B) + "a;b[index]"},
  };
  for (const ForwardCase& c : cases) {
    std::uint16_t rc = 0;
    EXPECT_EQ(zt::Hex(zt::ForwardArea(c.area, &rc)), zt::Hex(c.text)) << c.what;
    // The area has to be read to its end; an entry that stopped the run early could still have
    // left the expected text.
    EXPECT_EQ(rc, WP_RC_EOF) << c.what;
  }
}

// The first ";" becomes the zero between the forms and later ones stay in the subheading. The
// heading gets its zero even when it is empty, so "[index]" alone gives one data byte and L = 5. A
// byte 0xC0 starts a raw character only if another 0xC0 stands three bytes on; otherwise it goes
// through the table as a PC byte.
TEST_F(MarksTest, IndexBackward) {
  const BackwardCase cases[] = {
      {"[INDEX]", "Paris;hotels[index]",
       B({0xD7, 0x03, 0x10, 0x00}) + "Paris" + '\0' + "hotels" + B({0x10, 0x00, 0x03, 0xD7})},
      {"[INDEX]", "Paris[index]", B({0xD7, 0x03, 0x0A, 0x00}) + "Paris" + '\0' + B({0x0A, 0x00, 0x03, 0xD7})},
      {"[Index]", "[index]", Code(3, Bytes(1, '\0'))},
      {"[INDEX]", ";x[index]", Code(3, Bytes(1, '\0') + "x")},
      {"[INDEX]", "a;b;c[index]", Code(3, "a" + Bytes(1, '\0') + "b;c")},
      // Single-byte mode: PC bytes through the table, raw characters kept
      // whole even where their number is "[" or ";".
      {"[INDEX]", "caf\x82[index]", Code(3, "caf" + Ext(0x29, 1) + '\0')},
      {"[INDEX]", "x\xA2y;z[index]", Code(3, "x" + Ext(0x3B, 1) + "y" + '\0' + "z")},
      {"[INDEX]", Ext(0x5B, 0x0B) + Ext(0x3B, 0x0B) + ";s[index]",
       Code(3, Ext(0x5B, 0x0B) + Ext(0x3B, 0x0B) + '\0' + "s")},
      {"[INDEX]",
       "\xC0"
       "ab[index]",
       Code(3, Ext(0x0D, 3) + "ab" + '\0')},
      {"[INDEX]", "\xFF[index]", Code(3, "\xFF" + Bytes(1, '\0'))},
      {"[INDEX]", "a\tb\nc[index]", Code(3, "a\tb\nc" + Bytes(1, '\0'))},
  };
  for (const BackwardCase& c : cases) {
    // The added "rest" shows that reading stops right behind the end tag.
    const zt::TagResult r = zt::BackwardTag(c.tag, c.following + "rest");
    EXPECT_EQ(r.rc, WP_RC_OK) << zt::Hex(c.following);
    EXPECT_EQ(zt::Hex(r.out), zt::Hex(c.code)) << zt::Hex(c.following);
    EXPECT_EQ(r.rest, "rest") << zt::Hex(c.following);
  }
}

TEST_F(MarksTest, IndexBackwardDoubleByte) {
  zamhost::SetDoubleByte(true);
  // The second byte of a pair never ends the text, even when it is "[".
  const zt::TagResult r = zt::BackwardTag("[INDEX]", "\x81\x5B;b\x82\x5B[index]");
  EXPECT_EQ(r.rc, WP_RC_OK);
  // The ";" between the pairs still splits the entry, so the six data bytes are one pair, the
  // zero, "b" and the second pair. Neither 0x5B was taken for the start of the end tag.
  EXPECT_EQ(zt::Hex(r.out), zt::Hex(Code(3, B({0x81, 0x5B, 0x00, 'b', 0x82, 0x5B}))));
  EXPECT_EQ(r.rest, "");
  // Outside pairs, bytes 0x80 or above stay as they are.
  EXPECT_EQ(zt::Hex(zt::BackwardTag("[INDEX]", "\xA5x[index]").out), zt::Hex(Code(3, "\xA5x" + Bytes(1, '\0'))));
}

TEST_F(MarksTest, IndexTextEndingEarly) {
  // A "[" in the text ends it; the bytes after it count as the end tag.
  const zt::TagResult bracket = zt::BackwardTag("[INDEX]", "a[b]c[index]");
  EXPECT_EQ(bracket.rc, WP_RC_OK);
  EXPECT_EQ(zt::Hex(bracket.out), zt::Hex(Code(3, "a" + Bytes(1, '\0'))));
  // The end tag is passed over by its length, not its spelling: the seven bytes "[b]c[in" are
  // consumed in place of "[index]", which leaves "dex]".
  EXPECT_EQ(bracket.rest, "dex]");
  // The input ends before the end tag: no partial code.
  for (const Bytes& following : {Bytes("Paris"), Bytes(""), Bytes("ab\xC0x"), Bytes("\x81")}) {
    // Double-byte mode is on only for the lone 0x81, a first byte whose second never comes. The
    // other inputs run in single-byte mode, where "ab\xC0x" ends inside a possible raw character.
    zamhost::SetDoubleByte(following == "\x81");
    const zt::TagResult r = zt::BackwardTag("[INDEX]", following);
    EXPECT_EQ(r.rc, WP_ERR_CORRUPT) << zt::Hex(following);
    EXPECT_EQ(r.out, "") << zt::Hex(following);
  }
}

TEST_F(MarksTest, LongEntryTexts) {
  // The 16-bit length field sets the limit: 65530 text bytes, one zero and the four trailer bytes
  // make exactly 65535.
  const Bytes text(65530, 'a');
  const zt::TagResult fits = zt::BackwardTag("[INDEX]", text + "[index]");
  EXPECT_EQ(fits.rc, WP_RC_OK);
  EXPECT_EQ(fits.out.size(), 65531u + 8);
  // One more byte would need a length of 65536, which the field cannot hold.
  EXPECT_EQ(zt::BackwardTag("[INDEX]", text + "a[index]").rc, WP_ERR_CORRUPT);
  // The section byte and the byte after it take two from the room, so the longest full form is
  // 65528: 2 + 65528 + 1 + 4 = 65535.
  EXPECT_EQ(zt::BackwardTag("[TOA:1]", Bytes(65528, 'a') + "[toa]").rc, WP_RC_OK);
  const zt::TagResult over = zt::BackwardTag("[TOA:1]", Bytes(65529, 'a') + "[toa]");
  EXPECT_EQ(over.rc, WP_ERR_CORRUPT);
  EXPECT_EQ(over.out, "");
  // Four bytes for each PC byte count against the same room.
  EXPECT_EQ(zt::BackwardTag("[INDEX]", Bytes(16383, '\x82') + "[index]").rc, WP_ERR_CORRUPT);
  // 16382 PC bytes grow to 65528, and "ab" and the zero bring the data to 65531, the most that
  // fits. The 16383 above already need 65532 before the zero.
  EXPECT_EQ(zt::BackwardTag("[INDEX]", Bytes(16382, '\x82') + "ab[index]").rc, WP_RC_OK);
  // Checked after fitting and refused entries alike, so the error paths must release their buffers
  // too.
  EXPECT_EQ(zamhost::LiveAllocations(), 0);
}

TEST_F(MarksTest, EntryBufferFromTheHost) {
  zamhost::InjectFault(zamhost::Service::Alloc, 2, 8);  // the first is the context's
  const zt::TagResult r = zt::BackwardTag("[INDEX]", "Paris[index]");
  // Failing the second allocation hits the entry's own buffer, so the error must come back before
  // any part of the code is written.
  EXPECT_EQ(r.rc, WP_ERR_MEMORY);
  EXPECT_EQ(r.out, "");
  zamhost::ClearFaults();
  EXPECT_EQ(zamhost::LiveAllocations(), 0);
}

// Entries whose text the backward direction would read back altered are
// carried byte for byte.
TEST_F(MarksTest, EntriesThatCannotTravelGoLosslessly) {
  // Each text is left empty because the loop looks for the fallback prefix instead. For example,
  // two PC 0xC0 bytes around "xy" would be written as C0 x y C0 and read back as one raw
  // character, and a heading "a;b" would be split at its ";". The one-byte authorities entry ends
  // before data byte 2, where the full form begins.
  const ForwardCase cases[] = {
      {"; in the heading", Index("a;b", "c"), ""},
      {"[ in the heading", Index("a[b", ""), ""},
      {"[ in the subheading", Index("a", "b[index]"), ""},
      {"raw PC byte", Index("a\x82", ""), ""},
      {"character cut by the trailer", Code(3, "a\xC0\x01"), ""},
      {"PC 0xC0 that reads back as a raw character", Index(Ext(0x0D, 3) + "xy" + Ext(0x0D, 3), ""), ""},
      {"length below 4", B({0xD7, 0x03, 0x01, 0x00, 0x41}), ""},
      {"; in the full form", Toa(0, "a;b", "c"), ""},
      {"[ in the short form", Toa(0, "a", "[b"), ""},
      {"no room for the full form", Code(4, B({0})), ""},
  };
  for (const ForwardCase& c : cases) {
    const Bytes text = zt::ForwardArea(c.area);
    EXPECT_EQ(text.rfind("[NEW:d70", 0), 0u) << c.what << ": " << text;
    EXPECT_EQ(zt::Hex(zt::TripArea(c.area)), zt::Hex(c.area)) << c.what;
  }
}

// The first trip may drop the zero after a subheading, so it is compared by its tagged text. From
// then on the bytes themselves must stay the same.
TEST_F(MarksTest, IndexAcrossTrips) {
  const Bytes areas[] = {
      "a" + Index("Paris", "hotels") + "b",
      Index("caf" + Ext(0x29, 1) + "s", "x" + Ext(0x01, 0x0B)),
      Index(Ext(0x5B, 0x0B) + Ext(0x3B, 0x0B), "s"),
      Index("x" + Ext(0x3B, 1), "y"),
      Index(Ext(0x00, 0x0B) + "a", "b"),
  };
  for (const Bytes& area : areas) {
    const Bytes once = zt::TripArea(area);
    EXPECT_EQ(zt::ForwardArea(once), zt::ForwardArea(area)) << zt::Hex(area);
    EXPECT_EQ(zt::Hex(zt::TripArea(once)), zt::Hex(once));
  }
}

// The line feed written before "[INDEX]" belongs to the tag: no soft
// return appears in front of the rebuilt code, trip after trip.
TEST_F(MarksTest, LineFeedBeforeTheIndexTagComesBackAsNothing) {
  // Built with Code rather than Index: without a zero after "hotels" the area already has the form
  // the backward direction writes, so even the first trip can be compared byte for byte.
  const Bytes area = "a" + Code(3, "Paris" + Bytes(1, '\0') + "hotels") + "b" + Code(3, "x" + Bytes(1, '\0'));
  EXPECT_EQ(zt::ForwardArea(area), "a\n[INDEX]Paris;hotels[index]b\n[INDEX]x[index]");
  const Bytes once = zt::TripArea(area);
  EXPECT_EQ(zt::Hex(once), zt::Hex(area));
  EXPECT_EQ(zt::Hex(zt::TripArea(once)), zt::Hex(area));
}

// Small section bytes are shown plus one: 0 as 1, 2 as 3, 0x1F as 32. The larger ones here are
// shown without the one, and from 0x80 they are extended as signed values to 16 bits, so 0x80
// becomes 0xFF80 = 65408.
TEST_F(MarksTest, ToaForward) {
  const ForwardCase cases[] = {
      {"section byte 0", Toa(0, "Smith v. Jones", "Smith"), "[TOA:1]Smith v. Jones;Smith[toa]"},
      {"section byte 0x1F", Toa(0x1F, "a", ""), "[TOA:32]a[toa]"},
      {"section byte 0x25", Toa(0x25, "a", ""), "[TOA:37]a[toa]"},
      {"section byte 0x80", Toa(0x80, "a", ""), "[TOA:65408]a[toa]"},
      {"section byte 0xFF", Toa(0xFF, "a", ""), "[TOA:65535]a[toa]"},
      {"data byte 1 is not text", Code(4, B({2, 'X'}) + "full" + '\0'), "[TOA:3]full[toa]"},
      {"empty", Code(4, B({0, 0})), "[TOA:1][toa]"},
      {"characters through the table", Toa(0, "caf" + Ext(0x29, 1), Ext(0x01, 0x0B)),
       "[TOA:1]caf\x82;" + Ext(0x01, 0x0B) + "[toa]"},
  };
  for (const ForwardCase& c : cases) EXPECT_EQ(zt::Hex(zt::ForwardArea(c.area)), zt::Hex(c.text)) << c.what;
}

// The section byte is always the number minus one, cut to eight bits: 37 gives 0x24 and 0 gives
// 0xFF. Section byte 0x25, shown as 37 on the way forward, therefore does not come back as 0x25.
TEST_F(MarksTest, ToaBackward) {
  const BackwardCase cases[] = {
      {"[TOA:1]", "Smith v. Jones;Smith[toa]", Code(4, B({0, 0}) + "Smith v. Jones" + '\0' + "Smith")},
      {"[TOA:1]", "full[toa]", Code(4, B({0, 0}) + "full" + '\0')},
      {"[TOA:37]", "a[toa]", Code(4, B({0x24, 0}) + "a" + '\0')},
      {"[ToA:0]", "[toa]", Code(4, B({0xFF, 0, 0}))},
      {"[TOA:1]", "caf\x82;" + Ext(0x3B, 0x0B) + "[toa]",
       Code(4, B({0, 0}) + "caf" + Ext(0x29, 1) + '\0' + Ext(0x3B, 0x0B))},
  };
  for (const BackwardCase& c : cases) {
    const zt::TagResult r = zt::BackwardTag(c.tag, c.following + "rest");
    EXPECT_EQ(r.rc, WP_RC_OK) << c.tag;
    EXPECT_EQ(zt::Hex(r.out), zt::Hex(c.code)) << c.tag << " " << c.following;
    EXPECT_EQ(r.rest, "rest") << c.tag;
  }
  // Without a colon nothing is written and the text stays where it is.
  const zt::TagResult bare = zt::BackwardTag("[ToA]", "a[toa]");
  EXPECT_EQ(bare.rc, WP_RC_OK);
  EXPECT_EQ(bare.out, "");
  // Unlike the tag with a number, the bare tag does not read on to an end tag, so the text and
  // "[toa]" stay in the input for the steps that follow.
  EXPECT_EQ(bare.rest, "a[toa]");
  // The input ends before the end tag: no partial code.
  const zt::TagResult cut = zt::BackwardTag("[TOA:1]", "Smith");
  EXPECT_EQ(cut.rc, WP_ERR_CORRUPT);
  EXPECT_EQ(cut.out, "");
}

// Forward, back and forward again: the full and short forms and the
// section stay as they were; data byte 1 comes back as 0.
TEST_F(MarksTest, ToaAcrossTrips) {
  const Bytes areas[] = {
      Toa(0, "Smith v. Jones", "Smith"),
      Toa(5, "Brown v. Board of Education", ""),
      Toa(0, "Caf" + Ext(0x29, 1), "C" + Ext(0x01, 0x0B)),
      Code(4, B({3, 0x42}) + "full" + '\0' + "short" + '\0'),
  };
  for (const Bytes& area : areas) {
    const Bytes text = zt::ForwardArea(area);
    const Bytes once = zt::TripArea(area);
    EXPECT_EQ(zt::Hex(zt::ForwardArea(once)), zt::Hex(text));
    // Index 5 is data byte 1: the code, subcode and two length bytes come first, then the section
    // byte at index 4. The last area starts with 0x42 there.
    EXPECT_EQ(once[5], '\0');
    EXPECT_EQ(zt::Hex(zt::TripArea(once)), zt::Hex(once));
  }
}

TEST_F(MarksTest, EntryLengthOverTheLimitIsCorrupt) {
  for (const std::uint8_t subcode : {3, 4}) {
    // 509 data bytes give L = 513, which the forward direction refuses for both entry kinds. Its
    // limit is far below the 65535 that the backward direction can write.
    const zt::TagResult r = zt::ForwardHandler(Code(subcode, Bytes(509, 'a')));
    EXPECT_EQ(r.rc, WP_ERR_CORRUPT);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
