/*
 * Builds the view and projection matrices that shadow maps are rendered with, and the map
 * transforms, blur kernels and map sizes that go with them. The functions share no state: each
 * takes plain values and writes its results through references. The camera builders work out a
 * basis from the light direction, place an eye towards the light and fit a projection round the
 * area to cover. When the input gives no usable matrix they return false through stop, so a caller
 * has to test the result before using the map. Matrices take row vectors, so in A * B the
 * transform A applies first.
 */
#include "engine/light/ShadowMath.h"

#include "engine/core/KxMatrixOps.h"
#include "engine/core/KxVectorOps.h"

#include <cfloat>
#include <cmath>

namespace shadowmath {

namespace {

// Keeps w after a transform, which the perspective divides and the depth tests need.
struct p4 {
    float x, y, z, w;
};

p4 mul4(const p4& p, const matrix44& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + p.w * m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + p.w * m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + p.w * m.m[3][2],
            p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + p.w * m.m[3][3]};
}

// The point p (w 1) through m, divided by w (factor 0 for a w of exactly 0).
vector3 project(const vector3& p, const matrix44& m) {
    const p4 q = mul4({p.x, p.y, p.z, 1.0f}, m);
    const float k = q.w == 0.0f ? 0.0f : 1.0f / q.w;
    return {q.x * k, q.y * k, q.z * k, 0.0f};
}

// Nothing is tested here; the callers check the corners or matrices computed from the result for
// inf and NaN.
matrix44 inverse(const matrix44& m) {
    matrix44 r;
    inverseByCofactors(&r.m[0][0], &m.m[0][0]);
    return r;
}

vector3 lerp(const vector3& a, const vector3& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
}

bool finite3(const vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A stopped shadow leaves identities, never a half-built matrix.
bool stop(matrix44& a, matrix44& b) {
    // Returns false so that a failing builder can reset its outputs and leave in one statement.
    a.setIdentity();
    b.setIdentity();
    return false;
}

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

} // namespace

bool finite(const matrix44& m) {
    for (const auto& row : m.m)
        for (float v : row)
            if (!std::isfinite(v)) return false;
    return true;
}

// Fits an orthographic light box round slice i of n of the camera's view range. The slice's
// corners are boxed in view space, a sphere is put round that box, and its centre is snapped to
// whole texels in the light's plane so that shadow edges do not crawl as the camera moves.
bool fitCascade(const matrix44& view, const matrix44& proj, float nearDist, const CascadeParams& p, uint32_t i,
                uint32_t n, matrix44& outView, matrix44& outProj, vector3* outCorners, CascadeFit* info) {
    // Light basis: R and B snap, B is up.
    // The travel as a unit: the box's depth, the eye's distance and the
    // centre's place along the light are lengths along it (a stored
    // direction such as a light's (0.4, -1, 0.6) would move the box off its
    // slice).
    const vector3 d = kxv::unit({-p.lightDir.x, -p.lightDir.y, -p.lightDir.z, 0.0f});
    // The helper axis must not be parallel to d. For a light straight overhead d is (0, -1, 0), so
    // the z axis is taken, giving R = (-1, 0, 0) and B = (0, 0, 1).
    const vector3 h = std::fabs(d.y) > std::fabs(d.z) ? kxv::make(0, 0, 1) : kxv::make(0, 1, 0);
    const vector3 dh = kxv::cross(d, h);
    if (!(floatSqrt(kxv::lengthSq(dh)) >= kNormaliseEpsilon)) return stop(outView, outProj);   // no light direction
    const vector3 R = kxv::unit(dh);
    const vector3 B = kxv::unit(kxv::cross(R, d));

    const matrix44 invProj = inverse(proj);
    const matrix44 invView = inverse(view);

    const float nearZ = nearDist;
    // Reads the far distance back from the projection: the point at depth 1 is taken into view
    // space, where the camera looks along -z, hence the minus sign.
    const p4 q = mul4({0, 0, 1, 1}, invProj);
    float farZ = q.w == 0.0f ? INFINITY : -q.z / q.w;
    float ratio = 1.0f;
    // Shadows stop at viewDistance. With a far plane at 1000 and a view distance of 100 the ratio
    // is 0.1, and the far corners below move to a tenth of the way from their near corners.
    if (farZ > p.viewDistance) {
        ratio = p.viewDistance / farZ;
        farZ = p.viewDistance;
    }
    // The log split needs 0 < near < far.
    if (!(nearZ > 0.0f) || !(farZ > nearZ) || !std::isfinite(farZ) || n == 0) return stop(outView, outProj);

    // Corners 0 to 3 lie on the near plane and 4 to 7 on the far plane in the same x, y order, so
    // k and k + 4 are the ends of one frustum edge. The interpolation below depends on that
    // pairing.
    static constexpr float kClip[8][3] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0},
                                          {-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1}};
    vector3 c8[8];
    for (int k = 0; k < 8; ++k) {
        c8[k] = project({kClip[k][0], kClip[k][1], kClip[k][2], 0.0f}, invProj);
        if (!finite3(c8[k])) return stop(outView, outProj);
    }
    if (ratio < 1.0f)
        for (int k = 0; k < 4; ++k) c8[k + 4] = lerp(c8[k], c8[k + 4], ratio);

    float split[2], s[2];
    const float t[2] = {float(i) / float(n), float(i + 1) / float(n)};
    const float range = farZ - nearZ;
    for (int j = 0; j < 2; ++j) {
        // Blends a logarithmic split with an even one; a distribution of 0 is fully logarithmic
        // and 1 fully even. With near 1, far 100 and t 0.5 they give 10 and 50.5, so a
        // distribution of 0.5 puts the split at 30.25 and s at 29.25 / 99, about 0.295. The end of
        // slice i has the same t as the start of slice i + 1, so slices meet without a gap.
        const float lg = nearZ * float(std::pow(double(farZ / nearZ), double(t[j])));
        const float un = nearZ + range * t[j];
        split[j] = lg + (un - lg) * p.distribution;
        s[j] = clamp01((split[j] - nearZ) / range);
    }

    vector3 mn = {FLT_MAX, FLT_MAX, FLT_MAX, 0}, mx = {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0};
    for (int k = 0; k < 4; ++k) {
        for (float sj : s) {
            const vector3 v = lerp(c8[k], c8[k + 4], sj);
            mn = {std::fmin(mn.x, v.x), std::fmin(mn.y, v.y), std::fmin(mn.z, v.z), 0};
            mx = {std::fmax(mx.x, v.x), std::fmax(mx.y, v.y), std::fmax(mx.z, v.z), 0};
        }
    }
    const vector3 c = {(mn.x + mx.x) / 2.0f, (mn.y + mx.y) / 2.0f, (mn.z + mx.z) / 2.0f, 0.0f};
    // The radius is half the diagonal of a box in view space, so it depends on the projection and
    // the splits but not on where the camera looks. That keeps the texel size constant while the
    // camera turns, which the snapping needs.
    const float r = floatSqrt(kxv::lengthSq(kxv::sub(mx, c)));
    if (!(r > 0.0f)) return stop(outView, outProj);   // a slice of no extent

    // The centre is a point: its w is 1 through the inverse view.
    const vector3 C = project(c, invView);

    const float half = float(p.mapSize) / 2.0f;
    // The map spans 2r, so one texel is r / half. A map size of 0 makes this infinite and is
    // stopped below.
    const float texelSize = r / half;
    const float texelsPerUnit = half / r;
    if (!std::isfinite(texelSize) || !(texelsPerUnit > 0.0f) || !std::isfinite(texelsPerUnit))
        return stop(outView, outProj);   // no map edge to snap to
    // With r 10 and a map of 1024, a texel is 0.01953125 units and there are 51.2 to a unit. A
    // centre at 3.3 is 168.96 texels, goes up to 169 and lands at 3.30078125.
    const float snapB = float(std::ceil(double(kxv::dot(C, B) * texelsPerUnit))) * texelSize;
    const float snapR = float(std::ceil(double(kxv::dot(C, R) * texelsPerUnit))) * texelSize;
    // The place along the light is put back unsnapped, as it changes depth only and not which
    // texel a point falls in.
    const vector3 Cs = kxv::add(kxv::add(kxv::scale(d, kxv::dot(C, d)), kxv::scale(R, snapR)), kxv::scale(B, snapB));

    // How far the box reaches past the centre. Type 1 stops at the slice's sphere; the others use
    // the distance to a far corner of the whole view range.
    const float extra = p.mapType == 1 ? r : floatSqrt(kxv::lengthSq(kxv::sub(c, c8[4])));
    // The eye stands backDistance in front of the sphere, so casters between it and the slice are
    // caught. With backDistance 50, r 10 and type 1 it is 60 from the centre and the far plane is
    // at 70.
    const vector3 eye = kxv::sub(Cs, kxv::scale(d, p.backDistance + r));
    outView.setLookAtRH(eye, Cs, B);
    outProj.setOrthoRH(2.0f * r, 2.0f * r, 0.0f, p.backDistance + r + extra);
    if (!finite(outView) || !finite(outProj)) return stop(outView, outProj);

    if (outCorners) {
        // Takes camera view space straight to light view space, since the corners are held in the
        // former.
        const matrix44 M = invView * outView;
        const bool variance = p.mapType == 1;
        // Starting at 0.9 of the slice's start makes it overlap the one before, which leaves room
        // to blend: 0.3 becomes 0.27. The first slice starts at 0 and does not change.
        const float f = (p.smooth || variance) ? s[0] * 0.9f : s[0];
        for (int k = 0; k < 4; ++k) {
            outCorners[k] = project(lerp(c8[k], c8[k + 4], f), M);
            outCorners[k + 4] = project(variance ? lerp(c8[k], c8[k + 4], s[1]) : c8[k + 4], M);
        }
    }
    if (info) *info = {split[1], r, snapR, snapB, Cs};
    return true;
}

