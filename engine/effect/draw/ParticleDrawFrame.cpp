// The frame every particle draw routine shares: the recorder and its
// set-up, the view fade of the second forms, vertex space and the command
// of each primitive.
#include "engine/effect/draw/ParticleDrawFrame.h"

#include "engine/effect/EffectMath.h"
#include "engine/effect/particle/ParticleDrawHelpers.h"
#include "engine/effect/particle/ParticleVertices.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/particle/uEffectJoint.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/render/cDraw.h"
#include "engine/render/cPrim.h"
#include "engine/scene/sPrimitive.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Holds the steps the particle draw routines have in common. beginDrawFrame opens a recorder and
// fills a ParticleDrawFrame, particleViewFade weighs one particle, takeParticleVertices reserves
// its vertices, and recordParticlePrim turns them into a sorted command. The frame carries the
// state between these calls, and its mFull flag tells the caller's loop that the tag list takes no
// more. The order matters: the frame fraction must be set before beginViewFade, and extra-block
// slots must be filled before the command that uses them is recorded.
float viewLength(const vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The caller passes the length it already has. A vector shorter than the epsilon comes back
// unchanged, which avoids a division by almost zero.
vector3 unitOrAsIs(const vector3& v, float length) {
    if (length < kEffectEpsilon) return v;
    return {v.x / length, v.y / length, v.z / length, 0.0f};
}

float angleFade(const ParticleViewFade& f, const vector3& view, const vector3& n) {
    // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN; the
    // clamp prevents that.
    const float dot = std::clamp(view.x * n.x + view.y * n.y + view.z * n.z, -1.0f, 1.0f);
    const float a = std::acos(dot);
    // These two tests also protect the division below: an angle that passes both lies strictly
    // between the limits, so equal limits never reach it. With limits 0.5 and 1.0, an angle of
    // 0.75 gives 0.5.
    if (a <= f.mFullAngle) return 1.0f;
    if (a >= f.mZeroAngle) return 0.0f;
    return 1.0f - (a - f.mFullAngle) / (f.mZeroAngle - f.mFullAngle);
}

} // namespace

float computeDistanceFade(const ParticleViewFade& r, float d) {
    // Testing the outer limits first leaves both ramps with a positive divisor, even when a ramp
    // has no width.
    if (d <= r.mNearStart || d >= r.mFarEnd) return 0.0f;
    // With a near ramp from 10 to 20, distance 15 gives 0.5. FLAG_NO_FADE_IN turns the ramp into a
    // hard cut: nothing shows before mNearFull.
    if (d < r.mNearFull)
        return (r.mFlags & ParticleViewFade::FLAG_NO_FADE_IN) ? 0.0f : (d - r.mNearStart) / (r.mNearFull - r.mNearStart);
    // The mirror of the near ramp: from 100 to 200, distance 175 gives 0.25, or 0 under
    // FLAG_NO_FADE_OUT.
    if (d > r.mFarFull)
        return (r.mFlags & ParticleViewFade::FLAG_NO_FADE_OUT) ? 0.0f
                                                                : 1.0f - (d - r.mFarFull) / (r.mFarEnd - r.mFarFull);
    return 1.0f;
}

float computeAngleFade(const ParticleViewFade& r, const vector3& toCamera, const vector3& dir) {
    const vector3 n = unitOrAsIs(dir, viewLength(dir));
    const float a = angleFade(r, toCamera, n);
    if (!(r.mFlags & ParticleViewFade::FLAG_TWO_SIDED)) return a;
    // Measures the angle from the opposite side. The larger factor accepts a view from either end
    // of the direction; the smaller one needs both angles to pass.
    const float b = angleFade(r, {-toCamera.x, -toCamera.y, -toCamera.z, 0.0f}, n);
    return (r.mFlags & ParticleViewFade::FLAG_TWO_SIDED_MIN) ? std::min(a, b) : std::max(a, b);
}

int32_t computeParticleFade256(const ParticleViewFade& r, float d, const vector3& toCamera, const vector3& dir) {
    float f = 1.0f;
    if (r.mFlags & ParticleViewFade::FLAG_DISTANCE) f = computeDistanceFade(r, d);
    if (r.mFlags & ParticleViewFade::FLAG_ANGLE) f *= computeAngleFade(r, toCamera, dir);
    // The minimum lifts the low end and leaves full fade at 256. A factor of 0.5 with minimum 0.25
    // gives 0.625, so 160. With neither flag set the factor stays 1 and the result is 256.
    return effectTruncate(((1.0f - r.mMinimum) * f + r.mMinimum) * 256.0f);
}

