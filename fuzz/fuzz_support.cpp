/*
 * Runs whole conversions on real files in one temporary folder and aborts the process as soon as a
 * result breaks a rule. A checked run writes the input, prepares the host, converts, and then
 * compares return code, host records and files on disk. A disturbed run starts with a checked one,
 * whose call counts and output are the baseline: they decide where a fault or stop is placed and
 * what a success must reproduce. The order matters, because the host's records are reset before
 * each conversion and read after it. The folder path is the one state kept between executions.
 */
#include "fuzz_support.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "exits/runs.h"
#include "stream/context.h"
#include "zamhost_control.h"

namespace zf {
namespace {

// Empty until WorkFolder has made the folder. Both WorkFolder and the exit handler reach the same
// string through this reference.
std::string& Folder() {
  static std::string folder;
  return folder;
}

// Runs at normal exit. rmdir removes only an empty directory, so a run that leaves a file under
// another name here needs that name in the list. After abort, exit handlers do not run and the
// folder stays.
void RemoveFolder() {
  const std::string& folder = Folder();
  if (folder.empty()) return;
  for (const char* name : {"/D.WP", "/D.$$$", "/T.WP", "/T.$$$"}) ::unlink((folder + name).c_str());
  ::rmdir(folder.c_str());
}

// A private folder on a memory file system where there is one: the runs
// open, write and move real files at every execution.
const std::string& WorkFolder() {
  std::string& folder = Folder();
  if (!folder.empty()) return folder;
  struct stat st {};
  const char* base = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : nullptr;
  if (base == nullptr) base = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
  std::string pattern = std::string(base) + "/zamwp-fuzz-XXXXXX";
  // mkdtemp overwrites the six X's in place, so it needs a writable buffer; afterwards pattern
  // holds the real folder name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  folder = pattern;
  // Registered once per process, since later calls return early with the stored path.
  std::atexit(RemoveFolder);
  return folder;
}

void Write(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::abort();
  }
  std::size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from the count already done.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// The file's bytes, or false when it does not exist.
bool Read(const std::string& path, std::string* bytes) {
  bytes->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // An absent file and an empty one both leave bytes empty; only the return value tells them
  // apart.
  if (fd < 0) return false;
  std::array<char, 65536> block;
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n <= 0) break;
    bytes->append(block.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace

// Called after the input is written and right before the conversion, so that the counts, messages
// and open files examined later belong to that run alone.
void Prepare(const Env& env) {
  zamhost::Reset();
  zamhost::SetRecordProgress(false);
  zamhost::SetKeyboardCodePage(env.codePage);
  zamhost::SetDoubleByte(env.doubleByte);
}

namespace {

constexpr std::uint16_t kFault = 31;  // the host's general failure

// With stop false and service Count nothing is disturbed. nth counts from 1. The address of flag
// is handed to the run as its stop flag, so the object must outlive the run.
struct Disturbance {
  bool stop = false;
  zamhost::Service service = zamhost::Service::Count;  // Count: none
  std::uint32_t nth = 0;
  std::uint16_t flag = 0;
};

void StopHook(void* user) {
  auto* d = static_cast<Disturbance*>(user);
  // Compares for equality, so the flag is raised at the chosen progress point and then stays
  // raised for the rest of the run.
  if (zamhost::DispatchCount() == d->nth) d->flag = 1;
}

// Arms the disturbance after Prepare; the stop flag lives in it.
void Arm(Disturbance* d) {
  if (d->stop) {
    zamhost::SetDispatchHook(StopHook, d);
  } else if (d->service != zamhost::Service::Count) {
    zamhost::InjectFault(d->service, d->nth, kFault);
  }
}

// Uses at least rather than exactly nth, because a run may make further calls after the
// disturbance, for instance while it cleans up.
bool Hit(const Disturbance& d) {
  if (d.stop) return zamhost::DispatchCount() >= d.nth;
  return d.service != zamhost::Service::Count && zamhost::CallCount(d.service) >= d.nth;
}

// Tests an inclusive range of values, so it holds only while the conversion errors are numbered
// between these two codes.
bool IsConversionError(std::uint16_t rc) { return rc >= WP_ERR_FORMAT && rc <= WP_ERR_CORRUPT; }

// Whatever the input, a run releases what it took and reports a
// conversion error once, with the document's name, and nothing else.
void CheckHost(std::uint16_t rc, const char* name, std::string_view input) {
  if (zamhost::LiveAllocations() != 0) Finding("allocation leaked", rc, input);
  if (zamhost::OpenFiles() != 0) Finding("file left open", rc, input);
  const auto& messages = zamhost::Messages();
  if (IsConversionError(rc)) {
    // The size is tested first, so messages[0] is read only when there is exactly one message.
    if (messages.size() != 1 || messages[0].number != rc || messages[0].insert != name) {
      Finding("conversion error not reported exactly once", rc, input);
    }
  } else if (!messages.empty()) {
    Finding("message for a result that is no conversion error", rc, input);
  }
}

}  // namespace

// Bits 0 and 1 pick the table, bit 2 the double-byte setting, which then replaces the page: 2
// gives 869, while 4 to 7 all give 932. Higher bits are ignored here, which leaves them free for a
// caller's own choices.
Env EnvFromByte(std::uint8_t byte) {
  static constexpr std::array<unsigned, 4> kPages = {437, 813, 869, 850};
  Env env;
  env.codePage = kPages[byte & 3];
  env.doubleByte = (byte & 4) != 0;
  if (env.doubleByte) env.codePage = 932;
  return env;
}

std::string Header(std::uint32_t prefixSize, std::uint8_t fileType, std::uint8_t minor) {
  const std::uint32_t pointer = 16 + prefixSize;
  std::string h = "\xFFWPC";
  // Stored low byte first: a prefix of 300 bytes gives 316, or 0x13C, written as 3C 01 00 00. The
  // 16 added is the length of this header, so the fields below must keep that total.
  for (int i = 0; i < 4; ++i) h += static_cast<char>((pointer >> (8 * i)) & 0xFF);
  h += '\x01';
  h += static_cast<char>(fileType);
  h += '\x01';
  h += static_cast<char>(minor);
  h += std::string(4, '\0');
  return h;
}

Outcome CheckedForward(std::string_view document, const Env& env) {
  const std::string& folder = WorkFolder();
  const std::string path = folder + "/D.WP";
  std::array<char, WP_PATH_SIZE> temp{};
  if (WpMakeTempPath(path.c_str(), temp.data(), temp.size()) != WP_RC_OK) std::abort();
  Write(path, document);
  ::unlink(temp.data());
  // The old temporary file is gone by now, so one found after the run was made by this run.
  Prepare(env);
  std::uint16_t stop = 0;
  // Any non-null value serves as the window here. The disturbed run passes null and must still
  // give the same text when it succeeds.
  const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(1));
  Outcome out;
  out.rc = WpForwardRun(path.c_str(), temp.data(), window, &stop);
  CheckHost(out.rc, "D.WP", document);
  // No service fails and no stop is asked for: a run ends in success or
  // in one of the conversion errors, never in the end-of-input code.
  if (out.rc != WP_RC_OK && !IsConversionError(out.rc))
    Finding("forward run ended in an unexpected code", out.rc, document);
  std::string after;
  if (!Read(path, &after) || after != document) Finding("forward run changed the document", out.rc, document);
  // Read clears output when there is no file, and a failed run that left one aborts below, so a
  // returned failure carries an empty output.
  const bool textThere = Read(temp.data(), &out.output);
  if (out.rc == WP_RC_OK && !textThere) Finding("forward success without tagged text", out.rc, document);
  if (out.rc != WP_RC_OK && textThere) Finding("failed forward run left tagged text", out.rc, document);
  return out;
}

Outcome CheckedBackward(std::string_view text, const Env& env) {
  const std::string& folder = WorkFolder();
  const std::string path = folder + "/T.WP";
  std::array<char, WP_PATH_SIZE> temp{};
  if (WpMakeTempPath(path.c_str(), temp.data(), temp.size()) != WP_RC_OK) std::abort();
  Write(path, text);
  ::unlink(temp.data());
  Prepare(env);
  std::uint16_t stop = 0;
  Outcome out;
  out.rc = WpBackwardRun(path.c_str(), temp.data(), &stop);
  CheckHost(out.rc, "T.WP", text);
  if (out.rc != WP_RC_OK && !IsConversionError(out.rc))
    Finding("backward run ended in an unexpected code", out.rc, text);
  std::string after;
  const bool documentThere = Read(path, &after);
  std::string rest;
  const bool tempThere = Read(temp.data(), &rest);
  // A backward run replaces its own input: on success the path holds the document and the
  // temporary file is gone, otherwise the path still holds the tagged text.
  if (out.rc == WP_RC_OK) {
    if (!documentThere || tempThere) Finding("backward success without the document in place", out.rc, text);
    out.output = std::move(after);
  } else if (!documentThere || after != text) {
    Finding("failed backward run did not leave the tagged text in place", out.rc, text);
  }
  return out;
}

namespace {

// The undisturbed run's count of the calls or progress points that the
// disturbance can pick from; false when there is none to pick.
bool Pick(std::uint8_t selector, std::uint8_t nthByte, Disturbance* d) {
  // Must run after the undisturbed run and before the next Prepare, since it reads the counts that
  // run left in the host.
  if ((selector & 0x80) == 0) return false;
  d->stop = (selector & 0x40) != 0;
  std::uint32_t count = 0;
  if (d->stop) {
    count = zamhost::DispatchCount();
  } else {
    d->service = static_cast<zamhost::Service>(selector & 7);
    count = zamhost::CallCount(d->service);
  }
  if (count == 0) return false;
  // Gives 1 to count: with nthByte 10 and 4 calls, 1 + 10 % 4 picks the third. One byte reaches no
  // further than the 256th call.
  d->nth = 1 + nthByte % count;
  return true;
}

// ZAMWP_FUZZ_VERBOSE=1 tells what a replayed input did.
void Tell(const char* direction, const Disturbance& d, std::uint16_t rc, std::uint16_t cleanRc) {
  if (std::getenv("ZAMWP_FUZZ_VERBOSE") == nullptr) return;
  std::fprintf(stderr, "%s: %s %d at %u: code %u (undisturbed %u)\n", direction, d.stop ? "stop" : "fault",
               d.stop ? -1 : static_cast<int>(d.service), d.nth, rc, cleanRc);
}

}  // namespace

void DisturbedForward(std::string_view document, const Env& env, std::uint8_t selector, std::uint8_t nthByte) {
  const Outcome clean = CheckedForward(document, env);
  Disturbance d;
  if (!Pick(selector, nthByte, &d)) return;
  const std::string& folder = WorkFolder();
  const std::string path = folder + "/D.WP";
  std::array<char, WP_PATH_SIZE> temp{};
  if (WpMakeTempPath(path.c_str(), temp.data(), temp.size()) != WP_RC_OK) std::abort();
  Write(path, document);
  ::unlink(temp.data());
  Prepare(env);
  // Armed after the host is reset, so that nth is counted from the start of this run, as it was in
  // the undisturbed one.
  Arm(&d);
  const std::uint16_t rc = WpForwardRun(path.c_str(), temp.data(), nullptr, &d.flag);
  Tell("forward", d, rc, clean.rc);
  if (zamhost::LiveAllocations() != 0) Finding("allocation leaked in a disturbed forward run", rc, document);
  if (zamhost::OpenFiles() != 0) Finding("file left open in a disturbed forward run", rc, document);
  // Up to the chosen point both runs see the same input and settings, so the disturbed one must
  // get that far too.
  if (!Hit(d)) Finding("disturbance missed a call of the undisturbed run", rc, document);
  std::string after;
  if (!Read(path, &after) || after != document) Finding("disturbed forward run changed the document", rc, document);
  std::string text;
  const bool textThere = Read(temp.data(), &text);
  if (rc == WP_RC_OK) {
    // A fault may be absorbed, but then the text must equal the undisturbed output byte for byte.
    if (clean.rc != WP_RC_OK || !textThere || text != clean.output) {
      Finding("disturbed forward run reported success for another result", rc, document);
    }
    return;
  }
  // A failed allocation is expected to surface as the memory error; other faults come back as the
  // injected code itself.
  const std::uint16_t expected = d.stop ? WP_RC_CANCEL : d.service == zamhost::Service::Alloc ? WP_ERR_MEMORY : kFault;
  if (rc != expected && rc != clean.rc) Finding("disturbed forward run ended in another code", rc, document);
  // A failed delete is the one way a failed run can leave its text.
  if (textThere && d.service != zamhost::Service::Delete)
    Finding("disturbed forward run left tagged text", rc, document);
  const bool message = !zamhost::Messages().empty();
  // A message is required exactly when the code is a conversion error and no stop was asked for.
  // After a stop there must be none, even if the run ends in the document's own error.
  if (message != (IsConversionError(rc) && !d.stop)) Finding("disturbed forward run's message is wrong", rc, document);
}

void DisturbedBackward(std::string_view text, const Env& env, std::uint8_t selector, std::uint8_t nthByte) {
  const Outcome clean = CheckedBackward(text, env);
  Disturbance d;
  if (!Pick(selector, nthByte, &d)) return;
  const std::string& folder = WorkFolder();
  const std::string path = folder + "/T.WP";
  std::array<char, WP_PATH_SIZE> temp{};
  if (WpMakeTempPath(path.c_str(), temp.data(), temp.size()) != WP_RC_OK) std::abort();
  Write(path, text);
  ::unlink(temp.data());
  Prepare(env);
  Arm(&d);
  const std::uint16_t rc = WpBackwardRun(path.c_str(), temp.data(), &d.flag);
  Tell("backward", d, rc, clean.rc);
  if (zamhost::LiveAllocations() != 0) Finding("allocation leaked in a disturbed backward run", rc, text);
  if (zamhost::OpenFiles() != 0) Finding("file left open in a disturbed backward run", rc, text);
  if (!Hit(d)) Finding("disturbance missed a call of the undisturbed run", rc, text);
  std::string after;
  const bool documentThere = Read(path, &after);
  std::string rest;
  const bool tempThere = Read(temp.data(), &rest);
  if (rc == WP_RC_OK) {
    // Success also requires that the temporary file was moved away, not merely that the document
    // is right.
    if (clean.rc != WP_RC_OK || !documentThere || tempThere || after != clean.output) {
      Finding("disturbed backward run reported success for another result", rc, text);
    }
    return;
  }
  const std::uint16_t expected = d.stop ? WP_RC_CANCEL : d.service == zamhost::Service::Alloc ? WP_ERR_MEMORY : kFault;
  if (rc != expected && rc != clean.rc) Finding("disturbed backward run ended in another code", rc, text);
  // Checked apart from the other failures because here the path must be empty, whereas after those
  // it must still hold the unchanged tagged text.
  if (d.service == zamhost::Service::Move) {
    // The text made room for the document, which waits whole in the
    // temporary file.
    if (documentThere || !tempThere || rest != clean.output) Finding("failed move lost the document", rc, text);
  } else if (!documentThere || after != text) {
    Finding("disturbed backward run did not leave the tagged text in place", rc, text);
  }
  const bool message = !zamhost::Messages().empty();
  if (message != (IsConversionError(rc) && !d.stop)) Finding("disturbed backward run's message is wrong", rc, text);
}

void Finding(const char* what, std::uint16_t rc, std::string_view input) {
  std::fprintf(stderr, "\n==zamwp-fuzz== FINDING: %s (return code %u, input %zu bytes)\n", what,
               static_cast<unsigned>(rc), input.size());
  // Shows at most 512 bytes, 16 rows of 32, and ends with dots when the input is longer.
  const std::size_t shown = input.size() < 512 ? input.size() : 512;
  for (std::size_t i = 0; i < shown; ++i) {
    // The cast keeps bytes from 0x80 up at two digits; a signed char would be widened to a
    // negative int and print as ffffff80.
    std::fprintf(stderr, "%02x%s", static_cast<unsigned char>(input[i]), (i + 1) % 32 == 0 ? "\n" : " ");
  }
  std::fprintf(stderr, "%s\n", shown < input.size() ? "..." : "");
  std::abort();
}

}  // namespace zf
