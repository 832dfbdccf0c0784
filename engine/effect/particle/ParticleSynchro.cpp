// Particles that stand for scene units: each live particle drives one
// synchro unit of its own, made on first use on the effect system's synchro
// line and killed with the particle. Once per frame after the steps the
// generator copies the particle's interpolated state into its unit; the
// unit reads it in its own move-after pass.
#include "engine/effect/particle/cParticleGenerator.h"

#include "engine/app/sUnit.h"
#include "engine/effect/particle/ParticleDrawHelpers.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/environment/uSynchro.h"
#include "engine/model/rModel.h"
#include "engine/scene/nDrawMaterial.h"
#include "engine/scene/sPrimitive.h"

#include <cmath>
#include <cstring>

namespace {

float rowLength(const matrix44& m, uint32_t r) {
    return std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2] + m.m[r][3] * m.m[r][3]);
}

// A rate of 0 gives the older copy and 1 the newest.
vector4 lerpPos(const ParticleHeader* p, float t) {
    const vector4 &a = p->mPos[p->older()], &b = p->mPos[p->newest()];
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
}

// Copying the bytes lets a float be read from a raw block without relying on its alignment or
// type.
float loadF(const uint8_t* b, uint32_t at) {
    float f;
    std::memcpy(&f, b + at, 4);
    return f;
}

// A new unit of the kind on the effect's synchro line (the event line in
// event mode); null when the unit manager does not take it.
template <class U>
U* addSynchroUnit(uEffect* owner, uint32_t line, uint32_t eventLine) {
    sUnit* units = IUnit();
    if (!owner || !units) return nullptr;
    U* u = new U(owner);   // the class allocator: null when it has no room
    if (!u) return nullptr;
    if (!units->addUnit(owner->hasMode(uBaseEffect::MODE_EVENT) ? eventLine : line, u, nullptr)) {
        // A unit the manager refused still belongs to this function, so it is deleted here.
        delete u;
        return nullptr;
    }
    return u;
}

} // namespace

// Expects rows of unit length at right angles to each other; updateSynchroModels divides the scale
// out first.
quaternion traceQuaternion(const matrix44& rows) {
    const float(*m)[4] = rows.m;
    quaternion q;
    const float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0.0f) {
        // For a rotation, s is twice w. The identity has trace 3, so s is 2, w is 1 and the
        // differences leave x, y and z at 0.
        const float s = std::sqrt(trace + 1.0f), h = 0.5f / s;
        q.w = s * 0.5f;
        q.x = (m[1][2] - m[2][1]) * h;
        q.y = (m[2][0] - m[0][2]) * h;
        q.z = (m[0][1] - m[1][0]) * h;
        return q;
    }
    // With no positive trace, w may be near zero and unfit as a divisor, so the largest diagonal
    // element picks the component to solve first. A half turn about x has diagonal 1, -1, -1: i is
    // 0, s is 2, x comes out as 1 and w as 0.
    uint32_t i = 0;
    if (m[1][1] > m[0][0]) i = 1;
    if (m[2][2] > m[i][i]) i = 2;
    // j and k follow i in cyclic order, which keeps the signs right: i = 2 gives j = 0 and k = 1.
    const uint32_t j = (i + 1) % 3, k = (j + 1) % 3;
    const float s = std::sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0f), h = 0.5f / s;
    float v[3];
    v[i] = s * 0.5f;
    v[j] = (m[i][j] + m[j][i]) * h;
    v[k] = (m[i][k] + m[k][i]) * h;
    q.x = v[0], q.y = v[1], q.z = v[2];
    q.w = (m[j][k] - m[k][j]) * h;
    return q;
}

// A unit in any state but new or active counts as gone. The pointer is then cleared, so the
// getters that call this make a fresh unit and the particle does not hold on to the old one.
bool cParticleGenerator::isParticleUnitAlive(ParticleHeader* p) {
    if (!p->mpUnit) return false;
    const uint32_t s = p->mpUnit->getBeFlag();
    if (s == cUnit::BE_NEW || s == cUnit::BE_ACTIVE) return true;
    p->mpUnit = nullptr;
    return false;
}

