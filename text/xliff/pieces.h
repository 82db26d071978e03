// The tagged text as a sequence of pieces: runs of text and tags, each tag
// with the code-table row the backward direction finds for it. A stand-in
// for the text layer's reader until that one is shared; recognition is the
// core's own (WpMatchTagText).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "codes/code_table.h"

namespace zamwp::xliff {

struct Piece {
  enum class Kind { Text, Tag, Control };
  Kind kind = Kind::Text;
  std::size_t begin = 0;  // byte offsets in the tagged text
  std::size_t end = 0;
  const WpCodeEntry* row = nullptr;  // tags only
  // Where the tag itself starts and ends inside [begin, end): the span may
  // also hold a newline that the backward direction reads as the tag's.
  std::size_t tagBegin = 0;
  std::size_t tagEnd = 0;
};

std::vector<Piece> SplitTaggedText(std::string_view text);

// What the tag's row stands for, as the model sees it.
bool IsEmbeddedRow(const WpCodeEntry* row);   // a code with text, or an entry (index, authorities)
bool IsBoxRow(const WpCodeEntry* row);        // a graphics box (its end tag ends its line)
bool IsAttributeRow(const WpCodeEntry* row);  // an attribute, on in upper case, off in lower
bool IsParagraphEnd(const WpCodeEntry* row);  // hard return, hard page

}  // namespace zamwp::xliff
