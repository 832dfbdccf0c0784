// Draw types 2 and 25: every oriented particle as a textured quad turned by
// its particle matrix, optionally by the camera, and cut into cells when
// near the camera.
#include "engine/effect/EffectMath.h"
#include "engine/effect/draw/ParticleDrawFrame.h"
#include "engine/effect/particle/ParticleDrawHelpers.h"
#include "engine/effect/particle/ParticleVertices.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/effect/unit/uBaseEffect.h"
#include "engine/render/cDraw.h"
#include "engine/render/cPrim.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kBillboardFloor = 1.1920929e-7f;

vector4 lerpBillboardVector(const vector4& a, const vector4& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

// A vector shorter than the floor is stored undivided, which avoids dividing by zero but leaves it
// without unit length.
void setBillboardUnit(float out[4], float x, float y, float z) {
    const float len = std::sqrt(x * x + y * y + z * z);
    if (len >= kBillboardFloor) x /= len, y /= len, z /= len;
    out[0] = x, out[1] = y, out[2] = z, out[3] = 0.0f;
}

// The texture flags of the pattern word: bit 8 flip U, 9 flip V, 12 turn.
uint32_t billboardPatternFlags(uint32_t word) {
    return (word >> 26 & 1) << 8 | (word >> 27 & 1) << 9 | (word >> 28 & 1) << 12;
}

// A packed cell or quad: 32 bytes each, zeroed first so that bytes the
// normal flag leaves out never carry stale memory.
void packBillboardVertex(const ParticleVertex& in, PackedPrimVertex& out, uint16_t tag, uint8_t tagByte,
                         bool normals) {
    std::memset(&out, 0, sizeof out);
    packPrimVertex(in, out, tag, tagByte, normals);
}

// The key 0x7FFF asks for a key computed from the depth at the given point; other keys are used as
// they are, up to 0x7FFE. A negative key passes through, and both callers take it as a sign not to
// draw.
int32_t clampBillboardKey(cPrim* r, int32_t key, const float at[3]) {
    if (key == 0x7FFF) key = r->getDepthSortKey(at);
    if (key > 0x7FFE) key = 0x7FFE;
    return key;
}

} // namespace

// Cuts the quad into (subdivisions + 1) squared cells, so 3 cuts give 4 by 4 cells with h = 0.25.
// The outer loop walks columns along the top and bottom edges, the inner one walks rows down
// between them. Each cell is recorded as its own primitive, and with a sort key of 0x7FFF it is
// sorted by the depth of its own top left corner instead of sharing one key.
void cParticleGenerator::submitSubdividedQuad(ParticleDrawFrame& f, const ParticleHeader* p,
                                              const ParticleVertex quad[4], uint32_t vertexTag, int32_t sortKey,
                                              uint32_t subdivisions, bool normals) {
    const uint32_t n = subdivisions + 1;
    const float h = 1.0f / float(n);
    const float u0 = quad[0].mU, u1 = quad[1].mU, v0 = quad[0].mV, v1 = quad[2].mV;
    const float du = (u1 - u0) * h, dv = (v1 - v0) * h;
    float sT[3], sB[3], T[3], B[3];
    for (int k = 0; k < 3; ++k) {
        sT[k] = (quad[1].mPos[k] - quad[0].mPos[k]) * h;
        sB[k] = (quad[3].mPos[k] - quad[2].mPos[k]) * h;
        T[k] = quad[0].mPos[k];
        B[k] = quad[2].mPos[k];
    }
    // Corner 0 can speak for the whole quad because writeBillboardVertices gives the four corners
    // one colour, and the fade scales them alike.
    const bool visible = (quad[0].mColor >> 24) != 0;
    const uint8_t tagByte = uint8_t(p->mFlags >> 16);
    // Every cell's vertex is corner 0's but for its place and texels: packed
    // once, copied per vertex, its texels packed once per cell edge.
    PackedPrimVertex shared;
    packBillboardVertex(quad[0], shared, uint16_t(vertexTag), tagByte, normals);
    float ui = u0;
    for (uint32_t i = 0; i < n && !f.mFull; ++i) {
        float T1[3], B1[3], ui1;
        for (int k = 0; k < 3; ++k) {
            // The last column takes the quad's own corners rather than the running sum, so
            // rounding in h cannot move the outer edge.
            T1[k] = i + 1 < n ? T[k] + sT[k] : quad[1].mPos[k];
            B1[k] = i + 1 < n ? B[k] + sB[k] : quad[3].mPos[k];
        }
        ui1 = i + 1 < n ? ui + du : u1;
        const uint16_t columnU[2] = {packTexCoord(ui), packTexCoord(ui1)};
        float sL[3], sR[3], L[3], R[3];
        for (int k = 0; k < 3; ++k) {
            // The next column starts from this one's T1 and B1 and repeats the same formula, so
            // neighbouring cells get matching edge points and no gap opens between them.
            sL[k] = (B[k] - T[k]) * h;
            sR[k] = (B1[k] - T1[k]) * h;
            L[k] = T[k];
            R[k] = T1[k];
        }
        float vj = v0;
        for (uint32_t j = 0; j < n && !f.mFull; ++j) {
            float L1[3], R1[3];
            for (int k = 0; k < 3; ++k) {
                L1[k] = j + 1 < n ? T[k] + float(j + 1) * sL[k] : B[k];
                R1[k] = j + 1 < n ? T1[k] + float(j + 1) * sR[k] : B1[k];
            }
            const float vj1 = j + 1 < n ? vj + dv : v1;
            if (visible) {
                const int32_t key = clampBillboardKey(f.mpRecorder, sortKey, L);
                if (key >= 0)
                    if (auto* out = static_cast<PackedPrimVertex*>(takeParticleVertices(f, 128))) {
                        const float* pos[4] = {L, R, L1, R1};
                        const uint16_t rowV[2] = {packTexCoord(vj), packTexCoord(vj1)};
                        for (int c = 0; c < 4; ++c) {
                            out[c] = shared;
                            std::memcpy(out[c].mPos, pos[c], sizeof out[c].mPos);
                            // Bit 0 of the corner number picks left or right and bit 1 picks top
                            // or bottom: corner 2 takes columnU[0] and rowV[1].
                            out[c].mU = columnU[c & 1];
                            out[c].mV = rowV[c >> 1];
                        }
                        recordParticlePrim(f, p, 3, 0, out, 4, 6, key);
                    }
            }
            std::memcpy(L, L1, sizeof L);
            std::memcpy(R, R1, sizeof R);
            vj = vj1;
        }
        std::memcpy(T, T1, sizeof T);
        std::memcpy(B, B1, sizeof B);
        ui = ui1;
    }
}