// Builds a camera of fixed extent round a focus point, with the focus snapped to whole texels
// across the light so the map does not shimmer as the focus moves.
bool uniformCamera(const vector3& focus, const UniformParams& p, matrix44& outView, matrix44& outProj,
                   vector3* snappedFocus) {
    const vector3 L = p.lightDir;
    const vector3 up = std::fabs(L.y) > 0.9999f ? kxv::make(0, 0, 1) : kxv::make(0, 1, 0);
    const vector3 sideRaw = kxv::cross(L, up);
    if (!(floatSqrt(kxv::lengthSq(sideRaw)) >= kNormaliseEpsilon)) return stop(outView, outProj);
    const vector3 side = kxv::unit(sideRaw);
    const vector3 second = kxv::unit(kxv::cross(side, L));
    // The coordinate along the light keeps its place: the basis is orthonormal.
    const vector3 l = kxv::unit(L);

    // The view sizes are half extents, so the map spans twice the larger one. With 32 and a map of
    // 1024 the step is 0.0625, and a coordinate of 5.03 drops from 80.48 steps to 80, which is
    // 5.0. A map size of 0 gives inf or NaN and stops.
    const float t = 2.0f * std::fmax(p.viewSizeX, p.viewSizeY) / float(p.mapSize);
    if (!(t > 0.0f) || !std::isfinite(t)) return stop(outView, outProj);
    const float c2 = std::floor(kxv::dot(focus, second) / t) * t;
    const float cs = std::floor(kxv::dot(focus, side) / t) * t;
    const float cl = kxv::dot(focus, l);
    const vector3 snapped = kxv::add(kxv::add(kxv::scale(second, c2), kxv::scale(side, cs)), kxv::scale(l, cl));

    const vector3 eye = kxv::add(snapped, kxv::scale(L, p.backDistance));
    outView.setLookAtRH(eye, snapped, second);
    // The near plane is at 1 and the far plane at viewDistance + backDistance. For a sum of 101
    // depth is -100, so view z -1 maps to (-1 + 1) / -100 = 0 and z -101 maps to 1.
    const float depth = 1.0f - (p.viewDistance + p.backDistance);
    if (depth == 0.0f || p.viewSizeX == 0.0f || p.viewSizeY == 0.0f) return stop(outView, outProj);
    outProj.setIdentity();
    outProj.m[0][0] = 1.0f / p.viewSizeX;
    outProj.m[1][1] = 1.0f / p.viewSizeY;
    outProj.m[2][2] = outProj.m[3][2] = 1.0f / depth;
    if (!finite(outView) || !finite(outProj)) return stop(outView, outProj);
    if (snappedFocus) *snappedFocus = snapped;
    return true;
}

