// Move type 5: particles that show one primitive of the entry's model,
// stepping through primitive ids as their frame runs, with their own
// rotation, flight direction, axis scale, colour and UV scroll layers.
#include "engine/effect/particle/cParticleGenerator.h"

#include "engine/effect/EffectMath.h"
#include "engine/effect/particle/ParticleDrawHelpers.h"
#include "engine/effect/particle/uEffectJoint.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/model/rModel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Scales xyz to unit length and clears w, so {3, 0, 4} comes back as {0.6, 0, 0.8, 0}. A vector
// shorter than FLT_EPSILON is returned undivided, which keeps a zero direction from turning into
// NaN.
vector4 modelDirection(const vector4& v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (len < FLT_EPSILON) return {v.x, v.y, v.z, 0.0f};
    return {v.x / len, v.y / len, v.z / len, 0.0f};
}

// Both copies of a scroll value past +-2 come back by 2 together.
void wrapScrollPair(float& a, float& b) {
    // Shifting only when both values are out of range keeps the distance between them equal to one
    // step of scrolling. With 1.95 and 2.05 nothing happens; one step later 2.15 and 2.05 become
    // 0.15 and 0.05.
    if (a > 2.0f && b > 2.0f) a -= 2.0f, b -= 2.0f;
    else if (a < -2.0f && b < -2.0f) a += 2.0f, b += 2.0f;
}

// Bits in mFlags2 that are set at birth and tell updatePrimitiveFrame how to read mFrameStep. With
// either one set it holds the random draw to feed back into the curve; with neither it is a plain
// amount to add per step.
constexpr uint32_t kFrameCurveGivesFrame = 0x1000000, kFrameCurveGivesStep = 0x2000000;

} // namespace

const rModel* cParticleGenerator::getPrimitiveModel() const {
    const auto* set = static_cast<const rEffectList::cResourceSet*>(mpResourceSet);
    return set ? set->getModel() : nullptr;
}

uint32_t cParticleGenerator::findModelPrimitive(uint32_t id) const {
    const rModel* m = getPrimitiveModel();
    return m ? m->findPrimitive(id) : 0;
}

// Chooses the starting frame and the way it will advance, then resolves the frame to a primitive.
// Without a curve, the start comes from a packed range and the step from the block. With one, bit
// 0x100 of the word at 64 decides whether the curve supplies the step or the frame itself.
uint32_t cParticleGenerator::initPrimitiveFrame(ParticleHeader* p) {
    auto* m = static_cast<ModelPrimitiveParticle*>(p);
    const uint32_t options = particle32(268);
    const bool animate = options & 1;
    // The draw is taken with or without a range.
    auto startFrame = [&] { return float(pickPackedRange(particle32(256), effectRandomIntB())); };
    float frame, step = 0.0f;
    if (const uint8_t* curve = particleCurve(particle16(68))) {
        // One draw serves the whole life of the particle: it is used here and, for a curve that is
        // not birth-only, kept in mFrameStep so that later evaluations follow the same variation.
        const float d = effectRandomFloatB();
        const bool perFrame = !cEffectCurve::isBirthOnly(curve);
        if (particle32(64) & 0x100) {
            frame = startFrame();
            if (perFrame) {
                p->mFlags2 |= kFrameCurveGivesStep | 0xC;
                step = d;
            } else if (animate) {
                step = cEffectCurve::evalFloat(curve, getCurveTime(curve, p), d);
                p->mFlags2 |= 0xC;
            }
        } else {
            // The lower bound matters for the conversion further down, where the frame is cast to
            // an unsigned id.
            frame = std::clamp(cEffectCurve::evalFloat(curve, getCurveTime(curve, p), d), 0.0f, particleF(260));
            if (perFrame) {
                p->mFlags2 |= kFrameCurveGivesFrame;
                step = d;
            } else if (animate) {
                step = particleF(264);
                p->mFlags2 |= 0xC;
            }
        }
    } else {
        frame = startFrame();
        if (animate) {
            step = particleF(264);
            p->mFlags2 |= 0xC;
        }
    }
    const uint32_t primitive = findModelPrimitive(uint32_t(effectTruncate(frame)));
    m->mPrimitive = uint16_t(primitive);
    m->mFrame = frame;
    m->mFrameStep = step;
    return primitive;
}

