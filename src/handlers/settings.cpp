// Settings codes of the group 0xD3 that travel as readable tags: decimal
// and thousands characters, underline mode, new footnote and endnote
// numbers, advance, language. Forward the whole code is read and a short
// tag written; backward the tag is parsed and the code rebuilt from the
// values it shows, every other data byte zero.
#include <algorithm>
#include <array>
#include <cstdio>

#include "handlers/handlers.h"
#include "handlers/readable.h"

namespace {

constexpr std::uint16_t kSettingsLimit = 512;

// Bytes that end or break a tag on the way back: a value holding one
// would not come back as it was.
bool TravelsInTag(std::uint8_t b) { return b != 0 && b != '[' && b != ']' && b != '\n'; }

// The common forward reading: the whole code into the work buffer. A code
// whose data is shorter than minData, or whose shown values fail
// travels(), goes out losslessly; otherwise the data is cut at the
// trailer and *ready is set.
template <typename Travels>
std::uint16_t ReadSettings(WpContext* context, const WpCodeEntry* row, std::uint16_t minData, Travels travels,
                           bool* ready) {
  *ready = false;
  std::uint8_t* data = context->workBuffer;
  std::uint16_t length = 0;
  const std::uint16_t rc = WpReadCodeBody(context, data, kSettingsLimit, &length);
  if (rc != WP_RC_OK) return rc;
  if (length < 4 || length - 4 < minData || !travels(data, static_cast<std::uint16_t>(length - 4))) {
    return WpWriteCodeLossless(context, row->code, row->subcode, data, length);
  }
  data[length - 4] = 0;
  *ready = true;
  return WP_RC_OK;
}

bool AnyData(const std::uint8_t*, std::uint16_t) { return true; }

std::uint16_t DecimalCharForward(WpContext* context, const WpCodeEntry* row) {
  bool ready = false;
  const auto travels = [](const std::uint8_t* data, std::uint16_t) {
    return TravelsInTag(data[4]) && TravelsInTag(data[6]);
  };
  const std::uint16_t rc = ReadSettings(context, row, 7, travels, &ready);
  if (rc != WP_RC_OK || !ready) return rc;
  const std::uint8_t* data = context->workBuffer;
  char tag[64];
  const int n = std::snprintf(tag, sizeof tag, "%s%c,%c%c", WpColonHead(*row).data(), data[4], data[6], ']');
  return WpWriteFormatted(context, tag, n);
}

char PayloadChar(std::string_view payload, std::size_t i) { return i < payload.size() ? payload[i] : '\0'; }

}  // namespace

std::uint16_t WpHandleDecimalChar(WpContext* context, const WpCodeEntry* row, char* tagText) {
  if (tagText == nullptr) return WpDispatchGroup(context, row, DecimalCharForward);
  std::string_view payload;
  if (!WpTagPayload(tagText, &payload)) return WP_RC_OK;
  std::array<std::uint8_t, 8> area{};
  area[4] = static_cast<std::uint8_t>(PayloadChar(payload, 0));
  area[6] = static_cast<std::uint8_t>(PayloadChar(payload, 2));
  return WpWriteCode(context, row->code, row->subcode, area.data(), area.size());
}

std::uint16_t WpHandleUnderline(WpContext* context, const WpCodeEntry* row, char* tagText) {
  static constexpr std::string_view kSpaces = "Spaces";
  static constexpr std::string_view kTabs = "Tabs";
  if (tagText == nullptr) {
    bool ready = false;
    const std::uint16_t rc = ReadSettings(context, row, 2, AnyData, &ready);
    if (rc != WP_RC_OK || !ready) return rc;
    const std::uint8_t flags = context->workBuffer[1];
    const WpNameText tagHead = WpColonHead(*row);
    const char* head = tagHead.data();
    char tag[64];
    int n = 0;
    switch (flags & 3) {
      case 3: n = std::snprintf(tag, sizeof tag, "%s%s,%s%c", head, kSpaces.data(), kTabs.data(), ']'); break;
      case 1: n = std::snprintf(tag, sizeof tag, "%s%s%c", head, kSpaces.data(), ']'); break;
      case 2: n = std::snprintf(tag, sizeof tag, "%s%s%c", head, kTabs.data(), ']'); break;
      default: n = std::snprintf(tag, sizeof tag, "%s%c", head, ']'); break;
    }
    return WpWriteFormatted(context, tag, n);
  }
  std::string_view payload;
  if (!WpTagPayload(tagText, &payload)) return WP_RC_OK;
  std::array<std::uint8_t, 2> area{};
  if (payload.find(',') != std::string_view::npos) {
    area[1] = 3;
  } else if (payload == kSpaces) {
    area[1] = 1;
  } else if (payload == kTabs) {
    area[1] = 2;
  }
  return WpWriteCode(context, row->code, row->subcode, area.data(), area.size());
}

