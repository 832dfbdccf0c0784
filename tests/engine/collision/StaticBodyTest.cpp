// The static-body registry and its deferred operations: move-matrix codes
// and inverses, slot reuse, the per-thread queues and their order, and the
// broad-phase leaves of bodies and moved parts.
#include "StaticBodyFixture.h"
#include "engine/app/sMain.h"
#include "engine/collision/rCollision.h"
#include "engine/collision/rCollisionHeightField.h"
#include "engine/collision/sCollisionSbc.h"
#include "engine/collision/sCollisionSkin.h"
#include "engine/core/KxPropertyList.h"
#include "platform/base/TestClock.h"
#include "tests/support/FailingAllocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <thread>

namespace sbctest {

using MoveMatrix = nCollision::cScrCollisionMoveMatrix;
using Sbc = sCollision::Sbc;
using Tree = sCollision::cSbcArrayBP;

// Vectors are rows here, so the offset goes into row 3: translation(1, 2, 3) sends the origin to
// (1, 2, 3) and leaves the 3x3 part as identity.
matrix44 translation(float x, float y, float z) {
    matrix44 m = kIdentityMatrix;
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

// The mesh comes back with one reference, which belongs to the caller; each test ends by releasing
// it, while the bodies hold references of their own.
rCollision* makeMesh(const std::vector<uint32_t>& ids) { return sbcfixture::makePartsMesh(ids); }

// (user, box) of every leaf of a tree.
std::map<const void*, aabb> leaves(const cDynamicBVHCollision& t) {
    // The map is keyed by user pointer, so two leaves of one user would show as a single entry.
    // Tests that care about duplicates therefore also check getLeafNum.
    std::map<const void*, aabb> out;
    std::vector<const cDynamicBVHCollision::Node*> todo;
    // A tree without leaves has no root, and the result is then an empty map.
    if (t.getRoot()) todo.push_back(t.getRoot());
    while (!todo.empty()) {
        const auto* n = todo.back();
        todo.pop_back();
        if (n->isLeaf()) out[n->getUserPtr()] = n->mAABB;
        else todo.push_back(n->mpChild[0]), todo.push_back(n->mpChild[1]);
    }
    return out;
}

// The order of the members matters: main is constructed before sys and destroyed after it, and the
// constructor body runs main.update() once both exist.
struct World {
    sMain main;
    sCollision sys;
    World() { main.update(); }
    Tree& array() { return *sys.getSbcArray(); }
    cDynamicBVHCollision& tree(uint32_t t) { return array().tree(t); }
    // Requests may be queued before this call as well as between beginFrame and update: several
    // tests queue first and then call frame(), and still see their requests applied.
    void frame() {
        sys.beginFrame();
        sys.update();
    }
    // A registration applied at once, as the update applies it.
    uint32_t add(rCollision* r, uint32_t type = 0xFFFFFFFFu, uint8_t group = 0) {
        // 7 is neither a slot these tests expect nor kNoSbc, so a result that was never written
        // can be told apart. The queue keeps the address of this local, which is why the frame has
        // to run before the function returns.
        uint32_t index = 7;
        sys.queueSbcRegist(r, &index, type, group);
        frame();
        return index;
    }
};

// ---- move matrix ----

TEST(MoveMatrix, CodesOfTheSets) {
    const matrix44 a = translation(1, 2, 3), b = translation(4, 5, 6);
    // The rows run in order on one MoveMatrix, so each code depends on the rows above it. A null
    // matrix is a reset: it gives 2 from the still state, 4 from the moving state and 0 when there
    // is nothing left to reset.
    struct Step {
        const matrix44* m;
        int32_t code;
        bool moving;
    } steps[] = {{&a, 1, false}, {&a, 0, false}, {&b, 5, true}, {&b, 6, false}, {nullptr, 2, false},
                 {nullptr, 0, false},
                 // The first-still grace is spent: after a reset a new matrix moves.
                 {&a, 3, true}, {&b, 0, true}, {&b, 6, false}, {&a, 5, true}, {nullptr, 4, false}};
    MoveMatrix mm;
    // Repeating a matrix ends a move one set later: b after a gives 5 and moves, b again gives 6
    // and is still. Going from one new matrix to another while already moving gives 0, because the
    // state does not change.
    for (size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(mm.setMatrix(steps[i].m, 0, 1), steps[i].code) << i;
        EXPECT_EQ(mm.isMoving(), steps[i].moving) << i;
    }
}

// The first matrix after construction has no earlier pose to move from, so it gives 1 and not 3.
// That uses up mFlgFirstStill, and the next different matrix gives 5.
TEST(MoveMatrix, AFreshNonIdentitySetCountsAsStill) {
    MoveMatrix mm;
    const matrix44 a = translation(7, 0, 0), b = translation(8, 0, 0);
    EXPECT_EQ(mm.setMatrix(&a, 0, 1), 1);
    EXPECT_EQ(mm.mFlgFirstStill, 0);
    EXPECT_EQ(mm.setMatrix(&b, 0, 1), 5);
    // Without compare the reset flag alone decides.
    MoveMatrix plain;
    // With the last argument 0 the matrices are not compared: even the first set counts as a move
    // (3), and the second goes still (6) because its reset argument is 1.
    EXPECT_EQ(plain.setMatrix(&a, 0, 0), 3);
    EXPECT_EQ(plain.setMatrix(&a, 1, 0), 6);
}

TEST(MoveMatrix, HalfIsTheMidpointAndOldThePreviousNow) {
    MoveMatrix mm;
    matrix44 a = translation(2, 4, 6), b = translation(10, -4, 0);
    // Elements off the translation row differ too, so the test shows that half averages all
    // sixteen elements. Here m[0][1] becomes (0.5 - 1.5) / 2 = -0.5, and the translation becomes
    // (6, 0, 3).
    a.m[0][1] = 0.5f, b.m[0][1] = -1.5f;
    mm.setMatrix(&a, 0, 1);
    mm.setMatrix(&b, 0, 1);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_FLOAT_EQ(mm.getMatrix(MoveMatrix::SLOT_HALF).m[r][c], (a.m[r][c] + b.m[r][c]) * 0.5f);
            EXPECT_EQ(mm.getMatrix(MoveMatrix::SLOT_OLD).m[r][c], a.m[r][c]);
            EXPECT_EQ(mm.getMatrix(MoveMatrix::SLOT_NOW).m[r][c], b.m[r][c]);
        }
    // A still set after it: every slot is the new matrix.
    mm.setMatrix(&b, 0, 1);
    // Addresses are compared, not values: while the matrix is still, the three slots must resolve
    // to the same storage, so old and half cannot lag behind now.
    EXPECT_EQ(&mm.getMatrix(MoveMatrix::SLOT_OLD), &mm.getMatrix(MoveMatrix::SLOT_NOW));
    EXPECT_EQ(&mm.getMatrix(MoveMatrix::SLOT_HALF), &mm.getMatrix(MoveMatrix::SLOT_NOW));
}

// The axis must have unit length, because matrixFromQuat does not normalise its quaternion. Row r
// is multiplied by scale[r], which scales along the local axes before the rotation, and the
// translation is drawn last from the shared generator.
matrix44 scaledRotation(std::mt19937& rng, float sx, float sy, float sz, float angle, const vector3& axis) {
    const float s = std::sin(angle * 0.5f), c = std::cos(angle * 0.5f);
    const quaternion q = {axis.x * s, axis.y * s, axis.z * s, c};
    matrix44 m = sCollision::matrixFromQuat({0, 0, 0, 0}, q);
    const float scale[3] = {sx, sy, sz};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) m.m[r][k] *= scale[r];
    std::uniform_real_distribution<float> t(-100.0f, 100.0f);
    m.m[3][0] = t(rng), m.m[3][1] = t(rng), m.m[3][2] = t(rng);
    return m;
}

