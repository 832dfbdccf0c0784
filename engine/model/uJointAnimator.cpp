/*
 * Takes a snapshot of a target model's joints after the model has moved, keeps it in two buffers,
 * and writes the second one back into the joints on request. bindTarget sizes the buffers,
 * moveAfter fills both and sets mReady, and the convert, blend and apply steps return at once
 * while mReady is clear. Buffer A stays the reference pose while B carries the matrices to be
 * changed. convertResults reads B's matrices, so it must run after they are written and before
 * applyJointMatrices.
 */
#include "engine/model/uJointAnimator.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxMatrixOps.h"
#include "engine/core/KxPropertyList.h"
#include "engine/model/uModel.h"
#include "engine/model/uModelMath.h"

#include <cmath>
#include <cstring>

KX_IMPLEMENT_ABSTRACT(uJointAnimator, cUnit)

namespace {

template <class T>
T* animatorAlloc(uint32_t n) {
    // The product is taken in 64 bits so that a large n cannot wrap round and slip under the block
    // limit. Zero elements give null, like a failed allocation.
    const uint64_t bytes = uint64_t(n) * sizeof(T);
    if (bytes == 0 || bytes > KxAllocator::kMaxBlock) return nullptr;
    return static_cast<T*>(uJointAnimator::DTI.getAllocator()->alloc(size_t(bytes), 16));
}

template <class T>
void animatorFree(T*& p) {
    // The pointer comes in by reference and is cleared, so freeBuffers can run in bindTarget and
    // again in the destructor.
    if (p) uJointAnimator::DTI.getAllocator()->free(p);
    p = nullptr;
}

} // namespace

uJointAnimator::uJointAnimator() = default;

uJointAnimator::~uJointAnimator() { freeBuffers(); }

void uJointAnimator::freeBuffers() {
    animatorFree(mpJointsA);
    animatorFree(mpJointsB);
    animatorFree(mpJointTable);
    animatorFree(mpRestLocal);
    animatorFree(mpRestInverse);
    mJointNum = mJointCapacity = 0;
    mReady = false;
}

void uJointAnimator::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addField(this, PT_F32, "mBlendRatio", &mBlendRatio);
}

void uJointAnimator::bindTarget(uModel* model) {
    mpTargetModel = model;
    freeBuffers();
    if (!model) return;
    const uint32_t n = model->mJointNum;
    mpJointTable = animatorAlloc<uint8_t>(256);
    if (!mpJointTable) {
        mForcedInvalid = true;
        return;
    }
    // 0xFF marks a joint number with no joint, and the table stays that way when the model brings
    // none.
    std::memset(mpJointTable, 0xFF, 256);
    if (model->mpJointNoTable) std::memcpy(mpJointTable, model->mpJointNoTable, 256);
    if (n == 0) return;
    mpJointsA = animatorAlloc<JointRecord>(n);
    mpJointsB = animatorAlloc<JointRecord>(n);
    mpRestLocal = animatorAlloc<matrix44>(n);
    mpRestInverse = animatorAlloc<matrix44>(n);
    // Buffers that did succeed stay in their members until the next freeBuffers. The joint count
    // is still 0 here, so no loop reaches them.
    if (!mpJointsA || !mpJointsB || !mpRestLocal || !mpRestInverse) {
        mForcedInvalid = true;
        return;
    }
    std::memset(static_cast<void*>(mpJointsA), 0, sizeof(JointRecord) * n);
    std::memset(static_cast<void*>(mpJointsB), 0, sizeof(JointRecord) * n);
    const rModel* res = model->mpModel;
    for (uint32_t i = 0; i < n; ++i) {
        const bool has = res && i < res->mJointNum;
        mpRestLocal[i] = has && res->mpRestMatrices ? res->mpRestMatrices[i] : kIdentityMatrix;
        mpRestInverse[i] = has && res->mpInvBindMatrices ? res->mpInvBindMatrices[i] : kIdentityMatrix;
    }
    // The counts are set last, so a count above zero means that all four joint buffers exist and
    // are filled.
    mJointNum = mJointCapacity = n;
}

