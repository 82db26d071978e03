#include "charsets/charsets.h"

// Placeholder until the character tables are built.
WpCharMap WpCharMap437{};
WpCharMap WpCharMap813{};
WpCharMap WpCharMap869{};
WpCharMap WpCharMapDefault{};
WpCharMap* WpActiveCharMap = &WpCharMap437;
void WpSelectCharMap(unsigned, WpDirection) {}
const WpCharMapEntry* WpLookupCharacter(std::uint8_t, std::uint8_t) { return nullptr; }
const WpCharMapEntry* WpLookupPc(std::uint8_t) { return nullptr; }
std::uint16_t WpHandleChar(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
std::uint16_t WpEncodeTextByte(WpContext*, std::uint8_t) { return WP_RC_OK; }
std::uint16_t WpRecodeRun(WpContext*, const std::uint8_t*, std::uint16_t) { return WP_RC_OK; }
