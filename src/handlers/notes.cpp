#include "handlers/handlers.h"

// Placeholder until the family is built.
std::uint16_t WpHandleNoteGroup(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
std::uint16_t WpHandleFootnote(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
std::uint16_t WpHandleEndnote(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
