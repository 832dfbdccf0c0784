// Writer of "BVHC" tree blocks over item boxes, byte for byte as
// cBVHCollision reads them: a top-down build (median cuts on the longest
// axis of the item centres) kept two-way (type 3) or collapsed to four-wide
// nodes with float boxes (type 1) or 16-bit boxes (type 2), each lane of a
// 16-bit node rounded outward inside the box its parent's lane decodes to.
// Item numbers are the boxes' positions.
#pragma once
#include "engine/core/KxMath.h"

#include <cstdint>
#include <vector>

namespace content {

// Empty for a type other than 1, 2 or 3, or more than 65,536 items or
// nodes (references are 16 bits). No items: a header without nodes.
std::vector<uint8_t> writeBvhc(uint32_t type, const std::vector<aabb>& items);

// The 16-bit value whose decoded bound, min + (q * (1 / 65535)) * (max - min)
// in single precision, lies at or below v (lower) or at or above v (upper)
// and is nearest to it.
uint16_t quantizeLower(float v, float min, float max);
uint16_t quantizeUpper(float v, float min, float max);
float dequantize(uint16_t q, float min, float max);

} // namespace content
