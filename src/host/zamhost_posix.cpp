// The host-services layer on POSIX: the workbench's utility library and
// the Windows functions that the core needs, implemented on the C library,
// with settings, fault injection and records for the embedding program.
#include "zamhost_control.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): the host's interface
thread_local int _dbcs_cp = 0;

namespace {

// Error codes as the host's library reports them.
constexpr std::uint16_t kFileNotFound = 2;
constexpr std::uint16_t kPathNotFound = 3;
constexpr std::uint16_t kAccessDenied = 5;
constexpr std::uint16_t kInvalidHandle = 6;
constexpr std::uint16_t kWriteFault = 29;
constexpr std::uint16_t kReadFault = 30;
constexpr std::uint16_t kGeneralFailure = 31;
constexpr std::uint16_t kDiskFull = 112;

// Count stands last in the enumeration, so its value sizes the per-service arrays; a new service
// must be added before it to get a slot.
constexpr int kServices = static_cast<int>(zamhost::Service::Count);

struct Fault {
  // An absolute call number, compared with the service's running count, not a number of calls
  // still to go.
  std::uint32_t atCall = 0;  // 0: none
  std::uint16_t code = 0;
};

struct HostState {
  unsigned codePage = 437;
  bool doubleByte = false;
  zamhost::ErrorSink errorSink = nullptr;
  void* errorUser = nullptr;
  zamhost::ProgressSink progressSink = nullptr;
  void* progressUser = nullptr;
  zamhost::DispatchHook dispatchHook = nullptr;
  void* dispatchUser = nullptr;
  bool recordProgress = true;
  std::array<std::uint32_t, kServices> calls{};
  std::array<Fault, kServices> faults{};
  std::uint32_t dispatches = 0;
  std::vector<zamhost::HostMessage> messages;
  std::vector<unsigned> progress;
  long liveAllocations = 0;
  long openFiles = 0;
  std::uint32_t lateWriteFailures = 0;
};

// Each thread has its own settings and records, so that conversions can
// run on several threads at once, each with its own code page, sinks and
// faults.
HostState& State() {
  // The library is linked by the programs that use it, never opened at run
  // time, so its thread data sits in the block the program starts with and
  // is found without a call: the conversions ask for it at every progress
  // point.
  thread_local HostState state __attribute__((tls_model("initial-exec")));
  return state;
}

// Counts the call and answers whether an injected fault hits it.
bool Faulted(zamhost::Service service, std::uint16_t* code) {
  HostState& s = State();
  const int i = static_cast<int>(service);
  // Counting comes before the test, so an injected failure is counted too and the first call is
  // number 1.
  ++s.calls[i];
  if (s.faults[i].atCall != 0 && s.faults[i].atCall == s.calls[i]) {
    *code = s.faults[i].code;
    // The fault is disarmed as it fires, so the next call of the service goes through unless a new
    // one is set.
    s.faults[i].atCall = 0;
    return true;
  }
  return false;
}

// The fallback names the failure by the service that met it: an EIO gives 30 from a read and 29
// from a write, since the table has no entry for it.
std::uint16_t FromErrno(int error, std::uint16_t fallback) {
  switch (error) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return kAccessDenied;
    case EBADF: return kInvalidHandle;
    case ENOSPC: return kDiskFull;
    default: return fallback;
  }
}

// The host's paths may use either separator.
std::string NativePath(const char* path) {
  std::string p(path);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return p;
}

// A handle is the descriptor plus one, which keeps 0 free to mean no file even though descriptor 0
// is valid. Handle 0 becomes -1, which the system refuses with EBADF, reported as 6.
int Descriptor(UtlHandle handle) { return static_cast<int>(handle) - 1; }

bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

// Writes all of the bytes; 0 or the errno of the failure.
int WriteAll(int fd, const unsigned char* in, std::size_t count) {
  std::size_t total = 0;
  while (total < count) {
    const ssize_t put = ::write(fd, in + total, count - total);
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    total += static_cast<std::size_t>(put);
  }
  return 0;
}