// |inverse x m - I|, each element against the size its terms reach.
void expectInverse(const matrix44& m, const matrix44& inv, const char* what, int i) {
    const matrix44 p = inv * m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // The sum of the absolute terms shows how much cancels in this element. Where
            // translations near 100 cancel to 0, rounding alone is far above a fixed limit, so the
            // tolerance grows to about 2e-3; the floor of 1 keeps it at 2e-5 for small terms.
            float scale = 0.0f;
            for (int k = 0; k < 4; ++k) scale += std::fabs(inv.m[r][k] * m.m[k][c]);
            EXPECT_NEAR(p.m[r][c], r == c ? 1.0f : 0.0f, 2e-5f * std::max(scale, 1.0f)) << what << " " << i;
        }
}

TEST(MoveMatrix, EverySlotsInverseUndoesItsMatrix) {
    std::mt19937 rng(57);
    // The exponents run from -3 to 3, so the scales span 0.001 to 1000, independently for each
    // axis. The fixed seed makes a failing index repeatable.
    std::uniform_real_distribution<float> logScale(-3.0f, 3.0f), unit(-1.0f, 1.0f), turn(0.0f, 1.5707963f);
    for (int i = 0; i < 200; ++i) {
        auto axis = [&] {
            vector3 a{unit(rng), unit(rng), unit(rng), 0};
            // The small addend keeps the division defined should all three draws be zero.
            const float n = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z) + 1e-6f;
            return vector3{a.x / n, a.y / n, a.z / n, 0};
        };
        const float sx = std::pow(10.0f, logScale(rng)), sy = std::pow(10.0f, logScale(rng)),
                    sz = std::pow(10.0f, logScale(rng));
        const vector3 ax = axis();
        const float a0 = turn(rng);
        // Two poses within 90 degrees of each other: the half matrix stays invertible.
        const matrix44 m0 = scaledRotation(rng, sx, sy, sz, a0, ax);
        // Averaging two turns d apart about one axis shrinks the plane across that axis by cos(d /
        // 2): about 0.71 at 90 degrees, but 0 at 180, where the half matrix would have no inverse.
        // Both poses share scale and axis so that this bound holds.
        const matrix44 m1 = scaledRotation(rng, sx, sy, sz, a0 + turn(rng), ax);
        MoveMatrix mm;
        mm.setMatrix(&m0, 0, 1);
        mm.setMatrix(&m1, 0, 1);
        // Were the matrix still, all slots would return the same matrix and the loop would check
        // one inverse three times.
        ASSERT_TRUE(mm.isMoving());
        for (uint32_t k = 0; k < MoveMatrix::kSlots; ++k)
            expectInverse(mm.getMatrix(k), mm.getInvMatrix(k), k == 0 ? "now" : k == 1 ? "half" : "old", i);
    }
}

