#include "engine/environment/cSynchro.h"

#include "engine/app/cUnit.h"
#include "engine/scene/sCamera.h"

bool cSynchro::isTargetAlive() const {
    if (!mpTarget) return false;
    const uint32_t be = mpTarget->getBeFlag();
    return be == cUnit::BE_NEW || be == cUnit::BE_ACTIVE;
}

void cSynchro::update(cUnit* follower) const {
    if (!follower || !mpTarget) return;
    uint32_t views = mpTarget->getDrawView() & mViewMask & 0x3FFu;
    // The cameras as the update thread saw them before the lines moved.
    const sCamera* cameras = ICamera();
    const sCamera::CameraPositions none;
    const sCamera::CameraPositions& snap = cameras ? cameras->getCameraPositions() : none;
    for (uint32_t v = 0; v < 10; ++v) {
        if (!(views & (1u << v))) continue;
        const bool camera = v < sCamera::kViewportCount && (snap.mHas & (1u << v));
        bool keep = camera;
        if (keep && mDistanceTest) {
            const vector3& c = snap.mPos[v];
            const float dx = c.x - mPos.x, dy = c.y - mPos.y, dz = c.z - mPos.z;
            keep = dx * dx + dy * dy + dz * dz <= mDistanceSq;
        }
        if (!keep) views &= ~(1u << v);
    }
    follower->setDrawView(views);
    follower->mDrawMode = (follower->mDrawMode & ~0xFFFFu) | (mpTarget->mDrawMode & mDrawMode);
    const bool draw = (mpTarget->mUnitFlags & cUnit::FLAG_DRAW) && views;
    follower->mUnitFlags = draw ? follower->mUnitFlags | cUnit::FLAG_DRAW : follower->mUnitFlags & ~uint32_t(cUnit::FLAG_DRAW);
}
