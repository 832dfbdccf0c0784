// The engine's shared arithmetic: sine table, matrix builders, colours,
// frustum tests, spherical-harmonic projections and constant values.
#include "engine/core/KxMath.h"
#include "engine/core/KxMatrixOps.h"

#include "engine/collision/KxDistance.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/core/KxVectorOps.h"

#include <algorithm>
#include <bit>
#include <cmath>

// ---------------------------------------------------------------------------
// Sine table

namespace {

// 2 pi / 4096, the table's step, in long double.
constexpr long double kTableStepL = 3.1415926535897932384626433832795029L / 2048;

// sin or cos (by flag) of |r| <= pi / 4, as Taylor sums in long double.
constexpr long double taylor(long double r, bool cosine) {
    // The powers of r are never computed apart: each term is the one before times -r2 / (n (n +
    // 1)). From 1 with n = 1, 3, 5 the divisors are 2, 12, 30, which gives the cosine; from r with
    // n = 2, 4, 6 they are 6, 20, 42, which gives the sine.
    const long double r2 = r * r;
    long double term = cosine ? 1.0L : r;
    long double sum = term;
    for (int n = cosine ? 1 : 2; n < 40; n += 2) {
        term = -term * r2 / (static_cast<long double>(n) * (n + 1));
        sum += term;
    }
    return sum;
}

// Entry i is the float nearest to sin(i x 2 pi / 4096). The index itself
// is split into the nearest quarter turn and a rest of at most an eighth,
// so the quarter points are exact (0, 1, 0, -1) and the sum runs on a small
// angle, far more precise in long double than a float needs.
constexpr float sineEntry(int i) {
    // Adding 512 before the division rounds to the nearest quarter. Entry 1536 (135 degrees) gives
    // quarter 2 and rest -512, so the value is -sin(-45 degrees), about 0.7071. Entries from 3584
    // on give quarter 4, which the masks below fold back to quarter 0 with a negative rest.
    const int quarter = (i + 512) / 1024;
    const int rest = i - 1024 * quarter;   // -512 .. 511
    // Odd quarters sit on the peaks, 1 at quarter 1 and -1 at quarter 3, while even ones are
    // zeros. This returns before the sum so that those entries carry no rounding residue.
    if (rest == 0) return (quarter & 1) ? ((quarter & 2) ? -1.0f : 1.0f) : 0.0f;
    const long double r = rest * kTableStepL;
    long double v = 0;
    // sin(quarter turn x q + r) is sin r, cos r, -sin r or -cos r for q = 0, 1, 2, 3, so two
    // series cover the whole circle.
    switch (quarter & 3) {
    case 0: v = taylor(r, false); break;
    case 1: v = taylor(r, true); break;
    case 2: v = -taylor(r, false); break;
    default: v = -taylor(r, true); break;
    }
    return static_cast<float>(v);
}

} // namespace

// Each level repeats the one below four times with a growing offset, so that the table is a plain
// list of constant expressions. The arguments need no brackets because they are only ever added to
// and end up as the argument of sineEntry.
#define KX_SINE1(i) sineEntry(i)
#define KX_SINE4(i) KX_SINE1(i), KX_SINE1(i + 1), KX_SINE1(i + 2), KX_SINE1(i + 3)
#define KX_SINE16(i) KX_SINE4(i), KX_SINE4(i + 4), KX_SINE4(i + 8), KX_SINE4(i + 12)
#define KX_SINE64(i) KX_SINE16(i), KX_SINE16(i + 16), KX_SINE16(i + 32), KX_SINE16(i + 48)
#define KX_SINE256(i) KX_SINE64(i), KX_SINE64(i + 64), KX_SINE64(i + 128), KX_SINE64(i + 192)
#define KX_SINE1024(i) KX_SINE256(i), KX_SINE256(i + 256), KX_SINE256(i + 512), KX_SINE256(i + 768)

// Constant data, so that static initialisers elsewhere may read it.
constinit const float gSineTable[kSineTableSize] = {KX_SINE1024(0), KX_SINE1024(1024), KX_SINE1024(2048),
                                                    KX_SINE1024(3072)};

#undef KX_SINE1
#undef KX_SINE4
#undef KX_SINE16
#undef KX_SINE64
#undef KX_SINE256
#undef KX_SINE1024

// Rounds to the nearest table step; 651.8986 is 4096 / (2 pi), the steps per radian. For -pi / 2
// the product is about -1024 and the mask turns it into 3072, whose entry is -1.
int angleToIndex(float radians) {
    const float p = radians * 651.8986f;
    // Infinity and NaN have no index; 0 is what the FPU's integer store gives them.
    if (!std::isfinite(p)) return 0;
    // fmod is exact, so large angles keep their true index without an int overflow.
    const float wrapped = std::fmod(std::nearbyint(p), 4096.0f);
    // fmod keeps the sign of its input, so wrapped lies in -4095 .. 4095. The mask lifts negative
    // values by one full turn (-1 becomes 4095), which relies on the table size being a power of
    // two.
    return static_cast<int>(wrapped) & (kSineTableSize - 1);
}

