/*
 * Judges from at most the first 4096 bytes of a file whether to-doc can take it, and words the
 * refusal the user reads. NotTaggedText runs its tests in a fixed order, signatures of other
 * formats first, then the header line, then zero bytes, and the first match decides the sentence.
 * TaggedTextForDocument asks the same question from the other side, and both quote paths with
 * ShellWord in the commands they suggest.
 */
#include "inputs.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "batch/paths.h"

namespace zamwp_cli {

namespace {

// Enough to see the header line and to tell text from binary data.
constexpr std::size_t kLookAt = 4096;

// Folds only A to Z, so the result does not depend on the locale. The length test must come first:
// std::equal walks the whole prefix and would read past a shorter text.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(p) == lower(t);
  });
}

}  // namespace

std::string ShellWord(const std::string& path) {
  const bool plain = !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("._-/+,=@%", c) != nullptr;
  });
  if (plain) return path;
  std::string word = "'";
  for (const char c : path) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
      // added and the quoting reopened: it's becomes 'it'\''s'.
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word + "'";
}

std::string NotTaggedText(const std::string& path, bool utf8) {
  const int fd = zamwp::batch::OpenPath(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};  // the run reports what it cannot read
  std::array<char, kLookAt> block{};
  std::size_t got = 0;
  // A read may return fewer bytes than asked, so the loop goes on until the block is full, the
  // file ends or an error other than an interrupted call stops it.
  while (got < block.size()) {
    const ssize_t n = ::read(fd, block.data() + got, block.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  std::string_view head(block.data(), got);
  const std::string tagged = "to-doc converts the tagged text that 'zamwp to-text DOCUMENT' writes";
  if (head.empty()) return "is empty, not tagged text: " + tagged;
  if (head.substr(0, 4) == std::string_view("\xFFWPC", 4)) {
    return "is a WordPerfect document, not tagged text: run 'zamwp to-text " + ShellWord(path) + "'";
  }
  // Windows Notepad's "Unicode": UTF-16 with its byte-order mark.
  if (head.substr(0, 2) == "\xFF\xFE" || head.substr(0, 2) == "\xFE\xFF") {
    return "is in UTF-16 (an editor saved it as \"Unicode\"), not tagged text: save it again as UTF-8 and convert "
           "it with --encoding utf-8";
  }
  if (head.substr(0, 3) == "\xEF\xBB\xBF") {
    if (!utf8) {
      return "begins with a byte-order mark: an editor saved it in UTF-8; convert it with --encoding utf-8 (or "
             "save it again without the mark, in the code page it was written in)";
    }
    head.remove_prefix(3);
  }
  // Tagged text may hold a zero byte (the raw bytes of an extended character
  // in an index entry), so only a file without the header line is binary.
  if (StartsWithNoCase(head, "[WPDOCHEAD:") || StartsWithNoCase(head, "[WPSDOCHEAD:")) return {};
  if (const std::size_t zero = head.find('\0'); zero != std::string_view::npos) {
    return "is a binary file, not tagged text (it holds a zero byte at byte " + std::to_string(zero) + "): " + tagged;
  }
  return "is not tagged text of zamwp: it does not begin with the [WPDOCHEAD:...] line that "
         "'zamwp to-text' writes; keep the first lines of the tagged text as they were";
}

std::string TaggedTextForDocument(const std::string& path) {
  // utf8 is set so that a text with a byte-order mark is recognised too.
  if (!NotTaggedText(path, true).empty()) return {};
  return "is tagged text, not a WordPerfect document; convert it back with: zamwp to-doc " + ShellWord(path);
}

}  // namespace zamwp_cli
