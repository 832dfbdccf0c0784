// The two zone shapes given by four vertices: the area's prism over a floor
// outline and the flat panel.
#include "engine/world/zone/nZoneShape.h"

#include "engine/collision/KxCastTest.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxTriangleContact.h"
#include "engine/collision/KxTriangleTest.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxVectorOps.h"

#include <cfloat>
#include <cmath>

namespace nZone {

using namespace kxv;

// Geometry for two zone shapes built on four corners taken in perimeter order, where each corner
// joins the next and the last joins the first. The area is an upright prism: its setters, copy and
// translation keep the y of all corners equal to mBottom, and the height tests read that y and add
// mHeight. Its weight falls from 1 in a shrunken core to 0 at the outer faces, using the triangle
// helpers below. The panel is two triangles sharing the diagonal from corner 1 to corner 3.
// Property edits go through small accessors, which for the area call the setters so that dependent
// corners follow.
KX_IMPLEMENT_CLASS_FLAGS(ShapeInfoArea, ShapeInfoBase, "nZone::ShapeInfoArea", 0)
KX_IMPLEMENT_CLASS_FLAGS(ShapeInfoPanel, ShapeInfoBase, "nZone::ShapeInfoPanel", 0)

namespace {

// A level 100 by 100 square centred on the origin. The corners run round the perimeter, since the
// outline tests treat neighbouring entries as edges.
const vector3 kCorners[4] = {
    {50.0f, 0.0f, 50.0f, 0.0f}, {50.0f, 0.0f, -50.0f, 0.0f}, {-50.0f, 0.0f, -50.0f, 0.0f}, {-50.0f, 0.0f, 50.0f, 0.0f}};

vector3 averageOf(const vector3 v[4]) {
    return scale(add(add(v[0], v[1]), add(v[2], v[3])), 0.25f);
}

aabb cornerBox(const vector3 v[4]) {
    aabb b = {v[0], v[0]};
    for (int i = 1; i < 4; ++i) {
        b.minpos = make(std::fmin(b.minpos.x, v[i].x), std::fmin(b.minpos.y, v[i].y), std::fmin(b.minpos.z, v[i].z));
        b.maxpos = make(std::fmax(b.maxpos.x, v[i].x), std::fmax(b.maxpos.y, v[i].y), std::fmax(b.maxpos.z, v[i].z));
    }
    return b;
}

// Boxes that only touch count as overlapping: one ending at x = 50 meets one starting at x = 50.
bool overlaps(const aabb& a, const aabb& b) {
    return a.minpos.x <= b.maxpos.x && b.minpos.x <= a.maxpos.x && a.minpos.y <= b.maxpos.y &&
           b.minpos.y <= a.maxpos.y && a.minpos.z <= b.maxpos.z && b.minpos.z <= a.maxpos.z;
}

triangle tri(const vector3& a, const vector3& b, const vector3& c) {
    triangle t;
    t.p0 = a;
    t.p1 = b;
    t.p2 = c;
    return t;
}

// The x-z cross product of (b - a) and (p - a).
float side(const vector3& a, const vector3& b, const vector3& p) {
    // The sign tells which side of the line a-b holds p, and zero means on the line. With a = (50,
    // 50), b = (50, -50) and p = (0, 0) in x-z, it is 0 * -50 - (-100 * -50) = -5000.
    return (b.x - a.x) * (p.z - a.z) - (b.z - a.z) * (p.x - a.x);
}

// Zero on either side gives false, so a mere touch is not a crossing. Comparing signs instead of
// multiplying keeps tiny values from underflowing to zero.
bool strictlyOpposite(float u, float v) { return (u > 0.0f && v < 0.0f) || (u < 0.0f && v > 0.0f); }

// The triangle's point nearest p, by its Voronoi regions: no tolerance,
// so a prism a thousandth of a unit across weighs as one of a thousand.
vector3 nearestOnTriangle(const triangle& t, const vector3& p) {
    const vector3 ab = sub(t.p1, t.p0), ac = sub(t.p2, t.p0), ap = sub(p, t.p0);
    const float d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f) return t.p0;
    const vector3 bp = sub(p, t.p1);
    const float d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0.0f && d4 <= d3) return t.p1;
    const float vc = d1 * d4 - d3 * d2;
    // Nearest to edge p0-p1, at the projection of p. For corners (0,0,0), (4,0,0), (0,0,4) and p =
    // (1,0,-2), d1 = 4 and d3 = -12, so the fraction is 4 / 16 and the result is (1,0,0).
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) return add(t.p0, scale(ab, d1 / (d1 - d3)));
    const vector3 cp = sub(p, t.p2);
    const float d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0.0f && d5 <= d6) return t.p2;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) return add(t.p0, scale(ac, d2 / (d2 - d6)));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f)
        return add(t.p1, scale(sub(t.p2, t.p1), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
    const float sum = va + vb + vc;
    if (!(sum != 0.0f)) return t.p0;   // a degenerate triangle
    const float inv = 1.0f / sum;
    // The projection falls within the triangle. va, vb and vc are then proportional to the weights
    // of p0, p1 and p2, and dividing by their sum makes them add up to 1.
    return add(t.p0, add(scale(ab, vb * inv), scale(ac, vc * inv)));
}

// The nearer of a face's two triangles to p (the first on a tie).
float nearestOnFace(const triangle& a, const triangle& b, const vector3& p, vector3* out) {
    const vector3 qa = nearestOnTriangle(a, p), qb = nearestOnTriangle(b, p);
    const float da = std::sqrt(lengthSq(sub(p, qa))), db = std::sqrt(lengthSq(sub(p, qb)));
    if (db < da) {
        *out = qb;
        return db;
    }
    *out = qa;
    return da;
}

bool castFace(const triangle& a, const triangle& b, const ray& r, vector3* out) {
    // The second triangle is tried only when the first is missed. On a miss of both, out keeps its
    // old value, so callers must go by the return value.
    KxHitInfo h = freshHitInfo();
    if (castTriangleRayInfo(a, r, &h, nullptr) || castTriangleRayInfo(b, r, &h, nullptr)) {
        *out = h.mPos;
        return true;
    }
    return false;
}

// ---- property accessors

const void* areaGetVertex(void* o, void* scratch, uint32_t i) {
    auto* out = static_cast<vector3*>(scratch);
    // An index past the last corner reads corner 0, while the setters ignore such an index.
    const vector3& v = static_cast<ShapeInfoArea*>(o)->mVertex[i < 4 ? i : 0];
    *out = make(v.x, v.y, v.z);
    return out;
}
void areaSetVertex(void* o, const void* v, uint32_t i) {
    static_cast<ShapeInfoArea*>(o)->setVertex(i, *static_cast<const vector3*>(v));
}
uint32_t fourVertices(void*) { return 4; }
// The corner count is fixed, so a request for another array length does nothing.
void keepFour(void*, uint32_t) {}
float areaGetBottom(void* o, uint32_t) { return static_cast<ShapeInfoArea*>(o)->mBottom; }
void areaSetBottom(void* o, float v, uint32_t) { static_cast<ShapeInfoArea*>(o)->setBottom(v); }
float areaGetRotation(void* o, uint32_t) { return static_cast<ShapeInfoArea*>(o)->mRotation; }
void areaSetRotation(void* o, float v, uint32_t) { static_cast<ShapeInfoArea*>(o)->setRotation(v); }

const void* panelGetVertex(void* o, void* scratch, uint32_t i) {
    auto* out = static_cast<vector3*>(scratch);
    const vector3& v = static_cast<ShapeInfoPanel*>(o)->mVertex[i < 4 ? i : 0];
    *out = make(v.x, v.y, v.z);
    return out;
}
void panelSetVertex(void* o, const void* v, uint32_t i) {
    if (i >= 4) return;
    const auto* in = static_cast<const vector3*>(v);
    static_cast<ShapeInfoPanel*>(o)->mVertex[i] = make(in->x, in->y, in->z);
}
void panelShift(void* o) { static_cast<ShapeInfoPanel*>(o)->shiftDiagonal(); }

} // namespace

