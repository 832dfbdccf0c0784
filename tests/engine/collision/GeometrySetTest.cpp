// Geometry sets: the writer's files through the loader and back, world
// forms by attach mode and scale, sweeps, the sequence switch, and loads
// that fail cleanly on damaged files.
#include "content/FigureUnit.h"
#include "content/GeometrySetWriter.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/cScrGeometryParam.h"
#include "engine/collision/rGeometry2.h"
#include "engine/core/KxStream.h"
#include "engine/model/rMotionList.h"
#include "engine/model/uModel.h"
#include "tests/engine/collision/CollisionWalkSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

namespace {

using Bytes = std::vector<uint8_t>;
using Entry = rGeometry2::cGeometry;

// Hands the loader's verdict back unchecked, since some tests need the load to fail. The
// const_cast is there because the stream takes a plain pointer; FLAG_READ opens it for reading,
// and the bytes only have to outlive this call's stream.
bool loadGeo(rGeometry2& r, const Bytes& b) {
    KxMemoryStream s(const_cast<uint8_t*>(b.data()), uint32_t(b.size()), KxMemoryStream::FLAG_READ);
    return r.load(&s);
}

// A failed save is recorded by EXPECT_TRUE but does not stop the test, so the bytes still come
// back and a comparison with the expected file fails as well.
Bytes saveGeo(rGeometry2& r) {
    KxMemoryStream s;
    EXPECT_TRUE(r.save(&s));
    return walktest::writtenBytes(s);
}

vector3 setPoint(float x, float y, float z) { return {x, y, z, 0.0f}; }

// Builds one entry of each of five shapes with differing attach modes, joints and switches. The
// set stores the two add-on pointers as given, so the caller's objects must stay alive until the
// set is written. Null for either leaves that add-on out.
content::GeoSet sampleSet(nCollision::cScrGeometryParam* param, nCollision::cScrGeometryGroupParam* group) {
    content::GeoSet set;
    content::GeoEntry shin;
    shin.shape = content::GeoShape::Capsule;
    shin.p0 = setPoint(0, 0, 0);
    shin.p1 = setPoint(0, 0, 0);
    shin.radius = 6.0f;
    shin.attachMode = 1;
    shin.joint0 = 11;
    shin.joint1 = 12;
    shin.addon = param;
    content::GeoEntry head;
    head.shape = content::GeoShape::Sphere;
    head.p0 = setPoint(0, 5, 0);
    head.radius = 12.0f;
    head.attachMode = 2;
    head.joint0 = 3;
    head.scale = false;
    content::GeoEntry box;
    box.shape = content::GeoShape::Box;
    box.box.coord.setIdentity();
    // Row 3 of the matrix is the translation, so this puts the box's centre at x = 4 and leaves
    // its axes unturned.
    box.box.coord.m[3][0] = 4.0f;
    box.box.extent = setPoint(1, 2, 3);
    content::GeoEntry swept;
    swept.shape = content::GeoShape::SweptSphere;
    swept.p1 = setPoint(1, 2, 3);
    swept.radius = 2.0f;
    swept.attachMode = 2;
    swept.joint0 = 42;
    content::GeoEntry cyl;
    cyl.shape = content::GeoShape::Cylinder;
    cyl.p0 = setPoint(0, -1, 0);
    cyl.p1 = setPoint(0, 1, 0);
    cyl.radius = 0.5f;
    cyl.active = false;
    // The tests address entries by this order: 0 carries the add-on, 1 has scaling off, 4 is
    // inactive. Inserting or reordering entries means changing the indices and the list of
    // expected kinds with it.
    set.entries = {shin, head, box, swept, cyl};
    set.sequence = true;
    set.motionListIndex = 1;
    set.sequenceIndex = 2;
    set.sequenceBit = 3;
    set.addon = group;
    return set;
}

// Holds both add-ons as values, so their addresses stay valid for as long as the test's local
// object. The few fields set here are the ones the round trip reads back.
struct Params {
    nCollision::cScrGeometryParam entry;
    nCollision::cScrGeometryGroupParam group;
    Params() {
        entry.mAttribute = 0x1234;
        entry.mUserAttribute[2] = 77;
        group.mFilter.mType = 0x10;
        group.mFilter.mGroup = 0x4;
    }
};

// Checks the loaded fields one by one first, so a mismatch names the field, and compares the saved
// bytes last, which also covers values that have no check of their own.
TEST(GeometrySets, TheWrittenSetLoadsAndSavesToTheSameBytes) {
    Params p;
    const Bytes file = content::writeGeometrySet(sampleSet(&p.entry, &p.group));
    rGeometry2 r;
    ASSERT_TRUE(loadGeo(r, file));
    ASSERT_NE(r.mpGeometry, nullptr);
    rGeometry2::cGeometryArray& a = *r.mpGeometry;
    ASSERT_EQ(a.getGeometryNum(), 5u);
    EXPECT_TRUE(a.mFlgEnableSequence);
    EXPECT_EQ(a.mMotionListIndex, 1);
    EXPECT_EQ(a.mSequenceIndex, 2);
    EXPECT_EQ(a.mTargetSequenceBitIndex, 3);
    // The add-on is reached through a base pointer. The cast gives null if the loader built an
    // object of another class, so the assert below guards the field reads.
    auto* gp = dynamic_cast<nCollision::cScrGeometryGroupParam*>(a.mpAddonObject);
    ASSERT_NE(gp, nullptr);
    EXPECT_EQ(gp->mFilter.mType, 0x10u);
    EXPECT_EQ(gp->mFilter.mGroup, 0x4u);
    auto* ep = dynamic_cast<nCollision::cScrGeometryParam*>(a.getAddonObject(0));
    ASSERT_NE(ep, nullptr);
    EXPECT_EQ(ep->mAttribute, 0x1234u);
    EXPECT_EQ(ep->mUserAttribute[2], 77u);
    EXPECT_EQ(a.getAddonObject(1), nullptr);
    // The set has entries 0 to 4, so index 5 is the first one past the end; it must give null and
    // not read beyond the array. The world geometry lookup is held to the same rule further down.
    EXPECT_EQ(a.getAddonObject(5), nullptr);
    const Entry* shin = a.getEntry(0);
    EXPECT_EQ(shin->mAttachMode, 1);
    EXPECT_EQ(shin->mJointNo0, 11);
    EXPECT_EQ(shin->mJointNo1, 12);
    EXPECT_TRUE(shin->mScale);
    EXPECT_FALSE(a.getEntry(1)->mScale);
    EXPECT_FALSE(a.getEntry(4)->mActive);
    // Listed in entry order. A written Box comes back as GEOM_OBB and a written SweptSphere as
    // GEOM_LINESWEPTSPHERE.
    const uint32_t kinds[] = {GEOM_CAPSULE, GEOM_SPHERE, GEOM_OBB, GEOM_LINESWEPTSPHERE, GEOM_CYLINDER};
    for (uint32_t i = 0; i < 5; ++i) {
        ASSERT_NE(a.getWorldGeometry(i), nullptr) << i;
        EXPECT_EQ(a.getWorldGeometry(i)->mType, kinds[i]) << i;
        // The world form must be an object of its own. If it were the entry's local shape, placing
        // it in the world would overwrite the data that the next placement and the save start
        // from.
        EXPECT_NE(a.getWorldGeometry(i), a.getEntry(i)->mpGeometry) << i;
    }
    EXPECT_EQ(a.getWorldGeometry(5), nullptr);
    EXPECT_EQ(saveGeo(r), file);
}

// Byte values other than 1 read as off for the two switches, as on for Active.
TEST(GeometrySets, SwitchBytesReadByTheirOwnRule) {
    content::GeoSet set;
    content::GeoEntry e;
    e.shape = content::GeoShape::Sphere;
    e.radius = 1.0f;
    set.entries = {e};
    Bytes file = content::writeGeometrySet(set);
    // Entry: flag at 13, Active 14, id 15, 16 shape bytes, 32 box bytes, then attach bytes.
    const size_t active = 14, scale = 15 + 4 + 16 + 32 + 3;
    // With the sums worked out, scale is byte 70 and sequence byte 70 + 1 + 4 + 32 = 107. These
    // offsets fit this set of one sphere without add-ons; another shape or an add-on in the entry
    // calls for new ones.
    const size_t sequence = scale + 1 + 4 + 32;
    // The value 2 separates the two readings: a test for non-zero takes it as on, a test for
    // exactly 1 takes it as off. Plain 0 or 1 would pass under either rule.
    file[active] = 2;
    file[scale] = 2;
    file[sequence] = 2;
    rGeometry2 r;
    ASSERT_TRUE(loadGeo(r, file));
    EXPECT_TRUE(r.mpGeometry->getEntry(0)->mActive);
    EXPECT_FALSE(r.mpGeometry->getEntry(0)->mScale);
    EXPECT_FALSE(r.mpGeometry->mFlgEnableSequence);
}

// A present flag of 0 still gives a fresh entry: active, without geometry.
TEST(GeometrySets, AnEmptySlotYieldsAFreshEntry) {
    content::GeoSet set;
    // The one entry keeps its defaults and has no shape, so its record has no shape bytes between
    // the class id and the box bytes, unlike the sphere's record in the switch test.
    set.entries.resize(1);
    Bytes file = content::writeGeometrySet(set);
    // Cut the empty entry's record down to its present flag of 0.
    Bytes cut(file.begin(), file.begin() + 13);
    cut.push_back(0);
    // Skips the old record: present flag, Active, 4 bytes of class id, 32 box bytes, 4 attach
    // bytes and 4 more, so 46 bytes from 13 to 58. Copying resumes at 59, and the single 0 pushed
    // above stands in for all of them.
    cut.insert(cut.end(), file.begin() + 13 + 1 + 1 + 4 + 32 + 4 + 4, file.end());
    rGeometry2 r;
    ASSERT_TRUE(loadGeo(r, cut));
    ASSERT_EQ(r.mpGeometry->getGeometryNum(), 1u);
    EXPECT_TRUE(r.mpGeometry->getEntry(0)->mActive);
    EXPECT_EQ(r.mpGeometry->getEntry(0)->mpGeometry, nullptr);
    EXPECT_EQ(r.mpGeometry->getWorldGeometry(0), nullptr);
}

// A failed entry, a short read or a count past the bytes fails the load.
TEST(GeometrySets, DamagedFilesFailTheLoad) {
    Params p;
    const Bytes file = content::writeGeometrySet(sampleSet(&p.entry, &p.group));
    auto withU32 = [&](size_t at, uint32_t v) {
        // Works on a copy, so each case damages one place in an otherwise intact file. The copy by
        // memcpy matters because offsets 9 and 15 are not aligned for a 32-bit write.
        Bytes b = file;
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    // Offset 4 holds the version, 9 the slot count, and 15 the first entry's shape class id, which
    // follows its present flag at 13 and Active at 14.
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"another version", withU32(4, rGeometry2::kVersion + 1)},
        {"a slot count past the bytes", withU32(9, 0x7FFFFFFFu)},
        {"an abstract shape class", withU32(15, KxGeometry::DTI.getClassId())},
        {"a shape class that is no geometry", withU32(15, nCollision::cScrGeometryParam::DTI.getClassId())},
        {"an unknown shape class", withU32(15, 0xFFFFFFF0u)},
        {"cut inside the last entry", Bytes(file.begin(), file.begin() + file.size() / 2)},
        {"cut before the add-on", Bytes(file.begin(), file.end() - 1)},
    };
    for (Case& c : cases) {
        // A new resource for each case, so nothing left by one failed load can affect the next.
        rGeometry2 r;
        EXPECT_FALSE(loadGeo(r, c.bytes)) << c.what;
    }
}

