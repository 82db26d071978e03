#include "check/locate.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "backward/backward.h"
#include "charsets/charsets.h"
#include "reader/tagged_reader.h"
#include "stream/context.h"
#include "zamhost.h"

namespace zamwp_text {

namespace {

// The context of the steps, from the host as a run takes it, given back
// with its files on every path.
class StepContext {
 public:
  StepContext() {
    void* block = nullptr;
    // The host gives a zeroed block and a nonzero result, or nothing.
    if (UtlAlloc(&block, 0, sizeof(WpContext), 1) != 0 && block != nullptr) context_ = static_cast<WpContext*>(block);
  }
  ~StepContext() {
    if (context_ == nullptr) return;
    if (context_->inputFile != 0) static_cast<void>(UtlClose(context_->inputFile, 0));
    if (context_->outputFile != 0) static_cast<void>(UtlClose(context_->outputFile, 0));
    WpReleaseContextBuffers(context_);
    void* block = context_;
    static_cast<void>(UtlAlloc(&block, 0, 0, UTL_FREE));
  }
  StepContext(const StepContext&) = delete;
  StepContext& operator=(const StepContext&) = delete;
  WpContext* get() const { return context_; }

 private:
  WpContext* context_ = nullptr;
};

// Runs the backward steps over the file at inputPath into outputPath as a
// run does, with the host's current settings; the context is left as the
// steps left it, for the caller to read.
std::uint16_t RunSteps(WpContext* context, const std::string& inputPath, const std::string& outputPath) {
  WpInitContext(context, nullptr, nullptr);
  std::error_code error;
  const auto size = std::filesystem::file_size(inputPath, error);
  if (error || size > 0x7FFFFFFFu) return WP_ERR_TOO_LARGE;
  std::uint16_t action = 0;
  std::uint16_t rc =
      UtlOpen(inputPath.c_str(), &context->inputFile, &action, 0, 0x80, UTL_OPEN_EXISTING, UTL_MODE_READ, 0, 1);
  if (rc == WP_RC_OK) {
    rc = UtlOpen(outputPath.c_str(), &context->outputFile, &action, 0, 0x80, UTL_OPEN_REPLACE, UTL_MODE_WRITE, 0, 1);
  }
  if (rc != WP_RC_OK) return rc;
  context->inputLeft = static_cast<std::int32_t>(size);
  context->inputSize = static_cast<std::int32_t>(size);
  initdbcs();
  context->dbcsHost = _dbcs_cp == 1;
  context->keyboardCodePage = GetKBCodePage();
  WpSelectCharMap(context, context->keyboardCodePage);
  while (rc == WP_RC_OK) {
    if (!context->dbcsHost) WpBackwardPlainText(context);
    WpRowSlot slot = nullptr;
    rc = WpBackwardStep(context, &slot);
  }
  if (rc == WP_RC_EOF) rc = WpFlushOutput(context);
  return rc;
}

// Calls each for the bytes of the file at path in order, in blocks; false
// when it cannot be read or each says stop.
template <typename Each>
bool ForEachBlock(const std::string& path, std::size_t from, Each each) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bool ok = from == 0 || std::fseek(file, static_cast<long>(from), SEEK_SET) == 0;
  std::array<char, 65536> block;
  for (std::size_t n; ok && (n = std::fread(block.data(), 1, block.size(), file)) != 0;) {
    ok = each(std::string_view(block.data(), n));
  }
  ok = ok && std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

// The line and column of offset in the file at path (its end, if shorter).
bool PositionInFile(const std::string& path, std::size_t offset, Position* position) {
  std::size_t at = 0;
  *position = Position{};
  std::size_t lineStart = 0;
  const bool read = ForEachBlock(path, 0, [&](std::string_view block) {
    const std::size_t n = std::min(block.size(), offset - at);
    for (std::size_t k = block.find('\n'); k < n; k = block.find('\n', k + 1)) {
      ++position->line;
      lineStart = at + k + 1;
    }
    at += n;
    return at < offset;
  });
  position->column = at - lineStart + 1;
  return read || at == offset;
}

// The code with text that holds offset, as the reader finds it: where its
// text starts, and where its end tag (or the text) ends it.
bool FindHolder(const std::string& path, std::size_t offset, std::size_t* from, std::size_t* to) {
  struct Open {
    std::size_t index;
    std::size_t textStart;
  };
  PieceStream stream(_dbcs_cp == 1);
  std::vector<Open> open;
  bool fixed = false;  // the pieces before offset are read
  bool found = false;
  std::size_t holder = kNoPiece;
  // False when nothing more need be read.
  const auto take = [&]() {
    for (Piece p; stream.Next(&p);) {
      const std::size_t index = stream.reader().count() - 1;
      if (!fixed && p.offset >= offset) {
        fixed = true;
        if (open.empty()) return false;
        holder = open.back().index;
        *from = open.back().textStart;
      }
      if (fixed) {
        if (p.kind == PieceKind::Tag && p.role == TagRole::End && p.partner == holder) {
          *to = p.offset;
          found = true;
          return false;
        }
        continue;
      }
      if (p.kind == PieceKind::Tag && p.role == TagRole::Start) open.push_back({index, p.offset + p.consumed});
      if (p.kind == PieceKind::Tag && p.role == TagRole::End && !open.empty()) open.pop_back();
    }
    return true;
  };
  std::size_t size = 0;
  const bool read = ForEachBlock(path, 0, [&](std::string_view block) {
    size += block.size();
    stream.Add(block);
    return take();
  });
  if (!read || found) return found;
  stream.Finish();
  take();
  if (found) return true;
  if (!fixed) {
    // Every piece stands before offset: the innermost code still open holds it.
    if (open.empty()) return false;
    *from = open.back().textStart;
  } else if (holder == kNoPiece) {
    return false;
  }
  *to = size;
  return true;
}

// Whether the text of the code with text that holds offset converts to
// more bytes than a code holds: its text alone goes through the same steps.
bool InsideTooLongCode(const std::string& textPath, std::size_t offset, const std::string& scratchPath) {
  std::size_t from = 0;
  std::size_t to = 0;
  if (!FindHolder(textPath, offset, &from, &to)) return false;
  const std::string input = scratchPath + ".text";
  std::error_code error;
  {
    std::FILE* file = std::fopen(input.c_str(), "wb");
    if (file == nullptr) return false;
    std::size_t left = to - from;
    const bool copied = ForEachBlock(textPath, from, [&](std::string_view block) {
      const std::size_t n = std::min(block.size(), left);
      left -= n;
      return std::fwrite(block.data(), 1, n, file) == n && left != 0;
    });
    if (std::fclose(file) != 0 || (!copied && left != 0)) {
      std::filesystem::remove(input, error);
      return false;
    }
  }
  StepContext hold;
  bool tooLong = false;
  if (hold.get() != nullptr) {
    const std::uint16_t rc = RunSteps(hold.get(), input, scratchPath);
    static_cast<void>(UtlClose(hold.get()->outputFile, 0));
    hold.get()->outputFile = 0;
    const auto size = std::filesystem::file_size(scratchPath, error);
    tooLong = rc == WP_ERR_CORRUPT || (!error && size > WP_MAX_CODE_DATA);
  }
  std::filesystem::remove(input, error);
  std::filesystem::remove(scratchPath, error);
  return tooLong;
}

}  // namespace

BackwardStop LocateBackwardStop(const std::string& textPath, const std::string& scratchPath) {
  BackwardStop stop;
  {
    StepContext hold;
    WpContext* context = hold.get();
    if (context == nullptr) {
      stop.rc = WP_ERR_MEMORY;
      return stop;
    }
    stop.rc = RunSteps(context, textPath, scratchPath);
    const std::int64_t at = WpReaderPosition(context);
    stop.offset = at > 0 ? static_cast<std::size_t>(at) : 0;
    stop.atEnd = context->inputLeft == 0 && context->readAvailable == 0 && context->pushCount == 0;
    const std::size_t n = strnlen(context->tagBuffer, WP_TAG_BUFFER_SIZE);
    if (n != 0 && context->tagBuffer[0] == '[') stop.tag.assign(context->tagBuffer, n);
  }
  std::error_code error;
  std::filesystem::remove(scratchPath, error);
  if (stop.rc == 0) return stop;
  stop.located = PositionInFile(textPath, stop.offset, &stop.position);
  if (stop.rc != WP_ERR_CORRUPT) return stop;
  stop.tooLong = InsideTooLongCode(textPath, stop.offset, scratchPath);
  return stop;
}

std::string DescribeBackwardStop(const BackwardStop& stop) {
  std::string tag = stop.tag.size() > 40 ? stop.tag.substr(0, 30) + "...]" : stop.tag;
  const std::string at = tag.empty() ? "" : " at the tag " + tag;
  if (stop.tooLong) {
    return "the conversion back stopped here, inside a code" + (tag.empty() ? std::string() : " opened by " + tag) +
           " whose text is too long: one code holds at most " + std::to_string(WP_MAX_CODE_DATA) +
           " bytes; shorten its text or split it into two";
  }
  switch (stop.rc) {
    case WP_ERR_CORRUPT:
      if (stop.atEnd) {
        return "the text ends inside a code" + (tag.empty() ? std::string() : " opened by " + tag) +
               ": its end tag is missing; put it back where the code's text ends";
      }
      return "the conversion back stopped here" + at +
             ": a code's text or bytes do not fit together; compare this place with the original tagged text";
    case WP_ERR_MEMORY: return "the conversion back stopped here" + at + ": out of memory";
    default: return "the conversion back stopped here" + at + " (code " + std::to_string(stop.rc) + ")";
  }
}

}  // namespace zamwp_text
