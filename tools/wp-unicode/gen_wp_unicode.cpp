// zamwp_gen_wp_unicode: makes text/unicode/wp_unicode_table.inc, the Unicode
// form of every WordPerfect 5.x extended character (the 0xC0 code, sets 0 to
// 12, numbers 0 to 255), as libwpd's wpd2text shows it. It builds one
// document holding every (set, number) on a line of its own between
// markers, reads it with wpd2text and records what each became. A character
// that wpd2text shows as a lone space has no form and is left out.
//
//   zamwp_gen_wp_unicode OUT.inc [WPD2TEXT]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/wpdoc.h"

extern char** environ;

namespace {

constexpr int kSets = 13;
constexpr int kNumbers = 256;

std::string Marker(int set, int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d.%03d=", set, number);
  return text;
}

std::string EveryCharacterDocument() {
  zt::WpDoc doc;
  for (int set = 0; set < kSets; ++set) {
    for (int number = 0; number < kNumbers; ++number) {
      doc.Text(Marker(set, number))
          .ExtChar(static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(set))
          .Text("|")
          .HardReturn();
    }
  }
  return doc.Build();
}

int Run(const std::string& program, const std::string& input, const std::string& out) {
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(input.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string CodePoints(const std::string& utf8) {
  std::string names;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    unsigned value = length == 1 ? lead : lead & (0x7Fu >> length);
    for (int k = 1; k < length && i + k < utf8.size(); ++k) value = value << 6 | (utf8[i + k] & 0x3F);
    char name[16];
    std::snprintf(name, sizeof name, "%sU+%04X", names.empty() ? "" : " ", value);
    names += name;
    i += static_cast<std::size_t>(length);
  }
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: zamwp_gen_wp_unicode OUT.inc [WPD2TEXT]\n");
    return 2;
  }
  const std::string program = argc == 3 ? argv[2] : "wpd2text";
  char folder[] = "/tmp/zamwp-gen-XXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    std::perror("zamwp_gen_wp_unicode: mkdtemp");
    return 1;
  }
  const std::string document = std::string(folder) + "/every.wp";
  const std::string shown = std::string(folder) + "/every.txt";
  {
    std::ofstream out(document, std::ios::binary);
    out << EveryCharacterDocument();
  }
  const int status = Run(program, document, shown);
  std::stringstream text;
  text << std::ifstream(shown, std::ios::binary).rdbuf();
  std::remove(document.c_str());
  std::remove(shown.c_str());
  ::rmdir(folder);
  if (status != 0) {
    std::fprintf(stderr, "zamwp_gen_wp_unicode: %s failed (status %d)\n", program.c_str(), status);
    return 1;
  }

  std::map<std::pair<int, int>, std::string> forms;
  std::string line;
  int lines = 0;
  while (std::getline(text, line)) {
    int set = 0;
    int number = 0;
    if (line.size() < 8 || std::sscanf(line.c_str(), "%2d.%3d=", &set, &number) != 2 || line[6] != '=' ||
        line.back() != '|' || Marker(set, number) != line.substr(0, 7)) {
      std::fprintf(stderr, "zamwp_gen_wp_unicode: unexpected line from %s: %s\n", program.c_str(), line.c_str());
      return 1;
    }
    ++lines;
    const std::string form = line.substr(7, line.size() - 8);
    if (form.empty() || (form == " " && !(set == 0 && number == ' '))) continue;
    forms[{set, number}] = form;
  }
  if (lines != kSets * kNumbers) {
    std::fprintf(stderr, "zamwp_gen_wp_unicode: %s showed %d lines, not %d\n", program.c_str(), lines,
                 kSets * kNumbers);
    return 1;
  }

  std::ofstream out(argv[1], std::ios::binary);
  out << "// The Unicode form of each WordPerfect 5.x character as libwpd's wpd2text\n"
         "// shows it: {set, number, UTF-8}. Made by tools/wp-unicode/gen_wp_unicode.cpp\n"
         "// (zamwp_gen_wp_unicode); do not edit by hand. Characters it shows without\n"
         "// a form are left out.\n"
         "// clang-format off\n";
  for (const auto& [key, form] : forms) {
    char head[32];
    std::snprintf(head, sizeof head, "{0x%02X, 0x%02X, \"", key.first, key.second);
    out << head;
    for (const char c : form) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
      out << escape;
    }
    out << "\"},  // " << CodePoints(form) << "\n";
  }
  out << "// clang-format on\n";
  return out ? 0 : 1;
}
