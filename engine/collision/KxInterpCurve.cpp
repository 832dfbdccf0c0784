// Interpolation curves and the chaotic oscillator.
#include "engine/collision/KxInterpCurve.h"

#include "engine/core/KxAllocator.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

// Rows per control point; columns the coefficients of s^0 .. s^3.
constexpr float kLagrange[4][4] = {
    {1.0f, -1.8333334f, 1.0f, -0.16666667f},
    {0.0f, 3.0f, -2.5f, 0.5f},
    {0.0f, -1.5f, 2.0f, -0.5f},
    {0.0f, 0.33333334f, -0.5f, 0.16666667f},
};

// Columns the coefficients of t^3, t^2, t^1, t^0.
constexpr float kBezier[4][4] = {
    {-1.0f, 3.0f, -3.0f, 1.0f},
    {3.0f, -6.0f, 3.0f, 0.0f},
    {-3.0f, 3.0f, 0.0f, 0.0f},
    {1.0f, 0.0f, 0.0f, 0.0f},
};

// P0 row0 + P1 row1 + P2 row2 + P3 row3, four lanes at a time.
void coefficients(const float (&basis)[4][4], float p0, float p1, float p2, float p3, float out[4]) {
    for (int k = 0; k < 4; ++k) out[k] = p0 * basis[0][k] + p1 * basis[1][k] + p2 * basis[2][k] + p3 * basis[3][k];
}

// Component c of every coefficient vector from the four control values.
void build(vector4 (&mc)[4], const float (&basis)[4][4], int c, float p0, float p1, float p2, float p3) {
    float k[4];
    coefficients(basis, p0, p1, p2, p3, k);
    // Indexing from x relies on the vector's four components lying next to each other as floats.
    // mc[i] receives basis column i, so the basis decides whether mc[0] is the constant or the
    // cubic term.
    for (int i = 0; i < 4; ++i) (&mc[i].x)[c] = k[i];
}

inline float horner(const vector4 (&mc)[4], int c, float s) {
    // A step of 4 floats reaches the same component of the next coefficient vector. The constant
    // term is expected in mc[0], which holds for kLagrange but not for kBezier.
    const float* a = &mc[0].x + c;
    return a[0] + s * (a[4] + s * (a[8] + s * a[12]));
}

} // namespace

KxCurveBase::~KxCurveBase() = default;

// Being noexcept, a null return makes the new expression yield null without running the
// constructor, so callers have to test the pointer.
void* KxCurveBase::operator new(size_t n) noexcept {
    KxAllocator* a = kxGetAllocator(kGlobalCategory);
    return a ? a->alloc(n, 16) : nullptr;
}

void KxCurveBase::operator delete(void* p) noexcept {
    if (!p) return;
    if (KxAllocator* a = kxGetAllocator(kGlobalCategory)) a->free(p);
}

KxLagrangeCurve1::KxLagrangeCurve1(const float* p) {
    float k[4];
    coefficients(kLagrange, p[0], p[1], p[2], p[3], k);
    // With a single component, all four powers fit in one vector: x holds the constant and w the
    // cubic coefficient.
    mC[0] = {k[0], k[1], k[2], k[3]};
}

float KxLagrangeCurve1::evaluate(float x) const {
    // Scaling by 3 puts the control points at x = 0, 1/3, 2/3 and 1, and the curve passes through
    // them. Points 0, 1, 4, 9 reduce to s^2, so x = 0.5 gives s = 1.5 and 2.25.
    const long double s = 3.0L * x;
    const long double c0 = mC[0].x, c1 = mC[0].y, c2 = mC[0].z, c3 = mC[0].w;
    return static_cast<float>(c0 + s * (c1 + s * (c2 + s * c3)));
}

void KxLagrangeCurve2::setPoints(const vector2* p) { setPoints4(&p[0], &p[1], &p[2], &p[3]); }

void KxLagrangeCurve2::setPoints4(const vector2* p0, const vector2* p1, const vector2* p2, const vector2* p3) {
    build(mC, kLagrange, 0, p0->x, p1->x, p2->x, p3->x);
    build(mC, kLagrange, 1, p0->y, p1->y, p2->y, p3->y);
    // build fills only x and y here, so the unused lanes are cleared by hand.
    for (vector4& c : mC) c.z = c.w = 0.0f;
}

