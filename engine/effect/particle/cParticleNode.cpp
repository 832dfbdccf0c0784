/*
 * Draws one list entry as a set of GPU quads whose state is computed afresh from curves at each
 * draw, with no stored record per quad. step runs a small state machine (wait, start, run, finish
 * or wait again) on a single shared record that supplies the life rate. updateAfterSteps then
 * moves one common phase on, and draw turns that phase plus a table offset per instance into a
 * curve time. Since offsets and spreads come from the seed and the instance index, an instance
 * keeps its place in the pattern from frame to frame. bindEntry must succeed before
 * allocateBuffers, which sizes the GPU context by the instance count read there.
 */
#include "engine/effect/particle/cParticleNode.h"

#include "engine/collision/KxInterpCurve.h"
#include "engine/core/KxEndian.h"
#include "engine/effect/EffectMath.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/system/sGpuParticle.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/render/rTexture.h"

#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(cParticleNode, cParticleManager)

namespace {

// The node reads its particle block up to the curve kind byte.
constexpr uint32_t kNodeBlockNeed = 0x1F5;
constexpr uint32_t kFogBytes = 28;
constexpr uint32_t kFinishState = 5, kRepeatWaitState = 6, kCulledState = 7;

uint8_t clampByte(float v) {
    // NaN fails this comparison too and becomes 0, so the cast below gets a value within byte
    // range.
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255 : uint8_t(effectTruncate(v));
}

} // namespace

GpuParticle* packGpuParticle(GpuParticle* out, const vector4& pos, uint32_t colour, int32_t a, int32_t b, int32_t c,
                             int32_t d) {
    out->mPos[0] = pos.x, out->mPos[1] = pos.y, out->mPos[2] = pos.z;
    out->mColor = colour;
    const int32_t v[4] = {a, b, c, d};
    // Signed values are stored with an offset of 0x8000: -1 becomes 0x7FFF, 0 becomes 0x8000 and 1
    // becomes 0x8001. Only the low 16 bits of the sum are kept.
    for (int i = 0; i < 4; ++i) out->mValue[i] = uint16_t(uint32_t(v[i]) + 0x8000u);
    return out;
}

void advanceParticleRecord(ParticleHeader* p, uint32_t frameFlags) {
    // Swaps the roles of the two position slots. The copy below must follow the swap, so that the
    // new slot starts from the last position and the older slot still holds it.
    p->mFlags ^= ParticleHeader::FLAG_NEWEST | ParticleHeader::FLAG_OLDER;
    vector4& now = p->mPos[p->newest()];
    now = p->mPos[p->older()];
    now.w = 0.0f;
    ++p->mAge;
    // The low half is replaced, not merged, so frame flags of the previous step do not linger.
    p->mFlags = (p->mFlags & 0xFFFF0000u) | (frameFlags & 0xFFFF);
}

cParticleNode::cParticleNode() {
    mType |= TYPE_REFRESH;
    mBufferSize = kRecordBytes;
}

bool cParticleNode::bindEntry(uEffect* effect, uint32_t entry, uint32_t serial) {
    // The base bind also rejects a null effect or list, which makes the unchecked dereference
    // below valid.
    if (!cParticleManager::bindEntry(effect, entry, serial)) return false;
    const rEffectList* list = effect->mpEffectList;
    const uint8_t* end = list->getData() + list->getDataSize();
    mpParticleBlock = list->getBlock(list->getEntryWord(entry, 1));
    mBlockBytes[1] = mpParticleBlock ? uint32_t(end - mpParticleBlock) : 0;
    mpChannelBlock = list->getBlock(list->getEntryWord(entry, 2));
    mBlockBytes[2] = mpChannelBlock ? uint32_t(end - mpChannelBlock) : 0;
    const uint32_t w1 = list->getEntryWord(entry, 1), w2 = list->getEntryWord(entry, 2);
    // Move type goes to bits 0-7 and channel kind to bits 12-15, where getMoveType and
    // getChannelKind look. A channel word of 0x35 has kind 3 and adds 0x3000.
    mType = (mType & ~0xF0FFu) | (w1 & 0xFF) | ((w2 >> 4) & 0xF) << 12;
    // The zero block must be in place before channelBlockFits runs its checks on the channel.
    if (!mpChannelBlock) useZeroChannelBlock();
    // Every field and sub-block the node reads lies inside the data.
    if (!mpParticleBlock || mBlockBytes[1] < kNodeBlockNeed) return false;
    const uint32_t fog = particle16(0x3C);
    if (fog && uint64_t(fog) + kFogBytes > mBlockBytes[1]) return false;
    if (!channelBlockFits()) return false;
    mInstanceNum = mActiveNum = uint16_t(common16(0x0C));
    mBufferSize = kRecordBytes;
    return true;
}

