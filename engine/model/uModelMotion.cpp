/*
 * Runs the clock of one motion and derives from it the cross-fade rate, the end flags, the
 * sequence bits and the values of the key tracks. The work happens in advance(), in a fixed order:
 * fade, overrun, new frame, wrap, frame ranges, sequence bits, key values. The state written by
 * one call is input to the next, so the previous flags, frame and step are read before they are
 * replaced. The setters change that state between calls, and the property list exposes it through
 * small accessor functions.
 */
#include "engine/model/uModelMotion.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/model/uModelMath.h"

#include <cmath>
#include <cstring>
#include <limits>

KX_IMPLEMENT_CLASS_FLAGS(uModelMotion, KxObject, "uModel::Motion", 0)

namespace {

// Copies the bytes because a pointer into packed data need not be aligned for a direct 32-bit
// read.
uint32_t readU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
float readF32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// Word 0 of a key packs the interpolation in bits 0-7 and the frame in bits 8-23: 0x00000A02 is
// interpolation 2 at frame 10. The value follows at byte 4 and two slopes at bytes 8 and 12.
constexpr uint32_t kKeySize = 16;
uint32_t keyFrameOf(const uint8_t* keys, uint32_t i) { return (readU32(keys + i * kKeySize) >> 8) & 0xFFFF; }
uint32_t keyInterpOf(const uint8_t* keys, uint32_t i) { return readU32(keys + i * kKeySize) & 0xFF; }

// Takes a double because 2147483647 has no exact float. NaN gives 0, and values in range are cut
// toward zero, so -1.5 gives -1.
int32_t saturateInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// mValue is an unsigned word for both track types, so a float result is stored as its bit pattern.
uint32_t valueBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// One track at frame x, moving the state's cursor.
void evaluateTrack(const MotionKeyFrameTrackView& track, MotionKeyFrameState& st, float x) {
    const uint32_t n = track.mKeyNum;
    const uint8_t* keys = track.mpKeys;
    if (n == 0 || !keys) {
        st.mValue = 0;
        return;
    }
    auto valueOf = [&](uint32_t i) { return readU32(keys + i * kKeySize + 4); };
    if (n == 1) {
        st.mValue = valueOf(0);
        return;
    }
    // The search resumes at the segment found last time, which keeps forward play short. A cursor
    // beyond this track's keys is clamped before it is used as an index.
    uint32_t k = st.mCursor < n ? st.mCursor : n - 1;
    if (x < float(keyFrameOf(keys, k))) {
        if (k == 0) {
            st.mValue = valueOf(0);
            return;
        }
        if (x < float(keyFrameOf(keys, 0))) {
            st.mCursor = 0;
            st.mValue = valueOf(0);
            return;
        }
        // The search below only moves forward, so a frame before the cursor's key restarts it from
        // the first key.
        k = 0;
    } else if (k == n - 1) {
        st.mValue = valueOf(n - 1);
        return;
    }
    // Reading key k + 1 needs k below n - 1, hence the exit as soon as k reaches the last key. A
    // frame exactly on key k + 1 stops the search in segment k, with t = 1.
    while (x > float(keyFrameOf(keys, k + 1))) {
        ++k;
        if (k == n - 1) {
            st.mCursor = k;
            st.mValue = valueOf(k);
            return;
        }
    }
    st.mCursor = k;
    const float f0 = float(keyFrameOf(keys, k)), f1 = float(keyFrameOf(keys, k + 1));
    // Two keys on one frame: key k's value rather than 0 / 0.
    if (!(f1 > f0)) {
        st.mValue = (track.mType <= 1) ? valueOf(k) : 0;
        return;
    }
    // The search leaves x between f0 and f1, so t is within 0 to 1: keys at 10 and 20 with x =
    // 12.5 give 0.25.
    const float t = (x - f0) / (f1 - f0);
    const uint8_t* kk = keys + k * kKeySize;
    const uint32_t interp = keyInterpOf(keys, k);
    // Slopes at the start and end of the segment, measured per whole segment and not per frame.
    // Both come from key k. In the cubic of interpolation 2 they cancel at t = 1, leaving exactly
    // the difference to the next value.
    const float S = readF32(kk + 8), T = readF32(kk + 12);
    if (track.mType == 0) {
        const int32_t V = int32_t(valueOf(k)), W = int32_t(valueOf(k + 1));
        // The difference is taken in 64 bits because two 32-bit values can lie further apart than
        // 32 bits hold. Only the added part is truncated: from 10 to 13 at t = 0.5 it is 1.5, cut
        // to 1, giving 11.
        const float d = float(int64_t(W) - int64_t(V));
        float part;
        if (interp == 0) part = 0.0f;
        else if (interp == 1) part = d * t;
        else if (interp == 2) part = S * t + (3.0f * d - 2.0f * S - T) * t * t + (-2.0f * d + S + T) * t * t * t;
        else {
            st.mValue = 0;
            return;
        }
        st.mValue = uint32_t(int32_t(int64_t(V) + saturateInt(part)));
    } else if (track.mType == 1) {
        const float V = readF32(kk + 4), W = readF32(kk + kKeySize + 4);
        float v;
        if (interp == 0) v = V;
        else if (interp == 1) v = V + (W - V) * t;
        else if (interp == 2) v = V + S * t + (3.0f * (W - V) - 2.0f * S - T) * t * t + (2.0f * (V - W) + S + T) * t * t * t;
        else v = 0.0f;
        st.mValue = valueBits(v);
    } else {
        st.mValue = 0;
    }
}

uModelMotion* asMotion(void* o) { return static_cast<uModelMotion*>(o); }
uint32_t propGetMotionNo(void* o, uint32_t) { return asMotion(o)->mMotionNo; }
// Goes through setMotionNo, so writing the property also requests a reload and restarts the
// cross-fade.
void propSetMotionNo(void* o, uint32_t v, uint32_t) { asMotion(o)->setMotionNo(v); }
float propGetFrame(void* o, uint32_t) { return asMotion(o)->mFrame; }
void propSetFrame(void* o, float v, uint32_t) { asMotion(o)->setFrame(v); }
float propGetFrameMax(void* o, uint32_t) { return asMotion(o)->mFrameMax; }
void propSetFrameMax(void* o, float v, uint32_t) { asMotion(o)->setFloatField(&asMotion(o)->mFrameMax, v); }
float propGetSpeed(void* o, uint32_t) { return asMotion(o)->mSpeed; }
void propSetSpeed(void* o, float v, uint32_t) { asMotion(o)->setFloatField(&asMotion(o)->mSpeed, v); }
float propGetLoopFrame(void* o, uint32_t) { return asMotion(o)->mLoopFrame; }
void propSetLoopFrame(void* o, float v, uint32_t) { asMotion(o)->setFloatField(&asMotion(o)->mLoopFrame, v); }
uint32_t motionGetKeyFrameNum(void* o, uint32_t) { return asMotion(o)->getKeyFrameNum(); }
uint32_t propGetKeyFrame(void* o, uint32_t i) { return asMotion(o)->getKeyFrame(i); }
uint32_t propGetPrevKeyFrame(void* o, uint32_t i) { return asMotion(o)->getPrevKeyFrame(i); }
uint16_t propGetKeyFrameWork(void* o, uint32_t i) { return uint16_t(asMotion(o)->getKeyFrameWork(i)); }
// Reports the capacity, not KeyFrameNum; the getters return 0 for indices between the two.
uint32_t propCountKeyFrames(void*) { return uModelMotion::kMaxKeyFrame; }

} // namespace

