// Shared by the light tests and benches: the eye looking down -z and a
// shadow whose sphere the caller places.
#pragma once

#include "engine/core/KxMatrixOps.h"
#include "engine/light/sOccluder.h"
#include "engine/light/uShadow.h"

#include <cstdint>

// The eye at the origin looking down -z; near 1, far 10000, 90 degrees.
struct FrontCamera {
    float m[16] = {};
    float mi[16] = {};
    FrontCamera() {
        const float n = 1.0f, f = 10000.0f;
        m[0] = 1.0f;
        m[5] = 1.0f;
        m[10] = f / (n - f);
        m[11] = -1.0f;
        m[14] = n * f / (n - f);
        inverseByCofactors(mi, m);
    }
};

// Whether any of the view's occlusion volumes hides the sphere; view 0 has none.
inline bool hiddenInView(const sOccluder& s, uint32_t view, float x, float y, float z, float r) {
    if (!view) return false;
    const float sph[4] = {x, y, z, r};
    const sOccluder::Range& range = s.mRanges[view];
    for (uint32_t p = range.mFirst; p + 5 <= range.mEnd; p += 5)
        if (sOccluder::isSphereHidden(sph, &s.mpPlanes[p][0])) return true;
    return false;
}

// A spot-kind shadow whose sphere the caller places, drawn in the given views.
struct PlacedShadow : uShadow {
    sphere mSphere{{0, 0, 0}, 1.0f};
    explicit PlacedShadow(uint32_t views = 1) {
        mShadowKind = 3;
        mManagedType = 2;
        setBeFlag(BE_ACTIVE);
        setDrawView(views);
    }
    void getShadowSphere(sphere* out) override { *out = mSphere; }
};
