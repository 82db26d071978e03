#include "encoding.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "batch/paths.h"
#include "codepages.h"
#include "files.h"
#include "unicode/encoding.h"

namespace zamwp_cli {

namespace {

// Texts are converted in pieces of about this size, each ending at a line
// feed, so that memory stays flat however large the text.
constexpr std::size_t kPieceSize = 1 << 20;

constexpr const char* kConvertedSuffix = ".enc";

// The check reads a text in the code page in blocks of this size.
constexpr std::size_t kCheckBlock = 1 << 16;

// Whether a text read in the code page is tested for UTF-8 first: with
// auto, and where no encoding was given (to refuse one that plainly is).
bool TestsForUtf8(const Options& options) { return options.encoding == TextEncoding::Auto || !options.encodingGiven; }

using PieceFn = std::function<bool(std::string_view piece, bool atStart, std::size_t offset)>;

// Calls each for the pieces of the file in order; false when the file
// cannot be read (errno set) or each said stop (*stopped set).
bool ForEachPiece(const std::string& path, const PieceFn& each, bool* stopped) {
  *stopped = false;
  const int fd = zamwp::batch::OpenPath(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Not zeroed: every byte used is read first.
  std::size_t capacity = kPieceSize;
  std::unique_ptr<char[]> buffer(new char[capacity]);
  std::size_t held = 0;
  std::size_t offset = 0;
  bool atStart = true;
  for (bool end = false; !end;) {
    if (held == capacity) {  // a line longer than the buffer: make room
      std::unique_ptr<char[]> larger(new char[capacity * 2]);
      std::memcpy(larger.get(), buffer.get(), held);
      buffer = std::move(larger);
      capacity *= 2;
    }
    ssize_t got = 0;
    do {
      got = ::read(fd, buffer.get() + held, capacity - held);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      const int saved = errno;
      ::close(fd);
      errno = saved;
      return false;
    }
    held += static_cast<std::size_t>(got);
    end = got == 0;
    const std::string_view all(buffer.get(), held);
    const std::size_t lastFeed = all.rfind('\n');
    if (!end && (held < capacity || lastFeed == std::string_view::npos)) continue;
    const std::size_t cut = end ? held : lastFeed + 1;
    if (cut == 0 && !atStart) break;
    if (!each(all.substr(0, cut), atStart, offset)) {
      ::close(fd);
      *stopped = true;
      return false;
    }
    offset += cut;
    atStart = false;
    std::memmove(buffer.get(), buffer.get() + cut, held - cut);
    held -= cut;
  }
  ::close(fd);
  return true;
}

// The line feeds in the file before offset: the lines of the pieces before
// an error, counted only when there is one.
std::size_t LinesBefore(const std::string& path, std::size_t offset) {
  std::size_t lines = 0;
  bool stopped = false;
  ForEachPiece(
      path,
      [&](std::string_view piece, bool, std::size_t at) {
        if (at >= offset) return false;
        piece = piece.substr(0, offset - at);
        lines += static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
        return true;
      },
      &stopped);
  return lines;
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

using Convert =
    std::function<bool(std::string_view piece, bool atStart, std::string* out, zamwp_text::EncodingError* error)>;

// Converts name in folder piece by piece into a new file that then takes
// its name. On a conversion error, report is called and nothing changes.
int ConvertFile(const std::string& user, PrivateFolder* folder, const std::string& name, const Convert& convert,
                const std::function<void(const zamwp_text::EncodingError&)>& report) {
  const std::string path = folder->File(name);
  const std::string convertedName = name + kConvertedSuffix;
  const std::string converted = folder->File(convertedName);
  folder->Track(convertedName);
  const int fd = zamwp::batch::OpenPath(converted, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    ReportFailure(user, "cannot write in the folder " + folder->path() + ": " + std::strerror(errno));
    return kExitFailed;
  }
  std::string out;
  zamwp_text::EncodingError error;
  std::size_t errorPiece = 0;
  bool writeFailed = false;
  bool stopped = false;
  const bool read = ForEachPiece(
      path,
      [&](std::string_view piece, bool atStart, std::size_t offset) {
        errorPiece = offset;
        if (!convert(piece, atStart, &out, &error)) return false;
        writeFailed = !WriteAll(fd, out);
        return !writeFailed;
      },
      &stopped);
  const int readErrno = errno;
  const bool closed = ::close(fd) == 0;
  if (!read || !closed) {
    zamwp::batch::UnlinkPath(converted);
    if (!stopped) {
      ReportFailure(user, std::string("cannot be read: ") + std::strerror(readErrno));
    } else if (writeFailed || !closed) {
      ReportFailure(user, "cannot write in the folder " + folder->path() + ": " + std::strerror(errno));
    } else {
      error.line += LinesBefore(path, errorPiece);
      report(error);
    }
    return kExitFailed;
  }
  // A new file on the name: the staged name may be a link to the user's file.
  if (!MoveOnto(converted, path)) {
    ReportFailure(user, "cannot write in the folder " + folder->path() + ": " + std::strerror(errno));
    zamwp::batch::UnlinkPath(converted);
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
  const CodePage* page = FindCodePage(options.codePage);
  if (page != nullptr && !page->table && options.encoding != TextEncoding::Utf8) {
    return "zamwp has no character table for code page " + std::to_string(options.codePage) + "; --codepage takes " +
           CodePageList() + ", and with --encoding utf-8 also " + CodePageList(false);
  }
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
  zamwp_text::CharacterLayer::PieceState state;
  return ConvertFile(
      document, folder, name,
      [&](std::string_view piece, bool atStart, std::string* out, zamwp_text::EncodingError* error) {
        state.atStart = atStart;
        return layer->ToUtf8(piece, out, error, &state);
      },
      [&](const zamwp_text::EncodingError& error) {
        ReportFailure(document, "its tagged text cannot be written in UTF-8: line " + std::to_string(error.line) +
                                    ", column " + std::to_string(error.column) + ": " + error.what +
                                    "; convert it with --encoding cp");
      });
}

namespace {

// A text found to be UTF-8 without --encoding utf-8: auto takes it; a
// single-byte code page refuses it (reported), since read as that code page
// its letters would be garbled. False when refused.
bool TakeFoundUtf8(const Options& options, const std::string& text, bool* utf8) {
  if (options.encoding == TextEncoding::Auto) {
    *utf8 = true;
  } else if (options.codePage != 932) {
    const std::string cp = std::to_string(options.codePage);
    ReportFailure(text, "is in UTF-8, not in code page " + cp +
                            "; convert it with --encoding utf-8 (or, if it really is in code page " + cp +
                            ", with --encoding cp)");
    return false;
  }
  return true;
}

}  // namespace

int DecodeStagedText(const Options& options, const std::string& text, PrivateFolder* folder, const std::string& name,
                     const bool* utf8Found) {
  bool utf8 = options.encoding == TextEncoding::Utf8;
  const bool detect = TestsForUtf8(options);
  if (!utf8 && detect && utf8Found != nullptr) {
    utf8 = *utf8Found;
  } else if (!utf8 && detect) {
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
    if (scan.LooksLikeUtf8() && !TakeFoundUtf8(options, text, &utf8)) return kExitFailed;
  }
  if (!utf8) return kExitOk;
  const auto layer = LayerFor(options.codePage, text);
  if (layer == nullptr) return kExitFailed;
  zamwp_text::CharacterLayer::PieceState state;
  return ConvertFile(
      text, folder, name,
      [&](std::string_view piece, bool atStart, std::string* out, zamwp_text::EncodingError* error) {
        state.atStart = atStart;
        return layer->FromUtf8(piece, out, error, &state);
      },
      [&](const zamwp_text::EncodingError& error) {
        PrintErr("%s:%zu:%zu: error: %s\n", text.c_str(), error.line, error.column, error.what.c_str());
      });
}

TextRead ReadTextForCheck(const Options& options, const std::string& path,
                          const std::function<void(std::string_view)>& take, const std::function<void()>& restart,
                          bool* utf8Read) {
  bool utf8 = options.encoding == TextEncoding::Utf8;
  const bool detect = TestsForUtf8(options);
  bool stopped = false;
  if (!utf8 && detect) {
    // The test reads the text once, and the check takes it as it is read
    // while the text does not look like UTF-8 (most texts never do: their
    // first byte that is no UTF-8 decides). Once it does, the check waits
    // for the end of the test and takes the rest from where it stopped.
    // 932 reads a text that looks like UTF-8 in its code page all the same.
    const bool anyway = options.encoding != TextEncoding::Auto && options.codePage == 932;
    zamwp_text::Utf8Scan scan;
    bool taking = true;
    std::size_t taken = 0;
    const auto each = [&](std::string_view piece, bool atStart, std::size_t) {
      scan.Add(piece, atStart);
      taking = taking && (anyway || !scan.LooksLikeUtf8());
      if (!taking) return true;
      // In blocks, as the file is read without the test.
      for (std::size_t at = 0; at < piece.size(); at += kCheckBlock) take(piece.substr(at, kCheckBlock));
      taken += piece.size();
      return true;
    };
    if (!ForEachPiece(path, each, &stopped)) return TextRead::Unreadable;
    if (scan.LooksLikeUtf8() && !TakeFoundUtf8(options, path, &utf8)) return TextRead::Refused;
    *utf8Read = utf8;
    if (!utf8) {
      if (!taking && !ReadFileBlocks(path, static_cast<off_t>(taken), take)) return TextRead::Unreadable;
      return TextRead::Ok;
    }
    if (taken != 0) restart();
  }
  *utf8Read = utf8;
  if (!utf8) return ReadFileBlocks(path, 0, take) ? TextRead::Ok : TextRead::Unreadable;
  const auto layer = LayerFor(options.codePage, path);
  if (layer == nullptr) return TextRead::Refused;
  zamwp_text::CharacterLayer::PieceState state;
  std::string codePageText;
  zamwp_text::EncodingError error;
  std::size_t errorPiece = 0;
  const bool read = ForEachPiece(
      path,
      [&](std::string_view piece, bool atStart, std::size_t offset) {
        state.atStart = atStart;
        errorPiece = offset;
        if (!layer->FromUtf8(piece, &codePageText, &error, &state)) return false;
        take(codePageText);
        return true;
      },
      &stopped);
  if (read) return TextRead::Ok;
  if (!stopped) return TextRead::Unreadable;
  error.line += LinesBefore(path, errorPiece);
  PrintErr("%s:%zu:%zu: error: %s\n", path.c_str(), error.line, error.column, error.what.c_str());
  return TextRead::Refused;
}

std::optional<TextRead> CheckLargeText(const Options& options, const std::string& path,
                                       const zamwp_text::CheckOptions& check, const zamwp_text::DiagnosticSink& sink,
                                       zamwp_text::CheckTotals* totals) {
  // A part of the text for each thread, of 8 MiB at least: below that the
  // threads cost more than they save.
  constexpr std::size_t kPartBytes = std::size_t{8} << 20;
  constexpr std::size_t kMostThreads = 4;
  if (options.encoding == TextEncoding::Utf8) return std::nullopt;
  const int fd = zamwp::batch::OpenPath(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const std::unique_ptr<const int, void (*)(const int*)> closing(&fd, [](const int* d) { ::close(*d); });
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto size = static_cast<std::size_t>(st.st_size);
  const std::size_t threads = std::min(
      {kMostThreads, static_cast<std::size_t>(std::max(1u, std::thread::hardware_concurrency())), size / kPartBytes});
  if (threads < 2) return std::nullopt;
  if (TestsForUtf8(options)) {
    // Most texts tell at their first byte of 0x80 or more that they are no UTF-8.
    zamwp_text::Utf8Scan scan;
    bool stopped = false;
    const bool read = ForEachPiece(
        path,
        [&](std::string_view piece, bool atStart, std::size_t) {
          scan.Add(piece, atStart);
          return !scan.Decided();
        },
        &stopped);
    if ((!read && !stopped) || scan.LooksLikeUtf8()) return std::nullopt;
  }
  std::atomic<int> failure{0};
  const auto source = [&](std::size_t offset, const std::function<bool(std::string_view)>& take) {
    std::unique_ptr<char[]> block(new char[kCheckBlock]);
    for (;;) {
      const ssize_t got = ::pread(fd, block.get(), kCheckBlock, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        failure = errno;
        return false;
      }
      if (got == 0 || !take(std::string_view(block.get(), static_cast<std::size_t>(got)))) return true;
      offset += static_cast<std::size_t>(got);
    }
  };
  const std::optional<zamwp_text::CheckTotals> found = zamwp_text::CheckOnThreads(check, size, source, threads, sink);
  if (!found) {
    errno = failure;
    return TextRead::Unreadable;
  }
  *totals = *found;
  return TextRead::Ok;
}

}  // namespace zamwp_cli
