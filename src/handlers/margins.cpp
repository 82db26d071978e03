// Margins and page-number position of the page group 0xD0 as readable
// tags: margins in inches with the decimals that bring them back, the
// position as a word. The code is rebuilt backward from these values alone.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "handlers/handlers.h"
#include "handlers/readable.h"

namespace {

constexpr std::uint16_t kPageLimit = 512;
constexpr std::size_t kMarginData = 8;
constexpr std::size_t kPageNumberData = 6;

constexpr std::array<std::string_view, 9> WpPageNumberPositions{
    "No",          "Top Left",      "Top Center",   "Top Right",          "Top Alternating",
    "Bottom Left", "Bottom Center", "Bottom Right", "Bottom Alternating",
};

// A margin value of the tag: the number and how many digits follow its
// decimal point.
struct Inches {
  double value = 0;
  std::size_t decimals = 0;
};

// Two decimals are read as the tag has always been read: the float nearest
// the value, times 1200, truncated ("1.15" gives 1379). More decimals are
// written only where two do not come back, and are read to the nearest
// unit, so that they do. Low 16 bits; a value beyond every float gives 0.
std::uint16_t InchesToUnits(const Inches& inches) {
  if (!(inches.value <= std::numeric_limits<float>::max())) return 0;
  const double units = inches.decimals <= 2
                           ? std::trunc(static_cast<double>(static_cast<float>(inches.value)) * WP_UNITS_PER_INCH)
                           : std::round(inches.value * WP_UNITS_PER_INCH);
  if (!std::isfinite(units)) return 0;
  return static_cast<std::uint16_t>(std::fmod(units, 65536.0));
}

// Collects digits and '.' from position *at and converts the longest
// prefix that forms a number; *at is left on the character that ended it.
Inches CollectInches(std::string_view text, std::size_t* at) {
  const std::size_t start = *at;
  while (*at < text.size() && ((text[*at] >= '0' && text[*at] <= '9') || text[*at] == '.')) ++*at;
  Inches inches;
  const char* first = text.data() + start;
  const auto result = std::from_chars(first, text.data() + *at, inches.value, std::chars_format::fixed);
  if (result.ec != std::errc{}) return {};
  const std::string_view number(first, static_cast<std::size_t>(result.ptr - first));
  const std::size_t point = number.find('.');
  if (point != std::string_view::npos) inches.decimals = number.size() - point - 1;
  return inches;
}

// Inches with two decimals, as "%.2f" writes them in the C locale (so the
// host's locale can never put a decimal comma into the tag), or with three
// or four where two would not give the same units back.
std::size_t FormatInches(char* out, std::size_t room, std::uint16_t units) {
  const auto two = static_cast<double>(static_cast<float>(static_cast<double>(units) / WP_UNITS_PER_INCH));
  for (int decimals = 2; decimals <= 4; ++decimals) {
    const double value = decimals == 2 ? two : static_cast<double>(units) / WP_UNITS_PER_INCH;
    const auto result = std::to_chars(out, out + room, value, std::chars_format::fixed, decimals);
    const std::size_t n = static_cast<std::size_t>(result.ptr - out);
    std::size_t at = 0;
    if (decimals == 4 || InchesToUnits(CollectInches(std::string_view(out, n), &at)) == units) return n;
  }
  return 0;
}

}  // namespace

std::uint16_t WpHandleMargins(WpContext* context, const WpCodeEntry* row, char* tagText) {
  if (tagText == nullptr) {
    std::uint8_t* data = context->workBuffer;
    std::uint16_t length = 0;
    const std::uint16_t rc = WpReadCodeBody(context, data, kPageLimit, &length);
    if (rc != WP_RC_OK) return rc;
    // A code too short to hold both margins would come back with values
    // read from its trailer.
    if (length < 4 + kMarginData) return WpWriteCodeLossless(context, row->code, row->subcode, data, length);
    const auto first = static_cast<std::uint16_t>(data[4] | (data[5] << 8));
    const auto second = static_cast<std::uint16_t>(data[6] | (data[7] << 8));
    const auto head = WpColonHead(*row);
    char tag[64];
    std::size_t n = head.size;
    std::memcpy(tag, head.data(), n);
    n += FormatInches(tag + n, sizeof tag - n, first);
    tag[n++] = '"';
    tag[n++] = ',';
    n += FormatInches(tag + n, sizeof tag - n, second);
    tag[n++] = '"';
    tag[n++] = ']';
    return WpWriteBytes(context, tag, n);
  }
  std::string_view payload;
  if (!WpTagPayload(tagText, &payload)) return WP_RC_OK;
  std::size_t at = 0;
  const Inches first = CollectInches(payload, &at);
  // Step over the character that ended the first value and the one after
  // it (the inch mark and the comma), never past the payload's end.
  at = std::min(at + 2, payload.size());
  const Inches second = CollectInches(payload, &at);
  const std::uint16_t left = InchesToUnits(first);
  const std::uint16_t right = InchesToUnits(second);
  std::array<std::uint8_t, kMarginData> area{};
  area[4] = static_cast<std::uint8_t>(left & 0xFF);
  area[5] = static_cast<std::uint8_t>(left >> 8);
  area[6] = static_cast<std::uint8_t>(right & 0xFF);
  area[7] = static_cast<std::uint8_t>(right >> 8);
  return WpWriteCode(context, row->code, row->subcode, area.data(), area.size());
}

std::uint16_t WpHandlePageNumbering(WpContext* context, const WpCodeEntry* row, char* tagText) {
  if (tagText == nullptr) {
    std::uint8_t* data = context->workBuffer;
    std::uint16_t length = 0;
    const std::uint16_t rc = WpReadCodeBody(context, data, kPageLimit, &length);
    if (rc != WP_RC_OK) return rc;
    // No position byte, or one that has no word: carried byte for byte.
    if (length < 8 || data[3] >= WpPageNumberPositions.size()) {
      return WpWriteCodeLossless(context, row->code, row->subcode, data, length);
    }
    const std::string_view word = WpPageNumberPositions[data[3]];
    const auto head = WpColonHead(*row);
    char tag[64];
    const int n =
        std::snprintf(tag, sizeof tag, "%s%.*s%c", head.data(), static_cast<int>(word.size()), word.data(), ']');
    return WpWriteFormatted(context, tag, n);
  }
  std::string_view payload;
  if (!WpTagPayload(tagText, &payload)) return WP_RC_OK;
  std::array<std::uint8_t, kPageNumberData> area{};
  for (std::size_t i = 0; i < WpPageNumberPositions.size(); ++i) {
    if (payload == WpPageNumberPositions[i]) {
      area[3] = static_cast<std::uint8_t>(i);
      break;
    }
  }
  return WpWriteCode(context, row->code, row->subcode, area.data(), area.size());
}