int32_t motionFrameToInt(float f) { return saturateInt(double(f)); }

uModelMotion::~uModelMotion() { freeJointWork(); }

// Clears the pointer, so the destructor can follow an earlier call without freeing twice. The
// block has to come from DTI's allocator.
void uModelMotion::freeJointWork() {
    if (!mpJointWork) return;
    if (KxAllocator* a = DTI.getAllocator()) a->free(mpJointWork);
    mpJointWork = nullptr;
}

// Keeps the low 16 bits; 0xFFFF makes advance() leave the clock alone. Refilling mInterCount
// restarts the fade at its full length.
void uModelMotion::setMotionNo(uint32_t no) {
    mMotionNo = uint16_t(no);
    mState |= STATE_RELOAD;
    mInterCount = mInterFrame;
}

void uModelMotion::setFrame(float frame) {
    if (!std::isfinite(frame)) return;   // scene files are outside input
    // Both are set because advance() begins by copying mNextFrame into mFrame; setting mFrame
    // alone would be lost on the next call.
    mNextFrame = frame;
    mFrame = frame;
}

void uModelMotion::setFloatField(float* field, float value) {
    if (!std::isfinite(value)) return;
    *field = value;
}

// Returns the raw word; for a float track the caller has to reinterpret the bits.
uint32_t uModelMotion::getKeyFrame(uint32_t i) const {
    if (i >= KeyFrameNum || !mpKeyFrameState) return 0;
    return mpKeyFrameState[i].mValue;
}

