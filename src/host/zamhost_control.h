// Settings and records of the host-services layer, for the program that
// embeds the library (the tests, the command-line tool). The core never
// includes this header: it sees only the services themselves. Settings
// and records belong to the calling thread: set them on the thread that
// runs the conversion.
#pragma once

#include "zamhost.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zamhost {

enum class Service : int { Alloc, Open, QFileInfo, Read, Write, Close, Delete, Move, Count };

struct HostMessage {
  std::uint16_t number;
  std::string insert;
};

using ErrorSink = void (*)(std::uint16_t number, const char* insert, void* user);
using ProgressSink = void (*)(HWND window, unsigned percent, void* user);
using DispatchHook = void (*)(void* user);

// Back to the defaults: code page 437, no double-byte code page, no sinks,
// no hook, no faults, counters and records cleared, progress recorded.
UTLIMPORT void Reset();

UTLIMPORT void SetKeyboardCodePage(unsigned codePage);
// What initdbcs will set _dbcs_cp to (the host runs code page 932).
UTLIMPORT void SetDoubleByte(bool on);
UTLIMPORT void SetErrorSink(ErrorSink sink, void* user);
UTLIMPORT void SetProgressSink(ProgressSink sink, void* user);
// Called from UtlDispatch; the hook may set the run's stop flag.
UTLIMPORT void SetDispatchHook(DispatchHook hook, void* user);
// Whether progress values are kept for ProgressValues (on by default).
UTLIMPORT void SetRecordProgress(bool on);

// Make the nth call of the service, counted from now (1 = the next one),
// fail with the given code. An allocation fault leaves the pointer null.
UTLIMPORT void InjectFault(Service service, std::uint32_t nth, std::uint16_t code);
UTLIMPORT void ClearFaults();

UTLIMPORT std::uint32_t CallCount(Service service);
UTLIMPORT std::uint32_t DispatchCount();
UTLIMPORT const std::vector<HostMessage>& Messages();
UTLIMPORT const std::vector<unsigned>& ProgressValues();
// Blocks allocated and not released, files opened and not closed.
UTLIMPORT long LiveAllocations();
UTLIMPORT long OpenFiles();
// Files closed on this thread whose bytes, written on a thread of their
// own after their write had returned, could not all be written: the close
// reports it, but a run does not look at what its closes return.
UTLIMPORT std::uint32_t LateWriteFailures();

}  // namespace zamhost
