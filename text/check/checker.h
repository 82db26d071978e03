// The checker of tagged text: what the backward direction would refuse, or
// would turn into a broken or different document (errors), and what looks
// like a slip of the translator's hand (warnings), each with its line and
// column and a short hint in plain words.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "reader/tagged_reader.h"

namespace zamwp_text {

enum class Severity { Warning, Error };

struct Diagnostic {
  Severity severity = Severity::Error;
  Position position;
  std::string message;  // what is wrong, then what to do
};

struct CheckOptions {
  // 932 turns on double-byte text, whose lead bytes are the host's (as the
  // backward run reads them): the host must be set for that code page.
  unsigned codePage = 437;
};

std::vector<Diagnostic> CheckTaggedText(std::string_view text, const CheckOptions& options);

// "FILE:LINE:COL: error: MESSAGE", the form editors and compilers use.
std::string FormatDiagnostic(std::string_view file, const Diagnostic& diagnostic);

// The limit of one code's data, for the "too long" messages.
std::size_t MaxCodeData();

}  // namespace zamwp_text
