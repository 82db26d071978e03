// Documents that hold every family of codes, for tests and fuzz seeds that
// need the whole system at work in one run.
#pragma once

#include <string>

namespace zt {

// A WordPerfect 5.1 document with a prefix and, in its document area, text,
// every single-byte and fixed-length code family, extended characters,
// generic, readable and dropped variable-length codes, marks, index and
// table-of-authorities entries, headers, footers, comments, footnotes,
// endnotes and boxes, some of them nested, and codes of no row. The
// document area is repeated as often as asked, for runs that read and write
// more than one block.
std::string EveryCodeFamilyDocument(int repeat = 1);

// A double-byte document (file type 58): single-byte, double-byte and
// unconvertible characters around a few codes.
std::string DoubleByteDocument();

}  // namespace zt
