// Whole runs on documents with every code family while the host fails: each
// service fails in turn at each of its calls, and the stop flag is set at
// each progress point. Every such run ends in the failure (or the stop),
// leaves the files as the failure table says, shows no message and leaks
// nothing.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/every_code.h"
#include "support/harness.h"
#include "support/wpdoc.h"
#include "zamhost_control.h"

namespace {

using zamhost::Service;
using FaultInjectionTest = zt::HostTest;

constexpr std::uint16_t kFault = 31;  // the host's general failure

struct Subject {
  const char* name;
  std::string document;
  bool doubleByte;  // the host's double-byte code page, backward
};

std::vector<Subject> Subjects() {
  // Rounds of every family for several blocks of WP_READ_BUFFER_SIZE and
  // WP_WRITE_BUFFER_SIZE to read and to write, so
  // that reads and flushes fail in the middle of codes.
  return {{"every code family", zt::EveryCodeFamilyDocument(16), false},
          {"double-byte", zt::DoubleByteDocument(), true}};
}

const char* ServiceName(Service s) {
  static constexpr std::array<const char*, 8> kNames = {"alloc", "open",  "size query", "read",
                                                        "write", "close", "delete",     "move"};
  return kNames[static_cast<std::size_t>(s)];
}

constexpr std::array<Service, 8> kServices = {Service::Alloc, Service::Open,  Service::QFileInfo, Service::Read,
                                              Service::Write, Service::Close, Service::Delete,    Service::Move};

void Prepare(const Subject& s) {
  zamhost::Reset();
  zamhost::SetRecordProgress(false);
  zamhost::SetDoubleByte(s.doubleByte);
}

struct Clean {
  std::string text;     // the tagged text of the document
  std::string rebuilt;  // the document rebuilt from it
  std::array<std::uint32_t, 8> forwardCalls{};
  std::array<std::uint32_t, 8> backwardCalls{};
  std::uint32_t forwardDispatches = 0;
  std::uint32_t backwardDispatches = 0;
};

// The undisturbed runs: what the disturbed ones are measured against, and
// how many calls of each service there are to fail.
Clean CleanRuns(const Subject& s) {
  Clean c;
  zt::TempDir dir;
  Prepare(s);
  const zt::ForwardResult f = zt::RunForward(dir, s.document, "F.WP");
  EXPECT_EQ(f.result, 1u) << s.name;
  c.text = f.text;
  for (const Service service : kServices)
    c.forwardCalls[static_cast<std::size_t>(service)] = zamhost::CallCount(service);
  c.forwardDispatches = zamhost::DispatchCount();
  Prepare(s);
  const zt::BackwardResult b = zt::RunBackward(dir, c.text, "B.WP");
  EXPECT_EQ(b.result, 1u) << s.name;
  c.rebuilt = b.file;
  for (const Service service : kServices)
    c.backwardCalls[static_cast<std::size_t>(service)] = zamhost::CallCount(service);
  c.backwardDispatches = zamhost::DispatchCount();
  return c;
}

void ExpectNothingLeftOver(const std::string& where) {
  EXPECT_EQ(zamhost::LiveAllocations(), 0) << where;
  EXPECT_EQ(zamhost::OpenFiles(), 0) << where;
  EXPECT_TRUE(zamhost::Messages().empty()) << where;
}

TEST_F(FaultInjectionTest, EveryForwardHostFailureLeavesNoTextAndAnUntouchedDocument) {
  for (const Subject& s : Subjects()) {
    const Clean clean = CleanRuns(s);
    if (!s.doubleByte) {
      // Failures between blocks, not only at the first one.
      EXPECT_GE(clean.forwardCalls[static_cast<std::size_t>(Service::Read)], 2u);
      EXPECT_GE(clean.forwardCalls[static_cast<std::size_t>(Service::Write)], 3u);
      EXPECT_GE(clean.backwardCalls[static_cast<std::size_t>(Service::Read)], 3u);
    }
    for (const Service service : kServices) {
      for (std::uint32_t nth = 1; nth <= clean.forwardCalls[static_cast<std::size_t>(service)]; ++nth) {
        const std::string where = std::string(s.name) + ": " + ServiceName(service) + " call " + std::to_string(nth);
        zt::TempDir dir;
        Prepare(s);
        zamhost::InjectFault(service, nth, kFault);
        const zt::ForwardResult f = zt::RunForward(dir, s.document, "F.WP");
        EXPECT_EQ(zt::ReadFile(dir.File("F.WP")), s.document) << where;
        ExpectNothingLeftOver(where);
        if (service == Service::Close) {
          // Closing reports nothing that the run could act on (the files
          // are released all the same): the run goes on to its end.
          EXPECT_EQ(f.result, 1u) << where;
          EXPECT_EQ(f.text, clean.text) << where;
          continue;
        }
        EXPECT_EQ(f.result, 0u) << where;
        EXPECT_FALSE(f.textExists) << where;
      }
    }
  }
}

TEST_F(FaultInjectionTest, EveryBackwardHostFailureLeavesTheTaggedTextInPlace) {
  for (const Subject& s : Subjects()) {
    const Clean clean = CleanRuns(s);
    for (const Service service : kServices) {
      for (std::uint32_t nth = 1; nth <= clean.backwardCalls[static_cast<std::size_t>(service)]; ++nth) {
        const std::string where = std::string(s.name) + ": " + ServiceName(service) + " call " + std::to_string(nth);
        zt::TempDir dir;
        Prepare(s);
        zamhost::InjectFault(service, nth, kFault);
        const zt::BackwardResult b = zt::RunBackward(dir, clean.text, "B.WP");
        ExpectNothingLeftOver(where);
        if (service == Service::Close) {
          EXPECT_EQ(b.result, 1u) << where;
          EXPECT_EQ(b.file, clean.rebuilt) << where;
          continue;
        }
        EXPECT_EQ(b.result, 0u) << where;
        if (service == Service::Move) {
          // The text was deleted to make room; the rebuilt document is
          // whole in the temporary file, where the host can take it.
          EXPECT_FALSE(zt::Exists(dir.File("B.WP"))) << where;
          EXPECT_EQ(zt::ReadFile(dir.File("B.$$$")), clean.rebuilt) << where;
        } else {
          EXPECT_EQ(b.file, clean.text) << where;
        }
      }
    }
  }
}

// The hook sets the run's stop flag at the dispatch numbered at.
struct StopAt {
  std::uint16_t* flag;
  std::uint32_t at;
};

void StopHook(void* user) {
  auto* stop = static_cast<StopAt*>(user);
  if (zamhost::DispatchCount() == stop->at) *stop->flag = 1;
}

TEST_F(FaultInjectionTest, StopAtEveryProgressPointEndsTheRunWithNothingChanged) {
  for (const Subject& s : Subjects()) {
    const Clean clean = CleanRuns(s);
    ASSERT_GT(clean.forwardDispatches, 2u) << s.name;
    ASSERT_GT(clean.backwardDispatches, 2u) << s.name;
    for (std::uint32_t at = 1; at <= clean.forwardDispatches; ++at) {
      const std::string where = std::string(s.name) + ": forward, stop at progress point " + std::to_string(at);
      zt::TempDir dir;
      Prepare(s);
      std::uint16_t flag = 0;
      StopAt stop{&flag, at};
      zamhost::SetDispatchHook(StopHook, &stop);
      const zt::ForwardResult f = zt::RunForward(dir, s.document, "F.WP", &flag);
      EXPECT_EQ(f.result, 0u) << where;
      EXPECT_FALSE(f.textExists) << where;
      EXPECT_EQ(zt::ReadFile(dir.File("F.WP")), s.document) << where;
      EXPECT_EQ(zamhost::DispatchCount(), at) << where;  // no reading after the stop
      ExpectNothingLeftOver(where);
    }
    for (std::uint32_t at = 1; at <= clean.backwardDispatches; ++at) {
      const std::string where = std::string(s.name) + ": backward, stop at progress point " + std::to_string(at);
      zt::TempDir dir;
      Prepare(s);
      std::uint16_t flag = 0;
      StopAt stop{&flag, at};
      zamhost::SetDispatchHook(StopHook, &stop);
      const zt::BackwardResult b = zt::RunBackward(dir, clean.text, "B.WP", &flag);
      EXPECT_EQ(b.result, 0u) << where;
      EXPECT_EQ(b.file, clean.text) << where;
      EXPECT_EQ(zamhost::DispatchCount(), at) << where;
      ExpectNothingLeftOver(where);
    }
  }
}

// Faults and stops inside codes with text at the deepest nesting: the
// buffers taken for each level are released on the way out.
TEST_F(FaultInjectionTest, AllocationFailuresInsideNestedCodesReleaseEveryLevel) {
  std::string nested = "core text";
  for (int depth = 0; depth < 5; ++depth) {
    nested = zt::WpDoc::FootnoteCode(zt::WpDoc::FootnoteHead(0), "level " + nested);
    nested = zt::WpDoc::HeaderCode(0, 0, nested);
  }
  const Subject s{"nested", zt::WpDoc().Text("x").Raw(nested).Text("y").Build(), false};
  const Clean clean = CleanRuns(s);
  const std::uint32_t allocations = clean.backwardCalls[static_cast<std::size_t>(Service::Alloc)];
  // The context, its capture area and the rebuild block, which the
  // innermost code takes first and every level then shares.
  ASSERT_GE(allocations, 3u);
  for (std::uint32_t nth = 1; nth <= allocations; ++nth) {
    const std::string where = "nested: alloc call " + std::to_string(nth);
    zt::TempDir dir;
    Prepare(s);
    zamhost::InjectFault(Service::Alloc, nth, kFault);
    const zt::BackwardResult b = zt::RunBackward(dir, clean.text, "B.WP");
    EXPECT_EQ(b.result, 0u) << where;
    EXPECT_EQ(b.file, clean.text) << where;
    ExpectNothingLeftOver(where);
  }
}

}  // namespace
