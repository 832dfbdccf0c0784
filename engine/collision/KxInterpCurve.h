// Cubic curves built once from four control values and evaluated cheaply:
// Lagrange curves through four equally spaced values (s = 3x, so x = 0,
// 1/3, 2/3, 1 give P0 .. P3) and a cubic Bezier of vector4 points; and the
// chaotic oscillator of periodic effect parameters.
#pragma once
#include "engine/core/KxMath.h"

#include <cstddef>

// Instances come from the GLOBAL allocator.
class KxCurveBase {
public:
    KxCurveBase() = default;
    virtual ~KxCurveBase();
    static void* operator new(size_t n) noexcept;
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void* p) noexcept;
    static void operator delete(void*, void*) noexcept {}

    vector4 mC[4] = {};   // coefficients of s^0 .. s^3 (Bezier: t^3 .. t^0)
};

class KxLagrangeCurve1 : public KxCurveBase {
public:
    explicit KxLagrangeCurve1(const float* points);   // 4 floats
    float evaluate(float x) const;                    // in extended precision
};

class KxLagrangeCurve2 : public KxCurveBase {
public:
    KxLagrangeCurve2() = default;
    void setPoints(const vector2* points);
    void setPoints4(const vector2* p0, const vector2* p1, const vector2* p2, const vector2* p3);
    vector2* evaluate(vector2& out, float x) const;
};

class KxLagrangeCurve3 : public KxCurveBase {
public:
    KxLagrangeCurve3() = default;
    explicit KxLagrangeCurve3(const vector3* points);
    void setPoints(const vector3* points);
    void setPoints4(const vector3* p0, const vector3* p1, const vector3* p2, const vector3* p3);
    vector3* evaluate(vector3& out, float x) const;   // w = 0
};

class KxLagrangeCurve4 : public KxCurveBase {
public:
    KxLagrangeCurve4() = default;
    explicit KxLagrangeCurve4(const vector4* points);
    void setPoints(const vector4* points);
    vector4* evaluate(vector4& out, float x) const;
};

class KxBezierCurve4 : public KxCurveBase {
public:
    KxBezierCurve4() = default;
    void setPoints(const vector4* points);
    vector4* evaluate(vector4& out, float t) const;
};

// Four floats: an amplitude that wanders by the logistic map at each wrap of
// the phase, and the phase with its change per unit of time. Not the
// property system's oscillator value (KxOscillator), which is a waveform.
struct KxChaosOscillator {
    float amplitude;   // owners keep it in [0.01, 0.99]
    float rate;        // owners keep it in [3.57, 4]
    float cycle;       // phase in [0, 1]
    float cycleAdd;    // phase change per unit of time
};

// Steps the phase by dt and returns the sine-table value at it times the
// amplitude.
float evaluateOscillator(KxChaosOscillator& o, float dt);
