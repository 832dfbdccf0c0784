// Pose sampling, layer blending, the transition cross-fade and root motion.
#include "engine/model/uModel.h"
#include "engine/model/uModelMath.h"
#include "engine/model/uModelMotionSource.h"

#include <cmath>

using namespace qmath;

namespace {

constexpr vector3 kZero = {0.0f, 0.0f, 0.0f, 0.0f};
constexpr vector3 kOne = {1.0f, 1.0f, 1.0f, 0.0f};

// A NaN frame becomes 0, because std::fmax returns its other argument when one is NaN.
float clampFrame(float f, float maxFrame) { return std::fmin(std::fmax(f, 0.0f), maxFrame); }

bool isMirrored(uint32_t attr) { return (attr & (uModelMotion::ATTR_MIRROR | uModelMotion::ATTR_MIRROR_ROOT)) != 0; }

// Chain bases and targets of the special joints.
bool isChainBase(uint32_t t) {
    return t == 5 || t == 6 || (t >= 15 && t <= 18) || t == 21 || t == 22 || (t >= 44 && t <= 51);
}

// Rotation part of a matrix, rows normalised over four components.
matrix44 rotationPart(const matrix44& m) {
    matrix44 r = kIdentityMatrix;
    for (int k = 0; k < 3; ++k) {
        const float l = rowLength4(m.m[k]);
        // A row of zero length stays zero instead of being divided by zero; the translation row
        // keeps its identity values.
        for (int c = 0; c < 4; ++c) r.m[k][c] = l != 0.0f ? m.m[k][c] / l : 0.0f;
    }
    return r;
}
// Serves as the inverse of a rotation, which holds only for orthonormal rows such as rotationPart
// gives; translation is dropped.
matrix44 transpose3(const matrix44& m) {
    matrix44 r = kIdentityMatrix;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) r.m[a][b] = m.m[b][a];
    return r;
}

} // namespace

// Reflects across the plane x = 0: the translation's x changes sign, and so do the rotation's y
// and z parts, while a turn about x itself is kept.
void uModel::mirrorRoot(vector3* trans, quaternion* quat) const {
    if (trans) trans->x = -trans->x;
    if (quat) *quat = {quat->x, -quat->y, -quat->z, quat->w};
}

// Expects T and Q to hold the symmetry partner's local pose and rewrites them as the pose of J.
// Without rest data or a valid partner they come back unchanged.
void uModel::mirrorJoint(const Joint& J, vector3& T, quaternion& Q) const {
    if (!mpModel || !mpModel->mpRestMatrices || !mpModel->mpInvBindMatrices || J.mSymmetry == 0xFF ||
        J.mSymmetry >= mJointNum)
        return;
    // The index is taken from the address, so J must be an element of mJoint, not a copy.
    const uint32_t j = uint32_t(&J - mJoint), y = J.mSymmetry;
    matrix44 Ls = mpModel->mpRestMatrices[y];
    rotationRows(Ls, Q);
    Ls.m[3][0] = T.x, Ls.m[3][1] = T.y, Ls.m[3][2] = T.z, Ls.m[3][3] = 1.0f;
    const matrix44 Rj = rotationPart(mpModel->mpInvBindMatrices[j]);
    const matrix44 Rs = rotationPart(mpModel->mpInvBindMatrices[y]);
    const uint8_t pj = J.mParent, ps = mJoint[y].mParent;
    const matrix44 Rpj = pj < mJointNum ? rotationPart(mpModel->mpInvBindMatrices[pj]) : kIdentityMatrix;
    const matrix44 Rps = ps < mJointNum ? rotationPart(mpModel->mpInvBindMatrices[ps]) : kIdentityMatrix;
    matrix44 Mx = kIdentityMatrix;
    Mx.m[0][0] = -1.0f;
    const matrix44 RjT = transpose3(Rj), RpsT = transpose3(Rps);
    // Read from the inside: the partner's local pose is brought into model axes with the inverse
    // bind rotations, x is flipped on both sides, and the result goes into the axes of J and its
    // parent. Flipping twice keeps it a proper rotation, as fromRotation needs; a model-axis
    // offset of (2, 1, 0) becomes (-2, 1, 0).
    const matrix44 L = RjT * Mx * (Rs * Ls * RpsT) * Mx * Rpj;
    T = {L.m[3][0], L.m[3][1], L.m[3][2], 0.0f};
    Q = fromRotation(L);
}

