// The host's services as the core sees them: the utility library of the
// workbench (memory, files, messages, dispatch, paths, document
// properties, the double-byte setting) and the few Windows functions the
// core calls. On Windows they are imported by name; elsewhere the
// host-services layer of this project supplies them.
#pragma once

#include <cstdint>

#if defined(_WIN32)
// The core uses std::min and std::max and needs none of the rarer headers.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#define UTLAPI __stdcall
#if defined(ZAMHOST_BUILDING)
#define UTLIMPORT __declspec(dllexport)
#else
#define UTLIMPORT __declspec(dllimport)
#endif
#else
#define UTLAPI
#define UTLIMPORT __attribute__((visibility("default")))
struct HWND__;  // NOLINT(bugprone-reserved-identifier): the Windows name of the type
using HWND = HWND__*;
using UINT = unsigned int;
using BOOL = int;
using BYTE = unsigned char;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
#endif

// A host file handle; 0 means "not open".
using UtlHandle = std::uintptr_t;

extern "C" {

// Allocation: UtlAlloc(&p, 0, size, 1) stores a new block in p and returns
// nonzero; UtlAlloc(&p, 0, 0, 0xFFFF) releases p. On failure p stays null.
UTLIMPORT std::uint16_t UTLAPI UtlAlloc(void** pointer, std::uint32_t oldSize, std::uint32_t size,
                                        std::uint16_t messageHandling);

UTLIMPORT std::uint16_t UTLAPI UtlOpen(const char* path, UtlHandle* handle, std::uint16_t* action, std::uint32_t size,
                                       std::uint16_t attributes, std::uint16_t openFlags, std::uint16_t openMode,
                                       std::uint32_t reserved, std::uint16_t messageHandling);
UTLIMPORT std::uint16_t UTLAPI UtlQFileInfo(UtlHandle handle, std::uint16_t level, std::uint8_t* info,
                                            std::uint16_t infoSize, std::uint16_t messageHandling);
UTLIMPORT std::uint16_t UTLAPI UtlRead(UtlHandle handle, void* buffer, std::uint16_t count, std::uint16_t* delivered,
                                       std::uint16_t messageHandling);
UTLIMPORT std::uint16_t UTLAPI UtlWrite(UtlHandle handle, const void* buffer, std::uint16_t count,
                                        std::uint16_t* written, std::uint16_t messageHandling);
UTLIMPORT std::uint16_t UTLAPI UtlClose(UtlHandle handle, std::uint16_t messageHandling);
UTLIMPORT std::uint16_t UTLAPI UtlDelete(const char* path, std::uint32_t reserved, std::uint16_t messageHandling);
UTLIMPORT std::uint16_t UTLAPI UtlSmartMove(const char* source, const char* target, std::uint16_t messageHandling);
UTLIMPORT std::uint16_t UTLAPI UtlError(std::uint16_t messageNumber, std::uint16_t messageType,
                                        std::uint16_t insertCount, const char** inserts, std::uint16_t errorType);
UTLIMPORT void UTLAPI UtlDispatch(void);
UTLIMPORT char* UTLAPI UtlGetFnameFromPath(char* path);
UTLIMPORT char* UTLAPI UtlSplitFnameFromPath(char* path);
UTLIMPORT std::uint16_t UTLAPI DocQueryInfo2(const char* objectName, const char* folder, const char* format,
                                             const char* sourceLanguage, const char* targetLanguage, char* longName,
                                             const char* alias, const char* editor, std::uint16_t messageHandling);
UTLIMPORT void UTLAPI initdbcs(void);
// The double-byte setting that initdbcs sets: on Windows a data item of
// the host's library; elsewhere one for each thread, as the host layer
// keeps all its settings.
#if defined(_WIN32)
UTLIMPORT extern int _dbcs_cp;
#else
// The host's interface names this variable: it cannot be const.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
UTLIMPORT extern thread_local int _dbcs_cp;
#endif

#if !defined(_WIN32)
// The Windows functions, supplied by the host layer off Windows.
UTLIMPORT UINT GetKBCodePage(void);
UTLIMPORT LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
UTLIMPORT BOOL OemToCharA(const char* source, char* destination);
UTLIMPORT BOOL IsDBCSLeadByte(BYTE byte);
#endif
}

// Open flags and modes of UtlOpen.
inline constexpr std::uint16_t UTL_OPEN_EXISTING = 0x0001;
inline constexpr std::uint16_t UTL_OPEN_REPLACE = 0x0012;
inline constexpr std::uint16_t UTL_MODE_READ = 0x2100;
inline constexpr std::uint16_t UTL_MODE_WRITE = 0x2300;
inline constexpr std::uint16_t UTL_FREE = 0xFFFF;
// Window message that carries the progress percentage.
inline constexpr UINT WM_ZAM_PROGRESS = 2120;
