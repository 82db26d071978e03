#include "xliff/pieces.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "backward/backward.h"
#include "codes/code_facts.h"
#include "handlers/handlers.h"

namespace zamwp::xliff {

namespace {

// As the backward direction collects a tag: at most this many characters
// after the "[", and a "[", a newline or a zero byte ends the collection.
constexpr std::size_t kMaxTagCharacters = WP_TAG_BUFFER_SIZE - 2;

bool EndsCollection(char c) { return c == ']' || c == '[' || c == '\n' || c == '\0'; }

bool StartsWithFolded(std::string_view text, std::string_view lowerPrefix) {
  if (text.size() < lowerPrefix.size()) return false;
  for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerPrefix[i]) return false;
  }
  return true;
}

bool IsControl(unsigned char c) { return (c < 0x20 && c != '\n') || c == 0x7F; }

// Whether a newline just before this tag is the tag's: the start tags of
// the rows that say so, as the backward look-ahead compares them (their
// name in lower case, its "]" a ":" unless the start tag is bare).
bool OwnsNewlineBefore(std::string_view tag) {
  static const std::vector<std::string> openings = [] {
    std::vector<std::string> all;
    for (const WpRowFacts& row : WpCodeFacts) {
      if ((row.facts & WP_LINE_BEFORE) == 0 || row.significantLength == 0) continue;
      std::string opening;
      for (const char c : row.name) opening += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      if ((row.facts & WP_BARE_START) == 0) opening.back() = ':';
      all.push_back(opening);
    }
    return all;
  }();
  return std::any_of(openings.begin(), openings.end(),
                     [&](const std::string& opening) { return StartsWithFolded(tag, opening); });
}

}  // namespace

bool IsEmbeddedRow(const WpCodeEntry* row) {
  return row != nullptr && (WpHasFact(*row, WP_TEXT) || WpHasFact(*row, WP_ENTRY));
}

bool IsBoxRow(const WpCodeEntry* row) {
  return row != nullptr && WpHasFact(*row, WP_TEXT) && WpHasFact(*row, WP_END_LINE);
}

bool IsAttributeRow(const WpCodeEntry* row) { return row != nullptr && row->handler == WpHandleAttrOn; }

bool IsParagraphEnd(const WpCodeEntry* row) {
  if (row == nullptr) return false;
  const std::string_view name = WpNameView(*row);
  return name.find("HRt]") != std::string_view::npos || name.find("HPg]") != std::string_view::npos;
}

std::vector<Piece> SplitTaggedText(std::string_view text) {
  std::vector<Piece> pieces;
  std::size_t textStart = 0;
  auto flushText = [&](std::size_t upTo) {
    if (upTo > textStart) pieces.push_back({Piece::Kind::Text, textStart, upTo, nullptr, textStart, upTo});
    textStart = upTo;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (IsControl(static_cast<unsigned char>(c))) {
      flushText(i);
      pieces.push_back({Piece::Kind::Control, i, i + 1, nullptr, i, i + 1});
      textStart = ++i;
      continue;
    }
    if (c != '[') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    const std::size_t limit = std::min(text.size(), i + 1 + kMaxTagCharacters);
    while (j < limit && !EndsCollection(text[j])) ++j;
    if (j >= text.size() || text[j] != ']') {
      ++i;  // not closed: the "[" is text
      continue;
    }
    const std::size_t tagEnd = j + 1;
    const WpCodeEntry* row = WpMatchTagText(text.data() + i, tagEnd - i);
    if (row == nullptr) {
      ++i;
      continue;
    }
    std::size_t begin = i;
    // A newline just before a tag whose row says so (WP_LINE_BEFORE) is the tag's.
    const std::string_view tag = text.substr(i, tagEnd - i);
    if (i > textStart && text[i - 1] == '\n' && OwnsNewlineBefore(tag)) begin = i - 1;
    flushText(begin);
    const bool hasPayload = tag.find(':') != std::string_view::npos;
    std::size_t end = tagEnd;
    const bool endTag = IsEmbeddedRow(row) && !hasPayload && !WpHasFact(*row, WP_BARE_START);
    // The start tag of a code with text reads the newline after it, when its
    // row has one, as the tags do that own one.
    const bool ownsNewline =
        WpTagOwnsNewline(row, endTag) || (IsEmbeddedRow(row) && !endTag && WpHasFact(*row, WP_LINE_AFTER));
    if (ownsNewline && end < text.size() && text[end] == '\n') ++end;
    pieces.push_back({Piece::Kind::Tag, begin, end, row, i, tagEnd});
    textStart = i = end;
  }
  flushText(text.size());
  return pieces;
}

}  // namespace zamwp::xliff