// Prepares the root values of a newly set motion: the travel of one loop and the previous pose
// that the next updateRootMotion measures from. The root cursors, frame limits and mNextFrame must
// already be set.
void uModel::initRootState(Motion& m) {
    const float last = m.mFrameMax, lastRoot = m.mFrameMax + 1.0f;
    if (m.mAttr & Motion::ATTR_ZERO_LOOP_TRANS) {
        m.mBaseTrans = kZero;
    } else {
        // Samples through a copy, because sampling moves the cursor and the live one must stay
        // where playback left it.
        MotionKeyCursor c = m.mRootTransCursor;
        const vector3 end = motionsrc::sampleVector(c, m.mFrameMax, last, kZero);
        c = m.mRootTransCursor;
        const vector3 loop = motionsrc::sampleVector(c, m.mLoopFrame, last, kZero);
        // Travel from the loop frame to the last frame: with z at 20 and 120 the base is 100.
        m.mBaseTrans = sub(end, loop);
    }
    if (m.mAttr & Motion::ATTR_IDENTITY_LOOP_ROT) {
        m.mBaseQuat = kIdentityQuat;
    } else {
        MotionKeyCursor c = m.mRootQuatCursor;
        const quaternion loop = motionsrc::sampleRotation(c, m.mLoopFrame, last, kIdentityQuat);
        c = m.mRootQuatCursor;
        const quaternion end = motionsrc::sampleRotation(c, m.mFrameMax, last, kIdentityQuat);
        // Chosen so that the loop frame's rotation times mBaseQuat gives the end rotation.
        m.mBaseQuat = mul(inverse(loop), end);
    }
    const bool mirror = isMirrored(m.mAttr);
    if (mirror) mirrorRoot(&m.mBaseTrans, &m.mBaseQuat);
    auto sampleAt = [&](float f, vector3& t, quaternion& q) {
        MotionKeyCursor ct = m.mRootTransCursor, cq = m.mRootQuatCursor;
        t = motionsrc::sampleVector(ct, f, lastRoot, kZero);
        q = motionsrc::sampleRotation(cq, f, lastRoot, kIdentityQuat);
        if (mirror) mirrorRoot(&t, &q);
    };
    if (m.mAttr & Motion::ATTR_PREV_ONE_STEP) {
        // Starts one step back, so the first update already moves the unit: frame 10 at speed 2
        // and a delta of 0.5 gives frame 9. At or before frame 0 the origin is used.
        const float p = m.mNextFrame - m.mSpeed * mDeltaTime;
        if (p <= 0.0f) {
            m.mPrevTrans = kZero;
            m.mPrevQuat = kIdentityQuat;
            if (mirror) mirrorRoot(&m.mPrevTrans, &m.mPrevQuat);
        } else {
            sampleAt(p, m.mPrevTrans, m.mPrevQuat);
        }
    } else if (m.mAttr & Motion::ATTR_RESET_PREV_ROOT) {
        m.mPrevTrans = kZero;
        m.mPrevQuat = kIdentityQuat;
    } else if (m.mAttr & Motion::ATTR_CONTINUE_ROOT) {
        vector3 ts;
        quaternion qs;
        sampleAt(m.mStartFrame, ts, qs);
        // Solves for a previous pose from which the start frame lies exactly one stored step
        // ahead, so the root speed carries over. With no rotation, a start z of 5 and a step of 2
        // give a previous z of 3.
        m.mPrevQuat = mul(qs, inverse(m.mStepQuat));
        m.mPrevTrans = sub(ts, rotate(m.mPrevQuat, m.mStepTrans));
    } else {
        // Previous equals current here, so a first update at this same frame yields no movement.
        sampleAt(m.mNextFrame, m.mPrevTrans, m.mPrevQuat);
    }
}