// Returns the particle's live unit or makes one. The settings below are written only at creation;
// what changes per frame is written by updateSynchroModels.
uSynchroModel* cParticleGenerator::getSynchroModel(ParticleHeader* p) {
    if (isParticleUnitAlive(p)) return static_cast<uSynchroModel*>(p->mpUnit);
    const sEffect* fx = IEffect();
    auto* u = addSynchroUnit<uSynchroModel>(mpOwner, fx ? fx->getSynchroModelLine() : 30,
                                            fx ? fx->getSynchroModelEventLine() : 31);
    // On failure nothing is stored in the particle, so the next update tries again.
    if (!u) return nullptr;
    if (rModel* model = const_cast<rModel*>(getPrimitiveModel())) u->setModel(model);
    u->mLightGroup = particle32(8);
    u->mPriorityBias = int32_t(particle32(296));
    if (const sPrimitive* prims = IPrimitive()) u->setMaxLightNum(int32_t(prims->mPrimModelLtNum));
    u->mSymmetricDraw = (mInitParticleFlags2 & 0x4000) != 0;
    // Marks both part visibility and colour as pending, so the first update fills them in for the
    // new unit.
    p->mFlags2 |= 0x3;
    p->mpUnit = u;
    return u;
}

// Fills the culling volumes from the effect list's block when the owner has that control set, else
// from the generator's own settings. The tests are independent and several can be on together.
// False means there is no boundary to use, though mMode may already have been written.
bool cParticleGenerator::buildBoundary(cSynchroCulling& out) const {
    if (!mpOwner) return false;
    out.mMode = uint8_t(mpOwner->getBoundaryType());
    if (mpOwner->hasControl(0x8000000)) {
        const rEffectList* list = mpOwner->getEffectList();
        const uint8_t* b = list ? list->getCullingBlock() : nullptr;
        // With the control set but no block to read, there is no fallback to the generator's own
        // volumes.
        if (!b) return false;
        uint32_t flags;
        std::memcpy(&flags, b, 4);
        const vector3& at = mpOwner->mPos;
        // The sphere and far tests share mPos as their centre, which works because both use the
        // same point.
        if (flags & 0x2000000) out.mPos = at, out.mRadius = loadF(b, 48), out.mSphereTest = 1;
        if (flags & 0x4000000) {
            // The box is stored relative to the owner: at x = 10, limits of -2 and 3 become 8 and
            // 13.
            out.mBoxMin = {at.x + loadF(b, 16), at.y + loadF(b, 20), at.z + loadF(b, 24), 0.0f};
            // The maximum in the record's next vector slot.
            out.mBoxMax = {at.x + loadF(b, 32), at.y + loadF(b, 36), at.z + loadF(b, 40), 0.0f};
            out.mBoxTest = 1;
        }
        if (flags & 0x8000000) out.mPos = at, out.mFar = loadF(b, 52), out.mFarTest = 1;
        return true;
    }
    // The mask is the union of the three test bits below, so this leaves early when none of them
    // is set.
    if (!(mModeFlags & 0x7000000)) return false;
    const vector3 at = getJointPosition();
    if (mModeFlags & 0x1000000) out.mPos = at, out.mRadius = mCullRadius, out.mSphereTest = 1;
    if (mModeFlags & 0x2000000) {
        out.mBoxMin = {at.x + mCullBoxMin.x, at.y + mCullBoxMin.y, at.z + mCullBoxMin.z, 0.0f};
        out.mBoxMax = {at.x + mCullBoxMax.x, at.y + mCullBoxMax.y, at.z + mCullBoxMax.z, 0.0f};
        out.mBoxTest = 1;
    }
    if (mModeFlags & 0x4000000) out.mPos = at, out.mFar = mCullDistanceSq, out.mFarTest = 1;
    return true;
}

// Reads mpOwner without a check, so callers must have ruled out a null owner, as the three update
// methods that call it do.
void cParticleGenerator::syncSynchroTail(cSynchroLink& link, uint16_t drawMode, uint16_t viewMask) const {
    link.mDrawMode = drawMode;
    link.mViewMask = viewMask;
    const uint32_t g = mpOwner->getCullingGroup();
    const sEffect* fx = IEffect();
    // Group 8 turns the distance check off, and the range test keeps the index inside mCullDist.
    if (g == 8 || g >= sEffect::kCullGroups || !fx) {
        link.mDistanceCheck = 0;
    } else {
        link.mDistanceCheck = 1;
        link.mDistanceLimit = fx->mCullDist[g].mDistSq;
        link.mDistancePos = getJointPosition();
    }
    SynchroBoundary b;
    // Without a boundary the three test flags are cleared, because the unit outlives the frame and
    // would otherwise go on using volumes from an earlier one.
    if (buildBoundary(b)) link.mCulling.assign(b);
    else link.mCulling.mSphereTest = link.mCulling.mBoxTest = link.mCulling.mFarTest = 0;
}