float tableSin(float radians) { return gSineTable[angleToIndex(radians)]; }

// Cosine is sine a quarter turn ahead, 1024 entries on. The sum can pass the end of the table, so
// it is masked again: index 3072 becomes 4096 and then 0.
float tableCos(float radians) { return gSineTable[(angleToIndex(radians) + 1024) & (kSineTableSize - 1)]; }

float floatSin(float radians) { return std::sin(radians); }
float floatCos(float radians) { return std::cos(radians); }

// ---------------------------------------------------------------------------
// matrix44

namespace {

constexpr float kHalfPi = 1.5707964f;

float length4(const float* v) { return floatSqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]); }

// Scales all four components in place. A vector shorter than kNormaliseEpsilon stays as it is, so
// callers can't rely on unit length for near-zero input.
void normalise4(float* v) {
    const float len = length4(v);
    if (len < kNormaliseEpsilon) return;
    const float inv = 1.0f / len;
    for (int c = 0; c < 4; ++c) v[c] *= inv;
}

vector3 rowXyz(const float* v) { return {v[0], v[1], v[2], 0.0f}; }

void setRow(float* row, const vector3& v, float w) {
    row[0] = v.x;
    row[1] = v.y;
    row[2] = v.z;
    row[3] = w;
}

// Axis indices of an Euler order (first, middle, last) and its parity.
struct EulerOrder {
    int i, j, k;
    bool even;
};
// The row number is the public order number: 0 XYZ, 1 XZY, 2 YXZ, 3 YZX, 4 ZXY, 5 ZYX. kOrderAxes
// must list the orders in the same sequence, or getEuler would no longer undo setEuler. The even
// rows are the cyclic shifts of X, Y, Z.
constexpr EulerOrder kEulerOrders[6] = {{0, 1, 2, true},  {0, 2, 1, false}, {1, 0, 2, false},
                                        {1, 2, 0, true},  {2, 0, 1, true},  {2, 1, 0, false}};

// For M = R_first x R_middle x R_last, m[i][k] = -sin(middle) for an even
// order and +sin(middle) for an odd one.
vector3 eulerOf(const float (&m)[4][4], const EulerOrder& o) {
    // Angles are stored by axis and not by place in the order, so angle[0] is the turn about X for
    // every order. The element e is read as a sine, so the rows of m must have unit length.
    float angle[3] = {0.0f, 0.0f, 0.0f};
    const float sign = o.even ? -1.0f : 1.0f;
    const float e = m[o.i][o.k];
    // At a middle angle of plus or minus 90 degrees the first and last axes line up and only their
    // combined turn can be read. The last angle stays 0 and the first takes the whole turn.
    // Testing with >= also catches an e rounded slightly past 1, for which asin would give NaN.
    if (e >= 1.0f) {
        angle[o.j] = sign * kHalfPi;
        angle[o.i] = sign * std::atan2(m[o.j][o.i], m[o.j][o.j]);
    } else if (e <= -1.0f) {
        angle[o.j] = -sign * kHalfPi;
        angle[o.i] = -sign * std::atan2(m[o.j][o.i], m[o.j][o.j]);
    } else {
        angle[o.j] = sign * std::asin(e);
        // Both arguments carry the same factor cos(middle), which is not negative because asin
        // returns -pi / 2 .. pi / 2. It cancels in atan2, so the quadrant comes out right without
        // a division.
        angle[o.i] = std::atan2(-sign * m[o.j][o.k], m[o.k][o.k]);
        angle[o.k] = std::atan2(-sign * m[o.i][o.j], m[o.i][o.i]);
    }
    return {angle[0], angle[1], angle[2], 0.0f};
}

// Builds the view matrix for row vectors: the camera axes stand in the columns, so multiplying a
// point takes its dot product with each axis, and row 3 then brings the eye to the origin. The two
// callers differ only in the sign of zAxisDir. up must not be parallel to it, as their cross
// product would be zero and give no x axis.
void lookAt(matrix44& out, const vector3& eye, const vector3& zAxisDir, const vector3& up) {
    const vector3 z = kxv::unit(zAxisDir);
    const vector3 x = kxv::unit(kxv::cross(up, z));
    // z and x are already unit length and perpendicular, so this product needs no normalising.
    const vector3 y = kxv::cross(z, x);
    out.m[0][0] = x.x, out.m[0][1] = y.x, out.m[0][2] = z.x, out.m[0][3] = 0.0f;
    out.m[1][0] = x.y, out.m[1][1] = y.y, out.m[1][2] = z.y, out.m[1][3] = 0.0f;
    out.m[2][0] = x.z, out.m[2][1] = y.z, out.m[2][2] = z.z, out.m[2][3] = 0.0f;
    out.m[3][0] = -kxv::dot(x, eye), out.m[3][1] = -kxv::dot(y, eye), out.m[3][2] = -kxv::dot(z, eye);
    out.m[3][3] = 1.0f;
}

void setZero(matrix44& out) {
    for (auto& row : out.m)
        for (float& v : row) v = 0.0f;
}

} // namespace