// Bounded like "KeyFrame": an index past KeyFrameNum reads 0.
uint32_t uModelMotion::getPrevKeyFrame(uint32_t i) const {
    if (i >= KeyFrameNum || !mpKeyFrameState) return 0;
    return mpKeyFrameState[i].mPrevValue;
}

uint32_t uModelMotion::getKeyFrameWork(uint32_t i) const {
    if (i >= KeyFrameNum) return 0;
    return mpKeyFrameTrack[i].mWork;
}

// Entries are 8 bytes, a bit mask and then a length in frames, laid end to end. The result joins
// the masks of entries touching lo to hi, both inclusive. With lengths 10, 5 and 20, the range 8
// to 12 takes the first two: the ends 10 and 15 lie above 8, and 15 lies above 12, which stops the
// walk.
uint32_t uModelMotion::sequenceBits(uint32_t channel, int64_t lo, int64_t hi) const {
    const MotionSequenceView& ch = mpSequence[channel & 3];
    if (!ch.mpEntries) return 0;
    uint32_t bits = 0;
    int64_t end = 0;
    for (int32_t i = 0; i < ch.mEntryNum; ++i) {
        const uint8_t* e = ch.mpEntries + size_t(i) * 8;
        end += readU32(e + 4);
        if (end > lo) bits |= readU32(e);
        if (end > hi) break;
    }
    return bits;
}

void uModelMotion::evaluateKeyFrames(float x) {
    if (!mpKeyFrameState) return;
    const uint32_t n = KeyFrameNum < kMaxKeyFrame ? KeyFrameNum : kMaxKeyFrame;
    for (uint32_t i = 0; i < n; ++i) evaluateTrack(mpKeyFrameTrack[i], mpKeyFrameState[i], x);
}

// Moves the previous root pose by one loop's base pose, so differences against it stay continuous
// across a wrap. With a base of 100, a previous x of 95 becomes -5, and a new x of 3 still reads
// as 8 ahead. The directions undo each other unless mBaseQuat has zero length.
void uModelMotion::rebaseRoot(bool forward) {
    if (forward) {
        mPrevTrans = qmath::sub(mPrevTrans, mBaseTrans);
        mPrevQuat = qmath::mul(qmath::inverse(mBaseQuat), mPrevQuat);
    } else {
        mPrevTrans = qmath::add(mPrevTrans, mBaseTrans);
        mPrevQuat = qmath::mul(mBaseQuat, mPrevQuat);
    }
}