// Add-ons follow the user-object rule: a concrete class that is no unit,
// system, resource or thread, with a block that loads.
TEST(GeometrySets, AddonsOfRefusedClassesFailTheLoad) {
    const Bytes plain = content::writeGeometrySet(sampleSet(nullptr, nullptr));
    // The same resource serves the good load and then every refused one, so the failing loads also
    // run on a resource that already holds a set.
    rGeometry2 r;
    ASSERT_TRUE(loadGeo(r, plain));
    const uint32_t refused[] = {uModel::DTI.getClassId(), rGeometry2::DTI.getClassId(), KxGeometry::DTI.getClassId(),
                                0xFFFFFFF0u};
    for (uint32_t id : refused) {
        Bytes b = plain;
        // In a set written without add-ons the last 4 bytes are the set's own add-on class id, so
        // overwriting them asks the loader for an object of the chosen class.
        std::memcpy(&b[b.size() - 4], &id, 4);
        EXPECT_FALSE(loadGeo(r, b)) << id;
    }
    // A usable class whose block is missing fails too.
    Bytes b = plain;
    // This class is accepted as an add-on, as the round trip shows, but here the file ends right
    // after the id. The load has to fail on the absent block, not on the class.
    const uint32_t id = nCollision::cScrGeometryParam::DTI.getClassId();
    std::memcpy(&b[b.size() - 4], &id, 4);
    EXPECT_FALSE(loadGeo(r, b));
}