// Returns false when the particle has played out and must be freed, true otherwise, including when
// the frame simply holds. Bit 0x1 of mFlags2 is raised when a new primitive has been stored.
bool cParticleGenerator::updatePrimitiveFrame(ParticleHeader* p) {
    auto* m = static_cast<ModelPrimitiveParticle*>(p);
    const uint8_t* curve = particleCurve(particle16(68));
    if (p->mFlags2 & kFrameCurveGivesFrame) {
        // If the curve cannot be found, the last frame is kept, since mFrameStep is a random draw
        // here and not a usable step.
        const float frame =
            curve ? std::clamp(cEffectCurve::evalFloat(curve, getCurveTime(curve, p), m->mFrameStep), 0.0f,
                               particleF(260))
                  : m->mFrame;
        m->mPrimitive = uint16_t(findModelPrimitive(uint32_t(effectTruncate(frame))));
        m->mFrame = frame;
        p->mFlags2 |= 1;
        return true;
    }
    // Set at birth together with 0x8, this bit uses up the first update, so the starting frame is
    // shown before any step is added.
    if (p->mFlags2 & 0x4) {
        p->mFlags2 &= ~0x4u;
        return true;
    }
    const rModel* model = getPrimitiveModel();
    const float count = float(model ? model->getPrimitiveCount() : 0);
    float step = m->mFrameStep;
    if (p->mFlags2 & kFrameCurveGivesStep) {
        step = curve ? cEffectCurve::evalFloat(curve, getCurveTime(curve, p), m->mFrameStep) : 0.0f;
        // A negative value from the curve means hold, not reverse; direction comes only from
        // option bit 4.
        if (step < 0.0f) return true;
    }
    if (step == 0.0f) return true;
    const uint32_t options = particle32(268);
    float frame = m->mFrame;
    int32_t id;
    // Backward play. On passing zero, option 2 wraps to the end, option 8 ends the particle, and
    // otherwise the frame stays at 0. With 8 primitives, frame 0.5 and step 1, wrapping gives 7.5;
    // its id would be 8, past the last one, so it becomes 0.
    if (options & 4) {
        frame -= step;
        if (frame < 0.0f) {
            if (options & 2) frame += count;
            else if (options & 8) return false;
            else p->mFlags2 &= ~0x8u, frame = 0.0f;
        }
        const int32_t whole = effectTruncate(frame);
        // Past a tenth of the way down the id still shows the one above.
        if (frame - float(whole) > 0.1f) id = float(whole + 1) > count - 1.0f ? 0 : whole + 1;
        else id = whole;
    } else {
        // Forward play, with the same choice at the other end. With 8 primitives, 7.5 plus 1 is
        // 8.5: option 2 gives 0.5, option 8 frees the particle, and otherwise it stays at 7. The
        // wrap subtracts the count once, so it relies on steps no larger than the count.
        frame += step;
        if (frame >= count) {
            if (options & 2) frame -= count;
            else if (options & 8) return false;
            else p->mFlags2 &= ~0x8u, frame = count - 1.0f;
        }
        id = effectTruncate(frame);
    }
    // A frame resting on a whole number, such as one held at either end, needs no new lookup and
    // leaves bit 0x1 alone.
    if (frame == m->mFrame && float(id) == m->mFrame) return true;
    m->mPrimitive = uint16_t(findModelPrimitive(uint32_t(id)));
    m->mFrame = frame;
    p->mFlags2 |= 1;
    return true;
}

// Builds the matrix for copy c of the two-copy state. The uniform size multiplies each axis scale,
// so an axis scale of 2 with size 1.5 gives 3 on that axis.
void cParticleGenerator::modelPrimitiveMatrix(matrix44& out, const ParticleHeader* p, uint32_t c) const {
    const auto* m = static_cast<const ModelPrimitiveParticle*>(p);
    const vector4 s = {m->mAxisScale[c].x * p->mSize[c], m->mAxisScale[c].y * p->mSize[c],
                       m->mAxisScale[c].z * p->mSize[c], 0.0f};
    buildParticleMatrixByRotation(out, p->mFlags & 0xFFFF, m->mAngles[c], m->mDirection[c], s);
}