void cParticleGenerator::updateSynchroModels() {
    const float t = mInterpRate;
    // In this state no units are made or touched; each particle just gets its draw value, passed
    // through the owner's filter when there is an owner.
    if (!(mStateFlags & 0x400)) {
        for (ParticleHeader* p = mpActiveHead; p; p = p->mpNext) {
            auto* m = static_cast<ModelPrimitiveParticle*>(p);
            const vector4 pos = lerpPos(p, t);
            m->mDrawValue = mpOwner ? mpOwner->filterParticleValue(this, &pos, particleF(276)) : particleF(276);
        }
        return;
    }
    if (!mpOwner) return;
    const rModel* model = getPrimitiveModel();
    // The visibility words hold 512 parts; a larger count leaves the rest.
    const uint32_t parts = model ? model->getPartCount() : 0;
    const uint32_t written = parts < uBaseModel::kPartsBits ? parts : uBaseModel::kPartsBits;
    const uint32_t drawBits = particle32(268);
    // Translates four draw bits of the particle data into draw mode bits, which are merged with
    // the owner's mode at the end of the loop: 0x10100000 gives 4 | 8 = 0xC.
    uint32_t extra = 0;
    if (drawBits & 0x100000) extra |= 8;
    if (drawBits & 0x200000) extra |= 0x200;
    if (drawBits & 0x10000000) extra |= 4;
    if (drawBits & 0x20000000) extra |= 0x100;
    for (ParticleHeader* p = mpActiveHead; p; p = p->mpNext) {
        // The particles form a linked list, so the next one is fetched into the cache while this
        // one is worked on.
        if (p->mpNext) __builtin_prefetch(p->mpNext);
        auto* m = static_cast<ModelPrimitiveParticle*>(p);
        uSynchroModel* u = getSynchroModel(p);
        // Skipping here also leaves the pending bits in mFlags2 set, so they are still there once
        // a unit can be made.
        if (!u) continue;
        const vector4 pos = lerpPos(p, t);
        u->mPos = {pos.x, pos.y, pos.z, 0.0f};
        vector4 angles, dir, scale;
        lerpVectorA(m, &angles, t);
        lerpVectorB(m, &dir, t);
        lerpScaledVectorB(m, &scale, t);
        matrix44 mat;
        buildParticleMatrixByRotation(mat, p->mFlags & 0xFFFF, angles, dir, scale);
        float len[3];
        // Splits the matrix into scale and rotation: a row of (0, 2, 0, 0) gives length 2 and
        // becomes (0, 1, 0, 0). A row shorter than 2^-23 is left undivided, since dividing by a
        // zero length would spread invalid numbers into the quaternion.
        for (uint32_t r = 0; r < 3; ++r) {
            len[r] = rowLength(mat, r);
            if (len[r] >= 0x1p-23f)
                for (uint32_t c = 0; c < 4; ++c) mat.m[r][c] /= len[r];
        }
        u->mScale = {len[0], len[1], len[2], 0.0f};
        u->mQuat = traceQuaternion(mat);
        // Shows the one part whose index equals the particle's frame and hides the others, up to
        // the capped count. A frame outside that range hides them all.
        if (p->mFlags2 & 1) {
            const int32_t shown = int32_t(m->mFrame);
            for (uint32_t i = 0; i < written; ++i) u->setPartsDisp(int32_t(i) == shown, i);
        }
        // Either pending bit refreshes the colour, so a change of part also rewrites the material.
        if (p->mFlags2 & 3) {
            const ModelPrimitive* prim = model ? model->getPrimitive(m->mPrimitive) : nullptr;
            uint8_t c[4];
            lerpColorE(m, c, mInterpWeight);
            const int32_t i0 = int32_t(p->mAlpha[p->older()]), i1 = int32_t(p->mAlpha[p->newest()]);
            // Integer blend with a weight of 0 to 256, where 256 stands for full intensity: from
            // 256 to 128 at weight 64 the step is -32, giving 224 / 256 = 0.875.
            const float intensity =
                float(uint32_t(i0 + ((i1 - i0) * int32_t(mInterpWeight) >> 8))) / 256.0f;
            u->mTransparency = float(c[3]) / 255.0f;
            if (nDraw::Material* mat2 = prim ? u->getMaterialInstance(prim->getMaterialNo()) : nullptr) {
                // The colour's own alpha went into mTransparency above, so the fourth component
                // carries the intensity, which also multiplies the rgb.
                const float colour[4] = {float(c[0]) / 255.0f * intensity, float(c[1]) / 255.0f * intensity,
                                         float(c[2]) / 255.0f * intensity, intensity};
                mat2->setColor(colour);
            }
        }
        // The pending work is done; later frames skip it until one of the bits is raised again.
        p->mFlags2 &= ~0x3u;
        syncSynchroTail(u->mLink, uint16_t(mpOwner->mDrawMode | extra), uint16_t(mpOwner->getDrawView()));
    }
}

