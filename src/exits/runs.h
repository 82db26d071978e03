// The two conversion runs that the entry points start, and their helpers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stream/context.h"

// The temporary path: the document path with the extension of its file
// name replaced by "$$$" (a "." is added when the name has none). Fails
// with WP_ERR_PATH_TOO_LONG when the result needs more than size bytes.
[[nodiscard]] std::uint16_t WpMakeTempPath(const char* documentPath, char* destination, std::size_t size);

[[nodiscard]] std::uint16_t WpForwardRun(const char* documentPath, const char* tempPath, HWND progressWindow,
                                         std::uint16_t* stopFlag);
[[nodiscard]] std::uint16_t WpBackwardRun(const char* documentPath, const char* tempPath, std::uint16_t* stopFlag);
void WpQueryDocumentName(const char* documentPath, char* destination);
void WpReportError(std::uint16_t code, const char* documentName);
