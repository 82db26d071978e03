// The Linux twin of the Windows driver: the same cases through the same
// entry points of the Linux library, on the project's host layer. It also
// writes the test documents that both sides convert.
//
//   zamwp_winref make IN-FOLDER [CORPUS-FOLDER]
//   zamwp_winref run IN-FOLDER OUT-FOLDER CODE-PAGE [dbcs]
//   zamwp_winref check SCRATCH-FOLDER    (this side alone, for ctest)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "codes/code_facts.h"
#include "codes/wp5_format.h"
#include "support/every_code.h"
#include "support/wpdoc.h"
#include "testhost/scenarios.h"
#include "zamhost_control.h"

namespace {

// What a Windows host window would be; the host layer records progress.
int windowStandIn = 0;

struct Records {
  std::size_t messagesTaken = 0;
  std::size_t progressTaken = 0;
};

void StopNow(void* user) {
  auto* flag = static_cast<uint16_t*>(user);
  *flag = 1;
  zamhost::SetDispatchHook(nullptr, nullptr);
}

void ArmStop(void*, uint16_t* stopFlag) { zamhost::SetDispatchHook(StopNow, stopFlag); }

std::vector<unsigned> TakeProgress(void* user) {
  auto* r = static_cast<Records*>(user);
  // An armed stop that was never reached must not fire in the next case.
  zamhost::SetDispatchHook(nullptr, nullptr);
  const std::vector<unsigned>& all = zamhost::ProgressValues();
  std::vector<unsigned> fresh(all.begin() + static_cast<std::ptrdiff_t>(r->progressTaken), all.end());
  r->progressTaken = all.size();
  return fresh;
}

std::vector<zw::HostMessageRecord> TakeMessages(void* user) {
  auto* r = static_cast<Records*>(user);
  const std::vector<zamhost::HostMessage>& all = zamhost::Messages();
  std::vector<zw::HostMessageRecord> fresh;
  // The layer keeps number and insert; the arguments' form is checked by
  // the unit tests of the runs.
  for (std::size_t i = r->messagesTaken; i < all.size(); ++i) fresh.push_back({all[i].number, all[i].insert, true});
  r->messagesTaken = all.size();
  return fresh;
}

bool Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string Lines(int count, int seed) {
  static const char* const words[] = {"The",     "report",   "covers",  "the",     "quarter", "and",
                                      "its",     "results;", "figures", "follow",  "below,",  "with",
                                      "details", "in",       "each",    "section", "(see",    "notes)."};
  std::string s;
  unsigned state = static_cast<unsigned>(seed);
  for (int line = 0; line < count; ++line) {
    const int n = 3 + static_cast<int>(state % 23);
    for (int w = 0; w < n; ++w) {
      state = state * 1103515245u + 12345u;
      if (w > 0) s += ' ';
      s += words[(state >> 16) % (sizeof words / sizeof words[0])];
    }
    // Mostly hard returns, some soft ones, some long lines without either.
    s += (line % 7 == 3) ? '\x0D' : (line % 11 == 5 ? ' ' : '\x0A');
  }
  return s;
}

std::string Plain() { return zt::WpDoc().Text(Lines(600, 7)).Build(); }

std::string Attributes() {
  zt::WpDoc d;
  for (std::uint8_t a = 0; a < 16; ++a) {
    d.Text("Plain ").AttrOn(a).Text("attribute ").Text(std::to_string(a)).AttrOff(a).Text(" again").HardReturn();
  }
  // Overlapping and unbalanced attributes.
  d.AttrOn(12).Text("bold ").AttrOn(14).Text("and underlined").AttrOff(12).Text(" only underlined").AttrOff(14);
  d.AttrOn(8).Text("left on at the end").HardReturn();
  return d.Build();
}

std::string ExtendedCharacters() {
  zt::WpDoc d;
  int column = 0;
  for (std::uint8_t set = 0; set <= 12; ++set) {
    const int step = (set == 1 || set == 4 || set == 6 || set == 8) ? 1 : 5;
    for (int c = 0; c < 256; c += step) {
      d.ExtChar(static_cast<std::uint8_t>(c), set);
      if (++column % 40 == 0) d.Text(" text").HardReturn();
    }
    d.HardReturn();
  }
  return d.Build();
}

std::string CodeHeavy() {
  zt::WpDoc d;
  d.Prefix(std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
  for (int b = 0x01; b < 0x20; ++b) d.Text("x").Byte(static_cast<std::uint8_t>(b));
  d.HardReturn();
  for (int b = 0x80; b < 0xC0; ++b) d.Text("y").Byte(static_cast<std::uint8_t>(b));
  d.HardReturn();
  // Fixed-length codes with the number of bytes each has after the code.
  for (int code = 0xC1; code <= 0xCF; ++code) {
    if (code == 0xC3 || code == 0xC4) continue;
    const int kinds = code == 0xC1 ? 8 : (code == 0xC2 ? 2 : 1);
    for (int kind = 0; kind < kinds; ++kind) {
      std::string middle;
      for (int i = 0; i < Wp5FixedLength(static_cast<std::uint8_t>(code)) - 1; ++i)
        middle += static_cast<char>(0x10 + i);
      if (code == 0xC1) middle[0] = static_cast<char>(kind << 5);
      if (code == 0xC2) middle[0] = static_cast<char>(kind);
      if (code == 0xC7) middle[1] = 'Q';
      d.Text("f").Fixed(static_cast<std::uint8_t>(code), middle);
    }
  }
  d.HardReturn();
  // Every variable-length code that is copied as it stands: the generic
  // rows that are not groups.
  for (const WpRowFacts& row : WpCodeFacts) {
    if ((row.facts & WP_GENERIC) == 0 || (row.facts & WP_GROUP) != 0 || row.code < WP5_FIRST_VARIABLE) continue;
    std::string data;
    for (int i = 0; i < 6 + row.subcode % 5; ++i) data += static_cast<char>(row.subcode + 3 * i);
    d.Text("v").Var(row.code, row.subcode, data).HardReturn();
  }
  return d.Build();
}

std::string Data(std::size_t n) {
  std::string data;
  for (std::size_t i = 0; i < n; ++i) data += static_cast<char>(i * 13 + 5);
  return data;
}

// Every family at once: text codes holding text with codes inside, at
// more than one depth, among settings, margins, marks and dates.
std::string KitchenSink() {
  std::string date(64, '\0');
  date.replace(0, 12, "MMMM d, yyyy");
  const std::string inner = zt::WpDoc().Text("Head ").AttrOn(12).Text("bold").AttrOff(12).ExtChar(0x17, 1).body();
  const std::string nested = zt::WpDoc::CommentCode(1, 2, "inner comment");
  zt::WpDoc d;
  d.Prefix(Data(40))
      .Text("Kitchen sink")
      .HardReturn()
      .Header(0, 0, inner)
      .Header(2, 1, "Footer with " + nested + " inside")
      .Text("Body with a footnote")
      .Footnote(zt::WpDoc::FootnoteHead(2), "The note " + inner)
      .Text(" and an endnote")
      .Endnote(std::string("\x01\x02\x00\x00\x00\x00\x00", 7), "End note.")
      .HardReturn()
      .Comment(0x0102, 3, "A comment ")
      .Box(0, zt::WpDoc::BoxHead(), "Figure caption " + inner)
      .Box(2, zt::WpDoc::BoxHead(), "")
      .Fixed(0xC1, std::string("\x08\0\0\0\0\0\0", 7))
      .Text("tab")
      .Fixed(0xC2, std::string(9, '\0'))
      .Fixed(0xC6, std::string(4, '\0'))
      .SoftReturn()
      .Var(0xD0, 1, std::string(4, '\0') + zt::Le16(1200) + zt::Le16(1800))
      .Var(0xD0, 8, std::string("\0\0\0\x03\0\0", 6))
      .Var(0xD8, 0x00, date)
      .Var(0xD1, 0x01, Data(96))
      .Var(0xFE, 0x33, Data(300))
      .Text("See [Table 2] and [Figure 1: map].")
      .HardReturn();
  for (int i = 0; i < 40; ++i) {
    d.Text("Line ").Text(std::to_string(i)).Text(" of the long tail, ").ExtChar(static_cast<std::uint8_t>(i), 1);
    std::string note = "n";
    note += std::to_string(i);
    d.Footnote(zt::WpDoc::FootnoteHead(0), note).HardReturn();
  }
  return d.Build();
}

// A Japanese document: two-byte text, single-byte characters marked with
// 0x21, characters without a Shift_JIS form marked with 0x22, and codes.
std::string Japanese() {
  zt::WpDoc d;
  d.FileType(58);
  for (int row = 0x23; row <= 0x7E; row += 3) {
    for (int cell = 0x21; cell <= 0x7E; cell += 7)
      d.Bytes({static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(cell)});
    d.Bytes({0x20, 0x21, 'A', 0x21, 'b', 0x22, 0x41}).AttrOn(12).Bytes({0x30, 0x22}).AttrOff(12).HardReturn();
  }
  return d.Build();
}

// The damaged documents: one for each conversion error.
std::string NotWordPerfect() { return "This is a plain text file, not a document.\n"; }
std::string OtherProduct() { return zt::WpDoc().ProductType(2).Text("Hello").Build(); }
std::string Protected() { return zt::WpDoc().EncryptionKey(0x1234).Text("Secret").Build(); }
std::string Truncated() {
  std::string s = zt::WpDoc().Text("Cut short ").Var(0xD1, 0x01, std::string(20, '\x07')).Build();
  s.resize(s.size() - 9);
  return s;
}

// A tagged text that breaks off in the middle of its tags.
constexpr char kGarbage[] = "[WPDOCHEAD:ff5750\x0A[unclosed tag \x80\x81\xfe[[]]\x0A[BOLD";

int Make(const std::string& inDir, const char* corpusDir) {
  std::error_code error;
  std::filesystem::create_directories(inDir, error);
  std::vector<std::pair<std::string, std::string>> documents = {
      {"plain.wp", Plain()},
      {"attributes.wp", Attributes()},
      {"extchars.wp", ExtendedCharacters()},
      {"codes.wp", CodeHeavy()},
      {"kitchen.wp", KitchenSink()},
      {"japanese.wp", Japanese()},
      {"every-code.wp", zt::EveryCodeFamilyDocument(3)},
      {"double-byte.wp", zt::DoubleByteDocument()},
      {"empty.wp", ""},
      {"notwp.wp", NotWordPerfect()},
      {"product.wp", OtherProduct()},
      {"protected.wp", Protected()},
      {"truncated.wp", Truncated()},
      {"garbage.tag", std::string(kGarbage, sizeof kGarbage - 1)},
      {"text-only.tag", "Text without any header tag.\nSecond [BOLD]line[bold].\n"},
  };
  std::string manifest;
  for (const auto& [name, bytes] : documents) {
    if (!Write(inDir + "/" + name, bytes)) return 1;
    manifest += name + "\n";
  }
  if (corpusDir != nullptr) {
    for (const char* name : {"wp50-report.wp", "wp6-sample.wpd", "wp42-sample.doc"}) {
      const std::string from = std::string(corpusDir) + "/" + name;
      if (!std::filesystem::exists(from, error)) continue;
      std::filesystem::copy_file(from, inDir + "/" + name, std::filesystem::copy_options::overwrite_existing, error);
      if (error) return 1;
      manifest += std::string(name) + "\n";
    }
  }
  return Write(inDir + "/documents.txt", manifest) ? 0 : 1;
}

int Run(const std::string& inDir, const std::string& outDir, unsigned codePage, bool doubleByte) {
  zamhost::Reset();
  zamhost::SetKeyboardCodePage(codePage);
  zamhost::SetDoubleByte(doubleByte);

  Records records;
  zw::Host host;
  host.preseg = ZAMPRESEG2;
  host.postseg = ZAMPOSTSEG;
  host.preunseg = ZAMPREUNSEG;
  host.postunseg = ZAMPOSTUNSEG2;
  host.codePage = codePage;
  host.window = &windowStandIn;
  host.user = &records;
  host.armStop = ArmStop;
  host.takeProgress = TakeProgress;
  host.takeMessages = TakeMessages;
  const int rc = zw::RunScenarios(host, inDir, outDir);
  // Every run must have released what it took from the host.
  if (zamhost::LiveAllocations() != 0 || zamhost::OpenFiles() != 0) {
    std::fprintf(stderr, "zamwp_winref: %ld blocks and %ld files left behind\n", zamhost::LiveAllocations(),
                 zamhost::OpenFiles());
    return 1;
  }
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "make" && (argc == 3 || argc == 4)) return Make(argv[2], argc == 4 ? argv[3] : nullptr);
  if (command == "run" && (argc == 5 || argc == 6)) {
    return Run(argv[2], argv[3], static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)),
               argc == 6 && std::string(argv[5]) == "dbcs");
  }
  // The cases on this side alone, for the test suite (sanitizers included).
  if (command == "check" && argc == 3) {
    const std::string dir = argv[2];
    std::error_code error;
    std::filesystem::remove_all(dir, error);
    if (Make(dir + "/in", nullptr) != 0) return 1;
    if (Run(dir + "/in", dir + "/out-437", 437, false) != 0) return 1;
    if (Run(dir + "/in", dir + "/out-932", 932, true) != 0) return 1;
    std::filesystem::remove_all(dir, error);
    return 0;
  }
  std::fprintf(stderr, "usage: %s make IN [CORPUS] | run IN OUT CODE-PAGE [dbcs] | check DIR\n", argv[0]);
  return 2;
}
