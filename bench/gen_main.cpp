// Writes one benchmark document: zamwp_bench_gen KIND SIZE PATH, where KIND
// is text, code, embedded or dbcs and SIZE is bytes, or "16k", "64m".
#include <cstdio>
#include <string>

#include "docgen.h"

int main(int argc, char** argv) {
  zb::DocKind kind{};
  const std::size_t size = argc == 4 ? zb::ParseSize(argv[2]) : 0;
  if (argc != 4 || !zb::ParseKind(argv[1], &kind) || size == 0) {
    std::fprintf(stderr, "usage: zamwp_bench_gen text|code|embedded|dbcs SIZE[k|m] PATH\n");
    return 2;
  }
  const std::string doc = zb::MakeDocument(kind, size);
  std::FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr) {
    std::perror(argv[3]);
    return 1;
  }
  const bool ok = std::fwrite(doc.data(), 1, doc.size(), out) == doc.size();
  if (std::fclose(out) != 0 || !ok) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
