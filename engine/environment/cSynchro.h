// The per-view visibility record of units that follow another unit's
// visibility (synchro units and the particles' synchro block): the target,
// the draw-mode word and views the follower may take from it, and an
// optional distance test against the viewport cameras.
#pragma once
#include "engine/core/KxMath.h"

#include <cstdint>

class cUnit;

struct cSynchro {
    cUnit* mpTarget = nullptr;
    uint16_t mDrawMode = 0xFFFF;   // the target's draw-mode bits the follower copies
    uint16_t mViewMask = 0x3FF;    // views 0-9
    uint32_t mDistanceTest = 0;    // 0 or 1
    float mDistanceSq = 0.0f;
    vector3 mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t mSub[4] = {};         // the owner's further record

    // The target exists and is new or active.
    bool isTargetAlive() const;
    // The follower's Draw flag, draw mode and view bits from the target and
    // this record: a view stays when its viewport has a camera and, with the
    // distance test on, that camera is within the distance of mPos.
    void update(cUnit* follower) const;
};