void cParticleNode::setupParameters() {
    cParticleManager::setupParameters();
    mScale = commonF(0x70) + effectRandomFloatA() * commonF(0x74);
    const float r = effectRandomFloatA();
    // Rotation is held with 8 fraction bits: 1.5 becomes 384.
    mRotation = int16_t(effectTruncate((r * particleF(0x24) + particleF(0x20)) * 256.0f));
    mEffectiveScale = 1.0f;
    vector4* curves[4] = {mPosCurve, mPosRangeCurve, mColorCurve, mSizeCurve};
    for (uint32_t c = 0; c < 4; ++c)
        for (uint32_t i = 0; i < 4; ++i) {
            // Four curves of four points, 16 bytes a point: point 2 of curve 1 is at 0xE0 + 0x40 +
            // 0x20 = 0x140.
            const uint32_t at = 0xE0 + c * 0x40 + i * 16;
            curves[c][i] = {particleF(at), particleF(at + 4), particleF(at + 8), particleF(at + 12)};
        }
    const uint32_t flags = particle16(0x50);
    // Flag bits 8, 9 and 12 move to bits 26-28, the same places setDrawKeyPriority uses.
    mGpuDrawFlags[0] = particle8(0x03) << 5 | ((flags >> 8) & 1) << 26 | ((flags >> 9) & 1) << 27 |
                       ((flags >> 12) & 1) << 28;
    mGpuDrawFlags[1] = 0;
    const uint32_t n = particle16(0x1F2);
    // The phase runs from -1 to 1, hence the 2. With n = 60 and a time rate of 1, a single cycle
    // spans 60 updates. A zero count would divide by zero, so it gets a rate of 1.
    mPhaseRate = n ? 2.0f / float(n) : 1.0f;
    const auto* set = static_cast<const rEffectList::cResourceSet*>(mpResourceSet);
    rEffectAnim::Cell cell{};
    const rEffectAnim* anim = set ? set->getAnim() : nullptr;
    if (anim && anim->getCell(uint16_t(particle8(0x52)), particle16(0x54), &cell)) {
        mUvRect[0] = cell.x, mUvRect[1] = cell.y;
        mUvSize = uint16_t(cell.width);
    } else {
        mUvRect[0] = mUvRect[1] = 0;
        // Without an animation cell the texture's full width is used from the origin.
        mUvSize = set && set->mpTexture[0] ? uint16_t(set->mpTexture[0]->mFullWidth) : 0;
    }
    mRepeat = uint16_t(particle16(0x1F0));
    mCurveKind = uint8_t(particle8(0x1F4));
    resetRepeat();
}

void cParticleNode::resetRepeat() {
    // Starting a full cycle below zero lets instances appear one after another: one with table
    // offset 0.25 is hidden until the phase reaches -0.25.
    mPhase = -1.0f;
    if (mRepeat) {
        mRemain = uint16_t(mRepeat - 1);
        mEndless = 0;
    } else {
        mRemain = 0;
        mEndless = 1;
    }
}

void cParticleNode::resetSequence() {
    cParticleManager::resetSequence();
    resetRepeat();
}

void cParticleNode::restart() {
    cParticleManager::restart();
    resetSequence();
}

