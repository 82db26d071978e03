// XLIFF 1.2 and 2.1 files of a document's model, and back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "xliff/model.h"

namespace zamwp::xliff {

enum class Version { V12, V21 };

struct ExtractOptions {
  Version version = Version::V12;
  std::string sourceLanguage = "en";
  std::string targetLanguage;  // empty: none
  Segmentation segmentation = Segmentation::Sentence;
  std::string original;  // the document's file name
};

// The XLIFF file of the model: UTF-8, the same bytes for the same model and
// options. Throws Error when the tagged text cannot travel in XML.
std::string WriteXliff(const Model& model, const ExtractOptions& options);

// Where in an XLIFF file an error lies: the parser's line and column, or
// the unit (and code) that is wrong.
class XliffError : public Error {
 public:
  XliffError(std::string what, std::size_t line = 0, std::size_t column = 0)
      : Error(std::move(what)), line(line), column(column) {}
  std::size_t line;
  std::size_t column;
};

struct MergeInput {
  Version version = Version::V12;
  std::string original;  // the document's name as the file gives it
  std::string targetLanguage;
  Model model;
  std::vector<Target> targets;   // one per unit of the model
  std::size_t untranslated = 0;  // units that took their source
};

// Reads an XLIFF file that WriteXliff wrote, as a translation tool hands it
// back; throws XliffError for anything merge must refuse.
MergeInput ReadXliff(std::string_view xml);

// The tagged text of a merge input: every unit's target in its place.
inline std::string MergedText(const MergeInput& input) { return Render(input.model, input.targets); }

}  // namespace zamwp::xliff
