// Box regions and features, and the distances from line shapes to a box.
#include "engine/collision/KxAABBRegion.h"

#include "engine/collision/KxDistance.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxPrimitiveTest.h"
#include "engine/core/KxVectorOps.h"

#include <cfloat>

using namespace kxv;

namespace {

// A corner by side per axis: bit 2 x, bit 1 y, bit 0 z; a set bit is the
// maximum.
constexpr uint8_t C(int x, int y, int z) { return uint8_t(x << 2 | y << 1 | z); }

vector3 corner(const aabb& box, uint8_t c) {
    return make((c & 4) ? box.maxpos.x : box.minpos.x, (c & 2) ? box.maxpos.y : box.minpos.y,
                (c & 1) ? box.maxpos.z : box.minpos.z);
}

// Edges 0-3 ring the maximum z face, 4-7 the minimum z face, and 8-11 run along z between them.
// kFaceEdges refers to rows by number, so the order of the rows is fixed by it.
constexpr uint8_t kEdges[12][2] = {
    {C(0, 1, 1), C(1, 1, 1)}, {C(1, 1, 1), C(1, 0, 1)}, {C(1, 0, 1), C(0, 0, 1)}, {C(0, 0, 1), C(0, 1, 1)},
    {C(0, 1, 0), C(1, 1, 0)}, {C(1, 1, 0), C(1, 0, 0)}, {C(1, 0, 0), C(0, 0, 0)}, {C(0, 0, 0), C(0, 1, 0)},
    {C(0, 1, 0), C(0, 1, 1)}, {C(1, 1, 0), C(1, 1, 1)}, {C(1, 0, 0), C(1, 0, 1)}, {C(0, 0, 0), C(0, 0, 1)},
};

// The four edges of the face on the side of each code bit, bit 1 first.
constexpr uint8_t kFaceEdges[6][4] = {{3, 7, 8, 11}, {1, 5, 9, 10}, {2, 6, 10, 11},
                                      {0, 4, 8, 9},  {4, 5, 6, 7},  {0, 1, 2, 3}};

// Rows follow the bit index of the region code. Each row goes round the face, neighbours differing
// in one axis, so that getAABBRegionEdges can join successive corners into sides; any other order
// would yield diagonals.
constexpr uint8_t kFaceCorners[6][4] = {
    {C(0, 0, 0), C(0, 0, 1), C(0, 1, 1), C(0, 1, 0)}, {C(1, 0, 0), C(1, 0, 1), C(1, 1, 1), C(1, 1, 0)},
    {C(0, 0, 0), C(0, 0, 1), C(1, 0, 1), C(1, 0, 0)}, {C(0, 1, 0), C(0, 1, 1), C(1, 1, 1), C(1, 1, 0)},
    {C(0, 0, 0), C(1, 0, 0), C(1, 1, 0), C(0, 1, 0)}, {C(0, 1, 1), C(1, 1, 1), C(1, 0, 1), C(0, 0, 1)},
};

// The axes a code constrains; -1 when it holds both bits of one axis.
int regionAxes(uint32_t code) {
    if (code & ~63u) return -1;
    int n = 0;
    for (int axis = 0; axis < 3; ++axis) {
        // Each axis owns two adjacent bits, the low one for the minimum side. Code 9 splits into
        // 1, 2 and 0 for x, y and z, so two axes are constrained and it names an edge region.
        const uint32_t bits = (code >> (2 * axis)) & 3;
        if (bits == 3) return -1;
        if (bits) ++n;
    }
    return n;
}

// The corner at the code's sides; a free axis takes the given side.
uint8_t cornerOf(uint32_t code, uint8_t freeSides) {
    uint8_t c = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const uint32_t bits = (code >> (2 * axis)) & 3;
        // Region codes count axes up from the low bits, corner codes down from bit 2, hence the
        // shift to the right. Code 9 (x below, y above, z free) gives corner 2 with freeSides 0
        // and corner 3 with freeSides 7: the two ends of edge 8.
        const uint8_t bit = uint8_t(4 >> axis);
        if (bits == 2 || (bits == 0 && (freeSides & bit))) c |= bit;
    }
    return c;
}

