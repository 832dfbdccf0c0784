// Geometry units and groups: the working copy and its references, the
// group's rebuilds, and the parallel move on the delay-job threads (jobs
// that take their time, a ring that refuses, no threads at all).
#include "content/FigureUnit.h"
#include "content/GeometrySetWriter.h"
#include "engine/app/sMain.h"
#include "engine/collision/rGeometry2.h"
#include "engine/collision/rGeometry2Group.h"
#include "engine/collision/uGeometry2.h"
#include "engine/core/KxStream.h"
#include "engine/model/uModel.h"
#include "platform/base/Time.h"
#include "tests/engine/collision/CollisionWalkSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>

namespace {

using Bytes = std::vector<uint8_t>;

// A geometry unit whose move takes its time and counts itself.
class SlowGeometry : public uGeometry2 {
    KX_DECLARE_CLASS(SlowGeometry, uGeometry2)
public:
    // The count rises only after the sleep and the base move, so a group that returned before its
    // jobs had finished would show a unit with a count that is too low.
    void move() override {
        plat::sleepMs(3);
        uGeometry2::move();
        mMoves.fetch_add(1);
    }
    // Atomic because the move may run on a delay-job thread while the test reads the count on its
    // own.
    std::atomic<int> mMoves{0};
};
KX_IMPLEMENT_CLASS(SlowGeometry, uGeometry2)

content::GeoSet sphereSet(float radius) {
    content::GeoSet set;
    content::GeoEntry e;
    e.shape = content::GeoShape::Sphere;
    e.radius = radius;
    // Joint number 3 is the one the resource test later looks up on the owner to find where the
    // sphere should be.
    e.attachMode = 2;
    e.joint0 = 3;
    set.entries = {e};
    return set;
}

// Builds a group through the real writer and loader. Slot i holds a sphere of radius 1 + i, so a
// slot can still be recognised after others are left out; an empty list means that all are
// present, otherwise it needs n entries. The caller owns one reference and has to release it, and
// a failed load gives null.
rGeometry2Group* groupOf(uint32_t n, const std::vector<bool>& present = {}) {
    std::vector<std::optional<content::GeoSet>> slots;
    for (uint32_t i = 0; i < n; ++i) {
        if (!present.empty() && !present[i]) slots.emplace_back();
        else slots.emplace_back(sphereSet(1.0f + float(i)));
    }
    const Bytes b = content::writeGeometryGroup(slots);
    auto* g = new rGeometry2Group;
    KxMemoryStream s(const_cast<uint8_t*>(b.data()), uint32_t(b.size()), KxMemoryStream::FLAG_READ);
    if (!g->load(&s)) {
        g->release();
        return nullptr;
    }
    return g;
}

// Members are built in order, so sMain exists before the owner. The owner is dropped in the
// destructor's body, while sMain is still alive.
struct Rig {
    sMain main;
    uModel* owner = content::makeFigureUnit(false);
    Rig() { main.update(); }
    ~Rig() { content::dropFigureUnit(owner); }
};

TEST(GeometryGroups, GroupFilesKeepOnlyPresentSlotsAndFailOnABadImage) {
    rGeometry2Group* g = groupOf(3, {true, false, true});
    ASSERT_NE(g, nullptr);
    // Slots are closed up on loading: index 1 now holds what was the third slot, and index 2 is
    // past the end. The saved bytes confirm it, with radii 1 and 3 side by side.
    ASSERT_EQ(g->getGeometryNum(), 2u);
    EXPECT_TRUE(g->getGeometry(1)->hasParentResource());
    EXPECT_EQ(g->getGeometry(2), nullptr);
    KxMemoryStream out;
    ASSERT_TRUE(g->save(&out));
    const Bytes saved = walktest::writtenBytes(out);
    EXPECT_EQ(saved, content::writeGeometryGroup({sphereSet(1.0f), sphereSet(3.0f)}));
    g->release();
    // The second image's version is wrong: the whole group fails.
    Bytes b = content::writeGeometryGroup({sphereSet(1.0f), sphereSet(2.0f)});
    // The offset skips the 12-byte header, one byte in front of the first image, that image, and
    // one byte in front of the second. Flipping the lowest bit there changes the version whatever
    // its value is.
    const size_t second = 12 + 1 + content::writeGeometrySet(sphereSet(1.0f)).size() + 1;
    b[second + 4] ^= 1;
    rGeometry2Group bad;
    KxMemoryStream s(b.data(), uint32_t(b.size()), KxMemoryStream::FLAG_READ);
    EXPECT_FALSE(bad.load(&s));
    // A slot count past the bytes left fails at once.
    Bytes huge = content::writeGeometryGroup({sphereSet(1.0f)});
    // Three bytes of the slot count become 0xFF, far more slots than a file with one sphere could
    // hold.
    huge[8] = huge[9] = huge[10] = 0xFF;
    KxMemoryStream hs(huge.data(), uint32_t(huge.size()), KxMemoryStream::FLAG_READ);
    // The same object is used after its first failure, so a failed load must leave it fit for
    // another try and, in the end, with no geometries.
    EXPECT_FALSE(bad.load(&hs));
    EXPECT_EQ(bad.getGeometryNum(), 0u);
}

TEST(GeometryGroups, MutatedGroupFilesLoadOrFailCleanly) {
    const Bytes file = content::writeGeometryGroup({sphereSet(1.0f), std::nullopt, sphereSet(2.0f)});
    // The fixed seed repeats the same random sequence on each run, so a failing mutation can be
    // reproduced.
    std::mt19937 rng(5812);
    int loaded = 0;
    for (int k = 0; k < 2500; ++k) {
        Bytes m = walktest::mutated(file, rng, 16);
        rGeometry2Group g;
        KxMemoryStream s(m.data(), uint32_t(m.size()), KxMemoryStream::FLAG_READ);
        // A refused file is a valid outcome. Only groups that load are examined, and each geometry
        // they kept must have its resource content.
        if (m.empty() || !g.load(&s)) continue;
        ++loaded;
        for (uint32_t i = 0; i < g.getGeometryNum(); ++i) ASSERT_NE(g.getGeometry(i)->mpGeometry, nullptr);
    }
    // Guards the test itself: if nearly all mutations were refused, the check inside the loop
    // would hardly run.
    EXPECT_GT(loaded, 50);
}

TEST(GeometryUnits, TheSameResourceSetTwiceKeepsItsCountAndRebuildsTheCopy) {
    Rig rig;
    const Bytes b = content::writeGeometrySet(sphereSet(2.0f));
    auto* r = new rGeometry2;
    KxMemoryStream s(const_cast<uint8_t*>(b.data()), uint32_t(b.size()), KxMemoryStream::FLAG_READ);
    ASSERT_TRUE(r->load(&s));
    // Later counts are compared with this starting value, so the test does not depend on how many
    // references a fresh resource has.
    const int refs = r->getRefCount();
    {
        // The inner scope destroys the unit before the last count check, which would catch a
        // reference released twice or not at all.
        uGeometry2 u;
        u.setOwner(rig.owner);
        u.setResource(r);
        EXPECT_EQ(r->getRefCount(), refs + 1);
        u.setResource(r);
        EXPECT_EQ(r->getRefCount(), refs + 1);
        ASSERT_EQ(u.getGeometryCount(), 1u);
        const auto* w = static_cast<const KxGeomSphere*>(u.getWorldGeometry(0));
        ASSERT_NE(w, nullptr);
        // Bound to the head joint: the world copy sits on it.
        const matrix44& head = rig.owner->getJointByNo(3)->getWorldMatrix();
        // Row 3 of the joint's matrix is its translation, and m[3][1] is the y part.
        EXPECT_FLOAT_EQ(w->mSphere.pos.y, head.m[3][1]);
        EXPECT_EQ(u.getWorldGeometry(1), nullptr);
        EXPECT_EQ(u.getGeometryParam(1), nullptr);
        // A null resource keeps the copy.
        u.setResource(nullptr);
        // The unit gives up its reference yet still reports one geometry, so its working copy does
        // not need the resource to live on.
        EXPECT_EQ(r->getRefCount(), refs);
        EXPECT_EQ(u.getGeometryCount(), 1u);
    }
    EXPECT_EQ(r->getRefCount(), refs);
    r->release();
}

TEST(GeometryGroups, ARebuildKeepsTheFirstUnitsAndBindsTheNewOnes) {
    Rig rig;
    uGeometry2Group g;
    g.setOwner(rig.owner);
    rGeometry2Group* eight = groupOf(8);
    rGeometry2Group* five = groupOf(5);
    g.setResource(eight);
    ASSERT_EQ(g.getUnitNum(), 8u);
    uGeometry2* first = g.getUnit(0);
    g.setResource(five);
    ASSERT_EQ(g.getUnitNum(), 5u);
    // Shrinking from 8 to 5 must keep the same unit object, so a pointer taken earlier stays
    // valid. Its resource is still exchanged for the new group's, as unit 4 shows.
    EXPECT_EQ(g.getUnit(0), first);
    EXPECT_EQ(g.getUnit(4)->getResource(), five->getGeometry(4));
    EXPECT_EQ(g.getUnit(5), nullptr);
    g.setResource(eight);
    ASSERT_EQ(g.getUnitNum(), 8u);
    // Unit 7 was dropped by the shrink, so this one is new and has to receive its parent and owner
    // again.
    EXPECT_EQ(g.getUnit(7)->mpParent, &g);
    EXPECT_EQ(g.getUnit(7)->getArray().getOwner(), rig.owner);
    // Here null empties the group, whereas a single unit given null keeps its geometry copy.
    g.setResource(nullptr);
    EXPECT_EQ(g.getUnitNum(), 0u);
    eight->release();
    five->release();
}

struct GroupRig : Rig {
    uGeometry2Group g;
    rGeometry2Group* res = nullptr;
    explicit GroupRig(uint32_t n) {
        // The element class has to be chosen before setResource creates the units. moves() casts
        // them to SlowGeometry without a check and relies on this.
        g.mElementClass.select(&SlowGeometry::DTI);
        g.setOwner(owner);
        res = groupOf(n);
        g.setResource(res);
    }
    ~GroupRig() {
        // The group lets go of the resource before the rig releases its own reference. The group
        // itself is destroyed next, ahead of the owner that the base class drops.
        g.setResource(nullptr);
        if (res) res->release();
    }
    int moves(uint32_t i) { return static_cast<SlowGeometry*>(g.getUnit(i))->mMoves.load(); }
    void expectEveryUnitMoved(int times) {
        for (uint32_t i = 0; i < g.getUnitNum(); ++i) EXPECT_EQ(moves(i), times) << i;
    }
};

// Ten units move serially, eleven in parallel; the move returns only once
// every unit has moved, however long the jobs take.
TEST(GeometryGroups, ElevenUnitsMoveOnTheDelayJobThreadsAndAreAllDoneOnReturn) {
    // The two counts sit on either side of the limit: 10 units report 0 parallel moves, 11 report
    // 11.
    for (uint32_t n : {10u, 11u}) {
        GroupRig r(n);
        ASSERT_GT(r.main.getDelayJobThreadNum(), 0u);
        r.g.move();
        r.expectEveryUnitMoved(1);
        EXPECT_EQ(r.g.getLastParallelMoves(), n > 10 ? n : 0u) << n;
        // Eleven units would go parallel again, so only the switch explains the 0 below. Move
        // counts add up over both calls, hence the expected 2.
        r.g.mMultiThread = false;
        r.g.move();
        r.expectEveryUnitMoved(2);
        EXPECT_EQ(r.g.getLastParallelMoves(), 0u);
    }
}

TEST(GeometryGroups, WithoutDelayJobThreadsTheMoveIsSerial) {
    // Twelve units are over the limit for a parallel move, so the serial result comes from the
    // stopped threads alone.
    GroupRig r(12);
    r.main.stopThreads();
    EXPECT_EQ(r.main.getDelayJobThreadNum(), 0u);
    r.g.move();
    r.expectEveryUnitMoved(1);
    EXPECT_EQ(r.g.getLastParallelMoves(), 0u);
}

std::atomic<bool> gHold{true};
std::atomic<uint32_t> gHolding{0};
void holdJob(void*, uint32_t) {
    // Counted before the wait, so the test can tell when a thread has really entered the job and
    // is no longer taking others from the ring.
    gHolding.fetch_add(1);
    while (gHold.load()) plat::sleepMs(1);
}
void noJob(void*, uint32_t) {}

// A full ring refuses every push: those units move on the update thread.
TEST(GeometryGroups, UnitsWhosePushIsRefusedMoveOnTheUpdateThread) {
    GroupRig r(12);
    const uint32_t threads = r.main.getDelayJobThreadNum();
    ASSERT_GT(threads, 0u);
    // Both are globals that outlive a test, so they are set again for the case where it is
    // repeated in one process.
    gHold = true;
    gHolding = 0;
    // Every delay-job thread waits in a job, then the ring is filled.
    for (uint32_t i = 0; i < threads; ++i) ASSERT_NE(r.main.pushDelayJob(nullptr, &holdJob, 0), 0u);
    while (gHolding.load() < threads) plat::sleepMs(1);
    // A return of 0 means the push was refused. The ring stays full from here on because the
    // threads that could empty it are all held; without the wait above, a free thread could make
    // room for some units.
    while (r.main.pushDelayJob(nullptr, &noJob, 0) != 0) {
    }
    r.g.move();
    r.expectEveryUnitMoved(1);
    EXPECT_EQ(r.g.getLastParallelMoves(), 0u);
    // Released only after the checks, so no unit could have moved on a job thread, and before the
    // rig goes away, as the held jobs loop until this changes.
    gHold = false;
}

TEST(GeometryUnits, AUnitWhoseOwnerIsKilledRequestsItsOwnKill) {
    Rig rig;
    rGeometry2Group* res = groupOf(2);
    uGeometry2Group g;
    g.setOwner(rig.owner);
    g.setResource(res);
    g.setBeFlag(cUnit::BE_ACTIVE);
    rig.owner->setBeFlag(cUnit::BE_KILL);
    const uint32_t line = rig.owner->getMoveLine();
    // The owner's move line is 0 only for this one move. It is put back together with the flag, so
    // that the rig drops the owner in an ordinary state.
    rig.owner->setMoveLine(0);
    g.move();
    // The whole flag value is compared, so BE_KILL has to replace BE_ACTIVE.
    EXPECT_EQ(g.getBeFlag(), uint32_t(cUnit::BE_KILL));
    rig.owner->setMoveLine(line);
    rig.owner->setBeFlag(cUnit::BE_NONE);
    g.setResource(nullptr);
    res->release();
}

} // namespace
