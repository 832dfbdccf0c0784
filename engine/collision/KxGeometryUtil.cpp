// Matrix inverse, plane and triangle helpers, the hit record, and the
// members of cylinder and rect3d_collision.
#include "engine/collision/KxGeometryUtil.h"

#include "engine/core/KxVectorOps.h"

// Computes the matrix, triangle and rectangle quantities that the collision tests build on. The
// inverse is gathered in a local array and stored last, which is what lets src and dst be one
// matrix: for diag(2, 2, 2, 1), inv[0] is 4, det is 8 and the first element becomes 0.5. A
// rectangle is set up in order: setFromCentre turns the x and z axes to suit the normal, places
// the corners and calls updateEdges, whose axes and lengths getRegion then reads.
void inverseMatrix44(const matrix44& src, matrix44* dst) {
    const float* a = &src.m[0][0];
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];

    const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    if (det == 0.0f) {
        dst->setIdentity();
        return;
    }
    const float invDet = 1.0f / det;
    for (int i = 0; i < 16; ++i) dst->m[i / 4][i % 4] = inv[i] * invDet;
}

// Rebuilds both vectors from x, y and z, so whatever the caller holds in w does not enter the
// record.
KxHitInfo::KxHitInfo(const vector3& point, const vector3& normal, float separation, float distance, bool hit)
    : mPos(kxv::make(point.x, point.y, point.z)), mNormal(kxv::make(normal.x, normal.y, normal.z)),
      mSeparation(separation), mRayDist(distance), mHit(hit) {}

void KxHitInfo::assign(const KxHitInfo& src) {
    mPos = kxv::make(src.mPos.x, src.mPos.y, src.mPos.z);
    mNormal = kxv::make(src.mNormal.x, src.mNormal.y, src.mNormal.z);
    mSeparation = src.mSeparation;
    mRayDist = src.mRayDist;
    mHit = src.mHit;
}

// |e0 x e1|^2 equals a c sin^2, so the limit is an angle of about 0.00035 rad at any size: edges
// (1, 0, 0) and (1, 0.001, 0) give 1e-6 and pass, while 0.0001 gives 1e-8 and is a needle. The
// negated comparison also counts zero edges and NaN as needles.
bool isNeedleTriangle(const vector3& e0, const vector3& e1) {
    const float nn = kxv::lengthSq(kxv::cross(e0, e1));
    return !(nn > FLT_EPSILON * kxv::lengthSq(e0) * kxv::lengthSq(e1));
}

bool isNeedleTriangle(const triangle& t) { return isNeedleTriangle(kxv::sub(t.p1, t.p0), kxv::sub(t.p2, t.p0)); }

vector3 unitOrX(const vector3& d) {
    const float len = floatSqrt(kxv::lengthSq(d));
    if (len < FLT_EPSILON) return kxv::make(1.0f, 0.0f, 0.0f);
    return kxv::scale(d, 1.0f / len);
}

// The point order sets the side: (0, 2, 0), (0, 2, 1), (1, 2, 0) give normal +y and dist -2, so
// planeDistance of (0, 5, 0) is 3. Swapping p1 and p2 flips both signs.
Plane planeFromPoints(const vector3& p0, const vector3& p1, const vector3& p2) {
    const vector3 n = kxv::unit(kxv::cross(kxv::sub(p1, p0), kxv::sub(p2, p0)));
    return {{n.x, n.y, n.z}, -kxv::dot(n, p0)};
}

vector3 getTriangleNormal(const triangle& t) { return kxv::unit(kxv::cross(kxv::sub(t.p1, t.p0), kxv::sub(t.p2, t.p0))); }

// Each term is the distance from an edge times that edge's length (for unit n), so the tolerance
// is in those units: 0.01 on an edge of length 2 admits 0.005 outside. Any offset of q along n
// drops out, so q is judged by its projection.
bool isPointInTriangle(const vector3& a, const vector3& b, const vector3& c, const vector3& n, const vector3& q,
                       float tolerance) {
    return kxv::dot(n, kxv::cross(kxv::sub(b, a), kxv::sub(q, a))) >= -tolerance &&
           kxv::dot(n, kxv::cross(kxv::sub(c, b), kxv::sub(q, b))) >= -tolerance &&
           kxv::dot(n, kxv::cross(kxv::sub(a, c), kxv::sub(q, c))) >= -tolerance;
}

cylinder::cylinder(const vector3& a, const vector3& b, float radius)
    : p0(kxv::make(a.x, a.y, a.z)), p1(kxv::make(b.x, b.y, b.z)), r(radius) {}