// Builds a light projection that is warped along the view direction, so that ground near the
// camera gets more texels than ground far away. The slice between distances a and b is measured
// first in light space, then warped, and its warped bounds are finally scaled to fill the map.
bool lightSpaceProjection(const matrix44& invView, const matrix44& viewProj, const vector3& lightDir,
                          float backDistance, float a, float b, matrix44& outView, matrix44& outProj) {
    // The direction as a unit: the warp's cosine and the casters kept
    // behind the slice are measured along it (a stored direction such as a
    // light's (0.4, -1, 0.6) gave a cosine past 1 and stopped the shadow).
    const vector3 L = kxv::unit({lightDir.x, lightDir.y, lightDir.z, 0.0f});
    const vector3 E = {invView.m[3][0], invView.m[3][1], invView.m[3][2], 0.0f};
    // The camera looks along its negative z axis, so the view direction is the third row of the
    // inverse view, negated.
    float v4[4] = {-invView.m[2][0], -invView.m[2][1], -invView.m[2][2], -invView.m[2][3]};
    const float vl = floatSqrt(v4[0] * v4[0] + v4[1] * v4[1] + v4[2] * v4[2] + v4[3] * v4[3]);
    if (vl >= kNormaliseEpsilon) {
        const float k = 1.0f / vl;
        for (float& c : v4) c *= k;
    }
    const vector3 V = {v4[0], v4[1], v4[2], 0.0f};

    const matrix44 invVP = inverse(viewProj);
    const p4 pa = mul4({E.x + V.x * a, E.y + V.y * a, E.z + V.z * a, 1.0f}, viewProj);
    const p4 pb = mul4({E.x + V.x * b, E.y + V.y * b, E.z + V.z * b, 1.0f}, viewProj);
    float zA = pa.z / pa.w, zB = pb.z / pb.w;
    // The negated comparisons also catch NaN, so a distance without a usable depth falls back to
    // the near or far plane.
    if (!(zA > 0.0f)) zA = 0.0f;
    if (!(zB < 1.0f)) zB = 1.0f;

    vector3 corners[8];
    const float zs[2] = {zA, zB};
    for (int k = 0; k < 8; ++k) {
        // The bits of k choose x, y and depth: corner 5 is binary 101, so x is 1, y is -1 and the
        // depth is zB.
        corners[k] = project({(k & 1) ? 1.0f : -1.0f, (k & 2) ? 1.0f : -1.0f, zs[k >> 2], 0.0f}, invVP);
        if (!finite3(corners[k])) return stop(outView, outProj);
    }

    // The double cross product is the part of the view direction at right angles to the light, and
    // the warp runs along it. It vanishes when the two are parallel.
    vector3 upRaw = kxv::cross(L, kxv::cross(V, L));
    if (!(floatSqrt(kxv::lengthSq(upRaw)) >= kNormaliseEpsilon)) {
        // A light along the view: the camera's up with its part along the light removed.
        const vector3 U = {invView.m[1][0], invView.m[1][1], invView.m[1][2], 0.0f};
        const float ll = kxv::lengthSq(L);
        if (!(ll > 0.0f)) return stop(outView, outProj);
        upRaw = kxv::sub(U, kxv::scale(L, kxv::dot(U, L) / ll));
        if (!(floatSqrt(kxv::lengthSq(upRaw)) >= kNormaliseEpsilon)) return stop(outView, outProj);
    }
    const vector3 up = kxv::unit(upRaw);

    matrix44 W0;
    W0.setLookAtRH(E, kxv::sub(E, L), up);
    float minY = FLT_MAX, maxY = -FLT_MAX;
    for (const vector3& c : corners) {
        const float y = transformPoint(c, W0).y;
        minY = std::fmin(minY, y);
        maxY = std::fmax(maxY, y);
    }

    const float cosv = kxv::dot(L, V);
    double sinv = std::sqrt(1.0 - double(cosv) * double(cosv));
    // Rounding can push the squared cosine past 1 and make the root NaN; this test catches that as
    // well as a sine near 0, which would break the division below.
    if (!(sinv >= 1e-8)) sinv = 1e-8;
    // With a 1, b 100 and a cosine of 0.6 the sine is 0.8, and nd is (10 + 1) / 0.8 = 13.75. A
    // smaller angle between light and view gives a larger nd and so a weaker warp.
    const double nd = double(floatSqrt(a * b) + a) / sinv;
    const double fd = double(maxY - minY) + nd;
    if (fd - nd == 0.0 || !std::isfinite(nd)) return stop(outView, outProj);
    matrix44 P;
    P.setIdentity();
    // w becomes y, so the divide shrinks what lies further along up. For nd 13.75 and fd 33.75 the
    // terms are 2.375 and -46.40625: y 13.75 gives -13.75 / 13.75 = -1, and y 33.75 gives 1.
    P.m[1][1] = float((fd + nd) / (fd - nd));
    P.m[1][3] = 1.0f;
    P.m[2][2] = -1.0f;
    P.m[3][1] = float(-2.0 * fd * nd / (fd - nd));
    P.m[3][3] = 0.0f;

    // Moves the eye back along up so that the lowest corner sits at y = nd and the highest at fd,
    // which keeps w positive for the whole slice.
    const vector3 eye = kxv::add(E, kxv::scale(up, minY - float(nd)));
    outView.setLookAtRH(eye, kxv::sub(eye, L), up);
    const matrix44 VP = outView * P;
    vector3 mn = {FLT_MAX, FLT_MAX, FLT_MAX, 0}, mx = {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0};
    for (const vector3& c : corners) {
        const vector3 q = project(c, VP);
        mn = {std::fmin(mn.x, q.x), std::fmin(mn.y, q.y), std::fmin(mn.z, q.z), 0};
        mx = {std::fmax(mx.x, q.x), std::fmax(mx.y, q.y), std::fmax(mx.z, q.z), 0};
    }
    // The corners are tried again moved towards the light, and only the near depth is widened.
    // Casters in front of the slice are kept without spending texels on them in x and y.
    for (const vector3& c : corners) {
        const vector3 q = project(kxv::add(c, kxv::scale(L, backDistance)), VP);
        mn.z = std::fmin(mn.z, q.z);
    }
    const float wx = mx.x - mn.x, wy = mx.y - mn.y, wz = mx.z - mn.z;
    if (!(wx != 0.0f && wy != 0.0f && wz != 0.0f) || !finite3(mn) || !finite3(mx)) return stop(outView, outProj);
    // Scales the warped bounds to -1..1 in x and y and 0..1 in z. For x from -0.5 to 1.5 the scale
    // is 1 and the offset -0.5; for z from 2 to 6 they are 0.25 and -0.5. The offsets sit in the
    // last row, so they are multiplied by w and still hold after the divide.
    matrix44 C = {};
    C.m[0][0] = 2.0f / wx;
    C.m[1][1] = 2.0f / wy;
    C.m[2][2] = 1.0f / wz;
    C.m[3][0] = -(mx.x + mn.x) / wx;
    C.m[3][1] = -(mx.y + mn.y) / wy;
    C.m[3][2] = -mn.z / wz;
    C.m[3][3] = 1.0f;
    outProj = P * C;
    if (!finite(outView) || !finite(outProj)) return stop(outView, outProj);
    return true;
}

