#include "handlers/handlers.h"

// Placeholder until the family is built.
std::uint16_t WpHandleMarkGroup(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
std::uint16_t WpHandleMark(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
std::uint16_t WpHandleDefMark(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
std::uint16_t WpHandleIndex(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
std::uint16_t WpHandleToA(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
