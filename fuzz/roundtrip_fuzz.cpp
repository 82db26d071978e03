// Round trips. Two kinds of input, told apart by the last byte:
//
// - Built documents: the target builds a document out of the input from
//   printable text, hard returns, a prefix and generic variable-length
//   codes only, all of which travel through the tagged text byte for byte.
//   Such a document must convert forward, its untouched tagged text must
//   convert back, and the result must be the very document. The tagged text
//   is then mutated and converted back once more.
// - Arbitrary documents: forward (behind a valid header when the input has
//   none); the untouched tagged text must convert back; then the text,
//   mutated, goes backward.
//
// Every run is also held to the rules of fuzz_support (files, leaks,
// messages).
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codes/code_table.h"
#include "handlers/handlers.h"
#include "fuzz_support.h"

namespace {

// (code, subcode) pairs written as generic tags and decoded generically:
// group rows, generic members, and subcodes without a row, which fall back
// to a generic tag. Codes with text, readable settings, marks, the date,
// the conditional end of page and the dropped format codes are left out.
std::vector<std::pair<std::uint8_t, std::uint8_t>> GenericCodes() {
  std::vector<std::pair<std::uint8_t, std::uint8_t>> codes;
  auto range = [&](std::uint8_t code, unsigned from, unsigned to) {
    for (unsigned s = from; s <= to; ++s) codes.emplace_back(code, static_cast<std::uint8_t>(s));
  };
  range(0xD0, 0, 0);
  range(0xD0, 2, 4);
  range(0xD0, 6, 7);
  range(0xD0, 9, 255);
  range(0xD1, 0, 255);
  range(0xD2, 0, 255);
  range(0xD3, 4, 5);
  range(0xD3, 7, 8);
  range(0xD3, 10, 15);
  range(0xD3, 18, 255);
  range(0xD4, 2, 5);
  range(0xD4, 9, 255);
  range(0xD5, 4, 255);
  range(0xD6, 2, 255);
  range(0xD7, 5, 255);
  range(0xD8, 1, 255);
  range(0xD9, 0, 0);
  range(0xD9, 3, 255);
  range(0xDA, 5, 255);
  for (unsigned code = 0xDB; code <= 0xFF; ++code) range(static_cast<std::uint8_t>(code), 0, 255);
  return codes;
}

const std::vector<std::pair<std::uint8_t, std::uint8_t>>& Generic() {
  static const auto codes = GenericCodes();
  return codes;
}

std::string VarCode(std::uint8_t code, std::uint8_t subcode, const std::string& data) {
  const auto length = static_cast<std::uint16_t>(data.size() + 4);
  std::string s;
  s += static_cast<char>(code);
  s += static_cast<char>(subcode);
  s += static_cast<char>(length & 0xFF);
  s += static_cast<char>(length >> 8);
  s += data;
  s += static_cast<char>(length & 0xFF);
  s += static_cast<char>(length >> 8);
  s += static_cast<char>(subcode);
  s += static_cast<char>(code);
  return s;
}

// A document that must come back byte for byte. Lines are kept short
// (the forward direction breaks long lines at spaces, which come back as
// soft returns), and "[" in text only when the input asks for it.
std::string BuildDocument(FuzzedDataProvider& in, bool brackets) {
  std::uint8_t fileType = in.ConsumeIntegral<std::uint8_t>();
  if (fileType == 58) fileType = 10;  // double-byte text has rules of its own
  const std::uint8_t minor = in.ConsumeIntegral<std::uint8_t>();
  const std::string prefix = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(0, 300));
  std::string body;
  unsigned column = 0;
  for (int element = 0; element < 200 && in.remaining_bytes() > 0; ++element) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0:
      case 1: {
        const int n = in.ConsumeIntegralInRange(1, 40);
        for (int i = 0; i < n; ++i) {
          char c = static_cast<char>(0x20 + in.ConsumeIntegral<std::uint8_t>() % 95);
          if (c == '[' && !brackets) c = '(';
          if (column >= 50) {
            body += '\x0A';
            column = 0;
          }
          body += c;
          // A "[" may be written as the tag of its byte.
          column += c == '[' ? 10 : 1;
        }
        break;
      }
      case 2:
        body += '\x0A';
        column = 0;
        break;
      default: {
        const auto& codes = Generic();
        const auto& [code, subcode] = codes[in.ConsumeIntegralInRange<std::size_t>(0, codes.size() - 1)];
        body += VarCode(code, subcode, in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(0, 300)));
        column = 0;  // a generic tag ends its line
        break;
      }
    }
  }
  return zf::Header(static_cast<std::uint32_t>(prefix.size()), fileType, minor) + prefix + body;
}

