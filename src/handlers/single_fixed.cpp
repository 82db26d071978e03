#include "handlers/handlers.h"

// Placeholder until the family is built.
std::uint16_t WpHandleSingle(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
std::uint16_t WpHandleUnlistedSingle(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
std::uint16_t WpHandleFixed(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
std::uint16_t WpHandleAttrOn(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
std::uint16_t WpHandleAttrOff(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
std::uint16_t WpHandleFixedChar(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
std::uint16_t WpHandleTabGroup(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
std::uint16_t WpHandleIndent(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
std::uint16_t WpHandleEndIndent(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
