// What every generator kind shares around its frame: the culling state of
// the frame, the per-draw visibility test, the GPU draw's fog and sort key,
// and the vibration and sound effect that start with emission and stop at
// the end.
#include "engine/effect/particle/cParticleManager.h"

#include "engine/app/sVibration.h"
#include "engine/core/KxEndian.h"
#include "engine/effect/EffectMath.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/system/sGpuParticle.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/render/cDraw.h"
#include "engine/render/cPrim.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/uCamera.h"
#include "engine/sound/sSound.h"

#include <cstring>

namespace {

constexpr uint32_t kCullSphere = 0x1000000, kCullBox = 0x2000000, kCullDistance = 0x4000000;
constexpr uint32_t kOwnBounds = kCullSphere | kCullBox | kCullDistance;

float distanceSq(const vector3& p, const float* c) {
    const float dx = p.x - c[0], dy = p.y - c[1], dz = p.z - c[2];
    return dx * dx + dy * dy + dz * dz;
}

const rEffectList::cResourceSet* resourceSet(const cParticleManager* g) {
    return static_cast<const rEffectList::cResourceSet*>(g->mpResourceSet);
}

// The sound system keys its requests by owner; a generator is its own key.
int32_t soundOwnerKey(const cParticleManager* g) { return int32_t(uint32_t(uintptr_t(g) >> 4)); }

} // namespace

vector3 cParticleManager::getJointPosition() const {
    // Without a joint the origin stands in, so culling, sorting and sound requests still get a
    // position. With one it is the translation row of the joint's matrix.
    if (!mpJoint) return {0.0f, 0.0f, 0.0f, 0.0f};
    const matrix44& m = mpJoint->mMatrix;
    return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
}

// Returns 1 when culled and stopped, 0 when the generator's own bounds are visible, the boundary
// type when they are culled but it keeps running, and 4 when the owner's state decided and did not
// cull. Clearing STATE_RUNNING also holds back the finish in endStepEvents.
uint32_t cParticleManager::updateCulling() {
    const uint32_t boundary = mpOwner ? mpOwner->getBoundaryType() : 0;
    // A nonzero boundary implies an owner, so mpOwner can be dereferenced in this branch.
    if ((mModeFlags & kOwnBounds) && boundary != 0 && !mpOwner->hasMode(uBaseEffect::MODE_RESET)) {
        bool culled = true;
        const uint32_t views = mpOwner->getViewMask() & 0xFF;
        // One view that sees the generator is enough to keep it. If the mask selects no viewport
        // the loop changes nothing and the generator counts as culled.
        for (uint32_t v = 0; v < sCamera::kViewportCount && culled; ++v)
            if ((views & (1u << v)) && !isCulledInView(v)) culled = false;
        if (boundary == 1) {
            if (culled) {
                mFlags &= ~uint32_t(STATE_RUNNING);
                return 1;
            }
            mFlags |= STATE_RUNNING;
            return 0;
        }
        mFlags |= STATE_RUNNING;
        return culled ? boundary : 0;
    }
    if (mpOwner && mpOwner->getCullingState() == 1) {
        mFlags &= ~uint32_t(STATE_RUNNING);
        return 1;
    }
    mFlags |= STATE_RUNNING;
    return 4;
}

// Distance can cull on its own, before the shapes are looked at. Of the sphere and the box, either
// one being in view makes the generator visible; with neither flag set, only distance can cull.
// Without a camera system a generator with a shape counts as culled.
bool cParticleManager::isCulledInView(uint32_t v) const {
    const vector3 p = getJointPosition();
    const sCamera* cams = ICamera();
    if (mModeFlags & kCullDistance) {
        const uCamera* cam = cams && v < sCamera::kViewportCount ? cams->mViewport[v].mpCamera : nullptr;
        if (cam) {
            const float c[3] = {cam->mCameraPos.x, cam->mCameraPos.y, cam->mCameraPos.z};
            // Both sides are squared, which saves the root: a limit of 30 units is held as 900.
            if (distanceSq(p, c) > mCullDistanceSq) return true;
        }
    }
    if (mModeFlags & kCullSphere) {
        const sphere s{{p.x, p.y, p.z}, mCullRadius};
        if (cams && cams->isSphereInView(int(v), s)) return false;
    }
    if (mModeFlags & kCullBox) {
        aabb b;
        b.minpos = {p.x + mCullBoxMin.x, p.y + mCullBoxMin.y, p.z + mCullBoxMin.z, 0.0f};
        b.maxpos = {p.x + mCullBoxMax.x, p.y + mCullBoxMax.y, p.z + mCullBoxMax.z, 0.0f};
        if (cams && cams->isAabbInView(int(v), b)) return false;
    }
    return (mModeFlags & (kCullSphere | kCullBox)) != 0;
}