// Fills the four corners for a moment between the particle's older and newest state. Places and
// sizes blend by the float t, colour and alpha by the integer weight w, where 256 would be the
// full newest value. Normal, tangent and flip byte are written to corner 0 alone, so the caller
// must spread them before packing the other corners.
uint32_t cParticleGenerator::writeBillboardVertices(const ParticleHeader* p, ParticleVertex quad[4],
                                                    const matrix44& m, const BillboardDrawParams& params, float t,
                                                    uint32_t w, const PatternCells* cells) const {
    const auto* o = static_cast<const OrientedParticle*>(p);
    const uint32_t cur = p->newest(), prev = p->older();
    const uint32_t flags = billboardPatternFlags(p->mPattern);
    int16_t rect[4] = {};
    // Without a cell rectangle the texels below come from the scroll data, or failing that cover
    // the texture from 0 to 1.
    const bool hasRect = cells && (p->mFlags & ParticleHeader::FLAG_PATTERN) &&
                         cells->cell(interpolatePatternFrame(&o->mTrack, o->mFrame[prev], o->mFrame[cur], t), rect);
    const float width = o->mExtentA[prev] + (o->mExtentA[cur] - o->mExtentA[prev]) * t;
    const float height = o->mExtentB[prev] + (o->mExtentB[cur] - o->mExtentB[prev]) * t;
    const uint32_t plane = (mDrawConfig >> 20) & 0xF;
    const int32_t pixel[2] = {int32_t(params.mWordA), int32_t(params.mWordB)};
    vector3 corner[4];
    uBaseEffect::buildQuadCorners(corner, (params.mPacked >> 4) & 0xF, plane, pixel, params.mValues, m, width, height,
                                  hasRect ? rect : nullptr, flags);
    uint32_t colour;
    lerpColorE(o, reinterpret_cast<uint8_t*>(&colour), w);
    const int32_t a0 = int32_t(p->mAlpha[prev]), a1 = int32_t(p->mAlpha[cur]);
    // The difference is taken as signed so that a falling alpha works: from 200 to 100 with w =
    // 128 gives 200 + (-12800 >> 8) = 150.
    const uint16_t value = uint16_t(a0 + (((a1 - a0) * int32_t(w)) >> 8));
    for (int k = 0; k < 4; ++k) {
        ParticleVertex& v = quad[k];
        std::memset(&v, 0, sizeof v);
        v.mPos[0] = corner[k].x, v.mPos[1] = corner[k].y, v.mPos[2] = corner[k].z;
        v.mColor = colour;
        v.mAlpha = value;
    }
    if (mDrawFlags & 0x80) {
        vector3 axis;
        getEffectAxisVector(axis, plane);
        // The plane's axis is turned by the upper three rows of m, leaving out the translation,
        // which must not affect a direction.
        setBillboardUnit(quad[0].mNormal, axis.x * m.m[0][0] + axis.y * m.m[1][0] + axis.z * m.m[2][0],
                         axis.x * m.m[0][1] + axis.y * m.m[1][1] + axis.z * m.m[2][1],
                         axis.x * m.m[0][2] + axis.y * m.m[1][2] + axis.z * m.m[2][2]);
        setBillboardUnit(quad[0].mTangent, corner[1].x - corner[0].x, corner[1].y - corner[0].y,
                         corner[1].z - corner[0].z);
        // The sign goes on after the tangent is normalised from the top edge, which runs from
        // corner 0 to corner 1.
        for (int k = 0; k < 3; ++k) quad[0].mTangent[k] *= o->mUSign;
        quad[0].mFlip = o->mFlipV;
    }
    float uL = 0.0f, vT = 0.0f, uR = 1.0f, vB = 1.0f;
    if (hasRect) {
        // Texels become texture fractions: a cell at x = 64, 32 wide, with an inverse width of
        // 1/256 spans 0.25 to 0.375.
        uL = float(rect[0]) * params.mInvWidth, vT = float(rect[1]) * params.mInvHeight;
        uR = float(rect[0] + rect[2]) * params.mInvWidth, vB = float(rect[1] + rect[3]) * params.mInvHeight;
    } else if (o->mUvOffset) {
        // mUvOffset counts bytes from the start of the particle, and 0 means there is no scroll
        // data. The block holds one u, v pair for each of the two states.
        const auto* s = reinterpret_cast<const UvScroll*>(reinterpret_cast<const uint8_t*>(p) + o->mUvOffset);
        uL = s->mUv[2 * prev] + (s->mUv[2 * cur] - s->mUv[2 * prev]) * t;
        vT = s->mUv[2 * prev + 1] + (s->mUv[2 * cur + 1] - s->mUv[2 * prev + 1]) * t;
        uR = uL + 1.0f, vB = vT + 1.0f;
    }
    // Mirroring is done by swapping texel edges. The turn bit 0x1000 is not handled here; it
    // reaches buildQuadCorners through flags.
    if (flags & 0x100) std::swap(uL, uR);
    if (flags & 0x200) std::swap(vT, vB);
    const float uv[4][2] = {{uL, vT}, {uR, vT}, {uL, vB}, {uR, vB}};
    for (int k = 0; k < 4; ++k) quad[k].mU = uv[k][0], quad[k].mV = uv[k][1];
    return flags;
}

