#include "handlers/handlers.h"

// Placeholder until the family is built.
std::uint16_t WpHandleBoxGroup(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
std::uint16_t WpHandleBox(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
std::uint16_t WpWriteBoxCode(WpContext*, const WpCodeEntry*) { return WP_RC_OK; }