// Samples each playing layer's root, turns it into a step since the last update (or an absolute
// pose), blends the steps over the layers and applies the result to mPos and mQuat. It also keeps
// mStepTrans and mStepQuat for ATTR_CONTINUE_ROOT.
void uModel::updateRootMotion() {
    vector3 A = kZero;
    quaternion R = kIdentityQuat;
    bool first = true;
    const float dt = mDeltaTime;
    for (uint32_t l = 0; l < mBlendNum && l < kLayers; ++l) {
        Motion& m = mMotion[l];
        if (m.mMotionNo == 0xFFFF) continue;
        const float F0 = clampFrame(m.mNextFrame, m.mFrameMax);
        const float F = (m.mAttr & Motion::ATTR_WHOLE_FRAMES) ? std::floor(F0) : F0;
        const float Fn = clampFrame(m.mNextFrame + m.mSpeed * dt, m.mFrameMax);
        const float G = m.mFrameMax + 1.0f;
        const bool mirror = isMirrored(m.mAttr);
        m.mRootTrans = motionsrc::sampleVector(m.mRootTransCursor, F, G, kZero);
        m.mRootQuat = motionsrc::sampleRotation(m.mRootQuatCursor, F, G, kIdentityQuat);
        if (mirror) mirrorRoot(&m.mRootTrans, &m.mRootQuat);
        const vector3 T = m.mRootTrans;
        const quaternion Q = m.mRootQuat;
        // Such a layer adds no movement, but its previous pose and step are still updated below,
        // so clearing the flag later does not release a stored-up jump.
        if (!(m.mAttr & Motion::ATTR_NO_ROOT)) {
            const float wt = m.mRootTransCursor.mWeight * m.mBlend;
            const float wr = m.mRootQuatCursor.mWeight * m.mBlend;
            vector3 c;
            quaternion q;
            if (m.mAttr & (Motion::ATTR_ABS_TRANS | Motion::ATTR_ABS_TRANS_SCALED)) {
                c = T;
                q = Q;
            } else {
                const quaternion invPrev = inverse(m.mPrevQuat);
                // The track's step is taken out of the previous root rotation and turned by the
                // unit's own, so it follows the way the unit faces.
                c = rotate(mul(mQuat, invPrev), sub(T, m.mPrevTrans));
                q = mul(invPrev, Q);
            }
            // The first contributing layer is the base and is taken at full strength; its weight
            // and mBlend are not applied.
            if (first) {
                A = c;
                R = q;
                first = false;
            } else if (m.mAttr & Motion::ATTR_ADDITIVE) {
                A = add(A, scale(c, wt));
                R = mul(nlerp(kIdentityQuat, q, wr), R);
            } else {
                A = lerp(A, c, wt);
                R = nlerp(R, q, wr);
            }
        }
        // Root velocity for a motion that continues from this one.
        auto sampleMirrored = [&](float f, vector3& t, quaternion& q) {
            MotionKeyCursor ct = m.mRootTransCursor, cq = m.mRootQuatCursor;
            t = motionsrc::sampleVector(ct, f, G, kZero);
            q = motionsrc::sampleRotation(cq, f, G, kIdentityQuat);
            if (mirror) mirrorRoot(&t, &q);
        };
        vector3 T1, T2;
        quaternion Q1, Q2;
        // Near the end the step is measured to one frame past mFrameMax, since the clamped next
        // frame would shorten it. Once ended, it is measured from mFrame only if no near-end
        // update came just before; otherwise the step kept from then stands.
        if (m.mState & Motion::STATE_NEAR_END) {
            sampleMirrored(G, T1, Q1);
            const quaternion iq = inverse(Q);
            m.mStepTrans = rotate(iq, sub(T1, T));
            m.mStepQuat = mul(iq, Q1);
        } else if (!(m.mState & Motion::STATE_END)) {
            sampleMirrored(Fn, T1, Q1);
            const quaternion iq = inverse(Q);
            m.mStepTrans = rotate(iq, sub(T1, T));
            m.mStepQuat = mul(iq, Q1);
        } else if (!(m.mPrevState & Motion::STATE_NEAR_END)) {
            sampleMirrored(m.mFrame, T2, Q2);
            sampleMirrored(G, T1, Q1);
            const quaternion iq = inverse(Q2);
            m.mStepTrans = rotate(iq, sub(T1, T2));
            m.mStepQuat = mul(iq, Q1);
        }
        m.mPrevTrans = T;
        m.mPrevQuat = Q;
    }
    // Layer 0's attributes alone decide how the blended result is applied, whichever layers
    // contributed to it.
    const uint32_t attr0 = mMotion[0].mAttr;
    if (attr0 & (Motion::ATTR_ABS_TRANS | Motion::ATTR_ABS_TRANS_SCALED)) {
        mPos = (attr0 & Motion::ATTR_ABS_TRANS_SCALED) ? mulc(A, mScale) : A;
        mDeltaPos = kZero;
    } else {
        // The scales act along the unit's own axes, so the world step is turned into them and
        // back. This needs mQuat from before this update's turn, hence position first and rotation
        // after.
        const vector3 local = rotate(inverse(mQuat), A);
        const vector3 d = rotate(mQuat, mulc(mulc(mNullTransScale, mScale), local));
        mPos = add(mPos, d);
        mDeltaPos = d;
    }
    mPos.w = 0.0f;
    mDeltaPos.w = 0.0f;
    if (attr0 & Motion::ATTR_ABS_ROT) {
        mQuat = R;
        mDeltaQuat = kIdentityQuat;
    } else {
        const quaternion p = mul(mQuat, R);
        // A product without length (a zero rotation key) keeps the rotation.
        if (dot4(p, p) > 0.0f && std::isfinite(dot4(p, p))) mQuat = normalise(p);
        mDeltaQuat = R;
    }
}

