/*
 * Plays a facial animation by writing into the rotation, translation and scale of a model's
 * joints. Each move sets the pattern's base shape, adds weighted offsets of further shapes, turns
 * the eye joints, refreshes the world matrices and then advances the frame. Tracks 0 to 3 carry
 * eye angles, later ones shape weights. These steps share a base cache per entry and a key hint
 * per track, both prepared when the pattern or animation is replaced.
 */
#include "engine/model/uFacial.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/model/motion/rFacialAnimation.h"
#include "engine/model/rFacialPattern.h"
#include "engine/model/uModel.h"
#include "engine/model/uModelMath.h"

#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(uFacial, cUnit)

namespace {

uFacial* asFacial(void* o) { return static_cast<uFacial*>(o); }

KxObject* facialGetPattern(void* o, uint32_t) { return asFacial(o)->getPattern(); }
// Null clears the pattern, while an object of another type changes nothing.
void facialSetPattern(void* o, KxObject* v, uint32_t) {
    if (!v) asFacial(o)->setPattern(nullptr);
    else if (auto* p = kxCast<rFacialPattern>(v)) asFacial(o)->setPattern(p);
}
KxObject* facialGetAnimation(void* o, uint32_t) { return asFacial(o)->getAnimation(); }
void facialSetAnimation(void* o, KxObject* v, uint32_t) {
    if (!v) asFacial(o)->setAnimation(nullptr);
    else if (auto* a = kxCast<rFacialAnimation>(v)) asFacial(o)->setAnimation(a);
}
uint32_t facialEyeRight(void* o, uint32_t) { return uint32_t(asFacial(o)->getEyeJointNo(0)); }
uint32_t facialEyeLeft(void* o, uint32_t) { return uint32_t(asFacial(o)->getEyeJointNo(1)); }
float facialGetFrame(void* o, uint32_t) { return asFacial(o)->mFrame; }
void facialSetFrame(void* o, float v, uint32_t) { asFacial(o)->setFrame(v); }

template <class T>
T* facialAlloc(uint32_t n) {
    return n ? static_cast<T*>(uFacial::DTI.getAllocator()->alloc(sizeof(T) * n, 16)) : nullptr;
}
template <class T>
void facialFree(T*& p) {
    if (p) uFacial::DTI.getAllocator()->free(p);
    p = nullptr;
}

// x + (b - x) * 1.0 over n components; the fourth of a vector stays 0.
void facialTowards(float* x, const float* b, int n) {
    for (int i = 0; i < n; ++i) x[i] = x[i] + (b[i] - x[i]) * 1.0f;
}

// Callers index on from the returned pointer, so each of these members must be laid out as
// consecutive floats.
float* channelOf(uModel::Joint& j, uint32_t channel) {
    return channel == 0 ? &j.mQuat.x : channel == 1 ? &j.mTrans.x : &j.mScale.x;
}

} // namespace

uFacial::uFacial() { mDrawMode = 1; }

uFacial::~uFacial() {
    facialFree(mpBase);
    if (mpPattern) mpPattern->release();
    if (mpAnimation) mpAnimation->release();
    mpPattern = nullptr;
    mpAnimation = nullptr;
    facialFree(mpHints);
}

void uFacial::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addClassRef<uModel>(this, "mpModel", &mpModel);
    KxPropertyNode pattern, animation;
    pattern.initCustomAccessor(this, "mpPattern", "resource", kxPropFn(&facialGetPattern),
                               kxPropFn(&facialSetPattern), PF_ACCESSOR, nullptr, nullptr);
    animation.initCustomAccessor(this, "mpAnimation", "resource", kxPropFn(&facialGetAnimation),
                                 kxPropFn(&facialSetAnimation), PF_ACCESSOR, nullptr, nullptr);
    list->addProperty(pattern);
    list->addProperty(animation);
    list->addAccessor(this, PT_S32, "mEyeJointNumRight", &facialEyeRight, nullptr, PF_ACCESSOR | PF_READONLY);
    list->addAccessor(this, PT_S32, "mEyeJointNumLeft", &facialEyeLeft, nullptr, PF_ACCESSOR | PF_READONLY);
    list->addAccessor(this, PT_F32, "mFrame", &facialGetFrame, &facialSetFrame, PF_ACCESSOR);
    list->addField(this, PT_F32, "mSpeed", &mSpeed);
    list->addField(this, PT_BOOL, "mLoop", &mLoop);
    list->addField(this, PT_BOOL, "mPause", &mPause);
}

int32_t uFacial::getEyeJointNo(uint32_t side) const {
    if (!mpAnimation) return side == 0 ? -1 : 0;
    return mpAnimation->getEyeJoint(side);
}

