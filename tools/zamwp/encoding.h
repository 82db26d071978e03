// The encoding of the tagged text the tool writes and reads: the code page
// (the workbench's form), UTF-8, or UTF-8 when the text plainly is.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "check/checker.h"
#include "files.h"
#include "session.h"

namespace zamwp_cli {

// "cp", "utf-8" (or "utf8"), "auto"; false for anything else.
bool ParseEncoding(std::string_view text, TextEncoding* encoding);

// Empty when the code page can be used with the encoding, else why not.
std::string CheckEncoding(const Options& options);

// Forward: turns the code-page text the run wrote as name in folder into
// UTF-8 when the options ask for it by name; kExitOk, or kExitFailed
// (reported for document) when the text cannot be.
int EncodeWrittenText(const Options& options, const std::string& document, PrivateFolder* folder,
                      const std::string& name);

// Backward: turns the staged copy (name in folder) of text into the
// code-page form the run reads: from UTF-8 when asked (or, with auto, when
// it plainly is UTF-8); refuses a single-byte code-page run of a text that
// plainly is UTF-8 unless --encoding cp was given. The converted text
// replaces the staged name, never the file it links to. kExitOk, or
// kExitFailed (reported, with line and column, for text).
// utf8Found: what the check found when it read the same text, so that the
// text is not read again to tell.
int DecodeStagedText(const Options& options, const std::string& text, PrivateFolder* folder, const std::string& name,
                     const bool* utf8Found = nullptr);

enum class TextRead { Ok, Unreadable, Refused };

// The check's view of a tagged text, read in parts that go to take in
// order: a UTF-8 text (asked for, or found by auto) becomes its code-page
// form, so the check reads what the backward run will read. Unreadable
// (errno set) when the file cannot be read; Refused, reported with line and
// column, when the text cannot be converted. The test for UTF-8 and the
// check read the file once: restart is called before the parts start again
// from the first byte (a text found to be UTF-8 after all). *utf8 tells
// whether the text was read as UTF-8.
TextRead ReadTextForCheck(const Options& options, const std::string& path,
                          const std::function<void(std::string_view)>& take, const std::function<void()>& restart,
                          bool* utf8);

// The check of a large text read as it is, in the code page, on several
// threads at once (zamwp_text::CheckOnThreads), its diagnostics to sink:
// Ok with *totals, or Unreadable (errno set). Nullopt, with nothing read
// but what the test for UTF-8 reads, where ReadTextForCheck must read it:
// a small text, one read as UTF-8, or one that looks like it.
std::optional<TextRead> CheckLargeText(const Options& options, const std::string& path,
                                       const zamwp_text::CheckOptions& check, const zamwp_text::DiagnosticSink& sink,
                                       zamwp_text::CheckTotals* totals);

}  // namespace zamwp_cli
