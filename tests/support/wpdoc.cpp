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
