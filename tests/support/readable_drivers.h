// Drivers for the handlers of codes with readable tags: a tag text handed
// to the handler of the row it finds, with the text that follows it as
// input, and the round trip of one code through both runs.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "backward/backward.h"
#include "support/harness.h"
#include "support/step_drivers.h"
#include "support/wpdoc.h"

namespace zt {

struct TagResult {
  std::uint16_t rc = 0;
  Bytes out;   // what the handler wrote
  Bytes rest;  // the input the handler left unread
};

// Finds the row of the closed tag text as the backward scanner does and
// calls its handler with the text in the tag buffer; following is the
// input after the tag.
inline TagResult BackwardTag(std::string_view tagText, std::string_view following = "", unsigned codePage = 437) {
  ContextRig rig(following, WpDirection::Backward, codePage);
  WpContext* c = rig.context();
  TagResult r;
  const WpCodeEntry* row = WpMatchTagText(tagText.data(), tagText.size());
  if (row == nullptr) {
    ADD_FAILURE() << "no row for " << tagText;
    return r;
  }
  std::memcpy(c->tagBuffer, tagText.data(), tagText.size());
  c->tagBuffer[tagText.size()] = '\0';
  r.rc = row->handler(c, row, c->tagBuffer);
  r.out = rig.Output();
  std::uint16_t rc = WP_RC_OK;
  for (;;) {
    const std::uint8_t b = WpReadByte(c, &rc);
    if (rc != WP_RC_OK) break;
    r.rest += static_cast<char>(b);
  }
  return r;
}

// Reads the code byte of the area and calls the handler of its group row
// forward, as the forward scanner does, without the scanner's own rules.
inline TagResult ForwardHandler(std::string_view area) {
  ContextRig rig(area, WpDirection::Forward);
  WpContext* c = rig.context();
  TagResult r;
  const std::uint8_t code = WpReadByte(c, &r.rc);
  const WpCodeEntry* row = WpFindCode(code, 0);
  if (r.rc == WP_RC_OK && row != nullptr) r.rc = row->handler(c, row, nullptr);
  r.out = rig.Output();
  return r;
}

// The document area of a converted document: what follows its 16-byte
// header (the test documents have no prefix).
inline Bytes Area(const Bytes& document) { return document.size() < 16 ? Bytes() : document.substr(16); }

// Forward and backward through the entry points; the rebuilt area, or a
// note of the failing direction.
inline Bytes TripArea(std::string_view area) {
  std::string failure;
  const Bytes rebuilt = RoundTrip(WpDoc().Raw(area).Build(), &failure);
  if (!failure.empty()) return "failed " + failure;
  return Area(rebuilt);
}

// The tagged text of a document area, header and prefix lines cut off.
inline Bytes ForwardArea(std::string_view area, std::uint16_t* rc = nullptr) {
  const Converted r = ForwardSteps(area);
  if (rc != nullptr) *rc = r.rc;
  return r.out;
}

}  // namespace zt