void cParticleNode::finish(bool force) {
    cParticleManager::finish(force);
    if (mModeFlags & 1) mFlags |= STATE_FINISH_EVENT;
    if (!(mModeFlags & 2) || force) {
        mFlags |= STATE_FINISHING | STATE_RUNNING;
        mEmitState = kFinishState;
        // Endless cycles end with one more: the current one runs out first.
        if (mEndless == 1) mEndless = 0, mRepeat = 2, mRemain = 1;
    } else {
        // Mode bit 2 without force means starting over: the next step picks a new wait and goes
        // back to state 1.
        mEmitState = kRepeatWaitState;
    }
}

bool cParticleNode::allocateBuffers() {
    sGpuParticle* s = IGpuParticle();
    mpGpuContext = s ? s->createContext(sGpuParticle::KIND_QUAD, mInstanceNum) : nullptr;
    if (!mpGpuContext) {
        if (mpOwner) mpOwner->mMode |= uBaseEffect::MODE_FAIL_GPU;
        return false;
    }
    return true;
}

void cParticleNode::prepareFrame() {
    mEffectiveScale = (mpOwner ? mpOwner->mParticleScale : 1.0f) * mScale;
    mMatrix = mpJoint ? mpJoint->mMatrix : kIdentityMatrix;
    const uint32_t cull = updateCulling();
    if (cull == 2 || cull == 3) finish(true);
    // This must follow finish, which sets mEmitState itself and would overwrite the culled state.
    if (cull == 3) mEmitState = kCulledState, mActiveNum = 0;
}

// prepareFrame reloads the matrix from the joint, so the offset lasts only until its next call.
void cParticleNode::translate(const vector3& o) { mMatrix.m[3][0] += o.x, mMatrix.m[3][1] += o.y, mMatrix.m[3][2] += o.z; }

bool cParticleNode::step() {
    prepareFrame();
    ParticleHeader* p = getRecord();
    void* channel = getChannelRecord();
    const uint32_t kind = getChannelKind();
    switch (mEmitState) {
    case 0:
        mWait = mpJoint ? mpJoint->mStartWait : 0;
        mEmitState = 1;
        [[fallthrough]];
    case 1:
        // A wait of 2 uses up two steps and starts on the third; a wait of 0 starts within the
        // same step.
        if (mWait) {
            --mWait;
            break;
        }
        startSound();
        mEmitState = 2;
        [[fallthrough]];
    case 2:
        resetRepeat();
        if (p) {
            p->mFlags = ParticleHeader::FLAG_OLDER | ParticleHeader::FLAG_ALIVE;
            p->mSerial = 0;
            p->mFlags2 = 0;
            p->mAge = 0;
            p->mpUnit = nullptr;
            // Channel kinds outside 1-6 have no curve to set up and run at a constant life rate of
            // 1.
            if (kind >= 1 && kind <= 6) initChannel(p, channel);
            else *static_cast<float*>(channel) = 1.0f;
            if (mType & TYPE_SQUARE) *static_cast<float*>(channel) *= *static_cast<float*>(channel);
        }
        mEmitState = 3;
        [[fallthrough]];
    case 3:
    case kFinishState: {
        bool alive = true;
        if (p) {
            advanceParticleRecord(p, 0);
            // The channel update squares only a rate it computes in this step.
            if (kind >= 1 && kind <= 6) alive = updateChannel(p, channel);
            mLifeRate = *static_cast<float*>(channel);
        }
        if (!alive) {
            mActiveNum = 0;
            finish(false);
        } else if (mEndless == 1 || mRemain || mPhase < 1.0f) {
            // While culling has paused the node through the running bit, no instance is live, but
            // the state and phase are kept.
            mActiveNum = (mFlags & STATE_RUNNING) ? mInstanceNum : 0;
        } else {
            mActiveNum = 0;
            finish(false);
        }
        break;
    }
    case kRepeatWaitState: {
        // The wait comes from a pair of bounds in the common block. It begins to count down on the
        // next step.
        const uint16_t pair[2] = {uint16_t(common16(0xDC)), uint16_t(common16(0xDE))};
        mWait = uint16_t(pickRandomInRange(pair, effectRandomIntA()));
        mEmitState = 1;
        break;
    }
    default: break;
    }
    // The live count decides the return value: a finishing node with nothing live ends here.
    return endStepEvents(mActiveNum);
}

