// The encoding of the tagged text the tool writes and reads: the code page
// (the workbench's form), UTF-8, or UTF-8 when the text plainly is.
#pragma once

#include <string>
#include <string_view>

#include "session.h"

namespace zamwp_cli {

// "cp", "utf-8" (or "utf8"), "auto"; false for anything else.
bool ParseEncoding(std::string_view text, TextEncoding* encoding);

// Empty when the code page can be used with the encoding, else why not.
std::string CheckEncoding(const Options& options);

// Forward: turns the code-page text the run wrote at textPath into UTF-8
// when the choice asks for it; kExitOk, or kExitFailed (reported for
// document) when the text cannot be.
int EncodeWrittenText(const Options& options, const std::string& document, const std::string& textPath);

// Backward: turns the staged copy of text into the code-page form the run
// reads: from UTF-8 when asked (or, with auto, when it is UTF-8); refuses
// a code-page run of a text that is plainly UTF-8 unless --encoding cp was
// given. kExitOk, or kExitFailed (reported, with line and column, for text).
int DecodeStagedText(const Options& options, const std::string& text, const std::string& stagedPath);

}  // namespace zamwp_cli
