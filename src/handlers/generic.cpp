#include "handlers/handlers.h"

// Placeholder until the family is built.
bool WpTagPayload(const char*, std::string_view*) { return false; }
std::uint16_t WpWriteHexPayload(WpContext*, std::string_view) { return WP_RC_OK; }
std::uint16_t WpWriteCodeTag(WpContext*, std::uint8_t, std::uint8_t, std::string_view) { return WP_RC_OK; }
std::uint16_t WpWriteHexRun(WpContext*, std::uint16_t) { return WP_RC_OK; }
std::uint16_t WpWriteCode(WpContext*, std::uint8_t, std::uint8_t, const std::uint8_t*, std::uint16_t) { return WP_RC_OK; }
std::uint16_t WpDispatchGroup(WpContext*, const WpCodeEntry*, std::string_view, WpGroupAction) { return WP_RC_OK; }
std::uint16_t WpHandleGeneric(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
std::uint16_t WpHandleGroup(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
std::uint16_t WpHandleDateGroup(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
std::uint16_t WpHandleDate(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
std::uint16_t WpHandleCndlEop(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
std::uint16_t WpHandleFormatGroup(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
std::uint16_t WpSkipCode(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