// The four entry points share one routine and differ in two choices: whether the second, faded
// form is drawn, and whether size is one number or a scale per axis.
void cParticleGenerator::drawBillboards(cDraw* d) { drawBillboardParticles(d, false); }
void cParticleGenerator::drawBillboardsFaded(cDraw* d) { drawBillboardParticles(d, true); }
void cParticleGenerator::drawAxisScaledBillboards(cDraw* d) { drawBillboardParticles(d, false, true); }
void cParticleGenerator::drawAxisScaledBillboardsFaded(cDraw* d) { drawBillboardParticles(d, true, true); }

// Draws the active list in order. Each particle is blended to time f.mT, given a matrix and turned
// into four vertices, which then go out either as one quad or through submitSubdividedQuad. The
// loop stops early once f.mFull is set.
void cParticleGenerator::drawBillboardParticles(cDraw* d, bool second, bool axisScaled) {
    ParticleDrawFrame f;
    if (!beginDrawFrame(d, second, f)) return;
    const bool normals = (mDrawFlags & 0x80) != 0;
    const uint32_t vertexTag = particle32(12) & 0xFFFF;
    BillboardDrawParams params = {};
    fillParticleDrawParams(&params);
    // mPacked holds several fields: bits 0 to 3 the camera lock, bits 8 to 11 the cuts, bit 16 the
    // multiplication order. For example 0x10302 means lock 2, three cuts and camera first.
    const uint32_t lock = params.mPacked & 0xF, cuts = (params.mPacked >> 8) & 0xF;
    const bool cameraFirst = (params.mPacked & 0x10000) != 0;
    matrix44 camera = kIdentityMatrix;
    float eye[3] = {};
    if (const float* inv = d->getInvViewMatrix()) {
        std::memcpy(&camera, inv, sizeof camera);
        // Row 3 of the inverse view matrix is the camera's position. Without that matrix the eye
        // stays at the origin and the camera at identity.
        eye[0] = camera.m[3][0], eye[1] = camera.m[3][1], eye[2] = camera.m[3][2];
    }
    if (lock) orthonormalizeAxes(camera, lock);
    const rEffectAnim* anim = getPatternAnim();
    PatternCells cells;
    uint32_t cellPattern = UINT32_MAX;
    const float t = f.mT;
    ParticleVertex quad[4];
    ParticleHeader* p = mpActiveHead;
    if (f.mMask) p = findNextDrawnParticle(p, f.mMask);
    for (ParticleHeader* next; p && !f.mFull; p = next) {
        // Fetched before the particle is handled, because the body leaves by continue in several
        // places.
        next = p->mpNext ? findNextDrawnParticle(p->mpNext, f.mMask) : nullptr;
        const auto* o = static_cast<const OrientedParticle*>(p);
        const uint32_t cur = p->newest(), prev = p->older();
        const vector4 at = lerpBillboardVector(p->mPos[prev], p->mPos[cur], t);
        const vector3 pos = {at.x, at.y, at.z, 0.0f};
        int32_t fade = 256;
        // A fade of 256 leaves alpha unchanged; at 0 the particle is skipped before any matrix
        // work.
        if (f.mSecond && (fade = particleViewFade(f, p, pos)) == 0) continue;
        matrix44 m;
        vector4 angles, direction;
        lerpVectorA(o, &angles, t);
        lerpVectorB(o, &direction, t);
        if (axisScaled) {
            vector4 scale;
            lerpScaledVectorC(static_cast<const AxisScaledParticle*>(p), &scale, t);
            buildParticleMatrixByRotation(m, p->mFlags & 0xFFFF, angles, direction, scale);
        } else {
            const float s = p->mSize[prev] + (p->mSize[cur] - p->mSize[prev]) * t;
            buildParticleMatrixByAngle(m, p->mFlags & 0xFFFF, angles, direction, s);
        }
        if (lock) m = cameraFirst ? camera * m : m * camera;
        // Set after the camera product, which would otherwise mix the camera's own translation
        // into the particle's place.
        m.m[3][0] = pos.x, m.m[3][1] = pos.y, m.m[3][2] = pos.z, m.m[3][3] = 1.0f;
        // The cells are looked up again only when the pattern number changes, so a run of
        // particles with the same pattern shares one lookup.
        if (anim && o->mTrack.mUser != cellPattern) {
            cellPattern = o->mTrack.mUser;
            cells = PatternCells::of(anim, cellPattern);
        }
        writeBillboardVertices(p, quad, m, params, t, f.mW, anim ? &cells : nullptr);
        // Only the top byte, the alpha, is scaled: 200 with a fade of 128 becomes 200 * 128 >> 8 =
        // 100.
        if (f.mSecond)
            for (ParticleVertex& v : quad)
                v.mColor = (v.mColor & 0x00FFFFFFu) | (((v.mColor >> 24) * uint32_t(fade)) >> 8 & 0xFF) << 24;
        if (cuts) {
            const float dx = eye[0] - pos.x, dy = eye[1] - pos.y, dz = eye[2] - pos.z;
            // The distance is cut to whole units, so with mWordC at 100 a particle at 99.9 is
            // subdivided and one at 100 is not. A NaN or oversized distance becomes 0x80000000
            // when unsigned and so counts as very far. An mWordC of 0 subdivides at any distance.
            const uint32_t distance = uint32_t(effectTruncate(std::sqrt(dx * dx + dy * dy + dz * dz)));
            if (params.mWordC == 0 || params.mWordC > distance) {
                submitSubdividedQuad(f, p, quad, vertexTag, f.mKey, cuts, normals);
                continue;
            }
        }
        // Tested after the fade, which can bring a small alpha down to 0. This and the key test
        // come before vertices are taken, so a rejected quad uses no space.
        if (!(quad[3].mColor >> 24)) continue;
        const int32_t key = clampBillboardKey(f.mpRecorder, f.mKey, quad[0].mPos);
        if (key < 0) continue;
        auto* out = static_cast<PackedPrimVertex*>(takeParticleVertices(f, 128));
        if (!out) continue;
        for (int k = 0; k < 4; ++k) {
            ParticleVertex v = quad[k];
            // Normal, tangent and the signed byte come from corner 0.
            std::memcpy(v.mNormal, quad[0].mNormal, sizeof v.mNormal);
            std::memcpy(v.mTangent, quad[0].mTangent, sizeof v.mTangent);
            v.mFlip = quad[0].mFlip;
            packBillboardVertex(v, out[k], uint16_t(vertexTag), uint8_t(p->mFlags >> 16), normals);
        }
        recordParticlePrim(f, p, 3, 0, out, 4, 6, key);
    }
}