// Rows 0-2 of the row-vector rotation matrix of a unit quaternion.
void setRotationRows(matrix44& m, const quaternion& q) {
    // Row 3 is not written, so the caller has to supply it; toEuler starts from the identity for
    // this reason. As a check of the signs, a quarter turn about Z has z = w = 0.7071, so m[0][1]
    // = 2wz = 1 and the X axis turns onto Y.
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    m.m[0][0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
    m.m[0][1] = 2.0f * x * y + 2.0f * w * z;
    m.m[0][2] = 2.0f * x * z - 2.0f * w * y;
    m.m[0][3] = 0.0f;
    m.m[1][0] = 2.0f * x * y - 2.0f * w * z;
    m.m[1][1] = 1.0f - 2.0f * x * x - 2.0f * z * z;
    m.m[1][2] = 2.0f * y * z + 2.0f * w * x;
    m.m[1][3] = 0.0f;
    m.m[2][0] = 2.0f * x * z + 2.0f * w * y;
    m.m[2][1] = 2.0f * y * z - 2.0f * w * x;
    m.m[2][2] = 1.0f - 2.0f * x * x - 2.0f * y * y;
    m.m[2][3] = 0.0f;
}

namespace {
constexpr float kTraceRadicandFloor = 1.1920929e-7f;   // 2^-23
// NaN fails both comparisons, and infinity fails the upper one, which is the largest finite float.
// What passes has a finite root well above zero, so the 0.25 / root that follows can't divide by
// zero.
bool radicandUsable(float r) { return r >= kTraceRadicandFloor && r <= 3.4028235e38f; }
} // namespace

// Recovers one component from the diagonal and the other three from sums or differences of
// mirrored elements, each of which is four times a product with the first. The branches pick a
// component that is at least 1/2 for a true rotation, which keeps the division accurate. The sign
// of the result is whatever the branch yields; quaternionFromRotation settles it.
quaternion quaternionByTrace(const matrix44& mat) {
    const auto& m = mat.m;
    quaternion q;
    const float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0.0f) {
        if (!radicandUsable(trace + 1.0f)) return {0.0f, 0.0f, 0.0f, 1.0f};
        const float w = std::sqrt(trace + 1.0f) * 0.5f;
        // m[1][2] - m[2][1] equals 4wx, so multiplying by 1 / (4w) leaves x; the other two
        // differences work alike.
        const float f = 0.25f / w;
        q = {(m[1][2] - m[2][1]) * f, (m[2][0] - m[0][2]) * f, (m[0][1] - m[1][0]) * f, w};
    } else if (m[0][0] >= m[1][1] && m[0][0] >= m[2][2]) {
        // Input that is no rotation (values not finite, or so large that the
        // sum overflows) leaves no root to take or divide by: it turns nothing.
        // Each radicand sums its diagonal from the largest element on, the 1 last.
        const float rad = m[0][0] - m[1][1] - m[2][2] + 1.0f;
        // For a half turn about X the diagonal is 1, -1, -1: the trace is -1, rad is 4, x is 1 and
        // the other components come out 0.
        if (!radicandUsable(rad)) return {0.0f, 0.0f, 0.0f, 1.0f};
        const float x = std::sqrt(rad) * 0.5f;
        const float f = 0.25f / x;
        q = {x, (m[0][1] + m[1][0]) * f, (m[0][2] + m[2][0]) * f, (m[1][2] - m[2][1]) * f};
    } else if (m[1][1] >= m[2][2]) {
        const float rad = m[1][1] - m[2][2] - m[0][0] + 1.0f;
        if (!radicandUsable(rad)) return {0.0f, 0.0f, 0.0f, 1.0f};
        const float y = std::sqrt(rad) * 0.5f;
        const float f = 0.25f / y;
        q = {(m[0][1] + m[1][0]) * f, y, (m[1][2] + m[2][1]) * f, (m[2][0] - m[0][2]) * f};
    } else {
        const float rad = m[2][2] - m[0][0] - m[1][1] + 1.0f;
        if (!radicandUsable(rad)) return {0.0f, 0.0f, 0.0f, 1.0f};
        const float z = std::sqrt(rad) * 0.5f;
        const float f = 0.25f / z;
        q = {(m[0][2] + m[2][0]) * f, (m[1][2] + m[2][1]) * f, z, (m[0][1] - m[1][0]) * f};
    }
    return q;
}

quaternion quaternionFromRotation(const matrix44& mat) {
    quaternion q = quaternionByTrace(mat);
    // q and -q describe the same rotation, so the one with w >= 0 is chosen. Only the branches for
    // a trace of zero or less can produce a negative w.
    if (q.w < 0.0f) q = {-q.x, -q.y, -q.z, -q.w};
    return q;
}

namespace {

// Row-vector rotation about one axis, as matrix44::setEulerXYZ builds them.
matrix44 axisRotation(int axis, float angle) {
    // a and b are the next two axes in cyclic order, so one sign pattern serves all three axes.
    // For Z (axis 2) they are 0 and 1, which puts +sin in m[0][1], as in setRotationRows.
    matrix44 r = kIdentityMatrix;
    const float s = std::sin(angle), c = std::cos(angle);
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    r.m[a][a] = c;
    r.m[a][b] = s;
    r.m[b][a] = -s;
    r.m[b][b] = c;
    return r;
}

// Axis letters of each order, in multiplication order.
constexpr int kOrderAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};

} // namespace