// With an animation set, the result points into its mPath, so it must not be used after that
// animation is gone.
const char* uFacial::getClassName() {
    if (!mpAnimation) return cUnit::getClassName();
    const char* path = mpAnimation->mPath;
    const char* slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

void uFacial::freeWork() {
    facialFree(mpBase);
    facialFree(mpHints);
    mCachedNum = mHintNum = 0;
}

void uFacial::setPattern(rFacialPattern* pattern) {
    if (pattern == mpPattern) return;
    // The new reference first: the old may be the last holder of the new.
    if (pattern) pattern->addRef();
    if (mpPattern) mpPattern->release();
    mpPattern = pattern;
    rebuildWork();
}

void uFacial::setAnimation(rFacialAnimation* animation) {
    if (animation == mpAnimation) return;
    if (animation) animation->addRef();
    if (mpAnimation) mpAnimation->release();
    mpAnimation = animation;
    rebuildWork();
}

// The cache holds 12 floats per entry: rotation at 0, translation at 4, scale at 8. It is kept
// when the entry count is unchanged, since applyPattern refills it before reading. The hints are
// always searched again because they index the animation's keys.
void uFacial::rebuildWork() {
    if (!mpPattern || !mpAnimation) {
        freeWork();
        return;
    }
    const uint32_t entries = mpPattern->getEntryNum();
    if (entries != mCachedNum || !mpBase) {
        facialFree(mpBase);
        mpBase = facialAlloc<float>(12 * entries);
        mCachedNum = mpBase ? entries : 0;
        if (mpBase) std::memset(mpBase, 0, sizeof(float) * 12 * entries);
    }
    facialFree(mpHints);
    const uint32_t tracks = mpAnimation->getTrackNum();
    mpHints = facialAlloc<uint32_t>(tracks);
    mHintNum = mpHints ? tracks : 0;
    for (uint32_t r = 0; r < mHintNum; ++r) mpHints[r] = mpAnimation->findKey(r, mFrame, 0);
}

// The frame may jump backwards, so each hint is searched from key 0, while advanceFrame only
// searches forwards.
void uFacial::setFrame(float frame) {
    mFrame = frame;
    if (!mpAnimation || !mpHints) return;
    for (uint32_t r = 0; r < mHintNum; ++r) mpHints[r] = mpAnimation->findKey(r, mFrame, 0);
}

// The pose is applied before the frame advances, so a frame given to setFrame is shown first. Eyes
// follow the pattern because they replace what the shapes did to the eye joints, and the matrices
// are updated once the pose is finished.
void uFacial::move() {
    // No reference is held on the model, so the pointer is dropped once the model is neither new
    // nor active.
    if (mpModel && mpModel->getBeFlag() != BE_NEW && mpModel->getBeFlag() != BE_ACTIVE) mpModel = nullptr;
    if (!mpModel || !mpPattern || !mpAnimation) return;
    applyPattern();
    applyEyes();
    mpModel->updateWorldMatrix();
    if (!mPause) advanceFrame();
    const float end = float(mpAnimation->getFrameNum());
    // This also runs while paused. With 100 frames, frame 100.5 becomes 0.5 when looping and 99
    // otherwise. A wrap must clear the hints, since advanceFrame never moves them back.
    if (mFrame >= end) {
        if (mLoop) {
            mFrame -= end;
            for (uint32_t r = 0; r < mHintNum; ++r) mpHints[r] = 0;
        } else {
            mFrame = end - 1.0f;
        }
    }
}

void uFacial::advanceFrame() {
    mFrame = mSpeed * mDeltaTime + mFrame;
    if (!mpAnimation || !mpHints) return;
    const int32_t whole = int32_t(mFrame);
    for (uint32_t r = 0; r < mHintNum; ++r) {
        const rFacialAnimation::Key* next = mpAnimation->getKey(r, mpHints[r] + 1);
        // The comparison uses the whole frame and is strict: with the next key at frame 10, the
        // hint stays at 10.9 and moves on at 11.
        if (next && whole > next->mFrame) mpHints[r] = mpAnimation->findKey(r, mFrame, mpHints[r] + 1);
    }
}

void uFacial::applyPattern() {
    const uint32_t tracks = mpAnimation ? mpAnimation->getTrackNum() : 0;
    if (tracks <= 3 || !mpModel || !mpPattern || !mpBase) return;
    // A reloaded pattern may hold more entries than the cache was made for.
    const uint32_t entries = mpPattern->getEntryNum() < mCachedNum ? mpPattern->getEntryNum() : mCachedNum;
    // With a motion list in slot 0, rotation and scale stay as they are and only the cache takes
    // the base, so shapes add to the existing pose. Translation is set to the base either way.
    const bool listed = mpModel->getMotionList(0) != nullptr;
    for (uint32_t i = 0; i < entries; ++i) {
        const rFacialPattern::Entry e = mpPattern->getEntry(i);
        uModel::Joint* j = e.mpValues ? mpModel->getJointByNo(e.mJointNo) : nullptr;
        if (!j) continue;
        const float* b = e.value(0);
        float* cache = mpBase + 12 * i;
        if (e.mChannel == rFacialPattern::CHANNEL_ROTATION) {
            if (listed) {
                std::memcpy(cache, b, 16);
                continue;
            }
            float* q = &j->mQuat.x;
            // A quaternion and its negative are the same rotation, so the base is negated when it
            // lies opposite the joint's. For q = (0, 0, 0, 1) and b = (0, 0, 0, -1) the dot
            // product is -1 and the target becomes (0, 0, 0, 1).
            const float s = q[0] * b[0] + q[1] * b[1] + q[2] * b[2] + q[3] * b[3] < 0.0f ? -1.0f : 1.0f;
            const float target[4] = {b[0] * s, b[1] * s, b[2] * s, b[3] * s};
            facialTowards(q, target, 4);
            const float r = 1.0f / std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            for (int k = 0; k < 4; ++k) q[k] *= r;
            std::memcpy(cache, q, 16);
        } else if (e.mChannel == rFacialPattern::CHANNEL_TRANSLATION) {
            float x[3] = {j->mTrans.x, j->mTrans.y, j->mTrans.z};
            if (listed) x[0] = j->mOffset.x, x[1] = j->mOffset.y, x[2] = j->mOffset.z;
            facialTowards(x, b, 3);
            j->mTrans = {x[0], x[1], x[2], 0.0f};
            cache[4] = x[0], cache[5] = x[1], cache[6] = x[2], cache[7] = 0.0f;
        } else {
            if (listed) {
                cache[8] = b[0], cache[9] = b[1], cache[10] = b[2], cache[11] = 0.0f;
                continue;
            }
            facialTowards(&j->mScale.x, b, 3);
            j->mScale.w = 0.0f;
            cache[8] = j->mScale.x, cache[9] = j->mScale.y, cache[10] = j->mScale.z, cache[11] = 0.0f;
        }
    }
    // Track r weighs shape r - 3, so track 4 drives shape 1; shape 0 is the base set above.
    for (uint32_t r = 4; r < tracks; ++r) {
        const float w = mpAnimation->evaluateAt(r, mFrame, r < mHintNum ? mpHints[r] : 0);
        if (std::fabs(w) < kMinWeight) continue;
        for (uint32_t i = 0; i < entries; ++i) {
            const rFacialPattern::Entry e = mpPattern->getEntry(i);
            uModel::Joint* j = e.mpValues ? mpModel->getJointByNo(e.mJointNo) : nullptr;
            if (!j || j->mParent == 0xFF) continue;
            // A shape the entry holds no value for leaves it alone.
            if (e.perShape() && r - 3 >= e.mValueNum) continue;
            const float* v = e.value(e.perShape() ? r - 3 : 0);
            const float* base = mpBase + 12 * i + 4 * e.mChannel;
            float* c = channelOf(*j, e.mChannel);
            // Offsets from several tracks add up. With a base of 1, a shape value of 3 and a
            // weight of 0.5, the component grows by 1.
            for (uint32_t k = 0; k < e.valueFloats(); ++k) c[k] += (v[k] - base[k]) * w;
        }
    }
}

// Overwrites the channels the pattern has an entry for and leaves the joint's others alone. Shape
// 0 is read from the pattern itself, so the cache is not needed.
void uFacial::resetJointToBase(uint32_t jointNo) {
    if (!mpModel || !mpPattern) return;
    uModel::Joint* j = mpModel->getJointByNo(jointNo & 0xFF);
    if (!j) return;
    for (uint32_t i = 0; i < mpPattern->getEntryNum(); ++i) {
        const rFacialPattern::Entry e = mpPattern->getEntry(i);
        if (!e.mpValues || e.mJointNo != (jointNo & 0xFF)) continue;
        const float* b = e.value(0);
        float* c = channelOf(*j, e.mChannel);
        for (uint32_t k = 0; k < e.valueFloats(); ++k) c[k] = b[k];
        if (e.mChannel != rFacialPattern::CHANNEL_ROTATION) c[3] = 0.0f;
    }
}

void uFacial::applyEyes() {
    // Below four tracks there are no eye curves to read.
    if (!mpAnimation || !mpModel || mpAnimation->isEyeOff() || mpAnimation->getTrackNum() < 4) return;
    for (uint32_t side = 0; side < 2; ++side) {
        const uint32_t no = uint32_t(mpAnimation->getEyeJoint(side)) & 0xFF;
        uModel::Joint* j = mpModel->getJointByNo(no);
        if (!j) continue;
        // Where the pattern has a rotation entry for this joint, starting from its base keeps eye
        // turns from piling up from one move to the next.
        resetJointToBase(no);
        matrix44 m = kIdentityMatrix;
        qmath::rotationRows(m, j->mQuat);
        // Side 0 reads its X and Y angles from tracks 0 and 1, side 1 from tracks 2 and 3.
        const uint32_t t = 2 * side;
        const vector3 angles = {mpAnimation->evaluateAt(t, mFrame, t < mHintNum ? mpHints[t] : 0),
                                mpAnimation->evaluateAt(t + 1, mFrame, t + 1 < mHintNum ? mpHints[t + 1] : 0),
                                0.0f, 0.0f};
        matrix44 e;
        e.setEulerXYZ(angles, j->mTrans);
        j->mQuat = qmath::fromRotation(m * e);
    }
}