// Pieces a translator or an editor may leave in the text: tag names of the
// table in their stored, upper and lower case and as payload openers, and
// the characters of the tag syntax.
std::vector<std::string> Tokens() {
  std::vector<std::string> tokens = {"[", "]", "\n", ":", "0", "9", "a", "f", "ff", "00", " ", "[Cont:"};
  for (const WpCodeEntry& row : WpCodeTable) {
    const std::string name(WpNameView(row));
    if (name.empty() || name.find('[') == std::string::npos) continue;
    tokens.push_back(name);
    std::string upper = name;
    std::string lower = name;
    for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    tokens.push_back(upper);
    tokens.push_back(lower);
    const std::size_t close = name.find(']');
    if (close != std::string::npos) tokens.push_back(name.substr(0, close) + ":");
  }
  return tokens;
}

const std::vector<std::string>& TokenList() {
  static const auto tokens = Tokens();
  return tokens;
}

// Mutations are drawn from the input before the text exists and applied
// to whatever text the forward run wrote, so that an input can hold a
// document whole at its front.
struct Mutation {
  std::uint8_t op;
  std::uint32_t at;
  std::uint16_t a;
  std::uint8_t b;
};

std::vector<Mutation> DrawMutations(FuzzedDataProvider& in) {
  std::vector<Mutation> mutations(in.ConsumeIntegralInRange<std::size_t>(0, 8));
  for (Mutation& m : mutations) {
    m.op = in.ConsumeIntegral<std::uint8_t>();
    m.at = in.ConsumeIntegral<std::uint32_t>();
    m.a = in.ConsumeIntegral<std::uint16_t>();
    m.b = in.ConsumeIntegral<std::uint8_t>();
  }
  return mutations;
}

void Mutate(std::string* text, const std::vector<Mutation>& mutations) {
  for (const Mutation& m : mutations) {
    const std::size_t at = m.at % (text->size() + 1);
    switch (m.op % 7) {
      case 0:
        if (at < text->size()) (*text)[at] = static_cast<char>(m.b);
        break;
      case 1: text->insert(at, 1, static_cast<char>(m.b)); break;
      case 2: text->erase(at, 1 + m.b % 64); break;
      case 3: {
        const auto& tokens = TokenList();
        text->insert(at, tokens[m.a % tokens.size()]);
        break;
      }
      case 4: {
        // A piece of the text again elsewhere: a copied tag, a pasted line.
        const std::string piece = text->substr(m.a % (text->size() + 1), 1 + m.b);
        text->insert(at, piece);
        break;
      }
      case 5: text->resize(at); break;
      default: {
        // Translated text: a run of letters in place of what stood there.
        std::string word;
        std::uint32_t seed = m.a;
        for (unsigned k = 0; k < m.b % 40u; ++k) {
          seed = seed * 1103515245u + 12345u;
          word += static_cast<char>('a' + (seed >> 16) % 26);
        }
        text->replace(at, m.a % 33, word);
        break;
      }
    }
  }
}

