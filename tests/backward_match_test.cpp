// Tag recognition as the forward direction asks for it (WpMatchTagText)
// against the backward lookup itself.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "backward/backward.h"
#include "support/harness.h"

namespace {

using BackwardMatchTest = zt::HostTest;

// Builds a large list of bracketed texts, notes the row id WpMatchTagText gives for each, then
// runs the same texts through WpRecogniseTag and expects the same row. The first answers are all
// collected before the backward context exists and asked for again beside it, so an answer that
// changes with that setup fails too. MatchId turns a null row into 0xFFFF, which works as "no
// match" only while no row has that id.
std::uint16_t MatchId(const std::string& text) {
  const WpCodeEntry* row = WpMatchTagText(text.data(), text.size());
  return row != nullptr ? row->id : 0xFFFF;
}

// Tag texts around every name of the table: the name in three cases, its
// prefixes closed by "]", and payloads of several lengths after a colon.
std::vector<std::string> Texts() {
  std::vector<std::string> texts = {"[1]",
                                    "[]",
                                    "[Bolivia]",
                                    "[:]",
                                    "[:0123456789abcdefghijkl]",
                                    "[Table 2]",
                                    "[Figure 1: map]",
                                    "[Comment: see above]",
                                    "[Fine print]",
                                    "[SUBDOC:d70a0000]",
                                    "[subdoc:d70b0100]",
                                    "[Par Num:d8010000]",
                                    "[par num:]",
                                    "[Tab:00]",
                                    "[Cntr:x]",
                                    "[ST:1]"};
  // The fixed seed yields the same texts on every run, so a failing text can be reproduced.
  std::mt19937 random(7);
  for (std::size_t i = 0; i < WP_CODE_TABLE_SIZE; ++i) {
    std::string name(WpNameView(WpCodeTable[i]));
    if (name.empty() || name[0] != '[') continue;
    const std::size_t close = name.find(']');
    if (close == std::string::npos) continue;
    // Keeps the opening bracket and drops "]" with anything after it: "[Tab]" becomes "[Tab".
    const std::string bare = name.substr(0, close);
    for (int variant = 0; variant < 3; ++variant) {
      std::string b = bare;
      for (char& c : b) {
        if (variant == 1 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (variant == 2 && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      }
      texts.push_back(b + "]");
      // For "[Tab" this adds "[]", "[T]" and "[Ta]".
      for (std::size_t cut = 1; cut < b.size(); ++cut) texts.push_back(b.substr(0, cut) + "]");
      for (std::size_t payload : {0, 1, 2, 5, 8, 12, 30, 200}) {
        std::string p;
        for (std::size_t k = 0; k < payload; ++k) p += "0123456789abcdef"[random() % 16];
        texts.push_back(b + ":" + p + "]");
        texts.push_back(b + " " + p + "]");
      }
    }
  }
  const std::string alphabet = "[]:abcdeBCDE !/()ST0";
  for (int i = 0; i < 3000; ++i) {
    std::string t = "[";
    const std::size_t len = random() % 26;
    for (std::size_t k = 0; k < len; ++k) {
      char c = alphabet[random() % alphabet.size()];
      // Inner brackets become "x", so the only brackets are the outer pair.
      if (c == '[' || c == ']') c = 'x';
      t += c;
    }
    texts.push_back(t + "]");
  }
  return texts;
}

TEST_F(BackwardMatchTest, AnswersAsRecognitionDoes) {
  const std::vector<std::string> texts = Texts();
  std::vector<std::uint16_t> expected;
  for (const std::string& t : texts) expected.push_back(MatchId(t));

  zt::ContextRig rig("", WpDirection::Backward);
  WpContext* context = rig.context();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(MatchId(texts[i]), expected[i]) << texts[i];
    // With the expected row as stop row, recognition calls no handler and
    // leaves the slot alone exactly when it finds that row.
    WpRowSlot slot = expected[i] == 0xFFFF ? nullptr : WpRowById(expected[i]);
    // The call gets the slot's address and may change it, so the comparison needs this copy.
    const WpRowSlot before = slot;
    // strcpy checks no length: tagBuffer must hold the longest text, a name plus separator, 200
    // digits, "]" and the terminator.
    std::strcpy(context->tagBuffer, texts[i].c_str());
    EXPECT_EQ(WpRecogniseTag(context, context->tagBuffer, &slot), WP_RC_OK) << texts[i];
    EXPECT_EQ(slot, before) << texts[i] << " found " << (slot != nullptr ? slot->id : -1);
    // One context serves all texts, so pushed-back and written bytes are dropped here before they
    // pile up across iterations.
    context->pushCount = 0;
    context->writeCount = 0;
    context->writePosition = context->writeBuffer;
  }
}

}  // namespace