// ---- registry ----

TEST(StaticBodies, SlotsAreReusedFromTheLowestAndForgetTheirOwner) {
    World w;
    rCollision* r = makeMesh({1});
    EXPECT_EQ(w.add(r), 0u);
    EXPECT_EQ(w.add(r), 1u);
    EXPECT_EQ(w.add(r), 2u);
    // One reference is the test's own and three belong to the bodies, which share the mesh.
    EXPECT_EQ(r->getRefCount(), 4);
    int owner = 0;
    w.sys.setSbcOwnerKey(0, reinterpret_cast<uintptr_t>(&owner));
    // This flag is expected to be still 0 on the body that reuses the slot, whereas the owner key
    // is cleared and the active state is set again.
    w.sys.getSbc(0)->mFlgDisplay = 0;
    // The release has two stages: the body turns inactive when the request is made, but its mesh
    // and its slot are given up only when the update applies the queue.
    w.sys.queueSbcRelease(0);
    EXPECT_FALSE(w.sys.getSbc(0)->isActive());   // at once
    w.frame();
    EXPECT_EQ(r->getRefCount(), 3);
    EXPECT_EQ(w.sys.getSbcResource(0), nullptr);
    EXPECT_EQ(w.add(r), 0u);
    // A unit at the old owner's address must not skip the new body.
    EXPECT_EQ(w.sys.getSbcOwnerKey(0), 0u);
    EXPECT_EQ(w.sys.getSbc(0)->mFlgDisplay, 0);
    EXPECT_TRUE(w.sys.getSbc(0)->isActive());
    EXPECT_EQ(w.sys.getSbc(0)->mSbcArrayIndex, 0u);
    EXPECT_EQ(w.sys.getSbcNum(), 3u);
    w.sys.forceReleaseAllSbc();
    EXPECT_EQ(w.sys.getSbcNum(), 0u);
    EXPECT_EQ(r->getRefCount(), 1);
    EXPECT_EQ(w.tree(Tree::STOP_SBC).getLeafNum(), 0u);
    r->release();
}

TEST(StaticBodies, GroupsTypesAndInvalidIndices) {
    World w;
    rCollision* r = makeMesh({1, 2});
    const uint32_t i = w.add(r, 0x6, 3);
    // The group number is turned into a bit: group 3 gives 1 << 3 = 8.
    EXPECT_EQ(w.sys.getSbcGroupBits(i), 8u);
    EXPECT_EQ(w.sys.getSbcType(i), 0x6u);
    // A group number that has no bit falls back to group 0, hence bits 1. Wrapping 40 to five bits
    // would have given 1 << 8 = 256 instead.
    w.sys.setSbcGroup(i, 40);
    EXPECT_EQ(w.sys.getSbcGroupBits(i), 1u);
    ScrollCollisionFilter none;
    none.mGroup = 0;
    EXPECT_EQ(none.getGroupNo(), 0u);
    // 1 is the first index past the only body, 99 lies far beyond it, and kNoSbc is what a failed
    // registration yields. Setters and requests must ignore all three, and getters must answer 0
    // or null.
    for (uint32_t bad : {1u, 99u, sCollision::kNoSbc}) {
        w.sys.setSbcType(bad, 1);
        EXPECT_EQ(w.sys.getSbcType(bad), 0u);
        EXPECT_EQ(w.sys.getSbcGroupBits(bad), 0u);
        EXPECT_EQ(w.sys.getSbcResource(bad), nullptr);
        w.sys.queueSbcRelease(bad);
        w.sys.queueSbcPartMove(bad, 0, kIdentityMatrix, 0);
    }
    // The 9s show whether a lookup wrote its output: a failed one must leave it alone, while a
    // successful one on an unmoved part overwrites it with identity.
    matrix44 out = translation(9, 9, 9);
    EXPECT_FALSE(w.sys.getSbcPartMatrixById(i, 77, &out));
    EXPECT_EQ(out.m[3][0], 9.0f);
    // Index and id are different things: the two parts have indices 0 and 1 but ids 1 and 2, so 2
    // fails as an index and succeeds as an id.
    EXPECT_FALSE(w.sys.getSbcPartMatrix(i, 2, &out));
    EXPECT_TRUE(w.sys.getSbcPartMatrixById(i, 2, &out));
    EXPECT_EQ(out.m[3][0], 0.0f);
    r->release();
}

