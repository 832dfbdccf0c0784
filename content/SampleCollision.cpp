/*
 * Builds the sample floor and the figure's hit volumes and adds them, with the figure's collision
 * mesh, to an archive. sampleFloor fills one part with quads through floorAddQuad; the two
 * geometry functions assemble their sets from figureCapsule and figureSphere. The filter and
 * attribute objects are function-local statics that the sets point to, so they outlive a returned
 * set but are shared between sets. addSampleCollision serializes the results.
 */
#include "content/SampleCollision.h"

#include "content/ArcWriter.h"
#include "content/DscWriter.h"
#include "content/SampleFigure.h"
#include "engine/collision/cScrGeometryParam.h"
#include "engine/collision/rCollision.h"
#include "engine/collision/rGeometry2.h"
#include "engine/collision/rDynamicSbc.h"

#include <cmath>

namespace content {

namespace {

// A quad of four corners as two triangles, a, b, c and c, b, d; normals up
// or towards -x for the step's face.
void floorAddQuad(SbcPart& p, const std::array<float, 3>& a, const std::array<float, 3>& b, const std::array<float, 3>& c,
             const std::array<float, 3>& d, uint16_t material) {
    const uint32_t base = uint32_t(p.vertices.size());
    p.vertices.insert(p.vertices.end(), {a, b, c, d});
    // The corner order a, c, b makes the normal point up when b lies along +x and c along +z. On
    // the step's face b lies above a instead, which turns the normal to -x.
    p.triangles.push_back({{base, base + 2, base + 1}, material});
    p.triangles.push_back({{base + 1, base + 2, base + 3}, material});
}

nCollision::cScrGeometryGroupParam* figureFilter() {
    static nCollision::cScrGeometryGroupParam f;
    f.mFilter.mType = kFigureHitType;
    f.mFilter.mGroup = kFigureHitGroup;
    return &f;
}

nCollision::cScrGeometryParam* figureAttribute(uint32_t attribute) {
    static nCollision::cScrGeometryParam body, hand;
    // Any attribute other than the hand's lands in the body object and overwrites its value for
    // the entries already pointing there, so a third attribute needs an object of its own.
    nCollision::cScrGeometryParam* p = attribute == kFigureHandAttribute ? &hand : &body;
    p->mAttribute = attribute;
    return p;
}

GeoEntry figureCapsule(uint8_t from, uint8_t to) {
    GeoEntry e;
    e.shape = GeoShape::Capsule;
    e.radius = 6.0f;
    e.attachMode = rGeometry2::ATTACH_JOINT_POS;
    e.joint0 = from, e.joint1 = to;
    e.addon = figureAttribute(kFigureBodyAttribute);
    return e;
}

GeoEntry figureSphere(uint8_t joint, float radius, uint32_t attribute) {
    GeoEntry e;
    e.shape = GeoShape::Sphere;
    e.radius = radius;
    e.attachMode = rGeometry2::ATTACH_JOINT_MATRIX;
    e.joint0 = joint;
    e.addon = figureAttribute(attribute);
    return e;
}

} // namespace

GeoSet sampleFigureGeometry() {
    GeoSet s;
    s.entries = {figureCapsule(11, 12), figureCapsule(21, 22), figureSphere(3, 14.0f, kFigureBodyAttribute)};
    s.addon = figureFilter();
    return s;
}

GeoSet sampleFigureHandGeometry() {
    GeoSet s;
    s.entries = {figureSphere(42, 8.0f, kFigureHandAttribute)};
    s.sequence = true;
    s.motionListIndex = kFigureWaveLayer;
    s.sequenceIndex = 0;
    s.sequenceBit = 0;
    s.addon = figureFilter();
    return s;
}

SbcModel sampleFloor() {
    SbcModel m;
    SbcPart p;
    p.partId = 0;
    const float z0 = -100.0f, z1 = 100.0f, cell = 50.0f;
    const float rise = std::tan(30.0f * 3.14159265358979f / 180.0f);
    auto height = [&](float x) {
        if (x <= kFloorStepX) return 0.0f;
        if (x <= kFloorSlopeX) return kFloorStepHeight;
        return kFloorStepHeight + (x - kFloorSlopeX) * rise;
    };
    // Cells of 50 along x and z; the step's face between x 0 and its top.
    for (float x = -200.0f; x < kFloorEndX; x += cell)
        for (float z = z0; z < z1; z += cell) {
            const float xa = x, xb = x + cell;
            // height(0) is still the ground, so the cell that starts at the step takes its left
            // edge from the top; otherwise it would ramp up from 0 to 10. Further on, the cell
            // from 100 to 150 rises from 10 to about 38.9.
            const float ha = xa == kFloorStepX ? kFloorStepHeight : height(xa), hb = height(xb);
            floorAddQuad(p, {xa, ha, z}, {xb, hb, z}, {xa, ha, z + cell}, {xb, hb, z + cell}, xa >= kFloorSlopeX ? 1 : 0);
        }
    for (float z = z0; z < z1; z += cell)
        floorAddQuad(p, {kFloorStepX, 0.0f, z}, {kFloorStepX, kFloorStepHeight, z}, {kFloorStepX, 0.0f, z + cell},
                {kFloorStepX, kFloorStepHeight, z + cell}, 2);
    m.parts.push_back(p);
    m.materials.resize(3);
    m.materials[0].attribute = 0x1;   // ground
    m.materials[1].attribute = 0x2;   // slope
    m.materials[2].attribute = 0x4;   // wall
    m.leafBlocks = {0, 1};
    m.partBlock = {0, 1};
    return m;
}

// Stops at the first failure and leaves the files added before it in the archive. The mesh and the
// body volumes share one path and differ by type.
bool addSampleCollision(ArcWriter& arc) {
    const std::vector<uint8_t> floor = writeSbc(sampleFloor());
    return !floor.empty() && arc.add(kSampleFloorPath, &rCollision::DTI, floor) &&
           arc.add(kSampleFigurePath, &rDynamicSbc::DTI, writeDsc(sampleFigureCollision())) &&
           arc.add(kSampleFigurePath, &rGeometry2::DTI, writeGeometrySet(sampleFigureGeometry())) &&
           arc.add(kSampleFigureHandPath, &rGeometry2::DTI, writeGeometrySet(sampleFigureHandGeometry()));
}

} // namespace content