// A file opened for writing. A large output is written by a thread of its
// own while the conversion goes on: the kernel's copy of the bytes into the
// file's pages costs about as much as the conversion's own work on them.
// The first bytes are written as they come, so a small file starts no
// thread. A failed write is returned by the next write, or by the close.
class Output {
 public:
  explicit Output(int fd) : fd_(fd) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() { static_cast<void>(Finish()); }

  int Write(const unsigned char* in, std::size_t count) {
    if (!behind_) {
      if (direct_ + count <= kDirectBytes || !Start()) {
        direct_ += count;
        return WriteAll(fd_, in, count);
      }
    }
    while (count != 0) {
      if (const int failure = Failure(); failure != 0) return failure;
      std::vector<unsigned char>& block = blocks_[filling_ % kBlocks];
      const std::size_t n = std::min(count, kBlockBytes - block.size());
      block.insert(block.end(), in, in + n);
      in += n;
      count -= n;
      if (block.size() == kBlockBytes) Submit();
    }
    return Failure();
  }

  // Writes what is held and ends the thread: 0, or the errno of the first
  // write that failed.
  int Finish() {
    if (!behind_) return 0;
    if (!blocks_[filling_ % kBlocks].empty()) Submit();
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    ready_.notify_all();
    writer_.join();
    behind_ = false;
    return failure_;
  }

 private:
  static constexpr std::size_t kDirectBytes = std::size_t{1} << 20;
  static constexpr std::size_t kBlockBytes = std::size_t{256} << 10;
  static constexpr std::size_t kBlocks = 4;

  // False where the blocks or the thread cannot be had (a limit on threads,
  // no memory): the file is then written as it comes.
  bool Start() {
    if (failedToStart_) return false;
    try {
      for (auto& block : blocks_) block.reserve(kBlockBytes);
      writer_ = std::thread([this] { Run(); });
    } catch (const std::exception&) {
      failedToStart_ = true;
      return false;
    }
    behind_ = true;
    return true;
  }

  int Failure() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
  }

  // Hands the block being filled to the writer and waits for a free one.
  void Submit() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++filling_;
    ready_.notify_all();
    free_.wait(lock, [this] { return filling_ - written_ < kBlocks || failure_ != 0; });
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return written_ != filling_ || closing_; });
      if (written_ == filling_) return;
      std::vector<unsigned char>& block = blocks_[written_ % kBlocks];
      const int failure = failure_;
      lock.unlock();
      const int result = failure == 0 ? WriteAll(fd_, block.data(), block.size()) : failure;
      block.clear();
      lock.lock();
      failure_ = result;
      ++written_;
      free_.notify_all();
    }
  }

  int fd_;
  std::size_t direct_ = 0;
  bool behind_ = false;
  bool failedToStart_ = false;
  std::array<std::vector<unsigned char>, kBlocks> blocks_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable free_;
  std::size_t filling_ = 0;  // blocks handed over; the one after is being filled
  std::size_t written_ = 0;
  bool closing_ = false;
  int failure_ = 0;
  std::thread writer_;
};

// The files open for writing, by descriptor. Handles may pass between threads.
class Outputs {
 public:
  static Outputs& Get() {
    static Outputs outputs;
    return outputs;
  }
  // Without memory for the record the file is written as it comes.
  void Add(int fd) {
    try {
      auto output = std::make_shared<Output>(fd);
      const std::lock_guard<std::mutex> lock(mutex_);
      open_.emplace_back(fd, std::move(output));
    } catch (const std::bad_alloc&) {
      return;
    }
  }
  std::shared_ptr<Output> Find(int fd) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = At(fd);
    return it == open_.end() ? nullptr : it->second;
  }
  std::shared_ptr<Output> Take(int fd) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = At(fd);
    if (it == open_.end()) return nullptr;
    std::shared_ptr<Output> output = std::move(it->second);
    open_.erase(it);
    return output;
  }

 private:
  using Open = std::vector<std::pair<int, std::shared_ptr<Output>>>;
  // The caller holds the lock.
  Open::iterator At(int fd) {
    return std::find_if(open_.begin(), open_.end(), [fd](const auto& o) { return o.first == fd; });
  }
  std::mutex mutex_;
  Open open_;
};

