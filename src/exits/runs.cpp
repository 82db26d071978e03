#include "exits/runs.h"

#include <array>
#include <cstring>

#include "backward/backward.h"
#include "charsets/charsets.h"
#include "codes/code_table.h"
#include "forward/forward.h"

namespace {

// Releases the context and what it holds on every path of a run.
struct ContextHold {
  WpContext* context = nullptr;
  ~ContextHold() {
    if (context == nullptr) return;
    WpReleaseContextBuffers(context);
    void* block = context;
    UtlAlloc(&block, 0, 0, UTL_FREE);
  }
};

std::uint16_t AllocateContext(ContextHold* hold) {
  void* block = nullptr;
  if (UtlAlloc(&block, 0, sizeof(WpContext), 1) == 0 || block == nullptr) return WP_ERR_MEMORY;
  hold->context = static_cast<WpContext*>(block);
  return WP_RC_OK;
}

std::uint16_t OpenInput(const char* path, UtlHandle* handle) {
  std::uint16_t action = 0;
  return UtlOpen(path, handle, &action, 0, 0x80, UTL_OPEN_EXISTING, UTL_MODE_READ, 0, 1);
}

std::uint16_t OpenOutput(const char* path, UtlHandle* handle) {
  std::uint16_t action = 0;
  return UtlOpen(path, handle, &action, 0, 0x80, UTL_OPEN_REPLACE, UTL_MODE_WRITE, 0, 1);
}

std::uint16_t QuerySize(WpContext* context) {
  std::array<std::uint8_t, 22> info{};
  const std::uint16_t rc = UtlQFileInfo(context->inputFile, 1, info.data(), 22, 1);
  if (rc != WP_RC_OK) return rc;
  const std::uint32_t size = static_cast<std::uint32_t>(info[12]) | (static_cast<std::uint32_t>(info[13]) << 8) |
                             (static_cast<std::uint32_t>(info[14]) << 16) |
                             (static_cast<std::uint32_t>(info[15]) << 24);
  // The reader counts in signed 32 bits.
  if (size > 0x7FFFFFFFu) return WP_ERR_TOO_LARGE;
  context->inputLeft = static_cast<std::int32_t>(size);
  context->inputSize = static_cast<std::int32_t>(size);
  return WP_RC_OK;
}

void CloseFiles(WpContext* context, std::uint16_t direction) {
  if (context->outputFile != 0) {
    UtlClose(context->outputFile, direction);
    context->outputFile = 0;
  }
  if (context->inputFile != 0) {
    UtlClose(context->inputFile, direction);
    context->inputFile = 0;
  }
}

bool SamePath(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// The host's settings, read once a run, into the context: the double-byte
// setting (after initdbcs where the run calls it) and the keyboard code
// page with its character table.
void TakeDoubleByteSetting(WpContext* context) { context->dbcsHost = _dbcs_cp == 1; }

void TakeCodePage(WpContext* context) {
  context->keyboardCodePage = GetKBCodePage();
  WpSelectCharMap(context, context->keyboardCodePage);
}

// Opens the input and the output and takes the input's size, each step only
// while the stop flag is clear.
std::uint16_t OpenRunFiles(WpContext* context, const char* inputPath, const char* outputPath, bool* outputOpened) {
  std::uint16_t rc = WP_RC_OK;
  if (!WpStopRequested(context)) rc = OpenInput(inputPath, &context->inputFile);
  if (rc == WP_RC_OK && !WpStopRequested(context)) {
    rc = OpenOutput(outputPath, &context->outputFile);
    *outputOpened = rc == WP_RC_OK;
  }
  if (rc == WP_RC_OK && !WpStopRequested(context)) rc = QuerySize(context);
  return rc;
}

}  // namespace

std::uint16_t WpMakeTempPath(const char* documentPath, char* destination, std::size_t size) {
  const std::size_t length = std::strlen(documentPath);
  // The result is at most four characters longer than the path.
  std::array<char, WP_PATH_SIZE + 8> copy{};
  if (length >= copy.size() - 5) return WP_ERR_PATH_TOO_LONG;
  std::memcpy(copy.data(), documentPath, length + 1);
  char* name = UtlGetFnameFromPath(copy.data());
  char* dot = std::strchr(name, '.');
  if (dot == nullptr) {
    dot = name + std::strlen(name);
    *dot = '.';
  }
  std::memcpy(dot + 1, "$$$", 4);
  if (std::strlen(copy.data()) + 1 > size) return WP_ERR_PATH_TOO_LONG;
  std::memcpy(destination, copy.data(), std::strlen(copy.data()) + 1);
  return WP_RC_OK;
}

void WpQueryDocumentName(const char* documentPath, char* destination) {
  // The host's object name: the folder above the document's directory,
  // a backslash, and the file name. Sized to the path, never cut.
  std::array<char, WP_PATH_SIZE + 8> objectName{};
  const std::size_t length = std::strlen(documentPath);
  destination[0] = '\0';
  if (length + 2 <= objectName.size()) {
    std::memcpy(objectName.data(), documentPath, length + 1);
    std::array<char, WP_PATH_SIZE + 8> copy = objectName;
    const char* fileName = UtlGetFnameFromPath(copy.data());
    UtlSplitFnameFromPath(objectName.data());
    UtlSplitFnameFromPath(objectName.data());
    const std::size_t used = std::strlen(objectName.data());
    if (used + 1 + std::strlen(fileName) + 1 <= objectName.size()) {
      objectName[used] = '\\';
      std::memcpy(objectName.data() + used + 1, fileName, std::strlen(fileName) + 1);
      DocQueryInfo2(objectName.data(), nullptr, nullptr, nullptr, nullptr, destination, nullptr, nullptr, 0);
    }
  }
  destination[WP_DOCUMENT_NAME_SIZE - 1] = '\0';
  if (destination[0] != '\0') {
    OemToCharA(destination, destination);
    return;
  }
  std::array<char, WP_PATH_SIZE + 8> copy{};
  const std::size_t keep = length < copy.size() - 1 ? length : copy.size() - 1;
  std::memcpy(copy.data(), documentPath, keep);
  const char* fileName = UtlGetFnameFromPath(copy.data());
  const std::size_t nameLength = std::strlen(fileName);
  const std::size_t n = nameLength < WP_DOCUMENT_NAME_SIZE - 1 ? nameLength : WP_DOCUMENT_NAME_SIZE - 1;
  std::memcpy(destination, fileName, n);
  destination[n] = '\0';
}

void WpReportError(std::uint16_t code, const char* documentName) {
  if (code < WP_ERR_FORMAT || code > WP_ERR_CORRUPT) return;
  const char* inserts[1] = {documentName};
  UtlError(code, 0, 1, inserts, 2);
}

std::uint16_t WpForwardRun(const char* documentPath, const char* tempPath, HWND progressWindow,
                           std::uint16_t* stopFlag) {
  ContextHold hold;
  std::uint16_t rc = AllocateContext(&hold);
  WpContext* context = hold.context;
  if (rc != WP_RC_OK) return rc;
  WpInitContext(context, progressWindow, stopFlag);
  WpQueryDocumentName(documentPath, context->documentName);
  TakeDoubleByteSetting(context);

  // A document named like its own temporary file would be emptied.
  if (!WpStopRequested(context) && SamePath(documentPath, tempPath)) rc = WP_ERR_INVALID_NAME;
  if (rc == WP_RC_OK && !WpStopRequested(context)) TakeCodePage(context);
  bool outputOpened = false;
  if (rc == WP_RC_OK) rc = OpenRunFiles(context, documentPath, tempPath, &outputOpened);
  if (rc == WP_RC_OK && !WpStopRequested(context)) {
    WpFileHeader header{};
    rc = WpConvertHeader(context, &header);
  }
  // The text that needs no step of its own goes in runs, which check the
  // stop flag after each step they take; the steps see the rest.
  // Double-byte text has rules of its own: no runs there.
  const bool textRuns = !context->dbcsDocument;
  while (rc == WP_RC_OK && !WpStopRequested(context)) {
    if (textRuns) {
      rc = WpForwardTextSteps(context, SIZE_MAX, true);
      if (rc != WP_RC_OK || WpStopRequested(context)) break;
    }
    rc = WpForwardStep(context);
  }
  if (rc == WP_RC_EOF && !WpStopRequested(context)) rc = WpFlushOutput(context);
  // Stopped after the output was opened: never a success with half a text.
  if (rc == WP_RC_OK && outputOpened && WpStopRequested(context)) rc = WP_RC_CANCEL;

  CloseFiles(context, 0);
  // A failed run leaves no tagged text behind; a run refused for its name
  // must not touch the file that the temporary path names: the document.
  if (rc != WP_RC_OK && rc != WP_ERR_INVALID_NAME) UtlDelete(tempPath, 0, 0);
  if (rc != WP_RC_OK && !WpStopRequested(context)) WpReportError(rc, context->documentName);
  return rc;
}

std::uint16_t WpBackwardRun(const char* documentPath, const char* tempPath, std::uint16_t* stopFlag) {
  ContextHold hold;
  std::uint16_t rc = AllocateContext(&hold);
  WpContext* context = hold.context;
  if (rc != WP_RC_OK) return rc;
  WpInitContext(context, nullptr, stopFlag);
  context->foldLineEnds = true;
  WpQueryDocumentName(documentPath, context->documentName);
  initdbcs();
  TakeDoubleByteSetting(context);

  if (!WpStopRequested(context) && SamePath(documentPath, tempPath)) rc = WP_ERR_INVALID_NAME;
  bool outputOpened = false;
  if (rc == WP_RC_OK) rc = OpenRunFiles(context, documentPath, tempPath, &outputOpened);
  if (rc == WP_RC_OK && !WpStopRequested(context)) TakeCodePage(context);
  while (rc == WP_RC_OK && !WpStopRequested(context)) {
    rc = WpBackwardText(context, true);
    if (rc != WP_RC_OK || WpStopRequested(context)) break;
    WpRowSlot slot = nullptr;
    rc = WpBackwardStep(context, &slot);
  }
  if (rc == WP_RC_EOF && !WpStopRequested(context)) rc = WpFlushOutput(context);
  if (rc == WP_RC_OK && outputOpened && WpStopRequested(context)) rc = WP_RC_CANCEL;

  CloseFiles(context, 1);
  if (rc == WP_RC_OK && !WpStopRequested(context)) {
    rc = UtlDelete(documentPath, 0, 1);
    if (rc == WP_RC_OK && !WpStopRequested(context)) rc = UtlSmartMove(tempPath, documentPath, 1);
  }
  if (rc != WP_RC_OK && !WpStopRequested(context)) WpReportError(rc, context->documentName);
  return rc;
}
