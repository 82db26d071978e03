#include "handlers/handlers.h"

// Placeholder until the family is built.
std::uint16_t WpHandleDecimalChar(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
std::uint16_t WpHandleUnderline(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
std::uint16_t WpHandleSetNumber(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
std::uint16_t WpHandleAdvance(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
std::uint16_t WpHandleLanguage(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
