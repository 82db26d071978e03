#include "handlers/handlers.h"

// Placeholder until the family is built.
std::uint16_t WpHandleHeaderGroup(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
std::uint16_t WpHandleHeaderFooter(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
std::uint16_t WpHandleComment(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
