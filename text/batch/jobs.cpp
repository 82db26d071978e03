/*
 * Runs a plan's inputs in the calling thread, in threads or in forked processes, as RunJobs
 * chooses. Jobs claim the next index from a shared counter, so a slow input holds up only its own
 * job. Results come back through a locked vector or, between processes, as frames on one pipe per
 * job. In each mode the calling thread passes them to InOrder, which emits them by index. Inputs
 * whose process ended early get a substitute from Lost, so that the order has no gap.
 */
#include "batch/jobs.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zamwp::batch {

namespace {

// How often the calling thread looks at the stop request and the clock
// while no result comes.
constexpr int kTickMilliseconds = 200;

// Emits results in input order as they become available.
class InOrder {
 public:
  // Only a reference to the plan is kept, so the plan must outlive this object.
  explicit InOrder(const JobPlan& plan) : plan_(plan) {}
  // Each index must be added once, or the sequence and the count go wrong. If results arrive as 1,
  // 0, 2, then 1 is held back, 0 releases both 0 and 1, and 2 goes straight out. Results behind a
  // slow input stay in memory until it is done.
  void Add(std::size_t index, JobResult&& result) {
    ++done_;
    bytes_ += result.bytes;
    pending_.emplace(index, std::move(result));
    while (!pending_.empty() && pending_.begin()->first == next_) {
      // Extracting the node lets the result be moved out and takes it off the map in one step.
      auto node = pending_.extract(pending_.begin());
      if (plan_.emit) plan_.emit(next_, std::move(node.mapped()));
      ++next_;
    }
    Tick();
  }
  void Tick() const {
    if (plan_.tick) plan_.tick(done_, bytes_);
  }
  // True for a result already emitted as well as for one still waiting.
  bool Has(std::size_t index) const { return index < next_ || pending_.contains(index); }