// With row vectors the leftmost factor acts first, so the order's letters are also the sequence of
// the turns. Order 4 (ZXY) turns by angles.z, then angles.x, then angles.y. An unknown order
// leaves the identity.
void matrix44::setEuler(const vector3& angles, int order) {
    setIdentity();
    if (order < 0 || order > 5) return;
    const float a[3] = {angles.x, angles.y, angles.z};
    const int* axes = kOrderAxes[order];
    matrix44 r = axisRotation(axes[0], a[axes[0]]);
    r = r * axisRotation(axes[1], a[axes[1]]);
    *this = r * axisRotation(axes[2], a[axes[2]]);
}

// Goes through the matrix so that both types share one meaning of each order, and so ends with w
// >= 0. An unknown order gives the quaternion that turns nothing.
void quaternion::setEuler(const vector3& angles, int order) {
    if (order < 0 || order > 5) {
        *this = {0.0f, 0.0f, 0.0f, 1.0f};
        return;
    }
    matrix44 m;
    m.setEuler(angles, order);
    *this = quaternionFromRotation(m);
}

vector3 quaternion::toEuler(int order) const {
    matrix44 m = kIdentityMatrix;
    setRotationRows(m, *this);
    return m.getEuler(order);
}

void matrix44::setIdentity() {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0f : 0.0f;
}

// Same rotation as setEuler with order 0, but with a translation in row 3. A row vector is
// therefore turned first and moved afterwards, and the translation itself is not rotated.
void matrix44::setEulerXYZ(const vector3& angles, const vector3& translation) {
    const float sx = std::sin(angles.x), cx = std::cos(angles.x);
    const float sy = std::sin(angles.y), cy = std::cos(angles.y);
    const float sz = std::sin(angles.z), cz = std::cos(angles.z);
    // Rx x Ry x Rz written out.
    m[0][0] = cy * cz, m[0][1] = cy * sz, m[0][2] = -sy, m[0][3] = 0.0f;
    m[1][0] = sx * sy * cz - cx * sz, m[1][1] = sx * sy * sz + cx * cz, m[1][2] = sx * cy, m[1][3] = 0.0f;
    m[2][0] = cx * sy * cz + sx * sz, m[2][1] = cx * sy * sz - sx * cz, m[2][2] = cx * cy, m[2][3] = 0.0f;
    m[3][0] = translation.x, m[3][1] = translation.y, m[3][2] = translation.z, m[3][3] = 1.0f;
}

// Multiplies on the right, so points pass through the present matrix first and through the new
// turn and move after it.
void matrix44::mulEulerXYZ(const vector3& angles, const vector3& translation) {
    matrix44 e;
    e.setEulerXYZ(angles, translation);
    *this = *this * e;
}

vector3 matrix44::getEuler(int order) const {
    if (order < 0 || order > 5) order = 0;   // an unknown order reads as XYZ rather than past the table
    return eulerOf(m, kEulerOrders[order]);
}

// These fixed-order readers use the same row numbers as getEuler, so getEulerZXY equals
// getEuler(4).
vector3 matrix44::getEulerXYZ() const { return eulerOf(m, kEulerOrders[0]); }
vector3 matrix44::getEulerXZY() const { return eulerOf(m, kEulerOrders[1]); }
vector3 matrix44::getEulerYXZ() const { return eulerOf(m, kEulerOrders[2]); }
vector3 matrix44::getEulerYZX() const { return eulerOf(m, kEulerOrders[3]); }
vector3 matrix44::getEulerZXY() const { return eulerOf(m, kEulerOrders[4]); }
vector3 matrix44::getEulerZYX() const { return eulerOf(m, kEulerOrders[5]); }

// The z axis points from the target back to the eye, so what the camera looks at has negative z.
// With the eye at (0, 0, 5) and the target at the origin, the target lands at z = -5.
void matrix44::setLookAtRH(const vector3& eye, const vector3& target, const vector3& up) {
    lookAt(*this, eye, kxv::sub(eye, target), up);
}

// Here the z axis points from the eye to the target, so the same target would land at z = +5.
void matrix44::setLookAtLH(const vector3& eye, const vector3& target, const vector3& up) {
    lookAt(*this, eye, kxv::sub(target, eye), up);
}

// Maps z = -nearZ to depth 0 and z = -farZ to depth 1 after the divide by w, which is -z. With
// nearZ 1 and farZ 101, m[2][2] and m[3][2] are both -1.01: z = -1 gives 0, and z = -101 gives 101
// / 101 = 1. fovY is the full vertical angle; nearZ and farZ must differ and aspect must not be
// zero.
void matrix44::setPerspectiveFovRH(float nearZ, float farZ, float fovY, float aspect) {
    const float h = 1.0f / std::tan(fovY * 0.5f);
    setZero(*this);
    m[0][0] = h / aspect;
    m[1][1] = h;
    m[2][2] = -farZ / (farZ - nearZ);
    m[2][3] = -1.0f;
    m[3][2] = -nearZ * farZ / (farZ - nearZ);
}

