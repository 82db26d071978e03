#include "backward/backward.h"

// Placeholder until the backward scanner is built.
std::uint16_t WpBackwardStep(WpContext*, WpRowSlot*) { return WP_RC_EOF; }
std::uint16_t WpReadTag(WpContext*, WpRowSlot*) { return WP_RC_OK; }
std::uint16_t WpRecogniseTag(WpContext*, char*, WpRowSlot*) { return WP_RC_OK; }
bool WpTagOwnsNewline(const WpCodeEntry*, bool) { return false; }
std::uint16_t WpWriteTextByte(WpContext*, std::uint8_t) { return WP_RC_OK; }
const WpCodeEntry* WpMatchTagText(const char*, std::size_t) { return nullptr; }
