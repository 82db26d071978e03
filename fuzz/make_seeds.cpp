// Writes the seed corpora of the fuzz targets into a folder:
//   forward/    documents from the test document builder, whole and cut
//   backward/   their tagged texts, and those of the shared corpus documents
//   roundtrip/  the same documents in the round-trip target's input form
// The shared corpus documents themselves are given to the forward target
// in place by the script that runs it; nothing of them is copied here but
// their tagged text.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "support/every_code.h"
#include "support/wpdoc.h"

namespace {

namespace fs = std::filesystem;

void Put(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", file.c_str());
    std::exit(1);
  }
}

std::string Get(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

std::vector<std::pair<std::string, std::string>> Documents() {
  using zt::WpDoc;
  std::vector<std::pair<std::string, std::string>> docs;
  docs.emplace_back("every-code", zt::EveryCodeFamilyDocument());
  docs.emplace_back("double-byte", zt::DoubleByteDocument());
  docs.emplace_back("empty", WpDoc().Build());
  docs.emplace_back("text", WpDoc()
                                .Text("Hello world, a line of text that runs on past the column where lines break.")
                                .HardReturn()
                                .Text("[Bold] is no code here")
                                .Build());
  docs.emplace_back("attributes", WpDoc().AttrOn(12).Text("bold").AttrOff(12).AttrOn(8).Text("it").AttrOff(8).Build());
  docs.emplace_back("generic-long", WpDoc().Var(0xD2, 1, std::string(600, 'x')).Build());
  docs.emplace_back("header", WpDoc().Header(0, 0, "Chapter one").Text("body").Build());
  docs.emplace_back("footnote", WpDoc().Text("a").Footnote(WpDoc::FootnoteHead(1), "note").Text("b").Build());
  docs.emplace_back("box", WpDoc().Box(2, WpDoc::BoxHead(), "caption").Build());
  docs.emplace_back("comment", WpDoc().Comment(1, 2, "remark").Build());
  // Nested codes with text, a few levels deep.
  std::string nested = "core";
  for (int depth = 0; depth < 6; ++depth) nested = WpDoc::FootnoteCode(WpDoc::FootnoteHead(0), "n" + nested);
  docs.emplace_back("nested", WpDoc().Raw(nested).Build());
  // The large document cut at a few places: inside codes of every kind.
  const std::string every = zt::EveryCodeFamilyDocument();
  for (const std::size_t cut : {20u, 200u, 500u, 900u, 1300u, 1700u, 2100u}) {
    if (cut < every.size()) docs.emplace_back("cut-" + std::to_string(cut), every.substr(0, cut));
  }
  return docs;
}

// The round-trip target's form of an arbitrary document: the document at
// the front, then no mutations, the host settings and the mode byte.
std::string RoundTripInput(const std::string& document, bool mutate) {
  std::string input = document;
  if (mutate) {
    // One mutation, read from the end: op 3 (insert a token), a position,
    // token 0 ("["), and a spare byte.
    input += std::string("\x00\x00\x00\x00\x00\x01\x37\x03", 8);
    input += '\x01';  // one mutation
  } else {
    input += '\0';
  }
  input += '\0';    // host settings: code page 437
  input += '\x01';  // mode: arbitrary document
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  for (const char* sub : {"forward", "backward", "roundtrip"}) fs::create_directories(root / sub);

  std::vector<std::pair<std::string, std::string>> docs = Documents();
  int texts = 0;
  for (const auto& [name, doc] : docs) {
    Put(root / "forward" / (name + ".wp"), doc);
    Put(root / "roundtrip" / (name + ".rt"), RoundTripInput(doc, false));
    Put(root / "roundtrip" / (name + "-mutated.rt"), RoundTripInput(doc, true));
    const zf::Outcome f = zf::CheckedForward(doc, zf::Env{});
    if (f.rc == 0) {
      Put(root / "backward" / (name + ".txt"), f.output);
      ++texts;
    }
  }
  // Tagged texts of real documents, made from the shared corpus in place.
  const fs::path corpus = ZAMWP_CORPUS_DIR;
  std::error_code ec;
  if (fs::is_directory(corpus, ec)) {
    for (const auto& entry : fs::directory_iterator(corpus, ec)) {
      if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
      const zf::Outcome f = zf::CheckedForward(Get(entry.path()), zf::Env{});
      if (f.rc == 0) {
        Put(root / "backward" / ("corpus-" + entry.path().filename().string() + ".txt"), f.output);
        ++texts;
      }
    }
  }
  // A few texts written by hand: broken tags, stray end tags, long lines.
  const std::vector<std::string> handwritten = {
      "[WPDOCHEAD:ff575043100000000100010000000000]\nplain [Bold]text[bold] [1] [unclosed\n",
      "[WPDOCHEAD:ff5750]\n[HEADER A:000000000000000000]text[footnote][header a]\n",
      "[FOOTNOTE:0102030001]note[FOOTNOTE:0102030001]deeper[footnote][footnote]\n",
      "[Font:d10108001122]\n[Cont:334455]\n[Char:c01701c0][Char:c0]" + std::string(1100, 'x') + "]",
      "[Date:%1 %2][Cndl EOP:300][Mark(List):3][End Mark(List):3][INDEX]Paris;hotels[index][TOA:1]Full[toa]",
      "[L/R Mar:1.00\",1.25\"][PgNumbering:Top Left][AdvUp:120][Lang:US][Undrln:Spaces,Tabs][Decml Char:.,,]",
  };
  for (std::size_t i = 0; i < handwritten.size(); ++i) {
    Put(root / "backward" / ("handwritten-" + std::to_string(i) + ".txt"), handwritten[i]);
  }
  std::printf("seeds: %zu documents, %d tagged texts, %zu handwritten texts in %s\n", docs.size(), texts,
              handwritten.size(), root.c_str());
  return 0;
}
