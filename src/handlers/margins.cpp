#include "handlers/handlers.h"

// Placeholder until the family is built.
std::uint16_t WpHandleMargins(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
std::uint16_t WpHandlePageNumbering(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