// The owner's group distance is tested first and applies even to a generator without bounds of its
// own. Its own bounds are then skipped when no bounds flag is set or the owner's boundary type is
// 2. Otherwise the order is that of isCulledInView, but against the camera and frustum of this
// draw.
bool cParticleManager::isCulledForDraw(const cDraw* d) const {
    const vector3 p = getJointPosition();
    const float* c = d ? d->getCameraPosition() : nullptr;
    // Without an owner the group is 8, which skips the distance table.
    const uint32_t group = mpOwner ? mpOwner->getCullingGroup() : 8;
    const sEffect* e = IEffect();
    // Groups 0-7 have a distance; 8 means none, and higher values have no entry.
    if (c && e && group < 8 && distanceSq(p, c) > e->mCullDist[group].mDistSq) return true;
    if (!(mModeFlags & kOwnBounds) || (mpOwner && mpOwner->getBoundaryType() == 2)) return false;
    if (c && (mModeFlags & kCullDistance) && distanceSq(p, c) > mCullDistanceSq) return true;
    if (d && (mModeFlags & kCullSphere)) {
        const float s[4] = {p.x, p.y, p.z, mCullRadius};
        if (d->isSphereInFrustum(s)) return false;
    }
    if (d && (mModeFlags & kCullBox)) {
        const float b[8] = {p.x + mCullBoxMin.x, p.y + mCullBoxMin.y, p.z + mCullBoxMin.z, 0.0f,
                            p.x + mCullBoxMax.x, p.y + mCullBoxMax.y, p.z + mCullBoxMax.z, 0.0f};
        if (d->isAABBInFrustum(b)) return false;
    }
    return (mModeFlags & (kCullSphere | kCullBox)) != 0;
}

bool cParticleManager::getFogPacket(uint32_t out[6]) const {
    // The block stores the fog data as an offset from its own start, with 0 for none. Seven words
    // from there, 28 bytes, must fit in the block's size; word 0 is not copied. On false, out is
    // left untouched.
    const uint32_t fog = mpParticleBlock ? loadLE<uint16_t>(mpParticleBlock + 0x3C) : 0;
    if (!fog || uint64_t(fog) + 28 > mBlockBytes[1]) return false;
    // The packet's order of the block's words 1-6.
    static constexpr uint32_t kOrder[6] = {2, 3, 1, 4, 5, 6};
    for (uint32_t i = 0; i < 6; ++i) out[i] = loadLE<uint32_t>(mpParticleBlock + fog + 4 * kOrder[i]);
    return true;
}

vector3 cParticleManager::getSortPosition(const cDraw* d) const {
    // Flag 0x100 sorts by the owner's position, so generators of one owner with that flag start
    // from the same point.
    vector3 p = (mParticleFlags & 0x100) && mpOwner ? mpOwner->mPos : getJointPosition();
    p.w = 0.0f;
    const float* inv = d ? d->getInvViewMatrix() : nullptr;
    // Moves the point against the third row of the inverse view matrix, the camera's z axis. With
    // an unscaled view, a k of 5 adds 5 to the depth prepareGpuDraw computes, so the draw sorts as
    // if it were farther away. The drawn position does not change.
    if ((mParticleFlags & 0x80000000u) && inv && mpParticleBlock) {
        const float k = loadLE<float>(mpParticleBlock + 0x10);
        p = {p.x - inv[8] * k, p.y - inv[9] * k, p.z - inv[10] * k, 0.0f};
    }
    return p;
}