// The mirror of the RH form: w is +z and m[2][2] changes sign, while m[3][2] is the same, so depth
// runs from 0 at z = nearZ to 1 at z = farZ.
void matrix44::setPerspectiveFovLH(float nearZ, float farZ, float fovY, float aspect) {
    const float h = 1.0f / std::tan(fovY * 0.5f);
    setZero(*this);
    m[0][0] = h / aspect;
    m[1][1] = h;
    m[2][2] = farZ / (farZ - nearZ);
    m[2][3] = 1.0f;
    m[3][2] = -nearZ * farZ / (farZ - nearZ);
}

// No perspective, so w stays 1 and depth is linear: z = -nearZ gives 0 and z = -farZ gives 1. The
// width and height given are full sizes, hence the factor 2 to reach -1 .. 1.
void matrix44::setOrthoRH(float width, float height, float nearZ, float farZ) {
    setZero(*this);
    m[0][0] = 2.0f / width;
    m[1][1] = 2.0f / height;
    m[2][2] = 1.0f / (nearZ - farZ);
    m[3][2] = nearZ / (nearZ - farZ);
    m[3][3] = 1.0f;
}

void matrix44::setOrthoLH(float width, float height, float nearZ, float farZ) {
    setZero(*this);
    m[0][0] = 2.0f / width;
    m[1][1] = 2.0f / height;
    m[2][2] = 1.0f / (farZ - nearZ);
    // The denominator is reversed against the line above, which supplies the minus sign: z = nearZ
    // gives nearZ / (farZ - nearZ) - nearZ / (farZ - nearZ) = 0.
    m[3][2] = nearZ / (nearZ - farZ);
    m[3][3] = 1.0f;
}

// Maps p to p - 2 (n . p + d) n, so the plane is the set where n . p + d = 0. For the normal (0,
// 1, 0) and dist -3, the plane y = 3, m[1][1] is -1 and m[3][1] is 6, so y = 5 goes to 1.
void matrix44::setReflection(const Plane& plane) {
    vector3 n = {plane.normal.x, plane.normal.y, plane.normal.z, 0.0f};
    float d = plane.dist;
    const float len = floatSqrt(kxv::lengthSq(n));
    // A normal too short to normalise leaves d undivided too (no 0/0): the
    // result is then the identity.
    if (len >= kNormaliseEpsilon) {
        const float inv = 1.0f / len;
        n = kxv::scale(n, inv);
        // d is measured in units of the normal's length and must shrink with it; (0, 2, 0) with
        // dist -6 is still the plane y = 3.
        d *= inv;
    }
    const float nv[3] = {n.x, n.y, n.z};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m[r][c] = (r == c ? 1.0f : 0.0f) - 2.0f * nv[r] * nv[c];
        m[r][3] = 0.0f;
        m[3][r] = -2.0f * d * nv[r];
    }
    m[3][3] = 1.0f;
}

// t is the weight of a: 1 gives a's side and 0 gives b's. Direction and length of the rows are
// blended apart, so that a turn between the two does not shrink the axes. Row 1 adds only its
// length, since its direction is rebuilt from rows 2 and 0.
void matrix44::blend(const matrix44& a, const matrix44& b, float t) {
    const float s = 1.0f - t;
    float out[4][4];
    float rowScale[3];
    for (int i = 0; i < 3; ++i) rowScale[i] = t * length4(a.m[i]) + s * length4(b.m[i]);
    for (int i : {0, 2}) {
        float ra[4], rb[4];
        for (int c = 0; c < 4; ++c) ra[c] = a.m[i][c], rb[c] = b.m[i][c];
        normalise4(ra);
        normalise4(rb);
        for (int c = 0; c < 4; ++c) out[i][c] = t * ra[c] + s * rb[c];
        normalise4(out[i]);
    }
    for (int c = 0; c < 4; ++c) out[3][c] = t * a.m[3][c] + s * b.m[3][c];
    const vector3 x = rowXyz(out[0]);
    // The blended rows 0 and 2 need not be perpendicular. Row 0 is kept, y is set across both, and
    // row 2 is then replaced by x cross y, which makes the three perpendicular again.
    const vector3 y = kxv::unit(kxv::cross(rowXyz(out[2]), x));
    setRow(out[1], y, 0.0f);
    setRow(out[2], kxv::cross(x, y), 0.0f);
    // a or b may be this matrix; it is written only now.
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 4; ++c) m[i][c] = out[i][c] * rowScale[i];
    for (int c = 0; c < 4; ++c) m[3][c] = out[3][c];
}

// For row vectors a * b applies a first and b second. The product is built in a local, so a
// statement such as r = r * x can read its own target.
matrix44 operator*(const matrix44& a, const matrix44& b) {
    matrix44 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

// Takes the point's w as 1, so row 3 is added, and ignores column 3. Nothing is divided by w, so a
// perspective matrix needs that step elsewhere.
vector3 transformPoint(const vector3& p, const matrix44& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2], 0.0f};
}

