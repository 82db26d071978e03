// XLIFF 1.2 and 2.1 files of a document's model, and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
  // The document's size and CRC-32, recorded so that merge can refuse
  // another document as --original.
  bool originalKnown = false;
  std::uint64_t originalSize = 0;
  std::uint32_t originalCrc = 0;
};

// CRC-32 of the bytes (zlib's).
std::uint32_t Crc32(std::string_view bytes);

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

// What the <file> element says about the document it was made from.
struct FileFacts {
  Version version = Version::V12;
  std::string original;  // the document's name as the file gives it
  std::string targetLanguage;
  unsigned codePage = 437;
  bool hasSkeleton = false;
  bool originalKnown = false;  // size and CRC-32 recorded
  std::uint64_t originalSize = 0;
  std::uint32_t originalCrc = 0;
};

struct MergeInput {
  FileFacts facts;
  Model model;
  std::vector<Target> targets;   // one per unit of the model
  std::size_t untranslated = 0;  // units that took their source
};

// Gives the tagged text of the original document when the file carries no
// skeleton (or throws Error).
using OriginalText = std::function<std::string(const FileFacts&)>;

// Called with the file's facts before its units are built: the tagged-text
// reader reads a double-byte text as the host's settings say, so they must
// then be those of the file's code page.
using PrepareHost = std::function<void(const FileFacts&)>;

// Reads an XLIFF file that WriteXliff wrote, as a translation tool hands it
// back; throws XliffError for anything merge must refuse.
MergeInput ReadXliff(std::string_view xml, const OriginalText& original = {}, const PrepareHost& prepare = {});

// What a call of merge needs to know of a file before any file is merged:
// whether it is XLIFF and where its document goes. Read by a streaming
// parser up to the start tag of the first <file> element, so a file's
// units are not read here.
struct XliffHead {
  bool xliff = false;       // the root is <xliff> and a <file> follows
  bool namespaced = false;  // the root is in the namespace of 1.2 or 2.0
  Version version = Version::V12;
  std::string original;  // the <file> element's "original"
  std::string targetLanguage;
  std::string why;  // when not xliff: what the file is instead
};
// Never throws; a file that cannot be opened says so in why.
XliffHead ReadXliffHead(const std::string& path);

// The tagged text of a merge input: every unit's target in its place.
inline std::string MergedText(const MergeInput& input) { return Render(input.model, input.targets); }

// The merged tagged text (into *merged) and what the check of tagged text
// finds wrong in it: its errors, each naming the unit it lies in, for
// what the backward run would refuse or turn into a broken document.
// Throws Error for a target the text cannot hold. The host's settings must
// be those of the file's code page.
std::vector<std::string> CheckedMergedText(const MergeInput& input, std::string* merged);

}  // namespace zamwp::xliff