vector3 cParticleGenerator::lerpEmitterDirection(float t) const {
    if (!mpDirection) return {0.0f, 0.0f, 1.0f, 0.0f};
    const uint32_t cur = (mStateFlags >> 8) & 1;
    // Entries 1 and 2 hold the two states, and bit 8 of the flags names the one reached at t = 1.
    // The blend is not normalised here; computeAngleFade does that.
    const vector4& a = mpDirection[1 + (cur ^ 1)];
    const vector4& b = mpDirection[1 + cur];
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
}

void cParticleGenerator::bindFirstTexture(cPrim* r) const {
    const auto* set = static_cast<const rEffectList::cResourceSet*>(mpResourceSet);
    r->setTexture(set ? set->mpTexture[0] : nullptr, nullptr, nullptr, nullptr);
}

BillboardDrawParams* cParticleGenerator::fillParticleDrawParams(BillboardDrawParams* out) const {
    const auto* set = static_cast<const rEffectList::cResourceSet*>(mpResourceSet);
    out->mInvWidth = set ? set->getInvWidth() : 0.0f;
    out->mInvHeight = set ? set->getInvHeight() : 0.0f;
    out->mWordA = particle32(0x60);
    out->mWordB = particle32(0x64);
    for (uint32_t i = 0; i < 4; ++i) out->mValues[i] = particleF(0x1E0 + 4 * i);
    const uint32_t w = particle32(0x1A0);
    // Only bits 0-11 and 16 are replaced, so the caller's other bits in mPacked survive. For
    // example, w = 0x41302000 puts 0x10123 into them.
    out->mPacked = (out->mPacked & ~0x10FFFu) | (w >> 20 & 0xF) | (w >> 12 & 0xF) << 4 | (w >> 24 & 0xF) << 8 |
                   (w >> 30 & 1) << 16;
    out->mWordC = particle32(0x1B8);
    return out;
}

void cParticleGenerator::appendParticleDrawPacket(cDraw* d, cPrim* r) {
    if (!r) return;
    placeDrawBlocks(d, r);
    const auto* set = static_cast<const rEffectList::cResourceSet*>(mpResourceSet);
    const vector3 o = getJointPosition();
    const float origin[4] = {o.x, o.y, o.z, particleF(0x12C)};
    cPrim::SoftParams soft{};
    const uint32_t nibble = particle32(0x134) >> 4 & 0xF;
    // A zero nibble leaves all the soft parameters zero. Otherwise the second distance is raised
    // to at least the first, so the range never runs backwards.
    if (nibble) soft = {nibble, particleF(0x138), std::max(particleF(0x138), particleF(0x13C))};
    r->setDrawParams(d, set ? set->mpAnim : nullptr, origin, particle32(8), particle32(0x10C) >> 20 & 0xF,
                     particle32(0x128), soft);
}

void cParticleGenerator::bindTextures(cPrim* r) {
    const auto* set = static_cast<const rEffectList::cResourceSet*>(mpResourceSet);
    // Without a resource set, or when the owner omits textures, at most the first texture is bound
    // and no parameter block is placed.
    if (!set || (mpOwner && mpOwner->hasMode(uBaseEffect::MODE_TEXTURE_OMIT))) {
        bindFirstTexture(r);
        return;
    }
    r->setTexture(set->mpTexture[0], set->mpTexture[1], set->mpTexture[2], nullptr);
    cDraw* memory = r->getDrawContext();
    if (!set->mpTexture[2] || !memory) return;
    // The third texture's parameters (the fourth word is not set).
    if (void* m = memory->takeCommandSpace(16)) {
        std::memcpy(m, set->mDrawParam, sizeof set->mDrawParam);
        r->mpExtraSlots[cPrim::SLOT_TEXTURE] = m;
        // Makes the next recordParticleCommand that needs the table copy the slots again instead
        // of reusing the old copy.
        r->mBlocksChanged = true;
    }
}