vector2* KxLagrangeCurve2::evaluate(vector2& out, float x) const {
    const float s = 3.0f * x;
    out.x = horner(mC, 0, s);
    out.y = horner(mC, 1, s);
    return &out;
}

KxLagrangeCurve3::KxLagrangeCurve3(const vector3* p) { setPoints(p); }

void KxLagrangeCurve3::setPoints(const vector3* p) { setPoints4(&p[0], &p[1], &p[2], &p[3]); }

void KxLagrangeCurve3::setPoints4(const vector3* p0, const vector3* p1, const vector3* p2, const vector3* p3) {
    build(mC, kLagrange, 0, p0->x, p1->x, p2->x, p3->x);
    build(mC, kLagrange, 1, p0->y, p1->y, p2->y, p3->y);
    build(mC, kLagrange, 2, p0->z, p1->z, p2->z, p3->z);
    for (vector4& c : mC) c.w = 0.0f;
}

vector3* KxLagrangeCurve3::evaluate(vector3& out, float x) const {
    const float s = 3.0f * x;
    out = {horner(mC, 0, s), horner(mC, 1, s), horner(mC, 2, s), 0.0f};
    return &out;
}

KxLagrangeCurve4::KxLagrangeCurve4(const vector4* p) { setPoints(p); }

void KxLagrangeCurve4::setPoints(const vector4* p) {
    for (int c = 0; c < 4; ++c) build(mC, kLagrange, c, (&p[0].x)[c], (&p[1].x)[c], (&p[2].x)[c], (&p[3].x)[c]);
}

vector4* KxLagrangeCurve4::evaluate(vector4& out, float x) const {
    const float s = 3.0f * x;
    out = {horner(mC, 0, s), horner(mC, 1, s), horner(mC, 2, s), horner(mC, 3, s)};
    return &out;
}

void KxBezierCurve4::setPoints(const vector4* p) {
    for (int c = 0; c < 4; ++c) build(mC, kBezier, c, (&p[0].x)[c], (&p[1].x)[c], (&p[2].x)[c], (&p[3].x)[c]);
}

vector4* KxBezierCurve4::evaluate(vector4& out, float t) const {
    float v[4];
    for (int c = 0; c < 4; ++c) {
        const float* a = &mC[0].x + c;
        // kBezier stores the highest power first, so the constant sits in a[12] and the order is
        // the reverse of horner's. t is not scaled: 0 gives the first control point and 1 the
        // last.
        v[c] = a[12] + t * (a[8] + t * (a[4] + t * a[0]));
    }
    out = {v[0], v[1], v[2], v[3]};
    return &out;
}

float evaluateOscillator(KxChaosOscillator& o, float dt) {
    float p = o.cycleAdd * dt + o.cycle;
    if (p < 0.0f) {
        const float v = o.amplitude;
        // Each wrap steps the amplitude through the logistic map, so it changes only between
        // cycles: with rate 3.6, 0.5 becomes 0.9 and then 0.324. A step spanning several cycles
        // still advances it once.
        o.amplitude = (1.0f - v) * o.rate * v;
        const float q = -p;
        // Wraps a negative phase back from the top: -0.25 becomes 0.75, and -1 becomes 1, not 0.
        p = 1.0f - (q - std::trunc(q));
    } else if (p > 1.0f) {
        const float v = o.amplitude;
        o.amplitude = (1.0f - v) * o.rate * v;
        p = p - std::trunc(p);
    }
    o.cycle = p;
    // Round to the nearest entry through the float's mantissa.
    const uint32_t i = std::bit_cast<uint32_t>(p * 4096.0f + 12582912.0f) & (kSineTableSize - 1);
    // Adding 12582912 (1.5 * 2^23) brings the sum to where floats are 1 apart, so its low mantissa
    // bits are the rounded index: a phase of 0.25 gives 1024 before the mask. The mask works as a
    // wrap only while kSineTableSize is a power of two.
    return gSineTable[i] * o.amplitude;
}
