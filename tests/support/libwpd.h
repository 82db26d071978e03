// Reading documents with Debian's libwpd tools (wpd2raw, wpd2text), a
// WordPerfect reader that nobody here wrote, for the fidelity tests.
#pragma once

#include <string>
#include <string_view>

#include "support/harness.h"

namespace zt {

struct LibwpdView {
  int rawStatus = -1;   // exit status of wpd2raw; 0 when it read the document
  std::string raw;      // what wpd2raw printed
  int textStatus = -1;  // exit status of wpd2text
  std::string text;     // the document's text as wpd2text prints it (UTF-8)
};

// "" when wpd2raw and wpd2text can be run, else what is missing.
std::string LibwpdMissing();

// Tests that need the tools: they fail when the tools are missing (the test
// command installs them), or skip when ZAMWP_NO_LIBWPD is set.
class LibwpdTest : public HostTest {
 protected:
  void SetUp() override;
};

// Writes the document into dir under name and reads it with both tools.
LibwpdView ReadWithLibwpd(const TempDir& dir, std::string_view document, std::string_view name);

// The texts wpd2raw shows (its insertText lines), one after the other.
std::string RawTexts(std::string_view raw);

// The text without ASCII white space (space, tab, line breaks).
std::string WithoutWhiteSpace(std::string_view text);

// Removes every occurrence of what from text.
std::string Without(std::string text, std::string_view what);

// Runs a program found on PATH with the arguments, standard output to the
// file out; returns its exit status, or -1 when it could not be started.
int RunProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& out);

}  // namespace zt
