// Move type 18 after the steps: each live particle drives a decal unit of
// its own. On a projection request the particle's box along its axis
// gathers world triangles from the collision system and the unit gets one
// decal for them all (box mode) or one per triangle, carried across the
// shared edges (surface mode); otherwise only colour, UV and intensity of
// the decals it has follow the particle.
#include "engine/effect/particle/cParticleGenerator.h"

#include "engine/app/sMain.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxVectorOps.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/sCollision.h"
#include "engine/collision/sCollisionQuery.h"
#include "engine/effect/particle/ParticleDrawHelpers.h"
#include "engine/effect/particle/ParticleRecords.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/scenefx/uAdhesion.h"

#include <cmath>
#include <cstring>

namespace {

// Multiplies a as a row vector by the upper 3x3 of m, so the translation row has no effect. Scale
// in m stays in the result, which is why the callers normalise it.
vector3 adRows(const matrix44& m, const vector3& a) {
    return {a.x * m.m[0][0] + a.y * m.m[1][0] + a.z * m.m[2][0], a.x * m.m[0][1] + a.y * m.m[1][1] + a.z * m.m[2][1],
            a.x * m.m[0][2] + a.y * m.m[1][2] + a.z * m.m[2][2], 0.0f};
}
vector3 adAlong(const vector3& p, const vector3& d, float s) {
    return {p.x + d.x * s, p.y + d.y * s, p.z + d.z * s, 0.0f};
}
// q x v x q*, q unit.
vector3 adRotate(const quaternion& q, const vector3& v) {
    // Expanded form v + 2(w(u x v) + u x (u x v)) with u the vector part: two cross products
    // instead of two quaternion products. It equals the rotation when q has length 1.
    const vector3 u = {q.x, q.y, q.z, 0.0f};
    const vector3 uv = kxv::cross(u, v), uuv = kxv::cross(u, uv);
    return {v.x + 2.0f * (q.w * uv.x + uuv.x), v.y + 2.0f * (q.w * uv.y + uuv.y), v.z + 2.0f * (q.w * uv.z + uuv.z),
            0.0f};
}

uint32_t adJobSlot() {
    // A thread without a job index, or a run without the main system, uses slot 0.
    const sMain* m = IMain();
    const int32_t i = m ? m->getJobThreadIndex() : -1;
    return i < 0 ? 0 : uint32_t(i);
}

vector3 triangleNormal(const sCollision::AreaTriangle& t) {
    return kxv::unit(kxv::cross(kxv::sub(t.mVertex[1], t.mVertex[0]), kxv::sub(t.mVertex[2], t.mVertex[0])));
}

// Exact float comparison in vertex order: it matches when both sides hold the same stored
// triangle, while the same corners starting from another vertex do not match.
bool sameTriangle(const sCollision::AreaTriangle& t, const vector4* v) {
    for (int i = 0; i < 3; ++i)
        if (t.mVertex[i].x != v[i].x || t.mVertex[i].y != v[i].y || t.mVertex[i].z != v[i].z) return false;
    return true;
}

} // namespace

// Codes up to 3 take +Z and codes 4 to 6 take +Y; a higher code gives the zero vector, which has
// no direction to normalise.
void getAxisUpVector(vector3& out, uint32_t code) {
    if (code <= 3) out = {0.0f, 0.0f, 1.0f, 0.0f};
    else if (code <= 6) out = {0.0f, 1.0f, 0.0f, 0.0f};
    else out = {0.0f, 0.0f, 0.0f, 0.0f};
}

// Quaternion turning a onto n by the smallest angle; both must be unit vectors. With r =
// 2cos(angle/2), the cross product over r has length sin(angle/2). For a right angle d = 0, r =
// 1.414, and both w and the vector part's length are 0.707.
quaternion shortestArc(const vector3& a, const vector3& n) {
    const float d = kxv::dot(a, n);
    // Near opposite directions r goes to zero and the division below would blow up, so a half turn
    // about an axis perpendicular to a is built instead.
    if (d < -0.999f) {
        // The helper axis must not be parallel to a, or the cross product vanishes. X or Y is
        // taken when a has almost nothing along it; otherwise a has enough of both for Z to work.
        const vector3 e = std::fabs(a.x) < 0.01f   ? vector3{1.0f, 0.0f, 0.0f, 0.0f}
                          : std::fabs(a.y) < 0.01f ? vector3{0.0f, 1.0f, 0.0f, 0.0f}
                                                   : vector3{0.0f, 0.0f, 1.0f, 0.0f};
        const vector3 k = kxv::unit(kxv::cross(a, e));
        return {k.x, k.y, k.z, 0.0f};
    }
    const float r = std::sqrt(2.0f * (d + 1.0f));
    const vector3 c = kxv::cross(a, n);
    return {c.x / r, c.y / r, c.z / r, r / 2.0f};
}