// Equal but for what the conversion normalises by design: spaces that
// became soft returns or back (where lines break depends on the width of
// the tags before them), hard spaces and hard hyphens that come back plain.
bool SameButLineBreaks(const std::string& a, const std::string& b) {
  auto fold = [](char c) {
    if (c == '\x0D' || c == '\xA0') return ' ';
    if (c == '\xA9') return '-';
    return c;
  };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// The text of a single-byte document's area, outside codes, as the
// forward direction reads its codes: a fixed-length code only where its
// closing byte repeats its code byte (else its lead byte and the bytes it
// claimed stand alone, their text being text), a variable-length code by
// its length. In a rebuilt document a soft return or a hard space counts
// as the space it may stand for.
std::string TextOf(std::string_view document, bool rebuilt) {
  auto at = [&](std::size_t i) -> unsigned {
    return i < document.size() ? static_cast<unsigned char>(document[i]) : 0u;
  };
  std::size_t pos = at(4) | (at(5) << 8) | (at(6) << 16) | (static_cast<std::size_t>(at(7)) << 24);
  std::string text;
  while (pos < document.size()) {
    const unsigned b = at(pos);
    if (b >= 0x20 && b <= 0x7E) {
      text += static_cast<char>(b);
      ++pos;
    } else if (rebuilt && (b == 0x0D || b == 0xA0)) {
      text += ' ';
      ++pos;
    } else if (b >= 0xC0 && b <= 0xCF) {
      const std::size_t n = Wp5FixedLength(static_cast<std::uint8_t>(b));
      const bool closed = pos + n < document.size() && at(pos + n) == b;
      // The bytes a code that is none claimed: its text is text, every
      // other byte stands alone.
      for (std::size_t i = 1; !closed && i <= n && pos + i < document.size(); ++i) {
        const unsigned c = at(pos + i);
        if (c >= 0x20 && c <= 0x7E) text += static_cast<char>(c);
        if (rebuilt && c == 0x0D) text += ' ';
      }
      pos += n + 1;
    } else if (b >= 0xD0) {
      // Sound or not, a variable-length code travels whole, or the
      // document is refused.
      const std::size_t end = pos + 4 <= document.size() ? pos + 4 + (at(pos + 2) | (at(pos + 3) << 8)) : 0;
      pos = end != 0 && end <= document.size() ? end : pos + 1;
    } else {
      ++pos;
    }
  }
  return text;
}

// Whether every character of a is in b, in order.
bool InOrder(std::string_view a, std::string_view b) {
  std::size_t j = 0;
  for (const char c : a) {
    while (j < b.size() && b[j] != c) ++j;
    if (j == b.size()) return false;
    ++j;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::uint8_t mode = in.ConsumeIntegral<std::uint8_t>();
  const zf::Env env = zf::EnvFromByte(in.ConsumeIntegral<std::uint8_t>());

  if ((mode & 1) == 0) {
    const std::string document = BuildDocument(in, (mode & 2) != 0);
    const std::vector<Mutation> mutations = DrawMutations(in);
    zf::Env exact = env;
    exact.doubleByte = false;  // the host's double-byte code page changes text on the way back
    const zf::Outcome f = zf::CheckedForward(document, exact);
    if (f.rc != 0) zf::Finding("built document failed forward", f.rc, document);
    const zf::Outcome b = zf::CheckedBackward(f.output, exact);
    if (b.rc != 0) zf::Finding("tagged text of a built document failed backward", b.rc, f.output);
    if (b.output != document) zf::Finding("built document did not come back byte for byte", b.rc, document);
    if (mutations.empty()) return 0;
    std::string text = f.output;
    Mutate(&text, mutations);
    zf::CheckedBackward(text, env);
    return 0;
  }

  // The document is the front of the input, whole.
  const std::vector<Mutation> mutations = DrawMutations(in);
  std::string document = in.ConsumeRemainingBytesAsString();
  if (document.substr(0, 4) != "\xFFWPC") document = zf::Header(0, (mode & 2) != 0 ? 58 : 10) + document;
  const zf::Outcome f = zf::CheckedForward(document, env);
  if (f.rc != 0) return 0;
  const zf::Outcome b = zf::CheckedBackward(f.output, env);
  // With the host's double-byte code page every byte outside printable
  // ASCII opens a pair on the way back, and a double-byte document may
  // hold any byte after its single-byte marker: such a text need not
  // convert back.
  if (b.rc != 0 && !env.doubleByte) zf::Finding("tagged text written forward failed backward", b.rc, f.output);
  // No text of a document is lost on the way, however damaged its codes.
  if (b.rc == 0 && !env.doubleByte && document[9] != 58 && !InOrder(TextOf(document, false), TextOf(b.output, true))) {
    zf::Finding("a text character of the document did not come back", b.rc, document);
  }
  if (b.rc == 0 && !env.doubleByte && document[9] != 58 && std::getenv("ZAMWP_FUZZ_FIXED_POINT") != nullptr) {
    // Opt-in, as it meets the conversions that normalise by design: a
    // document that the system wrote itself travels byte for byte.
    const zf::Outcome again = zf::CheckedForward(b.output, env);
    if (again.rc != 0) zf::Finding("a rebuilt document failed forward", again.rc, b.output);
    const zf::Outcome back = zf::CheckedBackward(again.output, env);
    if (back.rc != 0 || !SameButLineBreaks(back.output, b.output)) {
      zf::Finding("a rebuilt document did not come back byte for byte", back.rc, b.output);
    }
  }
  if (mutations.empty()) return 0;
  std::string text = f.output;
  Mutate(&text, mutations);
  zf::CheckedBackward(text, env);
  return 0;
}
