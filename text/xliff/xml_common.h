// What the XLIFF writer and reader share: namespaces and names.
#pragma once

#include <string_view>

namespace zamwp::xliff {

inline constexpr const char* kNs12 = "urn:oasis:names:tc:xliff:document:1.2";
inline constexpr const char* kNs20 = "urn:oasis:names:tc:xliff:document:2.0";
// This tool's own attributes (the code page of the skeleton).
inline constexpr const char* kNsZamwp = "urn:x-zamwp:xliff";
inline constexpr const char* kCodePageAttribute = "zamwp:codepage";
inline constexpr const char* kSkeletonForm = "text/x-zamwp-tagged";

// An element's or attribute's name without its namespace prefix.
inline std::string_view LocalName(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

}  // namespace zamwp::xliff
