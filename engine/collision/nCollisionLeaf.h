// What the walks over the collision hierarchies hand to their leaves: the
// leaf callback's shape, and the visit mark of a grid walk with which a
// leaf skips an item it met in an earlier cell of the same walk.
#pragma once
#include "engine/core/KxDTI.h"

#include <cstdint>

namespace nCollision {

// The stamp the walk took and the row of the element marks it belongs to.
struct VisitMark {
    uint32_t stamp;
    uint32_t slot;    // thread slot, 0 to 24
    uint32_t depth;   // nesting depth of the walk on that slot, 0 or 1
};

// Called on the owner with the user record, the item number and, from a
// grid walk, its visit mark (null from the tree walks). 0 reports nothing;
// the walks OR the other results, or stop at the first in first-hit form.
using LeafCallback = int32_t (KxObject::*)(void* user, uint32_t item, const VisitMark* mark);

} // namespace nCollision