void cParticleNode::updateAfterSteps() {
    if (mEmitState != 3 && mEmitState != kFinishState) return;
    // The effect time of the whole frame, however many steps it took.
    const float x = (mpOwner ? mpOwner->mDeltaTimeRate : 1.0f) * mPhaseRate + mPhase;
    if (mEndless == 1) {
        // Truncating toward zero keeps the lead-in intact: -0.4 stays -0.4, while 1.2 becomes 0.2.
        mPhase = x - std::trunc(x);
        return;
    }
    mPhase = x;
    const float k = std::trunc(x);
    // A long frame may pass several cycles: with 3 remaining, x = 2.5 leaves phase 0.5 and 1
    // remaining. Once none remain the phase is no longer reduced, so it can reach 1 and let step
    // end the run.
    if (mRemain && k > 0.0f) {
        // The cap comes before the conversion because a float too large for uint32_t has no
        // defined result.
        const uint32_t whole = k >= 65535.0f ? 65535u : uint32_t(k);
        mPhase = x - k;
        mRemain = mRemain < whole ? 0 : uint16_t(mRemain - whole);
    }
}

bool cParticleNode::getInstanceTime(uint32_t i, float& t) const {
    // The offset depends on seed and index alone, and the mask keeps the index within 4096
    // entries. With a single cycle and offset 0.25, phase -0.5 gives -0.25 (hidden), phase 0 gives
    // time 0.25, and phase 0.75 gives 1 (gone).
    const float xi = effectRandomFloatTable[(mRandomSeed + i) & 0xFFF] + mPhase;
    const bool wrap = mEndless == 1 || (mRemain > 0 && mRemain < mRepeat);
    if (wrap) {
        t = xi - std::trunc(xi);
        return !(t < 0.0f);
    }
    if (mRemain == 0) {
        if (xi >= 1.0f) return false;
        if (mRepeat == 1 && xi < 0.0f) return false;
    } else if (xi < 0.0f) {
        return false;
    }
    t = xi - std::trunc(xi);
    return true;
}

vector4 cParticleNode::InstanceCurves::at(uint32_t k, float t) const {
    vector4 out{};
    if (mBezier) mBezierCurve[k].evaluate(out, t);
    else mLagrangeCurve[k].evaluate(out, t);
    return out;
}

void cParticleNode::buildInstanceCurves(InstanceCurves& out) const {
    out.mBezier = mCurveKind == 0;
    // This order is what buildInstance indexes by: 0 colour, 1 size, 2 position, 3 position range.
    // Change both together.
    const vector4* points[4] = {mColorCurve, mSizeCurve, mPosCurve, mPosRangeCurve};
    for (uint32_t k = 0; k < 4; ++k) {
        if (out.mBezier) out.mBezierCurve[k].setPoints(points[k]);
        else out.mLagrangeCurve[k].setPoints(points[k]);
    }
}

bool cParticleNode::buildInstance(uint32_t i, float t, GpuParticle& out) const {
    // Sets up the curves for a single instance. drawInstances builds them once and shares them
    // across its loop instead.
    InstanceCurves curves;
    buildInstanceCurves(curves);
    return buildInstance(curves, i, t, out);
}

