// The checker of tagged text: a table of damaged texts, each with the line,
// column and verdict expected; the translator's ordinary mistakes tried on
// the sample and a real document; and no error on any text the forward
// direction writes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "check/checker.h"
#include "text/forward_texts.h"
#include "zamhost_control.h"

namespace {

using zamwp_text::CheckOptions;
using zamwp_text::CheckTaggedText;
using zamwp_text::Diagnostic;
using zamwp_text::Severity;

constexpr Severity kError = Severity::Error;
constexpr Severity kWarning = Severity::Warning;

// The 8 digits of da028d00 and the 234 zeros make 242 hex digits, or 121 bytes, the size the
// checker asks of a box's start tag. The 8d00 in it comes back at the front of the [Cont:8d0002da]
// line in Base(), so the two must be changed together.
std::string BoxStart() { return "[TEXT BOX:da028d00" + std::string(234, '0') + "]"; }

// A small tagged text as the forward direction writes it, line by line.
std::string Base() {
  // The line numbers at the right are what the damage table counts by, so adding or moving a line
  // here shifts its figures. The codes must agree within themselves: in d00606000100060006d0 the
  // third and fourth bytes, 0600, say 6 with the low byte first, and six bytes do follow, 01 00 06
  // 00 06 d0, which repeat that 0600 before the end.
  return "[WPDOCHEAD:ff57504310000000010a000100000000]\n"                               // 1
         "[HEADER A:1]Head [ITALC]text[italc][header a][L/R Mar:1.00\",1.50\"][HRt]\n"  // 2
         "[BOLD]Title[bold][HRt]\n"                                                     // 3
         "Body text and a note.\n"                                                      // 4
         "[FOOTNOTE:000100000000000000000000000000]A note.[footnote][HRt]\n"            // 5
         "[Page Group:d00606000100060006d0]\n"                                          // 6
         + BoxStart() +
         "\n"                          // 7
         "Box text.[Cont:8d0002da]\n"  // 8
         "[text box]\n"                // 9
         "The end.[HRt]\n";            // 10
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Used both for failure messages and as the form in which two runs are compared, so results count
// as equal when their formatted lines are equal and in the same order.
std::string Listing(const std::vector<Diagnostic>& found) {
  std::string out;
  for (const Diagnostic& d : found) out += zamwp_text::FormatDiagnostic("t", d) + "\n";
  return out;
}

// Asks for at least one diagnostic at exactly this place and severity whose message contains the
// words. Other diagnostics may stand beside it, so a test that allows no others has to check that
// separately.
bool Has(const std::vector<Diagnostic>& found, std::size_t line, std::size_t column, Severity severity,
         const std::string& words) {
  return std::any_of(found.begin(), found.end(), [&](const Diagnostic& d) {
    return d.position.line == line && d.position.column == column && d.severity == severity &&
           d.message.find(words) != std::string::npos;
  });
}

std::size_t Errors(const std::vector<Diagnostic>& found) {
  return static_cast<std::size_t>(
      std::count_if(found.begin(), found.end(), [](const Diagnostic& d) { return d.severity == kError; }));
}

// The baseline for the damage table: since the whole text draws neither errors nor warnings,
// whatever a damaged copy draws comes from the damage.
TEST(CheckerTest, TheUntouchedTextHasNothingToSay) {
  const std::vector<Diagnostic> found = CheckTaggedText(Base(), {});
  EXPECT_TRUE(found.empty()) << Listing(found);
}

// One change to Base() and the diagnostic it must bring. Line and column count from 1 in the text
// after the change, and the words are a part of the message, not all of it.
struct Damage {
  const char* what;
  std::string from;
  std::string to;
  std::size_t line;
  std::size_t column;
  Severity severity;
  const char* words;
};

// Columns are counted along the damaged line. In "Box text.[Cont:8d0002da" the text takes 9
// columns and the unclosed tag 14, so the missing bracket is reported at 24, just past the tag. In
// the [Page Group:] line the digits begin at column 13: 19 of them end at 31, which puts the
// odd-digit error at 32, and with all 20 the "x" itself stands at 32.
std::vector<Damage> DamageCases() {
  // 70,000 bytes are more than the 65,535 that a two-byte length can state.
  const std::string longNote(70000, 'x');
  return {
      {"[bold] deleted", "Title[bold]", "Title", 3, 1, kWarning, "[BOLD] is not switched off by [bold]"},
      {"[BLD] typed for [BOLD]", "[BOLD]Title", "[BLD]Title", 3, 1, kWarning, "did you mean [BOLD]?"},
      {"a wrong case keeps the suggestion's case", "[BOLD]Title", "[bld]Title", 3, 1, kWarning, "did you mean [bold]?"},
      {"the ] of a [Cont:] line deleted", "[Cont:8d0002da]", "[Cont:8d0002da", 8, 24, kError, "no closing ']'"},
      {"a box without its last line", "Box text.[Cont:8d0002da]\n", "Box text.\n", 9, 1, kError, "no [Cont:...] line"},
      {"a box's last line changed", "[Cont:8d0002da]", "[Cont:8d0002]", 8, 10, kError, "should hold its length"},
      {"a footnote's start tag deleted", "[FOOTNOTE:000100000000000000000000000000]", "", 5, 8, kError,
       "never started"},
      {"a footnote's end tag deleted", "note.[footnote]", "note.", 5, 1, kError, "is never closed"},
      {"closed by a tag of another kind", "[header a]", "[footnote]", 2, 36, kError, "closes a code of another kind"},
      {"see [Table 2]", "Body text", "Body see [Table 2] text", 4, 10, kError, "write [SFUNC:5b]Table 2]"},
      {"[Index des noms]", "The end.", "[Index des noms] The end.", 10, 1, kError, "read as the code [Index]"},
      {"[Figure 1: ...]", "The end.", "[Figure 1: a map] The end.", 10, 1, kError, "read as the code [Figure]"},
      {"a word taken for bold", "Body text", "Body [Bolivia] text", 4, 6, kError, "read as the code [Bold]"},
      {"odd hex digits", "d00606000100060006d0", "d0060600010060006d0", 6, 32, kError, "odd number of hex digits"},
      {"a digit that is no hex digit", "d00606000100060006d0", "d00606000100060006dx", 6, 32, kError,
       "'x' is not a hex digit"},
      {"a length its bytes do not fill", "d00606000100060006d0", "d006060001000000060006d0", 6, 1, kError,
       "says its code is 6 bytes long"},
      {"a trailer that disagrees with the head", "d00606000100060006d0", "d00606000100070006d0", 6, 1, kError,
       "do not repeat its length"},
      {"a note head of the wrong size", "[FOOTNOTE:000100000000000000000000000000]",
       "[FOOTNOTE:0001000000000000000000000000]", 5, 11, kError, "bytes of head"},
      {"a box head of the wrong size", BoxStart(), "[TEXT BOX:da028d00]", 7, 11, kError, "a box's start tag holds 121"},
      {"a header with no number", "[HEADER A:1]", "[HEADER A:one]", 2, 11, kError, "should hold a number"},
      {"the header line missing", "[WPDOCHEAD:ff57504310000000010a000100000000]\n", "", 1, 1, kError,
       "does not begin with its [WPDOCHEAD:...] line"},
      {"the header line cut", "[WPDOCHEAD:ff57504310000000010a000100000000]", "[WPDOCHEAD:ff57504310000000010a0001]", 1,
       1, kError, "holds 12 bytes, 16 expected"},
      {"the header line changed", "[WPDOCHEAD:ff575043", "[WPDOCHEAD:ff575044", 1, 1, kError, "ff575043"},
      {"the header's password bytes changed", "010a000100000000]", "010a000101000000]", 1, 1, kError,
       "product, version or password bytes"},
      {"a header line moved", "The end.", "[WPDOCHEAD:ff57504310000000010a000100000000]The end.", 10, 1, kError,
       "belongs to the header lines"},
      {"a prefix line that the header does not announce", "[WPDOCHEAD:ff57504310000000010a000100000000]\n",
       "[WPDOCHEAD:ff57504310000000010a000100000000]\n[WPSDOCHEAD:00]\n", 3, 1, kError,
       "the header says 0 [WPSDOCHEAD:] lines"},
      {"a tag broken over two lines", "[L/R Mar:", "[L/R\nMar:", 2, 46, kError, "broken over two lines"},
      {"the ] of an end tag deleted before the next tag", "[italc][header a]", "[italc[header a]", 2, 35, kError,
       "[italc has no closing ']'"},
      {"the ] of a tag deleted before the next tag", "[BOLD]Title", "[HRt[BOLD]Title", 3, 5, kError,
       "[HRt has no closing ']'"},
      {"a stray [Cont:] line", "The end.", "[Cont:0000]\nThe end.", 10, 1, kError, "continues the code"},
      {"a one-byte code with two", "The end.", "[SFUNC:5b5b]The end.", 10, 8, kError, "holds 2 bytes"},
      {"a character code cut", "The end.", "[Char:c00901]The end.", 10, 7, kError, "holds 3 bytes"},
      {"a fixed-length code of the wrong size", "The end.", "[FFUNC:c1000000]The end.", 10, 8, kError, "holds 4 bytes"},
      {"an index entry's end tag damaged", "The end.", "The end.[INDEX]entry[indxx]", 10, 21, kError,
       "the entry's end tag should be [index]"},
      {"an index end tag with no start", "The end.", "The end.[index]entry", 10, 9, kError, "end tag with no start"},
      {"an index entry without its end", "The end.", "The end.[INDEX]entry", 10, 9, kError, "has no end tag"},
      {"a footnote too long for a code", "A note.", longNote, 5, 1, kError, "is too long"},
      {"a tab", "Body text", "Body\ttext", 4, 5, kWarning, "tab character"},
      {"UTF-8 in a single-byte code page", "Body",
       "B\xC3\xB6"
       "dy",
       4, 2, kWarning, "looks like UTF-8"},
      {"a byte-order mark", "[WPDOCHEAD:", "\xEF\xBB\xBF[WPDOCHEAD:", 1, 1, kWarning, "byte-order mark"},
      {"an upper-case name with a colon", "The end.", "[ZORGLUB:12]The end.", 10, 1, kWarning, "looks like a tag"},
      {"attributes crossed", "[BOLD]Title[bold]", "[BOLD][ITALC]Title[bold][italc]", 3, 19, kWarning,
       "crosses [ITALC]"},
      {"an attribute switched off twice", "Title[bold]", "Title[bold][bold]", 3, 18, kWarning, "is not on here"},
  };
}

TEST(CheckerTest, DamagedTextsAreFoundWhereTheDamageIs) {
  for (const Damage& c : DamageCases()) {
    const std::vector<Diagnostic> found = CheckTaggedText(Replaced(Base(), c.from, c.to), {});
    EXPECT_TRUE(Has(found, c.line, c.column, c.severity, c.words))
        << c.what << ": expected " << c.line << ":" << c.column << " '" << c.words << "'; found\n"
        << Listing(found);
    // A case that expects a warning must also bring no error, so a slip that leaves the text
    // usable is not reported as worse than it is. Cases that expect an error are free to bring
    // further diagnostics.
    if (c.severity == kWarning) {
      // A byte-order mark also puts the header line out of its place.
      if (c.from != "[WPDOCHEAD:") {
        EXPECT_EQ(Errors(found), 0u) << c.what;
      }
    }
  }
}

// The same places are expected as with plain line feeds, 8:24 and 2:46, so the carriage return
// must neither move a column nor be taken for part of an unclosed tag.
TEST(CheckerTest, CRLFLineEndsAreLineEnds) {
  std::string crlf;
  for (const char c : Base()) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(CheckTaggedText(crlf, {}).empty()) << Listing(CheckTaggedText(crlf, {}));
  const std::vector<Diagnostic> found = CheckTaggedText(Replaced(crlf, "[Cont:8d0002da]", "[Cont:8d0002da"), {});
  EXPECT_TRUE(Has(found, 8, 24, kError, "no closing ']'")) << Listing(found);
  const std::vector<Diagnostic> broken = CheckTaggedText(Replaced(crlf, "[L/R Mar:", "[L/R\r\nMar:"), {});
  EXPECT_TRUE(Has(broken, 2, 46, kError, "broken over two lines")) << Listing(broken);
}

// The byte 5b is "[" itself, so after [SFUNC:5b] the words "Table 2]" are plain text, closing
// bracket included. Brackets such as [1] and [Cntr[see] match no tag and must pass without even a
// warning.
TEST(CheckerTest, ALiteralBracketWrittenAsTheForwardDirectionWritesItIsText) {
  const std::vector<Diagnostic> found = CheckTaggedText(
      Replaced(Base(), "Body text", "Body see [SFUNC:5b]Table 2] and [1] text, [Cntr[SFUNC:5b]BOLD] and [Cntr[see]"),
      {});
  EXPECT_TRUE(found.empty()) << Listing(found);
}

TEST(CheckerTest, UTF8IsNoSurpriseInTheDoubleByteCodePage) {
  CheckOptions options;
  options.codePage = 932;
  // The literal is split after \xB6 because a hex escape takes in every hex digit that follows,
  // and the "d" of "dy" is one. Only the UTF-8 warning is ruled out here; other diagnostics would
  // not fail the test.
  const std::vector<Diagnostic> found = CheckTaggedText(Replaced(Base(), "Body",
                                                                 "B\xC3\xB6"
                                                                 "dy"),
                                                        options);
  EXPECT_FALSE(Has(found, 4, 2, kWarning, "looks like UTF-8")) << Listing(found);
}

TEST(CheckerTest, ReportsNoErrorOnAnyTextTheForwardDirectionWrites) {
  const std::vector<zt::ForwardText> texts = zt::ForwardTexts();
  // Guards the loop below, which would pass without checking anything if the list came back empty
  // or much shortened.
  EXPECT_GE(texts.size(), 150u);
  for (const zt::ForwardText& t : texts) {
    CheckOptions options;
    // The code page follows the text, as the checker reads the same bytes differently in 932 and
    // in a single-byte page.
    options.codePage = t.doubleByte ? 932 : 437;
    const std::vector<Diagnostic> found = CheckTaggedText(t.text, options);
    EXPECT_EQ(Errors(found), 0u) << t.name << "\n" << Listing(found);
  }
}

// The translator's ordinary mistakes in a real text: each is found at the
// place it was made.
struct Mistake {
  const char* what;
  std::string from;
  std::string to;
  std::size_t shift;  // where the report belongs, from the start of the change
  Severity severity;
  const char* words;
};

// Each mistake is made alone, in a fresh copy of the text, at the first place its "from" occurs. A
// piece that is missing ends this helper at once and leaves the remaining mistakes untried.
void TryMistakes(const std::string& text, const std::vector<Mistake>& mistakes) {
  for (const Mistake& m : mistakes) {
    const std::size_t at = text.find(m.from);
    ASSERT_NE(at, std::string::npos) << m.what;
    std::string edited = text;
    edited.replace(at, m.from.size(), m.to);
    const zamwp_text::TaggedText read(edited, false);
    // The offset is taken in the edited text. What lies before the change is untouched, so "at"
    // holds in both texts, and the shift counts from there through the replacement and, if larger,
    // into what follows it.
    const zamwp_text::Position where = read.PositionOf(at + m.shift);
    const std::vector<Diagnostic> found = CheckTaggedText(edited, {});
    EXPECT_TRUE(Has(found, where.line, where.column, m.severity, m.words))
        << m.what << ": expected " << where.line << ":" << where.column << "; found\n"
        << Listing(found);
  }
}

TEST(CheckerTest, TheSamplesMistakesAreFoundWhereTheyWereMade) {
  zamhost::Reset();
  zt::TempDir dir;
  const zt::ForwardResult r = zt::RunForward(dir, zt::ReadFile(ZAMWP_SOURCE_DIR "/samples/sample.wp"));
  ASSERT_TRUE(r.textExists);
  const std::string& text = r.text;
  // The mistakes prove something only if the text was clean before them.
  ASSERT_TRUE(CheckTaggedText(text, {}).empty());
  const std::size_t foot = text.find("[FOOTNOTE:");
  // One past the closing bracket, so that the piece cut out below is the whole start tag, whatever
  // head bytes it holds.
  const std::size_t footEnd = text.find("]", foot) + 1;
  // The shifts are byte counts into the new text: "The end, see " is 13 long, so 13 lands on the
  // bracket of [Table 2], and "[Cont:8d0002da" is 14 long, so 14 lands where its bracket was. For
  // the footnote the replacement is only 10 long and the shift is 31, which reaches on into the
  // note, to the end tag that is left without a start.
  TryMistakes(text, {
                        {"[bold] deleted", "[BOLD]A sample document[bold]", "[BOLD]A sample document", 0, kWarning,
                         "not switched off"},
                        {"[BLD] typed", "[BOLD]bold", "[BLD]bold", 0, kWarning, "did you mean [BOLD]?"},
                        {"the ] of the box's [Cont:] line deleted", "[Cont:8d0002da]", "[Cont:8d0002da", 14, kError,
                         "no closing ']'"},
                        {"the footnote's start tag deleted", text.substr(foot, footEnd - foot) + "A note in ",
                         "A note in ", 10 + 7 + 6 + 7 + 1, kError, "never started"},
                        {"see [Table 2]", "The end.", "The end, see [Table 2].", 13, kError, "[SFUNC:5b]Table 2]"},
                        {"[Index des noms]", "The end.", "[Index des noms] The end.", 0, kError, "[Index]"},
                    });
}

TEST(CheckerTest, TheReportsMistakesAreFoundWhereTheyWereMade) {
  const std::string path = ZAMWP_CORPUS_DIR "/wp50-report.wp";
  // The document is not part of every checkout, so its absence skips the test instead of failing
  // it.
  if (!zt::Exists(path)) GTEST_SKIP() << "no corpus";
  zamhost::Reset();
  zt::TempDir dir;
  const zt::ForwardResult r = zt::RunForward(dir, zt::ReadFile(path));
  ASSERT_TRUE(r.textExists);
  const std::string& text = r.text;
  // Only errors are ruled out here, unlike for the sample, where the untouched text has to be free
  // of warnings too.
  ASSERT_EQ(Errors(CheckTaggedText(text, {})), 0u);
  TryMistakes(
      text,
      {
          {"[BOLD] typed, never switched off", "Mir completed", "[BOLD]Mir completed", 0, kWarning, "not switched off"},
          {"[BLD] typed", "Mir completed", "[BLD]Mir completed", 0, kWarning, "did you mean [BOLD]?"},
          {"the ] of a [Cont:] line deleted", "[Cont:cc0004d0]", "[Cont:cc0004d0", 14, kError, "no closing ']'"},
          {"see [Table 2]", "Mir completed", "Mir (see [Table 2]) completed", 9, kError, "[SFUNC:5b]Table 2]"},
          {"[Index des noms]", "Mir completed", "[Index des noms] Mir completed", 0, kError, "[Index]"},
          {"a word typed in a code's hex", "[Cont:cc0004d0]", "[Cont:cc0004d0 the]", 14, kError,
           "' ' is not a hex digit"},
      });
  // "[Index des noms]" is one error, not also the entry it opens.
  {
    // Counting the errors matters here because TryMistakes would be content with the expected one
    // among several.
    std::string edited = text;
    edited.replace(edited.find("Mir completed"), 13, "[Index des noms] Mir completed");
    EXPECT_EQ(Errors(CheckTaggedText(edited, {})), 1u) << Listing(CheckTaggedText(edited, {}));
  }
  // A header line deleted: the count of lines no longer agrees.
  const std::size_t second = text.find('\n') + 1;
  std::string edited = text;
  // Removes the second line together with its line feed, so that no empty line is left behind: 71
  // lines were announced and 70 remain.
  edited.erase(second, text.find('\n', second) + 1 - second);
  const std::vector<Diagnostic> found = CheckTaggedText(edited, {});
  // The mismatch is reported at the first line after the header lines, which is found from its
  // [L/R Mar:] tag in the edited text, where every later line has moved up by one.
  const zamwp_text::Position after = zamwp_text::TaggedText(edited, false).PositionOf(edited.find("[L/R Mar:"));
  EXPECT_TRUE(Has(found, after.line, 1, kError, "the header says 71 [WPSDOCHEAD:] lines follow it, but 70 do"))
      << Listing(found);
}

// The check of a text given in parts: the sizes of the parts, then the
// diagnostics the sink received and the totals.
struct Parted {
  std::vector<Diagnostic> found;
  zamwp_text::CheckTotals totals;
};

// The cuts are offsets from the start of the text, in rising order, and not lengths: cuts 4 and 8
// in a text of 10 bytes give parts of 4, 4 and 2. No cuts at all give the text in one piece, which
// the tests use as the reference.
Parted CheckInParts(std::string_view text, const std::vector<std::size_t>& cuts, const CheckOptions& options = {}) {
  Parted out;
  zamwp_text::TextCheck check(options, [&](Diagnostic&& d) { out.found.push_back(std::move(d)); });
  std::size_t at = 0;
  for (const std::size_t cut : cuts) {
    check.Add(text.substr(at, cut - at));
    at = cut;
  }
  // What lies after the last cut. Finish() must come after it, since diagnostics that wait for the
  // end of the text reach the sink only then.
  check.Add(text.substr(at));
  out.totals = check.Finish();
  return out;
}

// The cuts stay below the size, so the last part is never empty for a text that is not: size 8
// with n = 4 gives the one cut 4. An n of 0 would never end.
std::vector<std::size_t> EveryNth(std::size_t size, std::size_t n) {
  std::vector<std::size_t> cuts;
  for (std::size_t at = n; at < size; at += n) cuts.push_back(at);
  return cuts;
}

// A text with the things a cut may fall in: tags, CR LF line ends, UTF-8
// sequences, and (for code page 932) double-byte pairs, one of them with
// a "[" as its second byte and one with a line feed.
struct PartsCase {
  std::string name;
  std::string text;
  bool doubleByte = false;
};

// The cases serve both the test in parts and the test on threads. The order matters, because the
// random slips at the end draw on everything added before them.
std::vector<PartsCase> PartsCases() {
  std::vector<PartsCase> out;
  for (const Damage& c : DamageCases()) out.push_back({c.what, Replaced(Base(), c.from, c.to)});
  std::string crlf;
  for (const char c : Base()) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  out.push_back({"CR LF", crlf});
  out.push_back({"CR LF, a tag cut", Replaced(crlf, "[Cont:8d0002da]", "[Cont:8d0002da")});
  out.push_back({"CR LF, a tag over two lines", Replaced(crlf, "[L/R Mar:", "[L/R\r\nMar:")});
  out.push_back(
      {"UTF-8 throughout", Replaced(Replaced(Base(), "Body", "B\xC3\xB6\xE2\x82\xAC"), "The end.", "\xC3\xA9[BLD]")});
  out.push_back({"double-byte pairs",
                 Replaced(Replaced(Base(), "Body", "\x82\xA0\x82[BOLD]\x82\nB\x88\x9F"), "The end.", "\x83\t[x\x82"),
                 true});
  // Lines that a text run reads over (a control byte takes the line feed
  // after it in double-byte mode), with tabs after them; attributes left on
  // at the end of a paragraph and switched off in the next one, or on over
  // a line end.
  std::string runs;
  std::string late;
  for (int i = 0; i < 40; ++i) {
    runs += "w" + std::to_string(i) + "\x01\n\tz\x01\n";
    late += "[BOLD]x" + std::to_string(i) + "[HRt]\ny[bold] z[HRt]\n[ITALC]w\nv[italc][HRt]\n";
  }
  out.push_back({"double-byte runs over line ends", Replaced(Base(), "The end.", runs + "[HRt]"), true});
  out.push_back({"attributes switched off late", Replaced(Base(), "The end.", late)});
  for (const zt::ForwardText& t : zt::ForwardTexts()) {
    // Of the texts whose name begins with "generated" only one is kept, which limits the running
    // time, as each case is checked many times over.
    if (t.name.rfind("generated", 0) == 0 && t.name != "generated 7") continue;
    out.push_back({t.name, t.text, t.doubleByte});
  }
  // The ordinary slips, made at random places of the sample.
  static const char* const kSlips[] = {"[",    "]",        "\n",         "\r\n",      "\t",        "[BLD]",  "[bold]",
                                       "[HRt", "\xC3\xA9", "[footnote]", "[Table 2]", "[Cont:00]", "[INDEX]"};
  // The constant seed is meant for repeatable cases: a failure named "slips 12" can be looked at
  // again, as long as nothing is added to or taken from the list above.
  zt::Random rng(0x5EC7105);
  const std::string sample = zt::ForwardTexts().back().text;
  for (int i = 0; i < 40; ++i) {
    // The list grows as the loop runs, so a text may be drawn that already has slips and gets
    // more. The double-byte flag is not carried over: every text with slips is checked in
    // single-byte mode.
    std::string text = out[rng.Below(static_cast<unsigned>(out.size()))].text;
    if (text.empty()) continue;
    for (unsigned k = rng.Range(1, 6); k != 0; --k) {
      // A place is a byte offset, so a slip may fall inside a tag, between CR and LF or within a
      // UTF-8 sequence.
      const std::size_t at = rng.Below(static_cast<unsigned>(text.size()));
      if (rng.Chance(30)) {
        text.erase(at, rng.Range(1, 3));
      } else {
        text.insert(at, rng.Pick(kSlips));
      }
    }
    out.push_back({"slips " + std::to_string(i), text});
  }
  return out;
}

// Puts order, places, messages and totals into one string, so that a single comparison covers
// everything a check gives.
std::string Listed(const Parted& p) {
  return Listing(p.found) + std::to_string(p.totals.errors) + " errors, " + std::to_string(p.totals.warnings) +
         " warnings\n";
}

TEST(CheckerTest, ATextInPartsGivesWhatItGivesWhole) {
  for (const PartsCase& c : PartsCases()) {
    SCOPED_TRACE(c.name);
    // The mode is held by the host and not by the options, so it is set along with the code page
    // and put back after each case; otherwise it would carry over into the tests that follow.
    zamhost::SetDoubleByte(c.doubleByte);
    CheckOptions options;
    options.codePage = c.doubleByte ? 932 : 437;
    const Parted whole = CheckInParts(c.text, {}, options);
    const std::string expected = Listed(whole);
    EXPECT_EQ(Listing(CheckTaggedText(c.text, options)), Listing(whole.found));
    // Parts of one byte, and of sizes about the reader's look-ahead.
    for (const std::size_t n : {1, 2, 3, 7, 64, 1099, 1100, 1101, 4096}) {
      // A part size at or above the size of the text would only repeat the whole check.
      if (n >= c.text.size() && n != 1) continue;
      EXPECT_EQ(Listed(CheckInParts(c.text, EveryNth(c.text.size(), n), options)), expected) << "parts of " << n;
    }
    // Two parts, cut at every place of a small text.
    if (c.text.size() <= 2048) {
      for (std::size_t cut = 1; cut < c.text.size(); ++cut) {
        const std::string got = Listed(CheckInParts(c.text, {cut}, options));
        if (got != expected) {
          ADD_FAILURE() << "cut at " << cut << "\n" << got << "\nexpected\n" << expected;
          // The first cut that differs is enough; a single cause would otherwise fail at a great
          // many places.
          break;
        }
      }
    }
    zamhost::SetDoubleByte(false);
  }
}

TEST(CheckerTest, ALargeTextInPartsGivesWhatItGivesWhole) {
  // Megabytes of damage, with a footnote open from its start to its end,
  // so that every message waits for the end of the text.
  std::string body;
  for (int i = 0; body.size() < (std::size_t{3} << 20); ++i) {
    // Each line brings two errors, the [Table] tag and the unclosed [HRt, besides warnings. At
    // about 43 bytes a line, three megabytes hold some 73,000 lines and so well over the 100,000
    // errors asked for below.
    body += "Line " + std::to_string(i) + " [BLD]a[bold] [Table " + std::to_string(i) + "]\t[HRt\n";
  }
  const std::string texts[] = {Replaced(Base(), "The end.", body), Replaced(Base(), "A note.", "A note." + body)};
  for (const std::string& text : texts) {
    const Parted whole = CheckInParts(text, {});
    EXPECT_GT(whole.totals.errors, 100000u);
    const std::string expected = Listed(whole);
    for (const std::size_t n : {std::size_t{4093}, std::size_t{65536}, (std::size_t{1} << 20) + 1}) {
      EXPECT_EQ(Listed(CheckInParts(text, EveryNth(text.size(), n))), expected) << "parts of " << n;
    }
  }
}

// The check on threads, of a text in a string read in blocks of a size
// that falls anywhere.
Parted CheckOnThreads(const std::string& text, std::size_t threads, const CheckOptions& options = {},
                      std::size_t* used = nullptr) {
  Parted out;
  // Gives out the text from any offset, which lets a part begin wherever the check likes. It stops
  // as soon as the taker returns false, and it changes nothing, so calls from several threads do
  // not disturb one another.
  const auto source = [&](std::size_t offset, const std::function<bool(std::string_view)>& take) {
    for (std::size_t at = offset; at < text.size(); at += 997) {
      if (!take(std::string_view(text).substr(at, 997))) break;
    }
    return true;
  };
  // The sink appends to the list without a lock, so it relies on diagnostics being handed over one
  // at a time and in text order.
  const auto totals = zamwp_text::CheckOnThreads(
      options, text.size(), source, threads, [&](Diagnostic&& d) { out.found.push_back(std::move(d)); }, used);
  EXPECT_TRUE(totals.has_value());
  if (totals) out.totals = *totals;
  return out;
}

TEST(CheckerTest, ACheckOnThreadsGivesWhatOnePassGives) {
  // Every case above, its parts starting anywhere: in the header, in open
  // codes, entries and generic codes with continuation lines, at tabs,
  // double-byte pairs and UTF-8.
  std::size_t split = 0;
  for (const PartsCase& c : PartsCases()) {
    SCOPED_TRACE(c.name);
    zamhost::SetDoubleByte(c.doubleByte);
    CheckOptions options;
    options.codePage = c.doubleByte ? 932 : 437;
    const std::string expected = Listed(CheckInParts(c.text, {}, options));
    for (const std::size_t threads : {2, 3, 5, 8}) {
      std::size_t used = 0;
      EXPECT_EQ(Listed(CheckOnThreads(c.text, threads, options, &used)), expected) << threads << " threads";
      // Counts the runs that really were divided. Without it the test would pass just as well if
      // every text were checked in one piece.
      split += used > 1 ? 1 : 0;
    }
    zamhost::SetDoubleByte(false);
  }
  EXPECT_GT(split, 100u);
  // Megabytes: of damage at the top level, where every part is used, in
  // footnotes, and inside a footnote open from start to end, where the
  // first part checks it all; with the first ten diagnostics only, and
  // without warnings.
  std::string body;
  for (int i = 0; body.size() < (std::size_t{3} << 20); ++i) {
    body += "Line " + std::to_string(i) + " [BLD]a[bold] [Table " + std::to_string(i) + "]\t[HRt\n";
  }
  // Footnotes of three lines each, where most parts start: the part before
  // checks on over the start and hands over at a line after the footnote.
  std::string notes;
  for (int i = 0; notes.size() < (std::size_t{3} << 20); ++i) {
    notes += "[FOOTNOTE:000100000000000000000000000000]Note " + std::to_string(i) + " [Table " + std::to_string(i) +
             "]\nits\ttext\n[BLD]end[bold][footnote][HRt]\nBody [Table " + std::to_string(i) + "][HRt]\n";
  }
  const std::pair<std::string, std::size_t> large[] = {{Replaced(Base(), "The end.", body), 4},
                                                       {Replaced(Base(), "The end.", notes), 4},
                                                       {Replaced(Base(), "A note.", "A note." + body), 1}};
  // With ten diagnostics allowed, the totals must still cover the whole text, so the parts cannot
  // stop early. Listed() includes the totals and would show it.
  CheckOptions limited;
  limited.limit = 10;
  CheckOptions errorsOnly = limited;
  errorsOnly.warnings = false;
  for (const auto& [text, parts] : large) {
    for (const CheckOptions& options : {CheckOptions{}, limited, errorsOnly}) {
      std::size_t used = 0;
      EXPECT_EQ(Listed(CheckOnThreads(text, 4, options, &used)), Listed(CheckInParts(text, {}, options)));
      // The number of parts used is pinned as well as the result: all four for the first two
      // texts, and one for the text whose footnote never lets another part take over.
      EXPECT_EQ(used, parts);
    }
  }
}

TEST(CheckerTest, ALimitGivesTheFirstDiagnosticsAndCountsTheRest) {
  std::string body;
  for (int i = 0; i < 3000; ++i) body += "[Table " + std::to_string(i) + "] [BLD]\n";
  // The footnote is never closed: its message comes first, found last.
  const std::string text = Replaced(Base(), "note.[footnote]", "note." + body);
  const Parted whole = CheckInParts(text, {});
  // 3,000 lines with one error and one warning each make 6,000, and the unclosed footnote adds the
  // one that takes the count past it.
  ASSERT_GT(whole.found.size(), 6000u);
  CheckOptions limited;
  limited.limit = 10;
  const Parted first = CheckInParts(text, EveryNth(text.size(), 4096), limited);
  // The limited run is also fed in parts of 4,096 bytes, so it must hold a place for the
  // footnote's message, which belongs first but is known only at the end, and push out one of the
  // ten found earlier.
  EXPECT_EQ(Listing(first.found), Listing(std::vector<Diagnostic>(whole.found.begin(), whole.found.begin() + 10)));
  EXPECT_EQ(first.totals.errors, whole.totals.errors);
  EXPECT_EQ(first.totals.warnings, whole.totals.warnings);
  EXPECT_TRUE(Has(first.found, 5, 1, kError, "is never closed")) << Listing(first.found);
  // Without warnings: the first errors, every warning still counted.
  limited.warnings = false;
  const Parted errors = CheckInParts(text, EveryNth(text.size(), 4096), limited);
  std::vector<Diagnostic> expected;
  for (const Diagnostic& d : whole.found) {
    // With warnings off the limit applies to errors alone: the ten are the first ten errors, not
    // the errors among the first ten diagnostics.
    if (d.severity == kError && expected.size() < 10) expected.push_back(d);
  }
  EXPECT_EQ(Listing(errors.found), Listing(expected));
  EXPECT_EQ(errors.totals.warnings, whole.totals.warnings);
}

}  // namespace
