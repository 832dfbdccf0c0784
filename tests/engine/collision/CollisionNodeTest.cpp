// Collision nodes: slots and entries, shapes made to a type, copies that
// share or duplicate, the default Group, and the record form: golden bytes
// from node_record_golden.py, write then read, refused class ids and a
// mutation run of the reader.
#include "engine/app/cResource.h"
#include "engine/app/cUnit.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxMinkowski.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/core/KxDataReader.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/core/KxThread.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

#include "node_record_golden.inc"

using nCollision::cCollisionNode;
using nCollision::cGeometry;
using nCollision::cGeometryExpansion;
using Node = sCollision::Node;

// A user object of the records; counts its instances.
class NodeUserData : public KxObject {
    KX_DECLARE_CLASS(NodeUserData, KxObject)
public:
    NodeUserData() { ++sLive; }
    ~NodeUserData() override { --sLive; }
    // The fields listed here are the ones the tests expect back after a record is written and
    // read.
    void createPropertyList(KxPropertyList* list) override {
        list->addField(this, PT_U32, "mValue", &mValue);
        list->addField(this, PT_F32, "mScale", &mScale);
    }
    uint32_t mValue = 0;
    float mScale = 1.0f;
    // Tests compare this with a count taken beforehand, not with 0, because the source node may
    // still own objects of its own.
    static inline int sLive = 0;
};
KX_IMPLEMENT_CLASS(NodeUserData, KxObject)

std::vector<unsigned char> writeRecord(nCollision::cObjectBase& object) {
    KxMemoryStream stream;
    {
        // The inner scope destroys the writer before the buffer is read, so anything it does on
        // destruction is already in the stream.
        KxDataWriter w(&stream);
        EXPECT_TRUE(object.write(w));
    }
    const auto* p = static_cast<const unsigned char*>(stream.getBuffer());
    return std::vector<unsigned char>(p, p + stream.tell());
}

bool readRecord(nCollision::cObjectBase& object, const std::vector<unsigned char>& bytes, uint32_t* consumed = nullptr) {
    // The stream takes a pointer it could write through, so it gets a copy and the caller's bytes
    // stay as they are.
    std::vector<unsigned char> copy(bytes);
    KxMemoryStream stream(copy.data(), uint32_t(copy.size()), KxMemoryStream::FLAG_READ);
    bool ok;
    {
        KxDataReader r(&stream);
        ok = object.read(r);
    }
    // The stream's position after the read tells where the record ended, even if more bytes follow
    // it.
    if (consumed) *consumed = stream.tell();
    return ok;
}

KxGeomSphere* sphereAt(float x, float y, float z, float r) {
    // The caller owns the sphere. Tests that lend it to a node must delete it themselves.
    auto* s = new KxGeomSphere;
    s->mSphere = {{x, y, z}, r};
    return s;
}

// The golden node: a sphere entry, a capsule entry, an empty slot and an
// inactive entry without a shape.
std::unique_ptr<Node> goldenNode() {
    auto n = std::make_unique<Node>();
    // Both shapes are locals of this function, so they are added with the copy flag; a borrowed
    // pointer would dangle once the node is returned.
    KxGeomSphere sphere;
    sphere.mSphere = {{1, 2, 3}, 0.5f};
    KxGeomCapsule capsule({-1, 0, 0, 0}, {-1, 4, 0, 0}, 0.25f);
    EXPECT_EQ(n->addGeometryWithParam(&sphere, 0x12, 7, nullptr, true, false), 0);
    EXPECT_EQ(n->addGeometry(&capsule, true), 1);
    // Slot 3 lies past the two used so far, so the node grows to four slots and slot 2 gets an
    // entry without a shape. Removing that entry next leaves a truly empty slot, and the record
    // covers both states.
    EXPECT_EQ(n->setGeometryWithParamAt(nullptr, 3, 0x1, 3, nullptr, false, false), 3);
    EXPECT_TRUE(n->removeGeometry(2));
    n->getGeometry(3)->setActive(false);
    n->setAttribute(0x5);
    n->setUserDataU32(9);
    return n;
}

} // namespace