void cParticleManager::placeDrawBlocks(cDraw* d, cPrim* prim) const {
    // The primitive's own draw context supplies the memory when it has one, otherwise the caller's
    // draw does. If no space is returned, the slot and the changed flag stay as they were.
    cDraw* memory = prim && prim->getDrawContext() ? prim->getDrawContext() : d;
    uint32_t fog[6];
    if (prim && memory && getFogPacket(fog))
        if (void* m = memory->takeCommandSpace(32)) {
            std::memcpy(m, fog, sizeof fog);
            prim->mpExtraSlots[cPrim::SLOT_COLOUR] = m;
            prim->mBlocksChanged = true;
        }
    if (prim && memory && mParticleOption)
        if (void* m = memory->takeCommandSpace(16)) {
            const vector3 at = getJointPosition();
            const float xyz[3] = {at.x, at.y, at.z};
            std::memcpy(m, xyz, sizeof xyz);
            // The option's four bytes are copied unchanged into the fourth lane, after the three
            // position floats.
            std::memcpy(static_cast<uint8_t*>(m) + 12, &mParticleOption, 4);
            prim->mpExtraSlots[cPrim::SLOT_POINT] = m;
            prim->mBlocksChanged = true;
        }
}

int32_t cParticleManager::prepareDraw(cDraw* d, cPrim* prim) {
    // The blocks are placed before any key is chosen, because the fixed-key cases below return
    // early and their draws need the blocks too.
    placeDrawBlocks(d, prim);
    if (mParticleFlags & 1) return 0x7FFF;
    if (prim && prim->mPass == 14) return 32766;
    if (mParticleFlags & 2) return mpParticleBlock ? int32_t(loadLE<uint16_t>(mpParticleBlock + 0x14)) : 0;
    const vector3 p = getSortPosition(d);
    const float at[3] = {p.x, p.y, p.z};
    const int32_t k = prim ? prim->getDepthSortKey(at) : 0;
    // A negative key draws nothing, unless the block maps it to the front.
    if (k < 0) return (mParticleFlags & 0x40) ? 0 : k;
    // Depth keys stop at 32766, which leaves 0x7FFF to the draws with particle flag 1.
    return k > 32766 ? 32766 : k;
}

// Stores fog in this draw's section if it can, then returns a sort key that falls with distance:
// depth 100 gives 32767 - 100 = 32667. A point at or behind the camera, or a missing view matrix,
// gives depth 0 and the capped key 32766.
uint32_t cParticleManager::prepareGpuDraw(const cDraw* d) {
    uint32_t fog[6];
    if (mpGpuContext && getFogPacket(fog))
        if (sGpuParticle::Section* s = static_cast<sGpuParticle::Context*>(mpGpuContext)->section(d)) {
            std::memcpy(s->mFog, fog, sizeof fog);
            s->mHasFog = true;
        }
    if (mPrimType == 14) return 32766;
    if (mParticleFlags & 2) return mpParticleBlock ? loadLE<uint16_t>(mpParticleBlock + 0x14) : 0;
    const vector3 p = getSortPosition(d);
    const float* view = d ? d->getViewMatrix() : nullptr;
    float depth = 0.0f;
    // View-space z is negative in front of the camera, so the sign is turned to make depth grow
    // with distance.
    if (view) depth = -(p.x * view[2] + p.y * view[6] + p.z * view[10] + view[14]);
    int32_t k = effectTruncate(depth);
    if (k < 0) k = 0;
    if (k > 32767) k = 32767;
    const uint32_t key = 32767u - uint32_t(k);
    return key > 32766 ? 32766 : key;
}

