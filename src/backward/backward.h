// Backward conversion: the scanner that reads tagged text, collects and
// recognises tags, and writes document bytes.
#pragma once

#include <cstdint>

#include "codes/code_table.h"
#include "stream/context.h"

// The row slot of the tag reader: the caller's stop row or none (null)
// before the call; afterwards what the reader met.
using WpRowSlot = const WpCodeEntry*;

std::uint16_t WpBackwardStep(WpContext* context, WpRowSlot* slot);
std::uint16_t WpReadTag(WpContext* context, WpRowSlot* slot);
std::uint16_t WpRecogniseTag(WpContext* context, char* tagText, WpRowSlot* slot);
// The attribute rows, after whose tags a newline is kept as text.
bool WpKeepsNewline(const WpCodeEntry* row);