void uJointAnimator::moveAfter() {
    // Cleared before the checks, so an early return leaves the frame marked as not captured and
    // the later steps do nothing.
    mReady = false;
    uModel* m = mpTargetModel;
    if (mForcedInvalid || !m) return;
    const uint32_t state = m->getBeFlag();
    if (state != BE_NEW && state != BE_ACTIVE) return;
    // A target whose model changed since the binding has another joint count.
    const uint32_t n = mJointNum < m->mJointNum ? mJointNum : m->mJointNum;
    if (n && (!mpJointsA || !mpJointsB || !m->mJoint)) return;
    uint32_t layers = 0;
    // Axis lengths are measured only when a blended layer carries the scale flag; otherwise the
    // scale is taken as 1.
    for (uint32_t i = 0; i < m->mBlendNum && i < uModel::kLayers; ++i) layers |= m->mMotion[i].mAttr & 0xFF;
    const bool scaled = (layers & uModel::Motion::ATTR_HAS_SCALE) != 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uModel::Joint& j = m->mJoint[i];
        JointRecord& a = mpJointsA[i];
        a.mMatrix = j.WorldMat;
        mpJointsB[i].mMatrix = j.WorldMat;
        a.mScale = scaled ? vector3{qmath::rowLength4(j.WorldMat.m[0]), qmath::rowLength4(j.WorldMat.m[1]), qmath::rowLength4(j.WorldMat.m[2]), 0.0f}
                          : vector3{1.0f, 1.0f, 1.0f, 0.0f};
        a.mData = j.mQuat;
        a.mTrans = {j.WorldMat.m[3][0], j.WorldMat.m[3][1], j.WorldMat.m[3][2], 0.0f};
    }
    mReady = true;
}

void uJointAnimator::notify(uintptr_t a, uintptr_t) {
    const auto* d = reinterpret_cast<const vector3*>(a);
    if (!d || !mpTargetModel) return;
    for (JointRecord* buffer : {mpJointsA, mpJointsB}) {
        if (!buffer) continue;
        // Runs over the allocated records, not mJointNum, so records left out by setJointNum are
        // shifted too and A and B stay in step.
        for (uint32_t i = 0; i < mJointCapacity; ++i) {
            JointRecord& r = buffer[i];
            r.mMatrix.m[3][0] += d->x;
            r.mMatrix.m[3][1] += d->y;
            r.mMatrix.m[3][2] += d->z;
            r.mTrans.x += d->x;
            r.mTrans.y += d->y;
            r.mTrans.z += d->z;
        }
    }
}

void uJointAnimator::applyJointMatrices() {
    uModel* m = mpTargetModel;
    if (!mReady || !m || !m->mJoint || !mpJointsB) return;
    const uint32_t n = mJointNum < m->mJointNum ? mJointNum : m->mJointNum;
    for (uint32_t i = 0; i < n; ++i) m->mJoint[i].WorldMat = mpJointsB[i].mMatrix;
}

void uJointAnimator::convertResults() {
    if (!mReady || !mpJointsA || !mpJointsB || !mpRestInverse) return;
    for (uint32_t i = 0; i < mJointNum; ++i) {
        // A copy is scaled, so the stored inverse is unchanged for the next frame.
        matrix44 rest = mpRestInverse[i];
        const float len[3] = {mpJointsA[i].mScale.x, mpJointsA[i].mScale.y, mpJointsA[i].mScale.z};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) rest.m[r][c] *= len[r];
        mpJointsB[i].mData = qmath::fromRotation(rest * mpJointsB[i].mMatrix);
    }
    blendResults();
}

void uJointAnimator::blendResults() {
    if (!mReady || !mpJointsA || !mpJointsB) return;
    const float g = mBlendRatio;
    for (uint32_t i = 0; i < mJointNum; ++i) {
        const quaternion q = mpJointsB[i].mData;
        // Slerp from q toward the identity by g.
        float d = q.w, wq = 1.0f - g, wi = g, sign = 1.0f;
        // q and -q are the same turn; flipping the sign takes the shorter way to the identity.
        if (d < 0.0f) sign = -1.0f, d = -d;
        // Close to the identity the sine in the divisor nears zero, so the plain weights 1-g and g
        // are kept. Otherwise, a 90 degree turn has w 0.7071 and theta 45 degrees; with g 0.5 both
        // weights are 0.5412, the new w is 0.9239, and a 45 degree turn is left.
        if (d < 0.9999999f) {
            const float theta = std::acos(d), s = std::sin(theta);
            wq = std::sin((1.0f - g) * theta) / s;
            wi = std::sin(g * theta) / s;
        }
        wq *= sign;
        const quaternion qb = {q.x * wq, q.y * wq, q.z * wq, q.w * wq + wi};
        mpJointsB[i].mData = qmath::mul(qb, mpJointsA[i].mData);
        matrix44 turn = kIdentityMatrix;
        qmath::rotationRows(turn, qb);
        mpJointsB[i].mMatrix = mpJointsA[i].mMatrix * turn;
    }
}
