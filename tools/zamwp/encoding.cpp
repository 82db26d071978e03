#include "encoding.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include "files.h"
#include "session.h"
#include "unicode/encoding.h"

namespace zamwp_cli {

namespace {

bool WriteWholeFile(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      const int saved = errno;
      ::close(fd);
      errno = saved;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return ::close(fd) == 0;
}

std::unique_ptr<const zamwp_text::CharacterLayer> LayerFor(unsigned codePage, const std::string& path) {
  std::string why;
  auto layer = zamwp_text::CharacterLayer::Create(codePage, &why);
  if (layer == nullptr) ReportFailure(path, why);
  return layer;
}

void ReportAt(const std::string& path, const zamwp_text::EncodingError& error) {
  std::fprintf(stderr, "%s:%zu:%zu: error: %s\n", path.c_str(), error.line, error.column, error.what.c_str());
}

}  // namespace

bool ParseEncoding(std::string_view text, TextEncoding* encoding) {
  if (text == "cp") {
    *encoding = TextEncoding::CodePage;
  } else if (text == "utf-8" || text == "utf8" || text == "UTF-8") {
    *encoding = TextEncoding::Utf8;
  } else if (text == "auto") {
    *encoding = TextEncoding::Auto;
  } else {
    return false;
  }
  return true;
}

std::string CheckEncoding(const Options& options) {
  if (options.encoding == TextEncoding::CodePage) return {};
  if (!zamwp_text::IcuConverterName(options.codePage).empty()) return {};
  return "--encoding utf-8 needs a code page that can be converted to Unicode; " + std::to_string(options.codePage) +
         " cannot";
}

int EncodeWrittenText(const Options& options, const std::string& document, const std::string& textPath) {
  // The code page is the form to write unless UTF-8 is asked for by name.
  if (options.encoding != TextEncoding::Utf8) return kExitOk;
  std::string text;
  if (!ReadWholeFile(textPath, &text)) {
    ReportFailure(document, std::string("its tagged text cannot be read: ") + std::strerror(errno));
    return kExitFailed;
  }
  const auto layer = LayerFor(options.codePage, document);
  if (layer == nullptr) return kExitFailed;
  std::string utf8;
  zamwp_text::EncodingError error;
  if (!layer->ToUtf8(text, &utf8, &error)) {
    ReportFailure(document, "its tagged text cannot be written in UTF-8: line " + std::to_string(error.line) +
                                ", column " + std::to_string(error.column) + ": " + error.what +
                                "; convert it with --encoding cp");
    return kExitFailed;
  }
  if (!WriteWholeFile(textPath, utf8)) {
    ReportFailure(document, std::string("its tagged text cannot be written: ") + std::strerror(errno));
    return kExitFailed;
  }
  return kExitOk;
}

int DecodeStagedText(const Options& options, const std::string& text, const std::string& stagedPath) {
  std::string bytes;
  if (!ReadWholeFile(stagedPath, &bytes)) {
    ReportFailure(text, std::string("cannot be read: ") + std::strerror(errno));
    return kExitFailed;
  }
  const bool doubleByte = options.codePage == 932;
  bool utf8 = options.encoding == TextEncoding::Utf8;
  if (options.encoding != TextEncoding::Utf8 && (options.encoding == TextEncoding::Auto || !options.encodingGiven) &&
      zamwp_text::LooksLikeUtf8(bytes)) {
    if (options.encoding == TextEncoding::Auto && !zamwp_text::IcuConverterName(options.codePage).empty()) {
      utf8 = true;
    } else if (!doubleByte) {
      ReportFailure(text, "is in UTF-8, not in code page " + std::to_string(options.codePage) +
                              "; convert it with --encoding utf-8 (or, if it really is in code page " +
                              std::to_string(options.codePage) + ", with --encoding cp)");
      return kExitFailed;
    }
  }
  if (!utf8) return kExitOk;
  const auto layer = LayerFor(options.codePage, text);
  if (layer == nullptr) return kExitFailed;
  std::string codePageText;
  zamwp_text::EncodingError error;
  if (!layer->FromUtf8(bytes, &codePageText, &error)) {
    ReportAt(text, error);
    return kExitFailed;
  }
  if (!WriteWholeFile(stagedPath, codePageText)) {
    ReportFailure(text, std::string("cannot be copied: ") + std::strerror(errno));
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace zamwp_cli
