// Where a backward run stopped: the same steps as the run, on the same
// text, with the document written to a scratch file, so that a failure the
// check did not foresee can still be named by line, column and tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "reader/tagged_reader.h"

namespace zamwp_text {

struct BackwardStop {
  std::uint16_t rc = 0;    // 0 when the steps ran to the end of the text
  std::size_t offset = 0;  // the reader's place in the text when they stopped
  std::string tag;         // the last tag read, "[" to "]" (may be cut off)
  bool atEnd = false;      // they stopped at the end of the text
  bool tooLong = false;    // they stopped in a code whose text is more than a code holds
  bool located = false;    // the text could be read again for the place
  Position position;       // the line and column of offset in the text
};

// Runs the backward steps over the tagged text at textPath with the host's
// current settings; scratchPath receives the document bytes and is removed.
// The text is read again in parts for the place, never whole.
BackwardStop LocateBackwardStop(const std::string& textPath, const std::string& scratchPath);

// The message for a stop, "the conversion back stopped ...", with the tag.
std::string DescribeBackwardStop(const BackwardStop& stop);

}  // namespace zamwp_text
