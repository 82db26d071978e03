#include "handlers/handlers.h"

// Placeholder until the family is built.
std::uint16_t WpWriteEmbeddedText(WpContext*, std::uint16_t) { return WP_RC_OK; }
std::uint16_t WpReadEmbeddedText(WpContext*, std::uint8_t**, const WpCodeEntry*) { return WP_RC_OK; }