void cylinder::setEndPoints(float x0, float y0, float z0, float x1, float y1, float z1, float radius) {
    p0 = kxv::make(x0, y0, z0);
    p1 = kxv::make(x1, y1, z1);
    r = radius;
}

namespace {

// q v q* written out; for a non-unit q the result is scaled by |q|^2.
vector3 rotate(const quaternion& q, const vector3& v) {
    const vector3 u = {q.x, q.y, q.z, 0.0f};
    const vector3 a = kxv::scale(v, q.w * q.w - kxv::lengthSq(u));
    const vector3 b = kxv::scale(u, 2.0f * kxv::dot(u, v));
    const vector3 c = kxv::scale(kxv::cross(u, v), 2.0f * q.w);
    return kxv::add(kxv::add(a, b), c);
}

} // namespace

rect3d_collision::rect3d_collision(const vector3& centre, const vector3& normal, const vector2& size) {
    setFromCentre(centre, normal, size.x, size.y);
}

// normal must have unit length: c is used as a cosine, and the plane stores the normal as given.
void rect3d_collision::setFromCentre(const vector3& centre, const vector3& normal, float width, float depth) {
    const vector3 n = kxv::make(normal.x, normal.y, normal.z);
    const float c = kxv::dot(n, kUnitY);
    quaternion q;
    // Towards -y the divisor s below shrinks to 0 and the cross product vanishes with it, so the
    // turn axis must be picked by hand.
    if (c < -0.999f) {
        // Nearly opposite to +y: a half turn about unit(y x x) = -z.
        const vector3 axis = kxv::unit(kxv::cross(kUnitY, kxv::make(1.0f, 0.0f, 0.0f)));
        const float s = floatSin(1.5707964f);
        q = {axis.x * s, axis.y * s, axis.z * s, floatCos(1.5707964f)};
    } else {
        // Half-angle form of the turn from +y to n: s is 2 cos(t/2) and |v| is sin t, so v / s has
        // length sin(t/2). For n = +x, c is 0, s is 1.414 and q is (0, 0, -0.707, 0.707), which
        // takes x to -y and leaves z.
        const float s = floatSqrt((c + 1.0f) * 2.0f);
        const vector3 v = kxv::cross(kUnitY, n);
        q = {v.x / s, v.y / s, v.z / s, s / 2.0f};
    }
    const vector3 hx = kxv::scale(kxv::unit(rotate(q, kxv::make(1.0f, 0.0f, 0.0f))), width / 2.0f);
    const vector3 hz = kxv::scale(kxv::unit(rotate(q, kxv::make(0.0f, 0.0f, 1.0f))), depth / 2.0f);
    const vector3 o = kxv::make(centre.x, centre.y, centre.z);
    // updateEdges depends on this order: c0 to c2 runs along the width, c0 to c1 along the depth.
    // With normal +y, width 4 and depth 2 about the origin, c0 is (-2, 0, -1) and c2 is (2, 0,
    // -1).
    c0 = kxv::sub(kxv::sub(o, hx), hz);
    c1 = kxv::add(kxv::sub(o, hx), hz);
    c2 = kxv::sub(kxv::add(o, hx), hz);
    c3 = kxv::add(kxv::add(o, hx), hz);
    plane = {{normal.x, normal.y, normal.z}, -kxv::dot(n, o)};
    updateEdges();
}

// Must run again after c0, c1 or c2 changes; it leaves the plane alone.
void rect3d_collision::updateEdges() {
    e1 = kxv::sub(c2, c0);
    e2 = kxv::sub(c1, c0);
    len1 = floatSqrt(kxv::lengthSq(e1));
    len2 = floatSqrt(kxv::lengthSq(e2));
    axis1 = kxv::unit(e1);
    axis2 = kxv::unit(e2);
}

// 0 means within the borders or on them, one bit means beyond an edge, two mean beyond a corner.
// On the 4 by 2 rectangle above, (3, 0, -2) gives s = 5 and u = -1, hence 2 | 4 = 6, the c2
// corner. Height off the plane is ignored.
uint32_t rect3d_collision::getRegion(const vector3& q) const {
    const vector3 d = kxv::sub(q, c0);
    const float s = kxv::dot(axis1, d);
    const float u = kxv::dot(axis2, d);
    uint32_t region = 0;
    if (s < 0.0f)
        region |= 1;
    else if (s > len1)
        region |= 2;
    if (u < 0.0f)
        region |= 4;
    else if (u > len2)
        region |= 8;
    return region;
}
