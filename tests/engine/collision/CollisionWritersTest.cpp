// Each collision writer's small file against the bytes writers_golden.py
// writes from the formats' tables.
#include "content/BvhcWriter.h"
#include "content/DscWriter.h"
#include "content/GrcoWriter.h"
#include "content/HulWriter.h"
#include "content/ObcWriter.h"
#include "content/SbcWriter.h"
#include "content/SbchWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace writerstest {

#include "writers_golden.inc"

// Both corners get w = 0, so the fourth lane holds no stray value.
aabb goldenBox(float x0, float y0, float z0, float x1, float y1, float z1) { return {{x0, y0, z0, 0}, {x1, y1, z1, 0}}; }

TEST(CollisionWriters, SmallFilesMatchTheScriptsBytes) {
    // The same single box goes through block types 1 and 2, so what sets these two expectations
    // apart is the node type alone. Type 3 below gets two boxes with a gap between x = 1 and x =
    // 2.
    EXPECT_EQ(content::writeBvhc(1, {goldenBox(0, 0, 0, 1, 2, 3)}), kGolden_quad);
    EXPECT_EQ(content::writeBvhc(2, {goldenBox(0, 0, 0, 1, 2, 3)}), kGolden_quad16);
    EXPECT_EQ(content::writeBvhc(3, {goldenBox(0, 0, 0, 1, 1, 1), goldenBox(2, 0, 0, 3, 1, 1)}), kGolden_pair);

    content::GrcoGrid g;
    g.bounds = goldenBox(0, 0, 0, 4, 1, 2);
    g.cellsX = 2, g.cellsZ = 1;
    // Two cells for a 2 by 1 grid: the first lists item 0, the second items 0 and 1, so the cell
    // lists differ in length and share an item.
    g.cells = {{0}, {0, 1}};
    EXPECT_EQ(content::writeGrco(g), kGolden_grco);

    content::SbcModel m;
    content::SbcPart p;
    p.vertices = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
    p.triangles = {{{0, 1, 2}, 0}};
    p.partId = 5;
    m.parts = {p};
    m.materials.resize(1);
    m.materials[0].attribute = 7;
    m.leafBlocks = {4, 1};
    m.partBlock = {4, 1};
    EXPECT_EQ(content::writeSbc(m), kGolden_sbc);

    EXPECT_EQ(content::writeSbch(content::sbchFromHeights(1, 1, 1.0f, 1.0f, 0.0f, 0.0f, {2, 2, 2, 2}, false)), kGolden_sbch);

    content::DscMesh d;
    // Only the first element names its type; the list takes its element type from it and the
    // braced ones convert.
    for (auto v : {std::array<float, 3>{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}) {
        content::DscVertex x;
        x.position = v;
        d.vertices.push_back(x);
    }
    d.triangles = {{{0, 1, 2}, 0}};
    d.bindMatrices = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    d.attributes = {9};
    d.jointTable[5] = 0;
    d.parts = {{3, {0}}};
    EXPECT_EQ(content::writeDsc(d), kGolden_dsc);

    content::ObcSet o;
    o.blockType = 3;
    content::ObcPart part;
    part.word = 4;
    part.shapes = {content::obcSphere(1, 2, 3, 1)};
    part.shapes[0].word = 6;
    o.parts = {part};
    EXPECT_EQ(content::writeObc(o), kGolden_obc);

    // Four points that share no plane, so the hull encloses a volume.
    EXPECT_EQ(content::writeHul(content::hullOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}})), kGolden_hul);
}

} // namespace writerstest