// Returns the particle's live unit or creates one. On null the update skips the particle, and its
// next pass tries again.
uSynchroAdhesion* cParticleGenerator::getSynchroAdhesion(ParticleHeader* p) {
    if (isParticleUnitAlive(p)) return static_cast<uSynchroAdhesion*>(p->mpUnit);
    sUnit* units = IUnit();
    const sEffect* fx = IEffect();
    if (!mpOwner || !units) return nullptr;
    auto* u = new uSynchroAdhesion(mpOwner);   // the class allocator: null when it has no room
    if (!u) return nullptr;
    const uint32_t line = mpOwner->hasMode(uBaseEffect::MODE_EVENT) ? (fx ? fx->getSynchroAdhesionEventLine() : 31)
                                                                     : (fx ? fx->getSynchroAdhesionLine() : 30);
    // A refused unit still belongs to this method, so it is deleted here. The particle's pointer
    // is set after acceptance, so it does not end up holding a deleted unit.
    if (!units->addUnit(line, u, nullptr)) {
        delete u;
        return nullptr;
    }
    u->mLightGroup = mParticleOption;
    p->mpUnit = u;
    return u;
}

// Values are drawn between the two stored steps of a particle: older() and newest() index the
// pair, t is the float weight, and w is the same kind of weight in 1/256 units for the integer
// blends.
void cParticleGenerator::updateSynchroAdhesions() {
    if (!mpOwner) return;
    const float t = mInterpRate;
    const uint32_t w = mInterpWeight;
    const rEffectAnim* anim = getPatternAnim();
    const auto* set = static_cast<const rEffectList::cResourceSet*>(mpResourceSet);
    const bool omit = mpOwner->hasMode(uBaseEffect::MODE_TEXTURE_OMIT);
    // Texture omission keeps the first texture alone; null second and third textures then make
    // fill skip their settings.
    rTexture* T0 = set ? set->mpTexture[0] : nullptr;
    rTexture* T1 = set && !omit ? set->mpTexture[1] : nullptr;
    rTexture* T2 = set && !omit ? set->mpTexture[2] : nullptr;
    const float W = set ? set->getInvWidth() : 0.0f, H = set ? set->getInvHeight() : 0.0f;
    const uint32_t axisCode = (mDrawConfig >> 20) & 0xF;
    vector3 axis, up;
    getEffectAxisVector(axis, axisCode);
    getAxisUpVector(up, axisCode);
    // Offset of an optional block inside the particle parameters, where 0 means there is none.
    const uint32_t attach = particle16(60);
    const bool surface = particle8(496) != 0;
    // offset is the distance from the particle to the near face of the box, and depth the
    // thickness of the box behind that face.
    const float offset = particleF(504), depth = particleF(508);
    sEffect* fx = IEffect();
    sCollision* col = sCollision::get();
    for (ParticleHeader* p = mpActiveHead; p; p = p->mpNext) {
        auto* o = static_cast<OrientedParticle*>(p);
        uSynchroAdhesion* u = getSynchroAdhesion(p);
        if (!u) continue;
        // The attachment block is the decals' colour parameters.
        u->mColorParamEnabled = attach != 0;
        if (attach) {
            u->mColorParamWord = particle32(attach + 4);
            u->mColorParamX = particleF(attach + 8);
            u->mColorParamY = particleF(attach + 12);
            u->mColorParamWeights = {particleF(attach + 16), particleF(attach + 20), particleF(attach + 24), 0.0f};
        }
        vector2 uvMin = {0.0f, 0.0f}, uvMax = {1.0f, 1.0f};
        int16_t r[4];
        if (anim) {
            // If no rectangle is found, the full 0 to 1 range set above stays.
            if (findPatternRect(anim, o->mTrack, o->mFrame[p->older()], o->mFrame[p->newest()], t, r)) {
                uvMin = {float(r[0]) * W, float(r[1]) * H};
                uvMax = {float(r[0] + r[2]) * W, float(r[1] + r[3]) * H};
            }
        } else if (o->mUvOffset && uint32_t(o->mUvOffset) + sizeof(UvScroll) <= mStride) {
            // The scroll record lies at a byte offset inside the particle, so it is copied out;
            // the stride check has already made sure that it ends within the particle.
            UvScroll s;
            std::memcpy(&s, reinterpret_cast<const uint8_t*>(p) + o->mUvOffset, sizeof s);
            const uint32_t a = p->older(), b = p->newest();
            const float x = s.mUv[2 * a] + (s.mUv[2 * b] - s.mUv[2 * a]) * t;
            const float y = s.mUv[2 * a + 1] + (s.mUv[2 * b + 1] - s.mUv[2 * a + 1]) * t;
            // The window stays one unit wide, so scrolling shifts the picture without scaling it:
            // x = 0.25 gives 0.25 to 1.25.
            uvMin = {x, y}, uvMax = {x + 1.0f, y + 1.0f};
        }
        // Swapping the ends of a range mirrors the picture along that axis.
        if (o->mTrack.mFlags & 0x100) std::swap(uvMin.x, uvMax.x);
        if (o->mTrack.mFlags & 0x200) std::swap(uvMin.y, uvMax.y);
        uint8_t c[4];
        lerpColorE(o, c, w);
        const uint32_t colour = uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
        const float ex = o->mExtentA[p->older()] + (o->mExtentA[p->newest()] - o->mExtentA[p->older()]) * t;
        const float ey = o->mExtentB[p->older()] + (o->mExtentB[p->newest()] - o->mExtentB[p->older()]) * t;
        const int32_t i0 = int32_t(p->mAlpha[p->older()]), i1 = int32_t(p->mAlpha[p->newest()]);
        // Fixed-point blend in signed integers, so that a falling alpha works too: from 100 to 200
        // with w = 128 the result is 100 + (100 * 128 >> 8) = 150.
        const uint16_t intensity = uint16_t(i0 + ((i1 - i0) * int32_t(w) >> 8));
        const uint8_t attribute = uint8_t(p->mFlags >> 16);

        // A set mask asks for a new projection; otherwise the decal geometry is left alone and the
        // else branch refreshes the appearance.
        if (o->mChangedMask) {
            const float far = offset + depth;
            matrix44 M;
            vector4 angles, dir;
            lerpVectorA(o, &angles, t);
            lerpVectorB(o, &dir, t);
            buildParticleMatrixByAngle(M, p->mFlags & 0xFFFF, angles, dir, 1.0f);
            const vector3 A = kxv::unit(adRows(M, axis));
            // The projection runs against the particle's axis, so D points from the particle into
            // the surface.
            const vector3 D = {-A.x, -A.y, -A.z, 0.0f};
            const vector3 U = kxv::unit(adRows(M, up));
            const vector3 P = {p->mPos[p->older()].x + (p->mPos[p->newest()].x - p->mPos[p->older()].x) * t,
                               p->mPos[p->older()].y + (p->mPos[p->newest()].y - p->mPos[p->older()].y) * t,
                               p->mPos[p->older()].z + (p->mPos[p->newest()].z - p->mPos[p->older()].z) * t, 0.0f};
            const float s = p->mSize[p->older()] + (p->mSize[p->newest()] - p->mSize[p->older()]) * t;
            const float width = 2.0f * s * ex, height = 2.0f * s * ey;
            // A decal of no extent, or with its far side not beyond its near
            // one, has no projection to divide by: it projects nothing.
            const bool volume = std::fabs(width) > 0.0f && std::fabs(height) > 0.0f && far > 1.0f &&
                                std::isfinite(width) && std::isfinite(height) && std::isfinite(far);
            uint32_t n = 0;
            // The triangles go into the work block of the calling job's slot, so jobs with
            // different slots do not overwrite each other's lists.
            auto* tris = static_cast<sCollision::AreaTriangle*>(fx ? fx->getWorkBlock(adJobSlot()) : nullptr);
            // The divisor has to cover a triangle and its index, because surface mode writes a
            // list of 4-byte indices behind the triangles in the same block.
            const uint32_t room = fx && tris ? fx->getWorkBlockSize() / 52 : 0;
            if (volume && room && col) {
                // 0.7071 is 1/sqrt(2), so surface mode gathers from a box with half the
                // cross-section of box mode.
                const float sp = surface ? s * 0.70710677f : s;
                obb box;
                box.coord = M;
                // The centre lies halfway through the depth: with offset 2 and depth 4 it is 4
                // along D, and the box reaches from 2 to 6. The rotation is taken from M, and just
                // the translation row is replaced.
                const vector3 centre = adAlong(P, D, offset + depth / 2.0f);
                box.coord.m[3][0] = centre.x, box.coord.m[3][1] = centre.y, box.coord.m[3][2] = centre.z;
                box.coord.m[3][3] = 1.0f;
                box.extent = {sp * ex, depth / 2.0f, sp * ey, 0.0f};
                sCollision::ScrColParamFacing param(0xFFFFFFFFu, 0x3FFFFFFFu);
                param.mGroupMask = fx->mCollisionParam.mGroupMask;
                param.mAttributeMask = fx->mCollisionParam.mAttributeMask;
                param.mFacingOn = 1;
                param.mFacingDir = {D.x, D.y, D.z, 0.0f};
                param.mFacingLimit = surface ? 0.0f : 1.0f;
                n = col->getAreaPolygonsFacing(KxGeomOBB(box), tris, room, param);
                // The loops below index the block by n, so the count is held to what the block has
                // room for.
                if (n > room) n = room;
            }
            if (n) {
                const uint32_t records = surface ? n : 1;
                // Four output triangles are reserved for each gathered one, since clipping can
                // leave a polygon with more corners than it started with. If the buffers cannot be
                // had, n drops to 0 and the unit is still emptied below.
                if (u->getDecalCapacity() < records || u->getTriangleCapacity() < 4 * n)
                    if (!u->allocBuffers(records, 4 * n)) n = 0;
                u->resetAll();
            } else if (!volume) {
                // Without a valid volume the old decals are cleared. A valid volume that gathers
                // nothing reaches neither reset, so the decals from the previous projection stay.
                u->resetAll();
            }
            // Sets up everything of decal d except its triangles; both modes call it before
            // clipping into that decal.
            auto fill = [&](int32_t d, const matrix44& vp, const vector3& eye, const vector3& target) {
                u->setProjection(d, vp, kxv::unit(kxv::sub(target, eye)));
                u->setTextures(d, T0, T1, T2);
                if (T1) u->setNormalMapFlags(d, o->mFlipV, o->mFlipU);
                if (T2) {
                    // set cannot be null here, because T2 was read from it.
                    const uint32_t mode = particle8(498);
                    u->setThirdTextureParams(d, particleF(500), mode > 3 ? 3 : mode, float(particle8(499)),
                                             set->mDrawParam[0], set->mDrawParam[1], set->mDrawParam[2]);
                }
                u->setColor(d, colour);
                u->setUvRect(d, uvMin, uvMax);
                u->setStateWords(d, p->mPattern, p->mValue);
                u->setShaderValue(d, intensity);
                u->setShaderByte(d, attribute);
                u->setShaderWord(d, int32_t(particle32(12)));
            };
            matrix44 proj;
            // The near plane is at 1, which is why a usable volume needs far beyond 1.
            if (n) proj.setOrthoRH(width, height, 1.0f, far);
            if (n && !surface) {
                const vector3 target = adAlong(P, D, far);
                matrix44 view;
                view.setLookAtRH(P, target, U);
                const matrix44 vp = view * proj;
                const int32_t d = u->allocDecal();
                fill(d, vp, P, target);
                for (uint32_t i = 0; i < n; ++i) {
                    const sCollision::AreaTriangle& tri = tris[i];
                    // w = 1 makes the view translation apply to the corners.
                    const vector4 v[3] = {{tri.mVertex[0].x, tri.mVertex[0].y, tri.mVertex[0].z, 1.0f},
                                          {tri.mVertex[1].x, tri.mVertex[1].y, tri.mVertex[1].z, 1.0f},
                                          {tri.mVertex[2].x, tri.mVertex[2].y, tri.mVertex[2].z, 1.0f}};
                    u->clipTriangle(d, vp, v[0], v[1], v[2], triangleNormal(tri), 0.0f);
                }
            } else if (n) {
                // Surface mode first casts a segment through the depth of the box to find the
                // triangle from which the decal spreads. Without a hit no decal is allocated, and
                // the unit stays empty after its reset.
                sCollision::ScrColParam cast = fx->mCollisionParam;
                const vector3 from = adAlong(P, D, offset), to = adAlong(P, D, far);
                const vector3 seg = kxv::sub(to, from);
                sCollision::TriangleInfo hit;
                if (std::sqrt(kxv::dot(seg, seg)) >= kNormaliseEpsilon && col->castSegment(linesegment(from, to), false, &hit, cast)) {
                    // The visiting order puts the hit triangle first and keeps the rest in
                    // gathered order: with n = 4 and first = 2 it is 2, 0, 1, 3. If no triangle
                    // matches, first stays n and the order is unchanged.
                    auto* order = reinterpret_cast<uint32_t*>(tris + n);
                    uint32_t first = n;
                    for (uint32_t i = 0; i < n && first == n; ++i)
                        if (sameTriangle(tris[i], hit.mVertex)) first = i;
                    uint32_t k = 0;
                    if (first < n) order[k++] = first;
                    for (uint32_t i = 0; i < n; ++i)
                        if (i != first) order[k++] = i;
                    const vector3 hitPos = {hit.mHitPos.x, hit.mHitPos.y, hit.mHitPos.z, 0.0f};
                    const vector3 hitN = {hit.mHitNormal.x, hit.mHitNormal.y, hit.mHitNormal.z, 0.0f};
                    for (uint32_t j = 0; j < n; ++j) {
                        const sCollision::AreaTriangle& tri = tris[order[j]];
                        vector3 N, Q;
                        // The first triangle takes the normal and point of the hit itself; the
                        // others take the hit point folded from the hit plane onto their own, so
                        // the picture continues over the edges.
                        if (j == 0) {
                            N = hitN, Q = hitPos;
                        } else {
                            N = triangleNormal(tri);
                            vector4 folded;
                            uAdhesion::foldPoint(&folded, {N.x, N.y, N.z, -kxv::dot(N, tri.mVertex[0])}, hitN, hitPos);
                            Q = {folded.x, folded.y, folded.z, 0.0f};
                        }
                        // The eye stands 0.9 of far off the plane, which leaves some depth behind
                        // the surface: with far = 10 the plane is at depth 9 in a range of 1 to
                        // 10.
                        const vector3 eye = adAlong(Q, N, 0.9f * far);
                        // The up vector is turned by the same arc that takes the particle's axis
                        // to the triangle normal, so the decal keeps the particle's roll on each
                        // face.
                        const vector3 turned = kxv::unit(adRotate(shortestArc(A, N), U));
                        matrix44 view;
                        view.setLookAtRH(eye, Q, turned);
                        const matrix44 vp = view * proj;
                        const int32_t d = u->allocDecal();
                        // With no decal left the remaining triangles are skipped, and those
                        // already clipped stay.
                        if (d < 0) break;
                        fill(d, vp, eye, Q);
                        const vector4 v[3] = {{tri.mVertex[0].x, tri.mVertex[0].y, tri.mVertex[0].z, 1.0f},
                                              {tri.mVertex[1].x, tri.mVertex[1].y, tri.mVertex[1].z, 1.0f},
                                              {tri.mVertex[2].x, tri.mVertex[2].y, tri.mVertex[2].z, 1.0f}};
                        u->clipTriangle(d, vp, v[0], v[1], v[2], N, 0.0f);
                    }
                }
            }
        } else {
            // Goes over the whole capacity, not just the decals in use, so no count of used decals
            // is needed.
            for (uint32_t i = 0; i < u->getDecalCapacity(); ++i) {
                u->setColor(int32_t(i), colour);
                u->setUvRect(int32_t(i), uvMin, uvMax);
                u->setShaderValue(int32_t(i), intensity);
            }
        }
        // The draw state follows the owner on each update, whether or not the decals were
        // projected again.
        u->copyDrawState(mpOwner);
        syncSynchroTail(u->mLink, u->mLink.mDrawMode, u->mLink.mViewMask);
    }
}
