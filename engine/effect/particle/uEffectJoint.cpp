/*
 * Turns a joint block of an effect list into the local frame its effect asks for. init or
 * initForUnit copies the block; allocateExtras then gets memory for curve seeds and spin state,
 * pickSeed sets the random counter, and setupFromBlock reads the fields and draws from that
 * counter. After that updateWait counts the start delay, moveMotion advances the angles, and the
 * getters build rotation and position. mFlags and mState pack several fields each, so a writer
 * must mask out its own bits and leave the rest.
 */
#include "engine/effect/particle/uEffectJoint.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxEndian.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/effect/unit/uEffect.h"

#include <cstring>

namespace {

uint32_t effectRandom(const uEffect* owner) {
    sEffect* e = IEffect();
    return e ? e->getRandom(owner->hasMode(uBaseEffect::MODE_EVENT)) : 0;
}

matrix44 rotationMatrix(const quaternion& q) { return effectFrame(q, {0.0f, 0.0f, 0.0f, 0.0f}); }

// Mirroring negates the y and z angles in the joint's own order.
quaternion mirrored(const quaternion& q, int order) {
    vector3 a = q.toEuler(order);
    a.y = -a.y, a.z = -a.z;
    quaternion r;
    r.setEuler(a, order);
    return r;
}

} // namespace

template <class T>
T uEffectJoint::blockValue(uint32_t at) const {
    return at + sizeof(T) <= JB_SIZE ? loadLE<T>(mBlock + at) : T{};
}
template uint32_t uEffectJoint::blockValue<uint32_t>(uint32_t) const;
template uint16_t uEffectJoint::blockValue<uint16_t>(uint32_t) const;
template int32_t uEffectJoint::blockValue<int32_t>(uint32_t) const;
template float uEffectJoint::blockValue<float>(uint32_t) const;

void uEffectJoint::bindBlock(const uint8_t* block) {
    // Zeroing first is what lets a short block read as zeros. A block with 100 bytes left fills
    // 0x00 to 0x63, so the waits at 0x64 and 0x66 and the curve and motion offsets from 0x68 on
    // stay 0, which means none.
    std::memset(mBlock, 0, sizeof mBlock);
    std::memset(mMotionBlock, 0, sizeof mMotionBlock);
    mpBlock = nullptr;
    mBlockBytes = 0;
    const rEffectList* list = mpOwner ? mpOwner->getEffectList() : nullptr;
    if (!block || !list) return;
    const uint8_t* data = list->getData();
    const uint32_t at = uint32_t(block - data);
    // Offset 0 is the entry table, not a joint block: it reads as zeros.
    if (at == 0 || at >= list->getDataSize()) return;
    mpBlock = block;
    mBlockBytes = list->getDataSize() - at;
    std::memcpy(mBlock, block, mBlockBytes < JB_SIZE ? mBlockBytes : JB_SIZE);
    const uint32_t m = blockValue<uint16_t>(JB_MOTION);
    if (m && m < mBlockBytes) {
        const uint32_t n = mBlockBytes - m;
        std::memcpy(mMotionBlock, block + m, n < MB_SIZE ? n : MB_SIZE);
    }
}

const uint8_t* uEffectJoint::blockCurve(uint32_t field, uint32_t keySize) const {
    const uint32_t off = blockValue<uint16_t>(field);
    // The offset counts from the joint block and 0 names no curve. The pointer returned leads into
    // the list's own data, so it is good only while that data is held.
    if (!off || !mpBlock || off >= mBlockBytes) return nullptr;
    return cEffectCurve::fitsIn(mpBlock + off, mBlockBytes - off, keySize) ? mpBlock + off : nullptr;
}