// ---- area

ShapeInfoArea::ShapeInfoArea() {
    for (int i = 0; i < 4; ++i) mVertex[i] = kCorners[i];
}

void ShapeInfoArea::createPropertyList(KxPropertyList* list) {
    ShapeInfoBase::createPropertyList(list);
    list->addMarker(PT_GROUP, "Shape", 0x06);
    list->addAccessor(this, PT_VECTOR3, "mVertex", &areaGetVertex, &areaSetVertex, 0xA0, &fourVertices, &keepFour);
    list->addAccessor(this, PT_F32, "mBottom", &areaGetBottom, &areaSetBottom, 0x80);
    // The height can be a plain field because nothing stored depends on it; the top is worked out
    // from it at each use.
    list->addField(this, PT_F32, "mHeight", &mHeight, 0x00);
    list->addAccessor(this, PT_F32, "mRotation", &areaGetRotation, &areaSetRotation, 0x82);
    list->addMarker(PT_GROUPEND, "", 0x02);
}

void ShapeInfoArea::setVertex(uint32_t i, const vector3& v) {
    if (i >= 4) return;
    mVertex[i] = make(v.x, v.y, v.z);
    // The y passed in is dropped: with mBottom at 10, (1, 99, 2) is stored as (1, 10, 2). All four
    // corners are levelled again, not just the edited one.
    for (vector3& c : mVertex) c.y = mBottom;
}