// Samples every playing layer and blends it onto the joints in layer order; the first playing
// layer writes the pose that later ones build on.
void uModel::sampleJointPoses() {
    matrix44 world = localMatrix(mQuat, mPos);
    mSpecialJointEnable = false;
    if (mJointNum == 0) return;
    bool firstLayer = true;
    // Kept (T, Q) per joint of the current layer, for the chain positions.
    vector3 keptT[256];
    // These arrays limit mJointNum to 256.
    quaternion keptQ[256];
    for (uint32_t l = 0; l < mBlendNum && l < kLayers; ++l) {
        Motion& m = mMotion[l];
        if (m.mMotionNo == 0xFFFF || !m.mpJointWork) continue;
        const float F0 = clampFrame(m.mNextFrame, m.mFrameMax);
        const float F = (m.mAttr & Motion::ATTR_WHOLE_FRAMES) ? std::floor(F0) : F0;
        const bool mirror = (m.mAttr & Motion::ATTR_MIRROR) != 0;
        // No chain base met yet in this layer: the unit's own position.
        vector3 P = {world.m[3][0], world.m[3][1], world.m[3][2], 0.0f};
        for (uint32_t i = 0; i < mJointNum; ++i) {
            // Preloaded with the current pose, so joints skipped below still take part in a parent
            // chain. A parent placed after its child is also seen in this older state.
            keptT[i] = mJoint[i].mTrans;
            keptQ[i] = mJoint[i].mQuat;
        }
        for (uint32_t i = 0; i < mJointNum; ++i) {
            Joint& J = mJoint[i];
            if (J.mAttr & Joint::ATTR_NO_CROSSFADE) continue;
            // A joint on the middle line is its own partner and is mirrored too.
            const bool hasPartner = mirror && J.mSymmetry != 0xFF && J.mSymmetry < mJointNum;
            const uint32_t partner = hasPartner ? J.mSymmetry : i;
            MotionJointWork& w = m.mpJointWork[partner];
            // A layer with no weight here may be skipped, but not the first one, which has to
            // replace the last update's pose.
            if (!firstLayer && w.mRotCursor.mWeight == 0.0f && w.mTransCursor.mWeight == 0.0f &&
                w.mScaleCursor.mWeight == 0.0f)
                continue;
            quaternion Q;
            // Without a rotation track the partner's rest rotation is used, and likewise its
            // mOffset for translation, so mirrorJoint always receives the partner's data.
            if (w.mRotCursor.mpTrack) Q = motionsrc::sampleRotation(w.mRotCursor, F, m.mFrameMax, kIdentityQuat);
            else Q = (mpModel && mpModel->mpRestMatrices) ? fromRotation(mpModel->mpRestMatrices[partner]) : kIdentityQuat;
            vector3 T = w.mTransCursor.mpTrack ? motionsrc::sampleVector(w.mTransCursor, F, m.mFrameMax, kZero)
                                               : mJoint[partner].mOffset;
            const vector3 S = motionsrc::sampleVector(w.mScaleCursor, F, m.mFrameMax, kOne);
            if (hasPartner) mirrorJoint(J, T, Q);
            keptT[i] = T;
            keptQ[i] = Q;
            if (J.mType != 0) mSpecialJointEnable = true;
            if (isChainBase(J.mType)) {
                // Compose the kept transforms from the parent up to the root.
                matrix44 acc = kIdentityMatrix;
                uint32_t p = J.mParent;
                // The step limit ends the walk even if the parent links form a loop.
                for (uint32_t steps = 0; p != 0xFF && p < mJointNum && steps <= mJointNum; ++steps) {
                    acc = acc * localMatrix(keptQ[p], keptT[p]);
                    p = mJoint[p].mParent;
                }
                const matrix44 pw = acc * world;
                P = {pw.m[3][0], pw.m[3][1], pw.m[3][2], 0.0f};
            } else if (J.mType == 20) {
                // Turns the position into a direction from the latest chain base, plus a length:
                // from (0, 0, 0) to (0, 3, 4) gives (0, 0.6, 0.8) and 5. The base must therefore
                // come earlier in the joint array.
                const vector3 W = transformPoint(T, world);
                vector3 D = sub({W.x, W.y, W.z, 0.0f}, P);
                const float L = length(D);
                if (L >= kLengthEpsilon) D = scale(D, 1.0f / L);
                T = D;
                keptT[i] = T;
                if (firstLayer) J.mLength = L;
                else {
                    const float wl = w.mTransCursor.mWeight * m.mBlend;
                    // Blended apart from the direction: 10 toward 20 at weight 0.25 gives 12.5.
                    J.mLength = (1.0f - wl) * J.mLength + L * wl;
                }
            }
            if (firstLayer) {
                J.mTrans = {T.x, T.y, T.z, 0.0f};
                J.mQuat = Q;
                J.mScale = {S.x, S.y, S.z, 0.0f};
            } else {
                const float wr = w.mRotCursor.mWeight * m.mBlend, wt = w.mTransCursor.mWeight * m.mBlend,
                            ws = w.mScaleCursor.mWeight * m.mBlend;
                if (m.mAttr & Motion::ATTR_ADDITIVE) {
                    J.mQuat = mul(nlerp(kIdentityQuat, Q, wr), J.mQuat);
                    J.mScale = mulc(J.mScale, lerp(kOne, S, ws));
                    // Only the difference from mOffset is added, so a track resting at the offset
                    // leaves the translation alone.
                    J.mTrans = add(J.mTrans, scale(sub(T, J.mOffset), wt));
                } else {
                    J.mQuat = nlerp(J.mQuat, Q, wr);
                    J.mScale = lerp(J.mScale, S, ws);
                    J.mTrans = lerp(J.mTrans, T, wt);
                }
                if (J.mType == 20) {
                    const float L = length(J.mTrans);
                    // Mixing two unit directions shortens them, (1, 0, 0) and (0, 1, 0) halfway to
                    // about 0.71, so the length is restored.
                    if (L >= kLengthEpsilon) J.mTrans = scale(J.mTrans, 1.0f / L);
                }
            }
        }
        firstLayer = false;
    }
}