// Pulls the end of the range towards near as the curve value rises. With reach 100, near 1, a
// curve value of 0.5 and a reduction of 0.8, k is 0.6 and the end is 60.4. rangeEnd is written
// even when the result is false.
bool lightSpaceRangeEnd(float reach, float nearDist, float curveValue, float maxReduction, float& rangeEnd) {
    const float k = 1.0f - curveValue * maxReduction;
    rangeEnd = nearDist + k * (reach - nearDist);
    // The receivers take 1 / range end; a range at or before near is empty.
    if (!std::isfinite(rangeEnd) || !(rangeEnd > nearDist) || rangeEnd == 0.0f ||
        !std::isfinite(1.0f / rangeEnd))
        return false;
    return true;
}

// Uses the focus as given, without the texel snapping of uniformCamera.
bool occluderCamera(const vector3& focus, const vector3& lightDir, float viewSizeX, float viewSizeY,
                    float viewDistance, float backDistance, matrix44& outView, matrix44& outProj) {
    const vector3 eye = kxv::add(focus, kxv::scale(lightDir, backDistance));
    const vector3 up = std::fabs(lightDir.y) <= 0.9999f ? kxv::make(0, 1, 0) : kxv::make(0, 0, 1);
    if (!(floatSqrt(kxv::lengthSq(kxv::cross(lightDir, up))) >= kNormaliseEpsilon)) return stop(outView, outProj);
    outView.setLookAtRH(eye, focus, up);
    const float depth = 1.0f - (viewDistance + backDistance);
    if (viewSizeX == 0.0f || viewSizeY == 0.0f || depth == 0.0f) return stop(outView, outProj);
    outProj = {};
    outProj.m[0][0] = 1.0f / viewSizeX;
    outProj.m[1][1] = 1.0f / viewSizeY;
    outProj.m[2][2] = 1.0f / depth;
    outProj.m[3][3] = 1.0f;
    if (!finite(outView) || !finite(outProj)) return stop(outView, outProj);
    return true;
}

