/*
 * Turns attachable geometry sets, alone or grouped in slots, into the byte images their readers
 * expect. Each entry passes through three shape switches, for its class id, its raw shape members
 * and its bounding box, so a new shape needs a case in classId, shapeData and entryBox together.
 * The set's own box is the union of the entry boxes, so it can be written only after the last
 * entry. Both public writers share setImage, so a set inside a group has the same bytes as one
 * alone.
 */
#include "content/GeometrySetWriter.h"

#include "content/CollisionBytes.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/nCollisionUtil.h"
#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"

#include <cmath>

namespace content {

namespace {

constexpr uint32_t kSetMagic = 0x326F6567u;
constexpr uint32_t kSetVersion = 0x0BFB81A4u;
constexpr uint32_t kGroupMagic = 0x676F6567u;
constexpr uint32_t kGroupVersion = 0x0BFB7B00u;

// A null add-on is a class id of 0 with nothing after it. Otherwise the id comes first and the
// serialised object follows, its length taken from the stream position.
void addon(CollisionBytes& out, KxObject* o) {
    if (!o) {
        out.u32(0);
        return;
    }
    out.u32(o->getDTI()->getClassId());
    KxMemoryStream s;
    KxSerializer ser(65536);
    if (!ser.saveBinary(&s, getPropertyVersion(o), o, 0, o->getDTI())) return;
    const auto* p = static_cast<const uint8_t*>(s.getBuffer());
    out.b.insert(out.b.end(), p, p + s.tell());
}

uint32_t classId(GeoShape s) {
    switch (s) {
    case GeoShape::Sphere: return KxGeomSphere::DTI.getClassId();
    case GeoShape::Capsule: return KxGeomCapsule::DTI.getClassId();
    case GeoShape::Cylinder: return KxGeomCylinder::DTI.getClassId();
    case GeoShape::Box: return KxGeomOBB::DTI.getClassId();
    case GeoShape::SweptSphere: return KxGeomLineSweptSphere::DTI.getClassId();
    default: return 0;
    }
}

aabb segment(const vector3& a, const vector3& b, float r) {
    // With x at 1 and 4 and a radius of 0.5 the box runs from 0.5 to 4.5. For a cylinder this is a
    // loose fit, as the radius is added along the axis too.
    return {{std::fmin(a.x, b.x) - r, std::fmin(a.y, b.y) - r, std::fmin(a.z, b.z) - r, 0.0f},
            {std::fmax(a.x, b.x) + r, std::fmax(a.y, b.y) + r, std::fmax(a.z, b.z) + r, 0.0f}};
}

// The box of the local form, as an unbound set computes it.
aabb entryBox(const GeoEntry& e) {
    switch (e.shape) {
    case GeoShape::Sphere:
        return {{e.p0.x - e.radius, e.p0.y - e.radius, e.p0.z - e.radius, 0.0f},
                {e.p0.x + e.radius, e.p0.y + e.radius, e.p0.z + e.radius, 0.0f}};
    case GeoShape::Capsule:
    case GeoShape::Cylinder: return segment(e.p0, e.p1, e.radius);
    case GeoShape::SweptSphere: return segment(e.p1, e.p1, e.radius);
    case GeoShape::Box: {
        // Rows 0 to 2 of the matrix are the box's axes and row 3 its centre. The bits of k pick
        // the sign of each half extent, so k = 5 is the corner at +x, -y, +z.
        const float* t = e.box.coord.m[3];
        aabb box = emptyBox();
        for (int k = 0; k < 8; ++k) {
            const float sx = (k & 1) ? e.box.extent.x : -e.box.extent.x;
            const float sy = (k & 2) ? e.box.extent.y : -e.box.extent.y;
            const float sz = (k & 4) ? e.box.extent.z : -e.box.extent.z;
            float p[3];
            for (int a = 0; a < 3; ++a)
                p[a] = t[a] + sx * e.box.coord.m[0][a] + sy * e.box.coord.m[1][a] + sz * e.box.coord.m[2][a];
            box = k == 0 ? pointBox(p) : unite(box, pointBox(p));
        }
        return box;
    }
    default: return {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    }
}

// Vector members interleaved component by component, w included, then the radius.
void twoPoints(CollisionBytes& out, const vector3& a, const vector3& b, float r) {
    for (float f : {a.x, b.x, a.y, b.y, a.z, b.z, a.w, b.w, r}) out.f32(f);
}

void shapeData(CollisionBytes& out, const GeoEntry& e) {
    switch (e.shape) {
    case GeoShape::Sphere:
        for (float f : {e.p0.x, e.p0.y, e.p0.z, e.radius}) out.f32(f);
        break;
    case GeoShape::Capsule:
    case GeoShape::Cylinder: twoPoints(out, e.p0, e.p1, e.radius); break;
    case GeoShape::SweptSphere: twoPoints(out, e.p1, e.p1, e.radius); break;
    case GeoShape::Box: {
        const float ext[4] = {e.box.extent.x, e.box.extent.y, e.box.extent.z, e.box.extent.w};
        // Each matrix row is followed by one component of the extent, 20 floats in all, so the
        // extent is not contiguous in the image.
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) out.f32(e.box.coord.m[r][c]);
            out.f32(ext[r]);
        }
        break;
    }
    default: break;
    }
}

void setImage(CollisionBytes& out, const GeoSet& set) {
    out.u32(kSetMagic);
    out.u32(kSetVersion);
    out.u8(set.active ? 1 : 0);
    out.u32(uint32_t(set.entries.size()));
    aabb all = emptyBox();
    for (const GeoEntry& e : set.entries) {
        out.u8(1);
        out.u8(e.active ? 1 : 0);
        const uint32_t id = classId(e.shape);
        out.u32(id);
        shapeData(out, e);
        const aabb box = entryBox(e);
        all = unite(all, box);
        out.box(box);
        out.u8(e.attachMode);
        out.u8(e.joint0);
        out.u8(e.joint1);
        out.u8(e.scale ? 1 : 0);
        addon(out, e.addon);
    }
    out.box(all);
    out.u8(set.sequence ? 1 : 0);
    out.u8(set.motionListIndex);
    out.u8(set.sequenceIndex);
    out.u8(set.sequenceBit);
    addon(out, set.addon);
}

} // namespace

std::vector<uint8_t> writeGeometrySet(const GeoSet& set) {
    CollisionBytes out;
    setImage(out, set);
    return out.b;
}

// An empty slot keeps its place and counts in the size, so slot numbers survive. A filled one
// carries a whole set image, its own magic and version included.
std::vector<uint8_t> writeGeometryGroup(const std::vector<std::optional<GeoSet>>& slots) {
    CollisionBytes out;
    out.u32(kGroupMagic);
    out.u32(kGroupVersion);
    out.u32(uint32_t(slots.size()));
    for (const auto& s : slots) {
        out.u8(s ? 1 : 0);
        if (s) setImage(out, *s);
    }
    return out.b;
}

} // namespace content
