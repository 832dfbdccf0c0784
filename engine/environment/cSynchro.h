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

class sCamera;

// The per-view culling a particle generator hands its synchro units: a
// sphere and a box that must reach a view, and a far limit on the distance
// to that view's camera.
struct cSynchroCulling {
    vector3 mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mBoxMin = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mBoxMax = {0.0f, 0.0f, 0.0f, 0.0f};
    float mRadius = 0.0f;
    float mFar = 0.0f;   // squared distance
    uint8_t mSphereTest = 0;
    uint8_t mBoxTest = 0;
    uint8_t mFarTest = 0;
    uint8_t mMode = 0;   // 2: no view is culled

    // Views 0-7 of mask that the tests cull are cleared.
    uint32_t filterViewMask(uint32_t mask) const;
    // The parts whose flags are set in from, each with its flag; the mode
    // always.
    void assign(const cSynchroCulling& from);
    bool isCulledInView(uint32_t view) const;
};

using SynchroBoundary = cSynchroCulling;

// Appended to every synchro unit: the effect unit that owns it and the
// visibility its generator writes each frame.
struct cSynchroLink {
    cUnit* mpOwner = nullptr;
    uint16_t mDrawMode = 0;
    uint16_t mViewMask = 0;
    uint32_t mDistanceCheck = 0;
    float mDistanceLimit = 0.0f;   // squared distance
    vector3 mDistancePos = {0.0f, 0.0f, 0.0f, 0.0f};
    cSynchroCulling mCulling;

    // The owner is set and new or active.
    bool isOwnerAlive() const;
    // The unit's Draw flag, draw mode and view bits from the owner and the
    // link's tests.
    void syncVisibility(cUnit* unit) const;
};
