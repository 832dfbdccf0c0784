// Plane cuts of discs, boxes and polygons.
#include "engine/collision/KxPlaneCut.h"

#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxPrimitiveTest.h"
#include "engine/core/KxVectorOps.h"

#include <cfloat>

using namespace kxv;

namespace {

// The point at distance t along the segment from p0; a degenerate segment
// is its p0.
vector3 pointAlong(const linesegment& s, float t) {
    // t is in length units, not a fraction, matching the distance testSegmentPlane writes. It is
    // not clamped: a t outside the segment gives a point on its extension.
    const vector3 d = sub(s.p1, s.p0);
    const float lsq = lengthSq(d);
    if (lsq < kDegenerateLengthSq) return make(s.p0.x, s.p0.y, s.p0.z);
    return add(s.p0, scale(scale(d, 1.0f / floatSqrt(lsq)), t));
}

// Box edges of the slice by the signs of x, y, z: bit 2 +x, bit 1 +y, bit 0 +z.
constexpr int S(int x, int y, int z) { return (x > 0) << 2 | (y > 0) << 1 | (z > 0); }

// The entries index the corners array of sliceOBBWithPlane, whose k uses the same bits as S. Edges
// 0-3 run along y, 4-7 along z and 8-11 along x; kSliceFaces refers to them by these positions, so
// reordering one table breaks the other.
constexpr int kSliceEdges[12][2] = {
    {S(-1, -1, -1), S(-1, 1, -1)}, {S(1, -1, -1), S(1, 1, -1)}, {S(-1, -1, 1), S(-1, 1, 1)},
    {S(1, -1, 1), S(1, 1, 1)},     {S(-1, -1, -1), S(-1, -1, 1)}, {S(1, -1, -1), S(1, -1, 1)},
    {S(1, 1, -1), S(1, 1, 1)},     {S(-1, 1, -1), S(-1, 1, 1)},   {S(-1, -1, -1), S(1, -1, -1)},
    {S(-1, 1, -1), S(1, 1, -1)},   {S(-1, -1, 1), S(1, -1, 1)},   {S(-1, 1, 1), S(1, 1, 1)},
};

// -Y, +Y, -Z, +Z, -X, +X, each by four edges.
constexpr int kSliceFaces[6][4] = {{8, 5, 10, 4}, {9, 6, 11, 7}, {8, 1, 9, 0},
                                   {10, 3, 11, 2}, {0, 7, 2, 4}, {1, 6, 3, 5}};

// Every way to pick two of a face's four edges, in the order they are tried.
constexpr int kPairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

} // namespace

bool intersectSegmentDisc(const Plane& plane, const linesegment& s, float* outDist, const vector3& centre,
                          float radius, vector3* outPoint, float tolerance) {
    // testSegmentPlane sets outDist on every path, so the point can be computed before the result
    // is looked at. It is a usable hit only when true is returned.
    const bool crosses = testSegmentPlane(s, plane, outDist, tolerance);
    const vector3 p = pointAlong(s, *outDist);
    *outPoint = p;
    if (!crosses) return false;
    // Measured in space, not within the plane, so centre has to lie on the plane for radius to
    // describe the disc.
    return radius * radius > lengthSq(sub(p, centre));
}

bool testDiscSegment(const vector3& centre, const linesegment& s, const Plane& plane, float radius) {
    float dist = 0.0f;
    vector3 point;
    return intersectSegmentDisc(plane, s, &dist, centre, radius, &point, FLT_EPSILON);
}

int sliceOBBWithPlane(const obb& box, const Plane& plane, linesegment out[6]) {
    const matrix44& m = box.coord;
    const vector3 ax = scale(make(m.m[0][0], m.m[0][1], m.m[0][2]), box.extent.x);
    const vector3 ay = scale(make(m.m[1][0], m.m[1][1], m.m[1][2]), box.extent.y);
    const vector3 az = scale(make(m.m[2][0], m.m[2][1], m.m[2][2]), box.extent.z);
    const vector3 c = make(m.m[3][0], m.m[3][1], m.m[3][2]);
    vector3 corners[8];
    // For k = 5 (bits 4 and 1) the corner is c + ax - ay + az, the same as S(1, -1, 1).
    for (int k = 0; k < 8; ++k)
        corners[k] = add(add(add(c, (k & 4) ? ax : scale(ax, -1.0f)), (k & 2) ? ay : scale(ay, -1.0f)),
                         (k & 1) ? az : scale(az, -1.0f));
    bool crossed[12];
    vector3 at[12];
    for (int e = 0; e < 12; ++e) {
        const linesegment edge(corners[kSliceEdges[e][0]], corners[kSliceEdges[e][1]]);
        float d = 0.0f;
        // An edge lying in the plane is parallel and does not count as crossed. A plane through
        // the +Z face of an axis-aligned box crosses the four z edges at their ends, giving four
        // segments, one from each side face.
        crossed[e] = testSegmentPlane(edge, plane, &d, FLT_EPSILON);
        if (crossed[e]) at[e] = pointAlong(edge, d);
    }
    int n = 0;
    for (const auto& face : kSliceFaces) {
        for (const auto& pair : kPairs) {
            const int a = face[pair[0]], b = face[pair[1]];
            // at[] is filled only for crossed edges, so both flags must hold before it is read.
            // The first pair wins, which keeps one segment per face, and out within 6, even if a
            // plane through a corner crosses more than two edges.
            if (crossed[a] && crossed[b]) {
                out[n++] = linesegment(at[a], at[b]);
                break;
            }
        }
    }
    return n;
}

// Walks the edges from prev to cur, starting with the one that closes the polygon, and emits prev
// if kept, then the cut point. The outputs must not be the input array, because up to two entries
// are written before the next vertex is read.
bool clipPolygonByPlane(const vector3* vertices, int count, const Plane& plane, vector3* outVertices,
                        float* outDistances, int* outCount) {
    int n = 0;
    if (count > 0) {
        vector3 prev = vertices[count - 1];
        float dp = planeDistance(plane, prev);
        for (int i = 0; i < count; ++i) {
            const vector3& cur = vertices[i];
            const float dc = planeDistance(plane, cur);
            // Only strictly opposite signs count. A vertex exactly on the plane is emitted once as
            // itself, with no cut point added beside it.
            const bool crossing = dp >= 0.0f ? (dp != 0.0f && dc < 0.0f) : dc > 0.0f;
            if (dp >= 0.0f) {
                outVertices[n] = make(prev.x, prev.y, prev.z);
                outDistances[n++] = dp;
            }
            if (crossing) {
                // The signs differ, so dp - dc is never zero. For dp = 3 and dc = -1 the cut lies
                // 3 / 4 = 0.75 of the way from prev to cur.
                outVertices[n] = add(prev, scale(sub(cur, prev), dp / (dp - dc)));
                outDistances[n++] = 0.0f;
            }
            prev = cur;
            dp = dc;
        }
    }
    *outCount = n;
    // With count 0 or less the loop is skipped, leaving a count of 0 and false.
    return n > 0;
}
