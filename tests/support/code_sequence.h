// A document as the sequence of its codes and text bytes, with the text
// inside codes as nested sequences, and a comparison of an original with
// its rebuilt form that knows which codes the converter rebuilds or drops
// by design. Code boundaries come from the command-line tool's reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zt {

// How a code travels forward and back, by design.
enum class Fidelity : std::uint8_t {
  Exact,    // byte for byte
  Rebuilt,  // rebuilt from what its tag carries (zero parameters, readable values, new lengths)
  Dropped,  // left out of the tagged text
  AsText,   // comes back as text or other codes (hard space, hard hyphen, ...)
};

struct CodeItem {
  bool text = false;      // a text byte rather than a code
  std::size_t start = 0;  // offset in the document
  std::size_t length = 1;
  std::uint8_t code = 0;     // the byte (text) or the code byte
  std::uint8_t variant = 0;  // subcode, tab kind, indent flag bit, attribute number
  std::string name;          // the reader's name, for messages
  Fidelity fidelity = Fidelity::Exact;
  std::size_t headSize = 0;     // codes with text: bytes of head before the text
  std::vector<CodeItem> inner;  // codes with text: the text's items
};

struct CodeSequence {
  bool document = false;
  std::string bytes;
  std::vector<CodeItem> items;  // header and prefix first (as codes 0x00 with variants 0 and 1)
};

CodeSequence ReadCodeSequence(std::string_view document);

// Fidelity of a code from its bytes, as the converter is designed.
Fidelity FidelityOf(std::string_view code);

// Compares a rebuilt document with its original: dropped codes are gone,
// every other code is where it was (same code and variant at the same place
// of the sequence), exact codes are byte for byte the same, codes with text
// keep the head bytes their handlers carry and have lengths that fit, and
// text is the same except a space that the line wrap turned into a soft
// return. Returns "" when all holds, else what differs first.
std::string CompareRebuilt(const CodeSequence& original, const CodeSequence& rebuilt);

}  // namespace zt