TEST(CollisionNode, RecordBytesMatchTheScript) {
    auto n = goldenNode();
    const auto bytes = writeRecord(*n);
    EXPECT_EQ(bytes, std::vector<unsigned char>(kNodeRecordGolden, kNodeRecordGolden + sizeof kNodeRecordGolden));

    // The golden bytes read back into the same node, slot by slot.
    Node back;
    uint32_t consumed = 0;
    ASSERT_TRUE(readRecord(back, std::vector<unsigned char>(kNodeRecordGolden, kNodeRecordGolden + sizeof kNodeRecordGolden),
                           &consumed));
    EXPECT_EQ(consumed, sizeof kNodeRecordGolden);
    ASSERT_EQ(back.getGeometryNum(), 4u);
    ASSERT_NE(back.getGeometry(2), nullptr);   // an empty slot reads back as an entry without a shape
    EXPECT_EQ(back.getGeometryObject(2), nullptr);
    auto* s = static_cast<KxGeomSphere*>(back.getGeometryObject(0));
    ASSERT_NE(s, nullptr);
    // The cast above checks nothing, so the class is compared before the test relies on the
    // sphere's fields.
    EXPECT_EQ(s->getDTI(), &KxGeomSphere::DTI);
    EXPECT_FLOAT_EQ(s->mSphere.r, 0.5f);
    EXPECT_TRUE(back.getGeometry(0)->mLocalAllocate);
    EXPECT_EQ(back.getEntryAttribute(0), 0x12u);
    EXPECT_EQ(back.getEntryUserID(3), 3u);
    EXPECT_FALSE(back.getGeometry(3)->isActive());
    EXPECT_EQ(back.mAttribute, 0x5u);
    EXPECT_EQ(back.mUserValue, 9u);
    // The capsule's upper end at y 4 plus its radius 0.25; the sphere reaches only 2.5. The test
    // makes no update call, so the box is already right after the read.
    EXPECT_FLOAT_EQ(back.getBoundingAABB()->maxpos.y, 4.25f);
}

TEST(CollisionNode, WriteThenReadKeepsUserObjects) {
    auto n = goldenNode();
    auto* entryData = new NodeUserData;
    entryData->mValue = 41;
    static_cast<cGeometryExpansion*>(n->getGeometry(1))->setUserPtr(entryData);
    // Makes the entry the owner of its user object, so the source node frees it and the test does
    // not.
    static_cast<cGeometryExpansion*>(n->getGeometry(1))->mAutoDelete = true;
    auto* nodeData = new NodeUserData;
    nodeData->mValue = 77;
    nodeData->mScale = 2.5f;
    n->setUserDataPtr(nodeData);
    n->mAutoDelete = true;
    auto bytes = writeRecord(*n);
    // Something after the record: the reader must stop right behind it.
    const std::vector<unsigned char> tail = {0xDE, 0xAD, 0xBE, 0xEF};
    // Taken before the tail is added, because the reader must consume exactly this much.
    const size_t recordSize = bytes.size();
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    // The source node's two objects are in this count, so the read below must add exactly two
    // more.
    const int live = NodeUserData::sLive;
    {
        Node back;
        uint32_t consumed = 0;
        ASSERT_TRUE(readRecord(back, bytes, &consumed));
        EXPECT_EQ(consumed, recordSize);
        auto* e = static_cast<NodeUserData*>(back.getEntryUserPtr(1));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->mValue, 41u);
        EXPECT_TRUE(back.getEntryAutoDelete(1));
        auto* d = static_cast<NodeUserData*>(back.getUserDataPtr());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->mValue, 77u);
        EXPECT_FLOAT_EQ(d->mScale, 2.5f);
        EXPECT_EQ(NodeUserData::sLive, live + 2);
        // Written again, the empty slot has become an entry without a shape:
        // the record grows by that entry and keeps the rest.
        const auto again = writeRecord(back);
        EXPECT_GT(again.size(), recordSize);
        Node third;
        ASSERT_TRUE(readRecord(third, again));
        // From the second record on, writing is stable: no empty slot is left to turn into an
        // entry, so reading and writing give the same bytes.
        EXPECT_EQ(writeRecord(third), again);
    }
    EXPECT_EQ(NodeUserData::sLive, live);   // the read's objects belong to the read node
}

