/*
 * Runs whole conversions in both directions on files in a temporary directory and checks what a
 * caller can see afterwards: the result (1 for success, 0 for failure), the files left behind and
 * the messages. The forward run leaves its tagged text in a temporary file beside the document;
 * the backward run replaces the tagged text with the document under the same name. The zamhost
 * host services count their calls, take injected faults and call hooks, so a test that makes
 * several runs resets them in between, or counts and messages would add up.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "exits/runs.h"
#include "support/harness.h"
#include "support/wpdoc.h"
#include "zamwp/zamwp.h"

namespace {

using zt::TempDir;
using RunTest = zt::HostTest;

// Small, but holds text, a single-byte code and an attribute pair. It comes back byte for byte
// from a forward and a backward run, so the tests compare whole files with it.
std::string Document() {
  return zt::WpDoc().Text("Hello world").HardReturn().AttrOn(12).Text("bold").AttrOff(12).Build();
}

TEST(TempPath, ReplacesTheExtensionOfTheFileNameOnly) {
  struct Case {
    const char* document;
    const char* temp;
  };
  // The name is cut at its first dot, not its last: MY.REPORT.DOC gives MY.$$$. The search starts
  // after the last separator, backslash or slash, so the dot in V1.0 stays and REPORT just gets
  // the extension appended.
  for (const Case& k :
       {Case{"D:\\DOCS\\REPORT.DOC", "D:\\DOCS\\REPORT.$$$"}, Case{"D:\\DOCS\\REPORT", "D:\\DOCS\\REPORT.$$$"},
        Case{"D:\\DOCS\\MY.REPORT.DOC", "D:\\DOCS\\MY.$$$"}, Case{"D:\\V1.0\\REPORT", "D:\\V1.0\\REPORT.$$$"},
        Case{"/tmp/v1.0/report.wp", "/tmp/v1.0/report.$$$"}, Case{"REPORT.", "REPORT.$$$"}}) {
    std::array<char, WP_PATH_SIZE> temp{};
    ASSERT_EQ(WpMakeTempPath(k.document, temp.data(), temp.size()), WP_RC_OK) << k.document;
    EXPECT_STREQ(temp.data(), k.temp);
  }
}

TEST(TempPath, PathsThatDoNotFitAreRefused) {
  std::array<char, WP_PATH_SIZE> temp{};
  const std::string fits = "D:\\" + std::string(WP_PATH_SIZE - 8, 'a') + ".DOC";  // 143 with ".$$$"
  EXPECT_EQ(WpMakeTempPath(fits.c_str(), temp.data(), temp.size()), WP_RC_OK);
  EXPECT_EQ(std::string(temp.data()).size(), WP_PATH_SIZE - 1);
  // The path itself has 143 characters and would fit with its terminating zero; it is the appended
  // extension that makes it 147 and too long. The case above fits because its own four-character
  // extension is replaced.
  const std::string without = "D:\\" + std::string(WP_PATH_SIZE - 4, 'a');  // needs 4 more
  EXPECT_EQ(WpMakeTempPath(without.c_str(), temp.data(), temp.size()), WP_ERR_PATH_TOO_LONG);
  const std::string huge(5000, 'a');
  EXPECT_EQ(WpMakeTempPath(huge.c_str(), temp.data(), temp.size()), WP_ERR_PATH_TOO_LONG);
}

TEST_F(RunTest, TooLongAPathIsRefusedBeforeAnythingIsOpened) {
  TempDir dir;
  // The name alone fills WP_PATH_SIZE, so the path is too long whatever directory stands before
  // it. The refusal is silent: result 0 and no message, unlike the conversion errors below.
  const std::string name(WP_PATH_SIZE, 'n');
  std::array<char, WP_PATH_SIZE> temp{};
  std::uint16_t stop = 0;
  const std::string path = dir.File(name);
  EXPECT_EQ(ZAMPRESEG2(0, 0, 0, path.c_str(), temp.data(), nullptr, nullptr, &stop), 0u);
  EXPECT_EQ(ZAMPOSTUNSEG2(0, 0, 0, path.c_str(), 0, &stop), 0u);
  EXPECT_EQ(zamhost::CallCount(zamhost::Service::Open), 0u);
  EXPECT_TRUE(zamhost::Messages().empty());
}

// For X.$$$ the temporary path equals the document path, so opening the output would destroy the
// input. Both directions must therefore give up before the first Open, which the count of 0
// proves.
TEST_F(RunTest, DocumentNamedLikeItsTemporaryFileIsLeftAlone) {
  TempDir dir;
  const std::string doc = Document();
  const zt::ForwardResult f = zt::RunForward(dir, doc, "X.$$$");
  EXPECT_EQ(f.result, 0u);
  EXPECT_EQ(zt::ReadFile(dir.File("X.$$$")), doc);
  const zt::BackwardResult b = zt::RunBackward(dir, "text", "Y.$$$");
  EXPECT_EQ(b.result, 0u);
  EXPECT_EQ(b.file, "text");
  EXPECT_EQ(zamhost::CallCount(zamhost::Service::Open), 0u);
}

// A stop that is already set counts as nothing to do, hence result 1 without a temporary file. A
// stop raised during a run gives 0 instead, as the tests further down check.
TEST_F(RunTest, StopFlagSetOnEntryOpensNothingAndSucceeds) {
  TempDir dir;
  std::uint16_t stop = 1;
  EXPECT_EQ(zt::RunForward(dir, Document(), "A.WP", &stop).result, 1u);
  EXPECT_EQ(zt::RunBackward(dir, "text", "B.WP", &stop).result, 1u);
  EXPECT_EQ(zamhost::CallCount(zamhost::Service::Open), 0u);
  EXPECT_TRUE(zamhost::Messages().empty());
  EXPECT_FALSE(zt::Exists(dir.File("A.$$$")));
  EXPECT_EQ(zt::ReadFile(dir.File("B.WP")), "text");
}

TEST_F(RunTest, ConversionErrorsAreReportedOnceWithTheDocumentName) {
  struct Case {
    std::string document;
    std::uint16_t message;
  };
  // The order of the checks shows in the headers that are wrong in two ways. A foreign product
  // type with a key reports the product, and a key with version 2.0 reports protection; the same
  // version without a key is a format error. The last document breaks off inside its 0xC3 code, so
  // the error comes after output may have begun, and still no text may remain.
  const std::vector<Case> cases{
      {"not a WordPerfect file at all", WP_ERR_FORMAT},
      {zt::WpDoc().ProductType(2).EncryptionKey(1).Build(), WP_ERR_PRODUCT},
      {zt::WpDoc().EncryptionKey(1).Version(2, 0).Build(), WP_ERR_PROTECTED},
      {zt::WpDoc().Version(2, 0).Build(), WP_ERR_FORMAT},
      {zt::WpDoc().Text("x").Bytes({0xC3, 0x0C}).Build(), WP_ERR_CORRUPT},
  };
  for (const Case& k : cases) {
    zamhost::Reset();
    TempDir dir;
    const zt::ForwardResult f = zt::RunForward(dir, k.document, "REPORT.WP");
    EXPECT_EQ(f.result, 0u);
    EXPECT_FALSE(f.textExists);
    ASSERT_EQ(zamhost::Messages().size(), 1u);
    EXPECT_EQ(zamhost::Messages()[0].number, k.message);
    EXPECT_EQ(zamhost::Messages()[0].insert, "REPORT.WP");
    EXPECT_EQ(zt::ReadFile(dir.File("REPORT.WP")), k.document);
  }
}

TEST_F(RunTest, ForwardThenBackwardReplacesTheTextWithTheDocument) {
  TempDir dir;
  const std::string doc = Document();
  const zt::ForwardResult f = zt::RunForward(dir, doc, "REPORT.WP");
  ASSERT_EQ(f.result, 1u);
  EXPECT_EQ(f.tempPath, dir.File("REPORT.$$$"));
  EXPECT_TRUE(f.textExists);
  // The text goes back under another name, so BACK.WP can only hold the document because this run
  // wrote it. The zero counts below cover both runs, since nothing is reset in between.
  const zt::BackwardResult b = zt::RunBackward(dir, f.text, "BACK.WP");
  EXPECT_EQ(b.result, 1u);
  EXPECT_EQ(b.file, doc);
  EXPECT_FALSE(b.tempExists);
  EXPECT_TRUE(zamhost::Messages().empty());
  EXPECT_EQ(zamhost::LiveAllocations(), 0);
  EXPECT_EQ(zamhost::OpenFiles(), 0);
}

TEST_F(RunTest, ProgressOfAForwardRunRisesToOneHundred) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 400; ++i) text += "Line of text number " + std::to_string(i) + "\x0a";
  const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(42));
  const zt::ForwardResult f = zt::RunForward(dir, zt::WpDoc().Text(text).Build(), "P.WP", nullptr, window);
  ASSERT_EQ(f.result, 1u);
  const std::vector<unsigned>& p = zamhost::ProgressValues();
  ASSERT_FALSE(p.empty());
  EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
  EXPECT_EQ(p.back(), 100u);
}

// The host sees a progress point at every newline byte of the file and at
// every 256th byte, wherever they stand: in text, in the head of a code,
// or in the bytes of a code read into memory, which a newline or a 256th
// byte among them makes the reader take in more than one piece. Counted
// with the dispatches, from the first percent on, and the one at the end
// of the input.
TEST_F(RunTest, EveryNewlineAndEvery256thByteOfTheFileIsAProgressPoint) {
  std::string newlines;
  std::string none;
  for (int i = 0; i < 300; ++i) {
    newlines += i % 7 == 0 ? '\x0a' : static_cast<char>('a' + i % 26);
    // Runs from 0x0B to 0xD2 and so holds no 0x0A: in these payloads progress points come from the
    // 256-byte rule alone. The other string has a newline at each index divisible by 7.
    none += static_cast<char>(0x0B + i % 200);
  }
  zt::WpDoc doc;
  doc.Text(std::string(3000, 'x'));
  for (int i = 0; i < 200; ++i) {
    doc.Text("words and more words").HardReturn();
    doc.Var(0xD1, 0x01, newlines.substr(0, static_cast<std::size_t>(i % 60)));
    // Lengths reach 297 bytes (i = 171), so a single payload can be longer than 256 bytes and has
    // to be read in several pieces.
    doc.Var(0xD2, 0x02, none.substr(0, static_cast<std::size_t>(i * 7 % 300)));
    doc.Var(static_cast<std::uint8_t>(0xE0 + i % 8), 0x0A, newlines.substr(0, 60));
  }
  const std::string document = doc.Build();
  // Starts at one for the dispatch made when a read meets the end of the input. The last byte is a
  // point of its own and is counted in the loop.
  std::uint32_t expected = 1;
  const std::size_t size = document.size();
  // The last multiple of 256 within the file. Only the number of points is compared: 1000 plain
  // bytes give 256, 512, 768 and 1000 here, while the reader stops at 232, 488, 744 and 1000, four
  // both ways.
  const std::size_t whole = size - size % 256;
  for (std::size_t i = 0; i < size; ++i) {
    // The last byte empties the reader's buffer, as every 256th does.
    const bool point = document[i] == '\x0a' || ((i + 1) % 256 == 0 && i < whole) || i + 1 == size;
    // Integer division drops the points below one percent. In a file of 30000 bytes the point at
    // 256 gives 0 and is not counted, the one at 512 gives 1 and is.
    if (point && (i + 1) * 100 / size != 0) ++expected;
  }
  TempDir dir;
  zamhost::Reset();
  ASSERT_EQ(zt::RunForward(dir, document).result, 1u);
  EXPECT_EQ(zamhost::DispatchCount(), expected);
}

// The hook sets the stop flag at its nth call; no further dispatch follows.
struct StopAt {
  std::uint16_t* flag;
  std::uint32_t at;
};

TEST_F(RunTest, StopFromDispatchEndsEitherRunWithinOneProgressPoint) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "Some line\x0a";
  const std::string doc = zt::WpDoc().Text(text).Build();
  for (const std::uint32_t at : {1u, 2u, 50u}) {
    zamhost::Reset();
    TempDir dir;
    std::uint16_t stop = 0;
    StopAt hook{&stop, at};
    zamhost::SetDispatchHook(
        [](void* user) {
          auto* h = static_cast<StopAt*>(user);
          // The count already includes the call in progress, so at = 1 raises the flag in the very
          // first dispatch. The check on the count after the run relies on this.
          if (zamhost::DispatchCount() == h->at) *h->flag = 1;
        },
        &hook);
    const zt::ForwardResult f = zt::RunForward(dir, doc, "S.WP", &stop);
    EXPECT_EQ(f.result, 0u) << at;
    EXPECT_FALSE(f.textExists) << at;
    EXPECT_EQ(zamhost::DispatchCount(), at);
    EXPECT_TRUE(zamhost::Messages().empty());

    zamhost::Reset();
    stop = 0;
    zamhost::SetDispatchHook(
        [](void* user) {
          auto* h = static_cast<StopAt*>(user);
          if (zamhost::DispatchCount() == h->at) *h->flag = 1;
        },
        &hook);
    const std::string tagged = "[WPDOCHEAD:ff575043100000000100010000000000]\n" + text;
    const zt::BackwardResult b = zt::RunBackward(dir, tagged, "T.WP", &stop);
    EXPECT_EQ(b.result, 0u) << at;
    // The document takes the place of the text only at the end of a successful run, so a stopped
    // one leaves the tagged text as it was.
    EXPECT_EQ(b.file, tagged);
    EXPECT_EQ(zamhost::DispatchCount(), at);
    EXPECT_TRUE(zamhost::Messages().empty());
  }
}

// Each host service fails in turn at each of its calls: never a success,
// the files as the failure table says, nothing leaked.
TEST_F(RunTest, EveryHostFailureLeavesTheFilesAsTheFailureTableSays) {
  const std::string doc = Document();
  // Made by a run without faults, before any injection, so that the backward half has valid input
  // whatever fails later.
  std::string tagged;
  {
    TempDir dir;
    const zt::ForwardResult f = zt::RunForward(dir, doc);
    ASSERT_EQ(f.result, 1u);
    tagged = f.text;
  }
  const zamhost::Service services[] = {zamhost::Service::Alloc, zamhost::Service::Open,  zamhost::Service::QFileInfo,
                                       zamhost::Service::Read,  zamhost::Service::Write, zamhost::Service::Delete,
                                       zamhost::Service::Move};
  for (const zamhost::Service service : services) {
    // A run may make fewer than nth calls of a service; the fault then does not strike. That is
    // why hit is read from the call count after the run: a backward run that was not hit must
    // succeed and produce the exact document.
    for (std::uint32_t nth = 1; nth <= 4; ++nth) {
      const int s = static_cast<int>(service);
      {
        zamhost::Reset();
        TempDir dir;
        zamhost::InjectFault(service, nth, 31);
        const zt::ForwardResult f = zt::RunForward(dir, doc, "F.WP");
        const bool hit = zamhost::CallCount(service) >= nth;
        // The result is checked for the services the forward run needs to produce its text. For
        // Delete and Move just the checks below apply: document intact, nothing left allocated or
        // open, no message.
        if (hit && service != zamhost::Service::Delete && service != zamhost::Service::Move) {
          EXPECT_EQ(f.result, 0u) << s << " " << nth;
          EXPECT_FALSE(f.textExists) << s << " " << nth;
        }
        EXPECT_EQ(zt::ReadFile(dir.File("F.WP")), doc);
        EXPECT_EQ(zamhost::LiveAllocations(), 0) << s << " " << nth;
        EXPECT_EQ(zamhost::OpenFiles(), 0) << s << " " << nth;
        EXPECT_TRUE(zamhost::Messages().empty());
      }
      {
        zamhost::Reset();
        TempDir dir;
        zamhost::InjectFault(service, nth, 31);
        const zt::BackwardResult b = zt::RunBackward(dir, tagged, "B.WP");
        const bool hit = zamhost::CallCount(service) >= nth;
        if (hit) {
          EXPECT_EQ(b.result, 0u) << s << " " << nth;
          // Only a failed move comes after the text was deleted.
          if (service != zamhost::Service::Move) {
            // The text is deleted before the temporary file is moved into its place. Up to and
            // including a failed delete it must be unchanged; after a failed move nothing is asked
            // of its content.
            EXPECT_EQ(b.file, tagged) << s << " " << nth;
          }
        } else {
          EXPECT_EQ(b.result, 1u);
          EXPECT_EQ(b.file, doc);
        }
        EXPECT_EQ(zamhost::LiveAllocations(), 0) << s << " " << nth;
        EXPECT_EQ(zamhost::OpenFiles(), 0) << s << " " << nth;
      }
    }
  }
}

TEST_F(RunTest, CorpusDocumentsOfOtherVersionsFailWith816AndLeaveNothing) {
  const std::string corpus = ZAMWP_CORPUS_DIR;
  if (!zt::Exists(corpus + "/wp6-sample.wpd")) GTEST_SKIP() << "corpus folder absent";
  for (const char* name : {"wp6-sample.wpd", "wp42-sample.doc"}) {
    zamhost::Reset();
    TempDir dir;
    const zt::ForwardResult f = zt::RunForward(dir, zt::ReadFile(corpus + "/" + name), name);
    EXPECT_EQ(f.result, 0u) << name;
    EXPECT_FALSE(f.textExists) << name;
    ASSERT_EQ(zamhost::Messages().size(), 1u);
    EXPECT_EQ(zamhost::Messages()[0].number, WP_ERR_FORMAT);
    EXPECT_EQ(zamhost::Messages()[0].insert, name);
  }
}

}  // namespace

namespace {

// A progress window that asks to stop: the flag is set after the reader has
// looked at it, so the run sees it with its code still 0.
TEST_F(RunTest, StopFromTheProgressWindowIsNeverASuccess) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "Some line\x0a";
  TempDir dir;
  std::uint16_t stop = 0;
  // Raises the flag at each reported percentage, not in a dispatch. Success must therefore depend
  // on the flag itself and not just on the reader's return code, or a stopped run would pass for a
  // finished one.
  zamhost::SetProgressSink([](HWND, unsigned, void* flag) { *static_cast<std::uint16_t*>(flag) = 1; }, &stop);
  const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(9));
  const zt::ForwardResult f = zt::RunForward(dir, zt::WpDoc().Text(text).Build(), "W.WP", &stop, window);
  EXPECT_EQ(f.result, 0u);
  EXPECT_FALSE(f.textExists);
  EXPECT_TRUE(zamhost::Messages().empty());
}

}  // namespace
