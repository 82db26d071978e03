// The kitchen sink translated as a translator would: every word of the
// tagged text replaced by a longer one with code-page letters, tags, hex
// payloads and the header and prefix lines left alone. Converted back, the
// document must show the new words wherever it showed the old ones, and
// none of the old.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/harness.h"
#include "support/kitchen_sink.h"
#include "support/libwpd.h"

namespace {

using zt::Bytes;

// Letters of code page 437 that the new words use, with their UTF-8 form,
// the form libwpd writes them in.
struct CodePageLetter {
  char pc;
  const char* utf8;
};
constexpr CodePageLetter kLetters[] = {{'\x81', "\xC3\xBC"}, {'\x82', "\xC3\xA9"}, {'\x84', "\xC3\xA4"},
                                       {'\x87', "\xC3\xA7"}, {'\x94', "\xC3\xB6"}, {'\xA4', "\xC3\xB1"},
                                       {'\xE1', "\xC3\x9F"}};

std::string Utf8(std::string_view pcText) {
  std::string out;
  for (const char c : pcText) {
    const auto* letter =
        std::find_if(std::begin(kLetters), std::end(kLetters), [c](const CodePageLetter& l) { return l.pc == c; });
    if (letter != std::end(kLetters)) {
      out += letter->utf8;
    } else {
      out += c;
    }
  }
  return out;
}

bool HasLetter(std::string_view word) {
  return std::any_of(word.begin(), word.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u | 0x20) >= 'a' && (u | 0x20) <= 'z';
  });
}

// The translator's edit. Old and new words in the code page, in order of
// first appearance; the same word is translated the same way everywhere.
struct Translation {
  Bytes text;
  std::vector<std::pair<std::string, std::string>> words;
  std::map<std::string, std::string> byWord;

  std::string Translate(const std::string& word) {
    if (const auto found = byWord.find(word); found != byWord.end()) return found->second;
    const std::size_t k = words.size();
    // Upper case and code-page letters only, so no old word can hide in a new one.
    std::string fresh = "XQ";
    fresh += static_cast<char>('A' + k / 26 % 26);
    fresh += static_cast<char>('A' + k % 26);
    fresh += kLetters[k % std::size(kLetters)].pc;
    fresh += std::string(word.size(), 'W');
    byWord[word] = fresh;
    words.emplace_back(word, fresh);
    return fresh;
  }
};

// Tags as the backward direction reads them: "[" up to the first "]" with
// no "[" or newline between.
std::size_t TagEnd(const Bytes& text, std::size_t open) {
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == ']') return i + 1;
    if (text[i] == '[' || text[i] == '\n') return std::string::npos;
  }
  return std::string::npos;
}

// Every word (a run without white space or ";") between tags that holds a
// letter is replaced.
Translation Edit(const Bytes& tagged) {
  Translation t;
  std::string word;
  auto flush = [&] {
    t.text += HasLetter(word) ? t.Translate(word) : word;
    word.clear();
  };
  for (std::size_t i = 0; i < tagged.size();) {
    const char c = tagged[i];
    if (c == '[') {
      if (const std::size_t end = TagEnd(tagged, i); end != std::string::npos) {
        flush();
        t.text += tagged.substr(i, end - i);
        i = end;
        continue;
      }
    }
    if (c == ' ' || c == '\n' || c == ';') {
      flush();
      t.text += c;
    } else {
      word += c;
    }
    ++i;
  }
  flush();
  return t;
}

// The text between tags, without white space.
std::string TextRuns(const Bytes& tagged) {
  std::string runs;
  for (std::size_t i = 0; i < tagged.size();) {
    if (tagged[i] == '[') {
      if (const std::size_t end = TagEnd(tagged, i); end != std::string::npos) {
        i = end;
        continue;
      }
    }
    runs += tagged[i++];
  }
  return zt::WithoutWhiteSpace(runs);
}

// What the reader should show after the translation: its text before it,
// every old word replaced by its new one, longest words first so that a
// word inside a longer one is not replaced in there.
std::string Expected(std::string shown, const Translation& t) {
  std::vector<std::pair<std::string, std::string>> words;
  for (const auto& [old, fresh] : t.words) words.emplace_back(Utf8(old), Utf8(fresh));
  std::stable_sort(words.begin(), words.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  for (const auto& [old, fresh] : words) {
    for (std::size_t at = 0; (at = shown.find(old, at)) != std::string::npos; at += fresh.size()) {
      shown.replace(at, old.size(), fresh);
    }
  }
  return shown;
}

using TranslationTest = zt::LibwpdTest;

TEST_F(TranslationTest, KitchenSinkShowsTheNewTextsEverywhere) {
  zt::TempDir dir;
  const Bytes original = zt::KitchenSink();
  const zt::ForwardResult forward = zt::RunForward(dir, original, "SINK.WP");
  ASSERT_EQ(forward.result, 1u);
  const Translation translation = Edit(forward.text);
  ASSERT_GT(translation.words.size(), 100u);
  ASSERT_GT(translation.text.size(), forward.text.size());

  const zt::BackwardResult backward = zt::RunBackward(dir, translation.text, "SINK-FR.WP");
  ASSERT_EQ(backward.result, 1u);
  const zt::LibwpdView before = zt::ReadWithLibwpd(dir, original, "before.wp");
  const zt::LibwpdView after = zt::ReadWithLibwpd(dir, backward.file, "after.wp");
  ASSERT_EQ(before.rawStatus, 0);
  ASSERT_EQ(after.rawStatus, 0) << "libwpd does not read the translated document";
  ASSERT_EQ(after.textStatus, 0);

  // Body text, headers, footers and notes as libwpd shows them. The hard
  // space and the dropped soft hyphen are taken out as in the oracle test.
  const auto shown = [](const std::string& text) {
    return zt::WithoutWhiteSpace(zt::Without(zt::Without(text, "\xC2\xA0"), "\xC2\xAD"));
  };
  EXPECT_EQ(shown(after.text), Expected(shown(before.text), translation));
  EXPECT_EQ(shown(zt::RawTexts(after.raw)), Expected(shown(zt::RawTexts(before.raw)), translation));
  const std::string afterTexts = zt::RawTexts(after.raw);
  for (const auto& [old, fresh] : translation.words) {
    if (old.size() >= 4) {
      EXPECT_EQ(afterTexts.find(Utf8(old)), std::string::npos) << "old text still shown: " << old;
    }
  }

  // Every text, also of the codes libwpd does not show (comments, boxes,
  // index and table-of-authorities entries), comes forward again as the
  // translator wrote it.
  const zt::ForwardResult again = zt::RunForward(dir, backward.file, "AGAIN.WP");
  ASSERT_EQ(again.result, 1u);
  EXPECT_EQ(TextRuns(again.text), TextRuns(translation.text));
}

}  // namespace