void uModelMotion::advance(float dt, uint32_t modelKeyFrameNum) {
    // 1. Cross-fade.
    if (mInterCount > 0.0f) {
        // Counts down by dt, independent of mSpeed, and feeds the curve a ratio falling toward 0:
        // with mInterFrame 10 and dt 1 the first input is 0.9. This precedes the motion check, so
        // a fade also runs out without a motion.
        mInterCount = mInterCount - dt;
        if (!(mInterCount > 0.0f)) mInterCount = 0.0f;
        mInterRate = mInterFrame != 0.0f ? mInterCurve.evaluate(mInterCount / mInterFrame) : 0.0f;
    } else {
        mInterRate = 0.0f;
    }
    if (mMotionNo == 0xFFFF) {
        mState |= STATE_NEAR_END | STATE_END;
        return;
    }
    float step = mSpeed * dt;
    if (!std::isfinite(step)) step = 0.0f;

    // 4. Frames by which the clock runs past the end.
    float over = 0.0f;
    // These flags are still those of the previous call, so this must come before mState is reset.
    // With mFrameMax 60, mNextFrame 59.5 and a step of 1, the near-end case gives 0.5.
    if ((mState & STATE_END) && !(mPrevState & STATE_NEAR_END)) {
        over = mFrame + mLastStep + step - mFrameMax;
    } else if (mState & STATE_NEAR_END) {
        over = mNextFrame + step - mFrameMax;
        if (over < 0.0f) over = mLastStep + mNextFrame - mFrameMax;
    }
    mOverFrame = over > 0.0f ? over : 0.0f;

    // mFrame trails mNextFrame by one call. Under pause it catches up once and then both stand
    // still.
    mFrame = mNextFrame;
    if (!(mAttr & ATTR_PAUSE)) mNextFrame += step;
    // Two finite numbers can still add up to infinity; the clock then lands on the end it was
    // moving toward.
    if (!std::isfinite(mNextFrame)) mNextFrame = step >= 0.0f ? mFrameMax : 0.0f;

    // E is the end, A the frame one step further on and N the new frame, all whole. The 0.0005
    // absorbs rounding: 29.9998 counts as 30, and mNextFrame is then snapped to 30 so that both
    // agree.
    const int32_t E = motionFrameToInt(mFrameMax);
    const int32_t A = motionFrameToInt(mNextFrame + step + 0.0005f);
    int32_t N = motionFrameToInt(mNextFrame + 0.0005f);
    if (N != motionFrameToInt(mNextFrame)) mNextFrame = float(N);

    // Clearing mState also drops a reload request, which stays visible in mPrevState for one call.
    mPrevState = mState;
    mState = 0;
    bool wrapped = false;
    if (step >= 0.0f) {
        // Looks one step ahead. Reaching the end below replaces this with STATE_END alone, whereas
        // backward play can hold both flags.
        if (A >= E) mState = STATE_NEAR_END;
        if (mAttr & ATTR_NO_LOOP) {
            if (N >= E) {
                mNextFrame = mFrameMax;
                mState = STATE_END;
            }
        } else if (E > 0 && N >= E) {
            mState = STATE_END;
            wrapped = true;
            const float length = mFrameMax - mLoopFrame;
            if (length > 0.0f) {
                // A large step may cross several loops, and the root is rebased once for each.
                // With mFrameMax 60 and mLoopFrame 20, frame 105 goes to 65 and then 25.
                do {
                    const float before = mNextFrame;
                    mNextFrame -= length;
                    rebaseRoot(true);
                    // Too large a frame for the step to change: land on the loop frame.
                    if (mNextFrame == before) {
                        mNextFrame = mLoopFrame;
                        N = motionFrameToInt(mNextFrame + 0.0005f);
                        break;
                    }
                    N = motionFrameToInt(mNextFrame + 0.0005f);
                } while (N >= E);
            } else {
                mNextFrame = mFrameMax;
            }
        }
    } else {
        if (mNextFrame + step < 0.0f) mState = STATE_NEAR_END;
        if (mAttr & ATTR_NO_LOOP) {
            if (mNextFrame < 0.0f) {
                mState |= STATE_END;
                mNextFrame = 0.0f;
            }
        } else if (mFrameMax > 0.0f && mNextFrame < 0.0f) {
            mState |= STATE_END;
            const float length = mFrameMax - mLoopFrame;
            if (length > 0.0f) {
                do {
                    const float before = mNextFrame;
                    mNextFrame += length;
                    rebaseRoot(false);
                    if (mNextFrame == before) {
                        mNextFrame = mLoopFrame;
                        break;
                    }
                } while (mNextFrame < 0.0f);
            } else {
                // Without a loop length a backward wrap could not end: stop on frame 0.
                mNextFrame = 0.0f;
            }
        }
        // The backward wrap may have moved mNextFrame, and the ranges below need its final whole
        // frame.
        N = motionFrameToInt(mNextFrame + 0.0005f);
    }
    if (mFrameMax == 1.0f) mState |= STATE_NEAR_END;

    // 11. Sequence ranges in whole frames.
    const int64_t O = motionFrameToInt(mFrame), Lp = motionFrameToInt(mLoopFrame);
    // Inclusive ranges covering the frames passed since the last call, so a short entry is not
    // missed when a step jumps over it.
    int64_t r[2][2];
    int rangeNum = 1;
    if (step < 0.0f) {
        r[0][0] = N;
        r[0][1] = O;
    } else if (wrapped) {
        // The range splits at the end: from frame 57 with E = 60, loop frame 20 and N = 25 it
        // becomes 58 to 60 and 20 to 25.
        if (O < E) {
            r[0][0] = O + 1;
            r[0][1] = E;
            r[1][0] = Lp;
            r[1][1] = N;
            rangeNum = 2;
        } else {
            r[0][0] = Lp;
            r[0][1] = N;
        }
    } else {
        // The old frame was covered last time, so the range starts one later, unless no whole
        // frame has passed; then frame O is read again and its bits persist.
        int64_t lo = N > O ? O + 1 : O, hi = N;
        if (N >= E) hi = E;
        if (O >= E) lo = E;
        r[0][0] = lo;
        r[0][1] = hi;
        // Near the end, the frames up to E are included ahead of time.
        if (mState & STATE_NEAR_END) {
            r[1][0] = hi;
            r[1][1] = E;
            rangeNum = 2;
        }
    }
    // The last frame with content is E - 1, so a bound of 60 with E = 60 becomes 59.
    for (int i = 0; i < rangeNum; ++i)
        for (int j = 0; j < 2; ++j)
            if (r[i][j] >= E) r[i][j] = int64_t(E) - 1;

    // Under pause the current and previous values are both held, so a difference between them
    // remains.
    if (!(mAttr & ATTR_PAUSE)) {
        for (uint32_t c = 0; c < 4; ++c) {
            mPrevSequence[c] = mSequence[c];
            uint32_t bits = 0;
            for (int i = 0; i < rangeNum; ++i) bits |= sequenceBits(c, r[i][0], r[i][1]);
            mSequence[c] = bits;
        }
        // The old values must be saved before evaluateKeyFrames overwrites them. The state array
        // needs at least modelKeyFrameNum entries.
        if (mpKeyFrameState)
            for (uint32_t i = 0; i < modelKeyFrameNum; ++i) mpKeyFrameState[i].mPrevValue = mpKeyFrameState[i].mValue;
        evaluateKeyFrames(mNextFrame);
    }
    // Stored under pause too; the next call uses it to work out the overrun.
    mLastStep = step;
}

