// The keyboard code pages the tool accepts: those the library has a
// character table for, and those that only a UTF-8 tagged text can use
// (their letters travel as WordPerfect characters). The one list of them,
// for parsing, --help and the refusal messages.
#pragma once

#include <array>
#include <string>

namespace zamwp_cli {

struct CodePage {
  unsigned number;
  const char* what;
  bool doubleByte;  // turns on the library's double-byte text
  bool table;       // the library has its table; else --encoding utf-8 only
};

// 850 stands for the library's default table, which any other number would
// also get: only 850 has exactly its letters.
inline constexpr std::array<CodePage, 7> kCodePages = {{
    {437, "United States (the default)", false, true},
    {850, "Western European", false, true},
    {813, "Greek (ISO 8859-7)", false, true},
    {869, "Greek", false, true},
    {932, "Japanese Shift_JIS, double-byte", true, true},
    {737, "Greek, with --encoding utf-8 only", false, false},
    {866, "Cyrillic, with --encoding utf-8 only", false, false},
}};

// The entry for a number, or null when the tool has no table for it.
const CodePage* FindCodePage(unsigned number);
// Those with a table: "437, 850, 813, 869 or 932"; with table false,
// those without: "737 or 866".
std::string CodePageList(bool table = true);

}  // namespace zamwp_cli
