// The checker of tagged text: what the backward direction would refuse, or
// would turn into a broken or different document (errors), and what looks
// like a slip of the translator's hand (warnings), each with its line and
// column and a short hint in plain words.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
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
  // At most this many diagnostics are given out, the first in the text;
  // the others are only counted.
  std::size_t limit = static_cast<std::size_t>(-1);
  // Warnings are given out too (they are counted either way).
  bool warnings = true;
};

// How many errors and warnings the check found, given out or not.
struct CheckTotals {
  std::size_t errors = 0;
  std::size_t warnings = 0;
};

using DiagnosticSink = std::function<void(Diagnostic&&)>;

class Checker;

// The check of a text given in parts of any size, which need not end
// anywhere in particular: the sink receives the diagnostics in the order of
// their places in the text (those at one place in the order found), each
// once nothing can come before it any more, the same as for the whole text
// at once. Memory stays bounded by what one code holds, whatever the size
// of the text.
class TextCheck {
 public:
  TextCheck(const CheckOptions& options, DiagnosticSink sink);
  ~TextCheck();
  TextCheck(const TextCheck&) = delete;
  TextCheck& operator=(const TextCheck&) = delete;
  void Add(std::string_view bytes);
  CheckTotals Finish();

 private:
  std::unique_ptr<Checker> checker_;
};

std::vector<Diagnostic> CheckTaggedText(std::string_view text, const CheckOptions& options);

// Reads a text from offset on in blocks, each given to take, until take
// returns false or the text ends; false when the text cannot be read.
using TextSource = std::function<bool(std::size_t offset, const std::function<bool(std::string_view)>& take)>;

// The check of a text of the given size that can be read from any place
// (a file), in parts checked at once, each on a thread of its own: the
// diagnostics and totals of TextCheck, given to the sink in the same order
// once every part is read. A part starts at a line start; where the part
// before it finds a code open there, or anything waiting for what comes
// next, that part checks on over it, and the part's own check is not
// used (*used counts the parts whose checks were). Nullopt when the text
// cannot be read. The double-byte setting is read on the calling thread,
// as TextCheck reads it.
std::optional<CheckTotals> CheckOnThreads(const CheckOptions& options, std::size_t size, const TextSource& source,
                                          std::size_t parts, const DiagnosticSink& sink, std::size_t* used = nullptr);

// "FILE:LINE:COL: error: MESSAGE", the form editors and compilers use.
std::string FormatDiagnostic(std::string_view file, const Diagnostic& diagnostic);

// The limit of one code's data, for the "too long" messages.
std::size_t MaxCodeData();

}  // namespace zamwp_text
