// Sentences of a unit, by ICU's sentence break iterator with the locale's
// abbreviation exceptions ("Mr.", "U.S.").
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

#include "xliff/model.h"

namespace zamwp::xliff {

namespace {

// Whether the text before a break ends with an initial ("Shannon W. Lucid"):
// a lone capital letter and a full stop, then white space.
bool AfterInitial(const icu::UnicodeString& u, int32_t b) {
  int32_t i = b;
  while (i > 0 && u_isWhitespace(u.charAt(i - 1))) --i;
  if (i < 2 || u.charAt(i - 1) != u'.') return false;
  const UChar32 letter = u.char32At(i - 2);
  const int32_t start = u.getChar32Start(i - 2);
  return u_isupper(letter) && (start == 0 || u_isWhitespace(u.char32At(start - 1)));
}

// Byte offsets, in the unit's text alone, where a sentence begins.
std::vector<std::size_t> SentenceStarts(const std::string& text, const std::string& language) {
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  UErrorCode status = U_ZERO_ERROR;
  const std::string name = (language.empty() ? std::string("en") : language) + "@ss=standard";
  const icu::Locale locale(name.c_str());
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createSentenceInstance(locale, status));
  if (U_FAILURE(status) || !it) throw Error("ICU has no sentence break rules for '" + language + "'");
  it->setText(u);
  std::vector<std::size_t> starts;
  std::size_t bytes = 0;  // UTF-8 length of the text before the last start
  int32_t last = 0;
  for (int32_t b = it->next(); b != icu::BreakIterator::DONE && b < u.length(); b = it->next()) {
    if (AfterInitial(u, b)) continue;
    std::string piece;
    u.tempSubStringBetween(last, b).toUTF8String(piece);
    bytes += piece.size();
    last = b;
    starts.push_back(bytes);
  }
  return starts;
}

void MoveTrailingSpace(Segment* s) {
  if (s->items.empty() || !s->items.back().IsText()) return;
  std::string& t = s->items.back().text;
  std::size_t n = t.size();
  while (n > 0 && t[n - 1] == ' ') --n;
  s->trailingSpace = t.substr(n);
  t.resize(n);
  if (t.empty()) s->items.pop_back();
}

}  // namespace

std::vector<Segment> SegmentUnit(const Unit& unit, Segmentation how, const std::string& language) {
  std::vector<Segment> segments(1);
  if (how == Segmentation::Paragraph) {
    segments[0].items = unit.content;
    return segments;
  }
  std::string text;
  for (const Item& i : unit.content) {
    if (i.IsText()) text += i.text;
  }
  const std::vector<std::size_t> starts = SentenceStarts(text, language);
  std::size_t next = 0;    // the next start to cut at
  std::size_t offset = 0;  // text offset of the item's beginning
  for (const Item& item : unit.content) {
    if (!item.IsText()) {
      // A code at a sentence start belongs to the sentence it begins.
      if (next < starts.size() && starts[next] == offset) {
        segments.emplace_back();
        ++next;
      }
      segments.back().items.push_back(item);
      continue;
    }
    std::size_t from = 0;
    while (next < starts.size() && starts[next] < offset + item.text.size()) {
      const std::size_t cut = starts[next] - offset;
      if (cut > from) segments.back().items.push_back({-1, item.text.substr(from, cut - from)});
      if (cut > 0 || !segments.back().items.empty()) segments.emplace_back();
      from = cut;
      ++next;
    }
    if (from < item.text.size()) segments.back().items.push_back({-1, item.text.substr(from)});
    offset += item.text.size();
  }
  std::vector<Segment> out;
  for (Segment& s : segments) {
    if (s.items.empty()) continue;
    MoveTrailingSpace(&s);
    if (s.items.empty() && !out.empty()) {
      out.back().trailingSpace += s.trailingSpace;
      continue;
    }
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace zamwp::xliff
