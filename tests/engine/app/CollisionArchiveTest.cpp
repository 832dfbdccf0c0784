// Static meshes of every structure, a height field, an object set, a hull
// and a skinned mesh load from one archive through the resource manager,
// at once and on the loader thread, and the meshes walk as they do loaded
// from their bytes.
#include "ResourceTestSupport.h"
#include "content/ArcWriter.h"
#include "content/DscWriter.h"
#include "content/HulWriter.h"
#include "content/ObcWriter.h"
#include "content/SampleCollision.h"
#include "content/SbchWriter.h"
#include "engine/app/rArchive.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/rCollision.h"
#include "engine/collision/rCollisionHeightField.h"
#include "engine/collision/rCollisionObj.h"
#include "engine/collision/rConvexHull.h"
#include "engine/collision/rDynamicSbc.h"
#include "engine/collision/rGeometry2.h"
#include "engine/collision/rGeometry2Group.h"
#include "engine/collision/cBVHCollision.h"
#include "engine/collision/sCollision.h"
#include "tests/engine/collision/CollisionWalkSupport.h"

#include <gtest/gtest.h>

namespace collisionarchivetest {

// Pairs a resource path with the structure used for both the leaf blocks and the part block of its
// mesh.
struct MeshCase {
    const char* path;
    content::SbcStructure s;
};
// The path serves twice: as the entry's name in the archive and as the key for looking the mesh up
// after loading. The index into this table also selects the matching bytes in meshBytes.
const MeshCase kArchiveMeshes[] = {
    {"stage\\quad", {0, 1}},
    {"stage\\quad16", {1, 2}},
    {"stage\\pair", {2, 3}},
    {"stage\\grid", {3, 1, 3, 2, 0, true}},
    {"stage\\grid16", {3, 1, 0, 0, 1, false}},
};

// Derives from KxObject so that the member function leaf can be cast to the walk's LeafCallback
// type.
class LeafOrder : public KxObject {
public:
    // Notes the item and returns 0, which lets the walk go on to the next hit. Items are kept in
    // the order visited, so two logs compare by order as well as by content.
    int32_t leaf(void*, uint32_t item, const nCollision::VisitMark*) {
        items.push_back(item);
        return 0;
    }
    std::vector<uint32_t> items;
};

// The leaves a vertical segment and a box meet, in walk order.
std::vector<uint32_t> walkOrder(const rCollision& r) {
    LeafOrder log;
    KxGeomLineSegment s;
    // The segment slants across all three axes, from (120, 100, 10) down to (-60, -10, -30).
    s.mLineSegment.p0 = {120.0f, 100.0f, 10.0f, 1.0f};
    s.mLineSegment.p1 = {-60.0f, -10.0f, -30.0f, 1.0f};
    KxGeomAABB b(vector3{-20, -5, -20, 0}, vector3{60, 30, 40, 0});
    for (uint32_t p = 0; p < r.getPartsNum(); ++p) {
        // Segment hits and box hits of a part go into the same log without a separator, so the
        // result is only useful for comparison with another call of this function.
        r.traversePartAllHits(p, &s, &log, static_cast<nCollision::LeafCallback>(&LeafOrder::leaf), nullptr, 0);
        r.traversePartAllHits(p, &b, &log, static_cast<nCollision::LeafCallback>(&LeafOrder::leaf), nullptr, 0);
    }
    return log.items;
}

using CollisionArchive = ResourceFolder;

TEST_F(CollisionArchive, EveryCollisionFileLoadsFromAnArchiveAtOnceAndOnTheLoaderThread) {
    // Not named again, but it has to exist while the collision resources are used. As the first
    // local it is also destroyed last.
    sCollision system;
    content::ArcWriter w;
    // Keeps the exact bytes put into the archive, so that the same mesh can later be loaded
    // without it and compared.
    std::vector<std::vector<uint8_t>> meshBytes;
    for (const MeshCase& c : kArchiveMeshes) {
        content::SbcModel m = content::sampleFloor();
        m.leafBlocks = c.s;
        m.partBlock = c.s;
        meshBytes.push_back(content::writeSbc(m));
        ASSERT_TRUE(w.add(c.path, &rCollision::DTI, meshBytes.back()));
    }
    // A field of 4 by 3 cells has 5 by 4 corner points, hence 20 heights.
    std::vector<float> heights(5 * 4, 1.0f);
    ASSERT_TRUE(w.add("stage\\field", &rCollisionHeightField::DTI,
                      content::writeSbch(content::sbchFromHeights(4, 3, 1.0f, 1.0f, 0.0f, 0.0f, heights, true))));
    content::ObcSet set;
    set.parts.push_back({0, {content::obcSphere(0, 0, 0, 1)}});
    ASSERT_TRUE(w.add("stage\\object", &rCollisionObj::DTI, content::writeObc(set)));
    ASSERT_TRUE(w.add("stage\\hull", &rConvexHull::DTI,
                      content::writeHul(content::hullOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}))));
    // Three resources share the path stage\figure, so the type has to tell them apart, both in the
    // archive and in the lookups below.
    ASSERT_TRUE(w.add("stage\\figure", &rDynamicSbc::DTI, content::writeDsc(content::sampleFigureCollision())));
    ASSERT_TRUE(w.add("stage\\figure", &rGeometry2::DTI, content::writeGeometrySet(content::sampleFigureGeometry())));
    ASSERT_TRUE(w.add("stage\\figure", &rGeometry2Group::DTI,
                      content::writeGeometryGroup({content::sampleFigureGeometry(), content::sampleFigureHandGeometry()})));
    // The file on disk carries the .arc ending, while the request below gives the path without it.
    putNative("QD\\arch\\collision.arc", w.build());

    // The second pass repeats the load through the queue. The first pass releases what it took, so
    // both begin without references held by the test.
    for (uint32_t flags : {uint32_t(sResource::FLAG_NOW), uint32_t(sResource::FLAG_QUEUE)}) {
        cResource* a = mRes->getResource(&rArchive::DTI, "QD\\arch\\collision", flags);
        ASSERT_NE(a, nullptr);
        ASSERT_TRUE(waitDone(a));
        // Being done is not enough: the loader thread must also have let go of the archive before
        // its state is checked and it is released.
        ASSERT_TRUE(waitLoaderReleased(a));
        ASSERT_TRUE(a->isLoaded()) << flags;
        for (size_t i = 0; i < std::size(kArchiveMeshes); ++i) {
            // Only a lookup, so a null result means the archive did not bring the mesh in. A
            // resource of another type would fail the check too, because kxCast returns null for
            // it.
            auto* r = kxCast<rCollision>(mRes->getResource(&rCollision::DTI, kArchiveMeshes[i].path, sResource::FLAG_LOOKUP));
            ASSERT_NE(r, nullptr) << kArchiveMeshes[i].path;
            EXPECT_TRUE(r->isLoaded());
            EXPECT_EQ(r->mHeader.splitTriangle, kArchiveMeshes[i].s.split);
            // The reference copy is loaded straight from memory, past the archive and the manager,
            // so a difference in walk order would point to the way the mesh was loaded.
            rCollision direct;
            KxMemoryStream s(meshBytes[i].data(), uint32_t(meshBytes[i].size()), KxMemoryStream::FLAG_READ);
            ASSERT_TRUE(direct.load(&s));
            const std::vector<uint32_t> order = walkOrder(*r);
            // Two empty walks would compare equal, so the comparison below means nothing without
            // this check.
            EXPECT_FALSE(order.empty());
            EXPECT_EQ(order, walkOrder(direct)) << kArchiveMeshes[i].path;
            // Tree blocks: a box walk over the part in the visiting rule's order.
            if (const cBVHCollision* block = r->getPart(0)->mpBVH) {
                // A larger box than the one in walkOrder, chosen to meet several leaves; with
                // three or fewer the order would prove little.
                const aabb q = {{-120, -5, -60, 0}, {130, 40, 10, 0}};
                std::vector<uint32_t> want;
                // The expected order is worked out from the block itself by the support code,
                // independently of the walk under test.
                walktest::referenceOrder(*block, q, &want);
                LeafOrder log;
                KxGeomAABB g(q);
                r->traversePartAllHits(0, &g, &log, static_cast<nCollision::LeafCallback>(&LeafOrder::leaf), nullptr, 0);
                EXPECT_GT(want.size(), 3u);
                EXPECT_EQ(log.items, want) << kArchiveMeshes[i].path;
            }
            // Gives back the reference the lookup took, or the mesh would stay held into the next
            // pass.
            r->release();
        }
        // Spelling out the first pair fixes the element type, so the remaining entries can be
        // plain braces.
        for (auto [type, path] : {std::pair{&rCollisionHeightField::DTI, "stage\\field"},
                                  {&rCollisionObj::DTI, "stage\\object"},
                                  {&rConvexHull::DTI, "stage\\hull"},
                                  {&rDynamicSbc::DTI, "stage\\figure"},
                                  {&rGeometry2::DTI, "stage\\figure"},
                                  {&rGeometry2Group::DTI, "stage\\figure"}}) {
            cResource* r = mRes->getResource(type, path, sResource::FLAG_LOOKUP);
            ASSERT_NE(r, nullptr) << path;
            EXPECT_TRUE(r->isLoaded()) << path;
            r->release();
        }
        // The archive is released last, after the lookups of its contents have been given back.
        a->release();
    }
}

} // namespace collisionarchivetest