// ---- world forms ----

struct Posed {
    uModel* model = content::makeFigureUnit(false);
    // Entries and arrays keep a plain pointer to the model, so they must be gone before this runs.
    // Declaring the Posed object ahead of them ensures that, as locals and members are destroyed
    // in reverse order.
    ~Posed() { content::dropFigureUnit(model); }
};

// Computes the expected pose without the engine's own matrix code. The angle is in radians and the
// axis must have unit length, or the rows stop being orthonormal. Example: a quarter turn about y
// makes row 0 equal to (0, 0, -1), so the point (1, 0, 0) goes to (0, 0, -1).
matrix44 rotationTranslation(float angle, const vector3& axis, const vector3& t) {
    const float s = std::sin(angle * 0.5f), c = std::cos(angle * 0.5f);
    const float x = axis.x * s, y = axis.y * s, z = axis.z * s, w = c;
    matrix44 m;
    m.setIdentity();
    // Row-vector rotation of the quaternion (x, y, z, w).
    const float r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
                           {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
                           {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.m[i][j] = r[i][j];
    m.m[3][0] = t.x, m.m[3][1] = t.y, m.m[3][2] = t.z;
    return m;
}

// Treats p as a row vector with an implied fourth component of 1, so row 3 is always added,
// although setPoint stores 0 there.
vector3 rowTimes(const vector3& p, const matrix44& m) {
    return setPoint(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
              p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
              p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]);
}

// The tolerance is absolute for each component, and 0 demands equality. The fourth component is
// not compared.
void expectNear(const vector3& a, const vector3& b, float tol, const char* what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

std::unique_ptr<Entry> entryOf(uint32_t kind, uModel* model, uint8_t mode, bool scale) {
    auto e = std::make_unique<Entry>();
    // The type has to be set before the caller touches mpGeometry, because the callers cast that
    // pointer to the class matching kind and write their shape through it.
    e->setType(kind);
    e->mAttachMode = mode;
    // Two different joints, so a test can tell which of them each end of a shape follows.
    e->mJointNo0 = 11;
    e->mJointNo1 = 12;
    e->mScale = scale;
    e->mpAttachModel = model;
    return e;
}

TEST(GeometrySets, WorldFormsFollowTheAttachModeAndScale) {
    Posed f;
    ASSERT_NE(f.model, nullptr);
    uModel& m = *f.model;
    const vector3 axis = setPoint(0, 0.6f, 0.8f);
    const float half = 0.35f;
    // A quaternion takes half the angle, so 0.35 here matches the 0.7 in the expected matrix
    // below. The axis (0, 0.6, 0.8) has unit length.
    m.mQuat = {axis.x * std::sin(half), axis.y * std::sin(half), axis.z * std::sin(half), std::cos(half)};
    m.mWorldMatrix.setIdentity();
    // The world matrix is given a translation but no rotation, while mQuat holds the rotation.
    // Mode 0 can therefore match the expected pose only if it combines the two.
    m.mWorldMatrix.m[3][0] = 5, m.mWorldMatrix.m[3][1] = -7, m.mWorldMatrix.m[3][2] = 2;
    const matrix44 model = rotationTranslation(0.7f, axis, setPoint(5, -7, 2));
    const matrix44 j11 = rotationTranslation(1.1f, setPoint(1, 0, 0), setPoint(10, 50, 3));
    const matrix44 j12 = rotationTranslation(-0.4f, setPoint(0, 1, 0), setPoint(10, 5, 8));
    m.getJointByNo(11)->setWorldMatrix(j11);
    m.getJointByNo(12)->setWorldMatrix(j12);
    std::mt19937 rng(58);
    std::uniform_real_distribution<float> expo(-3.0f, 3.0f);
    // The exponent runs from -3 to 3, so the random scales spread evenly in magnitude between
    // 0.001 and 1000. The fixed seed repeats the same draws on each run.
    const float rs = std::pow(10.0f, expo(rng));
    const vector3 scales[] = {setPoint(1, 2, 0.5f), setPoint(std::pow(10.0f, expo(rng)), rs, std::pow(10.0f, expo(rng))),
                              setPoint(0, 3, 1)};
    const vector3 p0 = setPoint(1, 2, 3), p1 = setPoint(-2, 0.5f, 4);
    for (const vector3& sc : scales) {
        m.mScale = sc;
        for (uint8_t mode = 0; mode < 4; ++mode) {
            for (bool scaleOn : {false, true}) {
                SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " scale " << scaleOn << " s (" << sc.x
                                                << ", " << sc.y << ", " << sc.z << ")");
                // A radius grows by the largest scale component, a box extent by each axis's own.
                // With scale (1, 2, 0.5), radius 2 becomes 4 and extent (1, 2, 3) becomes (1, 4,
                // 1.5). Switching scaling off means 1 throughout.
                const float s = scaleOn ? std::fmax(std::fmax(sc.x, sc.y), sc.z) : 1.0f;
                const vector3 es = scaleOn ? sc : setPoint(1, 1, 1);
                // The expected position by mode: 0 uses the model's pose, 1 only the joint's
                // translation, 2 the joint's full matrix, and 3 leaves the point alone. Scale does
                // not enter here, since it changes sizes and not positions.
                auto place = [&](const vector3& p, const matrix44& j) {
                    if (mode == 0) return rowTimes(p, model);
                    if (mode == 1) return setPoint(p.x + j.m[3][0], p.y + j.m[3][1], p.z + j.m[3][2]);
                    if (mode == 2) return rowTimes(p, j);
                    return p;
                };
                // About 0.006, an absolute allowance for coordinates that reach some 60 units with
                // the joint at y = 50.
                const float tol = 1e-4f * (1.0f + 60.0f);
                auto sp = entryOf(GEOM_SPHERE, &m, mode, scaleOn);
                static_cast<KxGeomSphere*>(sp->mpGeometry)->mSphere = {{p0.x, p0.y, p0.z}, 2.0f};
                const sphere ws = sp->getWorldSphere();
                expectNear(setPoint(ws.pos.x, ws.pos.y, ws.pos.z), place(p0, j11), tol, "sphere centre");
                EXPECT_NEAR(ws.r, 2.0f * s, 1e-5f * s);
                auto cp = entryOf(GEOM_CAPSULE, &m, mode, scaleOn);
                static_cast<KxGeomCapsule*>(cp->mpGeometry)->mCapsule = {p0, p1, 1.5f};
                const capsule wc = cp->getWorldCapsule();
                expectNear(wc.p0, place(p0, j11), tol, "capsule p0");
                // A capsule's ends follow one joint each, p0 the first and p1 the second, so the
                // capsule can stretch between them. The cylinder below keeps both ends on the
                // first joint.
                expectNear(wc.p1, place(p1, j12), tol, "capsule p1 on the second joint");
                auto cy = entryOf(GEOM_CYLINDER, &m, mode, scaleOn);
                static_cast<KxGeomCylinder*>(cy->mpGeometry)->mCylinder = cylinder(p0, p1, 1.5f);
                const cylinder wy = cy->getWorldCylinder();
                expectNear(wy.p1, place(p1, j11), tol, "cylinder p1 on the first joint");
                auto bx = entryOf(GEOM_OBB, &m, mode, scaleOn);
                // A reference, so the lines below write straight into the entry's local box.
                obb& lb = static_cast<KxGeomOBB*>(bx->mpGeometry)->mOBB;
                lb.coord.setIdentity();
                lb.coord.m[3][0] = p0.x, lb.coord.m[3][1] = p0.y, lb.coord.m[3][2] = p0.z;
                lb.extent = setPoint(1, 2, 3);
                const obb wb = bx->getWorldOBB();
                expectNear(wb.extent, setPoint(es.x, 2 * es.y, 3 * es.z), 1e-4f * (1 + 3 * s), "box extent");
                expectNear(setPoint(wb.coord.m[3][0], wb.coord.m[3][1], wb.coord.m[3][2]), place(p0, j11), tol, "box centre");
                // Mode 1 keeps the axes; mode 2 turns them with the joint.
                const vector3 ax = setPoint(wb.coord.m[1][0], wb.coord.m[1][1], wb.coord.m[1][2]);
                // Row 1 of the box matrix is its y axis. The local box is unturned, so an axis
                // that is kept reads (0, 1, 0).
                if (mode == 1 || mode == 3) expectNear(ax, setPoint(0, 1, 0), 1e-6f, "box axis kept");
                if (mode == 2) expectNear(ax, setPoint(j11.m[1][0], j11.m[1][1], j11.m[1][2]), 1e-5f, "box axis turned");
                // Set the world form and read it back (a zero scale leaves the
                // divided value as given, so only usable scales round-trip).
                if (sc.x != 0.0f || !scaleOn) {
                    // Setting a world form has to undo both placement and scaling, so reading it
                    // again must give the same shape. Testing x alone is enough to skip unusable
                    // scales, because x is the only component in the table that is ever zero.
                    const sphere before = ws;
                    sp->setWorldSphere(before);
                    const sphere back = sp->getWorldSphere();
                    expectNear(setPoint(back.pos.x, back.pos.y, back.pos.z), setPoint(before.pos.x, before.pos.y, before.pos.z),
                               1e-3f, "sphere read back");
                    EXPECT_NEAR(back.r, before.r, 1e-5f * before.r);
                    bx->setWorldOBB(wb);
                    const obb bb = bx->getWorldOBB();
                    expectNear(bb.extent, wb.extent, 1e-4f * (1 + wb.extent.z), "box read back");
                    cp->setWorldCapsule(wc);
                    // Compares p1 because that end goes through the second joint, so the way back
                    // must use the inverse of that joint and not of the first.
                    expectNear(cp->getWorldCapsule().p1, wc.p1, 1e-3f, "capsule read back");
                }
            }
        }
    }
}

TEST(GeometrySets, JointNumbersTheModelLacksGiveTheIdentity) {
    Posed f;
    for (uint8_t joint : {uint8_t(255), uint8_t(99)}) {
        // Mode 2 would apply the joint's full matrix, so an unchanged centre shows that the
        // identity was used in its place.
        auto e = entryOf(GEOM_SPHERE, f.model, 2, true);
        e->mJointNo0 = joint;
        static_cast<KxGeomSphere*>(e->mpGeometry)->mSphere = {{1, 2, 3}, 1.0f};
        const sphere w = e->getWorldSphere();
        EXPECT_FLOAT_EQ(w.pos.x, 1.0f);
        EXPECT_FLOAT_EQ(w.pos.z, 3.0f);
    }
}

// A zero or non-finite scale leaves the given radius and extent as they are.
TEST(GeometrySets, SettingAWorldFormUnderAnUnusableScaleKeepsTheValue) {
    Posed f;
    const float inf = INFINITY;
    // The radius divides by the largest component, the extent by each axis on its own. Scale (2,
    // 0, inf) has an infinite maximum, so radius 4 stays; of the extent (2, 4, 6) only x is
    // divided, giving (1, 4, 6). Scale (2, 0.5, 1) gives radius 4 / 2 = 2 and extent (1, 8, 6).
    struct Case {
        vector3 scale;
        float radius;
        vector3 extent;
    } cases[] = {
        {setPoint(0, 0, 0), 4.0f, setPoint(2, 4, 6)},
        {setPoint(2, 0, inf), 4.0f, setPoint(1, 4, 6)},
        {setPoint(2, 0.5f, 1), 2.0f, setPoint(1, 8, 6)},
    };
    for (const Case& c : cases) {
        f.model->mScale = c.scale;
        // Mode 3 applies no placement, which leaves the scale as the only thing that can change
        // the stored value.
        auto sp = entryOf(GEOM_SPHERE, f.model, 3, true);
        sp->setWorldSphere({{0, 0, 0}, 4.0f});
        EXPECT_FLOAT_EQ(static_cast<KxGeomSphere*>(sp->mpGeometry)->mSphere.r, c.radius);
        auto bx = entryOf(GEOM_OBB, f.model, 3, true);
        obb b;
        b.coord.setIdentity();
        b.extent = setPoint(2, 4, 6);
        bx->setWorldOBB(b);
        // Zero tolerance works here because the divisors are powers of two, so the quotients are
        // exact in float.
        expectNear(static_cast<KxGeomOBB*>(bx->mpGeometry)->mOBB.extent, c.extent, 0.0f, "extent");
    }
}

TEST(GeometrySets, ASweptSphereSpansItsEndPointsPath) {
    Posed f;
    auto e = entryOf(GEOM_LINESWEPTSPHERE, f.model, 2, false);
    e->mJointNo0 = 42;
    static_cast<KxGeomCapsule*>(e->mpGeometry)->mCapsule = {setPoint(0, 0, 0), setPoint(0, 0, 0), 1.0f};
    matrix44 j;
    j.setIdentity();
    j.m[3][0] = 10;
    f.model->getJointByNo(42)->setWorldMatrix(j);
    // The reset has to follow the joint's move to x = 10. It collapses the sweep onto the current
    // position, and the next update starts from there.
    e->resetSweep();
    capsule w = static_cast<KxGeomCapsule*>(e->mpAttachGeometry)->mCapsule;
    expectNear(w.p0, w.p1, 0.0f, "no length after the reset");
    j.m[3][0] = 14;
    f.model->getJointByNo(42)->setWorldMatrix(j);
    // The update moves the old end point into p0 and the joint's new position into p1, so the
    // capsule covers x from 10 to 14. With radius 1 its bounds run from 9 to 15.
    e->update();
    w = static_cast<KxGeomCapsule*>(e->mpAttachGeometry)->mCapsule;
    EXPECT_FLOAT_EQ(w.p0.x, 10.0f);
    EXPECT_FLOAT_EQ(w.p1.x, 14.0f);
    EXPECT_FLOAT_EQ(e->mGeometryAABB.minpos.x, 9.0f);
    EXPECT_FLOAT_EQ(e->mGeometryAABB.maxpos.x, 15.0f);
    e->update();   // standing still: the sweep closes
    // w is a copy of the capsule, so it must be read again after each update.
    w = static_cast<KxGeomCapsule*>(e->mpAttachGeometry)->mCapsule;
    EXPECT_FLOAT_EQ(w.p0.x, 14.0f);
}

// ---- sequence ----

struct SequenceRig {
    // Declared first and so destroyed last: the array, which has this model as its owner, goes
    // before it.
    Posed f;
    // Room for three entries of 8 bytes. Each is a word of bits followed by the number of frames
    // it lasts: 0 for 11 frames, bit 0 for 3 frames, then 0 for 100.
    uint8_t entries[3 * 8];
    rMotionList* list = new rMotionList;
    rGeometry2::cGeometryArray array;
    SequenceRig() {
        // Frames 0-10 off, 11-13 bit 0, then off.
        const uint32_t words[6] = {0, 11, 1, 3, 0, 100};
        std::memcpy(entries, words, sizeof words);
        // Layer 1, track 2 and motion-list slot 1 are the places the array's indices below point
        // at. The two sides have to change together.
        uModel::Motion& layer = f.model->mMotion[1];
        layer.mpSequence[2].mpEntries = entries;
        layer.mpSequence[2].mEntryNum = 3;
        layer.mMotionNo = 7;
        f.model->mpMotionList[1] = list;
        array.mFlgEnableSequence = true;
        array.mMotionListIndex = 1;
        array.mSequenceIndex = 2;
        array.mTargetSequenceBitIndex = 0;
        array.setOwner(f.model);
    }
    // Takes the rig's own buffer and list out of the model before the model is dropped. This body
    // runs ahead of the members' destructors, so the model is still alive here, and the list is
    // released through the rig's own pointer.
    ~SequenceRig() {
        f.model->mpMotionList[1] = nullptr;
        f.model->mMotion[1].mpSequence[2] = {};
        list->release();
    }
    // Each call carries state forward: the update looks at the frames since the previous call, so
    // the result depends on the order of calls and not on the frame alone.
    bool at(float frame) {
        f.model->mMotion[1].mFrame = frame;
        array.update();
        return array.isActive();
    }
};

TEST(GeometrySets, TheSequenceBitSwitchesTheSetBetweenUpdates) {
    SequenceRig s;
    s.array.mActive = false;
    EXPECT_FALSE(s.at(10));   // a first look covers frames 0-10
    // The bit is clear at frame 15 itself. The set switches on because the whole stretch since
    // frame 10 is searched, so a short pulse is not lost between two updates.
    EXPECT_TRUE(s.at(15));    // the pulse at 11-13 lies between the updates
    EXPECT_FALSE(s.at(20));
    // Paused: the layer's current word decides.
    s.f.model->mMotion[1].mSequence[2] = 1;
    // The frame has not moved since the last call, so there is no stretch to search, and the word
    // set by hand just above is what counts.
    EXPECT_TRUE(s.at(20));
    s.f.model->mMotion[1].mSequence[2] = 0;
    EXPECT_FALSE(s.at(20));
    // Another motion: the query starts at frame 0 again.
    s.f.model->mMotion[1].mMotionNo = 8;
    // Starting over from 0 takes in the pulse at 11-13. Had the search gone on from frame 20, it
    // would have found only clear frames and given false.
    EXPECT_TRUE(s.at(30));
    EXPECT_EQ(s.array.mLastMotionNo, 8u);
    EXPECT_EQ(s.array.mLastFrame, 30);
}

// Indices beyond the model's tables leave the set's flag as it is.
TEST(GeometrySets, IndicesOutOfRangeTurnTheSequenceOff) {
    struct Case {
        const char* what;
        uint8_t layer, track, bit;
        bool emptySlot;
    } cases[] = {
        {"layer 8", 8, 2, 0, false},
        {"track 4", 1, 4, 0, false},
        {"bit 32", 1, 2, 32, false},
        {"empty motion-list slot", 1, 2, 0, true},
    };
    for (const Case& c : cases) {
        // Both starting values are needed. With valid indices the call at frame 15 would switch
        // the set on, so starting from false exposes a query that still runs, and starting from
        // true exposes a flag that is forced off.
        for (bool was : {false, true}) {
            SequenceRig s;
            s.array.mMotionListIndex = c.layer;
            s.array.mSequenceIndex = c.track;
            s.array.mTargetSequenceBitIndex = c.bit;
            // Emptying the slot does not leak the list, because the rig's destructor releases it
            // through its own pointer.
            if (c.emptySlot) s.f.model->mpMotionList[1] = nullptr;
            s.array.mActive = was;
            s.at(10);
            EXPECT_EQ(s.at(15), was) << c.what;
        }
    }
}

// ---- bad input ----

TEST(GeometrySets, MutatedFilesLoadOrFailCleanly) {
    Params p;
    // Add-on blocks are dear to load; most mutations go to a set without them.
    const Bytes files[] = {content::writeGeometrySet(sampleSet(nullptr, nullptr)),
                           content::writeGeometrySet(sampleSet(&p.entry, &p.group))};
    const int runs[] = {2500, 400};
    std::mt19937 rng(5811);
    for (int f = 0; f < 2; ++f) {
        int loaded = 0;
        for (int k = 0; k < runs[f]; ++k) {
            rGeometry2 r;
            // A refused load is an acceptable result for a mutated file. The files that do load go
            // on to an update, which has to cope with whatever values the mutation left in the
            // entries.
            if (!loadGeo(r, walktest::mutated(files[f], rng, 24))) continue;
            ++loaded;
            ASSERT_NE(r.mpGeometry, nullptr);
            r.mpGeometry->update();
        }
        // Guards the test itself: if nearly every mutation were refused, the update above would
        // hardly run. More than 83 of the 2500 and more than 13 of the 400 have to load.
        EXPECT_GT(loaded, runs[f] / 30) << f;
    }
}

} // namespace
