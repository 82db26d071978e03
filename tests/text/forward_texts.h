// Tagged texts as the forward direction writes them, for the tests that
// hold the reader and the checker to every such text: the builder's
// documents (hand-made and generated), the kitchen sinks, the shipped
// sample and the real documents of the corpus.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/every_code.h"
#include "support/harness.h"
#include "support/kitchen_sink.h"
#include "support/random.h"
#include "support/wpdoc.h"
#include "zamhost_control.h"

namespace zt {

struct ForwardText {
  std::string name;
  std::string text;
  bool doubleByte = false;
};

// A generated document: text with brackets that are and are not tags, line
// breaks, attributes, extended characters, generic codes and codes with
// text nested in one another.
inline std::string GeneratedDocument(Random& rng, int depth = 0) {
  static const char* const kWords[] = {
      "plain",   "[Table 2]",        "[Bolivia]",           "[1]",       "[x",    "a]b", "[BOLD]",
      "[bold]",  "[Index des noms]", "see [Figure 1: map]", "[Cont:00]", "[HRt]", "[",   "word ",
      "  two  ", "[FOOTNOTE:00]",    "[footnote]"};
  WpDoc doc;
  std::string body;
  const unsigned n = rng.Range(1, 12);
  for (unsigned i = 0; i < n; ++i) {
    switch (rng.Below(depth < 2 ? 10 : 6)) {
      case 0: doc.Text(rng.Pick(kWords)); break;
      case 1: doc.Text(" ").Text(rng.Pick(kWords)); break;
      case 2: doc.HardReturn(); break;
      case 3: doc.SoftReturn(); break;
      case 4: doc.AttrOn(static_cast<std::uint8_t>(rng.Below(16))).Text("attr").AttrOff(12); break;
      case 5: doc.Generic(static_cast<std::uint8_t>(0xD0 + rng.Below(3)), 1, rng.Range(0, 250)); break;
      case 6:
        doc.Footnote(WpDoc::FootnoteHead(static_cast<std::uint8_t>(rng.Below(3))), GeneratedDocument(rng, depth + 1));
        break;
      case 7:
        doc.Box(static_cast<std::uint8_t>(rng.Range(1, 4)), WpDoc::BoxHead(), GeneratedDocument(rng, depth + 1));
        break;
      case 8:
        doc.Header(static_cast<std::uint8_t>(rng.Below(2)), static_cast<std::uint8_t>(rng.Below(3)), "head");
        break;
      default: doc.IndexEntry("entry", rng.Chance(50) ? "sub" : ""); break;
    }
  }
  return depth == 0 ? doc.Build() : doc.body();
}

inline void AddForward(std::vector<ForwardText>* out, const std::string& name, const std::string& document,
                       bool doubleByte = false) {
  zamhost::Reset();
  TempDir dir;
  const ForwardResult r = RunForward(dir, document);
  zamhost::Reset();
  if (r.result != 1 || !r.textExists) return;  // not a document the forward run converts
  out->push_back({name, r.text, doubleByte});
}

inline std::vector<ForwardText> ForwardTexts() {
  std::vector<ForwardText> out;
  AddForward(&out, "kitchen sink", KitchenSink());
  AddForward(&out, "kitchen sink, double-byte", KitchenSinkDoubleByte(), true);
  AddForward(&out, "every code family", EveryCodeFamilyDocument(2));
  AddForward(&out, "double-byte document", DoubleByteDocument(), true);
  AddForward(&out, "brackets in text",
             WpDoc()
                 .Text("see [Table 2], [Figure 1: a map], [Index des noms] and [Bolivia]; [1] [x")
                 .HardReturn()
                 .Footnote(WpDoc::FootnoteHead(0), "note [footnote] with [FOOTNOTE:00] inside")
                 .Box(2, WpDoc::BoxHead(), "in a box [text box] too")
                 .Build());
  Random rng(0xC4EC0001);
  for (int i = 0; i < 150; ++i) AddForward(&out, "generated " + std::to_string(i), GeneratedDocument(rng));
  AddForward(&out, "samples/sample.wp", ReadFile(ZAMWP_SOURCE_DIR "/samples/sample.wp"));
  const std::filesystem::path corpus = ZAMWP_CORPUS_DIR;
  if (std::filesystem::is_directory(corpus)) {
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
      if (entry.is_regular_file()) AddForward(&out, entry.path().filename().string(), ReadFile(entry.path().string()));
    }
  }
  // Saved by a Windows editor: every line end CR LF.
  const std::size_t plain = out.size();
  for (std::size_t i = 0; i < plain; ++i) {
    if (out[i].name.rfind("generated", 0) == 0) continue;
    std::string crlf;
    for (const char c : out[i].text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    out.push_back({out[i].name + " (CR LF)", crlf, out[i].doubleByte});
  }
  return out;
}

}  // namespace zt
