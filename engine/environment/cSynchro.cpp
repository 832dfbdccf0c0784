/*
 * Works out whether, and in which views, a unit that follows another is drawn. cSynchro::update
 * takes the target's views and narrows them, while cSynchroLink::syncVisibility starts from the
 * link's own mask and lets cSynchroCulling narrow it further. Distances are measured to the camera
 * positions kept by sCamera, and both paths end by writing the follower's Draw flag, draw mode and
 * view bits.
 */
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
        // Views at or past kViewportCount have no viewport, so their bits are cleared as well.
        const bool camera = v < sCamera::kViewportCount && (snap.mHas & (1u << v));
        bool keep = camera;
        if (keep && mDistanceTest) {
            const vector3& c = snap.mPos[v];
            const float dx = c.x - mPos.x, dy = c.y - mPos.y, dz = c.z - mPos.z;
            // Both sides are squared and the limit itself still passes: an offset of (6, 0, 8)
            // gives 100 and is kept when mDistanceSq is 100.
            keep = dx * dx + dy * dy + dz * dz <= mDistanceSq;
        }
        if (!keep) views &= ~(1u << v);
    }
    follower->setDrawView(views);
    // Only the low 16 bits are replaced: target bits 0x0F under a mask of 0x05 give 0x05, and the
    // follower's upper half stays.
    follower->mDrawMode = (follower->mDrawMode & ~0xFFFFu) | (mpTarget->mDrawMode & mDrawMode);
    const bool draw = (mpTarget->mUnitFlags & cUnit::FLAG_DRAW) && views;
    follower->mUnitFlags = draw ? follower->mUnitFlags | cUnit::FLAG_DRAW : follower->mUnitFlags & ~uint32_t(cUnit::FLAG_DRAW);
}

// ---- the synchro link ----

#include "engine/app/sUnit.h"

namespace {

float distanceSq(const vector3& a, const vector3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

} // namespace

// The far limit culls on its own, but of the sphere and the box it is enough that one reaches the
// view.
bool cSynchroCulling::isCulledInView(uint32_t view) const {
    const sCamera* cameras = ICamera();
    if (!cameras || view >= sCamera::kViewportCount) return true;
    const sCamera::CameraPositions& snap = cameras->getCameraPositions();
    if (mFarTest && (snap.mHas & (1u << view)) && distanceSq(mPos, snap.mPos[view]) > mFar) return true;
    if (mSphereTest) {
        sphere s;
        s.pos.x = mPos.x, s.pos.y = mPos.y, s.pos.z = mPos.z;
        s.r = mRadius;
        if (cameras->isSphereInView(int(view), s)) return false;
    }
    if (mBoxTest) {
        const aabb box{mBoxMin, mBoxMax};
        if (cameras->isAabbInView(int(view), box)) return false;
    }
    // Getting here means each enabled shape missed the view. With only the far test on there was
    // no shape to miss, so the view stays.
    return mSphereTest || mBoxTest;
}

uint32_t cSynchroCulling::filterViewMask(uint32_t mask) const {
    // This return must come before the loop, since isCulledInView culls without a camera manager
    // even when no test is on.
    if ((!mSphereTest && !mBoxTest && !mFarTest) || mMode == 2) return mask;
    for (uint32_t v = 0; v < sCamera::kViewportCount; ++v)
        if ((mask & (1u << v)) && isCulledInView(v)) mask &= ~(1u << v);
    return mask;
}

void cSynchroCulling::assign(const cSynchroCulling& from) {
    // The flags are cleared before from is read, so from must be another object. Values of tests
    // that stay off are left as they were.
    mSphereTest = mBoxTest = mFarTest = 0;
    mMode = from.mMode;
    if (from.mSphereTest) mPos = from.mPos, mRadius = from.mRadius, mSphereTest = 1;
    if (from.mBoxTest) mBoxMin = from.mBoxMin, mBoxMax = from.mBoxMax, mBoxTest = 1;
    // The sphere and the far test share mPos, so either one brings it along.
    if (from.mFarTest) mPos = from.mPos, mFar = from.mFar, mFarTest = 1;
}

bool cSynchroLink::isOwnerAlive() const {
    if (!mpOwner) return false;
    const uint32_t be = mpOwner->getBeFlag();
    return be == cUnit::BE_NEW || be == cUnit::BE_ACTIVE;
}

void cSynchroLink::syncVisibility(cUnit* unit) const {
    if (!unit || !mpOwner) return;
    bool lineDrawn = true;
    if (sUnit* units = IUnit())
        if (const sUnit::MoveLine* line = units->getMoveLine(mpOwner->getMoveLine())) lineDrawn = line->isDrawn();
    const uint32_t both = cUnit::FLAG_DRAW | cUnit::FLAG_DISP;
    // The owner must be active here; a new one counts as alive in isOwnerAlive but is not drawn
    // yet. A missing move line counts as drawn.
    const bool draw =
        mpOwner->getBeFlag() == cUnit::BE_ACTIVE && (mpOwner->mUnitFlags & both) == both && lineDrawn;
    unit->setBits(cUnit::FLAG_DRAW, draw);
    unit->mDrawMode = mDrawMode;
    uint32_t mask = mViewMask;
    if (mDistanceCheck) {
        const sCamera* cameras = ICamera();
        const sCamera::CameraPositions none;
        const sCamera::CameraPositions& snap = cameras ? cameras->getCameraPositions() : none;
        for (uint32_t v = 0; v < sCamera::kViewportCount; ++v) {
            if (!(mask & (1u << v))) continue;
            // A view without a camera is dropped here, whereas the far test in isCulledInView
            // passes over it.
            if (!(snap.mHas & (1u << v)) || distanceSq(mDistancePos, snap.mPos[v]) > mDistanceLimit)
                mask &= ~(1u << v);
        }
    }
    mask = mCulling.filterViewMask(mask);
    // An empty mask does not clear the Draw flag, unlike in cSynchro::update.
    unit->setDrawView(mask & 0x3FFu);
}
