// Writes an archive for the batch benchmark: zamwp_bench_tree ROOT COUNT
// FOLDERS puts COUNT documents of 4 to 40 KiB (text, code and embedded
// kinds in turn, the sizes spread evenly) into FOLDERS folders under ROOT.
// The same bytes on every run.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "docgen.h"

int main(int argc, char** argv) {
  const long count = argc == 4 ? std::strtol(argv[2], nullptr, 10) : 0;
  const long folders = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 0;
  if (argc != 4 || count <= 0 || folders <= 0) {
    std::fprintf(stderr, "usage: zamwp_bench_tree ROOT COUNT FOLDERS\n");
    return 2;
  }
  constexpr zb::DocKind kKinds[] = {zb::DocKind::Text, zb::DocKind::Code, zb::DocKind::Embedded};
  const std::filesystem::path root = argv[1];
  for (long i = 0; i < count; ++i) {
    // 4 KiB to 40 KiB in 37 steps of 1 KiB, a step coprime with the kinds.
    const std::size_t size = (4 + static_cast<std::size_t>(i * 7 % 37)) * 1024;
    const std::string doc = zb::MakeDocument(kKinds[i % 3], size);
    const std::filesystem::path folder = root / ("folder " + std::to_string(i % folders));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / ("DOC" + std::to_string(i) + ".WP")).string();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fwrite(doc.data(), 1, doc.size(), out) != doc.size() || std::fclose(out) != 0) {
      std::perror(path.c_str());
      return 1;
    }
  }
  return 0;
}