void uEffectJoint::init(uEffect* owner, uint32_t j, uint32_t slot) {
    mpOwner = owner;
    const rEffectList* list = owner->getEffectList();
    bindBlock(list ? list->getJointBlock(j) : nullptr);
    mListJointNo = uint16_t(j);
    mSlot = uint16_t(slot);
    // Extras are forgotten here, not freed, so a record that still holds some needs releaseExtras
    // first.
    mExtraSize = 0;
    mpExtra = nullptr;
    mpSeeds = nullptr;
    mpMotion = nullptr;
    mFlags = FLAG_ACTIVE | ((mBlock[JB_FLAGS] & 4) ? uint32_t(FLAG_ANIMATED) : 0u);
    mState &= ~0xF00u;
}

void uEffectJoint::initForUnit(uEffect* owner) {
    mpOwner = owner;
    const rEffectList* list = owner->getEffectList();
    bindBlock(list ? list->getUnitJointBlock() : nullptr);
    mListJointNo = 0;
    mSlot = 0;
    mExtraSize = 0;
    mpExtra = nullptr;
    mpSeeds = nullptr;
    mpMotion = nullptr;
    mFlags = FLAG_ACTIVE;
    mState &= ~0xF00u;
}

bool uEffectJoint::allocateExtras() {
    if (blockValue<uint16_t>(JB_SCALE_CURVE)) mFlags |= FLAG_SCALE_CURVE;
    if (blockValue<uint16_t>(JB_POS_CURVE)) mFlags |= FLAG_POS_CURVE;
    if (blockValue<uint16_t>(JB_ROT_CURVE)) mFlags |= FLAG_ROT_CURVE;
    const bool seeds = (mFlags & (FLAG_POS_CURVE | FLAG_ROT_CURVE)) != 0;
    const bool motion = blockValue<uint16_t>(JB_MOTION) != 0;
    if (motion) mFlags |= FLAG_ANIMATED;
    // Seeds come first and motion follows: with both, the block is 32 + 48 = 80 bytes and mpMotion
    // starts at byte 32; with motion alone it starts at byte 0. Needing neither counts as success.
    const uint32_t size = (seeds ? kSeedsSize : 0) + (motion ? kMotionSize : 0);
    mExtraSize = size;
    if (!size) return true;
    KxAllocator* a = uEffect::DTI.getAllocator();
    void* p = a ? a->alloc(size, 16, uEffect::DTI.getClassId()) : nullptr;
    if (!p) {
        mExtraSize = 0;
        return false;
    }
    std::memset(p, 0, size);
    mpExtra = p;
    auto* bytes = static_cast<uint8_t*>(p);
    mpSeeds = seeds ? reinterpret_cast<float*>(bytes) : nullptr;
    mpMotion = motion ? reinterpret_cast<Motion*>(bytes + (seeds ? kSeedsSize : 0)) : nullptr;
    return true;
}

void uEffectJoint::releaseExtras() {
    if (mpExtra) {
        if (KxAllocator* a = uEffect::DTI.getAllocator()) a->free(mpExtra);
    }
    mpExtra = nullptr;
    mpSeeds = nullptr;
    mpMotion = nullptr;
}

void uEffectJoint::moveMotion() {
    // After setupFromBlock exactly one of the two copy flags is set, and it names the newest
    // angles. Flipping them makes the last result the older copy, which is then stepped into the
    // other slot. The flip happens even without motion data.
    mFlags ^= FLAG_COPY_A | FLAG_COPY_B;
    if (!mpMotion) return;
    const int n = (mFlags & FLAG_COPY_A) ? 1 : 0;
    const vector4& o = mpMotion->mAngles[1 - n];
    const vector4& v = mpMotion->mVelocity;
    mpMotion->mAngles[n] = {o.x + v.x, o.y + v.y, o.z + v.z, 0.0f};
    float damping;
    std::memcpy(&damping, mMotionBlock + MB_DAMPING, 4);
    // Damping acts after the move: velocity 10 with damping 0.5 takes an angle from 0 to 10, 15
    // and 17.5 over three calls.
    mpMotion->mVelocity = {v.x * damping, v.y * damping, v.z * damping, v.w * damping};
}

