#include "forward/forward.h"

// Placeholder until the forward scanner is built.
bool WpDbcsDocument = false;
std::uint16_t WpConvertHeader(WpContext*, WpFileHeader*) { return WP_RC_OK; }
std::uint16_t WpHandleDocHead(WpContext*, const WpCodeEntry*, char*) { return WP_RC_OK; }
std::uint16_t WpForwardStep(WpContext*) { return WP_RC_EOF; }
