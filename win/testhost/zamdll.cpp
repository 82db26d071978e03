// A stand-in for the workbench's utility library, for tests: the services
// that ZAMWP.dll imports, on the Win32 API. Messages are not shown: each
// UtlError call appends a line to the file named by ZAMDLL_LOG.
#include <cstdio>
#include <cstring>

#include "zamhost.h"

// Wraps Win32 file, heap and message-queue calls behind the Utl entry points, and adds two path
// helpers that work in place on the caller's string. A file travels as its Win32 HANDLE cast to a
// UtlHandle, from UtlOpen through the read, write and size calls to UtlClose. The file calls
// return 0 for success and otherwise an error code that fits 16 bits, while UtlAlloc returns 1 for
// success. The one variable shared with the caller, _dbcs_cp, stays 0 until initdbcs sets it.
int _dbcs_cp = 0;

namespace {

constexpr std::uint16_t kGeneralFailure = 31;

// Must run straight after the failed call, before another API call changes the thread's error. A
// zero error, or one such as 0x10000 that would narrow to zero, becomes the fallback, so a failure
// can't read as success.
std::uint16_t LastError(std::uint16_t fallback) {
  const DWORD error = GetLastError();
  return error == 0 || error > 0xFFFF ? fallback : static_cast<std::uint16_t>(error);
}

HANDLE Native(UtlHandle handle) { return reinterpret_cast<HANDLE>(handle); }

bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

void AppendToLog(const char* line) {
  char path[MAX_PATH];
  // The result is 0 when the variable is unset and the needed size when the path doesn't fit; both
  // turn logging off without an error.
  const DWORD length = GetEnvironmentVariableA("ZAMDLL_LOG", path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  HANDLE file =
      CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

extern "C" {

// The messageHandling argument also selects the operation: UTL_FREE releases the block and nulls
// the caller's pointer, so repeating the call through that pointer does nothing. Other values
// allocate zeroed memory, at least one byte.
std::uint16_t UTLAPI UtlAlloc(void** pointer, std::uint32_t, std::uint32_t size, std::uint16_t messageHandling) {
  if (pointer == nullptr) return 0;
  if (messageHandling == UTL_FREE) {
    if (*pointer != nullptr) HeapFree(GetProcessHeap(), 0, *pointer);
    *pointer = nullptr;
    return 1;
  }
  *pointer = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size == 0 ? 1 : size);
  return *pointer != nullptr ? 1 : 0;
}

std::uint16_t UTLAPI UtlOpen(const char* path, UtlHandle* handle, std::uint16_t* action, std::uint32_t, std::uint16_t,
                             std::uint16_t openFlags, std::uint16_t, std::uint32_t, std::uint16_t) {
  *handle = 0;
  if (action != nullptr) *action = 0;
  // This bit alone decides the mode: set, the file is created or emptied for writing; clear, it
  // must already exist and is opened for reading.
  const bool write = (openFlags & 0x10) != 0;
  HANDLE file = CreateFileA(path, write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ, nullptr,
                            write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastError(kGeneralFailure);
  *handle = reinterpret_cast<UtlHandle>(file);
  if (action != nullptr) *action = write ? 2 : 1;
  return 0;
}

std::uint16_t UTLAPI UtlQFileInfo(UtlHandle handle, std::uint16_t, std::uint8_t* info, std::uint16_t infoSize,
                                  std::uint16_t) {
  if (info == nullptr || infoSize < 22) return kGeneralFailure;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(Native(handle), &size)) return LastError(kGeneralFailure);
  std::memset(info, 0, infoSize);
  // Sizes past 32 bits are capped, since plain narrowing would report 0x100000005 as 5.
  const std::uint32_t size32 = size.QuadPart > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size.QuadPart);
  // Stores the size little-endian in bytes 12 to 15: 0x00012345 becomes 45 23 01 00. The rest of
  // the record stays zero.
  for (int i = 0; i < 4; ++i) info[12 + i] = static_cast<std::uint8_t>(size32 >> (8 * i));
  return 0;
}

std::uint16_t UTLAPI UtlRead(UtlHandle handle, void* buffer, std::uint16_t count, std::uint16_t* delivered,
                             std::uint16_t) {
  *delivered = 0;
  auto* out = static_cast<unsigned char*>(buffer);
  DWORD total = 0;
  while (total < count) {
    DWORD got = 0;
    if (!ReadFile(Native(handle), out + total, count - total, &got, nullptr)) return LastError(30);
    // End of file is no error: the caller gets 0 and a delivered count below the one requested.
    if (got == 0) break;
    total += got;
  }
  *delivered = static_cast<std::uint16_t>(total);
  return 0;
}

std::uint16_t UTLAPI UtlWrite(UtlHandle handle, const void* buffer, std::uint16_t count, std::uint16_t* written,
                              std::uint16_t) {
  if (written != nullptr) *written = 0;
  const auto* in = static_cast<const unsigned char*>(buffer);
  DWORD total = 0;
  while (total < count) {
    DWORD put = 0;
    if (!WriteFile(Native(handle), in + total, count - total, &put, nullptr)) return LastError(29);
    // A successful write of no bytes would otherwise keep this loop running forever.
    if (put == 0) return 29;
    total += put;
  }
  if (written != nullptr) *written = static_cast<std::uint16_t>(total);
  return 0;
}

std::uint16_t UTLAPI UtlClose(UtlHandle handle, std::uint16_t) {
  // Zero is what UtlOpen leaves in the handle when it fails.
  if (handle == 0) return 6;
  return CloseHandle(Native(handle)) ? 0 : LastError(6);
}

std::uint16_t UTLAPI UtlDelete(const char* path, std::uint32_t, std::uint16_t) {
  return DeleteFileA(path) ? 0 : LastError(5);
}

std::uint16_t UTLAPI UtlSmartMove(const char* source, const char* target, std::uint16_t) {
  return MoveFileExA(source, target, MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING) ? 0 : LastError(5);
}

std::uint16_t UTLAPI UtlError(std::uint16_t messageNumber, std::uint16_t messageType, std::uint16_t insertCount,
                              const char** inserts, std::uint16_t errorType) {
  // Only the first insert is logged, though the line carries the full insertCount.
  const char* insert = (insertCount > 0 && inserts != nullptr && inserts[0] != nullptr) ? inserts[0] : "";
  char line[2400];
  std::snprintf(line, sizeof line, "%u %u %u %u %s\n", static_cast<unsigned>(messageNumber),
                static_cast<unsigned>(messageType), static_cast<unsigned>(insertCount),
                static_cast<unsigned>(errorType), insert);
  AppendToLog(line);
  return 0;
}

void UTLAPI UtlDispatch(void) {
  MSG msg;
  // Drains the calling thread's queue and returns once it is empty, without waiting for new
  // messages.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

char* UTLAPI UtlGetFnameFromPath(char* path) {
  char* name = path;
  for (char* p = path; *p != '\0'; ++p) {
    // The result points into path: "C:\docs\a.txt" gives "a.txt", and a trailing separator gives
    // an empty string.
    if (IsSeparator(*p)) name = p + 1;
  }
  return name;
}

char* UTLAPI UtlSplitFnameFromPath(char* path) {
  char* last = nullptr;
  for (char* p = path; *p != '\0'; ++p) {
    // A colon doesn't count here, unlike in IsSeparator: "C:\docs\a.txt" is cut to "C:\docs", but
    // "C:a.txt" becomes empty.
    if (*p == '\\' || *p == '/') last = p;
  }
  if (last != nullptr) {
    *last = '\0';
  } else {
    path[0] = '\0';
  }
  return path;
}

// No document properties outside the workbench: the long name stays empty.
std::uint16_t UTLAPI DocQueryInfo2(const char*, const char*, const char*, const char*, const char*, char* longName,
                                   const char*, const char*, std::uint16_t) {
  if (longName != nullptr) longName[0] = '\0';
  return 0;
}

// Code page 932 is Japanese Shift-JIS, where a character may take two bytes.
void UTLAPI initdbcs(void) { _dbcs_cp = GetACP() == 932 ? 1 : 0; }

}  // extern "C"