TEST(CollisionNode, ReadRefusesClassesItCannotUse) {
    const auto golden = std::vector<unsigned char>(kNodeRecordGolden, kNodeRecordGolden + sizeof kNodeRecordGolden);
    // Offsets of the class ids in the golden record: the sphere entry's, and
    // the node's user object id at the very end.
    const size_t shapeId = 1 + 4 + 1 + 1;
    const size_t nodeUserId = golden.size() - 4;
    auto with = [&](size_t at, uint32_t id) {
        auto b = golden;
        // Replaces four bytes and keeps the length, so the id is the only thing wrong with the
        // record.
        std::memcpy(&b[at], &id, 4);
        return b;
    };
    struct Case {
        const char* what;
        size_t at;
        uint32_t id;
    } cases[] = {
        {"no class", shapeId, 0x7FFFFFF1u},
        {"not a shape", shapeId, NodeUserData::DTI.getClassId()},
        {"abstract shape", shapeId, KxGeomConvex::DTI.getClassId()},
        {"solver shape", shapeId, KxGeomMinkowskiDiffBase::DTI.getClassId()},
        {"user object: unit", nodeUserId, cUnit::DTI.getClassId()},
        {"user object: system", nodeUserId, sCollision::DTI.getClassId()},
        {"user object: resource", nodeUserId, cResource::DTI.getClassId()},
        {"user object: thread", nodeUserId, KxThread::DTI.getClassId()},
        {"user object: unknown", nodeUserId, 0x7FFFFFF3u},
    };
    for (const Case& c : cases) {
        Node n;
        EXPECT_FALSE(readRecord(n, with(c.at, c.id))) << c.what;
    }
    // A slot count past the bytes left.
    Node n;
    // The golden record holds four slots, so a count of 1000 needs more bytes than are left. The
    // second case uses the largest count, where a size calculation could wrap round to a small
    // number.
    EXPECT_FALSE(readRecord(n, with(1, 1000))) << "slot count";
    EXPECT_FALSE(readRecord(n, with(1, 0xFFFFFFFFu))) << "slot count";
    // A node without an entry class reads nothing.
    cCollisionNode bare(&NodeUserData::DTI);
    // These are the bytes a Node reads without trouble, so the failure comes from the entry class
    // the node was given.
    EXPECT_FALSE(readRecord(bare, golden));
    // Cut anywhere, the record fails.
    for (size_t cut = 0; cut < golden.size(); ++cut) {
        Node m;
        EXPECT_FALSE(readRecord(m, std::vector<unsigned char>(golden.begin(), golden.begin() + cut))) << cut;
    }
}

TEST(CollisionNode, MutatedRecordsReadOrFailCleanly) {
    auto n = goldenNode();
    auto* data = new NodeUserData;
    data->mValue = 5;
    n->setUserDataPtr(data);
    n->mAutoDelete = true;
    static_cast<cGeometryExpansion*>(n->getGeometry(0))->setUserPtr(new NodeUserData);
    static_cast<cGeometryExpansion*>(n->getGeometry(0))->mAutoDelete = true;
    const auto valid = writeRecord(*n);
    // Taken while the source node holds its two user objects, which stay alive through the loop.
    const int live = NodeUserData::sLive;
    std::mt19937 rng(5501);
    int read = 0, failed = 0;
    for (int i = 0; i < 3000; ++i) {
        auto b = valid;
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = rng() % b.size();
            switch (rng() % 4) {
            case 0: b[at] = uint8_t(rng()); break;
            case 1: b[at] ^= uint8_t(1u << (rng() % 8)); break;
            case 2: b.resize(at); break;
            default: {
                // A 32-bit word of a telling value.
                static const uint32_t words[] = {0, 1, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x10000, KxGeomSphere::DTI.getClassId(),
                                                 KxGeomCapsule::DTI.getClassId(), NodeUserData::DTI.getClassId()};
                const uint32_t w = words[rng() % (sizeof words / sizeof words[0])];
                // A word that would run past the end is dropped, so such an edit changes nothing.
                if (at + 4 <= b.size()) std::memcpy(&b[at], &w, 4);
            }
            }
            // A cut at offset 0 leaves no bytes, and the next edit would take a remainder by zero.
            if (b.empty()) break;
        }
        Node m;
        if (readRecord(m, b)) {
            ++read;
            // A record that reads must also give a usable node: the box and the writer go through
            // its entries.
            m.updateBoundingAABB();
            writeRecord(m);
        } else {
            ++failed;
        }
    }
    EXPECT_GT(read, 0);
    EXPECT_GT(failed, 0);
    // Each node read has been destroyed by now, so records that failed halfway must have released
    // their user objects too.
    EXPECT_EQ(NodeUserData::sLive, live);
}

