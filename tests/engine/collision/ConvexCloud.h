// A convex point cloud of type 10 with a linear-scan support, standing in
// for the collision resources' convex hull in the solver tests and the
// benchmark, and the generators of the seeded clouds they use.
#pragma once
#include "engine/collision/KxGeometry.h"

#include <cmath>
#include <random>
#include <vector>

class TestConvexCloud : public KxGeomConvex {
public:
    TestConvexCloud() { mType = GEOM_CONVEXHULL; }
    explicit TestConvexCloud(std::vector<vector3> pts) : TestConvexCloud() {
        points = std::move(pts);
        refresh();
    }

    // The first of equally far points.
    vector3* getSupport(vector3& out, const vector3& dir) const override {
        float best = -INFINITY;
        const vector3* pick = points.empty() ? nullptr : &points[0];
        for (const vector3& p : points) {
            const float d = p.x * dir.x + p.y * dir.y + p.z * dir.z;
            if (d > best) best = d, pick = &p;
        }
        out = pick ? vector3{pick->x, pick->y, pick->z, 0.0f} : vector3{0, 0, 0, 0};
        return &out;
    }

    // The bounds are stored, as a hull keeps them: refresh() after
    // changing the points.
    sphere* getSphere(sphere& out) const override {
        out = mSphere;
        return &out;
    }
    aabb* getAABB(aabb& out) const override {
        out = mBounds;
        return &out;
    }

    // Centre of the bounds, radius to the farthest point.
    void refresh() {
        mBounds.minpos = {INFINITY, INFINITY, INFINITY, 0.0f};
        mBounds.maxpos = {-INFINITY, -INFINITY, -INFINITY, 0.0f};
        for (const vector3& p : points) {
            mBounds.minpos = {std::fmin(mBounds.minpos.x, p.x), std::fmin(mBounds.minpos.y, p.y),
                              std::fmin(mBounds.minpos.z, p.z), 0};
            mBounds.maxpos = {std::fmax(mBounds.maxpos.x, p.x), std::fmax(mBounds.maxpos.y, p.y),
                              std::fmax(mBounds.maxpos.z, p.z), 0};
        }
        if (points.empty()) mBounds.minpos = mBounds.maxpos = {0, 0, 0, 0};
        const float cx = (mBounds.minpos.x + mBounds.maxpos.x) * 0.5f, cy = (mBounds.minpos.y + mBounds.maxpos.y) * 0.5f,
                    cz = (mBounds.minpos.z + mBounds.maxpos.z) * 0.5f;
        float r = 0.0f;
        for (const vector3& p : points) {
            const float dx = p.x - cx, dy = p.y - cy, dz = p.z - cz;
            r = std::fmax(r, std::sqrt(dx * dx + dy * dy + dz * dz));
        }
        mSphere.pos = {cx, cy, cz};
        mSphere.r = r;
    }

    std::vector<vector3> points;

private:
    aabb mBounds{};
    sphere mSphere{};
};

namespace cloud {

// n points on an ellipsoid of semi-axes (a, b, c), turned by a random
// rotation and placed at centre.
inline std::vector<vector3> ellipsoid(std::mt19937& rng, int n, float a, float b, float c, const vector3& centre) {
    std::normal_distribution<float> g(0.0f, 1.0f);
    // A random rotation from a random unit quaternion.
    float q[4] = {g(rng), g(rng), g(rng), g(rng)};
    const float ql = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (float& x : q) x /= ql;
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
                           {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
                           {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)}};
    std::vector<vector3> pts;
    pts.reserve(n);
    for (int i = 0; i < n; ++i) {
        float u[3] = {g(rng), g(rng), g(rng)};
        const float l = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        const float e[3] = {u[0] / l * a, u[1] / l * b, u[2] / l * c};
        pts.push_back({centre.x + e[0] * m[0][0] + e[1] * m[1][0] + e[2] * m[2][0],
                       centre.y + e[0] * m[0][1] + e[1] * m[1][1] + e[2] * m[2][1],
                       centre.z + e[0] * m[0][2] + e[1] * m[1][2] + e[2] * m[2][2], 0.0f});
    }
    return pts;
}

// The eight corners of a box.
inline std::vector<vector3> box(const vector3& lo, const vector3& hi) {
    std::vector<vector3> pts;
    for (int i = 0; i < 8; ++i)
        pts.push_back({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z, 0.0f});
    return pts;
}

} // namespace cloud