// Leaves row 3 out: a direction turns and scales with the matrix but does not move.
vector3 transformVector(const vector3& v, const matrix44& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.0f};
}

// ---------------------------------------------------------------------------
// Colours

void vector4::setColor(uint32_t packed) {
    x = static_cast<float>(packed & 0xFF) / 255.0f;
    y = static_cast<float>((packed >> 8) & 0xFF) / 255.0f;
    z = static_cast<float>((packed >> 16) & 0xFF) / 255.0f;
    w = static_cast<float>(packed >> 24) / 255.0f;
}

namespace {
uint8_t colourByte(float v) {
    // The range is cut before the cast because converting a float that does not fit an int is
    // undefined; infinity ends here too. The last step truncates, so 0.5 gives 127 and only 1.0 or
    // more gives 255.
    if (v > 1.0f) return 255;
    // Negative values (and NaN) give 0 rather than a wrapped byte.
    if (!(v > 0.0f)) return 0;
    return static_cast<uint8_t>(static_cast<int>(v * 255.0f));
}
} // namespace

void color::setFromFloats(float red, float green, float blue, float alpha) {
    r = colourByte(red);
    g = colourByte(green);
    b = colourByte(blue);
    a = colourByte(alpha);
}

// constinit has the compiler reject a value that would need code at start-up, so these can be read
// from other static initialisers in whatever order those run.
constinit const color KxNamedColors::Red = {255, 0, 0, 255};
constinit const color KxNamedColors::Green = {0, 255, 0, 255};
constinit const color KxNamedColors::Blue = {0, 0, 255, 255};
constinit const color KxNamedColors::Magenta = {255, 0, 255, 255};
constinit const color KxNamedColors::Magenta2 = {255, 0, 255, 255};
constinit const color KxNamedColors::Cyan = {0, 255, 255, 255};
constinit const color KxNamedColors::Yellow = {255, 255, 0, 255};
constinit const color KxNamedColors::White = {255, 255, 255, 255};
constinit const color KxNamedColors::Black = {0, 0, 0, 255};
constinit const color KxNamedColors::Gray = {128, 128, 128, 255};
constinit const color KxNamedColors::LightGray = {192, 192, 192, 255};
constinit const color KxNamedColors::DarkGray = {64, 64, 64, 255};
constinit const color KxNamedColors::LightGreen = {64, 255, 64, 255};
constinit const color KxNamedColors::LightBlue = {64, 64, 255, 255};
constinit const color KxNamedColors::LightRed = {255, 64, 64, 255};
constinit const color KxNamedColors::DarkGreen = {0, 100, 0, 255};
constinit const color KxNamedColors::DarkBlue = {0, 0, 139, 255};
constinit const color KxNamedColors::DarkRed = {139, 0, 0, 255};
constinit const color KxNamedColors::DarkOrange = {255, 140, 0, 255};
constinit const color KxNamedColors::DarkCyan = {0, 139, 139, 255};
constinit const color KxNamedColors::Orange = {255, 165, 0, 255};
constinit const color KxNamedColors::DeepPink = {255, 20, 147, 255};
constinit const color KxNamedColors::SkyBlue = {135, 206, 235, 255};
constinit const color KxNamedColors::RoyalBlue = {65, 105, 225, 255};
constinit const color KxNamedColors::MidnightBlue = {25, 25, 112, 255};
constinit const color KxNamedColors::Indigo = {75, 0, 130, 255};
constinit const color KxNamedColors::Navy = {0, 0, 128, 255};
constinit const color KxNamedColors::Brown = {165, 42, 42, 255};
constinit const color KxNamedColors::Crimson = {220, 20, 60, 255};
constinit const color KxNamedColors::ForestGreen = {34, 139, 34, 255};
constinit const color KxNamedColors::SeaGreen = {46, 139, 87, 255};

// ---------------------------------------------------------------------------
// View frustum

namespace {

// Scales the distance term along with the normal, so that the plane value of a point is its
// distance. A normal shorter than kNormaliseEpsilon is returned unscaled.
vector4 normalisedPlane(float nx, float ny, float nz, float d) {
    vector4 p = {nx, ny, nz, d};
    const float len = floatSqrt(nx * nx + ny * ny + nz * nz);
    if (len >= kNormaliseEpsilon) {
        const float inv = 1.0f / len;
        p = {nx * inv, ny * inv, nz * inv, d * inv};
    }
    return p;
}

// The plane as a row times the transpose of m, rescaled to a unit normal so
// that plane values stay distances also under a scaling m.
vector4 transformPlane(const vector4& p, const matrix44& m) {
    // The new plane's value at p is, up to the rescaling, the old plane's value at p * m. So m
    // must lead from the space wanted to the space the plane is in now: transform passes the
    // inverse for that reason, and isObbVisible passes the box matrix itself.
    const float v[4] = {p.x, p.y, p.z, p.w};
    float q[4];
    for (int c = 0; c < 4; ++c) q[c] = m.m[c][0] * v[0] + m.m[c][1] * v[1] + m.m[c][2] * v[2] + m.m[c][3] * v[3];
    return normalisedPlane(q[0], q[1], q[2], q[3]);
}

// The absolute products add up to how far the box reaches along the normal, so the sum is the
// plane value of its farthest corner on the inner side. Only if that corner is below zero is the
// whole box outside; a box just touching the plane counts as inside.
bool boxOutside(const vector4& p, const vector3& centre, const vector3& half) {
    return p.x * centre.x + p.y * centre.y + p.z * centre.z + p.w + absFloat(p.x) * half.x +
               absFloat(p.y) * half.y + absFloat(p.z) * half.z <
           0.0f;
}

} // namespace