void ShapeInfoArea::setBottom(float bottom) {
    mBottom = bottom;
    for (vector3& c : mVertex) c.y = bottom;
}

void ShapeInfoArea::setRotation(float degrees) {
    // The corners are stored already turned, so only the difference from the current angle is
    // applied. Going from 0 to 90 gives theta = -90 degrees, and the corner (50, 50) in x-z moves
    // to (-50, 50) about a centre at the origin.
    const float theta = (mRotation - degrees) * 0.017453292f;
    const double c = std::cos(double(theta)), s = std::sin(double(theta));
    // Taken before the loop, because the corners change in it and a centre computed midway would
    // drift.
    const vector3 centre = averageOf(mVertex);
    for (vector3& v : mVertex) {
        const double dx = v.x - centre.x, dz = v.z - centre.z;
        v.x = float(centre.x + c * dx + s * dz);
        v.z = float(centre.z - s * dx + c * dz);
    }
    mRotation = degrees;
}

bool ShapeInfoArea::copyFrom(const ShapeInfoBase& other) {
    ShapeInfoBase::copyFrom(other);
    // The cast is unchecked, so the source must be an area as well. Fields are copied directly
    // because setRotation would turn the copied corners a second time.
    const auto& o = static_cast<const ShapeInfoArea&>(other);
    for (int i = 0; i < 4; ++i) mVertex[i] = o.mVertex[i];
    mBottom = o.mBottom;
    mHeight = o.mHeight;
    mRotation = o.mRotation;
    return true;
}

void ShapeInfoArea::translate(const vector3& o) {
    for (vector3& v : mVertex) v = add(v, o);
    // mBottom follows the corners; otherwise the next setVertex would pull them back to the old
    // level.
    mBottom += o.y;
}

bool ShapeInfoArea::isInsideOutline(float px, float pz) const {
    int count = 0;
    for (int i = 0; i < 4; ++i) {
        const vector3& a = mVertex[i];
        const vector3& b = mVertex[(i + 1) % 4];
        // Winding count along a line from the point towards +x. Treating z equal to pz as above
        // makes a corner on that line belong to one side only, so it is not counted twice, and
        // edges with both ends on one side drop out, which keeps the divisor below from being
        // zero.
        const bool az = a.z >= pz, bz = b.z >= pz;
        if (az == bz) continue;
        bool crosses;
        if ((a.x >= px) == (b.x >= px)) {
            crosses = a.x >= px;
        } else {
            const float x = (pz - a.z) * (b.x - a.x) / (b.z - a.z) + a.x;
            crosses = x >= px;
        }
        // Downward and upward crossings cancel. For the default square and (0, 0), only the edge
        // at x = 50 counts, giving -1, which is inside; any nonzero total is, so corners may run
        // either way round.
        if (crosses) count += az ? -1 : 1;
    }
    return count != 0;
}

bool ShapeInfoArea::isInside(const vector3& p) const {
    const float y0 = mVertex[0].y, y1 = y0 + mHeight;
    // A negative height puts the prism below its base: a base at 10 with height -4 spans 6 to 10,
    // limits included.
    if (p.y < std::fmin(y0, y1) || p.y > std::fmax(y0, y1)) return false;
    return isInsideOutline(p.x, p.z);
}