// ---- lights, light shafts and grass winds ----

namespace {

// The pair is indexed by copy number, so older() and newest() decide which end of the blend each
// entry is.
float lerpOf(const float* pair, const ParticleHeader* p, float t) {
    const float a = pair[p->older()], b = pair[p->newest()];
    return a + (b - a) * t;
}

vector4 lerpOf(const vector4* pair, const ParticleHeader* p, float t) {
    const vector4 &a = pair[p->older()], &b = pair[p->newest()];
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
}

// The axis through the matrix's three rows (not normalised).
vector4 axisThrough(const matrix44& m, const vector3& a) {
    // An axis of (0, 0, 1) picks out the third row, with any scale in it kept.
    return {a.x * m.m[0][0] + a.y * m.m[1][0] + a.z * m.m[2][0], a.x * m.m[0][1] + a.y * m.m[1][1] + a.z * m.m[2][1],
            a.x * m.m[0][2] + a.y * m.m[1][2] + a.z * m.m[2][2], 0.0f};
}

// The packed colour and the intensity between their copies by the weight
// (0-256), as floats: rgb x intensity, alpha as it is.
vector4 lerpColorIntensity(const ParticleHeader* p, const uint32_t* colour, uint32_t w) {
    const uint32_t c0 = colour[p->older()], c1 = colour[p->newest()];
    float b[4];
    for (uint32_t k = 0; k < 4; ++k) {
        // Channel k sits in byte k, counted from the low end. The difference is signed, so falling
        // values blend too: 200 to 100 at weight 128 gives 200 - 50 = 150.
        const int32_t a = int32_t((c0 >> (8 * k)) & 0xFF), z = int32_t((c1 >> (8 * k)) & 0xFF);
        b[k] = float(a + ((z - a) * int32_t(w) >> 8)) / 255.0f;
    }
    const int32_t i0 = int32_t(p->mAlpha[p->older()]), i1 = int32_t(p->mAlpha[p->newest()]);
    const float i = float(uint32_t(i0 + ((i1 - i0) * int32_t(w) >> 8))) / 256.0f;
    return {b[0] * i, b[1] * i, b[2] * i, b[3]};
}

} // namespace

// The unit's class is fixed by mForm at creation, and updateSynchroLights casts by the same test
// on later frames. mForm must therefore not change while the unit lives.
uLight* cParticleGenerator::getSynchroLight(ParticleHeader* p) {
    if (isParticleUnitAlive(p)) return static_cast<uLight*>(p->mpUnit);
    const sEffect* fx = IEffect();
    const uint32_t line = fx ? fx->getSynchroLightLine() : 30, eventLine = fx ? fx->getSynchroLightEventLine() : 31;
    uLight* u;
    if (static_cast<const LightParticle*>(p)->mForm == 1) u = addSynchroUnit<uSynchroSpotLight>(mpOwner, line, eventLine);
    else u = addSynchroUnit<uSynchroPointLight>(mpOwner, line, eventLine);
    if (!u) return nullptr;
    u->mShadowGroup0 = particleF(112);
    u->mShadowGroup1 = particleF(116);
    p->mpUnit = u;
    return u;
}