// Maps clip space to texture space with y flipped. For a count above 1 the map is three rows
// stacked in y, even for a count of 2: row 0 covers 0 to 1/3 and row 2 covers 2/3 to 1. An index
// past 2 uses the last row.
matrix44 mapTransform(uint32_t i, uint32_t count) {
    matrix44 t = {};
    t.m[0][0] = 0.5f;
    t.m[3][0] = 0.5f;
    t.m[2][2] = 1.0f;
    t.m[3][3] = 1.0f;
    if (count <= 1) {
        t.m[1][1] = -0.5f;
        t.m[3][1] = 0.5f;
    } else {
        static constexpr float kRow[3] = {1.0f / 6.0f, 0.5f, 5.0f / 6.0f};
        t.m[1][1] = -1.0f / 6.0f;
        t.m[3][1] = kRow[i < 3 ? i : 2];
    }
    return t;
}

// Fills in the sample offsets and weights of one blur pass and returns how many entries are valid;
// the rest of the arrays is left as it was.
uint32_t blurTaps(uint32_t type, float dispersion, float offsets[11], float weights[11]) {
    if (type <= 3) {
        // Types 0 to 3 are Gaussians of 5, 7, 9 and 11 taps, the last filling the arrays. Dividing
        // by the sum keeps the brightness: type 0 with a dispersion of 1 sums to about 2.484, so
        // the centre weight is about 0.403.
        const int n = 5 + 2 * int(type), h = (n - 1) / 2;
        // No deviation: 0/0 weights; the blur keeps the texel.
        if (!(dispersion > 0.0f)) {
            offsets[0] = 0.0f;
            weights[0] = 1.0f;
            return 1;
        }
        float sum = 0.0f;
        for (int k = 0; k < n; ++k) {
            const float x = float(k - h);
            offsets[k] = x;
            weights[k] = std::exp(-(x * x) / (2.0f * dispersion * dispersion));
            sum += weights[k];
        }
        for (int k = 0; k < n; ++k) weights[k] /= sum;
        return uint32_t(n);
    }
    if (type <= 6) {
        static constexpr float kOff[3][7] = {{-1.5f, 0, 1.5f},
                                             {-2.5f, -1.5f, 0, 1.5f, 2.5f},
                                             {-3.5f, -2.5f, -1.5f, 0, 1.5f, 2.5f, 3.5f}};
        static constexpr float kMid[3] = {0.2f, 1.0f / 9.0f, 1.0f / 13.0f};
        const uint32_t b = type - 4, n = 3 + 2 * b;
        for (uint32_t k = 0; k < n; ++k) {
            offsets[k] = kOff[b][k];
            // An offset such as 1.5 lies between texels 1 and 2, so with linear filtering one
            // sample averages both and counts double. The weights add up to 1 for each type; for
            // type 4 that is 0.2 + 2 * 0.4.
            weights[k] = k == n / 2 ? kMid[b] : 2.0f * kMid[b];
        }
        return n;
    }
    offsets[0] = 0.0f;
    weights[0] = 0.0f;
    return 0;
}

uint32_t roundMapSize(uint32_t v, uint32_t largest, uint32_t count) {
    // Rounds up to a multiple of 32, in 64 bits so that a value near the 32-bit limit does not
    // wrap. The cap is rounded down, so the maps together stay within largest: 1000 becomes 1024,
    // but with largest 2048 and count 3 the cap is 682 cut to 672, and 672 is returned.
    const uint64_t rounded = (uint64_t(v) + 31u) & ~uint64_t(31);
    const uint32_t c = count ? count : 1;
    const uint64_t cap = (uint64_t(largest) / c) & ~uint64_t(31);
    return uint32_t(rounded < cap ? rounded : cap);
}

} // namespace shadowmath