TEST(CollisionNode, SlotsAreReusedAndFilled) {
    Node n;
    KxGeomSphere a, b, c;
    EXPECT_EQ(n.addGeometry(&a, false), 0);
    EXPECT_EQ(n.addGeometry(&b, false), 1);
    EXPECT_TRUE(n.removeGeometry(0));
    // The slot is already empty, and 9 was never a slot; both are refused without changing the
    // node.
    EXPECT_FALSE(n.removeGeometry(0));
    EXPECT_FALSE(n.removeGeometry(9));
    EXPECT_EQ(n.getGeometryObject(0), nullptr);
    EXPECT_EQ(n.addGeometry(&c, false), 0);   // the first empty slot
    EXPECT_EQ(n.getGeometryObject(0), &c);
    // Removing an entry empties its slot but does not shrink the node, so the third shape takes
    // slot 0 and the count stays 2.
    EXPECT_EQ(n.getGeometryNum(), 2u);

    Node e;
    KxGeomSphere g;
    // Setting slot 3 of an empty node makes four entries. Slots 0 to 2 get entries without shapes,
    // not null entries.
    EXPECT_EQ(e.setGeometryWithParamAt(&g, 3, 0x8, 12, nullptr, false, false), 3);
    ASSERT_EQ(e.getGeometryNum(), 4u);
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_NE(e.getGeometry(i), nullptr);
        EXPECT_EQ(e.getGeometryObject(i), nullptr);
    }
    EXPECT_EQ(e.getGeometryObject(3), &g);
    EXPECT_EQ(e.getEntryAttribute(3), 0x8u);
    EXPECT_EQ(e.getEntryUserID(3), 12u);
    EXPECT_EQ(e.getEntryAttribute(7), 0u);
    EXPECT_EQ(e.getEntryUserPtr(7), nullptr);
    e.clearGeometry();
    EXPECT_EQ(e.getGeometryNum(), 0u);

    // An entry class that is no geometry entry makes no entries.
    cCollisionNode wrong(&NodeUserData::DTI);
    EXPECT_EQ(wrong.mpEditDTI, nullptr);
    // -1 reports that no entry was made, where a success returns the slot's index.
    EXPECT_EQ(wrong.addGeometry(&g, false), -1);
    EXPECT_EQ(wrong.addGeometryAt(&g, 2, false), -1);
}

TEST(CollisionNode, FreshBoxAndUnion) {
    Node n(sphereAt(0, 0, 0, 1), 1, 2, nullptr);
    const aabb* b = n.getBoundingAABB();
    // Before the first update the box does not yet fit the shape: a unit sphere at the origin
    // would start at -1.
    EXPECT_EQ(b->minpos.x, 0.0f);
    EXPECT_EQ(b->maxpos.z, 1.0f);
    n.addGeometry(sphereAt(5, 0, 0, 1), false);
    // The node borrows the shapes given without copy.
    EXPECT_FALSE(n.getGeometry(0)->mLocalAllocate);
    // The result matches the two shapes. Their union runs from -1, the first sphere's side, to 6,
    // the second's centre at 5 plus its radius.
    EXPECT_EQ(n.updateBoundingAABB(), 2u);
    EXPECT_FLOAT_EQ(b->minpos.x, -1.0f);
    EXPECT_FLOAT_EQ(b->maxpos.x, 6.0f);
    EXPECT_EQ(b->maxpos.w, 0.0f);
    // An inactive node keeps its box on update; an active one refreshes it.
    static_cast<KxGeomSphere*>(n.getGeometryObject(1))->mSphere.pos.x = 9;
    n.setActive(false);
    n.update();
    EXPECT_FLOAT_EQ(b->maxpos.x, 6.0f);
    n.setActive(true);
    n.update();
    EXPECT_FLOAT_EQ(b->maxpos.x, 10.0f);
    // Borrowed shapes are the test's to delete. Clearing the slots straight after leaves the node
    // no pointers to them when it is destroyed.
    delete n.getGeometryObject(0);
    delete n.getGeometryObject(1);
    n.clearGeometry();
}