void cParticleGenerator::updateSynchroLights() {
    if (!mpOwner) return;
    const float t = mInterpRate;
    const uint16_t drawMode = uint16_t(mpOwner->mDrawMode), views = uint16_t(mpOwner->getParticleDrawView());
    vector3 axis;
    getEffectAxisVector(axis, (mDrawConfig >> 20) & 0xF);
    for (ParticleHeader* p = mpActiveHead; p; p = p->mpNext) {
        auto* l = static_cast<LightParticle*>(p);
        uLight* u = getSynchroLight(p);
        if (!u) continue;
        const vector4 pos = lerpPos(p, t);
        u->setAttr(l->mLightAttr);
        u->mBalance = l->mBalance;
        u->mGroup = mParticleOption;
        const vector4 c = lerpOf(l->mLightColor, p, t);
        vector3 colour;
        // The owner's filter gets the blended position along with the colour, so its result can
        // depend on where the light is this frame.
        mpOwner->filterParticleVector3(colour, this, &pos, {c.x, c.y, c.z, 0.0f});
        u->mColor = {colour.x, colour.y, colour.z, 0.0f};
        u->mPriority = mpOwner->mLightPriority;
        const float start = lerpOf(l->mStart, p, t), e = lerpOf(l->mEnd, p, t);
        // An empty or reversed range would attenuate nothing or everything.
        const float end = e > start ? e : start + 1.0f;
        if (l->mForm == 1) {
            auto* spot = static_cast<uSynchroSpotLight*>(u);
            // The spot record is fetched only inside this branch, after the form has been checked.
            const SpotLightRecord& r = *getSpotRecord(p);
            spot->mPos = {pos.x, pos.y, pos.z, 0.0f};
            spot->mStart = start, spot->mEnd = end;
            spot->mCone = lerpOf(r.mCone, p, t);
            spot->mSpread = lerpOf(r.mSpread, p, t);
            spot->mFalloff = 1.0f;
            matrix44 m;
            buildParticleMatrixByAngle(m, p->mFlags & 0xFFFF, lerpOf(r.mAngles, p, t), lerpOf(r.mDirection, p, t),
                                       lerpOf(p->mSize, p, t));
            // The matrix turns the chosen local axis into the beam direction, which is handed over
            // without being normalised.
            const vector4 d = axisThrough(m, axis);
            spot->mDir = {d.x, d.y, d.z, 0.0f};
            syncSynchroTail(spot->mLink, drawMode, views);
        } else {
            auto* point = static_cast<uSynchroPointLight*>(u);
            point->mPos = {pos.x, pos.y, pos.z, 0.0f};
            point->mStart = start, point->mEnd = end;
            syncSynchroTail(point->mLink, drawMode, views);
        }
    }
}

uSynchroLightShaft* cParticleGenerator::getSynchroLightShaft(ParticleHeader* p) {
    if (isParticleUnitAlive(p)) return static_cast<uSynchroLightShaft*>(p->mpUnit);
    const sEffect* fx = IEffect();
    auto* u = addSynchroUnit<uSynchroLightShaft>(mpOwner, fx ? fx->getSynchroLine() : 30,
                                                 fx ? fx->getSynchroEventLine() : 31);
    if (!u) return nullptr;
    const auto* set = static_cast<const rEffectList::cResourceSet*>(mpResourceSet);
    // The texture is set once, when the unit is made, and is null without a resource set.
    u->setCookieTexture(set ? set->mpTexture[0] : nullptr);
    p->mpUnit = u;
    return u;
}

void cParticleGenerator::updateSynchroLightShafts() {
    if (!(mStateFlags & 0x400) || !mpOwner) return;
    const float t = mInterpRate;
    const rEffectAnim* anim = getPatternAnim();
    const auto* set = static_cast<const rEffectList::cResourceSet*>(mpResourceSet);
    // Inverse sizes turn texel rectangles into texture coordinates; without a resource set they
    // are 0 and a found rectangle collapses to a point.
    const float W = set ? set->getInvWidth() : 0.0f, H = set ? set->getInvHeight() : 0.0f;
    const uint16_t drawMode = uint16_t(mpOwner->mDrawMode), views = uint16_t(mpOwner->getParticleDrawView());
    vector3 axis;
    getEffectAxisVector(axis, (mDrawConfig >> 20) & 0xF);
    const float nearFactor = particleF(432), farFactor = particleF(436), fov = particleF(440);
    for (ParticleHeader* p = mpActiveHead; p; p = p->mpNext) {
        auto* s = static_cast<DirectedParticle*>(p);
        uSynchroLightShaft* u = getSynchroLightShaft(p);
        if (!u) continue;
        if (!anim) {
            u->mRegion = {0.0f, 0.0f, 1.0f, 1.0f};   // no frames: the whole texture
        } else {
            int16_t r[4];
            // The rectangle is left, top, width and height: 64, 0, 32, 32 on a 128 by 128 texture
            // gives 0.5, 0, 0.75, 0.25. If none is found, the unit keeps its previous region.
            if (findPatternRect(anim, s->mTrack, s->mFrame[p->older()], s->mFrame[p->newest()], t, r))
                u->mRegion = {float(r[0]) * W, float(r[1]) * H, float(r[0] + r[2]) * W, float(r[1] + r[3]) * H};
        }
        u->mColor = lerpColorIntensity(p, s->mColor, mInterpWeight);
        // One blended size scales both distances: factors 0.5 and 10 at size 2 give near 1 and far
        // 20.
        const float z = lerpOf(p->mSize, p, t);
        u->mLSNear = nearFactor * z;
        u->mLSFar = farFactor * z;
        u->mLSFov = fov;
        matrix44 m;
        buildParticleMatrixByAngle(m, p->mFlags & 0xFFFF, lerpOf(s->mAngles, p, t), lerpOf(s->mDirection, p, t), z);
        const vector4 d = axisThrough(m, axis);
        const float length = u->mLSFar - u->mLSNear;
        const vector4 pos = lerpPos(p, t);
        u->mPosition = {pos.x, pos.y, pos.z, 0.0f};
        // The target lies along the turned axis by the near to far span, multiplied by whatever
        // length the axis has after the matrix.
        u->mLookAt = {pos.x + d.x * length, pos.y + d.y * length, pos.z + d.z * length, 0.0f};
        syncSynchroTail(u->mLink, drawMode, views);
    }
}

