// The writer of single motions ("mot"), as rMotion reads them.
#pragma once
#include "content/LmtWriter.h"

namespace content {

// Header, the track records from byte 44, then their key data and bounds.
// Per-frame tracks hold as many entries as their keys. Empty when a key
// cannot be encoded.
std::vector<uint8_t> writeMotion(const std::vector<MotionTrackDesc>& tracks);

} // namespace content