// Accepts exactly one set bit: code 8 gives row 3, while 0 and codes of several bits give -1.
int faceIndex(uint32_t code) {
    for (int i = 0; i < 6; ++i)
        if (code == (1u << i)) return i;
    return -1;
}

linesegment segmentOf(const vector3& a, const vector3& b) { return linesegment(a, b); }

} // namespace

uint8_t getAABBRegionCode(const aabb& box, const vector3& p) {
    uint8_t code = 0;
    // A coordinate equal to a bound sets no bit, so a point on the surface has the same code as
    // one inside. As long as minpos does not exceed maxpos, the two bits of an axis exclude each
    // other.
    if (p.x < box.minpos.x) code |= 1;
    if (p.x > box.maxpos.x) code |= 2;
    if (p.y < box.minpos.y) code |= 4;
    if (p.y > box.maxpos.y) code |= 8;
    if (p.z < box.minpos.z) code |= 16;
    if (p.z > box.maxpos.z) code |= 32;
    return code;
}

void selectAABBEdges(uint8_t outFlags[12], uint32_t code) {
    const uint8_t all = (code & 63u) == 0 ? 1 : 0;
    for (int e = 0; e < 12; ++e) outFlags[e] = all;
    // The result is the union of the faces' edges, and both bits of one axis are allowed here,
    // unlike in the region functions. Code 9 flags 3, 7, 8, 11 and 0, 4, 8, 9: seven edges, since
    // 8 is shared.
    for (int bit = 0; bit < 6; ++bit)
        if (code & (1u << bit))
            for (uint8_t e : kFaceEdges[bit]) outFlags[e] = 1;
}

bool getAABBEdge(linesegment* out, int edge, const aabb& box) {
    if (edge < 0 || edge > 11) return false;
    const vector3 a = corner(box, kEdges[edge][0]);
    const vector3 b = corner(box, kEdges[edge][1]);
    out->p0.x = a.x, out->p0.y = a.y, out->p0.z = a.z;
    out->p1.x = b.x, out->p1.y = b.y, out->p1.z = b.z;
    return true;
}

bool getAABBRegionFace(vector3* c0, vector3* c1, vector3* c2, vector3* c3, const aabb& box, uint32_t code) {
    const int f = faceIndex(code);
    // On failure the outputs stay unwritten, as in the edge and corner variants below.
    if (f < 0) return false;
    *c0 = corner(box, kFaceCorners[f][0]);
    *c1 = corner(box, kFaceCorners[f][1]);
    *c2 = corner(box, kFaceCorners[f][2]);
    *c3 = corner(box, kFaceCorners[f][3]);
    return true;
}

bool getAABBRegionEdge(linesegment* out, const aabb& box, uint32_t code) {
    if (regionAxes(code) != 2) return false;
    // The free axis runs from its minimum to its maximum.
    *out = segmentOf(corner(box, cornerOf(code, 0)), corner(box, cornerOf(code, 7)));
    return true;
}

bool getAABBRegionCorner(vector3* out, const aabb& box, uint32_t code) {
    if (regionAxes(code) != 3) return false;
    *out = corner(box, cornerOf(code, 0));
    return true;
}

int getAABBRegionEdges(linesegment out[4], const aabb& box, uint32_t code) {
    switch (regionAxes(code)) {
    case 1: {
        vector3 c[4];
        // The result needs no check: a code with one constrained axis has a single bit set, which
        // faceIndex finds.
        getAABBRegionFace(&c[0], &c[1], &c[2], &c[3], box, code);
        for (int i = 0; i < 4; ++i) out[i] = segmentOf(c[i], c[(i + 1) & 3]);
        return 4;
    }
    case 2:
        getAABBRegionEdge(&out[0], box, code);
        return 1;
    case 3: {
        const uint8_t c = cornerOf(code, 0);
        const vector3 p = corner(box, c);
        // Flipping one side bit at a time reaches the three corners joined to p by an edge.
        for (int axis = 0; axis < 3; ++axis) out[axis] = segmentOf(p, corner(box, uint8_t(c ^ (4 >> axis))));
        return 3;
    }
    default:
        return 0;
    }
}

