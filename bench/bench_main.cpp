// In-process figures through the entry points: forward and backward of
// each kind of document at 16 KiB and 64 MiB, and a kernel copy of the same
// file as the floor. Run: zamwp_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "bench_util.h"
#include "docgen.h"
#include "stream/context.h"

namespace {

// Set once by main before the benchmarks run; Prepare and the benchmark bodies build their paths
// on it, and main deletes the whole folder after the last run.
std::string gDir;

// One generated input pair. The sizes come from FileSize, so a file that could not be made counts
// as 0 bytes.
struct Files {
  std::string document;  // the generated document
  std::string text;      // its tagged text, the backward input
  std::uint64_t documentSize = 0;
  std::uint64_t textSize = 0;
  // Set only after the document was written and the forward run succeeded; without it there is no
  // tagged text to run backward.
  bool ok = false;
};

// Generated once per kind and size, on first use.
const Files& Prepare(zb::DocKind kind, std::size_t size) {
  // Lives for the whole process. References into a std::map stay valid when other entries are
  // added, so callers may hold the returned one across later calls.
  static std::map<std::pair<int, std::size_t>, Files> cache;
  const auto key = std::make_pair(static_cast<int>(kind), size);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  Files f;
  const std::string stem = gDir + "/" + zb::KindName(kind) + "-" + std::to_string(size);
  f.document = stem + ".wp";
  f.text = stem + ".txt";
  if (zb::WriteWholeFile(f.document, zb::MakeDocument(kind, size))) {
    zb::PrepareHost(false);
    if (zb::ForwardOnce(f.document)) {
      // Moved away from the "$$$" path because BM_Forward deletes and rewrites that one:
      // text-16384.wp gives text-16384.$$$, which is kept as text-16384.txt.
      std::rename(zb::TaggedTextPath(f.document).c_str(), f.text.c_str());
      f.ok = true;
    }
  }
  f.documentSize = zb::FileSize(f.document);
  f.textSize = zb::FileSize(f.text);
  // Failures are cached too, so a kind that cannot be converted is not generated again for each
  // benchmark that asks for it.
  return cache.emplace(key, f).first->second;
}

void Report(benchmark::State& state, std::uint64_t bytes) {
  // The library wants the total over all iterations, while bytes is the size of one input.
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["in_bytes"] = static_cast<double>(bytes);
}

void BM_Forward(benchmark::State& state, zb::DocKind kind, std::size_t size) {
  const Files& f = Prepare(kind, size);
  if (!f.ok) {
    state.SkipWithError("forward run failed");
    return;
  }
  zb::PrepareHost(false);
  const std::string out = zb::TaggedTextPath(f.document);
  for (auto _ : state) {
    // Deleted before the clock starts, so that each timed run creates its output anew and the
    // deletion is not in the figure.
    zb::RemoveFile(out);
    const double t0 = zb::Now();
    const bool ok = zb::ForwardOnce(f.document);
    // The benchmarks are registered with UseManualTime, so only the seconds handed over here
    // count; the rest of the loop body is free.
    state.SetIterationTime(zb::Now() - t0);
    if (!ok) {
      state.SkipWithError("forward run failed");
      break;
    }
  }
  Report(state, f.documentSize);
}

void BM_Backward(benchmark::State& state, zb::DocKind kind, std::size_t size) {
  const Files& f = Prepare(kind, size);
  if (!f.ok) {
    state.SkipWithError("no tagged text (forward run failed)");
    return;
  }
  // The double-byte code page is wanted only here: forward runs use the single-byte setting for
  // every kind.
  zb::PrepareHost(kind == zb::DocKind::DoubleByte);
  const std::string work = gDir + "/work.wp";
  for (auto _ : state) {
    // The backward run turns its input into the document in place, so each iteration needs a fresh
    // copy of the text, made outside the clock.
    if (!zb::CopyWholeFile(f.text, work)) {
      state.SkipWithError("copy failed");
      break;
    }
    const double t0 = zb::Now();
    const bool ok = zb::BackwardOnce(work);
    state.SetIterationTime(zb::Now() - t0);
    if (!ok) {
      state.SkipWithError("backward run failed");
      break;
    }
  }
  Report(state, f.textSize);
}

// The floor: the kernel copying the same document.
void BM_Copy(benchmark::State& state, zb::DocKind kind, std::size_t size) {
  const Files& f = Prepare(kind, size);
  const std::string out = gDir + "/copy.wp";
  for (auto _ : state) {
    zb::RemoveFile(out);
    const double t0 = zb::Now();
    const bool ok = zb::CopyWholeFile(f.document, out);
    state.SetIterationTime(zb::Now() - t0);
    if (!ok) {
      state.SkipWithError("copy failed");
      break;
    }
  }
  Report(state, f.documentSize);
}

// The floor of the design: every byte through the reader and the writer
// (progress points, dispatch and the window message included) and nothing
// else; what a conversion costs beyond this is its scanners and handlers.
void BM_Streams(benchmark::State& state, zb::DocKind kind, std::size_t size) {
  const Files& f = Prepare(kind, size);
  zb::PrepareHost(false);
  const std::string out = gDir + "/streams.out";
  static int window = 0;
  for (auto _ : state) {
    void* block = nullptr;
    // A zero result means no memory. Each iteration takes its own context, so no buffer position
    // or count carries over; taking and freeing it stay outside the clock.
    if (UtlAlloc(&block, 0, sizeof(WpContext), 1) == 0) {
      state.SkipWithError("no context");
      break;
    }
    auto* context = static_cast<WpContext*>(block);
    std::uint16_t stop = 0;
    std::uint16_t action = 0;
    const double t0 = zb::Now();
    WpInitContext(context, reinterpret_cast<HWND>(&window), &stop);
    std::uint16_t rc =
        UtlOpen(f.document.c_str(), &context->inputFile, &action, 0, 0, UTL_OPEN_EXISTING, UTL_MODE_READ, 0, 1);
    if (rc == 0) rc = UtlOpen(out.c_str(), &context->outputFile, &action, 0, 0, UTL_OPEN_REPLACE, UTL_MODE_WRITE, 0, 1);
    // Both counts start at the full document size; the largest size registered, 64 MiB or
    // 67,108,864 bytes, fits the 32-bit fields.
    context->inputLeft = context->inputSize = static_cast<std::int32_t>(f.documentSize);
    // There is no byte count here: the loop ends when the read or the write sets a nonzero code,
    // and a byte is written only if its read gave 0.
    while (rc == 0) {
      const std::uint8_t byte = WpReadByte(context, &rc);
      if (rc == 0) rc = WpWriteByte(context, byte);
    }
    // End of file is the normal way out. Only then is the buffered rest written, and the flush
    // result replaces the code, so 0 below means a complete copy; any other code is kept and
    // reported.
    if (rc == WP_RC_EOF) rc = WpFlushOutput(context);
    UtlClose(context->outputFile, 0);
    UtlClose(context->inputFile, 0);
    state.SetIterationTime(zb::Now() - t0);
    UtlAlloc(&block, 0, 0, UTL_FREE);
    if (rc != 0) {
      state.SkipWithError("stream copy failed");
      break;
    }
  }
  Report(state, f.documentSize);
}

}  // namespace

