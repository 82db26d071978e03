// Drivers for one direction's steps and handlers on a ContextRig: the
// forward scanner over a document area, a handler given a tag text.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "forward/forward.h"
#include "support/harness.h"

namespace zt {

struct Converted {
  std::uint16_t rc = 0;
  Bytes out;
};

// Runs the forward step over a document area until it stops.
inline Converted ForwardSteps(std::string_view area, bool doubleByte = false) {
  ContextRig rig(area, WpDirection::Forward);
  rig.context()->dbcsDocument = doubleByte;
  Converted r;
  do {
    r.rc = WpForwardStep(rig.context());
  } while (r.rc == WP_RC_OK);
  r.out = rig.Output();
  return r;
}

// Calls the handler of the row with that id backward with the tag text,
// placed in the tag buffer as the tag reader leaves it.
inline Converted BackwardHandler(std::uint16_t id, std::string_view tagText) {
  ContextRig rig("", WpDirection::Backward);
  WpContext* c = rig.context();
  const WpCodeEntry* row = WpRowById(id);
  std::memcpy(c->tagBuffer, tagText.data(), tagText.size());
  c->tagBuffer[tagText.size()] = '\0';
  Converted r;
  r.rc = row->handler(c, row, c->tagBuffer);
  r.out = rig.Output();
  return r;
}

inline Bytes B(std::initializer_list<unsigned> bytes) {
  Bytes s;
  for (const unsigned b : bytes) s += static_cast<char>(b);
  return s;
}

}  // namespace zt