 private:
  const JobPlan& plan_;
  std::map<std::size_t, JobResult> pending_;
  std::size_t next_ = 0;
  std::size_t done_ = 0;
  std::uint64_t bytes_ = 0;
};

int StopSignal(const JobPlan& plan) { return plan.stop ? plan.stop() : 0; }

// The stop request is asked before each input, so i counts exactly the inputs that were worked on.
// finish runs even after a stop.
std::size_t RunInline(const JobPlan& plan) {
  InOrder order(plan);
  std::size_t i = 0;
  for (; i < plan.count && StopSignal(plan) == 0; ++i) order.Add(i, plan.work(i));
  if (plan.finish) plan.finish();
  return i;
}

// Here plan.work and plan.finish run in several threads at once, while stop, emit and tick are
// called from the calling thread alone. An exception must not leave the work, as it would end the
// whole process.
std::size_t RunThreads(const JobPlan& plan, unsigned jobs) {
  std::mutex mutex;
  std::condition_variable ready;
  std::vector<std::pair<std::size_t, JobResult>> finished;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  unsigned running = jobs;
  std::vector<std::jthread> threads;
  threads.reserve(jobs);
  for (unsigned t = 0; t < jobs; ++t) {
    threads.emplace_back([&] {
      while (!stop.load()) {
        // Once claimed, an index below count is always worked on, even if a stop comes meanwhile;
        // this keeps the claimed inputs a gapless run from 0.
        const std::size_t i = next.fetch_add(1);
        if (i >= plan.count) break;
        JobResult result = plan.work(i);
        const std::lock_guard lock(mutex);
        finished.emplace_back(i, std::move(result));
        ready.notify_one();
      }
      if (plan.finish) plan.finish();
      const std::lock_guard lock(mutex);
      --running;
      ready.notify_one();
    });
  }
  InOrder order(plan);
  std::unique_lock lock(mutex);
  for (;;) {
    // The wait also ends after the tick time with nothing finished, so that a stop request is
    // noticed during long work.
    ready.wait_for(lock, std::chrono::milliseconds(kTickMilliseconds),
                   [&] { return !finished.empty() || running == 0; });
    std::vector<std::pair<std::size_t, JobResult>> batch;
    // The results are swapped out and over is read under the same lock. The lock is then released,
    // so that a slow emit does not keep the threads from handing in more.
    batch.swap(finished);
    const bool over = running == 0;
    lock.unlock();
    if (!stop.load() && StopSignal(plan) != 0) stop.store(true);
    for (auto& [index, result] : batch) order.Add(index, std::move(result));
    order.Tick();
    lock.lock();
    if (over && finished.empty()) break;
  }
  lock.unlock();
  // Clearing the vector joins the threads before the locals they refer to go out of scope.
  threads.clear();
  // Each thread may claim one index past the end: 4 threads on 10 inputs leave the counter at 14,
  // which is cut back to 10.
  return std::min(next.load(), plan.count);
}

// Frames a job sends to the calling process: 'S' and the index when it
// starts an input, 'R', the index and the result when it is done.
void PutNumber(std::string* frame, std::uint64_t value) {
  // Lowest byte first: 258 becomes 2, 1 and six zero bytes.
  for (int i = 0; i < 8; ++i) frame->push_back(static_cast<char>(value >> (8 * i)));
}

void PutText(std::string* frame, const std::string& text) {
  PutNumber(frame, text.size());
  frame->append(text);
}

// Reads frames from a buffer that may end in the middle of one. A failed Text may already have
// passed its length, so after a failure the caller must go back to the last position it noted.
class FrameReader {
 public:
  explicit FrameReader(std::string_view bytes) : bytes_(bytes) {}
  bool Number(std::uint64_t* value) {
    if (bytes_.size() - at_ < 8) return false;
    *value = 0;
    for (int i = 0; i < 8; ++i)
      *value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes_[at_ + i])) << (8 * i);
    at_ += 8;
    return true;
  }
  bool Text(std::string* text) {
    std::uint64_t size = 0;
    // Comparing with what is left, instead of adding size to at_, cannot overflow on a huge
    // length.
    if (!Number(&size) || bytes_.size() - at_ < size) return false;
    text->assign(bytes_.substr(at_, size));
    at_ += size;
    return true;
  }
  bool Byte(char* c) {
    if (at_ >= bytes_.size()) return false;
    *c = bytes_[at_++];
    return true;
  }
  std::size_t used() const { return at_; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// A pipe may take only part of a large frame, so the rest is offered again until all is written or
// a real error comes.
bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// Lives in memory mapped as shared before the fork, so every process counts on the same atomics.
// They must be lock-free because a hidden lock would be private to each process.
struct Shared {
  std::atomic<std::size_t> next{0};
  std::atomic<int> stop{0};
};
static_assert(std::atomic<std::size_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the jobs share these counters across processes");

// The body of a forked child. It sends the 'S' frame before the work, so that the calling process
// knows which input is lost if the child dies. It leaves by _exit, which skips the exit handlers
// and stdio buffers inherited from the calling process.
[[noreturn]] void Job(const JobPlan& plan, Shared* shared, int fd) {
  for (;;) {
    if (shared->stop.load() != 0 || StopSignal(plan) != 0) break;
    const std::size_t i = shared->next.fetch_add(1);
    if (i >= plan.count) break;
    std::string frame(1, 'S');
    PutNumber(&frame, i);
    if (!WriteAll(fd, frame)) break;
    const JobResult result = plan.work(i);
    frame.assign(1, 'R');
    PutNumber(&frame, i);
    // Widening through a signed type keeps a negative status intact; TakeFrames reverses the two
    // casts.
    PutNumber(&frame, static_cast<std::uint64_t>(static_cast<std::int64_t>(result.status)));
    PutNumber(&frame, static_cast<std::uint64_t>(result.outcome));
    PutNumber(&frame, result.bytes);
    PutText(&frame, result.out);
    PutText(&frame, result.err);
    PutText(&frame, result.record);
    if (!WriteAll(fd, frame)) break;
  }
  if (plan.finish) plan.finish();
  ::_exit(0);
}

struct Worker {
  pid_t pid = -1;
  int fd = -1;
  std::string buffer;
  std::uint64_t started = 0;
  bool busy = false;  // started an input it has not given back yet
};

// Takes the complete frames out of a job's buffer.
void TakeFrames(Worker* worker, InOrder* order) {
  // Parsing starts at the front each time and consumed moves only past whole frames. With 20 bytes
  // holding an 'S' frame of 9 and the start of an 'R' frame, 9 are erased and 11 wait for the next
  // read.
  FrameReader reader(worker->buffer);
  std::size_t consumed = 0;
  for (;;) {
    char type = 0;
    std::uint64_t index = 0;
    if (!reader.Byte(&type) || !reader.Number(&index)) break;
    if (type == 'S') {
      worker->started = index;
      worker->busy = true;
    } else {
      std::uint64_t status = 0;
      std::uint64_t outcome = 0;
      JobResult result;
      if (!reader.Number(&status) || !reader.Number(&outcome) || !reader.Number(&result.bytes) ||
          !reader.Text(&result.out) || !reader.Text(&result.err) || !reader.Text(&result.record)) {
        break;
      }
      result.status = static_cast<int>(static_cast<std::int64_t>(status));
      result.outcome = static_cast<Outcome>(outcome);
      worker->busy = false;
      order->Add(static_cast<std::size_t>(index), std::move(result));
    }
    consumed = reader.used();
  }
  worker->buffer.erase(0, consumed);
}

JobResult Lost(const JobPlan& plan, std::size_t index, int waitStatus) {
  if (plan.lost) return plan.lost(index, waitStatus);
  JobResult result;
  result.status = 1;
  result.outcome = Outcome::Failed;
  return result;
}

std::size_t RunProcesses(const JobPlan& plan, unsigned jobs) {
  void* memory = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return RunInline(plan);
  Shared* shared = new (memory) Shared;
  // Text still buffered at the fork would be copied into each child and could be printed again
  // from there.
  std::fflush(stdout);
  std::fflush(stderr);
  std::vector<Worker> workers;
  for (unsigned j = 0; j < jobs; ++j) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) break;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      // Read ends of earlier jobs are inherited by the fork. Left open here, they would keep those
      // jobs' pipes writable after the calling process is gone.
      for (const Worker& w : workers) ::close(w.fd);
      Job(plan, shared, fds[1]);
    }
    ::close(fds[1]);
    // If a pipe or a fork fails, the batch goes on with the jobs already started, and runs inline
    // when there are none.
    if (pid < 0) {
      ::close(fds[0]);
      break;
    }
    workers.push_back({pid, fds[0], {}, 0, false});
  }
  InOrder order(plan);
  if (workers.empty()) {
    ::munmap(memory, sizeof(Shared));
    return RunInline(plan);
  }

  std::size_t open = workers.size();
  std::vector<pollfd> polled;
  std::vector<char> block(1 << 16);
  bool passedOn = false;
  while (open > 0) {
    polled.clear();
    // Ended jobs keep their place with fd -1, which poll ignores, so polled[k] always belongs to
    // workers[k].
    for (const Worker& w : workers) polled.push_back({w.fd, POLLIN, 0});
    const int ready = ::poll(polled.data(), polled.size(), kTickMilliseconds);
    if (!passedOn) {
      if (const int signal = StopSignal(plan); signal != 0) {
        passedOn = true;
        // The shared flag stops jobs from claiming more inputs, and the signal reaches the runs
        // under way. An open fd means the process has not been waited for, so its pid cannot have
        // passed to another process.
        shared->stop.store(signal);
        for (const Worker& w : workers) {
          if (w.fd >= 0) ::kill(w.pid, signal);
        }
      }
    }
    if (ready <= 0) {
      order.Tick();
      continue;
    }
    for (std::size_t k = 0; k < workers.size(); ++k) {
      Worker& w = workers[k];
      if (w.fd < 0 || polled[k].revents == 0) continue;
      // A hang-up also sets revents. Data still in the pipe is read first, over several rounds if
      // need be, and only then does read give 0 and the job count as ended.
      const ssize_t got = ::read(w.fd, block.data(), block.size());
      if (got < 0 && errno == EINTR) continue;
      if (got > 0) {
        w.buffer.append(block.data(), static_cast<std::size_t>(got));
        TakeFrames(&w, &order);
        continue;
      }
      ::close(w.fd);
      w.fd = -1;
      --open;
      int status = 0;
      while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
      }
      // busy means an 'S' frame came without its complete 'R' frame, so the input counts as lost
      // and a partial result is dropped.
      if (w.busy)
        order.Add(static_cast<std::size_t>(w.started), Lost(plan, static_cast<std::size_t>(w.started), status));
    }
  }
  // All jobs have been waited for by now, so the counter no longer moves.
  const std::size_t claimed = std::min(shared->next.load(), plan.count);
  // A job that ended between claiming an input and saying so.
  for (std::size_t i = 0; i < claimed; ++i) {
    // No frame ties such an input to a job, so its wait status is unknown and 0 is passed.
    if (!order.Has(i)) order.Add(i, Lost(plan, i, 0));
  }
  shared->~Shared();
  ::munmap(memory, sizeof(Shared));
  return claimed;
}

}  // namespace

// There are never more jobs than inputs: 8 jobs for 3 inputs become 3. A single input therefore
// runs in the calling process even in Processes mode, and a count of 0 only calls finish.
std::size_t RunJobs(const JobPlan& plan) {
  const unsigned jobs = static_cast<unsigned>(std::min<std::size_t>(plan.jobs == 0 ? 1 : plan.jobs, plan.count));
  if (jobs <= 1) return RunInline(plan);
  return plan.mode == JobMode::Threads ? RunThreads(plan, jobs) : RunProcesses(plan, jobs);
}

unsigned DefaultJobs() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask counts the cores this process is allowed, which may be fewer than the
  // machine has. If it cannot be read, the library's figure is used, where 0 means unknown.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

}  // namespace zamwp::batch
