// Shapes and hit records that the geometry tests build and check alike.
#pragma once
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxGjk.h"
#include "engine/core/KxDataReader.h"
#include "engine/core/KxStream.h"
#include "tests/support/MathExpect.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

inline sphere sph(double x, double y, double z, double r) { return {{float(x), float(y), float(z)}, float(r)}; }

inline capsule cap(vector3 a, vector3 b, float r) {
    capsule c;
    c.p0 = a;
    c.p1 = b;
    c.r = r;
    return c;
}

// A record filled with a pattern no call writes by chance, and whether a
// record still holds it.
inline KxHitInfo poisoned() {
    KxHitInfo h;
    std::memset(static_cast<void*>(&h), 0x5A, sizeof h);
    return h;
}
inline bool untouched(const KxHitInfo& h) {
    const KxHitInfo p = poisoned();
    return std::memcmp(&h, &p, sizeof h) == 0;
}

inline bool ok(float f) { return std::isfinite(f); }
inline bool ok(const vector3& v) { return ok(v.x) && ok(v.y) && ok(v.z) && ok(v.w); }

inline KxGeomSphere sphereShape(const vector3& c, float r, float margin) {
    KxGeomSphere s;
    s.mSphere = {{c.x, c.y, c.z}, r};
    s.setMargin(margin);
    return s;
}

inline KxGjkSimplex simplexOf(std::initializer_list<vector3> pts) {
    KxGjkSimplex s;
    s.reset();
    for (const vector3& p : pts) s.append(p, p, v3(0, 0, 0));
    return s;
}

// The little-endian bytes of floats, and of what a geometry writes.
inline std::vector<uint8_t> bytesOf(std::initializer_list<float> floats) {
    std::vector<uint8_t> b;
    for (float f : floats) {
        const uint32_t u = std::bit_cast<uint32_t>(f);
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(u >> (8 * i)));
    }
    return b;
}
inline std::vector<uint8_t> written(KxGeometry& g) {
    KxMemoryStream s;
    {
        KxDataWriter w(&s);
        g.write(w);
    }
    const uint8_t* p = static_cast<const uint8_t*>(s.getBuffer());
    return std::vector<uint8_t>(p, p + s.tell());
}
