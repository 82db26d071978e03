// What a file given to to-doc is when it is not tagged text, told in the
// words the user sees, with what to run instead.
#pragma once

#include <string>

namespace zamwp_cli {

// Empty when the file may be tagged text (it begins with the header line
// the forward run writes); otherwise what follows "PATH: error: ": what the
// file is and what to run instead. The file is only read. A UTF-8
// byte-order mark before the header line is taken when utf8 is set.
std::string NotTaggedText(const std::string& path, bool utf8 = false);

// Empty unless the file is a tagged text given where a document belongs
// (to-text, roundtrip, extract): then the sentence that says so and names
// the command to run instead. The file is only read.
std::string TaggedTextForDocument(const std::string& path);

// The path as one word for a shell command the user may copy.
std::string ShellWord(const std::string& path);

}  // namespace zamwp_cli
