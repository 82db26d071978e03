#include "check/locate.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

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

// Whether the text of the code with text that holds offset converts to
// more bytes than a code holds: its text alone goes through the same steps.
bool InsideTooLongCode(const std::string& text, std::size_t offset, const std::string& scratchPath) {
  const TaggedText read(text, _dbcs_cp == 1);
  const Piece* holder = nullptr;
  for (const Piece& p : read.pieces()) {
    if (p.offset >= offset) break;
    if (p.kind != PieceKind::Tag || p.role != TagRole::Start) continue;
    const std::size_t end = p.partner == kNoPiece ? text.size() : read.pieces()[p.partner].offset;
    if (end >= offset) holder = &p;
  }
  if (holder == nullptr) return false;
  const std::size_t from = holder->offset + holder->consumed;
  const std::size_t to = holder->partner == kNoPiece ? text.size() : read.pieces()[holder->partner].offset;
  const std::string input = scratchPath + ".text";
  std::error_code error;
  {
    std::FILE* file = std::fopen(input.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data() + from, 1, to - from, file) == to - from;
    if (std::fclose(file) != 0 || !written) {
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
  if (stop.rc != WP_ERR_CORRUPT) return stop;
  std::string text;
  if (std::FILE* file = std::fopen(textPath.c_str(), "rb")) {
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) != 0;) text.append(buffer, n);
    std::fclose(file);
  }
  stop.tooLong = InsideTooLongCode(text, stop.offset, scratchPath);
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