// Builds the planes for an eye at the origin looking down -z, with positive values inside: bottom,
// top, left, right, near, far. With a 90 degree fovY t is 1 and plane 0 is (0, 1, -1) / sqrt 2, so
// the point (0, 0, -10) is about 7.07 inside it.
void KxFrustum::set(float fovY, float aspect, float nearZ, float farZ) {
    const float t = std::tan(fovY * 0.5f);
    planes[0] = normalisedPlane(0.0f, 1.0f, -t, 0.0f);
    planes[1] = normalisedPlane(0.0f, -1.0f, -t, 0.0f);
    planes[2] = normalisedPlane(1.0f, 0.0f, -t * aspect, 0.0f);
    planes[3] = normalisedPlane(-1.0f, 0.0f, -t * aspect, 0.0f);
    planes[4] = {0.0f, 0.0f, -1.0f, -nearZ};
    planes[5] = {0.0f, 0.0f, 1.0f, farZ};
}

// Changes the planes in place, so a second call adds to the first. To place the frustum afresh,
// call set again before it.
void KxFrustum::transform(const matrix44& m) {
    matrix44 inv;
    inverseMatrix44(m, &inv);
    for (vector4& p : planes) p = transformPlane(p, inv);
}

// Tests one plane at a time, so a sphere near an edge or corner can be reported visible while it
// is outside; false is the definite answer. A sphere that just touches a plane from outside counts
// as not visible, unlike the box tests.
bool KxFrustum::isSphereVisible(const vector3& centre, float radius) const {
    for (const vector4& p : planes)
        if (p.x * centre.x + p.y * centre.y + p.z * centre.z + p.w <= -radius) return false;
    return true;
}

bool KxFrustum::isSphereVisible(const vector4& s) const { return isSphereVisible({s.x, s.y, s.z, 0.0f}, s.w); }

bool KxFrustum::isAabbVisible(const aabb& box) const {
    const vector3 centre = kxv::scale(kxv::add(box.minpos, box.maxpos), 0.5f);
    const vector3 half = kxv::scale(kxv::sub(box.maxpos, box.minpos), 0.5f);
    for (const vector4& p : planes)
        if (boxOutside(p, centre, half)) return false;
    return true;
}

// Moves each plane into the box's own space instead of turning the box. There the box is centred
// on the origin and lies along the axes, so halfExtents are the sizes before the matrix scales
// them.
bool KxFrustum::isObbVisible(const matrix44& boxMatrix, const vector3& halfExtents) const {
    for (const vector4& p : planes)
        if (boxOutside(transformPlane(p, boxMatrix), kZeroVector, halfExtents)) return false;
    return true;
}

// ---------------------------------------------------------------------------
// Other helpers

aabb capsule::getAABB() const {
    aabb box;
    box.minpos = {std::min(p0.x, p1.x) - r, std::min(p0.y, p1.y) - r, std::min(p0.z, p1.z) - r, 0.0f};
    box.maxpos = {std::max(p0.x, p1.x) + r, std::max(p0.y, p1.y) + r, std::max(p0.z, p1.z) + r, 0.0f};
    return box;
}

// pointA is the tip, with radius 0, and pointB the centre of the wide end. The radius there is the
// length times the tangent of half the angle: 10 units at 90 degrees gives 10. The full angle must
// stay below pi.
void cone::set(const vector3& pointA, const vector3& pointB, float fullAngle) {
    const float len = floatSqrt(kxv::lengthSq(kxv::sub(pointA, pointB)));
    a = {pointB.x, pointB.y, pointB.z, len * std::tan(fullAngle * 0.5f)};
    b = {pointA.x, pointA.y, pointA.z, 0.0f};
}

float computeSegmentPointDistanceSq(const linesegment& segment, const vector3& p) {
    float along = 0.0f;
    return distSqPointSegment(p, segment, &along);
}

float computeSegmentPointOffset(const linesegment& segment, const vector3& p) {
    float along = 0.0f;
    distSqPointSegment(p, segment, &along);
    return along;
}

// Only the capsule's axis is used; its radius has no effect on the offset.
float computeSegmentPointOffset(const capsule& segment, const vector3& p) {
    return computeSegmentPointOffset(linesegment(segment.p0, segment.p1), p);
}