void uEffectJoint::updateWait() {
    // State 0 loads the counter, 1 counts down and 2 runs. With mStartWait 2, two calls return
    // while counting and the third enters state 2 with mFramesRunning at 1; with 0 the first call
    // already runs.
    uint32_t s = getWaitState();
    if (s == 0) {
        mFramesRunning = 0;
        mWaitCounter = mStartWait;
        s = 1;
    }
    if (s == 1) {
        if (mWaitCounter) {
            --mWaitCounter;
            mState = (mState & ~0xF00u) | (s << 8);
            return;
        }
        s = 2;
    }
    mState = (mState & ~0xF00u) | (s << 8);
    ++mFramesRunning;
}

void uEffectJoint::pickSeed() {
    int32_t seed = blockValue<int32_t>(JB_SEED);
    // A negative seed asks for a random one from 0 to 4095. Just the low 16 bits are kept in
    // mState, where rearm finds them to restart the counter from the same value.
    if (seed < 0) seed = int32_t(effectRandom(mpOwner) & 0xFFF);
    mState = (mState & 0xFFFFu) | (uint32_t(seed) << 16);
    mRandom = uint32_t(seed) & 0xFFFF;
}

void uEffectJoint::rearm() {
    mState &= ~0xF00u;
    mFlags |= FLAG_ACTIVE;
    mRandom = getSeed();
}

float uEffectJoint::drawFloat(float base, float range) { return base + effectRandomFloat(mRandom) * range; }