// Fills the scroll data stored directly behind the particle record: one UvScroll for the base at
// mRecordSize, then the array of layers. An offset of 0 marks a part as absent, which is what
// updateUvScrollLayers tests.
void cParticleGenerator::initUvScrollLayers(ParticleHeader* p) {
    auto* m = static_cast<ModelPrimitiveParticle*>(p);
    auto* base = reinterpret_cast<uint8_t*>(p);
    m->mUvOffset = m->mUvLayerOffset = 0;
    // The low four bits hold the layer count. The high four belong to initModelPrimitiveParticle,
    // which sets them before calling here, so they must survive.
    m->mLayerBits &= 0xF0;
    if (const uint32_t b = particle32(284)) {
        if (initUvScroll(p, b, *reinterpret_cast<UvScroll*>(base + mRecordSize))) p->mFlags2 |= 0x10;
        m->mUvOffset = mRecordSize;
    }
    const uint32_t list = particle32(304);
    if (!list) return;
    const uint32_t n = particle32(308) & 15;
    m->mLayerBits = uint8_t((m->mLayerBits & 0xF0) | n);
    m->mUvLayerOffset = uint16_t(mRecordSize + sizeof(UvScroll));
    auto range = [this](uint32_t at) { return particleF(at) + effectRandomFloatB() * particleF(at + 4); };
    for (uint32_t i = 0; i < n; ++i) {
        auto& r = reinterpret_cast<UvScroll*>(base + m->mUvLayerOffset)[i];
        // Each layer takes 32 bytes of four base-and-spread pairs: U start at 0, V start at 8, U
        // speed at 16, V speed at 24. Layer 2 therefore begins 64 bytes into the list.
        const uint32_t at = list + 32 * i;
        r = {};
        // Both copies start equal, so an axis whose speed is zero, and whose flag stays clear,
        // never needs updating.
        r.mUv[0] = r.mUv[2] = range(at);
        r.mSpeedU = range(at + 16);
        if (r.mSpeedU != 0.0f) r.mFlags |= 0x800;
        r.mUv[1] = r.mUv[3] = range(at + 8);
        r.mSpeedV = range(at + 24);
        if (r.mSpeedV != 0.0f) r.mFlags |= 0x1000;
    }
}

void cParticleGenerator::updateUvScrollLayers(ParticleHeader* p) {
    auto* m = static_cast<ModelPrimitiveParticle*>(p);
    auto* base = reinterpret_cast<uint8_t*>(p);
    if (m->mUvOffset) updateUvScroll(p, particle32(284), *reinterpret_cast<UvScroll*>(base + m->mUvOffset));
    if (!m->mUvLayerOffset) return;
    // The newest copy is written from the older one. With cur 1 and prev 0, mUv[2] becomes mUv[0]
    // plus the U speed, and mUv[3] follows from mUv[1] in the same way.
    const uint32_t cur = p->newest(), prev = p->older();
    for (uint32_t i = 0; i < (m->mLayerBits & 15u); ++i) {
        auto& r = reinterpret_cast<UvScroll*>(base + m->mUvLayerOffset)[i];
        if (r.mFlags & 0x800) {
            r.mUv[2 * cur] = r.mUv[2 * prev] + r.mSpeedU;
            wrapScrollPair(r.mUv[0], r.mUv[2]);
        }
        if (r.mFlags & 0x1000) {
            r.mUv[2 * cur + 1] = r.mUv[2 * prev + 1] + r.mSpeedV;
            wrapScrollPair(r.mUv[1], r.mUv[3]);
        }
    }
}

void cParticleGenerator::initModelPrimitiveParticle(ParticleHeader* p, const ParticleBirthInfo* info) {
    auto* m = static_cast<ModelPrimitiveParticle*>(p);
    initPrimitiveFrame(p);
    const uint32_t options = particle32(268);
    p->mPattern = (particle8(3) & 0x7FF) << 5;
    p->mValue = mDrawFlags;
    p->mFlags2 |= 0x3;
    m->mLayerBits = uint8_t(((options >> 20) & 0xF) << 4);
    m->mDrawValue = particleF(276);
    initAlpha(p);
    // The base colour is kept without the channel applied. Each update starts again from it, so
    // the channel's effect does not build up in mColor.
    m->mBaseColor = initBaseColor(p, m->mColorSeed);
    m->mColor[0] = m->mColor[1] = applyChannelToColor(m->mBaseColor, info->mChannel);
    initSize(p, 0.0f);
    vector4 scale, speed;
    initVectorValue(p, scale, speed, 144, 168, particle32(292));
    storeStartVectors(p, m->mAxisScale, m->mAxisScaleSpeed, scale, speed, false);
    if (particle32(308) & 0x100) p->mFlags2 |= 0x8000;
    initParticleRotationInRecord(p, 208, 232, particle32(288), (options & 0x1000000u) != 0,
                                 (options & 0x2000000u) != 0);
    const auto* emitter = static_cast<const ParticleEmitterRecord*>(getEmitterRecord(p));
    m->mDirection[0] = m->mDirection[1] = modelDirection(emitter->mDirection);
    if (particle32(284)) initUvScrollLayers(p);
    else m->mUvOffset = m->mUvLayerOffset = 0, m->mLayerBits &= 0xF0;
    matrix44 mat;
    // This needs size, axis scale, rotation and direction, so it has to follow all of their setup
    // above.
    modelPrimitiveMatrix(mat, p, p->newest());
    initPostMoveRecord(p, mat);
    filterBirthColor(p, m->mColor);
}

