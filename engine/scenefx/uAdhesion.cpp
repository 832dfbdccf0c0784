/*
 * Projects textures onto world triangles as decals. A decal record holds textures, colour, state
 * and a texture matrix; clipTriangle cuts a triangle to the projection's square and adds the
 * pieces to a linked list grouped by base texture, which draw walks to queue primitives. Both
 * kinds of record come from fixed pools, so allocBuffers must run first, then allocDecal, the
 * setters and clipTriangle. Textures are best set before clipping, since the grouping is decided
 * when a triangle is listed. The synchro form adds a link to an owner and ends with it.
 */
#include "engine/scenefx/uAdhesion.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxMatrixOps.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxVectorOps.h"
#include "engine/render/cDraw.h"
#include "engine/render/cPrim.h"
#include "engine/scene/sPrimitive.h"

#include <cmath>
#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(uAdhesion, cUnit)
KX_IMPLEMENT_CLASS_FLAGS(uSynchroAdhesion, uAdhesion, "uSynchroAdhesion", KxDTI::FLAG_HIDDEN)

namespace {

// (x, y, z, 1) x m, all four results.
void ad_mul4(const float p[4], const matrix44& m, float out[4]) {
    // Points are row vectors: translation sits in row 3 of the matrix, and column 3 yields the w
    // that callers divide by.
    for (int c = 0; c < 4; ++c) out[c] = p[0] * m.m[0][c] + p[1] * m.m[1][c] + p[2] * m.m[2][c] + p[3] * m.m[3][c];
}

// The general inverse by cofactors; the identity for a determinant of 0.
void ad_invertOrIdentity(const matrix44& a, matrix44* out) { inverseByCofactors(&out->m[0][0], &a.m[0][0]); }

// A clip-space point back to world space; false when w is too small to divide by.
bool ad_unproject(const matrix44& inv, float x, float y, float z, vector3* out) {
    const float p[4] = {x, y, z, 1.0f};
    float q[4];
    ad_mul4(p, inv, q);
    // The negated comparison also refuses a NaN w, which a plain "less than" test would let
    // through.
    if (!(std::fabs(q[3]) >= kNormaliseEpsilon)) return false;
    *out = {q[0] / q[3], q[1] / q[3], q[2] / q[3], 0.0f};
    return true;
}

// The working polygon: duplicate points are dropped (edges through a
// corner add the same point twice) and it never passes its room.
struct ad_Polygon {
    vector3 p[uAdhesion::kPolygonPoints];
    uint32_t n = 0;
    // Points count as equal when they differ by at most 1e-6 on each axis. A point arriving when
    // the array is full is dropped silently.
    void add(const vector3& v) {
        if (n >= uAdhesion::kPolygonPoints) return;
        for (uint32_t i = 0; i < n; ++i)
            if (std::fabs(p[i].x - v.x) <= 1e-6f && std::fabs(p[i].y - v.y) <= 1e-6f && std::fabs(p[i].z - v.z) <= 1e-6f)
                return;
        p[n++] = v;
    }
};

// Maps -1..1 to a byte: -1 gives 0.5 and packs to 0, 0 packs to 128, and 1 gives 255.5, held at
// 255. NaN fails the first test and packs to 0.
uint8_t ad_packUnit(float c) {
    const float v = c * 127.5f + 128.0f;
    if (!(v >= 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return uint8_t(v);
}

// u and v x 4096 held in the 16-bit range (a float beyond it cannot convert).
int16_t ad_packTexel(float t) {
    // A coordinate of 0.5 becomes 2048 and 1 becomes 4096, so the range ends just below 8: a
    // coordinate of 8 would be 32768 and is held at 32767. NaN becomes 0.
    const float v = t * 4096.0f;
    if (!(v == v)) return 0;
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return int16_t(v);
}

} // namespace

uAdhesion::uAdhesion() { mDrawMode = 7; }

uAdhesion::~uAdhesion() { freeBuffers(); }

void uAdhesion::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    if (list) list->addField(this, PT_U32, "mLightGroup", &mLightGroup);
}

// ---- pools ----

bool uAdhesion::allocBuffers(uint32_t decals, uint32_t triangles) {
    // A second call discards the earlier pools with all their decals and triangles. A count of 0
    // leaves that pool null, and its alloc method then returns -1.
    freeBuffers();
    KxAllocator* a = DTI.getAllocator();
    if (!a) return false;
    auto fail = [&] {
        freeBuffers();
        return false;
    };
    if (decals) {
        if (decals > (1u << 24)) return fail();
        mpDecals = static_cast<Decal*>(a->alloc(sizeof(Decal) * decals, 16));
        mppDecalFree = static_cast<Decal**>(a->alloc(sizeof(Decal*) * decals, 16));
        if (!mpDecals || !mppDecalFree) return fail();
        // Zeroed records start with a zero texture matrix, which gives w = 0, so draw skips a
        // decal's triangles until setProjection has filled it in.
        std::memset(static_cast<void*>(mpDecals), 0, sizeof(Decal) * decals);
        mDecalCapacity = decals;
    }
    if (triangles) {
        if (triangles > (1u << 24)) return fail();
        mpTriangles = static_cast<Triangle*>(a->alloc(sizeof(Triangle) * triangles, 16));
        mppTriangleFree = static_cast<Triangle**>(a->alloc(sizeof(Triangle*) * triangles, 16));
        if (!mpTriangles || !mppTriangleFree) return fail();
        std::memset(static_cast<void*>(mpTriangles), 0, sizeof(Triangle) * triangles);
        mTriangleCapacity = triangles;
    }
    resetAll();
    return true;
}

// Can be called repeatedly, since each pointer is nulled after its release. The decals' texture
// pointers are not released: setTextures stores them plainly, so the caller must keep the textures
// alive while decals use them.
void uAdhesion::freeBuffers() {
    KxAllocator* a = DTI.getAllocator();
    if (a) {
        if (mpDecals) a->free(mpDecals);
        if (mppDecalFree) a->free(mppDecalFree);
        if (mpTriangles) a->free(mpTriangles);
        if (mppTriangleFree) a->free(mppTriangleFree);
    }
    mpDecals = nullptr;
    mppDecalFree = mppDecalTop = nullptr;
    mpTriangles = nullptr;
    mppTriangleFree = mppTriangleTop = nullptr;
    mpTriangleHead = nullptr;
    mDecalCapacity = mTriangleCapacity = 0;
}

uint32_t uAdhesion::resetAll() {
    mppDecalTop = mppDecalFree;
    // Popped from the top: record 0 comes first.
    for (uint32_t i = mDecalCapacity; i-- > 0;) *mppDecalTop++ = &mpDecals[i];
    // The triangles must go together with the decals, because each listed triangle points at a
    // decal record that may now be handed out again.
    resetTriangles();
    return mDecalCapacity;
}

// Empties the triangle list while the decals keep their settings. Old contents stay in the
// records; allocTriangle and clipTriangle overwrite them on reuse.
uint32_t uAdhesion::resetTriangles() {
    mppTriangleTop = mppTriangleFree;
    for (uint32_t i = mTriangleCapacity; i-- > 0;) *mppTriangleTop++ = &mpTriangles[i];
    mpTriangleHead = nullptr;
    return mTriangleCapacity;
}

// Pops a record and gives it defaults, or returns -1 when the pool is empty. The texture matrix is
// not among the defaults, so setProjection has to run before the decal is drawn.
int32_t uAdhesion::allocDecal() {
    if (!mpDecals || mppDecalTop == mppDecalFree) return -1;
    Decal* d = *--mppDecalTop;
    d->mpBaseTexture = d->mpSecondTexture = d->mpThirdTexture = nullptr;
    d->mColor = 0xFFFFFFFFu;
    d->mUv0 = {0.0f, 0.0f};
    d->mUv1 = {1.0f, 1.0f};
    d->mThirdParams[0] = 0.0f, d->mThirdParams[1] = 0.0f, d->mThirdParams[2] = 5.0f;
    // The upper 16 bits are the field setShaderValue writes, here 256. The byte of setShaderByte
    // and the two normal map bits start at 0.
    d->mFlags = 256u << 16;
    d->mShaderWord = 0;
    d->mStateWord0 = 0x03800020u;
    d->mStateWord1 = 0x80u;
    d->mThirdScale = 0.0f, d->mThirdMode = 0, d->mThirdSteps = 0;
    return int32_t(d - mpDecals);
}

// Checks the decal before popping, so a bad index costs no record. The caller must fill in the
// vertices, normal and tangent of the triangle it gets.
int32_t uAdhesion::allocTriangle(int32_t decal) {
    if (!mpTriangles || mppTriangleTop == mppTriangleFree || !validDecal(decal)) return -1;
    Triangle* t = *--mppTriangleTop;
    Decal* d = &mpDecals[decal];
    t->mpDecal = d;
    // Grouped by (base texture, decal record), ascending; a decal already
    // listed takes the new triangle right after its first one.
    const auto key = [](const Decal* x) { return reinterpret_cast<uintptr_t>(x->mpBaseTexture); };
    Triangle* prev = nullptr;
    Triangle* at = mpTriangleHead;
    // Finds the neighbours of the new triangle. With A1, A2 (decal A) and B1 listed, a new
    // triangle of A lands between A1 and A2. For equal textures the records' addresses, which
    // follow their pool index, decide the order. The walk is linear in the number of listed
    // triangles.
    while (at) {
        if (at->mpDecal == d) {
            prev = at;
            at = at->mpNext;
            break;
        }
        const uintptr_t ka = key(at->mpDecal), kd = key(d);
        if (ka > kd || (ka == kd && at->mpDecal > d)) break;
        prev = at;
        at = at->mpNext;
    }
    t->mpPrev = prev;
    t->mpNext = at;
    // Without a previous triangle the new one is the head, which is also how an empty list gets
    // its first entry.
    if (prev) prev->mpNext = t;
    else mpTriangleHead = t;
    if (at) at->mpPrev = t;
    return int32_t(t - mpTriangles);
}

// ---- setters ----

void uAdhesion::setUvRect(int32_t i, const vector2& uv0, const vector2& uv1) {
    if (!validDecal(i)) return;
    mpDecals[i].mUv0 = uv0;
    mpDecals[i].mUv1 = uv1;
}

void uAdhesion::setTextures(int32_t i, rTexture* base, rTexture* second, rTexture* third) {
    if (!validDecal(i)) return;
    Decal& d = mpDecals[i];
    d.mpBaseTexture = base, d.mpSecondTexture = second, d.mpThirdTexture = third;
    d.mStateWord0 &= ~0xC0000000u;
    // Bit 0x80 of the second state word follows whether there is a second texture. setStateWords
    // overwrites the whole word, so whichever of the two runs last decides this bit.
    d.mStateWord1 = second ? d.mStateWord1 | 0x80u : d.mStateWord1 & ~0x80u;
}

void uAdhesion::setColor(int32_t i, uint32_t color) {
    if (validDecal(i)) mpDecals[i].mColor = color;
}

// Only the lowest bit of each argument counts. writeVertex reads them: bit 5 changes the fourth
// normal byte from 128 to 129, bit 6 negates the tangent.
void uAdhesion::setNormalMapFlags(int32_t i, uint32_t normalMarker, uint32_t tangentFlip) {
    if (!validDecal(i)) return;
    uint32_t& f = mpDecals[i].mFlags;
    f = (f & ~0x60u) | (normalMarker & 1) << 5 | (tangentFlip & 1) << 6;
}

void uAdhesion::setThirdTextureParams(int32_t i, float scale, uint32_t mode, float steps, float p0, float p1,
                                      float p2) {
    if (!validDecal(i)) return;
    Decal& d = mpDecals[i];
    d.mThirdParams[0] = p0, d.mThirdParams[1] = p1, d.mThirdParams[2] = p2;
    d.mThirdScale = scale;
    d.mThirdMode = mode > 3 ? 3 : mode;
    // Truncates toward zero, so 2.9 becomes 2. NaN and values too large for a 32-bit integer
    // become 0, as converting them is undefined; 2147483520 is the largest float below 2 to the
    // 31st.
    d.mThirdSteps = steps == steps && std::fabs(steps) < 2147483520.0f ? int32_t(steps) : 0;
}

void uAdhesion::setStateWords(int32_t i, uint32_t word0, uint32_t word1) {
    if (!validDecal(i)) return;
    mpDecals[i].mStateWord0 = word0;
    mpDecals[i].mStateWord1 = word1;
}

void uAdhesion::setShaderValue(int32_t i, uint16_t value) {
    if (validDecal(i)) mpDecals[i].mFlags = (mpDecals[i].mFlags & 0xFFFFu) | uint32_t(value) << 16;
}

void uAdhesion::setShaderByte(int32_t i, uint8_t value) {
    if (validDecal(i)) mpDecals[i].mFlags = (mpDecals[i].mFlags & ~0xFF00u) | uint32_t(value) << 8;
}

void uAdhesion::setShaderWord(int32_t i, int32_t value) {
    if (validDecal(i)) mpDecals[i].mShaderWord = value;
}

void uAdhesion::setProjection(int32_t i, const matrix44& m, const vector3& direction) {
    if (!validDecal(i)) return;
    // Clip space to texture space: x' = (x + w) / 2, y' = (w - y) / 2.
    matrix44 b = {};
    // After the division by w, clip point (-1, 1) lands on texture place (0, 0) and (1, -1) on (1,
    // 1). Passing clipTriangle the same m makes the cut edges fall on the borders of the decal's
    // uv rectangle.
    b.m[0][0] = 0.5f;
    b.m[1][1] = -0.5f;
    b.m[2][2] = 1.0f;
    b.m[3][0] = 0.5f, b.m[3][1] = 0.5f, b.m[3][3] = 1.0f;
    mpDecals[i].mTexMatrix = m * b;
    (void)direction;   // the drawing does not use it
}

// ---- geometry ----

uint32_t uAdhesion::clipPolygon(const matrix44& M, const vector4& v0, const vector4& v1, const vector4& v2,
                                vector3* out16, matrix44* inverse) {
    // Collects three kinds of points: vertices inside the square, edge crossings with its sides,
    // and square corners covered by the triangle. Only x and y are clipped, not depth. The points
    // come out in no outline order, so clipTriangle has to sort them. The inverse is written even
    // when no point remains.
    ad_invertOrIdentity(M, inverse);
    const vector3 world[3] = {{v0.x, v0.y, v0.z, 0.0f}, {v1.x, v1.y, v1.z, 0.0f}, {v2.x, v2.y, v2.z, 0.0f}};
    float px[3], py[3], pz[3];
    bool inside[3], valid[3];
    uint32_t insideCount = 0;
    ad_Polygon poly;
    for (int i = 0; i < 3; ++i) {
        const float p[4] = {world[i].x, world[i].y, world[i].z, 1.0f};
        float q[4];
        ad_mul4(p, M, q);
        // A vertex on the eye plane has no projected place: it is outside.
        valid[i] = std::fabs(q[3]) >= kNormaliseEpsilon;
        if (valid[i]) px[i] = q[0] / q[3], py[i] = q[1] / q[3], pz[i] = q[2] / q[3];
        else px[i] = py[i] = pz[i] = 0.0f;
        inside[i] = valid[i] && std::fabs(px[i]) <= 1.0f && std::fabs(py[i]) <= 1.0f;
        if (inside[i]) {
            poly.add(world[i]);
            ++insideCount;
            // Only the projected copy is pulled in, after the exact world point was added. It puts
            // a vertex on the border strictly inside the square for the edge and corner tests
            // below.
            px[i] = std::fmin(std::fmax(px[i], -0.9999f), 0.9999f);
            py[i] = std::fmin(std::fmax(py[i], -0.9999f), 0.9999f);
        }
    }
    // With all three vertices inside, the triangle is already the whole polygon, as the square is
    // convex.
    if (insideCount < 3) {
        for (int i = 0; i < 3; ++i) {
            const int j = (i + 1) % 3;
            if (!valid[i] || !valid[j]) continue;
            const float dx = px[j] - px[i], dy = py[j] - py[i];
            const vector3 e = kxv::sub(world[j], world[i]);
            auto at = [&](float t) {
                return vector3{world[i].x + t * e.x, world[i].y + t * e.y, world[i].z + t * e.z, 0.0f};
            };
            if (std::fabs(dx) > 0.0001f)
                for (float line : {1.0f, -1.0f}) {
                    const float t = (line - px[i]) / dx;
                    if (t >= 0.0f && t <= 1.0f && std::fabs(py[i] + t * dy) <= 1.0f) poly.add(at(t));
                }
            if (std::fabs(dy) > 0.0001f)
                for (float line : {1.0f, -1.0f}) {
                    const float t = (line - py[i]) / dy;
                    if (t >= 0.0f && t <= 1.0f && std::fabs(px[i] + t * dx) <= 1.0f) poly.add(at(t));
                }
        }
        if (valid[0] && valid[1] && valid[2]) {
            // The plane through the projected vertices gives a corner's depth.
            const vector3 a = {px[1] - px[0], py[1] - py[0], pz[1] - pz[0], 0.0f};
            const vector3 b = {px[2] - px[0], py[2] - py[0], pz[2] - pz[0], 0.0f};
            const vector3 n = kxv::cross(a, b);
            const float d = -(n.x * px[0] + n.y * py[0] + n.z * pz[0]);
            auto edge = [&](int i, float x, float y) {
                const int j = (i + 1) % 3;
                return (px[j] - px[i]) * (y - py[i]) - (py[j] - py[i]) * (x - px[i]);
            };
            static const float kCorners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
            for (const auto& c : kCorners) {
                // A corner is covered when all three edge values share a sign, which works for
                // either winding. A corner exactly on an edge gives 0 and is left to the crossing
                // tests above.
                const float e0 = edge(0, c[0], c[1]);
                if (!(e0 * edge(1, c[0], c[1]) > 0.0f) || !(e0 * edge(2, c[0], c[1]) > 0.0f)) continue;
                // An edge-on triangle (c = 0) gives the corner no depth.
                if (n.z == 0.0f) continue;
                const float z = -(n.x * c[0] + n.y * c[1] + d) / n.z;
                vector3 w;
                if (ad_unproject(*inverse, c[0], c[1], z, &w)) poly.add(w);
            }
        }
    }
    for (uint32_t i = 0; i < poly.n; ++i) out16[i] = poly.p[i];
    return poly.n;
}

// Clips the triangle and stores the result as a fan, each point shifted by s along N. False means
// a bad decal index or too few free triangles, with nothing added; a triangle wholly outside the
// square returns true.
bool uAdhesion::clipTriangle(int32_t decal, const matrix44& M, const vector4& v0, const vector4& v1,
                             const vector4& v2, const vector3& N, float s) {
    if (!validDecal(decal)) return false;
    vector3 p[kPolygonPoints];
    matrix44 inv;
    const uint32_t n = clipPolygon(M, v0, v1, v2, p, &inv);
    vector3 t1, t0;
    vector3 T = {0.0f, 0.0f, 0.0f, 0.0f};
    // The tangent is the world direction from the projection's centre toward its right side at
    // depth 0.5, the way u grows. It stays zero when either point cannot be unprojected.
    if (ad_unproject(inv, 1.0f, 0.0f, 0.5f, &t1) && ad_unproject(inv, 0.0f, 0.0f, 0.5f, &t0)) T = kxv::unit(kxv::sub(t1, t0));
    // Asks for n free triangles although the fan needs n - 2, so a polygon of 5 points needs 5
    // free for its 3 triangles. The fan below therefore does not run out halfway.
    if (n > getFreeTriangleCount()) return false;
    if (n < 3) return true;
    // Fan order: each pair votes for the point that comes later around N.
    uint32_t count[kPolygonPoints] = {};
    // Sorts without computing angles. With N = +z and points (0,0), (1,0), (1,1), (0,1), the last
    // three get 2, 1 and 0 votes. Ascending order is then (0,1), (1,1), (1,0), clockwise seen from
    // the tip of N.
    for (uint32_t k = 1; k < n; ++k)
        for (uint32_t j = k + 1; j < n; ++j) {
            const vector3 e = kxv::sub(p[k], p[0]), f = kxv::sub(p[j], p[0]);
            if (kxv::dot(N, kxv::cross(e, f)) <= 0.0f) ++count[j];
            else ++count[k];
        }
    // A bubble sort that moves counts and points together. p[0] stays put as the fan's centre, so
    // n - 1 points need n - 2 passes.
    for (uint32_t pass = 0; pass + 2 < n; ++pass)
        for (uint32_t i = 1; i + 1 < n; ++i)
            if (count[i] > count[i + 1]) {
                std::swap(count[i], count[i + 1]);
                std::swap(p[i], p[i + 1]);
            }
    auto out = [&](const vector3& v) { return vector4{v.x + s * N.x, v.y + s * N.y, v.z + s * N.z, 0.0f}; };
    for (uint32_t k = 1; k + 1 < n; ++k) {
        const int32_t ti = allocTriangle(decal);
        if (ti < 0) continue;
        Triangle& t = mpTriangles[ti];
        t.mVertex[0] = out(p[0]);
        t.mVertex[1] = out(p[k]);
        t.mVertex[2] = out(p[k + 1]);
        t.mNormal = {N.x, N.y, N.z, 0.0f};
        t.mTangent = T;
    }
    return true;
}

// Turns P about the crease between the two planes, by the rotation that takes normal B to normal
// A. With plane A at x = 0 (normal +x), B's normal +z and P = (2, 0, 0), Q is the origin and the
// result is (0, 0, -2): still two units from the crease, now on plane A. planeA.w is used against
// the unit normal, so the plane must come normalised.
void uAdhesion::foldPoint(vector4* out, const vector4& planeA, const vector3& normalB, const vector3& P) {
    const vector3 nA = kxv::unit({planeA.x, planeA.y, planeA.z, 0.0f});
    const vector3 nB = kxv::unit(normalB);
    const float c = kxv::dot(nA, nB);
    const float dn = kxv::dot(kxv::cross(nB, kxv::cross(nB, nA)), nA);
    // Parallel planes have no line to fold about.
    if (c > 0.9999f || c < -0.9999f || dn == 0.0f) {
        *out = {P.x, P.y, P.z, 0.0f};
        return;
    }
    const vector3 K = kxv::cross(nB, nA);
    const vector3 D = kxv::cross(nB, K);
    // Slides P within plane B's direction, at right angles to the crease, until it meets plane A.
    // The divisor is the dn tested above, so it is not zero here.
    const float t = -(kxv::dot(P, nA) + planeA.w) / kxv::dot(D, nA);
    const vector3 Q = {P.x + t * D.x, P.y + t * D.y, P.z + t * D.z, 0.0f};
    const vector3 k = kxv::unit(K);
    // Half the angle, because u and w form a unit quaternion. The early return keeps c within the
    // domain of acos.
    const float half = 0.5f * std::acos(c);
    const float sh = std::sin(half), w = std::cos(half);
    const vector3 u = {k.x * sh, k.y * sh, k.z * sh, 0.0f};
    const vector3 v = kxv::sub(P, Q);
    // v + 2w (u x v) + 2 u x (u x v)
    const vector3 uv = kxv::cross(u, v), uuv = kxv::cross(u, uv);
    *out = {Q.x + v.x + 2.0f * (w * uv.x + uuv.x), Q.y + v.y + 2.0f * (w * uv.y + uuv.y),
            Q.z + v.z + 2.0f * (w * uv.z + uuv.z), 0.0f};
}

// ---- drawing ----

void uAdhesion::writeVertex(PrimBufferVertex* o, const Decal& d, const Triangle& t, uint32_t corner) {
    const vector4& v = t.mVertex[corner];
    const float p[4] = {v.x, v.y, v.z, 1.0f};
    float q[4];
    ad_mul4(p, d.mTexMatrix, q);
    // The projected place is scaled into the decal's uv rectangle: with u running from 0.5 to 1,
    // place 0.5 becomes 0.75. draw has already dropped triangles with a w of 0, so the division is
    // defined.
    const float u = q[0] / q[3] * (d.mUv1.x - d.mUv0.x) + d.mUv0.x;
    const float w = q[1] / q[3] * (d.mUv1.y - d.mUv0.y) + d.mUv0.y;
    o->mX = v.x, o->mY = v.y, o->mZ = v.z;
    o->mColor = d.mColor;
    o->mU = ad_packTexel(u);
    o->mV = ad_packTexel(w);
    o->mWord0 = uint16_t(uint32_t(d.mShaderWord) & 0xFFFF);
    // Shifts the unsigned value down by half its range, wrapping in 16 bits: 256 is stored as
    // 0x8100.
    o->mWord1 = uint16_t(d.shaderValue() - 32768u);
    const float flip = (d.mFlags & 0x40) ? -1.0f : 1.0f;
    uint8_t b[8];
    b[0] = ad_packUnit(t.mNormal.x), b[1] = ad_packUnit(t.mNormal.y), b[2] = ad_packUnit(t.mNormal.z);
    b[3] = (d.mFlags & 0x20) ? 129 : 128;
    b[4] = ad_packUnit(flip * t.mTangent.x), b[5] = ad_packUnit(flip * t.mTangent.y), b[6] = ad_packUnit(flip * t.mTangent.z);
    b[7] = uint8_t(d.shaderByte());
    std::memcpy(o->mExtra, b, 8);
}

// Queues the listed triangles in list order and counts those accepted in mLastDrawn. The count is
// cleared first, so an early return reports 0.
void uAdhesion::draw(cDraw* context) {
    mLastDrawn = 0;
    if (!mpTriangleHead || !context) return;
    sPrimitive* prims = IPrimitive();
    cPrim* r = prims ? prims->beginPrim(context, 14, this) : nullptr;
    if (!r) return;
    PrimBatchData data = {};
    if (mColorParamEnabled) {
        // Without command space mpRecord31 stays null and drawing goes on without the colour
        // block.
        if (auto* block = static_cast<float*>(context->takeCommandSpace(32))) {
            block[0] = mColorParamX, block[1] = mColorParamY;
            // Copies the bits of the word into the float slot; an assignment would convert its
            // value.
            std::memcpy(&block[2], &mColorParamWord, 4);
            block[3] = mColorParamWeights.x, block[4] = mColorParamWeights.y, block[5] = mColorParamWeights.z;
            block[6] = block[7] = 0.0f;
            data.mpRecord31 = reinterpret_cast<const uint32_t*>(block);
        }
    }
    for (const Triangle* t = mpTriangleHead; t; t = t->mpNext) {
        const Decal& d = *t->mpDecal;
        // The lighting query rides with the first vertex.
        data.mPoint[0] = t->mVertex[0].x, data.mPoint[1] = t->mVertex[0].y, data.mPoint[2] = t->mVertex[0].z;
        data.mLightGroup = mLightGroup;
        // data is shared by the whole loop, so without this reset a decal with no third texture
        // would carry the vector of the one before it.
        data.mpVector16 = nullptr;
        if (d.mpThirdTexture)
            if (auto* third = static_cast<float*>(context->takeCommandSpace(16))) {
                third[0] = d.mThirdParams[0], third[1] = d.mThirdParams[1], third[2] = d.mThirdParams[2];
                third[3] = 0.0f;
                data.mpVector16 = third;
            }
        r->setConstants(data);
        r->setTexture(d.mpBaseTexture, d.mpSecondTexture, d.mpThirdTexture, nullptr);
        // A colour whose top byte is 0 queues nothing.
        if ((d.mColor >> 24) == 0) continue;
        // A vertex on the decal's eye plane has no texture place.
        bool placed = true;
        for (uint32_t c = 0; c < 3 && placed; ++c) {
            const vector4& v = t->mVertex[c];
            // The same w that writeVertex computes through column 3. One vertex with w = 0 drops
            // the whole triangle.
            const float w = v.x * d.mTexMatrix.m[0][3] + v.y * d.mTexMatrix.m[1][3] + v.z * d.mTexMatrix.m[2][3] +
                            d.mTexMatrix.m[3][3];
            placed = w != 0.0f;
        }
        if (!placed) continue;
        const float at[3] = {t->mVertex[0].x, t->mVertex[0].y, t->mVertex[0].z};
        // One key, taken from the first vertex, serves the whole triangle; a negative key drops
        // it.
        const int32_t key = r->getDepthSortKey(at);
        if (key < 0) continue;
        PrimBufferVertex v[3];
        for (uint32_t c = 0; c < 3; ++c) writeVertex(&v[c], d, *t, c);
        // Replaces the handle field in bits 16 to 25, clears bits 2 to 4 and the top two, and sets
        // the lowest two. The default word 0x03800020 with handle 5 gives 0x00050023. The handle
        // is read after this triangle's setTexture call, an order to keep.
        const uint32_t material = (d.mStateWord0 & ~(0xC0000000u | 0x1Cu | 0x03FF0000u)) |
                                  (r->mTexHandle & 0x3FF) << 16 | 3u;
        if (r->queue(material, d.mStateWord1, key, v, 3, 6)) ++mLastDrawn;
    }
}

// ---- the synchro form ----

void uSynchroAdhesion::moveAfter() {
    // Once the owner is gone the unit kills itself and returns before visibility is synchronised
    // with it.
    if (!mLink.isOwnerAlive()) {
        kill();
        return;
    }
    mLink.syncVisibility(this);
}

// Stores the source's draw mode and view mask in the link, leaving this unit's own fields alone.
// Bit 0x10 of the mode is dropped, so 0x17 is kept as 0x07. A null source leaves the link as it
// was.
void uSynchroAdhesion::copyDrawState(const cUnit* source) {
    if (!source) return;
    mLink.mDrawMode = uint16_t(source->mDrawMode & ~0x10u);
    mLink.mViewMask = uint16_t(source->getDrawView());
}