// Ends the writes of a file about to be closed: 0, or the errno of a write
// that failed on the writer's thread.
int FinishOutput(int fd) {
  const std::shared_ptr<Output> output = Outputs::Get().Take(fd);
  const int failure = output != nullptr ? output->Finish() : 0;
  if (failure != 0) ++State().lateWriteFailures;
  return failure;
}

}  // namespace

extern "C" {

// Unlike the file services, this one answers 1 for success and 0 for failure. A new block is
// filled with zeros.
std::uint16_t UtlAlloc(void** pointer, std::uint32_t, std::uint32_t size, std::uint16_t messageHandling) {
  if (pointer == nullptr) return 0;
  // A release is neither counted nor open to faults. The caller's pointer is cleared, so releasing
  // again through the same variable succeeds and leaves the live count alone.
  if (messageHandling == UTL_FREE) {
    if (*pointer != nullptr) {
      std::free(*pointer);
      *pointer = nullptr;
      --State().liveAllocations;
    }
    return 1;
  }
  std::uint16_t code = 0;
  *pointer = nullptr;
  // The injected code is dropped here, because the result can only say that the allocation failed;
  // the pointer is already null by then.
  if (Faulted(zamhost::Service::Alloc, &code)) return 0;
  // A request for 0 bytes takes one byte, so that a null result can only mean failure.
  void* block = std::calloc(size == 0 ? 1 : size, 1);
  if (block == nullptr) return 0;
  *pointer = block;
  ++State().liveAllocations;
  return 1;
}

std::uint16_t UtlOpen(const char* path, UtlHandle* handle, std::uint16_t* action, std::uint32_t, std::uint16_t,
                      std::uint16_t openFlags, std::uint16_t, std::uint32_t, std::uint16_t) {
  std::uint16_t code = 0;
  *handle = 0;
  if (action != nullptr) *action = 0;
  if (Faulted(zamhost::Service::Open, &code)) return code;
  const std::string native = NativePath(path);
  const int flags = (openFlags & 0x10) != 0 ? (O_WRONLY | O_CREAT | O_TRUNC) : O_RDONLY;
  const int fd = ::open(native.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return FromErrno(errno, kGeneralFailure);
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    return kAccessDenied;
  }
  if ((flags & O_WRONLY) != 0) Outputs::Get().Add(fd);
  *handle = static_cast<UtlHandle>(fd) + 1;
  ++State().openFiles;
  return 0;
}

std::uint16_t UtlQFileInfo(UtlHandle handle, std::uint16_t, std::uint8_t* info, std::uint16_t infoSize, std::uint16_t) {
  std::uint16_t code = 0;
  if (Faulted(zamhost::Service::QFileInfo, &code)) return code;
  // The size ends at byte 15, but the block must have room for 22 bytes; the bytes outside the
  // size are left zero.
  if (info == nullptr || infoSize < 22) return kGeneralFailure;
  struct stat st {};
  if (::fstat(Descriptor(handle), &st) != 0) return FromErrno(errno, kInvalidHandle);
  std::memset(info, 0, infoSize);
  // Sizes beyond 32 bits do not fit the block; report the largest value.
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  const std::uint32_t size32 = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
  // The size is stored low byte first on any machine: 0x00012345 puts 45 23 01 00 at offsets 12 to
  // 15.
  for (int i = 0; i < 4; ++i) info[12 + i] = static_cast<std::uint8_t>(size32 >> (8 * i));
  return 0;
}

std::uint16_t UtlRead(UtlHandle handle, void* buffer, std::uint16_t count, std::uint16_t* delivered, std::uint16_t) {
  std::uint16_t code = 0;
  *delivered = 0;
  if (Faulted(zamhost::Service::Read, &code)) return code;
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t total = 0;
  // Short reads are continued, so a successful call that delivers less than count has met the end
  // of the file. The total never exceeds count and so fits 16 bits.
  while (total < count) {
    const ssize_t got = ::read(Descriptor(handle), out + total, count - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      // After an error the delivered count stays 0, even if earlier rounds of the loop put bytes
      // into the buffer.
      return FromErrno(errno, kReadFault);
    }
    // The end of the file is success, not an error: WpReadByteSlow recognises it by a delivered
    // count of 0.
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  *delivered = static_cast<std::uint16_t>(total);
  return 0;
}

std::uint16_t UtlWrite(UtlHandle handle, const void* buffer, std::uint16_t count, std::uint16_t* written,
                       std::uint16_t) {
  std::uint16_t code = 0;
  if (written != nullptr) *written = 0;
  if (Faulted(zamhost::Service::Write, &code)) return code;
  const auto* in = static_cast<const unsigned char*>(buffer);
  const std::shared_ptr<Output> output = Outputs::Get().Find(Descriptor(handle));
  const int failure = output != nullptr ? output->Write(in, count) : WriteAll(Descriptor(handle), in, count);
  if (failure != 0) return FromErrno(failure, kWriteFault);
  if (written != nullptr) *written = count;
  return 0;
}

std::uint16_t UtlClose(UtlHandle handle, std::uint16_t) {
  std::uint16_t code = 0;
  if (Faulted(zamhost::Service::Close, &code)) {
    // The handle is released all the same, as a failed close releases it.
    if (handle != 0) static_cast<void>(FinishOutput(Descriptor(handle)));
    if (handle != 0 && ::close(Descriptor(handle)) == 0) --State().openFiles;
    return code;
  }
  if (handle == 0) return kInvalidHandle;
  const int failure = FinishOutput(Descriptor(handle));
  if (::close(Descriptor(handle)) != 0) return FromErrno(errno, kInvalidHandle);
  --State().openFiles;
  if (failure != 0) return FromErrno(failure, kWriteFault);
  return 0;
}

std::uint16_t UtlDelete(const char* path, std::uint32_t, std::uint16_t) {
  std::uint16_t code = 0;
  if (Faulted(zamhost::Service::Delete, &code)) return code;
  if (::unlink(NativePath(path).c_str()) != 0) return FromErrno(errno, kAccessDenied);
  return 0;
}

std::uint16_t UtlSmartMove(const char* source, const char* target, std::uint16_t) {
  std::uint16_t code = 0;
  if (Faulted(zamhost::Service::Move, &code)) return code;
  const std::string from = NativePath(source);
  const std::string to = NativePath(target);
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  // Only a move between file systems goes on to the copy; other failures of rename are final.
  if (errno != EXDEV) return FromErrno(errno, kAccessDenied);
  // Across file systems: copy, then remove the source.
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return FromErrno(errno, kFileNotFound);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    // The code is taken before the input is closed, because close may change errno.
    const std::uint16_t rc = FromErrno(errno, kAccessDenied);
    ::close(in);
    return rc;
  }
  std::array<char, 65536> block;
  std::uint16_t rc = 0;
  for (;;) {
    const ssize_t got = ::read(in, block.data(), block.size());
    if (got < 0) {
      rc = kReadFault;
      break;
    }
    if (got == 0) break;
    if (::write(out, block.data(), static_cast<std::size_t>(got)) != got) {
      rc = kWriteFault;
      break;
    }
  }
  ::close(in);
  // Closing can report a write error that was held back, so it is checked before the source is
  // removed. An earlier error keeps its code.
  if (::close(out) != 0 && rc == 0) rc = kWriteFault;
  // On failure the partial target is removed and the source stays.
  if (rc != 0) {
    ::unlink(to.c_str());
    return rc;
  }
  ::unlink(from.c_str());
  return 0;
}

std::uint16_t UtlError(std::uint16_t messageNumber, std::uint16_t, std::uint16_t insertCount, const char** inserts,
                       std::uint16_t) {
  HostState& s = State();
  // Only the first insert is used. A missing one becomes an empty text, because the record's
  // string cannot be built from a null pointer.
  const char* insert = (insertCount > 0 && inserts != nullptr && inserts[0] != nullptr) ? inserts[0] : "";
  // The record is made before the sink is called, so the sink already finds the message in
  // Messages().
  s.messages.push_back({messageNumber, insert});
  if (s.errorSink != nullptr) s.errorSink(messageNumber, insert, s.errorUser);
  return 0;
}

void UtlDispatch(void) {
  HostState& s = State();
  ++s.dispatches;
  // The reader tests the stop flag right after this call, so a hook that sets it cancels the run
  // at the same progress point.
  if (s.dispatchHook != nullptr) s.dispatchHook(s.dispatchUser);
}

// The result points into the caller's path: "C:\docs\a.doc" gives "a.doc", "C:a.doc" gives the
// same, and a path ending in a separator gives an empty name.
char* UtlGetFnameFromPath(char* path) {
  char* name = path;
  for (char* p = path; *p != '\0'; ++p) {
    if (IsSeparator(*p)) name = p + 1;
  }
  return name;
}

// Cuts the path in place at its last slash or backslash: "docs\a.doc" becomes "docs". A colon does
// not count here, so "C:a.doc" becomes empty, as does a bare name.
char* UtlSplitFnameFromPath(char* path) {
  char* last = nullptr;
  for (char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/') last = p;
  }
  if (last != nullptr) {
    *last = '\0';
  } else {
    path[0] = '\0';
  }
  return path;
}

std::uint16_t DocQueryInfo2(const char*, const char*, const char*, const char*, const char*, char* longName,
                            const char*, const char*, std::uint16_t) {
  // No document properties off the workbench: the long name stays empty.
  if (longName != nullptr) longName[0] = '\0';
  return 0;
}

// SetDoubleByte reaches _dbcs_cp only through this call, while IsDBCSLeadByte follows the setting
// at once.
void initdbcs(void) { _dbcs_cp = State().doubleByte ? 1 : 0; }

UINT GetKBCodePage(void) { return State().codePage; }

// The sink runs before this returns, on the calling thread, after the value has been recorded.
// Other messages are ignored.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM) {
  HostState& s = State();
  if (message == WM_ZAM_PROGRESS) {
    if (s.recordProgress) s.progress.push_back(static_cast<unsigned>(wParam));
    if (s.progressSink != nullptr) s.progressSink(window, static_cast<unsigned>(wParam), s.progressUser);
  }
  return 0;
}