bool cParticleGenerator::copyViewFade(ParticleDrawFrame& f) const {
    // The record's offset is itself stored in the particle block, with 0 meaning none. The bounds
    // test covers the whole record, so a truncated block is never read past its end.
    const uint32_t at = particle16(62);
    // A block without its fade record draws as the first form.
    if (!at || uint64_t(at) + sizeof(ParticleViewFade) > mBlockBytes[1]) return f.mSecond = false;
    std::memcpy(&f.mFade, mpParticleBlock + at, sizeof f.mFade);
    return true;
}

void cParticleGenerator::beginViewFade(cDraw* d, ParticleDrawFrame& f) const {
    const float* eye = d->getCameraPosition();
    f.mEye = eye ? vector3{eye[0], eye[1], eye[2], 0.0f} : vector3{};
    // Without the per-particle flag, one fade is worked out here from the joint's position and
    // shared by the whole draw. With it, particleViewFade does the work for each particle.
    if (!(f.mFade.mFlags & ParticleViewFade::FLAG_PER_PARTICLE)) {
        const vector3 o = mpJoint ? mpJoint->position() : vector3{};
        const vector3 v = {f.mEye.x - o.x, f.mEye.y - o.y, f.mEye.z - o.z, 0.0f};
        const float distance = viewLength(v);
        f.mGeneratorFade = computeParticleFade256(f.mFade, distance, unitOrAsIs(v, distance), lerpEmitterDirection(f.mT));
    }
}

bool cParticleGenerator::beginDrawFrame(cDraw* d, bool second, ParticleDrawFrame& f) {
    f.mpDraw = d;
    f.mSecond = second;
    // copyViewFade must run first because it fills the flags tested below. An occlusion-faded draw
    // is then given up before a recorder is opened if the effect system does not draw occlusion
    // particles.
    if (second && copyViewFade(f)) {
        const sEffect* e = IEffect();
        if ((f.mFade.mFlags & ParticleViewFade::FLAG_OCCLUSION) && !(e && e->mOcclusionParticleDraw)) return false;
    }
    sPrimitive* primitives = IPrimitive();
    f.mpRecorder = primitives ? primitives->beginPrim(d, mPrimType, mpOwner) : nullptr;
    if (!f.mpRecorder || !f.mpRecorder->mpBuffer || !f.mpRecorder->mpTagList) return false;
    f.mKey = prepareDraw(d, f.mpRecorder);
    f.mMask = getLodLevel(d);
    bindTextures(f.mpRecorder);
    f.mT = mInterpRate;
    // Both interpolation values are stored before beginViewFade, which uses mT to blend the
    // emitter direction.
    f.mW = mInterpWeight;
    f.mpViewProj = d->getViewProjMatrix();
    if (f.mSecond) beginViewFade(d, f);
    return true;
}

int32_t cParticleGenerator::particleViewFade(ParticleDrawFrame& f, const ParticleHeader* p, const vector3& pos) const {
    int32_t fade = f.mGeneratorFade;
    if (f.mFade.mFlags & ParticleViewFade::FLAG_PER_PARTICLE) {
        const vector3 v = {f.mEye.x - pos.x, f.mEye.y - pos.y, f.mEye.z - pos.z, 0.0f};
        const float distance = viewLength(v);
        // The particle's direction is its emitter record's.
        const vector4& e = static_cast<const ParticleEmitterRecord*>(getEmitterRecord(p))->mDirection;
        fade = computeParticleFade256(f.mFade, distance, unitOrAsIs(v, distance), {e.x, e.y, e.z, 0.0f});
    }
    // A result of 0 tells the caller to skip the particle. Leaving here also spends no command
    // space on a point nobody will use.
    if (fade <= 0) return 0;
    if (f.mFade.mFlags & ParticleViewFade::FLAG_OCCLUSION) {
        cPrim* r = f.mpRecorder;
        cDraw* memory = r->getDrawContext() ? r->getDrawContext() : f.mpDraw;
        if (void* m = memory ? memory->takeCommandSpace(16) : nullptr) {
            // Each particle gets a new block, because commands already recorded may still point at
            // the previous one.
            const float block[4] = {pos.x, pos.y, pos.z, f.mFade.mOcclusionSize};
            std::memcpy(m, block, sizeof block);
            r->mpExtraSlots[cPrim::SLOT_OCCLUSION] = m;
            r->mBlocksChanged = true;
        } else {
            // The slot would still hold the previous particle's point.
            return 0;
        }
    }
    return fade;
}