std::uint16_t WpHandleSetNumber(WpContext* context, const WpCodeEntry* row, char* tagText) {
  if (tagText == nullptr) {
    bool ready = false;
    const std::uint16_t rc = ReadSettings(context, row, 4, AnyData, &ready);
    if (rc != WP_RC_OK || !ready) return rc;
    const std::uint8_t* data = context->workBuffer;
    const int number = data[2] | (data[3] << 8);
    char tag[64];
    const int n = std::snprintf(tag, sizeof tag, "%s%d%c", WpColonHead(*row).data(), number, ']');
    return WpWriteFormatted(context, tag, n);
  }
  std::string_view payload;
  if (!WpTagPayload(tagText, &payload)) return WP_RC_OK;
  const auto number = static_cast<std::uint32_t>(WpDecimalValue(payload));
  std::array<std::uint8_t, 4> area{};
  area[2] = static_cast<std::uint8_t>(number & 0xFF);
  area[3] = static_cast<std::uint8_t>((number >> 8) & 0xFF);
  return WpWriteCode(context, row->code, row->subcode, area.data(), area.size());
}

namespace {

struct AdvanceWord {
  std::string_view word;
  std::uint8_t type;
  bool negate;  // the tag shows the distance without its sign
};

// In the order the backward direction compares them.
constexpr std::array<AdvanceWord, 6> kAdvanceWords{{
    {"Up", 0, true},
    {"Dn", 0, false},
    {"Lft", 2, true},
    {"Rgt", 2, false},
    {"ToLn", 1, false},
    {"ToPos", 3, false},
}};

const AdvanceWord& ForwardAdvanceWord(std::uint8_t type, std::int16_t distance) {
  switch (type) {
    case 0: return kAdvanceWords[distance < 0 ? 0 : 1];
    case 2: return kAdvanceWords[distance < 0 ? 2 : 3];
    case 1: return kAdvanceWords[4];
    default: return kAdvanceWords[5];
  }
}

}  // namespace

bool WpIsAdvanceWord(std::string_view word) {
  return std::any_of(kAdvanceWords.begin(), kAdvanceWords.end(),
                     [&](const AdvanceWord& known) { return known.word == word; });
}

std::uint16_t WpHandleAdvance(WpContext* context, const WpCodeEntry* row, char* tagText) {
  if (tagText == nullptr) {
    bool ready = false;
    const std::uint16_t rc = ReadSettings(context, row, 5, AnyData, &ready);
    if (rc != WP_RC_OK || !ready) return rc;
    const std::uint8_t* data = context->workBuffer;
    const auto type = static_cast<std::uint8_t>(data[0] & 3);
    const auto distance = static_cast<std::int16_t>(data[3] | (data[4] << 8));
    const AdvanceWord& word = ForwardAdvanceWord(type, distance);
    const int number = word.negate ? -static_cast<int>(distance) : distance;
    char tag[64];
    const int n = std::snprintf(tag, sizeof tag, "%s%.*s%c%d%c",
                                WpTagHead(WpNameView(*row), WpNameCase::Keep, WpNameEnd::Drop).data(),
                                static_cast<int>(word.word.size()), word.word.data(), ':', number, ']');
    return WpWriteFormatted(context, tag, n);
  }
  std::string_view payload;
  if (!WpTagPayload(tagText, &payload)) return WP_RC_OK;
  const std::string_view text(tagText);
  const std::size_t colon = text.find(':');
  const std::size_t wordStart = std::min(WpNameView(*row).size() - 1, colon);
  const std::string_view word = text.substr(wordStart, colon - wordStart);
  std::int32_t distance = WpDecimalValue(payload);
  std::uint8_t type = 0;
  for (const AdvanceWord& known : kAdvanceWords) {
    if (word == known.word) {
      type = known.type;
      if (known.negate) distance = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(distance));
      break;
    }
  }
  const auto bits = static_cast<std::uint32_t>(distance);
  std::array<std::uint8_t, 5> area{};
  area[0] = type;
  area[3] = static_cast<std::uint8_t>(bits & 0xFF);
  area[4] = static_cast<std::uint8_t>((bits >> 8) & 0xFF);
  return WpWriteCode(context, row->code, row->subcode, area.data(), area.size());
}

std::uint16_t WpHandleLanguage(WpContext* context, const WpCodeEntry* row, char* tagText) {
  if (tagText == nullptr) {
    // The language is the text from data byte 2 to the first zero; the
    // tag gives back two characters, so a longer text, or one with a byte
    // that ends a tag, goes out losslessly.
    const auto travels = [](const std::uint8_t* data, std::uint16_t dataLength) {
      std::size_t n = 0;
      for (std::size_t i = 2; i < dataLength && data[i] != 0; ++i, ++n) {
        if (n == 2 || !TravelsInTag(data[i])) return false;
      }
      return true;
    };
    bool ready = false;
    const std::uint16_t rc = ReadSettings(context, row, 2, travels, &ready);
    if (rc != WP_RC_OK || !ready) return rc;
    const char* language = reinterpret_cast<const char*>(context->workBuffer + 2);
    char tag[64];
    const int n = std::snprintf(tag, sizeof tag, "%s%s%c", WpColonHead(*row).data(), language, ']');
    return WpWriteFormatted(context, tag, n);
  }
  std::string_view payload;
  if (!WpTagPayload(tagText, &payload)) return WP_RC_OK;
  std::array<std::uint8_t, 4> area{};
  area[2] = static_cast<std::uint8_t>(PayloadChar(payload, 0));
  area[3] = static_cast<std::uint8_t>(PayloadChar(payload, 1));
  return WpWriteCode(context, row->code, row->subcode, area.data(), area.size());
}