void uEffectJoint::setupFromBlock() {
    // Curve flags are cleared and found again from the block. mpMotion and mpSeeds must already be
    // set, as both choose branches below.
    mFlags &= ~0xF0u;
    mMatrix.setIdentity();
    mMatrix2.setIdentity();
    mLocalPos = {blockValue<float>(JB_POS), blockValue<float>(JB_POS + 4), blockValue<float>(JB_POS + 8), 0.0f};
    mJointNo = blockValue<int32_t>(JB_JOINT);
    const uint32_t w0 = blockValue<uint32_t>(JB_WORD0);
    // Four nibbles of the first word spread over the top half of mFlags, two here and two further
    // down. The word 0x00543200 puts 2 in bits 16-19, 5 in 20-23, 3 in 24-27 and 4 in 28-31.
    mFlags = (mFlags & ~0xFF0000u) | (((w0 >> 8) & 0xF) << 16) | (((w0 >> 20) & 0xF) << 20);
    const int order = int((mFlags >> 16) & 0xF);
    if (mpMotion) {
        int32_t k;
        std::memcpy(&k, mMotionBlock + MB_SEED, 4);
        if (k < 0) k = int32_t(effectRandom(mpOwner) & 0xFFF);
        // Angles take table entries k to k+2 and velocities k+3 to k+5, wrapped at 4096, so one k
        // fixes the whole start and mRandom is not used.
        auto t = [&](int i) { return effectRandomFloatTable[uint32_t(k + i) & 0xFFF]; };
        auto pair = [&](uint32_t at, int i) {
            float base, range;
            std::memcpy(&base, mMotionBlock + at + 8 * i, 4);
            std::memcpy(&range, mMotionBlock + at + 8 * i + 4, 4);
            return base + t(i + (at == MB_VELOCITY ? 3 : 0)) * range;
        };
        const vector4 a = {pair(MB_ANGLES, 0), pair(MB_ANGLES, 1), pair(MB_ANGLES, 2), 0.0f};
        const vector4 v = {pair(MB_VELOCITY, 0), pair(MB_VELOCITY, 1), pair(MB_VELOCITY, 2), 0.0f};
        // Both copies start equal, so blending before the first moveMotion gives the start angles
        // at any fraction.
        mpMotion->mAngles[0] = mpMotion->mAngles[1] = a;
        mpMotion->mVelocity = v;
        mRot.setEuler({a.x, a.y, a.z, 0.0f}, order);
    } else {
        mRot = {blockValue<float>(JB_ROT), blockValue<float>(JB_ROT + 4), blockValue<float>(JB_ROT + 8),
                blockValue<float>(JB_ROT + 12)};
    }
    mPos2 = {blockValue<float>(JB_POS2), blockValue<float>(JB_POS2 + 4), blockValue<float>(JB_POS2 + 8), 0.0f};
    mWord2 = blockValue<uint32_t>(JB_WORD2);
    mRot2 = {blockValue<float>(JB_ROT2), blockValue<float>(JB_ROT2 + 4), blockValue<float>(JB_ROT2 + 8),
             blockValue<float>(JB_ROT2 + 12)};
    mFlags = (mFlags & 0x00FFFFFFu) | (((w0 >> 12) & 0xF) << 24) | (((w0 >> 16) & 0xF) << 28);
    mState = (mState & ~0xFFu) | mBlock[3];
    const uint32_t f4 = blockValue<uint32_t>(JB_FLAGS);
    mFlags &= ~(FLAG_COPY_A | FLAG_SECOND | FLAG_SYMMETRIC | FLAG_BIT13 | FLAG_MIRRORED | FLAG_CAMERA);
    mFlags |= FLAG_COPY_B;
    if (f4 & 0x10) mFlags |= FLAG_SECOND;
    if (f4 & 0x1) mFlags |= FLAG_SYMMETRIC;
    if (f4 & 0x2) mFlags |= FLAG_BIT13;
    if (blockValue<uint16_t>(JB_WORD6) & 1) mFlags |= FLAG_CAMERA;
    mFramesRunning = 0;
    if (blockValue<uint16_t>(JB_SCALE_CURVE)) {
        mFlags |= FLAG_SCALE_CURVE;
        // With a scale curve mDrawnScale holds three raw draws, which getAnimatedLocalTransform
        // hands to the curve; without one it holds finished scale factors.
        const float a = effectRandomFloat(mRandom), b = effectRandomFloat(mRandom), c = effectRandomFloat(mRandom);
        mDrawnScale = {a, b, c, 0.0f};
    } else {
        const float x = drawFloat(blockValue<float>(JB_SCALE), blockValue<float>(JB_SCALE + 4));
        const float y = drawFloat(blockValue<float>(JB_SCALE + 8), blockValue<float>(JB_SCALE + 12));
        const float z = drawFloat(blockValue<float>(JB_SCALE + 16), blockValue<float>(JB_SCALE + 20));
        mDrawnScale = {x, y, z, 0.0f};
    }
    for (uint32_t field : {uint32_t(JB_POS_CURVE), uint32_t(JB_ROT_CURVE)}) {
        if (!blockValue<uint16_t>(field)) continue;
        mFlags |= field == JB_POS_CURVE ? FLAG_POS_CURVE : FLAG_ROT_CURVE;
        if (!mpSeeds) continue;
        // Position seeds sit at 0 to 2 and rotation seeds at 4 to 6. Reordering the draws here
        // would change which value each seed gets.
        float* s = mpSeeds + (field == JB_POS_CURVE ? 0 : 4);
        // The third draw goes first.
        s[2] = effectRandomFloat(mRandom);
        s[1] = effectRandomFloat(mRandom);
        s[0] = effectRandomFloat(mRandom);
    }
    const uint32_t i = effectRandomInt(mRandom);
    const uint32_t range = uint32_t(blockValue<uint16_t>(JB_WAIT_RANGE)) + 1;
    // The range is inclusive, and the added 1 keeps the modulus above zero. Owner wait 10, block
    // wait 5, range 3 and a draw of 6 give 10 + 5 + 6 % 4 = 17; sums over 65535 are held there.
    const uint32_t wait = uint32_t(mpOwner->mWaitFrame) + blockValue<uint16_t>(JB_WAIT) + i % range;
    mStartWait = uint16_t(wait > 0xFFFF ? 0xFFFF : wait);
}