TEST(StaticBodies, ARegistrationYieldsItsIndexAtTheNextUpdate) {
    World w;
    rCollision* r = makeMesh({1});
    uint32_t index = sCollision::kNoSbc;
    w.sys.beginFrame();
    w.sys.queueSbcRegist(r, &index, 0xFFFFFFFFu, 0);
    // This names the same result as the request above, and a later request for a result replaces
    // the earlier one. The null mesh must therefore be turned away before that replacement, or
    // index would not become 0 below.
    w.sys.queueSbcRegist(nullptr, &index, 0xFFFFFFFFu, 0);   // dropped
    EXPECT_EQ(index, sCollision::kNoSbc);
    EXPECT_EQ(w.sys.getSbcNum(), 0u);
    w.sys.update();
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(w.sys.getSbc(0)->mRefCount, 1u);
    // The queue's entry gave its reference back when it was applied.
    EXPECT_EQ(r->getRefCount(), 2);
    r->release();
}

TEST(StaticBodies, ASecondRequestForTheSameResultReplacesTheFirst) {
    World w;
    rCollision* a = makeMesh({1});
    rCollision* b = makeMesh({1, 2});
    uint32_t index = sCollision::kNoSbc, other = sCollision::kNoSbc;
    w.sys.beginFrame();
    w.sys.queueSbcRegist(a, &index, 0xFFFFFFFFu, 0);
    w.sys.queueSbcRegist(b, &other, 0xFFFFFFFFu, 0);
    // Requests are matched by the address of the result, not by mesh: b is already queued for
    // other, yet this one replaces the entry of a, along with its type and group.
    w.sys.queueSbcRegist(b, &index, 0x2, 1);
    EXPECT_EQ(a->getRefCount(), 1);   // the replaced entry let it go
    w.sys.update();
    EXPECT_EQ(w.sys.getSbcNum(), 2u);
    // The bodies are looked up through the results, as the test does not fix which of the two gets
    // the lower slot.
    EXPECT_EQ(w.sys.getSbcResource(other), b);
    EXPECT_EQ(w.sys.getSbcResource(index), b);
    EXPECT_EQ(w.sys.getSbcType(index), 0x2u);
    EXPECT_EQ(a->getRefCount(), 1);
    a->release();
    b->release();
}

TEST(StaticBodies, AReleaseAndARegistrationFromTwoThreadsInOneFrame) {
    for (uint32_t processors : {1u, 4u}) {
        plat::setProcessorCountForTest(processors);
        {
            // World is built after the processor count is set, and the inner block destroys it
            // before the count changes again, so its whole life runs under one count.
            World w;
            rCollision* r = makeMesh({1});
            rCollision* s = makeMesh({1, 2, 3});
            for (int i = 0; i < 3; ++i) w.add(r);
            uint32_t fresh = sCollision::kNoSbc;
            struct Ctx {
                sCollision* sys;
                rCollision* s;
                uint32_t* fresh;
            } ctx{&w.sys, s, &fresh};
            w.sys.beginFrame();
            // Job 0 registers, job 1 releases slot 2: two rows.
            for (uint32_t k = 0; k < 2; ++k)
                w.main.addJob(&ctx, +[](void* o, uint32_t k) {
                    auto* c = static_cast<Ctx*>(o);
                    if (k == 0) c->sys->queueSbcRegist(c->s, c->fresh, 0xFFFFFFFFu, 0);
                    else c->sys->queueSbcRelease(2);
                }, k);
            w.main.runJobs(sMain::JOB_VALUE);
            w.sys.update();
            // Slot 2 can be reused only if the release is applied before the registration,
            // although the registration was the lower job. In the other order slots 0 to 2 would
            // still be taken and fresh would be 3.
            EXPECT_EQ(fresh, 2u) << processors;
            EXPECT_EQ(w.sys.getSbcResource(2), s) << processors;
            EXPECT_EQ(w.sys.getSbc(2)->getPartsNum(), 3u);
            EXPECT_EQ(w.sys.getSbcNum(), 3u);
            r->release();
            s->release();
        }
        plat::setProcessorCountForTest(0);
    }
}