TEST(CollisionNode, SetTypeSizesTheShapeToTheOldSphere) {
    // Worked sizes for radius 2 at y 1: the line reaches 2 each way, from -1 to 3. The capsule
    // adds its own radius at both ends, from -3 to 5. The triangle starts at the centre and
    // reaches out to 3.
    struct Case {
        uint32_t type;
        aabb box;   // of the new shape, from a sphere of radius 2 at (1, 1, 1)
    } cases[] = {
        {GEOM_AABB, {{-1, -1, -1, 0}, {3, 3, 3, 0}}},
        {GEOM_SPHERE, {{-1, -1, -1, 0}, {3, 3, 3, 0}}},
        {GEOM_CAPSULE, {{-1, -3, -1, 0}, {3, 5, 3, 0}}},
        {GEOM_LINESEGMENT, {{1, -1, 1, 0}, {1, 3, 1, 0}}},
        {GEOM_OBB, {{-1, -1, -1, 0}, {3, 3, 3, 0}}},
        {GEOM_TRIANGLE, {{1, 1, 1, 0}, {3, 3, 3, 0}}},
    };
    for (const Case& c : cases) {
        cGeometry e;
        KxGeomSphere s;
        s.mSphere = {{1, 1, 1}, 2};
        e.setGeometry(&s, true);
        e.setType(c.type);
        ASSERT_NE(e.mpGeometry, nullptr) << c.type;
        EXPECT_EQ(e.getType(), c.type);
        EXPECT_TRUE(e.mLocalAllocate);
        e.updateAABB();
        const aabb& b = e.mGeometryAABB;
        EXPECT_FLOAT_EQ(b.minpos.x, c.box.minpos.x) << c.type;
        EXPECT_FLOAT_EQ(b.minpos.y, c.box.minpos.y) << c.type;
        EXPECT_FLOAT_EQ(b.maxpos.y, c.box.maxpos.y) << c.type;
        EXPECT_FLOAT_EQ(b.maxpos.z, c.box.maxpos.z) << c.type;
        // An unchanged pointer shows that the second call neither replaced nor recreated the
        // shape.
        KxGeometry* held = e.mpGeometry;
        e.setType(c.type);   // already that type: nothing happens
        EXPECT_EQ(e.mpGeometry, held);
    }
    // Without a shape: a sphere of radius 50 at the origin.
    cGeometry empty;
    empty.setType(GEOM_SPHERE);
    ASSERT_NE(empty.mpGeometry, nullptr);
    EXPECT_FLOAT_EQ(static_cast<KxGeomSphere*>(empty.mpGeometry)->mSphere.r, 50.0f);
}

