// The translation model of a tagged text: units of translatable text with
// their inline codes, and the tagged text itself as the skeleton that holds
// everything outside them. Extract builds it from the forward run's tagged
// text; merge builds it again from the skeleton and renders the targets.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zamwp_text {
class CharacterLayer;
}

namespace zamwp::xliff {

// Any failure of the XLIFF layer, in plain words; file names are added by
// the caller.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class CodeKind {
  Placeholder,  // one code, or neighbouring codes with no text between
  Open,         // an attribute switched on, paired with its Close
  Close,
  SubFlow,  // a code with text of its own, held in units of their own
};

struct Code {
  CodeKind kind = CodeKind::Placeholder;
  std::size_t begin = 0;  // the code's bytes in the tagged text
  std::size_t end = 0;
  int partner = -1;           // Open and Close: index of the other code of the pair
  std::string disp;           // what the code is, for the translator ("bold", "tab")
  std::string ctype;          // XLIFF 1.2 ctype
  std::vector<int> subUnits;  // SubFlow: indexes of the units it holds
};

// One piece of a unit's content: text (UTF-8) or a code of the unit.
struct Item {
  int code = -1;  // -1 for text
  std::string text;
  bool IsText() const { return code < 0; }
};

struct Unit {
  std::string id;
  std::string kind;       // "body", "header", "footnote", ...
  std::size_t begin = 0;  // the unit's bytes in the tagged text
  std::size_t end = 0;
  int parent = -1;  // the unit whose span holds this one, or -1
  // The text of an index or authorities entry, which the backward run reads
  // as raw characters, tags not at all.
  bool entry = false;
  std::vector<Code> codes;
  std::vector<Item> content;
};

struct Model {
  std::string tagged;  // the tagged text, in the code page
  unsigned codePage = 437;
  // The code page's characters and the WordPerfect characters, to Unicode
  // and back: what the units' text is made of.
  std::shared_ptr<const zamwp_text::CharacterLayer> characters;
  std::vector<Unit> units;  // in document order
};

// Builds the units of a tagged text; throws Error when its text cannot be
// read in the code page. The units' text is Unicode: code-page bytes and
// the [Char:...] tags of characters with a Unicode form become those
// characters.
Model BuildModel(std::string tagged, unsigned codePage);

// The code page's bytes as UTF-8 and back (ICU), for the bytes of tags and
// skeleton; Encode throws Error naming the first character the code page
// cannot hold.
std::string DecodeText(std::string_view bytes, unsigned codePage);
std::string EncodeText(std::string_view utf8, unsigned codePage);
// Bytes of tagged text (tags, skeleton) as XML text and back: XML holds no
// control characters, so the few that tag names hold (the arrows 0x10 and
// 0x11 of the indent tags) travel as characters of plane 15's private use
// area, U+F0000 plus the byte, which no code page maps to.
std::string BytesToXml(std::string_view bytes, unsigned codePage);
std::string XmlToBytes(std::string_view utf8, unsigned codePage);

// A segment: a range of a unit's content, items split at text offsets.
struct Segment {
  std::vector<Item> items;
  std::string trailingSpace;  // white space after the segment, outside it
};
enum class Segmentation { Sentence, Paragraph };
std::vector<Segment> SegmentUnit(const Unit& unit, Segmentation how, const std::string& language);

// The translation of one unit: its content in the target's order.
struct Target {
  bool present = false;
  std::vector<Item> items;
};

// The tagged text with each unit's target in its place: a unit without a
// target, or whose target is its source, keeps its bytes. targets has one
// entry per unit; spans, when given, receives where each unit stands in
// the result.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};
std::string Render(const Model& model, const std::vector<Target>& targets, std::vector<Span>* spans = nullptr);

}  // namespace zamwp::xliff