namespace {

// Shared loop of the line and ray versions: measure returns the squared distance from the shape to
// one edge and stores the shape's own parameter in its last argument.
template <class Shape, class Measure>
float distSqMasked(uint32_t code, const aabb& box, const Shape& shape, float* outT, Measure measure) {
    uint8_t flags[12];
    selectAABBEdges(flags, code);
    float best = FLT_MAX;
    for (int e = 0; e < 12; ++e) {
        if (!flags[e]) continue;
        linesegment edge;
        getAABBEdge(&edge, e, box);
        float t = 0.0f;
        const float d = measure(shape, edge, &t);
        // Strict, so on a tie the lower edge number keeps its parameter. With no edge below
        // FLT_MAX, outT is left as the caller had it.
        if (d < best) {
            best = d;
            if (outT) *outT = t;
        }
    }
    return best;
}

// Both bits of every axis on which d is non-zero (positive: the high bit,
// negative: the low bit, when onlySign).
uint32_t directionMask(const vector3& d, bool onlySign) {
    // For d = (1, 0, -2) the mask is 2 + 16 = 18 with onlySign and 3 + 48 = 51 without. A zero
    // vector gives 0, which selectAABBEdges takes as all twelve edges.
    uint32_t m = 0;
    const float c[3] = {d.x, d.y, d.z};
    for (int axis = 0; axis < 3; ++axis) {
        if (c[axis] < 0.0f) m |= (onlySign ? 1u : 3u) << (2 * axis);
        else if (c[axis] > 0.0f) m |= (onlySign ? 2u : 3u) << (2 * axis);
    }
    return m;
}

// Gap from p to the face of a one-bit code; negative for any other code.
float faceGap(const aabb& box, const vector3& p, uint32_t code) {
    switch (code) {
    case 1: return box.minpos.x - p.x;
    case 2: return p.x - box.maxpos.x;
    case 4: return box.minpos.y - p.y;
    case 8: return p.y - box.maxpos.y;
    case 16: return box.minpos.z - p.z;
    case 32: return p.z - box.maxpos.z;
    default: return -1.0f;
    }
}

} // namespace

float distSqAABBLineMasked(uint32_t code, const aabb& box, const line& l, float* outT) {
    return distSqMasked(code, box, l, outT, [](const line& sh, const linesegment& edge, float* t) {
        return distSqSegmentLine(edge, sh, nullptr, t);
    });
}

float distSqAABBRayMasked(uint32_t code, const aabb& box, const ray& r, float* outT) {
    return distSqMasked(code, box, r, outT, [](const ray& sh, const linesegment& edge, float* t) {
        return distSqRaySegment(sh, edge, t, nullptr);
    });
}

float distSqLineAABB(const line& l, float* outT, const aabb& box) {
    float t = 0.0f;
    // Must come first: the masked measure knows only edges, so a line through the middle of a face
    // would get a distance above 0. For a line that misses the box, the smallest distance is
    // reached on some edge.
    if (testLineAABB(l, box, &t)) {
        if (outT) *outT = t;
        return 0.0f;
    }
    return distSqAABBLineMasked(directionMask(l.dir, false), box, l, outT);
}

float distSqAABBRay(const aabb& box, const ray& r, float* outT) {
    float t = 0.0f;
    if (testRayAABB(r, box, &t)) {
        if (outT) *outT = t;
        return 0.0f;
    }
    const uint32_t code = getAABBRegionCode(box, r.from);
    const float gap = faceGap(box, r.from, code);
    // Only an origin straight out from a face has this candidate; from an edge or corner region
    // the gap is -1 and FLT_MAX leaves the choice to the edges.
    const float candidate = gap >= 0.0f ? gap * gap : FLT_MAX;
    float edgeT = 0.0f;
    // The edges come from the faces the origin lies beyond plus those the ray heads towards.
    // Origin code 1 with direction (1, 1, 0) gives 1 | 10 = 11, which leaves out just edges 2 and
    // 6, on the minimum y side.
    const float edge = distSqAABBRayMasked(code | directionMask(r.dir, true), box, r, &edgeT);
    // For a box from 0 to 1 and a ray from (0.5, 0.5, 3) along +z, the face gives 4 and the
    // nearest edge 4.25, so the origin wins with parameter 0. A tie also goes to the origin.
    if (candidate > edge) {
        if (outT) *outT = edgeT;
        return edge;
    }
    if (outT) *outT = 0.0f;
    return candidate;
}

