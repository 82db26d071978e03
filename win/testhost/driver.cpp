// The workbench's side of ZAMWP.dll, for tests under Wine: loads the library
// by name, finds its four exports by name, and runs the shared cases with a
// hidden progress window of its own. Messages come from the log of the test
// ZAMDLL.dll; a stop request is a window message that the window procedure
// turns into the stop flag when the library lets the host dispatch.
//
//   zamwp_windriver.exe IN-FOLDER OUT-FOLDER
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "testhost/scenarios.h"

namespace {

constexpr UINT kProgressMessage = 2120;
constexpr UINT kStopMessage = WM_APP + 1;

struct DriverState {
  HWND window = nullptr;
  std::vector<unsigned> progress;
  uint16_t* armedStop = nullptr;
  std::string logPath;
};

DriverState& State() {
  static DriverState state;
  return state;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DriverState& s = State();
  if (message == kProgressMessage) {
    // The second parameter is always 0; anything else shows as a value
    // that no percentage can have.
    s.progress.push_back(lParam == 0 ? static_cast<unsigned>(wParam) : 0xFFFFFFFFu);
    return 0;
  }
  if (message == kStopMessage) {
    if (s.armedStop != nullptr) *s.armedStop = 1;
    s.armedStop = nullptr;
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Whatever the library left in the queue must not reach the next case.
void Drain() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void ArmStop(void*, uint16_t* stopFlag) {
  State().armedStop = stopFlag;
  PostMessageA(State().window, kStopMessage, 0, 0);
}

std::vector<unsigned> TakeProgress(void*) {
  DriverState& s = State();
  s.armedStop = nullptr;
  Drain();
  return std::exchange(s.progress, {});
}

// The log holds one line per UtlError call:
// number, message type, insert count, error type, insert.
std::vector<zw::HostMessageRecord> TakeMessages(void*) {
  std::vector<zw::HostMessageRecord> records;
  const std::string& path = State().logPath;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return records;
  char line[4096];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    unsigned number = 0, type = 0, count = 0, errorType = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "%u %u %u %u %n", &number, &type, &count, &errorType, &used) < 4) {
      records.push_back({0, text, false});
      continue;
    }
    records.push_back({number, text.substr(static_cast<std::size_t>(used)), type == 0 && count == 1 && errorType == 2});
  }
  std::fclose(file);
  DeleteFileA(path.c_str());
  return records;
}

HWND MakeWindow() {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "ZamwpTestHost";
  if (RegisterClassA(&windowClass) == 0) return nullptr;
  // A top-level window that is never shown, as the workbench's is while it
  // converts; a message-only window where no display driver is loaded.
  HWND window = CreateWindowExA(0, windowClass.lpszClassName, "ZAMWP test host", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                nullptr, nullptr, windowClass.hInstance, nullptr);
  if (window == nullptr) {
    window = CreateWindowExA(0, windowClass.lpszClassName, "ZAMWP test host", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             windowClass.hInstance, nullptr);
  }
  return window;
}

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  // Through the generic function type, which converts to any other.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IN-FOLDER OUT-FOLDER\n", argv[0]);
    return 2;
  }
  DriverState& s = State();
  char tempDir[MAX_PATH];
  const DWORD tempLength = GetTempPathA(MAX_PATH, tempDir);
  if (tempLength == 0 || tempLength >= MAX_PATH) return 2;
  s.logPath = std::string(tempDir) + "zamdll-" + std::to_string(GetCurrentProcessId()) + ".log";
  DeleteFileA(s.logPath.c_str());
  // Read by the test ZAMDLL.dll at every message.
  SetEnvironmentVariableA("ZAMDLL_LOG", s.logPath.c_str());

  s.window = MakeWindow();
  if (s.window == nullptr) {
    std::fprintf(stderr, "driver: no window (error %lu)\n", GetLastError());
    return 2;
  }

  // By name from the folder of the program, as the workbench loads it.
  HMODULE library = LoadLibraryA("ZAMWP.dll");
  if (library == nullptr) {
    std::fprintf(stderr, "driver: LoadLibrary(ZAMWP.dll) failed (error %lu)\n", GetLastError());
    return 2;
  }
  zw::Host host;
  host.preseg = Export<zw::PresegFn>(library, "ZAMPRESEG2");
  host.postseg = Export<zw::PostsegFn>(library, "ZAMPOSTSEG");
  host.preunseg = Export<zw::PreunsegFn>(library, "ZAMPREUNSEG");
  host.postunseg = Export<zw::PostunsegFn>(library, "ZAMPOSTUNSEG2");
  if (host.preseg == nullptr || host.postseg == nullptr || host.preunseg == nullptr || host.postunseg == nullptr) {
    std::fprintf(stderr, "driver: an export is missing from ZAMWP.dll\n");
    FreeLibrary(library);
    return 2;
  }
  host.codePage = GetKBCodePage();
  host.window = static_cast<ZAMWP_WINDOW>(s.window);
  host.armStop = ArmStop;
  host.takeProgress = TakeProgress;
  host.takeMessages = TakeMessages;

  const int rc = zw::RunScenarios(host, argv[1], argv[2]);
  FreeLibrary(library);
  DestroyWindow(s.window);
  DeleteFileA(s.logPath.c_str());
  return rc;
}