int main(int argc, char** argv) {
  gDir = zb::MakeScratchDir("bench");
  if (gDir.empty()) {
    std::perror("scratch folder");
    return 1;
  }
  for (const std::size_t size : {std::size_t{16} << 10, std::size_t{64} << 20}) {
    // The 1 MiB threshold tells just these two sizes apart; a third size in the list needs a label
    // of its own.
    const std::string label = size < (1u << 20) ? "16KiB" : "64MiB";
    for (const zb::DocKind kind : zb::kAllKinds) {
      // Gives names such as "copy/text/16KiB", which are what --benchmark_filter matches.
      const std::string suffix = std::string("/") + zb::KindName(kind) + "/" + label;
      for (auto* b : {benchmark::RegisterBenchmark(("copy" + suffix).c_str(), BM_Copy, kind, size),
                      benchmark::RegisterBenchmark(("streams" + suffix).c_str(), BM_Streams, kind, size),
                      benchmark::RegisterBenchmark(("forward" + suffix).c_str(), BM_Forward, kind, size),
                      benchmark::RegisterBenchmark(("backward" + suffix).c_str(), BM_Backward, kind, size)}) {
        b->UseManualTime()->Unit(benchmark::kMillisecond);
        // Five iterations are fixed for the large files; for the small ones the library chooses
        // the number itself.
        if (size > (1u << 20)) b->Iterations(5);
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  zb::RemoveTree(gDir);
  return 0;
}