bool cParticleNode::buildInstance(const InstanceCurves& curves, uint32_t i, float t, GpuParticle& out) const {
    const vector4 c = curves.at(0, t);
    const uint8_t r = clampByte(c.x), g = clampByte(c.y), b = clampByte(c.z);
    const float alpha = float(clampByte(c.w));
    // A life rate above 1 may carry the product past 255: held at 255
    // rather than wrapped to a faint byte.
    const uint8_t a = clampByte(mLifeRate * alpha);
    // An invisible instance is dropped before the position work, and the caller does not count it.
    if (a == 0) return false;
    const vector4 size = curves.at(1, t);
    const vector4 base = curves.at(2, t);
    const vector4 spread = curves.at(3, t);
    const uint32_t k = mRandomSeed + 2 * i;
    const float ra = effectRandomFloatTable[k & 0xFFF];
    const float rb = effectRandomFloatTable[(k + 2) & 0xFFF];
    const float rc = effectRandomFloatTable[(k + 4) & 0xFFF];
    // The table value is mapped from 0..1 to -1..1 before scaling: 0.75 with spread 4 and base 1
    // gives 0.5 * 4 + 1 = 3, then the effective scale applies.
    const float lx = ((2.0f * ra - 1.0f) * spread.x + base.x) * mEffectiveScale;
    const float ly = ((2.0f * rb - 1.0f) * spread.y + base.y) * mEffectiveScale;
    const float lz = ((2.0f * rc - 1.0f) * spread.z + base.z) * mEffectiveScale;
    const matrix44& m = mMatrix;
    // Row-vector transform with the translation in row 3, so a translate call shifts the results
    // directly.
    const vector4 world = {lx * m.m[0][0] + ly * m.m[1][0] + lz * m.m[2][0] + m.m[3][0],
                           lx * m.m[0][1] + ly * m.m[1][1] + lz * m.m[2][1] + m.m[3][1],
                           lx * m.m[0][2] + ly * m.m[1][2] + lz * m.m[2][2] + m.m[3][2], 0.0f};
    // Red sits in the lowest byte: 0x10, 0x20, 0x30 with alpha 0xFF packs to 0xFF302010.
    const uint32_t colour = uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
    packGpuParticle(&out, world, colour, effectTruncate(size.x * mEffectiveScale * 256.0f), 0, mRotation,
                    int16_t(effectTruncate(size.y * 651.8986f)));
    return true;
}

uint32_t cParticleNode::drawInstances(cDraw* d) {
    auto* ctx = static_cast<sGpuParticle::Context*>(mpGpuContext);
    if (!ctx || ctx->prepare(d) != 0) return 0;
    uint32_t count = 0;
    InstanceCurves curves;
    buildInstanceCurves(curves);
    // Indices run from mActiveNum down to 1. Stopping at 1 also keeps the unsigned counter from
    // wrapping.
    for (uint32_t i = mActiveNum; i >= 1; --i) {
        float t;
        if (!getInstanceTime(i, t)) continue;
        // The context reads a whole vertex; the corner word follows the instance.
        alignas(16) uint8_t vertex[sGpuParticle::kVertexSize] = {};
        GpuParticle g;
        if (!buildInstance(curves, i, t, g)) continue;
        std::memcpy(vertex, &g, sizeof g);
        ctx->push(d, vertex);
        // Refused instances of a full context count too.
        ++count;
    }
    // Parameters and draw call are issued after the pushes, because the count is known only then,
    // and are skipped when nothing was visible.
    if (count) {
        const auto* set = static_cast<const rEffectList::cResourceSet*>(mpResourceSet);
        const int32_t xy[2] = {mUvRect[0], mUvRect[1]};
        ctx->setDrawParams(d, set ? set->mpTexture[0] : nullptr, xy, mUvSize, 1, 1);
        ctx->draw(d, mPrimType, count, mGpuDrawFlags, int32_t(prepareGpuDraw(d)));
    }
    return count;
}

void cParticleNode::draw(cDraw* context, void* workArea) {
    (void)workArea;
    // These are the two states in which updateAfterSteps moves the phase; in the others there is
    // no current phase to draw from.
    if (mActiveNum == 0 || (mEmitState != 3 && mEmitState != kFinishState)) return;
    // A zero life rate would give zero alpha for every instance, so the whole loop can be skipped.
    if (mEffectiveScale == 0.0f || mLifeRate == 0.0f) return;
    if (isCulledForDraw(context)) return;
    drawInstances(context);
}
