// The keyboard code pages the tool accepts: those the library has a
// character table for. The one list of them, for parsing, --help and the
// refusal message.
#pragma once

#include <array>
#include <string>

namespace zamwp_cli {

struct CodePage {
  unsigned number;
  const char* what;
  bool doubleByte;  // turns on the library's double-byte text
};

// 850 stands for the library's default table, which any other number would
// also get: only 850 has exactly its letters.
inline constexpr std::array<CodePage, 5> kCodePages = {{
    {437, "United States (the default)", false},
    {850, "Western European", false},
    {813, "Greek (ISO 8859-7)", false},
    {869, "Greek", false},
    {932, "Japanese Shift_JIS, double-byte", true},
}};

// The entry for a number, or null when the tool has no table for it.
const CodePage* FindCodePage(unsigned number);
// "437, 850, 813, 869 or 932".
std::string CodePageList();

}  // namespace zamwp_cli
