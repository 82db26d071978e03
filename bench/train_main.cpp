// The training run of the profile-guided build (cmake/pgo.cmake): a
// generated document of each kind, and each document named, forward and
// back through the entry points, in a scratch folder.
//
//   zamwp_bench_train [DOCUMENT...]
#include <cstdio>
#include <string>
#include <vector>

#include "bench_util.h"
#include "docgen.h"

namespace {

// Big enough for every kind's mix of codes to show in the counts.
constexpr std::size_t kTrainingSize = std::size_t{1} << 20;

bool RoundTrip(const std::string& path, bool doubleByte) {
  zb::PrepareHost(false);
  if (!zb::ForwardOnce(path)) return false;
  zb::PrepareHost(doubleByte);
  return zb::BackwardOnce(path);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scratch = zb::MakeScratchDir("train");
  if (scratch.empty()) {
    std::fprintf(stderr, "zamwp_bench_train: no scratch folder\n");
    return 1;
  }
  struct Kind {
    const char* name;
    bool doubleByte;
  };
  bool ok = true;
  for (const Kind kind : {Kind{"text", false}, Kind{"code", false}, Kind{"embedded", false}, Kind{"dbcs", true}}) {
    zb::DocKind parsed{};
    const std::string path = scratch + "/" + kind.name + ".wp";
    ok = zb::ParseKind(kind.name, &parsed) && zb::WriteWholeFile(path, zb::MakeDocument(parsed, kTrainingSize)) &&
         RoundTrip(path, kind.doubleByte) && ok;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string path = scratch + "/named" + std::to_string(i) + ".wp";
    ok = zb::CopyWholeFile(argv[i], path) && RoundTrip(path, false) && ok;
  }
  zb::RemoveTree(scratch);
  if (!ok) std::fprintf(stderr, "zamwp_bench_train: a training run failed\n");
  return ok ? 0 : 1;
}