TEST(StaticBodies, ADoubleReleaseClearsOnce) {
    World w;
    rCollision* r = makeMesh({1});
    w.add(r);
    w.add(r);
    w.sys.beginFrame();
    w.sys.queueSbcRelease(1);
    w.sys.queueSbcRelease(1);
    w.sys.update();
    // The second request must find nothing left to do; counting down again would wrap this
    // unsigned count or take the mesh reference of body 0.
    EXPECT_EQ(w.sys.getSbc(1)->mRefCount, 0u);
    EXPECT_EQ(w.sys.getSbcResource(1), nullptr);
    EXPECT_EQ(w.sys.getSbcResource(0), r);
    EXPECT_EQ(r->getRefCount(), 2);
    EXPECT_EQ(w.tree(Tree::STOP_SBC).getLeafNum(), 1u);
    r->release();
}

TEST(StaticBodies, MovesOfInactiveBodiesAreDroppedAtRequest) {
    World w;
    rCollision* r = makeMesh({1});
    const uint32_t i = w.add(r);
    w.sys.beginFrame();
    w.sys.setSbcActive(i, 0);
    w.sys.queueSbcPartMove(i, 0, translation(5, 0, 0), 0);
    // Activating the body again before the update proves that the move was dropped when requested:
    // an entry checked only on applying would now find an active body and go through.
    w.sys.setSbcActive(i, 1);
    EXPECT_EQ(w.sys.getStaticQueues()->moves[0].mCount, 0u);
    w.sys.update();
    EXPECT_FALSE(w.sys.getSbc(i)->getPart(0)->mMatrixInfo.isMoveEnabled());
    // A move queued before a release of the same frame finds the body inactive.
    w.sys.beginFrame();
    w.sys.queueSbcPartMove(i, 0, translation(5, 0, 0), 0);
    // The move above is already in the queue, but the release turns the body inactive at once, so
    // the update must leave no part leaf behind for a body that is going away.
    w.sys.queueSbcRelease(i);
    w.sys.update();
    EXPECT_EQ(w.sys.getSbcResource(i), nullptr);
    EXPECT_EQ(w.tree(Tree::STOP_PARTS).getLeafNum(), 0u);
    r->release();
}

TEST(StaticBodies, APartIdSharedByThreePartsQueuesThreeMoves) {
    World w;
    rCollision* r = makeMesh({4, 9, 4, 4});
    const uint32_t i = w.add(r);
    w.sys.beginFrame();
    w.sys.queueSbcPartsMoveById(i, 4, translation(0, 3, 0), 0);
    EXPECT_EQ(w.sys.getStaticQueues()->moves[0].mCount, 3u);
    // Part 1 is the only one with id 9 and has never moved. Its reset is queued all the same and
    // leaves it without a move matrix.
    w.sys.queueSbcPartsMoveResetById(i, 9);
    EXPECT_EQ(w.sys.getStaticQueues()->moveResets[0].mCount, 1u);
    w.sys.update();
    for (uint32_t p = 0; p < 4; ++p)
        EXPECT_EQ(w.sys.getSbc(i)->getPart(p)->mMatrixInfo.isMoveEnabled(), p != 1) << p;
    EXPECT_EQ(w.tree(Tree::STOP_PARTS).getLeafNum(), 3u);
    r->release();
}

TEST(StaticBodies, QuaternionMovesUseTheUnnormalisedRows) {
    const quaternion q = {0.0f, 0.0f, 2.0f, 0.0f};   // length 2
    const matrix44 m = sCollision::matrixFromQuat({1, 2, 3, 0}, q);
    // With z = 2 the term is 1 - 2 * 4 = -7; a normalised quaternion would give -1. Callers must
    // pass unit quaternions if they want a pure rotation.
    EXPECT_FLOAT_EQ(m.m[0][0], 1 - 2 * 4.0f);
    EXPECT_FLOAT_EQ(m.m[1][1], 1 - 2 * 4.0f);
    EXPECT_FLOAT_EQ(m.m[2][2], 1.0f);
    EXPECT_FLOAT_EQ(m.m[3][1], 2.0f);
}

// ---- broad phase ----

