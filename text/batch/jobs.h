// Runs one piece of work per input on several jobs at once and hands the
// results back whole and in input order, as one job would have.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace zamwp::batch {

enum class Outcome : std::uint8_t { Converted, Failed, Skipped, Interrupted };

// What one input gave: the lines for standard output and standard error,
// written whole by the caller so that no two inputs' lines mix, and the
// input's entry in the report.
struct JobResult {
  int status = 0;  // the input's exit status: 0, 1 or 130
  Outcome outcome = Outcome::Converted;
  std::uint64_t bytes = 0;  // input bytes the work read
  std::string out;
  std::string err;
  std::string record;
};

// Processes: each job is a process of its own, forked once, that claims
// inputs one at a time; what a job changes in its process (the current
// folder, the host layer's state) stays there, and a job that dies takes
// only its current input with it. Threads: jobs share the process; the
// work must then be reentrant.
enum class JobMode : std::uint8_t { Processes, Threads };

struct JobPlan {
  std::size_t count = 0;  // inputs 0 .. count-1
  unsigned jobs = 1;      // 1: the work runs in the calling thread, nothing forked
  JobMode mode = JobMode::Processes;
  // The work on input i. With processes it runs in a forked child.
  std::function<JobResult(std::size_t)> work;
  // Called in the calling thread with every result, in input order.
  std::function<void(std::size_t, JobResult&&)> emit;
  // Called in the calling thread after each input is done, in any order,
  // and now and then while work goes on (done counts the inputs finished).
  std::function<void(std::size_t done, std::uint64_t bytes)> tick;
  // Asked before each input is claimed: a nonzero signal number stops the
  // batch. With processes the signal is passed on to every job once, so a
  // signal that only the calling process saw stops their runs too.
  std::function<int()> stop;
  // With processes: the result for an input whose job ended without
  // giving one (waitStatus as waitpid reports it).
  std::function<JobResult(std::size_t, int waitStatus)> lost;
  // Called in each job when it takes no more inputs (in the calling thread
  // when the work runs there), for what the work keeps from one input to
  // the next.
  std::function<void()> finish;
};

// Runs the plan; returns how many inputs were claimed. Claimed inputs are
// always 0 .. n-1, each emitted exactly once; the others were not started
// because the batch was stopped.
std::size_t RunJobs(const JobPlan& plan);

// The number of cores this process may run on (at least 1).
unsigned DefaultJobs();

}  // namespace zamwp::batch
