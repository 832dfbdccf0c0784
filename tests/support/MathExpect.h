// Vector and matrix helpers shared by the math and geometry tests.
#pragma once
#include "engine/core/KxMath.h"

#include <gtest/gtest.h>

#include <initializer_list>

constexpr float kTol = 1e-5f;

// A vector of any arithmetic values, each rounded once to float.
inline vector3 v3(double x, double y, double z, double w = 0.0) { return {float(x), float(y), float(z), float(w)}; }
inline vector3 v3at(const double* p) { return v3(p[0], p[1], p[2]); }

inline void expectVec(const vector3& v, float x, float y, float z, float tol = kTol) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
    EXPECT_EQ(v.w, 0.0f);
}

// The sixteen values row by row.
inline matrix44 fromRows(std::initializer_list<float> values) {
    matrix44 m;
    int i = 0;
    for (float v : values) m.m[i / 4][i % 4] = v, ++i;
    return m;
}