bool hasParticleTagRoom(cPrim* r) {
    const cPrimTagList* tags = r->mpTagList;
    // The sum is made in 64 bits so that a count at the 32-bit limit cannot wrap to 0 and pass.
    if (uint64_t(tags->mTotal) + 1 <= tags->mTagSize) return true;
    // Vertex space for a command the list would drop starves the other draws.
    ++r->mDroppedPrims;
    return false;
}

PrimRecord recordParticleCommand(cPrim* r, cDraw* memory, uint32_t words0, uint32_t words1, uint32_t kind,
                                 const void* v, uint32_t vertices, uint32_t indices, int32_t key, bool texture) {
    const uint32_t handle = texture ? (r->mTexHandle & 0x3FF) << 16 : 0;
    // The handle's ten bits and the kind's five are cleared before being filled, so whatever the
    // particle's word held there cannot mix in.
    const uint32_t state = (words0 & ~(0x3FFu << 16) & ~0x1Fu) | handle | (kind & 0x1F);
    // From the top: 5 bits of pass, 15 of depth key, 12 of owner. Pass 2, key 5 and owner 3 give
    // 0x10005003, so the pass outweighs depth and the owner only breaks ties.
    const uint32_t sortKey = ((r->mPass & 31) << 15 | (uint32_t(key) & 0x7FFF)) << 12 | (r->mOwnerKey & 0xFFF);
    const void* table = nullptr;
    if (words1 & PrimCommand::kConstantMask) {
        // Commands recorded while no slot changes share one copy of the table. A changed slot
        // needs a new copy, since earlier commands still refer to the old one.
        if (r->mBlocksChanged || !r->mpExtraCopy) {
            // Room for the render side's reading of a constant block too.
            constexpr uint32_t kBytes = sizeof(PrimBatchData) > sizeof r->mpExtraSlots ? sizeof(PrimBatchData)
                                                                                        : sizeof r->mpExtraSlots;
            void* m = memory ? memory->takeCommandSpace(kBytes) : nullptr;
            if (!m) {
                // The last copy holds other blocks: the primitive is not drawn.
                r->mpBuffer->mPending = 0;
                return PrimRecord::NoMemory;
            }
            std::memset(m, 0, kBytes);
            std::memcpy(m, r->mpExtraSlots, sizeof r->mpExtraSlots);
            r->mpExtraCopy = static_cast<const void* const*>(m);
            r->mBlocksChanged = false;
        }
        table = r->mpExtraCopy;
    }
    // The vertices are committed before the tag list is asked, so a refused command has still used
    // its space. That is why takeParticleVertices checks for room first.
    r->mpBuffer->commit();
    PrimCommand c;
    c.init(uint64_t(words1) << 32 | state, sortKey, r->mpBuffer, table, static_cast<const PrimBufferVertex*>(v), 0,
           vertices, indices);
    c.mUser = 0;
    if (r->mpTagList->addPrims(&c, 1) == cPrimTagList::RESULT_OK) return PrimRecord::Recorded;
    ++r->mDroppedPrims;
    return PrimRecord::Full;
}

void* cParticleGenerator::takeParticleVertices(ParticleDrawFrame& f, uint32_t n) {
    cPrim* r = f.mpRecorder;
    // Null has two meanings here: with mFull set the caller should stop its walk, otherwise only
    // this allocation failed. The count n is in bytes.
    if (!hasParticleTagRoom(r)) {
        f.mFull = true;
        return nullptr;
    }
    return r->mpBuffer->alloc(n);
}

bool cParticleGenerator::recordParticlePrim(ParticleDrawFrame& f, const ParticleHeader* p, uint32_t kind, int bit22,
                                            const void* v, uint32_t vertices, uint32_t indices, int32_t key,
                                            bool texture) {
    cPrim* r = f.mpRecorder;
    uint32_t attr = p->mValue;
    // Positive forces the bit on, negative forces it off, and 0 keeps the particle's own.
    if (bit22 > 0) attr |= 0x400000u;
    else if (bit22 < 0) attr &= ~0x400000u;
    cDraw* memory = r->getDrawContext() ? r->getDrawContext() : f.mpDraw;
    const PrimRecord done = recordParticleCommand(r, memory, p->mPattern, attr, kind, v, vertices, indices, key, texture);
    // NoMemory loses just this primitive and leaves mFull clear, so the walk goes on to the next
    // particle.
    if (done == PrimRecord::Full) f.mFull = true;
    return done == PrimRecord::Recorded;
}
