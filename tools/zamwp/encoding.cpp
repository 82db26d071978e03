#include "encoding.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include "unicode/encoding.h"

namespace zamwp_cli {

namespace {

// Texts are converted in pieces of about this size, each ending at a line
// feed, so that memory stays flat however large the text.
constexpr std::size_t kPieceSize = 1 << 20;

constexpr const char* kConvertedSuffix = ".enc";

using PieceFn = std::function<bool(std::string_view piece, bool atStart, std::size_t firstLine)>;

// Calls each for the pieces of the file in order; false when the file
// cannot be read (errno set) or each said stop (*stopped set).
bool ForEachPiece(const std::string& path, const PieceFn& each, bool* stopped) {
  *stopped = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string buffer;
  std::size_t line = 1;
  bool atStart = true;
  bool end = false;
  while (!end) {
    const std::size_t had = buffer.size();
    buffer.resize(had + kPieceSize);
    ssize_t got = 0;
    do {
      got = ::read(fd, buffer.data() + had, kPieceSize);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      const int saved = errno;
      ::close(fd);
      errno = saved;
      return false;
    }
    buffer.resize(had + static_cast<std::size_t>(got));
    end = got == 0;
    const std::size_t lastFeed = buffer.rfind('\n');
    if (!end && lastFeed == std::string::npos) continue;  // a long line: read on
    const std::size_t cut = end ? buffer.size() : lastFeed + 1;
    if (cut == 0 && !atStart) break;
    const std::string_view piece(buffer.data(), cut);
    if (!each(piece, atStart, line)) {
      ::close(fd);
      *stopped = true;
      return false;
    }
    line += static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
    atStart = false;
    buffer.erase(0, cut);
  }
  ::close(fd);
  return true;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

std::unique_ptr<const zamwp_text::CharacterLayer> LayerFor(unsigned codePage, const std::string& path) {
  std::string why;
  auto layer = zamwp_text::CharacterLayer::Create(codePage, &why);
  if (layer == nullptr) ReportFailure(path, why);
  return layer;
}

using Convert = std::function<bool(std::string_view piece, bool atStart, std::size_t firstLine, std::string* out,
                                   zamwp_text::EncodingError* error)>;

// Converts name in folder piece by piece into a new file that then takes
// its name. On a conversion error, report is called and nothing changes.
int ConvertFile(const std::string& user, PrivateFolder* folder, const std::string& name, const Convert& convert,
                const std::function<void(const zamwp_text::EncodingError&)>& report) {
  const std::string path = folder->File(name);
  const std::string convertedName = name + kConvertedSuffix;
  const std::string converted = folder->File(convertedName);
  folder->Track(convertedName);
  const int fd = ::open(converted.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    ReportFailure(user, "cannot write in the folder " + folder->path() + ": " + std::strerror(errno));
    return kExitFailed;
  }
  std::string out;
  zamwp_text::EncodingError error;
  bool writeFailed = false;
  bool stopped = false;
  const bool read = ForEachPiece(
      path,
      [&](std::string_view piece, bool atStart, std::size_t firstLine) {
        if (!convert(piece, atStart, firstLine, &out, &error)) return false;
        writeFailed = !WriteAll(fd, out);
        return !writeFailed;
      },
      &stopped);
  const int readErrno = errno;
  const bool closed = ::close(fd) == 0;
  if (!read || !closed) {
    ::unlink(converted.c_str());
    if (!stopped) {
      ReportFailure(user, std::string("cannot be read: ") + std::strerror(readErrno));
    } else if (writeFailed || !closed) {
      ReportFailure(user, "cannot write in the folder " + folder->path() + ": " + std::strerror(errno));
    } else {
      report(error);
    }
    return kExitFailed;
  }
  // A new file on the name: the staged name may be a link to the user's file.
  if (!MoveOnto(converted, path)) {
    ReportFailure(user, "cannot write in the folder " + folder->path() + ": " + std::strerror(errno));
    ::unlink(converted.c_str());
    return kExitFailed;
  }
  return kExitOk;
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

int EncodeWrittenText(const Options& options, const std::string& document, PrivateFolder* folder,
                      const std::string& name) {
  // The code page is the form to write unless UTF-8 is asked for by name.
  if (options.encoding != TextEncoding::Utf8) return kExitOk;
  const auto layer = LayerFor(options.codePage, document);
  if (layer == nullptr) return kExitFailed;
  return ConvertFile(
      document, folder, name,
      [&](std::string_view piece, bool, std::size_t firstLine, std::string* out, zamwp_text::EncodingError* error) {
        return layer->ToUtf8(piece, out, error, firstLine);
      },
      [&](const zamwp_text::EncodingError& error) {
        ReportFailure(document, "its tagged text cannot be written in UTF-8: line " + std::to_string(error.line) +
                                    ", column " + std::to_string(error.column) + ": " + error.what +
                                    "; convert it with --encoding cp");
      });
}

int DecodeStagedText(const Options& options, const std::string& text, PrivateFolder* folder, const std::string& name) {
  bool utf8 = options.encoding == TextEncoding::Utf8;
  const bool detect = options.encoding == TextEncoding::Auto || !options.encodingGiven;
  if (!utf8 && detect) {
    zamwp_text::Utf8Scan scan;
    bool stopped = false;
    const bool read = ForEachPiece(
        folder->File(name),
        [&](std::string_view piece, bool atStart, std::size_t) {
          scan.Add(piece, atStart);
          return true;
        },
        &stopped);
    if (!read) {
      ReportFailure(text, std::string("cannot be read: ") + std::strerror(errno));
      return kExitFailed;
    }
    if (scan.LooksLikeUtf8()) {
      if (options.encoding == TextEncoding::Auto) {
        utf8 = true;
      } else if (options.codePage != 932) {
        const std::string cp = std::to_string(options.codePage);
        ReportFailure(text, "is in UTF-8, not in code page " + cp +
                                "; convert it with --encoding utf-8 (or, if it really is in code page " + cp +
                                ", with --encoding cp)");
        return kExitFailed;
      }
    }
  }
  if (!utf8) return kExitOk;
  const auto layer = LayerFor(options.codePage, text);
  if (layer == nullptr) return kExitFailed;
  return ConvertFile(
      text, folder, name,
      [&](std::string_view piece, bool atStart, std::size_t firstLine, std::string* out,
          zamwp_text::EncodingError* error) { return layer->FromUtf8(piece, out, error, firstLine, atStart); },
      [&](const zamwp_text::EncodingError& error) {
        std::fprintf(stderr, "%s:%zu:%zu: error: %s\n", text.c_str(), error.line, error.column, error.what.c_str());
      });
}

}  // namespace zamwp_cli