bool ShapeInfoArea::isHitSegment(const linesegment& s) const {
    const float y0 = mVertex[0].y, y1 = y0 + mHeight;
    const float lo = std::fmin(y0, y1), hi = std::fmax(y0, y1);
    // With both ends inside the height span, the whole segment is too, so the rest can work in x-z
    // alone.
    if (s.p0.y < lo || s.p0.y > hi || s.p1.y < lo || s.p1.y > hi) return false;
    // This also catches a segment lying wholly inside, which crosses no edge.
    if (isInsideOutline(s.p0.x, s.p0.z) || isInsideOutline(s.p1.x, s.p1.z)) return true;
    for (int i = 0; i < 4; ++i) {
        const vector3& a = mVertex[i];
        const vector3& b = mVertex[(i + 1) % 4];
        if (strictlyOpposite(side(s.p0, s.p1, a), side(s.p0, s.p1, b)) &&
            strictlyOpposite(side(a, b, s.p0), side(a, b, s.p1)))
            return true;
    }
    return false;
}

void ShapeInfoArea::getAABB(aabb* out) const {
    const aabb b = cornerBox(mVertex);
    out->minpos = make(b.minpos.x, mVertex[0].y, b.minpos.z);
    out->maxpos = make(b.maxpos.x, mVertex[0].y + mHeight, b.maxpos.z);
}

bool ShapeInfoArea::isHitAABB(const aabb& box) const {
    aabb own;
    getAABB(&own);
    // Compares bounds only. A default square turned by 45 degrees reaches about 70.7 on each axis,
    // so a small box at x = z = 60 is a hit although it lies outside the outline.
    return overlaps(own, box);
}

void ShapeInfoArea::getCenterPos(vector3* out) const {
    const vector3 a = averageOf(mVertex);
    *out = make(a.x, a.y + mHeight / 2.0f, a.z);
}

void ShapeInfoArea::setCenterPos(const vector3& pos) {
    vector3 c;
    getCenterPos(&c);
    translate(sub(pos, c));
}

float ShapeInfoArea::getWeight(const vector3& p, bool checkInside) const {
    if (checkInside && !isInside(p)) return 0.0f;
    // A core as large as the prism leaves no room for a falloff.
    if (mDecay >= 1.0f) return 1.0f;
    // The core: this prism scaled by the decay about its centre.
    ShapeInfoArea core;
    core.copyFrom(*this);
    // Scaling is about the world origin, so the core also moves. Corners at x = 150 to 250 with
    // decay 0.5 become 75 to 125, and setCenterPos then brings them to 175 to 225 around the old
    // centre.
    for (vector3& v : core.mVertex) v = scale(v, mDecay);
    core.mBottom *= mDecay;
    core.mHeight *= mDecay;
    vector3 centre;
    getCenterPos(&centre);
    core.setCenterPos(centre);
    if (core.isInside(p)) return 1.0f;

    // The nearest point of the core's surface.
    const vector3 up = make(0.0f, core.mHeight, 0.0f);
    const vector3* B = core.mVertex;
    vector3 T[4];
    for (int k = 0; k < 4; ++k) T[k] = add(B[k], up);
    float best = FLT_MAX;
    vector3 c = kZeroVector, at;
    for (int k = 0; k < 4; ++k) {
        const int n = (k + 1) % 4;
        const float d = nearestOnFace(tri(T[k], B[k], B[n]), tri(T[k], B[n], T[n]), p, &at);
        if (d < best) best = d, c = at;
    }
    vector3 top, bottom;
    const float dTop = nearestOnFace(tri(T[0], T[1], T[2]), tri(T[0], T[2], T[3]), p, &top);
    const float dBottom = nearestOnFace(tri(B[1], B[0], B[3]), tri(B[1], B[3], B[2]), p, &bottom);
    // The bottom wins a tie with the top, and either must be strictly nearer than the sides. The
    // chosen point matters as well as the distance, since the ray below starts there.
    if (dBottom <= dTop) {
        if (dBottom < best) best = dBottom, c = bottom;
    } else if (dTop < best) {
        best = dTop, c = top;
    }

    // Where the half-line from c through p leaves this prism.
    vector3 dir = sub(p, c);
    const float len = std::sqrt(lengthSq(dir));
    // When p practically coincides with c, the direction is left unscaled to avoid dividing by
    // almost zero.
    if (len >= FLT_EPSILON) dir = scale(dir, 1.0f / len);
    const ray r = {c, dir};
    const vector3 outerUp = make(0.0f, mHeight, 0.0f);
    const vector3* OB = mVertex;
    vector3 OT[4];
    for (int k = 0; k < 4; ++k) OT[k] = add(OB[k], outerUp);
    vector3 b = kZeroVector;
    bool hit = false;
    for (int k = 0; k < 4; ++k) {
        const int n = (k + 1) % 4;
        vector3 q;
        if (castFace(tri(OT[n], OB[n], OB[k]), tri(OT[n], OB[k], OT[k]), r, &q)) b = q, hit = true;
    }
    // The caps are tried only when no side was hit, top before bottom.
    if (!hit) hit = castFace(tri(OT[3], OT[2], OT[1]), tri(OT[3], OT[1], OT[0]), r, &b);
    if (!hit) hit = castFace(tri(OB[2], OB[3], OB[0]), tri(OB[2], OB[0], OB[1]), r, &b);
    // No outer face met (a degenerate or self-crossing outline): no weight.
    if (!hit) return 0.0f;
    const double span = std::sqrt(double(lengthSq(sub(b, c))));
    if (!(span > 0.0)) return 0.0f;
    // The share of the way from core to outer face still left. In a default square with decay 0.5,
    // a point at x = 40, z = 0 and mid-height has c at 25 and b at 50, so the weight is 1 - 15 /
    // 25 = 0.4. Nothing clamps it: without the inside check, x = 60 gives -0.4.
    return float(1.0 - double(best) / span);
}