bool cParticleGenerator::updateModelPrimitiveParticle(ParticleHeader* p) {
    auto* m = static_cast<ModelPrimitiveParticle*>(p);
    const uint32_t cur = p->newest(), prev = p->older();
    if (p->mFlags & 0x4) p->mFlags2 &= ~(kFrameCurveGivesFrame | kFrameCurveGivesStep | 0xCu);
    // Runs ahead of the other updates because it can end the particle, which makes the rest
    // pointless.
    if (!updatePrimitiveFrame(p)) return false;
    updateAlpha(p);
    if (p->mFlags2 & 0x20000) {
        m->mBaseColor = updateBaseColor(p, m->mBaseColor, m->mColorSeed);
        p->mFlags2 |= 0x2;
    }
    if (p->mFlags & 0x40) {
        m->mColor[cur] = applyChannelToColor(m->mBaseColor, channelValue(p));
        p->mFlags2 |= 0x2;
    } else {
        m->mColor[cur] = m->mBaseColor;
    }
    if ((p->mFlags2 & (0x100 | 0x100000)) && !updateSize(p, 0.0f)) return false;
    // With this bit set, mAxisScaleSpeed holds the curve's three seeds instead of a speed, so it
    // must not be added or damped.
    if (p->mFlags2 & 0x800000) {
        if (const uint8_t* c = particleCurve(particle32(292))) {
            const float seeds[3] = {m->mAxisScaleSpeed.x, m->mAxisScaleSpeed.y, m->mAxisScaleSpeed.z};
            vector3 v = {};
            cEffectCurve::evalVector3(&v, c, getCurveTime(c, p), seeds);
            m->mAxisScale[cur] = {v.x, v.y, v.z, 0.0f};
        }
    } else {
        const vector4& a = m->mAxisScale[prev];
        vector4& s = m->mAxisScaleSpeed;
        m->mAxisScale[cur] = {a.x + s.x, a.y + s.y, a.z + s.z, 0.0f};
        // Damping comes after the speed has been used and so affects the next step. Scale 1, speed
        // 0.5 and factor 0.5 give 1.5, then 1.75.
        if (p->mFlags2 & 0x8000) s = {s.x * particleF(192), s.y * particleF(196), s.z * particleF(200), 0.0f};
    }
    if (p->mFlags2 & (0x400 | 0x200000)) updateRotation(p, particle32(288), particleF(280));
    const auto* emitter = static_cast<const ParticleEmitterRecord*>(getEmitterRecord(p));
    m->mDirection[cur] = modelDirection(emitter->mDirection);
    // In these cases the older copy is overwritten too, leaving no turn between the two
    // directions.
    if ((mpJoint && (mpJoint->mFlags & uEffectJoint::FLAG_EVERY_STEP)) || (mType & 0x20000000u))
        m->mDirection[prev] = m->mDirection[cur];
    if (m->mUvOffset) updateUvScrollLayers(p);
    return true;
}

// freeParticle hands back the particle to visit next, so mpNext of a freed one is not read.
// Colours are filtered after the loop, once the finished particles are gone.
void cParticleGenerator::moveModelPrimitiveParticles() {
    for (ParticleHeader* p = mpActiveHead; p;) {
        ++mMoveCount;
        p = updateModelPrimitiveParticle(p) ? p->mpNext : freeParticle(p);
    }
    filterMovedColors([](ParticleHeader* q) { return static_cast<ModelPrimitiveParticle*>(q)->mColor; });
}
