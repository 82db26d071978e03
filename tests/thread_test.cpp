// Conversions on eight threads at once, each thread with its own host
// settings, sinks, faults and records: every output equals the same
// conversion run alone.
#include <gtest/gtest.h>

#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "charsets/charsets.h"
#include "support/every_code.h"
#include "support/harness.h"
#include "support/kitchen_sink.h"
#include "support/wpdoc.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 100;

struct Job {
  const char* name;
  std::string document;
  unsigned codePage;
  bool doubleByte;
  bool writeFault;  // the first write of the forward run fails
};

// Everything a conversion hands back or leaves in the host's records.
struct Outcome {
  std::uint32_t forwardResult = 0;
  bool textExists = false;
  std::string text;
  std::uint32_t backwardResult = 0;
  std::string rebuilt;
  std::vector<std::uint16_t> sunkMessages;
  std::size_t messages = 0;
  std::vector<unsigned> progress;
  std::uint32_t sunkProgress = 0;
  std::uint32_t writes = 0;
  long liveAllocations = 0;
  long openFiles = 0;

  bool operator==(const Outcome&) const = default;
};

void SinkError(std::uint16_t number, const char*, void* user) {
  static_cast<Outcome*>(user)->sunkMessages.push_back(number);
}

void SinkProgress(HWND, unsigned, void* user) { ++static_cast<Outcome*>(user)->sunkProgress; }

// Forward, then backward on the text, with the job's settings on the
// calling thread.
Outcome Convert(const Job& job) {
  Outcome o;
  zamhost::Reset();
  zamhost::SetKeyboardCodePage(job.codePage);
  zamhost::SetDoubleByte(job.doubleByte);
  zamhost::SetErrorSink(SinkError, &o);
  zamhost::SetProgressSink(SinkProgress, &o);
  if (job.writeFault) zamhost::InjectFault(zamhost::Service::Write, 1, 29);
  zt::TempDir dir;
  const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(7));
  const zt::ForwardResult f = zt::RunForward(dir, job.document, "DOC.WP", nullptr, window);
  o.forwardResult = f.result;
  o.textExists = f.textExists;
  o.text = f.text;
  if (f.result == 1) {
    const zt::BackwardResult b = zt::RunBackward(dir, f.text, "BACK.WP");
    o.backwardResult = b.result;
    o.rebuilt = b.file;
  }
  o.messages = zamhost::Messages().size();
  o.progress = zamhost::ProgressValues();
  o.writes = zamhost::CallCount(zamhost::Service::Write);
  o.liveAllocations = zamhost::LiveAllocations();
  o.openFiles = zamhost::OpenFiles();
  zamhost::Reset();
  return o;
}

// Every character of the code page's table that a document can hold.
std::string EveryCharacter(unsigned codePage) {
  zt::WpDoc doc;
  doc.Text("chars ");
  for (const WpCharMapEntry& e : WpCharMapFor(codePage).Entries()) doc.ExtChar(e.character, e.set);
  return doc.HardReturn().Build();
}

std::vector<Job> Jobs() {
  return {
      {"kitchen sink 437", zt::KitchenSink(), 437, false, false},
      {"kitchen sink 850", zt::KitchenSink(), 850, false, false},
      {"double-byte kitchen sink 932", zt::KitchenSinkDoubleByte(), 932, true, false},
      {"every code family 869", zt::EveryCodeFamilyDocument(2), 869, false, false},
      {"double-byte document 932", zt::DoubleByteDocument(), 932, true, false},
      {"every character 813", EveryCharacter(813), 813, false, false},
      {"every character 437", EveryCharacter(437), 437, false, false},
      {"kitchen sink, write fault", zt::KitchenSink(), 850, false, true},
      {"corrupt document", zt::WpDoc().Text("cut").Bytes({0xC3, 0x0C}).Build(), 437, false, false},
  };
}

TEST(ThreadTest, EightThreadsConvertAsEachConversionDoesAlone) {
  const std::vector<Job> jobs = Jobs();
  std::vector<Outcome> alone;
  for (const Job& job : jobs) alone.push_back(Convert(job));
  // The jobs do what they are there for: both directions succeed but for
  // the fault and the damage, the code page decides the text.
  for (std::size_t j = 0; j < 7; ++j) {
    EXPECT_EQ(alone[j].backwardResult, 1u) << jobs[j].name;
    EXPECT_FALSE(alone[j].progress.empty()) << jobs[j].name;
  }
  EXPECT_EQ(alone[5].rebuilt, jobs[5].document);
  EXPECT_NE(alone[5].text, Convert({"813 in 437", jobs[5].document, 437, false, false}).text);
  EXPECT_EQ(alone[7].forwardResult, 0u);
  EXPECT_FALSE(alone[7].textExists);
  EXPECT_EQ(alone[8].forwardResult, 0u);
  EXPECT_EQ(alone[8].sunkMessages, std::vector<std::uint16_t>{WP_ERR_CORRUPT});

  std::vector<std::vector<std::string>> failures(kThreads);
  std::barrier rounds(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        rounds.arrive_and_wait();
        const std::size_t j = static_cast<std::size_t>(t + round) % jobs.size();
        if (!(Convert(jobs[j]) == alone[j])) {
          failures[static_cast<std::size_t>(t)].push_back(std::string(jobs[j].name) + ", round " +
                                                          std::to_string(round));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (const std::string& f : failures[static_cast<std::size_t>(t)]) ADD_FAILURE() << "thread " << t << ": " << f;
  }
}

// Settings and records made on one thread are not seen on another.
TEST(ThreadTest, HostSettingsBelongToTheirThread) {
  const std::vector<Job> jobs = Jobs();
  const Outcome alone = Convert(jobs[0]);
  zamhost::Reset();
  zamhost::SetKeyboardCodePage(869);
  zamhost::SetDoubleByte(true);
  zamhost::InjectFault(zamhost::Service::Open, 1, 5);
  initdbcs();
  Outcome other;
  std::thread([&] {
    EXPECT_EQ(_dbcs_cp, 0);
    other = Convert(jobs[0]);
  }).join();
  EXPECT_EQ(other, alone);
  EXPECT_EQ(_dbcs_cp, 1);
  EXPECT_EQ(zamhost::CallCount(zamhost::Service::Open), 0u);
  zt::TempDir dir;
  EXPECT_EQ(zt::RunForward(dir, jobs[0].document).result, 0u);  // the fault is this thread's
  zamhost::Reset();
}

}  // namespace