// Blends the sampled pose toward each layer's snapshot. It rewrites the joints in place, so it
// belongs after sampleJointPoses and once per sampling; a second run would fade the faded pose
// again.
void uModel::crossFadeJoints() {
    for (uint32_t i = 0; i < mJointNum; ++i) {
        Joint& J = mJoint[i];
        if (J.mAttr & Joint::ATTR_NO_CROSSFADE) continue;
        quaternion aq = J.mQuat;
        vector3 at = J.mTrans, as = J.mScale;
        for (uint32_t l = 0; l < mBlendNum && l < kLayers; ++l) {
            const Motion& m = mMotion[l];
            const MotionJointWork* w = m.mpJointWork ? &m.mpJointWork[i] : nullptr;
            // Each layer starts from the same sampled pose, as J is not written until all layers
            // are done. A layer with no running fade passes that pose on unchanged.
            quaternion q = J.mQuat;
            vector3 t = J.mTrans, s = J.mScale;
            float rate = 0.0f;
            const bool stopped = m.mMotionNo == 0xFFFF;
            if (m.mInterCount > 0.0f && w) {
                rate = m.mInterRate;
                // For a stopped layer above 0 the rate counts twice, here and as k below, so its
                // root is taken: 0.25 becomes 0.5, and 0.5 times 0.5 gives the snapshot 0.25
                // again.
                if (stopped) rate = rate > 0.0f ? std::sqrt(rate) : 0.0f;
                q = nlerp(J.mQuat, w->mQuat, rate);
                t = lerp(J.mTrans, w->mTrans, rate);
                s = lerp(J.mScale, w->mScale, rate);
            }
            if (l == 0) {
                aq = q, at = t, as = s;
                continue;
            }
            if (!w) continue;
            // A stopped layer loses its weight as the fade runs out; with no fade left k is 0 and
            // it has no effect.
            const float k = stopped ? rate : 1.0f;
            const float wr = w->mRotCursor.mWeight * m.mBlend * k, wt = w->mTransCursor.mWeight * m.mBlend * k,
                        ws = w->mScaleCursor.mWeight * m.mBlend * k;
            if (wr > 0.0f) aq = nlerp(aq, q, wr);
            if (wt > 0.0f) at = lerp(at, t, wt);
            if (ws > 0.0f) as = lerp(as, s, ws);
        }
        J.mQuat = aq;
        J.mTrans = {at.x, at.y, at.z, 0.0f};
        J.mScale = {as.x, as.y, as.z, 0.0f};
    }
}
