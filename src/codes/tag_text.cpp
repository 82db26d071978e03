#include "codes/tag_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <experimental/simd>

namespace {

constexpr char Fold(char c, WpNameCase fold) {
  if (fold == WpNameCase::Upper && c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (fold == WpNameCase::Lower && c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

constexpr WpNameText MakeTagHead(std::string_view name, WpNameCase fold, WpNameEnd end) {
  WpNameText out;
  name = name.substr(0, WP_NAME_SIZE);
  for (const char c : name) out.text[out.size++] = Fold(c, fold);
  if (out.size != 0 && end == WpNameEnd::Colon) out.text[out.size - 1] = ':';
  if (out.size != 0 && end == WpNameEnd::Drop) out.text[--out.size] = '\0';
  return out;
}

constexpr WpNameText MakeStartTagHead(std::string_view name, WpTagFacts facts) {
  const WpNameEnd end = (facts & WP_BARE_START) != 0 ? WpNameEnd::Keep : WpNameEnd::Colon;
  const WpNameText head = MakeTagHead(name, WpNameCase::Upper, end);
  if ((facts & WP_LINE_BEFORE) == 0) return head;
  WpNameText out;
  out.text[0] = '\n';
  for (std::size_t i = 0; i < head.size; ++i) out.text[i + 1] = head.text[i];
  out.size = head.size + 1;
  return out;
}

// The openings of each row of the table, by id, worked out from the rows at
// compile time: the tags' heads cost a copy.
struct RowHeads {
  WpNameText colon;
  WpNameText start;
  WpNameText end;
};

constexpr std::array<RowHeads, WP_CODE_TABLE_SIZE> kRowHeads = [] {
  std::array<RowHeads, WP_CODE_TABLE_SIZE> heads{};
  for (const WpRowFacts& row : WpCodeFacts) {
    // The name as WpNameView has it: up to its first zero or 20 characters.
    std::string_view name = row.name.substr(0, std::min(row.name.size(), WP_NAME_SIZE));
    name = name.substr(0, std::min(name.size(), name.find('\0')));
    heads[row.id] = {MakeTagHead(name, WpNameCase::Keep, WpNameEnd::Colon), MakeStartTagHead(name, row.facts),
                     MakeTagHead(name, WpNameCase::Lower, WpNameEnd::Keep)};
  }
  return heads;
}();

// A row of the table itself, not a copy of one (whose name may differ).
const RowHeads* HeadsOf(const WpCodeEntry& row) {
  return row.id < WpCodeTable.size() && &WpCodeTable[row.id] == &row ? &kRowHeads[row.id] : nullptr;
}

}  // namespace

WpNameText WpTagHead(std::string_view name, WpNameCase fold, WpNameEnd end) { return MakeTagHead(name, fold, end); }

WpNameText WpColonHead(const WpCodeEntry& row) {
  if (const RowHeads* heads = HeadsOf(row)) return heads->colon;
  return MakeTagHead(WpNameView(row), WpNameCase::Keep, WpNameEnd::Colon);
}

WpNameText WpStartTagHead(const WpCodeEntry& row) {
  if (const RowHeads* heads = HeadsOf(row)) return heads->start;
  return MakeStartTagHead(WpNameView(row), row.facts);
}

std::uint16_t WpWriteLineEnd(WpContext* context, const WpCodeEntry& row) {
  return WpHasFact(row, WP_LINE_AFTER) ? WpWriteByte(context, '\n') : WP_RC_OK;
}

std::uint16_t WpWriteEndTag(WpContext* context, const WpCodeEntry& row) {
  const RowHeads* heads = HeadsOf(row);
  const WpNameText name =
      heads != nullptr ? heads->end : MakeTagHead(WpNameView(row), WpNameCase::Lower, WpNameEnd::Keep);
  const std::uint16_t rc = WpWriteBytes(context, name.data(), name.size);
  if (rc != WP_RC_OK || !WpHasFact(row, WP_END_LINE)) return rc;
  return WpWriteByte(context, '\n');
}

bool WpTagPayload(const char* tagText, std::string_view* payload) {
  const char* colon = std::strchr(tagText, ':');
  if (colon == nullptr) return false;
  std::string_view rest(colon + 1);
  if (!rest.empty() && rest.back() == ']') rest.remove_suffix(1);
  *payload = rest;
  return true;
}

namespace {

// WpHexToByte(high, low) is (kHigh[high] + kLow[low]) & 0xFF: its digit
// values, for every byte, as tables.
struct HexTables {
  std::array<std::uint8_t, 256> high{};
  std::array<std::uint8_t, 256> low{};
};

constexpr HexTables kHex = [] {
  HexTables t;
  for (unsigned c = 0; c < 256; ++c) {
    t.high[c] = WpHexToByte(static_cast<char>(c), '0');
    t.low[c] = WpHexToByte('0', static_cast<char>(c));
  }
  return t;
}();

// Sixteen digit pairs at a time where the machine has vector registers:
// each digit's value as WpHexToByte takes it (0x30 off a decimal digit,
// 0x57 off any other byte), then each pair's two values as one 16-bit lane,
// the high digit's value in its low byte (little-endian) shifted up a
// nibble and the low digit's added, kept to its low byte.
namespace stdx = std::experimental;
using Digits = stdx::native_simd<std::uint8_t>;
using Pairs = stdx::native_simd<std::uint16_t>;
constexpr bool kBlockDecode =
    std::endian::native == std::endian::little && Digits::size() >= 16 && Digits::size() == 2 * Pairs::size();

inline Pairs PairValues(const unsigned char* digits) {
  const Digits c(digits, stdx::element_aligned);
  Digits value = c - 0x57;
  stdx::where(c - 0x30 < 10, value) += 0x27;
  alignas(Digits) std::array<std::uint8_t, Digits::size()> values{};
  value.copy_to(values.data(), stdx::vector_aligned);
  alignas(Pairs) std::array<std::uint16_t, Pairs::size()> lanes{};
  std::memcpy(lanes.data(), values.data(), values.size());
  const Pairs pairs(lanes.data(), stdx::vector_aligned);
  return ((pairs << 4) + (pairs >> 8)) & 0xFF;
}

// The bytes of the 2 x Digits::size() digits from digits on.
inline void DecodeBlock(const unsigned char* digits, std::uint8_t* destination) {
  const auto both = stdx::concat(PairValues(digits), PairValues(digits + Digits::size()));
  using Bytes = stdx::fixed_size_simd<std::uint8_t, decltype(both)::size()>;
  stdx::static_simd_cast<Bytes>(both).copy_to(destination, stdx::element_aligned);
}

// The bytes of the Digits::size() digits from digits on.
inline void DecodeHalfBlock(const unsigned char* digits, std::uint8_t* destination) {
  stdx::static_simd_cast<stdx::fixed_size_simd<std::uint8_t, Pairs::size()>>(PairValues(digits))
      .copy_to(destination, stdx::element_aligned);
}

}  // namespace

std::size_t WpDecodeHex(std::string_view hex, std::uint8_t* destination, std::size_t capacity) {
  const std::size_t pairs = std::min(hex.size() / 2, capacity);
  const auto* digits = reinterpret_cast<const unsigned char*>(hex.data());
  std::size_t k = 0;
  if constexpr (kBlockDecode) {
    constexpr std::size_t kBlock = Digits::size();
    constexpr std::size_t kHalf = Pairs::size();
    if (pairs >= kBlock) {
      for (; k + kBlock <= pairs; k += kBlock) DecodeBlock(digits + 2 * k, destination + k);
      // The last pairs as one block, overlapping pairs already decoded:
      // they are decoded to the same bytes again.
      if (k != pairs) DecodeBlock(digits + 2 * (pairs - kBlock), destination + pairs - kBlock);
      k = pairs;
    } else if (pairs >= kHalf) {
      DecodeHalfBlock(digits, destination);
      DecodeHalfBlock(digits + 2 * (pairs - kHalf), destination + pairs - kHalf);
      k = pairs;
    }
  }
  for (; k < pairs; ++k) {
    destination[k] = static_cast<std::uint8_t>(kHex.high[digits[2 * k]] + kHex.low[digits[2 * k + 1]]);
  }
  std::size_t n = pairs;
  std::size_t i = 2 * pairs;
  if (i < hex.size() && n < capacity) destination[n++] = WpHexToByte(hex[i], ']');
  return n;
}

WpDigits WpParseDigits(std::string_view text) {
  WpDigits digits{0, 0};
  for (; digits.used < text.size() && text[digits.used] >= '0' && text[digits.used] <= '9'; ++digits.used) {
    digits.value = digits.value * 10u + static_cast<std::uint32_t>(text[digits.used] - '0');
  }
  return digits;
}

std::int32_t WpDecimalValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint32_t value = WpParseDigits(text.substr(i)).value;
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}