TEST(StaticBodyTrees, TheBodyLeafLeavesWhenEveryPartIsTrackedAndComesBack) {
    World w;
    rCollision* r = makeMesh({0, 1, 2});
    const uint32_t i = w.add(r);
    Sbc* body = w.sys.getSbc(i);
    ASSERT_NE(body->mpBodyLeaf, nullptr);
    auto frame = [&](auto&& requests) {
        w.sys.beginFrame();
        requests();
        w.sys.update();
    };
    frame([&] { w.sys.queueSbcPartMove(i, 0, translation(0, 5, 0), 0); });
    // The count covers parts that have a move matrix, whether they are moving or still. The body
    // leaf serves the parts not yet tracked, so it stays until the count reaches all three.
    EXPECT_EQ(body->mMovePartsNum, 1u);
    EXPECT_NE(body->mpBodyLeaf, nullptr);
    EXPECT_EQ(body->getPart(0)->mTreeNo, 0);   // the first set counts as stopped
    EXPECT_EQ(leaves(w.tree(Tree::STOP_PARTS)).count(body->getPart(0)), 1u);
    frame([&] {
        w.sys.queueSbcPartMove(i, 1, translation(0, 5, 0), 0);
        w.sys.queueSbcPartMove(i, 2, translation(0, 5, 0), 0);
    });
    EXPECT_EQ(body->mMovePartsNum, 3u);
    EXPECT_EQ(body->mpBodyLeaf, nullptr);
    EXPECT_EQ(w.tree(Tree::STOP_SBC).getLeafNum(), 0u);
    // Part 1 gives up its own leaf here, so the body leaf has to return or no leaf would cover
    // that part.
    frame([&] { w.sys.queueSbcPartMoveReset(i, 1); });
    EXPECT_EQ(body->mMovePartsNum, 2u);
    EXPECT_NE(body->mpBodyLeaf, nullptr);
    EXPECT_EQ(leaves(w.tree(Tree::STOP_SBC)).count(body), 1u);
    EXPECT_EQ(body->getPart(1)->mTreeNo, -1);
    EXPECT_EQ(w.tree(Tree::STOP_PARTS).getLeafNum(), 2u);
    EXPECT_EQ(w.tree(Tree::MOVE_SBC).getLeafNum(), 0u);
    r->release();
}

TEST(StaticBodyTrees, PartsChangeTreesWithTheirMoveState) {
    World w;
    rCollision* r = makeMesh({0});
    const uint32_t i = w.add(r);
    Sbc::Parts* part = w.sys.getSbc(i)->getPart(0);
    // The tree follows the change from the frame before: 5 is still as a first set, 8 and 9 are
    // moves, and the repeated 9 brings the part back to tree 0 one frame after its last change.
    struct Step {
        float y;
        int32_t tree;
    } steps[] = {{5, 0}, {5, 0}, {8, 1}, {9, 1}, {9, 0}, {9, 0}};
    for (const Step& s : steps) {
        w.sys.beginFrame();
        w.sys.queueSbcPartMove(i, 0, translation(0, s.y, 0), 0);
        w.sys.update();
        EXPECT_EQ(part->mTreeNo, s.tree) << s.y;
        EXPECT_EQ(w.tree(Tree::STOP_PARTS).getLeafNum(), s.tree == 0 ? 1u : 0u) << s.y;
        EXPECT_EQ(w.tree(Tree::MOVE_PARTS).getLeafNum(), s.tree == 1 ? 1u : 0u) << s.y;
    }
    // An inactive part's move does nothing; its move reset still takes the leaf.
    w.sys.setSbcPartActive(i, 0, 0);
    // The reset gives 2, the code for leaving the still state, although the part is inactive.
    // Refusing it would strand the leaf in the tree.
    EXPECT_EQ(w.sys.moveSbcPart(i, 0, nullptr, 0) + 0, 2);
    EXPECT_EQ(w.tree(Tree::STOP_PARTS).getLeafNum(), 0u);
    const matrix44 m = translation(1, 1, 1);
    EXPECT_EQ(w.sys.moveSbcPart(i, 0, &m, 0), 0);
    EXPECT_EQ(part->mTreeNo, -1);
    r->release();
}

