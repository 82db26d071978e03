#include <algorithm>

#include "check/checker.h"
#include "xliff/xliff.h"

namespace zamwp::xliff {

std::vector<std::string> CheckedMergedText(const MergeInput& input, std::string* merged) {
  std::vector<Span> spans;
  *merged = Render(input.model, input.targets, &spans);
  zamwp_text::CheckOptions options;
  options.codePage = input.model.codePage;
  const std::vector<zamwp_text::Diagnostic> diagnostics = zamwp_text::CheckTaggedText(*merged, options);
  if (std::none_of(diagnostics.begin(), diagnostics.end(),
                   [](const auto& d) { return d.severity == zamwp_text::Severity::Error; })) {
    return {};
  }
  std::vector<std::size_t> lineStarts{0};
  for (std::size_t i = 0; i < merged->size(); ++i) {
    if ((*merged)[i] == '\n') lineStarts.push_back(i + 1);
  }
  std::vector<std::string> errors;
  // Warnings are left out: they speak of the text's lines, which the
  // translator never sees, and the codes around them are the document's own.
  for (const zamwp_text::Diagnostic& d : diagnostics) {
    if (d.severity != zamwp_text::Severity::Error) continue;
    const std::size_t line = std::min(d.position.line, lineStarts.size()) - 1;
    const std::size_t offset = lineStarts[line] + d.position.column - 1;
    // A tag that opens a code with text stands for the unit of that text,
    // which starts right after it (its newline between); else the innermost
    // unit that holds the place, the narrowest span.
    const Unit* where = nullptr;
    std::size_t tagEnd = std::string::npos;
    if (offset < merged->size() && (*merged)[offset] == '[') tagEnd = merged->find(']', offset);
    if (tagEnd != std::string::npos && tagEnd + 1 < merged->size() && (*merged)[tagEnd + 1] == '\n') ++tagEnd;
    std::size_t width = 0;
    for (std::size_t k = 0; k < spans.size(); ++k) {
      const Span& s = spans[k];
      if (tagEnd != std::string::npos && s.begin == tagEnd + 1 && s.end > s.begin) {
        where = &input.model.units[k];
        break;
      }
      if (offset < s.begin || offset >= s.end) continue;
      if (where == nullptr || s.end - s.begin < width) {
        where = &input.model.units[k];
        width = s.end - s.begin;
      }
    }
    errors.push_back((where != nullptr ? "unit " + where->id : std::string("outside the units")) + ": " + d.message);
  }
  return errors;
}

}  // namespace zamwp::xliff
