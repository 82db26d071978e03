// Code page text to UTF-8 and back, through ICU's converters.
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <memory>

#include "xliff/model.h"

namespace zamwp::xliff {

namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Throws instead of returning an empty converter, so callers can use the result unchecked.
Converter Open(unsigned codePage) {
  const std::string name = "cp" + std::to_string(codePage);
  UErrorCode status = U_ZERO_ERROR;
  Converter c(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status) || !c) throw Error("code page " + std::to_string(codePage) + " is not known to ICU");
  status = U_ZERO_ERROR;
  // By default ICU puts a substitute character where a conversion fails. Stopping makes the
  // failure show in the status, which DecodeText and EncodeText turn into an Error.
  ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  status = U_ZERO_ERROR;
  ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  return c;
}

std::string CharacterName(UChar32 c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  std::string utf8;
  icu::UnicodeString(c).toUTF8String(utf8);
  return "'" + utf8 + "' (" + text + ")";
}

}  // namespace

std::string DecodeText(std::string_view bytes, unsigned codePage) {
  // ASCII text is returned as it is, before any converter is opened, so it passes even for a code
  // page that ICU does not know.
  bool ascii = true;
  for (const char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(bytes);
  Converter c = Open(codePage);
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), c.get(), status);
  if (U_FAILURE(status)) {
    throw Error("the text holds bytes that code page " + std::to_string(codePage) + " cannot read");
  }
  std::string utf8;
  text.toUTF8String(utf8);
  return utf8;
}

std::string EncodeText(std::string_view utf8, unsigned codePage) {
  bool ascii = true;
  for (const char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(utf8);
  // fromUTF8 puts U+FFFD in place of malformed bytes, which is what the check in the loop below
  // relies on to report invalid UTF-8.
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  Converter c = Open(codePage);
  std::string out;
  // One character at a time, so the one the code page lacks can be named.
  for (int32_t i = 0; i < text.length();) {
    const UChar32 ch = text.char32At(i);
    const int32_t next = text.moveIndex32(i, 1);
    if (ch == 0xFFFD) throw Error("the text is not valid UTF-8");
    char buffer[16];
    UErrorCode status = U_ZERO_ERROR;
    // The length is one UTF-16 unit, or two for a character beyond U+FFFF, because moveIndex32
    // steps over a surrogate pair as a whole.
    const int32_t n = ucnv_fromUChars(c.get(), buffer, sizeof buffer, text.getBuffer() + i, next - i, &status);
    if (U_FAILURE(status) || n <= 0) {
      throw Error("the character " + CharacterName(ch) + " has no place in code page " + std::to_string(codePage));
    }
    out.append(buffer, static_cast<std::size_t>(n));
    i = next;
  }
  return out;
}

namespace {

bool IsXmlControl(unsigned char b) { return (b < 0x20 && b != '\n') || b == 0x7F; }
constexpr UChar32 kControlBase = 0xF0000;

}  // namespace

// Control bytes are moved to private-use characters at kControlBase plus the byte, and the runs
// between them are decoded: 61 0C 62 becomes "a", U+F000C, "b". XmlToBytes reverses this. Tab and
// carriage return are moved too; a line feed stays as it is.
std::string BytesToXml(std::string_view bytes, unsigned codePage) {
  std::string out;
  std::size_t run = 0;
  // The loop goes one step past the last byte so that the run after the last control is written as
  // well.
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    if (i < bytes.size() && !IsXmlControl(static_cast<unsigned char>(bytes[i]))) continue;
    out += DecodeText(bytes.substr(run, i - run), codePage);
    if (i < bytes.size()) icu::UnicodeString(kControlBase + static_cast<unsigned char>(bytes[i])).toUTF8String(out);
    run = i + 1;
  }
  return out;
}

std::string XmlToBytes(std::string_view utf8, unsigned codePage) {
  std::string out;
  std::size_t run = 0;
  const auto size = static_cast<std::int32_t>(utf8.size());
  for (std::int32_t i = 0; i < size;) {
    const std::int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(utf8.data(), i, size, c);
    // A malformed sequence makes c negative, so it stays in the run and EncodeText reports it. A
    // character in the range whose low byte is no control, such as U+F0041, is also left to
    // EncodeText.
    if (c < kControlBase || c > kControlBase + 0x7F || !IsXmlControl(static_cast<unsigned char>(c - kControlBase))) {
      continue;
    }
    out += EncodeText(utf8.substr(run, static_cast<std::size_t>(at) - run), codePage);
    out += static_cast<char>(c - kControlBase);
    // U8_NEXT has already moved i past the character, so the next run starts right after it, while
    // "at" still marks where the character began.
    run = static_cast<std::size_t>(i);
  }
  out += EncodeText(utf8.substr(run), codePage);
  return out;
}

}  // namespace zamwp::xliff
