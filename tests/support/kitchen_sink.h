// Realistic documents that hold every family of codes in the places a word
// processor puts them, readable by other WordPerfect software: for the
// fidelity tests, fuzz seeds, benchmarks and the Windows comparison.
#pragma once

#include <string>

namespace zt {

// A WordPerfect 5.1 document (version 0.1, empty prefix) whose document
// area holds text with extended characters, attributes, tabs, indents,
// fixed-length codes, generic codes of 4 to over 8192 data bytes, a date,
// settings, margins, page numbering, marks, index and table-of-authorities
// entries, headers, footers, a comment, footnotes, endnotes, boxes of every
// kind with text, and codes with text nested in one another. Every word of
// its text is distinct and at least four letters long, so that a test can
// tell whether a text survived.
std::string KitchenSink();

// The same families in a double-byte document (file type 58): Japanese text
// in the document's two-byte form around single-byte words and codes, and
// in a footnote and a header.
std::string KitchenSinkDoubleByte();

}  // namespace zt
