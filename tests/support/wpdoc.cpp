#include "support/wpdoc.h"

namespace zt {

WpDoc::WpDoc() = default;

std::string Le16(std::uint16_t v) {
  std::string s;
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
  return s;
}

WpDoc& WpDoc::Bytes(std::initializer_list<std::uint8_t> bytes) {
  for (const std::uint8_t b : bytes) body_ += static_cast<char>(b);
  return *this;
}

WpDoc& WpDoc::Fixed(std::uint8_t code, std::string_view middle) {
  body_ += static_cast<char>(code);
  body_ += middle;
  body_ += static_cast<char>(code);
  return *this;
}

std::string WpDoc::VarCode(std::uint8_t code, std::uint8_t subcode, std::string_view data) {
  const auto length = static_cast<std::uint16_t>(data.size() + 4);
  std::string s;
  s += static_cast<char>(code);
  s += static_cast<char>(subcode);
  s += Le16(length);
  s += data;
  s += Le16(length);
  s += static_cast<char>(subcode);
  s += static_cast<char>(code);
  return s;
}

WpDoc& WpDoc::Var(std::uint8_t code, std::uint8_t subcode, std::string_view data) {
  body_ += VarCode(code, subcode, data);
  return *this;
}

std::string WpDoc::HeaderCode(std::uint8_t subcode, std::uint8_t selector, std::string_view text) {
  std::string head(18, '\0');
  head[7] = static_cast<char>(selector);
  if (selector >= 0x80) head[8] = '\xFF';  // the selector is a signed byte widened
  return VarCode(0xD5, subcode, head + std::string(text));
}

std::string WpDoc::CommentCode(std::uint16_t first, std::uint8_t second, std::string_view text) {
  return VarCode(0xD9, 2, Le16(first) + static_cast<char>(second) + std::string(text));
}

std::string WpDoc::FootnoteCode(std::string_view head, std::string_view text) {
  return VarCode(0xD6, 0, std::string(head) + std::string(text));
}

std::string WpDoc::EndnoteCode(std::string_view head, std::string_view text) {
  return VarCode(0xD6, 1, std::string(head) + std::string(text));
}

std::string WpDoc::BoxCode(std::uint8_t subcode, std::string_view head, std::string_view text) {
  std::string h(head);
  if (h.size() >= 117) h.replace(115, 2, Le16(static_cast<std::uint16_t>(text.size())));
  return VarCode(0xDA, subcode, h + std::string(text));
}

std::string WpDoc::FootnoteHead(std::uint8_t count) {
  const auto rest = static_cast<std::uint16_t>(2 * (static_cast<std::int8_t>(count) + 1) + 9);
  std::string head = {'\x01', '\x02', '\x03', static_cast<char>(count)};
  for (std::uint16_t i = 0; i < rest; ++i) head += static_cast<char>(0x10 + i % 0x60);
  return head;
}

std::string WpDoc::BoxHead() {
  std::string head;
  for (int i = 0; i < 117; ++i) head += static_cast<char>(0x20 + i);
  head.replace(115, 2, Le16(0));
  return head;
}

std::string WpDoc::Build() const {
  std::string s = "\xFFWPC";
  const std::uint32_t pointer = pointerSet_ ? pointer_ : static_cast<std::uint32_t>(16 + prefix_.size());
  for (int i = 0; i < 4; ++i) s += static_cast<char>((pointer >> (8 * i)) & 0xFF);
  s += static_cast<char>(productType_);
  s += static_cast<char>(fileType_);
  s += static_cast<char>(major_);
  s += static_cast<char>(minor_);
  s += Le16(key_);
  s += Le16(0);
  s += prefix_;
  s += body_;
  return s;
}

}  // namespace zt