void cParticleManager::startSound() {
    const rEffectList::cResourceSet* set = resourceSet(this);
    if (!mpCommonBlock) return;
    const uint8_t* c = mpCommonBlock;
    const uint32_t kind = c[0x31];
    sVibration* vib = IVibration();
    if (kind && vib && set && set->mpVibration) {
        // Byte 0x33 goes to bits 16-23 and byte 0x32 to bits 0-7: values 2 and 5 pack to 0x20005.
        const uint32_t bytes = uint32_t(c[0x33]) << 16 | c[0x32];
        const uint32_t word = loadLE<uint32_t>(c + 0x34);
        const uint32_t number = loadLE<uint16_t>(c + 0x38);
        const vector3 at = getJointPosition();
        int32_t h = -1;
        if (kind == 1) {
            h = vib->requestVibration(number, word, bytes, set->mpVibration);
        } else if (kind == 3 && mpOwner && mpOwner->mpParent) {
            h = vib->requestVibrationOnUnit(number, word, mpOwner->mpParent, mpJoint ? int32_t(mpJoint->mJointNo) : 0,
                                            bytes, set->mpVibration);
        } else if (kind == 2 || kind == 3) {
            h = vib->requestVibrationAtPosition(number, word, at, bytes, set->mpVibration);
        }
        mVibrationHandle = h;
        if (h != -1) {
            mFlags |= STATE_VIBRATION;
            // The stop flag is set only for a granted request whose block asks for it. Without the
            // flag stopSound leaves the vibration playing and merely forgets its state.
            if (c[0x3A] & 1) mFlags |= STATE_VIBRATION_STOP;
        }
    }
    if (set && set->mpSoundRequest) {
        // The state bit, number and flags are recorded before the sound system is checked.
        // stopSound needs the same number and owner key to address this request again.
        mFlags |= STATE_SOUND;
        mSeNo = loadLE<uint16_t>(c + 0x3C);
        mSeFlags = loadLE<uint16_t>(c + 0x3E);
        sSound* snd = ISound();
        if (!snd) return;
        if (mSeFlags & 1) {
            const vector3 j = getJointPosition();
            const vector4 at = {j.x, j.y, j.z, 0.0f};
            snd->requestSeAtPosition(set->mpSoundRequest, mSeNo, soundOwnerKey(this), &at);
        } else {
            snd->requestSeOnJoint(set->mpSoundRequest, mSeNo, soundOwnerKey(this), mpOwner, mSerial);
        }
    }
}

// The state bits are cleared on the way out, so a second call without a new startSound sends no
// requests.
void cParticleManager::stopSound() {
    if (mFlags & STATE_VIBRATION_STOP) {
        if (sVibration* vib = IVibration()) vib->stopVibration(mVibrationHandle);
        mVibrationHandle = -1;
    }
    mFlags &= ~uint32_t(STATE_VIBRATION | STATE_VIBRATION_STOP);
    const rEffectList::cResourceSet* set = resourceSet(this);
    if ((mFlags & STATE_SOUND) && set && set->mpSoundRequest) {
        if (sSound* snd = ISound()) {
            // An owner in MODE_SE_STOP stops the sound. Otherwise it is released, but only if
            // sound flag 2 is set or the sound is ready; failing both, no request is sent.
            if (mpOwner && mpOwner->hasMode(uBaseEffect::MODE_SE_STOP))
                snd->stopSe(set->mpSoundRequest, mSeNo, soundOwnerKey(this), 0);
            else if ((mSeFlags & 2) || sSound::isSeReady(set->mpSoundRequest, mSeNo))
                snd->releaseSe(set->mpSoundRequest, mSeNo, soundOwnerKey(this), 0);
        }
    }
    mFlags &= ~uint32_t(STATE_SOUND);
}

// Returns false once the generator is done: no live particles, finishing and running. While
// updateCulling has it stopped, this returns true even with no particles left, so the sound is not
// ended here until it runs again.
bool cParticleManager::endStepEvents(uint32_t live) {
    mFlags &= ~uint32_t(STATE_FINISH_EVENT | STATE_HOLD_OFF);
    if (live == 0 && (mFlags & (STATE_FINISHING | STATE_RUNNING)) == (STATE_FINISHING | STATE_RUNNING)) {
        stopSound();
        mFlags &= ~7u;
        return false;
    }
    return true;
}
