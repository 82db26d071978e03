// The job runner: the same results in the same order for any number of
// jobs, each result whole, a stop that leaves the rest unstarted, and a
// job that dies costing only its own input.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "batch/jobs.h"

namespace {

using zamwp::batch::JobMode;
using zamwp::batch::JobPlan;
using zamwp::batch::JobResult;
using zamwp::batch::Outcome;

// Work whose time varies, so that later inputs often finish first.
JobResult Work(std::size_t i) {
  ::usleep(static_cast<useconds_t>((i * 7919) % 5) * 1000);
  JobResult r;
  r.status = i % 3 == 0 ? 1 : 0;
  r.outcome = i % 3 == 0 ? Outcome::Failed : Outcome::Converted;
  r.bytes = i;
  r.out = "input " + std::to_string(i) + ": line one\ninput " + std::to_string(i) + ": line two\n";
  r.err = i % 3 == 0 ? std::string(70000, static_cast<char>('a' + i % 26)) : std::string();
  r.record = "{\"i\": " + std::to_string(i) + "}";
  return r;
}

struct Seen {
  std::vector<std::size_t> order;
  std::vector<std::string> out;
  std::vector<std::string> err;
  std::size_t lastDone = 0;
};

JobPlan Plan(std::size_t count, unsigned jobs, JobMode mode, Seen* seen) {
  JobPlan plan;
  plan.count = count;
  plan.jobs = jobs;
  plan.mode = mode;
  plan.work = Work;
  plan.emit = [seen](std::size_t i, JobResult&& r) {
    seen->order.push_back(i);
    seen->out.push_back(r.out + r.record + std::to_string(r.status) + std::to_string(r.bytes));
    seen->err.push_back(r.err);
  };
  plan.tick = [seen](std::size_t done, std::uint64_t) { seen->lastDone = done; };
  return plan;
}

TEST(BatchJobs, AnyNumberOfJobsGivesTheResultsOfOneInInputOrder) {
  constexpr std::size_t kCount = 60;
  Seen one;
  ASSERT_EQ(zamwp::batch::RunJobs(Plan(kCount, 1, JobMode::Processes, &one)), kCount);
  for (std::size_t i = 0; i < kCount; ++i) ASSERT_EQ(one.order[i], i);
  EXPECT_EQ(one.lastDone, kCount);
  for (const JobMode mode : {JobMode::Processes, JobMode::Threads}) {
    for (const unsigned jobs : {2u, 4u, 100u}) {
      Seen many;
      EXPECT_EQ(zamwp::batch::RunJobs(Plan(kCount, jobs, mode, &many)), kCount);
      EXPECT_EQ(many.order, one.order);
      EXPECT_EQ(many.out, one.out);
      // 70,000 bytes do not fit a pipe at once, and still come whole.
      EXPECT_EQ(many.err, one.err);
      EXPECT_EQ(many.lastDone, kCount);
    }
  }
}

TEST(BatchJobs, AStopLeavesTheRestUnstartedAndEveryStartedOneReported) {
  for (const JobMode mode : {JobMode::Processes, JobMode::Threads}) {
    Seen seen;
    JobPlan plan = Plan(1000, 3, mode, &seen);
    std::atomic<std::size_t> emitted{0};
    auto emit = plan.emit;
    plan.emit = [&, emit](std::size_t i, JobResult&& r) {
      emit(i, std::move(r));
      ++emitted;
    };
    // The calling process stops after ten results; the jobs learn of it
    // through the signal passed on to them, or the shared flag.
    plan.stop = [&] { return emitted.load() >= 10 ? SIGUSR1 : 0; };
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old {};
    sigaction(SIGUSR1, &ignore, &old);
    const std::size_t claimed = zamwp::batch::RunJobs(plan);
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_GE(claimed, 10u);
    EXPECT_LT(claimed, 1000u);
    ASSERT_EQ(seen.order.size(), claimed);
    for (std::size_t i = 0; i < claimed; ++i) EXPECT_EQ(seen.order[i], i);
  }
}

TEST(BatchJobs, AJobThatDiesCostsOnlyTheInputItWasOn) {
  Seen seen;
  JobPlan plan = Plan(20, 3, JobMode::Processes, &seen);
  plan.work = [](std::size_t i) {
    if (i == 7) std::abort();
    return Work(i);
  };
  std::vector<int> lostStatus;
  plan.lost = [&](std::size_t i, int status) {
    lostStatus.push_back(status);
    JobResult r;
    r.status = 1;
    r.outcome = Outcome::Failed;
    r.err = "lost " + std::to_string(i);
    return r;
  };
  EXPECT_EQ(zamwp::batch::RunJobs(plan), 20u);
  ASSERT_EQ(seen.order.size(), 20u);
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(seen.order[i], i);
  EXPECT_EQ(seen.err[7], "lost 7");
  ASSERT_EQ(lostStatus.size(), 1u);
  EXPECT_TRUE(WIFSIGNALED(lostStatus[0]) && WTERMSIG(lostStatus[0]) == SIGABRT);
}

TEST(BatchJobs, DefaultIsTheNumberOfCoresAtHand) { EXPECT_GE(zamwp::batch::DefaultJobs(), 1u); }

}  // namespace