float distSqAABBSegment(const aabb& box, const linesegment& s, float* outAlong) {
    float t = 0.0f;
    if (testSegmentAABB(s, box, &t)) {
        if (outAlong) *outAlong = t;
        return 0.0f;
    }
    if (isDegenerateSegment(s)) {
        if (outAlong) *outAlong = 0.0f;
        return distSqAABBPoint(box, s.p0);
    }
    const uint32_t c0 = getAABBRegionCode(box, s.p0);
    const uint32_t c1 = getAABBRegionCode(box, s.p1);
    const float len = floatSqrt(lengthSq(sub(s.p1, s.p0)));
    float along = 0.0f, result = 0.0f;
    // Each region is convex, so with equal codes the whole segment stays in one region and a
    // single feature of the box decides the distance.
    if (c0 == c1) {
        switch (regionAxes(c0)) {
        case 1: {
            // The gap to the face changes linearly along the segment, so its minimum is at an end.
            // Equal gaps report p1, with along as the full length rather than a fraction of 1.
            const float g0 = faceGap(box, s.p0, c0), g1 = faceGap(box, s.p1, c0);
            if (g0 < g1) result = g0 * g0, along = 0.0f;
            else result = g1 * g1, along = len;
            break;
        }
        case 2: {
            linesegment edge;
            getAABBRegionEdge(&edge, box, c0);
            result = distSqSegmentSegment(s, edge, &along, nullptr);
            break;
        }
        case 3: {
            vector3 p;
            getAABBRegionCorner(&p, box, c0);
            result = distSqSegmentPoint(s, p, &along);
            break;
        }
        default:
            break;
        }
        if (outAlong) *outAlong = along;
        return result;
    }
    // Face candidate from the ends that lie in face regions.
    const float g0 = faceGap(box, s.p0, c0), g1 = faceGap(box, s.p1, c1);
    const float f0 = g0 >= 0.0f ? g0 * g0 : FLT_MAX, f1 = g1 >= 0.0f ? g1 * g1 : FLT_MAX;
    // An end outside the face regions counts as FLT_MAX. With codes 32 (gap 2) and 34, f0 is 4 and
    // f1 FLT_MAX, so face is 4 at along 0.
    const float face = f1 > f0 ? f0 : f1;
    const float faceAlong = f1 > f0 ? 0.0f : len;
    float best[2] = {FLT_MAX, FLT_MAX}, bestAlong[2] = {0.0f, 0.0f};
    const uint32_t codes[2] = {c0, c1};
    for (int end = 0; end < 2; ++end) {
        linesegment edges[4];
        // An end with code 0 yields no edges, and its best stays at FLT_MAX.
        const int n = getAABBRegionEdges(edges, box, codes[end]);
        for (int i = 0; i < n; ++i) {
            float a = 0.0f;
            const float d = distSqSegmentSegment(s, edges[i], &a, nullptr);
            if (d < best[end]) best[end] = d, bestAlong[end] = a;
        }
    }
    // If best[0] is the smaller of the two but not below face, best[1] cannot be below face
    // either, so the chain ends at the face candidate. Ties between edge and face go to the face.
    if (best[0] < best[1] && best[0] < face) result = best[0], along = bestAlong[0];
    else if (best[1] < face) result = best[1], along = bestAlong[1];
    else result = face, along = faceAlong;
    // A mend: the edges next to the end regions miss the box's other edges,
    // which a segment passing a third region reaches (over a face and out
    // by its far side). The rest only replace a strictly smaller distance.
    for (int e = 0; e < 12; ++e) {
        linesegment edge;
        getAABBEdge(&edge, e, box);
        float a = 0.0f;
        const float d = distSqSegmentSegment(s, edge, &a, nullptr);
        if (d < result) result = d, along = a;
    }
    if (outAlong) *outAlong = along;
    return result;
}