sphere* triangle::getSphere(sphere& out) const {
    // Two perpendicular bisectors in the triangle's plane; the centre is the
    // point of the first nearest the second.
    const vector3 e1 = kxv::sub(p1, p0), e2 = kxv::sub(p2, p0);
    const vector3 u = kxv::unit(e1), v = kxv::unit(e2);
    line a, b;
    a.from = kxv::scale(kxv::add(p0, p1), 0.5f);
    // Removing the part of e2 along e1 leaves a direction in the triangle's plane at right angles
    // to that edge. Three points in one line leave nothing here and have no such centre.
    a.dir = kxv::unit(kxv::sub(e2, kxv::scale(u, kxv::dot(e2, u))));
    b.from = kxv::scale(kxv::add(p0, p2), 0.5f);
    b.dir = kxv::unit(kxv::sub(e1, kxv::scale(v, kxv::dot(e1, v))));
    float t = 0.0f;
    distSqLineLine(a, b, &t, nullptr);
    // For (0, 0, 0), (6, 0, 0), (0, 8, 0) the bisectors start at (3, 0, 0) and (0, 4, 0) and meet
    // at t = 4, giving the centre (3, 4, 0) and radius 5. The sphere passes through all three
    // corners, so for an obtuse triangle it is larger than the smallest sphere around it.
    const vector3 c = kxv::add(a.from, kxv::scale(a.dir, t));
    out.pos = {c.x, c.y, c.z};
    out.r = floatSqrt(kxv::lengthSq(kxv::sub(c, p0)));
    return &out;
}

namespace {
constexpr float kShK = 2.956793f;   // 16 pi / 17
constexpr float kSh0 = 0.2820948f * kShK;
constexpr float kSh1 = 0.488603f * kShK;
constexpr float kSh4 = 1.092548f * kShK;
constexpr float kSh6 = 0.315392f * kShK;
constexpr float kSh8 = 0.546274f * kShK;
constexpr float kHemi0 = 5.317363f;
constexpr float kHemi1 = 3.0699797f;
} // namespace

void projectDirectionToSH9(const vector3& dir, const vector3& colour, float outR[9], float outG[9], float outB[9]) {
    const float x = dir.x, y = dir.y, z = dir.z;
    // Order and signs are a contract with whatever evaluates the coefficients: constant, then y,
    // z, x, then xy, yz, 3z^2 - 1, xz, x^2 - y^2, with minus on the terms odd in x or y alone. dir
    // must have unit length, as the -1 in the seventh entry assumes. The outputs are overwritten,
    // not added to.
    const float basis[9] = {kSh0,          -y * kSh1,     z * kSh1,
                            -x * kSh1,     x * y * kSh4,  -y * z * kSh4,
                            (3.0f * z * z - 1.0f) * kSh6, -x * z * kSh4, (x * x - y * y) * kSh8};
    for (int n = 0; n < 9; ++n) {
        outR[n] = colour.x * basis[n];
        outG[n] = colour.y * basis[n];
        outB[n] = colour.z * basis[n];
    }
}

void projectHemisphereToSH9(const vector3& dir, const vector3& upper, const vector3& lower, float outR[9],
                            float outG[9], float outB[9]) {
    // Splits the two colours into their mean and half their difference. Equal colours leave only
    // coefficient 0; upper 1 and lower 0 give 0.5 for both, with the linear terms following dir
    // toward the upper colour.
    const float s[3] = {(upper.x + lower.x) * 0.5f, (upper.y + lower.y) * 0.5f, (upper.z + lower.z) * 0.5f};
    const float h[3] = {(upper.x - lower.x) * 0.5f, (upper.y - lower.y) * 0.5f, (upper.z - lower.z) * 0.5f};
    float* const out[3] = {outR, outG, outB};
    for (int ch = 0; ch < 3; ++ch) {
        out[ch][0] = s[ch] * kHemi0;
        out[ch][1] = h[ch] * -dir.y * kHemi1;
        out[ch][2] = h[ch] * dir.z * kHemi1;
        out[ch][3] = h[ch] * -dir.x * kHemi1;
        // These terms are cleared so that all nine outputs are defined whatever the arrays held
        // before.
        for (int n = 4; n < 9; ++n) out[ch][n] = 0.0f;
    }
}

// ---------------------------------------------------------------------------
// Constant values

constinit const vector3 kZeroVector = {0.0f, 0.0f, 0.0f, 0.0f};
constinit const vector3 kOneVector = {1.0f, 1.0f, 1.0f, 0.0f};
constinit const vector3 kUnitY = {0.0f, 1.0f, 0.0f, 0.0f};
constinit const matrix44 kIdentityMatrix = {
    {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}};

// Fills inv with the transposed cofactors and divides by the determinant. The work goes through a
// local array, so out may be the same array as m. Row-wise and column-wise layouts both work,
// since the inverse of a transpose is the transpose of the inverse.
void inverseByCofactors(float* out, const float* m) {
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expands along the first four elements, whose cofactors stand in inv[0], inv[4], inv[8] and
    // inv[12] because of the transposing. For the diagonal 2, 4, 5, 1, inv[0] is 20 and det is 40,
    // so out[0] is 0.5.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0f) {
        // A determinant of exactly zero yields the identity, the multiples of 5 being the
        // diagonal. Callers get no signal of this, and a tiny nonzero determinant is still divided
        // by.
        for (int i = 0; i < 16; ++i) out[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        return;
    }
    for (int i = 0; i < 16; ++i) out[i] = inv[i] / det;
}