TEST(StaticBodyTrees, TheFirstLeafCoversBothPoses) {
    World w;
    rCollision* r = makeMesh({0});
    const uint32_t i = w.add(r);
    w.sys.beginFrame();
    w.sys.queueSbcPartMove(i, 0, translation(100, -50, 3), 0);
    w.sys.update();
    const auto l = leaves(w.tree(Tree::STOP_PARTS));
    ASSERT_EQ(l.size(), 1u);
    const aabb& b = l.begin()->second;
    // The part: x 0..2, y 0..1, z 0..2, at rest and moved by (100, -50, 3).
    EXPECT_EQ(b.minpos.x, 0.0f);
    // The leaf is the union of both poses. In x the moved part ends at 2 + 100 = 102 while the
    // resting one starts at 0; in y the moved part sets the minimum, 0 - 50 = -50, and the resting
    // one the maximum, 1.
    EXPECT_EQ(b.maxpos.x, 102.0f);
    EXPECT_EQ(b.minpos.y, -50.0f);
    EXPECT_EQ(b.maxpos.y, 1.0f);
    EXPECT_EQ(b.minpos.z, 0.0f);
    EXPECT_EQ(b.maxpos.z, 5.0f);
    r->release();
}

TEST(StaticBodyTrees, ALeafLeavesTheTreeItSitsIn) {
    // A matrix state that disagrees with the tree must not send the
    // removal to the other tree.
    World w;
    rCollision* r = makeMesh({0, 1});
    const uint32_t i = w.add(r);
    w.sys.beginFrame();
    w.sys.queueSbcPartMove(i, 0, translation(0, 1, 0), 0);
    w.sys.queueSbcPartMove(i, 1, translation(0, 1, 0), 0);
    w.sys.update();
    Sbc::Parts* part = w.sys.getSbc(i)->getPart(0);
    ASSERT_EQ(part->mTreeNo, 0);
    // Clearing the flag makes the reset answer 4, as if the part were moving, while its leaf sits
    // in the still tree. The removal has to go by mTreeNo, not by that code.
    part->mMatrixInfo.mFlgMatResetSet = 0;   // as a dropped set could leave it
    EXPECT_EQ(w.sys.moveSbcPart(i, 0, nullptr, 1), 4);
    EXPECT_EQ(w.tree(Tree::STOP_PARTS).getLeafNum(), 1u);
    // The surviving leaf must be that of part 1, which shows that the right leaf was taken and not
    // merely that one leaf went.
    EXPECT_EQ(leaves(w.tree(Tree::STOP_PARTS)).count(w.sys.getSbc(i)->getPart(1)), 1u);
    EXPECT_EQ(w.tree(Tree::MOVE_PARTS).getLeafNum(), 0u);
    r->release();
}

TEST(StaticBodyTrees, TheWorldShiftMovesEveryPart) {
    World w;
    rCollision* r = makeMesh({0});
    const uint32_t i = w.add(r);
    const vector3 at = {30, 0, -4, 0};
    // The shift is passed as the address of a vector, so at has to stay alive for the call. It
    // takes effect without a frame, and as the part's first matrix it counts as still.
    w.sys.notify(0, reinterpret_cast<uintptr_t>(&at));
    matrix44 m;
    ASSERT_TRUE(w.sys.getSbcPartMatrix(i, 0, &m));
    EXPECT_EQ(m.m[3][0], 30.0f);
    EXPECT_EQ(m.m[3][2], -4.0f);
    EXPECT_EQ(w.tree(Tree::STOP_PARTS).getLeafNum(), 1u);
    r->release();
}

TEST(StaticBodies, ThePageShowsAndDrivesTheBodies) {
    World w;
    rCollision* r = makeMesh({1});
    w.add(r);
    w.add(r);
    KxPropertyList list;
    w.sys.createPropertyList(&list);
    EXPECT_EQ(list.findByName("SbcNum")->getU32(), 2u);
    KxPropertyNode* bodies = list.findByName("mSbcList");
    ASSERT_NE(bodies, nullptr);
    EXPECT_EQ(bodies->getCount(), 2u);
    // Entries are found by their exact label, so these strings must match those of the page. The
    // events act at once, with no frame in between.
    list.findByName("全Sbc表示OFF")->fireEvent();
    list.findByName("全Sbc無効化")->fireEvent();
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(w.sys.getSbc(i)->mFlgDisplay, 0);
        EXPECT_FALSE(w.sys.getSbc(i)->isActive());
    }
    list.findByName("全Sbc登録強制解除")->fireEvent();
    EXPECT_EQ(w.sys.getSbcNum(), 0u);
    EXPECT_EQ(r->getRefCount(), 1);
    r->release();
}