void uEffectJoint::getLocalTransform(matrix44& rot, vector3& pos) {
    const vector3& s = mpOwner->mScale;
    mWorldScale = {s.x * mDrawnScale.x, s.y * mDrawnScale.y, s.z * mDrawnScale.z, 0.0f};
    pos = {mLocalPos.x, mLocalPos.y, mLocalPos.z, 0.0f};
    const int order = int((mFlags >> 16) & 0xF);
    rot = rotationMatrix((mFlags & FLAG_MIRRORED) ? mirrored(mRot, order) : mRot);
}

void uEffectJoint::getAnimatedLocalTransform(matrix44& rot, vector3& pos, float f) {
    const vector3& s = mpOwner->mScale;
    const uint8_t* sc = (mFlags & FLAG_SCALE_CURVE) ? blockCurve(JB_SCALE_CURVE, 28) : nullptr;
    if (sc) {
        vector3 v;
        mpOwner->evalJointVector3Curve(v, sc, this, {mDrawnScale.x, mDrawnScale.y, mDrawnScale.z});
        mWorldScale = {v.x * s.x, v.y * s.y, v.z * s.z, 0.0f};
    } else {
        mWorldScale = {s.x * mDrawnScale.x, s.y * mDrawnScale.y, s.z * mDrawnScale.z, 0.0f};
    }
    const uint8_t* pc = (mFlags & FLAG_POS_CURVE) && mpSeeds ? blockCurve(JB_POS_CURVE, 28) : nullptr;
    if (pc) {
        mpOwner->evalJointVector3Curve(pos, pc, this, {mpSeeds[0], mpSeeds[1], mpSeeds[2]});
        pos.w = 0.0f;
    } else {
        pos = {mLocalPos.x, mLocalPos.y, mLocalPos.z, 0.0f};
    }
    const int order = int((mFlags >> 16) & 0xF);
    const bool mirror = (mFlags & FLAG_MIRRORED) != 0;
    vector3 a;
    const uint8_t* rc = (mFlags & FLAG_ROT_CURVE) && mpSeeds ? blockCurve(JB_ROT_CURVE, 28) : nullptr;
    // A rotation curve wins over motion, and motion over the fixed rotation. Curve and motion
    // already give Euler angles, so mirroring just flips y and z.
    if (rc) {
        mpOwner->evalJointVector3Curve(a, rc, this, {mpSeeds[4], mpSeeds[5], mpSeeds[6]});
        if (mirror) a.y = -a.y, a.z = -a.z;
    } else if (mpMotion) {
        const int newer = (mFlags & FLAG_COPY_A) ? 1 : 0;
        const vector4& n = mpMotion->mAngles[newer];
        const vector4& o = mpMotion->mAngles[1 - newer];
        // Older 10 and newer 14 at f = 0.25 give 11; f = 0 is the older copy and 1 the newer.
        a = {o.x + (n.x - o.x) * f, o.y + (n.y - o.y) * f, o.z + (n.z - o.z) * f, 0.0f};
        if (mirror) a.y = -a.y, a.z = -a.z;
    } else if (!mirror) {
        // The fixed unmirrored rotation needs no trip through Euler angles.
        rot = rotationMatrix(mRot);
        return;
    } else {
        a = mRot.toEuler(order);
        a.y = -a.y, a.z = -a.z;
    }
    quaternion q;
    q.setEuler(a, order);
    rot = rotationMatrix(q);
}

void uEffectJoint::getSecondLocalTransform(matrix44& rot, vector3& pos) {
    pos = {mPos2.x, mPos2.y, mPos2.z, 0.0f};
    const int order = int((mFlags >> 20) & 0xF);
    rot = rotationMatrix((mFlags & FLAG_MIRRORED) ? mirrored(mRot2, order) : mRot2);
}
