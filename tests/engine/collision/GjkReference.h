#pragma once
// The GJK overlap loop as first written, without the fixed-point exit: the
// reference the tests check the early exit against and the benchmark times.
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxGjk.h"
#include "engine/collision/KxMinkowski.h"

#include <cfloat>
#include <cmath>

inline vector3 gjkVec(float x, float y, float z) { return {x, y, z, 0.0f}; }

// The loop as first written: every iteration runs until the limit.
inline bool referenceOverlap(KxCollisionGjk& gjk, const KxGeomConvex* a, const KxGeomConvex* b) {
    const KxGeomMinkowskiDiffBase m(a, b);
    sphere sa, sb;
    a->getSphere(sa);
    b->getSphere(sb);
    vector3 d = gjkVec(sa.pos.x + sb.pos.x, sa.pos.y + sb.pos.y, sa.pos.z + sb.pos.z);
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    d = l < FLT_EPSILON ? gjkVec(1, 0, 0) : gjkVec(d.x / l, d.y / l, d.z / l);
    KxGjkSimplex& s = gjk.mSimplex;
    s.reset();
    vector3 w;
    m.getSupportMarginMinkowski(w, gjkVec(-d.x, -d.y, -d.z));
    for (uint32_t i = 0; i < gjk.mIterationLimit; ++i) {
        s.addVertex(w, w, gjkVec(0, 0, 0));
        if (!s.closest()) return false;
        const float vv = s.v.x * s.v.x + s.v.y * s.v.y + s.v.z * s.v.z;
        if (vv < gjk.mTolerance) return true;
        const float vl = std::sqrt(vv);
        m.getSupportMarginMinkowski(w, gjkVec(-s.v.x / vl, -s.v.y / vl, -s.v.z / vl));
    }
    return s.v.x * s.v.x + s.v.y * s.v.y + s.v.z * s.v.z < gjk.mTolerance;
}
