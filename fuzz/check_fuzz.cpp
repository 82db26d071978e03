// The checker and the reader of tagged text on arbitrary bytes: neither may
// fail, the reader's pieces must cover the text in order, every message
// must stand at a place inside the text, the text given in parts and the
// text checked on several threads must give what it gives whole, and a
// text the checker finds no error in must convert back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/checker.h"
#include "fuzz_support.h"
#include "reader/tagged_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const zf::Env env = zf::EnvFromByte(data[size - 1]);
  const std::string_view text(reinterpret_cast<const char*>(data), size - 1);
  // The reader takes its lead bytes from the host, as the backward run does.
  zf::Prepare(env);

  const zamwp_text::TaggedText read(text, env.doubleByte);
  std::size_t at = 0;
  for (const zamwp_text::Piece& p : read.pieces()) {
    if (p.offset != at || p.consumed < p.length || p.offset + p.consumed > text.size())
      zf::Finding("the reader's pieces do not cover the text in order", 0, text);
    at = p.offset + p.consumed;
  }
  if (at != text.size() && read.cutEntry() == zamwp_text::kNoPiece)
    zf::Finding("the reader stopped before the end of the text", 0, text);

  zamwp_text::CheckOptions options;
  options.codePage = env.doubleByte ? 932 : env.codePage;
  const std::vector<zamwp_text::Diagnostic> found = zamwp_text::CheckTaggedText(text, options);
  // Parts of a size the input chooses (the bits of its last byte that the
  // environment leaves): 1 to 24 bytes, or about the reader's look-ahead,
  // so that cuts fall inside tags, line ends and pairs.
  const std::size_t choice = data[size - 1] >> 3;
  const std::size_t partSize = choice < 24 ? choice + 1 : zamwp_text::PieceReader::kReadAhead - 4 + (choice - 24);
  std::vector<zamwp_text::Diagnostic> parted;
  {
    zamwp_text::TextCheck check(options, [&](zamwp_text::Diagnostic&& d) { parted.push_back(std::move(d)); });
    for (std::size_t at = 0; at < text.size(); at += partSize) check.Add(text.substr(at, partSize));
    check.Finish();
  }
  const auto same = [](const zamwp_text::Diagnostic& a, const zamwp_text::Diagnostic& b) {
    return a.severity == b.severity && a.position.line == b.position.line && a.position.column == b.position.column &&
           a.message == b.message;
  };
  if (!std::equal(found.begin(), found.end(), parted.begin(), parted.end(), same))
    zf::Finding("the text in parts gives other diagnostics than the whole text", 0, text);

  // On two to four threads, the text read from any place in blocks of the
  // parts' size.
  std::vector<zamwp_text::Diagnostic> threaded;
  const auto source = [&](std::size_t offset, const std::function<bool(std::string_view)>& take) {
    for (std::size_t at = offset; at < text.size(); at += partSize) {
      if (!take(text.substr(at, partSize))) break;
    }
    return true;
  };
  const auto totals = zamwp_text::CheckOnThreads(options, text.size(), source, 2 + choice % 3,
                                                 [&](zamwp_text::Diagnostic&& d) { threaded.push_back(std::move(d)); });
  if (!totals || !std::equal(found.begin(), found.end(), threaded.begin(), threaded.end(), same))
    zf::Finding("the text checked on several threads gives other diagnostics than in one pass", 0, text);

  bool errors = false;
  for (const zamwp_text::Diagnostic& d : found) {
    const zamwp_text::Position end = read.PositionOf(text.size());
    if (d.message.empty() || d.position.line < 1 || d.position.column < 1 || d.position.line > end.line)
      zf::Finding("a message without a place in the text", 0, text);
    errors = errors || d.severity == zamwp_text::Severity::Error;
  }
  if (!errors && zf::CheckedBackward(text, env).rc != 0)
    zf::Finding("a text the checker passes does not convert back", 0, text);
  return 0;
}