// ---- panel

ShapeInfoPanel::ShapeInfoPanel() {
    for (int i = 0; i < 4; ++i) mVertex[i] = kCorners[i];
}

void ShapeInfoPanel::createPropertyList(KxPropertyList* list) {
    ShapeInfoBase::createPropertyList(list);
    list->addMarker(PT_GROUP, "Shape", 0x06);
    list->addAccessor(this, PT_VECTOR3, "mVertex", &panelGetVertex, &panelSetVertex, 0xA0, &fourVertices, &keepFour);
    list->addMarker(PT_GROUPEND, "", 0x02);
    // The flags are set only if a node came back.
    if (KxPropertyNode* n = list->addEvent(this, "Shift Diagonal", &panelShift)) n->mFlags = 0x0A;
}

// Moves each corner one place on, which leaves the outline alone but makes the old corners 0 and 2
// the shared diagonal. A panel whose corners are not in one plane then folds the other way, and
// its centre can move.
void ShapeInfoPanel::shiftDiagonal() {
    const vector3 last = mVertex[3];
    mVertex[3] = mVertex[2];
    mVertex[2] = mVertex[1];
    mVertex[1] = mVertex[0];
    mVertex[0] = last;
}

bool ShapeInfoPanel::copyFrom(const ShapeInfoBase& other) {
    ShapeInfoBase::copyFrom(other);
    const auto& o = static_cast<const ShapeInfoPanel&>(other);
    for (int i = 0; i < 4; ++i) mVertex[i] = o.mVertex[i];
    return true;
}

void ShapeInfoPanel::translate(const vector3& o) {
    for (vector3& v : mVertex) v = add(v, o);
}

bool ShapeInfoPanel::isInside(const vector3& p) const {
    // Both triangles must use the same diagonal as getCenterPos and shiftDiagonal rely on.
    return testTrianglePoint(tri(mVertex[3], mVertex[0], mVertex[1]), p, true, 0.001f) ||
           testTrianglePoint(tri(mVertex[2], mVertex[3], mVertex[1]), p, true, 0.001f);
}

bool ShapeInfoPanel::isHitSegment(const linesegment& s) const {
    return testTriangleSegment(tri(mVertex[3], mVertex[0], mVertex[1]), s) ||
           testTriangleSegment(tri(mVertex[2], mVertex[3], mVertex[1]), s);
}

void ShapeInfoPanel::getAABB(aabb* out) const { *out = cornerBox(mVertex); }

bool ShapeInfoPanel::isHitAABB(const aabb& box) const { return overlaps(cornerBox(mVertex), box); }

// The middle of the shared diagonal lies on the panel even when it is folded. Raising corner 0 of
// the default square to y = 40 would lift the average of the corners to 10, but this point stays
// at 0.
void ShapeInfoPanel::getCenterPos(vector3* out) const { *out = scale(add(mVertex[1], mVertex[3]), 0.5f); }

void ShapeInfoPanel::setCenterPos(const vector3& pos) {
    vector3 c;
    getCenterPos(&c);
    translate(sub(pos, c));
}

} // namespace nZone