BOOL OemToCharA(const char* source, char* destination) {
  // The layer keeps names as they are; an in-place call changes nothing.
  if (source != destination) std::memmove(destination, source, std::strlen(source) + 1);
  return 1;
}

BOOL IsDBCSLeadByte(BYTE byte) {
  if (!State().doubleByte) return 0;
  // These are the lead bytes of code page 932: 0x82 starts a pair, while 0xB1, a half-width
  // katakana, stands alone.
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

}  // extern "C"

namespace zamhost {

void Reset() {
  HostState& s = State();
  // The live counts are cleared as well, so a block or file still held across a reset would take
  // them to -1 when it is released.
  s = HostState{};
  // This variable lives outside the state and needs its own reset.
  _dbcs_cp = 0;
}

void SetKeyboardCodePage(unsigned codePage) { State().codePage = codePage; }
void SetDoubleByte(bool on) { State().doubleByte = on; }
// The user pointer is handed back as given and not owned, so it must stay valid while the sink is
// set. A null sink turns reporting off.
void SetErrorSink(ErrorSink sink, void* user) {
  State().errorSink = sink;
  State().errorUser = user;
}
void SetProgressSink(ProgressSink sink, void* user) {
  State().progressSink = sink;
  State().progressUser = user;
}
void SetDispatchHook(DispatchHook hook, void* user) {
  State().dispatchHook = hook;
  State().dispatchUser = user;
}
void SetRecordProgress(bool on) { State().recordProgress = on; }

void InjectFault(Service service, std::uint32_t nth, std::uint16_t code) {
  HostState& s = State();
  const int i = static_cast<int>(service);
  // The relative number becomes an absolute one: after 3 calls, nth 2 stores 5, so call 4 passes
  // and call 5 fails. An nth of 0 removes the fault, and a new fault replaces the service's
  // earlier one.
  s.faults[i] = {nth == 0 ? 0 : s.calls[i] + nth, code};
}
// The call counters keep running; only the pending faults go.
void ClearFaults() { State().faults = {}; }

std::uint32_t CallCount(Service service) { return State().calls[static_cast<int>(service)]; }
std::uint32_t DispatchCount() { return State().dispatches; }
const std::vector<HostMessage>& Messages() { return State().messages; }
const std::vector<unsigned>& ProgressValues() { return State().progress; }
long LiveAllocations() { return State().liveAllocations; }
long OpenFiles() { return State().openFiles; }
std::uint32_t LateWriteFailures() { return State().lateWriteFailures; }

}  // namespace zamhost