TEST(CollisionNode, CopiesShareBorrowedAndDuplicateOwnedShapes) {
    KxGeomSphere borrowed;
    borrowed.mSphere = {{0, 0, 0}, 1};
    Node src;
    src.addGeometry(&borrowed, false);
    KxGeomCapsule owned({0, 0, 0, 0}, {0, 1, 0, 0}, 0.5f);
    src.addGeometryWithParam(&owned, 0x6, 8, nullptr, true, false);
    src.setGroup(2);
    src.setAttribute(0x30);
    src.setMoveVector({1, 2, 3, 9});
    // The 9 passed as w is not kept.
    EXPECT_EQ(src.mMoveVector.w, 0.0f);
    auto* shared = new NodeUserData;
    src.setUserDataPtr(shared);
    src.mAutoDelete = true;

    Node dst;
    dst.copyFrom(src);
    ASSERT_EQ(dst.getGeometryNum(), 2u);
    EXPECT_EQ(dst.getGeometryObject(0), &borrowed);
    EXPECT_FALSE(dst.getGeometry(0)->mLocalAllocate);
    ASSERT_NE(dst.getGeometryObject(1), nullptr);
    // A separate shape for each node, because both entries own theirs and sharing one would delete
    // it twice.
    EXPECT_NE(dst.getGeometryObject(1), src.getGeometryObject(1));
    EXPECT_TRUE(dst.getGeometry(1)->mLocalAllocate);
    EXPECT_FLOAT_EQ(static_cast<KxGeomCapsule*>(dst.getGeometryObject(1))->mCapsule.r, 0.5f);
    EXPECT_EQ(dst.getEntryAttribute(1), 0x6u);
    EXPECT_EQ(dst.getEntryUserID(1), 8u);
    EXPECT_EQ(dst.mGroup, 2u);
    EXPECT_EQ(dst.mAttribute, 0x30u);
    EXPECT_FLOAT_EQ(dst.mMoveVector.z, 3.0f);
    // The user object is shared; the copy never owns it.
    EXPECT_EQ(dst.getUserDataPtr(), shared);
    EXPECT_FALSE(dst.mAutoDelete);
    // A source of another class is not copied.
    nCollision::cCollisionNodeObject plain;
    plain.setGroup(77);
    // Group 77 must not arrive, so the refused copy leaves the 2 taken from the earlier source.
    dst.copyFrom(plain);
    EXPECT_EQ(dst.mGroup, 2u);
}

TEST(CollisionNode, DefaultGroupsAreUniqueAndHigh) {
    std::set<uint32_t> groups;
    for (int i = 0; i < 1000; ++i) {
        // The node dies at the end of each round, so 1000 different values also mean that a group
        // is not handed out again once its node is gone.
        Node n;
        EXPECT_GE(n.mGroup, 0x80000000u);
        // The top value is kept out of the range because a plain node object carries it, as
        // checked after the loop.
        EXPECT_LE(n.mGroup, 0xFFFFFFFEu);
        groups.insert(n.mGroup);
    }
    EXPECT_EQ(groups.size(), 1000u);
    EXPECT_EQ(nCollision::cCollisionNodeObject().mGroup, 0xFFFFFFFFu);
}

TEST(CollisionNode, GroupsChainOverlappingBoxes) {
    Node a(sphereAt(0, 0, 0, 1), 1, 0, nullptr), b(sphereAt(1.5f, 0, 0, 1), 1, 0, nullptr),
        c(sphereAt(10, 0, 0, 1), 1, 0, nullptr);
    // A fresh box does not cover its shape yet, and the group compares boxes, so they are updated
    // first.
    for (Node* n : {&a, &b, &c}) n->updateBoundingAABB();
    nCollision::cCollisionNodeGroup g;
    // Along x the boxes run from -1 to 1, 0.5 to 2.5 and 9 to 11. The first two overlap and grow
    // the area to 2.5; the third misses it and is refused without being stored.
    EXPECT_TRUE(g.addNode(&a));
    EXPECT_TRUE(g.addNode(&b));
    EXPECT_FALSE(g.addNode(&c));
    EXPECT_FLOAT_EQ(g.mAreaAABB.maxpos.x, 2.5f);
    EXPECT_EQ(g.mGroupNodeArray.mLength, 2u);
    g.reset();
    EXPECT_EQ(g.mGroupNodeArray.mLength, 0u);
    // The empty area is an inverted box, which no longer reflects the earlier nodes.
    EXPECT_EQ(g.mAreaAABB.minpos.x, FLT_MAX);
    EXPECT_TRUE(g.addNode(&c));   // an empty group takes any box
    for (Node* n : {&a, &b, &c}) {
        delete n->getGeometryObject(0);
        n->clearGeometry();
    }
}
