// The Unicode form of every WordPerfect 5.x extended character (the 0xC0
// code: character set 0..12 and number), as libwpd shows it, and the form
// the tagged text uses.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zamwp_text {

inline constexpr std::uint8_t kLastWpCharacterSet = 12;

struct WpUnicodeForm {
  std::uint8_t set;
  std::uint8_t number;
  const char* utf8;  // as wpd2text shows it
};

// The generated table (wp_unicode_table.inc), sorted by set and number.
std::span<const WpUnicodeForm> WpUnicodeForms();

// The form the tagged text gives the character, empty when it has none:
// libwpd's form, with a combining mark that libwpd puts before its letter
// moved after it. A form of more than one letter ("ʼN") has none: typed
// back, those letters would merge into the one character, so its own
// [Char:...] tag keeps it.
std::string TaggedTextForm(std::string_view libwpdForm);

}  // namespace zamwp_text
