// Segment tests against height-field cells.
#include "engine/collision/KxCellTest.h"

#include "engine/collision/KxContactHelpers.h"
#include "engine/collision/KxDistance.h"
#include "engine/collision/KxTriangleContact.h"

using namespace kxcontact;

namespace {

// One side of a cell. The position along it that finish gets back is a length counted from a, so
// the direction a to b matters there.
struct Edge {
    vector3 a, b;
};

// The plane pass and the reference point q of the region test.
struct PlanePass {
    KxHitInfo record;
    bool crosses;
    vector3 q;
    float t;
};

// Runs the plane test, then settles q, the point whose place relative to the cell's sides decides
// the region. Without a crossing, q and t stay as the plane test wrote them; with one they are
// worked out again here from the segment's ends.
PlanePass planePass(const Plane& plane, const linesegment& s, int mode) {
    PlanePass r;
    r.record = freshHitInfo();
    float d0, d1, along = 0.0f;
    r.crosses = testPlaneSegmentInfo(plane, s, &d0, &d1, &r.record, &along, mode);
    r.q = r.record.mPos;
    r.t = along;
    if (r.crosses) {
        const vector3 d = sub(s.p1, s.p0);
        const float len = floatSqrt(lengthSq(d));
        const float c = planeDot(plane, d);
        if (absFloat(c) < 1e-5f) {
            // Lying in the plane: no crossing point; the plane pass's point
            // of the segment stands for it (a point at FLT_MAX along would
            // put any such segment outside every cell).
            r.t = FLT_MAX;
        } else {
            // With the plane y = 0, p0 at height 2 and p1 straight below at height -6, the
            // distance is 2 and c is -8, so f = 0.25 and t = 0.25 * 8 = 2. The clamp keeps
            // rounding from pushing q past an end.
            float f = -planeDistance(plane, s.p0) / c;
            f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
            r.t = f * len;
            r.q = len < FLT_EPSILON ? make(s.p0.x, s.p0.y, s.p0.z) : add(s.p0, scale(d, r.t / len));
        }
    }
    return r;
}

// Code 0 means q lies over the cell, so the plane's answer stands. Otherwise bit i of code names
// edges[i] as a side q is beyond, and the result is measured against that edge, or against the
// nearer of two when q is beyond a corner.
bool finish(const PlanePass& pass, uint32_t code, const Edge* edges, const linesegment& s, KxHitInfo* info,
            float* outT) {
    if (code == 0) {
        if (info) {
            info->assign(pass.record);
        }
        put(outT, pass.t);
        return pass.crosses;
    }
    int first = -1, second = -1;
    switch (code) {
    case 1: first = 0; break;
    case 2: first = 1; break;
    case 4: first = 2; break;
    case 8: first = 3; break;
    case 5: first = 0, second = 2; break;
    case 6: first = 1, second = 2; break;
    case 9: first = 0, second = 3; break;
    case 10: first = 1, second = 3; break;
    default: return false;
    }
    float ta = 0.0f, sa = 0.0f;
    const Edge* e = &edges[first];
    float best = distSqSegmentSegment(s, linesegment(e->a, e->b), &ta, &sa);
    if (second >= 0) {
        float tb = 0.0f, sb = 0.0f;
        const float d2 = distSqSegmentSegment(s, linesegment(edges[second].a, edges[second].b), &tb, &sb);
        if (!(best < d2)) {   // a tie takes the second edge
            best = d2;
            ta = tb, sa = sb;
            e = &edges[second];
        }
    }
    // The parameters are lengths, not fractions, hence the unit directions. The normal given to
    // the record points from the edge towards the segment, and a hit here means the two
    // practically touch.
    const vector3 P = add(e->a, scale(unitGuarded(sub(e->b, e->a)), sa));
    const vector3 Q = add(s.p0, scale(unitGuarded(sub(s.p1, s.p0)), ta));
    const vector3 v = sub(Q, P);
    const float d = floatSqrt(lengthSq(v));
    const bool hit = d < FLT_EPSILON;
    setHitInfo(info, P, unitGuarded(v), d, 0.0f, hit);
    put(outT, ta);
    return hit;
}

} // namespace

bool testFlatCellSegmentInfo(const rect3d_xz& cell, KxHitInfo* info, const capsule& segment, float* outT) {
    const float x0 = cell.v[0], z0 = cell.v[1], x1 = cell.v[4], z1 = cell.v[7], h = cell.v[8];
    const Plane plane = {{0.0f, 1.0f, 0.0f}, -h};
    const linesegment s(segment.p0, segment.p1);
    const PlanePass pass = planePass(plane, s, 0);
    uint32_t code = 0;
    // For a cell from 0 to 10 on both axes, q at x = -2, z = 12 gives 1 | 8 = 9, so finish
    // compares edges 0 and 3. The order of the edges below must match these bits.
    if (pass.q.x < x0) code |= 1;
    else if (pass.q.x > x1) code |= 2;
    if (pass.q.z < z0) code |= 4;
    else if (pass.q.z > z1) code |= 8;
    const vector3 k00 = make(x0, h, z0), k01 = make(x0, h, z1), k10 = make(x1, h, z0), k11 = make(x1, h, z1);
    const Edge edges[4] = {{k00, k01}, {k10, k11}, {k00, k10}, {k01, k11}};
    return finish(pass, code, edges, s, info, outT);
}

bool testSlopeCellSegmentInfo(const rect3d_collision& cell, KxHitInfo* info, const linesegment& segment,
                              float* outT) {
    // The offset is taken from c0, so the plane passes through that corner whatever offset the
    // cell's own plane holds.
    const Plane plane = {cell.plane.normal, -planeDot(cell.plane, cell.c0)};
    const PlanePass pass = planePass(plane, segment, 1);
    const vector3 rel = sub(pass.q, cell.c0);
    // Coordinates of q from corner c0, compared directly with len1 and len2; this needs axis1 and
    // axis2 to be of unit length.
    const float e = dot(cell.axis1, rel), g = dot(cell.axis2, rel);
    uint32_t code = 0;
    if (e < 0.0f) code |= 1;
    else if (e > cell.len1) code |= 2;
    if (g < 0.0f) code |= 4;
    else if (g > cell.len2) code |= 8;
    const Edge edges[4] = {{cell.c0, cell.c1}, {cell.c2, cell.c3}, {cell.c0, cell.c2}, {cell.c1, cell.c3}};
    return finish(pass, code, edges, segment, info, outT);
}