void uModelMotion::createPropertyList(KxPropertyList* list) {
    constexpr uint16_t NS = PF_NOSAVE, RO = PF_READONLY;
    list->addMarker(PT_GROUP, "Param");
    list->addAccessor(this, PT_U32, "mMotionNo", &propGetMotionNo, &propSetMotionNo, 0);
    // The same value as the entry above, marked PF_NOSAVE so that it is not stored twice.
    list->addAccessor(this, PT_U32, "mMotionNoHex", &propGetMotionNo, &propSetMotionNo, NS);
    // Frame, length, speed and loop frame use accessors whose setters refuse NaN and infinity;
    // entries made with addField expose the member directly.
    list->addAccessor(this, PT_F32, "mFrame", &propGetFrame, &propSetFrame, 0);
    list->addAccessor(this, PT_F32, "mFrameMax", &propGetFrameMax, &propSetFrameMax, 0);
    list->addAccessor(this, PT_F32, "mSpeed", &propGetSpeed, &propSetSpeed, 0);
    list->addField(this, PT_F32, "mBlend", &mBlend, 0);
    list->addField(this, PT_F32, "mInterCount", &mInterCount, 0);
    list->addField(this, PT_F32, "mInterFrame", &mInterFrame, 0);
    list->addAccessor(this, PT_F32, "mLoopFrame", &propGetLoopFrame, &propSetLoopFrame, 0);
    list->addField(this, PT_U16, "mState", &mState, 0);
    list->addField(this, PT_U32, "mAttr", &mAttr, 0);
    list->addField(this, PT_U32, "mSequence", mSequence, PF_ARRAY, 4);
    list->addField(this, PT_U32, "mPrevSequence", mPrevSequence, PF_ARRAY, 4);
    list->addAccessor(this, PT_U32, "KeyFrameNum", &motionGetKeyFrameNum, nullptr, RO | NS);
    list->addAccessor(this, PT_U32, "KeyFrame", &propGetKeyFrame, nullptr, PF_ARRAY | RO | NS, &propCountKeyFrames);
    list->addAccessor(this, PT_U32, "PrevKeyFrame", &propGetPrevKeyFrame, nullptr, PF_ARRAY | RO | NS,
                      &propCountKeyFrames);
    list->addAccessor(this, PT_U16, "KeyFrameWork", &propGetKeyFrameWork, nullptr, PF_ARRAY | RO | NS,
                      &propCountKeyFrames);
    list->addField(this, PT_EASECURVE, "mInterCurve", &mInterCurve, 0);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Null");
    // The root values that rebaseRoot combines at each wrap.
    list->addField(this, PT_VECTOR3, "mPrevTrans", &mPrevTrans, 0);
    list->addField(this, PT_QUATERNION, "mPrevQuat", &mPrevQuat, 0);
    list->addField(this, PT_VECTOR3, "mBaseTrans", &mBaseTrans, 0);
    list->addField(this, PT_QUATERNION, "mBaseQuat", &mBaseQuat, 0);
    list->addMarker(PT_GROUPEND, nullptr);
}