// Unlike the other updates this one makes no units; particles without a live one are skipped.
void cParticleGenerator::updateSynchroGrassWinds() {
    const float t = mInterpRate;
    vector3 axis;
    getEffectAxisVector(axis, (mDrawConfig >> 20) & 0xF);
    for (ParticleHeader* p = mpActiveHead; p; p = p->mpNext) {
        if (!isParticleUnitAlive(p)) continue;
        auto* g = static_cast<GrassWindParticle*>(p);
        // The data for the wind's kind lies directly behind the particle record, and mKind decides
        // how it is read.
        auto* area = reinterpret_cast<const uint8_t*>(p) + mRecordSize;
        uGrassWind* wind = nullptr;
        switch (g->mKind) {
        case 0:
            // The cast result is tested in each case, so a unit of another class leaves wind null
            // and receives nothing, not even the group.
            if (auto* u = kxCast<uSynchroGrassWindPoint>(p->mpUnit)) {
                const vector4 pos = lerpPos(p, t);
                u->mPoint = {pos.x, pos.y, pos.z, 0.0f};
                wind = u;
            }
            break;
        case 1:
            if (auto* u = kxCast<uSynchroGrassWindDirection>(p->mpUnit)) {
                const auto* r = reinterpret_cast<const GrassWindDirectionRecord*>(area);
                matrix44 m;
                buildParticleMatrixByAngle(m, p->mFlags & 0xFFFF, lerpOf(r->mAngles, p, t),
                                           lerpOf(r->mDirection, p, t), lerpOf(p->mSize, p, t));
                const vector4 d = axisThrough(m, axis);
                u->mDirection = {d.x, d.y, d.z, 0.0f};
                wind = u;
            }
            break;
        case 2:
            if (auto* u = kxCast<uSynchroGrassWindLine>(p->mpUnit)) {
                // A line of no points has no ends to read (point n - 1 would
                // lie before the area): they stay as they were.
                if (const uint32_t n = g->mPointCount) {
                    const auto* points = reinterpret_cast<const vector4*>(area);
                    // The area holds two copies of n points one after the other: with n = 4, copy
                    // 1 starts at point 4.
                    const vector4 *older = points + size_t(p->older()) * n, *newest = points + size_t(p->newest()) * n;
                    const vector4 &a = p->mPos[p->older()], &b = p->mPos[p->newest()];
                    // Points are stored relative to the particle, so each copy is added to that
                    // copy's own position before the two are blended.
                    auto end = [&](uint32_t i) {
                        const vector4 from = {older[i].x + a.x, older[i].y + a.y, older[i].z + a.z, 0.0f};
                        const vector4 to = {newest[i].x + b.x, newest[i].y + b.y, newest[i].z + b.z, 0.0f};
                        return vector3{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t,
                                       from.z + (to.z - from.z) * t, 0.0f};
                    };
                    u->mHeadPoint = end(0);
                    // With a single point, head and tail coincide.
                    u->mTailPoint = end(n - 1);
                }
                wind = u;
            }
            break;
        default: break;
        }
        if (wind) wind->mWindGroup = g->mWindGroup;
    }
}
