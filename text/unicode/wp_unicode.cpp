/*
 * Hands out the compiled-in table of character forms and turns one such form into the order tagged
 * text uses. TaggedTextForm decodes the UTF-8 to code points, moves leading marks behind their
 * letter, checks that only marks follow and encodes the result again.
 */
#include "unicode/wp_unicode.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>

namespace zamwp_text {

namespace {

constexpr WpUnicodeForm kForms[] = {
#include "unicode/wp_unicode_table.inc"
};

bool IsMark(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0; }

}  // namespace

std::span<const WpUnicodeForm> WpUnicodeForms() { return kForms; }

std::string TaggedTextForm(std::string_view libwpdForm) {
  std::array<UChar32, 8> points{};
  std::size_t count = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(libwpdForm.data());
  const auto length = static_cast<std::int32_t>(libwpdForm.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT gives a negative value for malformed UTF-8, so a bad form, like one of more than
    // eight code points, ends as the empty string.
    if (c < 0 || count == points.size()) return {};
    points[count++] = c;
  }
  if (count == 0) return {};
  // libwpd writes a letter with a mark as the mark, then the letter.
  std::size_t marks = 0;
  while (marks < count && IsMark(points[marks])) ++marks;
  // U+0301 U+0065 becomes U+0065 U+0301: the mark moves up one place and the letter takes index 0.
  if (marks > 0 && marks < count) {
    const UChar32 letter = points[marks];
    for (std::size_t k = marks; k > 0; --k) points[k] = points[k - 1];
    points[0] = letter;
  }
  // One letter and the marks on it, or a lone character.
  for (std::size_t k = 1; k < count; ++k) {
    if (!IsMark(points[k])) return {};
  }
  std::string form;
  for (std::size_t k = 0; k < count; ++k) {
    std::array<std::uint8_t, 4> out{};
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(out.data(), n, points[k]);
    form.append(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
  }
  return form;
}

}  // namespace zamwp_text
