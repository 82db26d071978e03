// Large WordPerfect 5.x documents for the benchmarks, built with the test
// document builder: the same bytes on every call, so that figures taken on
// different days compare.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zb {

enum class DocKind {
  Text,        // words, spaces, soft and hard returns, a few attributes
  Code,        // generic codes in hex, extended characters, codes with text
  Embedded,    // most text inside headers, footers, notes and comments
  DoubleByte,  // file type 58: two-byte Japanese text with single spaces
};

inline constexpr DocKind kAllKinds[] = {DocKind::Text, DocKind::Code, DocKind::Embedded, DocKind::DoubleByte};

const char* KindName(DocKind kind);
bool ParseKind(std::string_view name, DocKind* kind);

// A whole document (header, a small prefix, document area) of at least
// size bytes; it ends at a code or word boundary shortly after that.
std::string MakeDocument(DocKind kind, std::size_t size);

// "64m" (MiB), "16k" (KiB), "123" (bytes); 0 when the text is no size.
std::size_t ParseSize(std::string_view text);

}  // namespace zb