// Whatever allocation fails, a registration is whole or leaves -1 and an
// empty slot; a move that cannot have its matrices is dropped.
TEST(StaticBodies, FailedAllocationsLeaveNoHalfBuiltBody) {
    const uint32_t categories[] = {Sbc::DTI.getCategory(), Sbc::Parts::DTI.getCategory(),
                                   cDynamicBVHCollision::Node::DTI.getCategory(), KxArray::DTI.getCategory()};
    // Four categories times eleven starting points give 44 runs. Counting both outcomes keeps the
    // test from passing when the failures never strike or always do.
    uint32_t refused = 0, whole = 0;
    for (uint32_t category : categories)
        for (uint32_t failFrom = 1; failFrom < 12; ++failFrom) {
            World w;
            rCollision* r = makeMesh({1, 2, 3});
            FailingAllocator fail;
            fail.failFrom = failFrom;
            KxAllocator* saved = kxGetAllocator(category);
            uint32_t index = 7;
            // The request is queued before the failing allocator goes in, so only the work of the
            // update meets the failures.
            w.sys.queueSbcRegist(r, &index, 0xFFFFFFFFu, 0);
            kxSetAllocator(category, &fail);
            w.frame();
            // The allocator is put back before the checks, since the next add has to succeed and
            // fail is a local that must not stay installed past this pass.
            kxSetAllocator(category, saved);
            if (index == sCollision::kNoSbc) {
                ++refused;
                const Sbc* b = w.sys.getSbc(0);
                // The slot may have no body at all, or keep one that has been emptied; what must
                // not remain is a body with a mesh, parts or a leaf.
                EXPECT_TRUE(!b || (!b->mpScrollModel && b->getPartsNum() == 0 && !b->mpBodyLeaf)) << failFrom;
                EXPECT_EQ(w.tree(Tree::STOP_SBC).getLeafNum(), 0u) << failFrom;
                EXPECT_EQ(r->getRefCount(), 1) << failFrom;
                // The slot serves the next registration.
                EXPECT_EQ(w.add(r), 0u) << failFrom;
            } else {
                ++whole;
                ASSERT_EQ(index, 0u) << failFrom;
                EXPECT_EQ(w.sys.getSbc(0)->getPartsNum(), 3u) << failFrom;
                EXPECT_NE(w.sys.getSbc(0)->mpBodyLeaf, nullptr) << failFrom;
            }
            r->release();
        }
    // The table reaches both outcomes.
    EXPECT_GT(refused, 4u);
    EXPECT_GT(whole, 4u);
    // A move whose slots cannot be had: the part stays as it was.
    World w;
    rCollision* r = makeMesh({1});
    const uint32_t i = w.add(r);
    w.sys.queueSbcPartMove(i, 0, translation(1, 0, 0), 0);
    w.frame();
    const uint32_t category = nCollision::cScrCollisionMoveMatrix::DTI.getCategory();
    FailingAllocator fail;
    KxAllocator* saved = kxGetAllocator(category);
    // The first move left the part still at x = 1. This one needs separate matrices for now, half
    // and old, and without them the part must keep its old matrix, state and leaf rather than take
    // over x = 2 in part.
    w.sys.queueSbcPartMove(i, 0, translation(2, 0, 0), 0);
    kxSetAllocator(category, &fail);
    w.frame();
    kxSetAllocator(category, saved);
    const Sbc::Parts* part = w.sys.getSbc(i)->getPart(0);
    EXPECT_EQ(part->mMatrixInfo.getMatrix(0).m[3][0], 1.0f);
    EXPECT_FALSE(part->mMatrixInfo.isMoving());
    EXPECT_EQ(part->mTreeNo, 0);
    EXPECT_EQ(w.tree(Tree::STOP_PARTS).getLeafNum(), 1u);
    r->release();
}

// ---- height fields ----

TEST(HeightFields, EntriesWithoutResourceAreSkippedAndASecondSetKeepsItAlive) {
    World w;
    auto* list = w.sys.getHeightFields();
    auto* entry = new sCollision::cSbcHeightField::cHeightField;
    list->mHeightFieldArray.add(entry);
    EXPECT_EQ(w.sys.getHeightField(0), entry);
    EXPECT_EQ(w.sys.getHeightField(1), nullptr);
    EXPECT_FALSE(entry->isUsable());
    auto* field = new rCollisionHeightField;
    // The entry is expected to be usable once it has a resource, even though this flag was set to
    // false beforehand.
    entry->mActive = false;
    entry->setResource(field);
    EXPECT_TRUE(entry->isUsable());
    field->release();   // the entry holds the last reference
    EXPECT_EQ(field->getRefCount(), 1);
    // The entry holds the only reference, so setting the same resource again must not release the
    // old one before taking the new one: the count would pass through 0 and the field would be
    // gone.
    entry->setResource(entry->getResource());
    EXPECT_EQ(field->getRefCount(), 1);
    EXPECT_EQ(entry->getResource(), field);
    w.sys.forceReleaseAllSbc();
    EXPECT_EQ(w.sys.getHeightField(0), nullptr);
}

} // namespace sbctest

KX_IMPLEMENT_CLASS_FLAGS(FailingAllocator, KxAllocator, "FailingAllocator", KxDTI::FLAG_ABSTRACT)
