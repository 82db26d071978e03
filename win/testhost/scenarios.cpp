/*
 * Runs the four entry points of a Host over a folder of documents and records what each call
 * returned, reported and left on disk, so that the report.txt of two hosts can be compared.
 * RunScenarios prepares the output folder and hands over to a Runner, which reads the names in
 * documents.txt. Names ending in .tag are only converted backward; the others go forward,
 * backward, and through both again with a stop requested. Files are converted in a work folder
 * below the output folder. After the entry points have run, Records() must collect their progress
 * and messages before the next case starts.
 */
#include "testhost/scenarios.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

namespace zw {
namespace {

// Size of the buffer that Forward offers for the temporary path; the call is not told this size.
constexpr std::size_t kPathBuffer = 144;
// Values the entry points must overwrite or leave alone.
constexpr uint16_t kUnset = 0x5A5A;

// One backslash anywhere makes it a Windows path: "C:\out" is joined with a backslash, "out" with
// a slash.
char Separator(const std::string& dir) { return dir.find('\\') != std::string::npos ? '\\' : '/'; }

std::string Join(const std::string& dir, const std::string& name) { return dir + Separator(dir) + name; }

// On failure *bytes keeps its value, so callers that ignore the result see the empty string they
// passed in. Binary mode keeps line ends intact for the byte comparisons.
bool ReadAll(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *bytes = all.str();
  return true;
}

bool WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// With the error code, a path that cannot be examined counts as absent instead of throwing.
bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

void Remove(const std::string& path) {
  std::error_code error;
  std::filesystem::remove(path, error);
}

// The name as the library's temporary path gives it: the part after the
// last separator.
std::string FilePart(const std::string& path) {
  // Keeps folders, which differ between machines, out of the report.
  const std::size_t at = path.find_last_of("\\/:");
  return at == std::string::npos ? path : path.substr(at + 1);
}

// Cuts at the first dot, so "a.b.wp" gives "a". Documents that share a stem would overwrite each
// other's output files.
std::string StemOf(const std::string& name) {
  const std::size_t dot = name.find('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

const char* YesNo(bool b) { return b ? "yes" : "no"; }

class Runner {
 public:
  Runner(const Host& host, std::string inDir, std::string outDir)
      : host_(host), inDir_(std::move(inDir)), outDir_(std::move(outDir)), workDir_(Join(outDir_, "work")) {}

  int Run() {
    std::error_code error;
    // Leftovers of an earlier run could otherwise show up as files the library left behind.
    std::filesystem::remove_all(workDir_, error);
    std::filesystem::create_directories(workDir_, error);
    if (error) return Fail("cannot make " + workDir_);
    std::string manifest;
    if (!ReadAll(Join(inDir_, "documents.txt"), &manifest)) return Fail("no documents.txt in " + inDir_);

    report_ << "code page: " << host_.codePage << "\n";
    Exports();
    std::istringstream lines(manifest);
    std::string name;
    bool first = true;
    while (std::getline(lines, name)) {
      // The manifest is read in binary, so a CR LF line end leaves its CR on the name.
      if (!name.empty() && name.back() == '\r') name.pop_back();
      if (name.empty()) continue;
      std::string bytes;
      if (!ReadAll(Join(inDir_, name), &bytes)) return Fail("cannot read " + name);
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tag") == 0) {
        BackwardOnly(name, bytes);
      } else {
        Document(name, bytes, first);
        // Only the first document that is not a .tag file gets the stop-at-entry case, and only if
        // its forward run succeeds.
        first = false;
      }
    }
    std::filesystem::remove_all(workDir_, error);
    if (!WriteAll(Join(outDir_, "report.txt"), report_.str())) return Fail("cannot write the report");
    // The status tells whether the cases could be run. A conversion that fails only shows in the
    // report.
    return failed_ ? 1 : 0;
  }

 private:
  int Fail(const std::string& why) {
    std::fprintf(stderr, "scenarios: %s\n", why.c_str());
    failed_ = true;
    return 1;
  }

  // Progress and messages that arrived during the last call.
  void Records() {
    // Both hosts also disarm an unreached stop here. After an armed run this must therefore come
    // before the stop flag goes out of scope, or a later dispatch would write through a stale
    // pointer.
    const std::vector<unsigned> progress = host_.takeProgress(host_.user);
    report_ << "  progress: " << progress.size();
    if (!progress.empty()) {
      report_ << " [";
      for (std::size_t i = 0; i < progress.size(); ++i) report_ << (i ? " " : "") << progress[i];
      report_ << "]";
    }
    report_ << "\n";
    for (const HostMessageRecord& m : host_.takeMessages(host_.user)) {
      report_ << "  message: " << m.number << " \"" << m.insert << "\"";
      if (!m.argumentsAsExpected) report_ << " (unexpected arguments)";
      report_ << "\n";
    }
  }

  void Exports() {
    report_ << "== exports\n";
    report_ << "  ZAMPOSTSEG: " << host_.postseg(1, 2, 3, 4, 5, 6) << "\n";
    // If the call leaves the value alone, the report shows out=23130, which is 0x5A5A.
    uint16_t zero = kUnset;
    const uint16_t r = host_.preunseg(1, 2, 3, 4, 5, 6, &zero);
    report_ << "  ZAMPREUNSEG: " << r << " out=" << zero << "\n";
    Records();
  }

  struct ForwardResult {
    uint32_t result = 0;
    uint16_t zero = kUnset;
    std::string tempPath;
  };

  ForwardResult Forward(const std::string& docPath, uint16_t* stop) {
    ForwardResult f;
    char temp[kPathBuffer];
    // If the call writes no path, the report shows 143 X's rather than stray memory; the
    // terminator in the last place keeps that readable as a string.
    std::fill(std::begin(temp), std::end(temp), 'X');
    temp[kPathBuffer - 1] = '\0';
    f.result = host_.preseg(1, 2, 3, docPath.c_str(), temp, &f.zero, host_.window, stop);
    f.tempPath = temp;
    return f;
  }

  void Document(const std::string& name, const std::string& original, bool first) {
    const std::string stem = StemOf(name);
    const std::string doc = Join(workDir_, name);
    report_ << "== " << name << " (" << original.size() << " bytes)\n";
    if (!WriteAll(doc, original)) {
      Fail("cannot write " + doc);
      return;
    }

    uint16_t stop = 0;
    const ForwardResult f = Forward(doc, &stop);
    std::string text;
    const bool haveText = ReadAll(f.tempPath, &text);
    std::string now;
    ReadAll(doc, &now);
    report_ << "forward: result=" << f.result << " out=" << f.zero << " temp=" << FilePart(f.tempPath)
            << " text-left=" << YesNo(haveText) << " document-untouched=" << YesNo(now == original) << "\n";
    Records();
    if (haveText) WriteAll(Join(outDir_, stem + ".txt"), text);
    // A document that fails forward ends here; any text it left has already been saved for
    // inspection.
    if (f.result != 1 || !haveText) return;
    // A leftover under the same name would count as text-left after the stopped run.
    Remove(f.tempPath);

    // Backward on the tagged text, under the document's name.
    const std::string back = Backward(doc, text, "backward");
    // Empty also means that the backward run failed, so the same-as-original line is then missing
    // from the report.
    if (!back.empty()) {
      WriteAll(Join(outDir_, stem + ".back"), back);
      report_ << "  same-as-original: " << YesNo(back == original) << "\n";
    }

    // The host asks to stop at its first message dispatch.
    WriteAll(doc, original);
    stop = 0;
    // Arming only prepares the stop: the flag changes when the library lets the host dispatch. A
    // flag=0 in the report means that this never happened.
    host_.armStop(host_.user, &stop);
    const ForwardResult s = Forward(doc, &stop);
    report_ << "forward-stopped: result=" << s.result << " flag=" << stop << " text-left=" << YesNo(Exists(s.tempPath))
            << "\n";
    Records();
    Remove(s.tempPath);

    // The stopped forward run may have left no text, so the text of the first run serves as input.
    WriteAll(doc, text);
    stop = 0;
    host_.armStop(host_.user, &stop);
    const uint32_t r = host_.postunseg(1, 2, 3, doc.c_str(), 5, &stop);
    std::string after;
    ReadAll(doc, &after);
    report_ << "backward-stopped: result=" << r << " flag=" << stop << " text-still-there=" << YesNo(after == text)
            << "\n";
    Records();
    Remove(doc);
    Remove(f.tempPath);

    if (first) StopAtEntry(name, original);
  }

  // Returns what the document path holds after a successful run, or "".
  std::string Backward(const std::string& doc, const std::string& text, const char* label) {
    WriteAll(doc, text);
    uint16_t stop = 0;
    const uint32_t r = host_.postunseg(1, 2, 3, doc.c_str(), 5, &stop);
    std::string after;
    ReadAll(doc, &after);
    // Swaps the extension: "out/work/plain.wp" becomes "out/work/plain" and is tested with ".$$$".
    // The stem is taken from the file part alone, since a dot in a folder name would cut the path
    // short.
    const std::string stem = doc.substr(0, doc.size() - FilePart(doc).size()) + StemOf(FilePart(doc));
    const bool tempLeft = Exists(stem + ".$$$");
    report_ << label << ": result=" << r << " text-still-there=" << YesNo(after == text)
            << " temp-left=" << YesNo(tempLeft) << "\n";
    Records();
    Remove(stem + ".$$$");
    return r == 1 ? after : std::string();
  }

  void BackwardOnly(const std::string& name, const std::string& text) {
    report_ << "== " << name << " (" << text.size() << " bytes)\n";
    const std::string doc = Join(workDir_, name);
    const std::string back = Backward(doc, text, "backward");
    if (!back.empty()) WriteAll(Join(outDir_, StemOf(name) + ".back"), back);
    Remove(doc);
  }

  // A stop flag already set when the host calls: nothing is converted.
  void StopAtEntry(const std::string& name, const std::string& original) {
    report_ << "== stop flag set on entry (" << name << ")\n";
    const std::string doc = Join(workDir_, name);
    WriteAll(doc, original);
    uint16_t stop = 1;
    const ForwardResult f = Forward(doc, &stop);
    report_ << "forward: result=" << f.result << " temp=" << FilePart(f.tempPath)
            << " text-left=" << YesNo(Exists(f.tempPath)) << "\n";
    Records();
    // Set again because the forward call had a pointer to the flag and could have changed it.
    stop = 1;
    const uint32_t r = host_.postunseg(1, 2, 3, doc.c_str(), 5, &stop);
    std::string after;
    ReadAll(doc, &after);
    report_ << "backward: result=" << r << " document-untouched=" << YesNo(after == original)
            << " temp-left=" << YesNo(Exists(f.tempPath)) << "\n";
    Records();
    Remove(doc);
    Remove(f.tempPath);
  }

  // Held by reference, so the Host must outlive the Runner.
  const Host& host_;
  std::string inDir_;
  std::string outDir_;
  // Must stay declared after outDir_: members are initialized in this order, and its value is
  // built from outDir_.
  std::string workDir_;
  std::ostringstream report_;
  bool failed_ = false;
};

}  // namespace

int RunScenarios(const Host& host, const std::string& inDir, const std::string& outDir) {
  std::error_code error;
  // An error is not checked here; if the folder cannot be made, Run fails on the work folder below
  // it.
  std::filesystem::create_directories(outDir, error);
  Runner runner(host, inDir, outDir);
  return runner.Run();
}

}  // namespace zw
