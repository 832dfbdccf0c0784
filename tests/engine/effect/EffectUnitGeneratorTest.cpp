// Effects in effect-unit mode with the real generator classes: the children
// a unit generator makes (against an independent script), what they take
// from their root, their own particle record, and the root's lifetime.
#include "engine/effect/particle/cEffectUnitGenerator.h"
#include "tests/engine/effect/EffectUnitFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace unitgentest {

#include "tests/engine/effect/unit_children_golden.inc"

using content::EflWriter;

// Line the root goes on. The children are looked for on the line after it, 5, so the root's own
// line holds a single unit and rootAlive can count it.
constexpr uint32_t kRootLine = 4;

// Knobs for one generated list, read only by writeUnitList. type and kind are written into the
// list's flags; edit can change the blocks beyond what the fields cover.
struct UnitList {
    uint32_t type = 2;
    uint32_t kind = 0;   // the children's emitter kind and shape
    uint16_t startWait = 0;
    bool withEmitter = true;
    bool shortEmitter = false;   // a 32-byte emitter block at the end of the data
    // Runs once all blocks exist and before they are bound, so what it sets replaces the defaults.
    // emitter is 0 when the list has no emitter block, so an edit that writes to it needs
    // withEmitter left on.
    std::function<void(EflWriter&, uint32_t common, uint32_t emitter)> edit;
};

// One entry the children play (colour points, no emitter record), and the
// unit generator's common, emitter and joint blocks.
// blocks, when given, gets the entry's and the unit generator's common block.
EflWriter writeUnitList(const UnitList& u, uint32_t* blocks = nullptr) {
    // Builds the list in a fixed block order, because the short emitter case depends on which
    // block comes last. The offsets passed to edit and stored in blocks are relative to the data
    // block, not to the start of the file.
    EflWriter w(1, 1);
    const uint32_t j = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointOffset(0, j);
    w.setJointScale(j, 1.0f);
    w.setJoint(j, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1});
    const uint32_t c = w.addCommonBlock(), p = w.addParticleBlock();
    w.setParticleCount(c, 8);
    w.setSeeds(c, 1, {5});
    w.setEmission(c, {1, 0}, {0, 0}, {1, 0}, {0, 0});
    w.setEntry(0, c, 0, p, 22, 0, 0, 0, 13);
    const uint32_t uc = w.addCommonBlock();
    if (blocks) blocks[0] = c, blocks[1] = uc;
    // Stays 0 both for a list without an emitter and for the short one, whose block is added
    // further down.
    uint32_t ue = u.withEmitter && !u.shortEmitter ? w.addEmitterBlock() : 0;
    const uint32_t uj = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointScale(uj, 1.0f);
    w.setJoint(uj, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1}, 0, u.startWait);
    // Added after every other block, so nothing follows its 32 bytes and a longer read runs off
    // the end of the data instead of into a neighbouring block.
    if (u.shortEmitter) ue = w.addBlock(0x20);
    w.setSeeds(uc, 1, {77});
    if (u.edit) u.edit(w, uc, ue);
    w.setUnitBlocks(uc, ue, uj);
    // Type sits in the low four bits and kind in the next four: type 2 with kind 1 gives 0x12.
    w.setListFlags((u.type & 0xF) | (u.kind & 0xF) << 4);
    return w;
}

// A root effect on a unit manager with the real classes.
struct UnitPlay {
    // Declared first so the effect system exists before the manager and any effect, and goes away
    // after them.
    efxtest::EffectRig rig;
    sUnit units{32, 32};
    rEffectList* list = nullptr;
    uEffect* root = nullptr;
    // Compared by pointer only, and nothing is taken out again, so an entry can outlast its child.
    // Read through one only while the child is known to be alive.
    std::vector<uEffect*> seen;   // children in the order they were made

    // The rig has just installed the test generator classes, so the records are cleared again
    // before anything is built. before runs ahead of setEffectList, since the generators are built
    // from the list there and must find the settings in place.
    explicit UnitPlay(const EflWriter& w, const std::function<void(uEffect&)>& before = {}) {
        efxtest::clearTypeRecords();
        list = efxtest::loadList(w);
        // ASSERT_NE cannot be used in a constructor, as it returns a value-less return; the null
        // check further down covers a failed load instead.
        EXPECT_NE(list, nullptr);
        root = new uEffect;
        root->setParticleVolume(2);
        if (before) before(*root);
        if (list) root->setEffectList(list);
        EXPECT_TRUE(units.addUnit(kRootLine, root, nullptr));
    }
    ~UnitPlay() {
        // The manager drops root and children first; the fixture's own reference to the list goes
        // last.
        units.reset();
        if (list) list->release();
    }
    // Null when the first generator is missing or is of another class, which the refusal tests
    // rely on.
    cEffectUnitGenerator* gen() const { return kxCast<cEffectUnitGenerator>(root->getGenerators()); }
    bool rootAlive() const {
        const sUnit::MoveLine* l = const_cast<sUnit&>(units).getMoveLine(kRootLine);
        // The count is tested first, so root is not read once it has left the line. This holds
        // only while no other unit is put on kRootLine.
        return const_cast<sUnit&>(units).getLineUnitCount(l) == 1 && root->getBeFlag() != cUnit::BE_KILL;
    }
    // A copy in line order, so callers can go through it without touching the manager's own list.
    std::vector<uEffect*> line() {
        std::vector<uEffect*> out;
        const sUnit::MoveLine* l = units.getMoveLine(kRootLine + 1);
        for (uint32_t k = 0; k < units.getLineUnitCount(l); ++k) out.push_back(kxCast<uEffect>(units.getLineUnit(l, k)));
        return out;
    }
    // One frame; the children made in it.
    std::vector<uEffect*> frame() {
        // Same order as the manager's real frame: move, sync, move-after. Children are collected
        // after all three, so they have been through whatever part of the frame they were born
        // into.
        units.update();
        units.sync();
        units.moveAfter();
        std::vector<uEffect*> made;
        for (uEffect* c : line())
            if (std::find(seen.begin(), seen.end(), c) == seen.end()) made.push_back(c), seen.push_back(c);
        return made;
    }
};

// Plays each scripted case frame by frame and checks every child against the next golden entry, so
// birth frame, order within a frame, seed and birth fraction must all agree.
TEST(EffectUnitGenerator, ChildrenSeedsAndFractionsMatchTheScript) {
    for (const UnitCaseGolden& c : kUnitGolden) {
        UnitList u;
        u.type = c.type;
        u.startWait = uint16_t(c.startWait);
        // Captures c by reference, which is fine because writeUnitList calls it at once. The seed
        // set here replaces the default 77.
        u.edit = [&](EflWriter& w, uint32_t common, uint32_t) {
            w.setEmission(common, {uint16_t(c.perFrame), 0}, {uint16_t(c.repeat), 0}, {uint16_t(c.burst), 0},
                          {uint16_t(c.pause), 0});
            w.setPlacementFlags(common, uint8_t(c.placement));
            w.setSeeds(common, 1, {int32_t(c.seed)});
        };
        UnitPlay p(writeUnitList(u));
        ASSERT_NE(p.gen(), nullptr) << c.name;
        EXPECT_TRUE(p.root->hasMode(uBaseEffect::MODE_EFFECT_UNIT));
        // The unit generator's output is whole effects, so it has no particles and needs no buffer
        // of its own.
        EXPECT_EQ(p.gen()->getParticleCount(), 0u);
        EXPECT_EQ(p.gen()->mBufferSize, 0u);
        EXPECT_EQ(p.gen()->getLodMode(), 2u);
        uint32_t k = 0;
        for (uint32_t f = 0; f < kUnitFrames; ++f) {
            for (uEffect* child : p.frame()) {
                // Stops a surplus child before the golden array is read past its end. Too few
                // children are caught by the count after the loop.
                ASSERT_LT(k, c.count) << c.name << " frame " << f;
                const UnitChildGolden& g = c.children[k++];
                EXPECT_EQ(g.frame, f) << c.name << " child " << k;
                EXPECT_EQ(uint32_t(child->mFollowedParticleNo), g.seed) << c.name << " child " << k;
                // The fraction is the child's place among those of its frame: index 1 of 4 gives
                // 0.25.
                EXPECT_FLOAT_EQ(child->mBirthFraction, float(g.index) / float(g.of)) << c.name << " child " << k;
                // The child plays the entries itself, on its own record.
                EXPECT_FALSE(child->hasMode(uBaseEffect::MODE_EFFECT_UNIT));
                EXPECT_EQ(child->mpParentEffect, p.root);
                EXPECT_EQ(child->mGeneratorNum, 1);
                ASSERT_NE(child->getFollowedParticle(), nullptr);
                EXPECT_EQ(child->getFollowedParticle()->mRecord.mSerial, g.seed);
            }
        }
        EXPECT_EQ(k, c.count) << c.name;
        EXPECT_EQ(p.gen()->mEmitted, c.count) << c.name;
    }
}

// Compares the simulated records with closed formulas for ten steps. Kinds 1 and 9 use a constant
// acceleration, kinds 2 and 10 a drag factor.
TEST(EffectUnitGenerator, ChildRecordsFlyTheBallisticShapes) {
    // Straight up from the root's place: the child stands where its record is.
    struct Case {
        uint32_t kind;
    } cases[] = {{1}, {2}, {9}, {10}};
    // Acceleration is twice gravity, so the ballistic kinds gain a net 0.01 of upward speed per
    // step and the two terms cannot cancel out.
    const float speed = 0.5f, gravity = 0.01f, accel = 0.02f, drag = 0.9f;
    for (const Case& c : cases) {
        UnitList u;
        u.type = 1;
        u.kind = c.kind;
        u.edit = [&](EflWriter& w, uint32_t, uint32_t e) {
            w.setEmitterAxes(e, 2, 0);
            const bool ballistic = c.kind == 1 || c.kind == 9;
            // The last pair is one slot with two meanings: acceleration for kinds 1 and 9, drag
            // for 2 and 10.
            w.setFlight(e, {{0, 0}, {0, 0}, {0, 0}}, {speed, 0}, {gravity, 0}, {ballistic ? accel : drag, 0});
        };
        UnitPlay p(writeUnitList(u), [](uEffect& r) { r.placeAt({0, 0, 0, 1}, {2.0f, 3.0f, 0.0f, 0.0f}, 0); });
        ASSERT_NE(p.gen(), nullptr) << c.kind;
        EXPECT_EQ(p.gen()->getEmitterShape(), c.kind);
        EXPECT_EQ(p.gen()->mEmitterStride, c.kind == 1 || c.kind == 9 ? 112 : 96);
        std::vector<uEffect*> made = p.frame();
        ASSERT_EQ(made.size(), 1u) << c.kind;
        uEffect* child = made[0];
        const ParticleHeader& r = child->getFollowedParticle()->mRecord;
        // Starts at 1 because the frame that made the child already moved its record once. The
        // frame at the end of the body prepares the next n.
        for (uint32_t n = 1; n <= 10; ++n) {
            const double k = double(n);
            const bool ballistic = c.kind == 1 || c.kind == 9;
            // Sum of the per-step speeds, where the first step uses the start speed unchanged.
            // Ballistic, n = 3: 1.5 + 3 * 0.01 = 1.53, so y is 4.53. Drag, n = 2: 0.95 - 0.01 =
            // 0.94, so y is 3.94.
            const double y = ballistic ? k * speed + k * (k - 1) / 2 * (accel - gravity)
                                       : speed * (1 - std::pow(drag, k)) / (1 - drag) - gravity * k * (k - 1) / 2;
            EXPECT_NEAR(r.mPos[r.newest()].y, 3.0 + y, 1e-4) << c.kind << " n " << n;
            EXPECT_EQ(r.mAge, n);
            // The child stands between the record's copies at its own rate.
            const float t = child->mTimeInterpolationRate;
            const float older = r.mPos[r.older()].y;
            // The record keeps two positions and the child is drawn between them: rate 0 would put
            // it on the older one, rate 1 on the newest.
            EXPECT_NEAR(child->mPos.y, older + (r.mPos[r.newest()].y - older) * t, 1e-5) << c.kind << " n " << n;
            EXPECT_NEAR(child->mPos.x, 2.0, 1e-5) << c.kind;
            p.frame();
        }
    }
}

// Covers the two ends of a record's motion: shapes that die at once, and a living record whose
// motion bits are changed by hand between direct moveChild calls.
TEST(EffectUnitGenerator, ShapesWithoutRoutinesAndRestingRecords) {
    // Kinds 8 and 11: no emitter birth, dead at the first move, so the child
    // finishes in its first frame.
    for (uint32_t kind : {8u, 11u}) {
        UnitList u;
        u.type = 1;
        u.kind = kind;
        UnitPlay p(writeUnitList(u));
        ASSERT_NE(p.gen(), nullptr) << kind;
        std::vector<uEffect*> made = p.frame();
        ASSERT_EQ(made.size(), 1u);
        EXPECT_TRUE(made[0]->getFollowedParticle()->mRecord.mFlags & 1) << kind;
        EXPECT_FALSE(made[0]->hasMode(uBaseEffect::MODE_FOLLOWED_ALIVE)) << kind;
        EXPECT_TRUE(made[0]->getGenerators()->mFlags & cParticleManager::STATE_FINISHING) << kind;
    }
    // A resting record is advanced but not moved and stays alive.
    UnitList u;
    u.type = 1;
    u.kind = 9;
    u.edit = [](EflWriter& w, uint32_t, uint32_t e) {
        w.setEmitterAxes(e, 2, 0);
        // A start speed of 0.5 without gravity means a record that did move would change height,
        // so the unchanged height below proves something.
        w.setFlight(e, {{0, 0}, {0, 0}, {0, 0}}, {0.5f, 0}, {0, 0}, {0, 0});
    };
    UnitPlay p(writeUnitList(u));
    std::vector<uEffect*> made = p.frame();
    ASSERT_EQ(made.size(), 1u);
    cFollowedParticle* r = made[0]->getFollowedParticle();
    // Clears only the low two motion bits, which puts the record at rest and leaves the other bits
    // as the birth set them.
    r->emitter()->mMotion = uint8_t(r->emitter()->mMotion & ~3u);
    const float y = r->mRecord.mPos[r->mRecord.newest()].y;
    const uint32_t age = r->mRecord.mAge;
    // Called directly rather than through a frame, so exactly one record step happens between the
    // readings. Exact equality is right here, since the height is carried over, not computed.
    p.gen()->moveChild(&r->mRecord, r->emitter());
    EXPECT_EQ(r->mRecord.mPos[r->mRecord.newest()].y, y);
    EXPECT_EQ(r->mRecord.mAge, age + 1);
    EXPECT_FALSE(r->mRecord.mFlags & 1);
    // Marked dead (motion 3): dead from then on, over every later step.
    r->emitter()->mMotion = 3;
    p.gen()->moveChild(&r->mRecord, r->emitter());
    EXPECT_TRUE(r->mRecord.mFlags & 1);
    // Taking the motion value away from 3 must not revive the record: the dead flag stays set.
    r->emitter()->mMotion = 2;
    p.gen()->moveChild(&r->mRecord, r->emitter());
    EXPECT_TRUE(r->mRecord.mFlags & 1);
}

// Gives the root distinct values before the build and reads them back from its one child. The loop
// frame is the conditional one: 30 and 600 are taken, 0 and 601 are not.
TEST(EffectUnitGenerator, ChildrenTakeTheRootsSettings) {
    struct Case {
        uint16_t loopFrame;
        uint32_t axis;   // the unit common block's draw byte, low nibble
        bool loopTaken;
    } cases[] = {{30, 6, true}, {0, 4, false}, {601, 2, false}, {600, 6, true}};
    for (const Case& c : cases) {
        UnitList u;
        u.type = 1;
        u.edit = [&](EflWriter& w, uint32_t common, uint32_t) { w.setDrawByte(common, uint8_t(c.axis)); };
        UnitPlay p(writeUnitList(u), [&](uEffect& r) {
            r.mChildLoopFrame = c.loopFrame;
            r.mChildLifeFrame = 40;
            r.mChildWaitFrame = 7;
            r.mDeltaTimeCoef = 0.5f;
            r.mParticleScale = 2.0f;
            r.setDrawView(0x5);
            r.setFilterVolume(1);
            r.setModeBit(uBaseEffect::MODE_TEXTURE_OMIT, true);
            r.placeWithDirection({0, 0, 1, 0}, {1.0f, 2.0f, 3.0f, 0.0f}, 0, 4);
        });
        p.root->setKillNo(9);   // the build clears it
        std::vector<uEffect*> made = p.frame();
        ASSERT_EQ(made.size(), 1u);
        uEffect* ch = made[0];
        // When the root's loop frame is refused, the child must hold the value a fresh uEffect
        // starts with.
        EXPECT_EQ(ch->mLoopFrame, c.loopTaken ? c.loopFrame : uEffect().mLoopFrame) << c.loopFrame;
        EXPECT_EQ(ch->mLifeFrame, 40);
        EXPECT_EQ(ch->mWaitFrame, 7);
        EXPECT_EQ(ch->mDeltaTimeCoef, 0.5f);
        EXPECT_EQ(ch->mParticleScale, 2.0f);
        EXPECT_EQ(ch->getKillNo(), 9u);
        EXPECT_EQ(ch->getDrawView(), 0x5u);
        EXPECT_EQ(ch->getFilterVolume(), 1u);
        EXPECT_TRUE(ch->hasMode(uBaseEffect::MODE_TEXTURE_OMIT));
        EXPECT_EQ(ch->getAxisType(), c.axis) << c.loopFrame;
        EXPECT_EQ(ch->getMoveLine(), kRootLine + 1);
        // Born where the root stands (kind 0 keeps it on the joint).
        EXPECT_NEAR(ch->mPos.x, 1.0f, 1e-5);
        EXPECT_NEAR(ch->mPos.z, 3.0f, 1e-5);
    }
}

// Shows that the root's life hangs on its children and not only on its generator: the move count
// stays at 1 until the child is killed.
TEST(EffectUnitGenerator, TheRootLivesWhileAChildCounts) {
    UnitList u;
    u.type = 1;
    UnitPlay p(writeUnitList(u));
    ASSERT_NE(p.gen(), nullptr);
    std::vector<uEffect*> made = p.frame();
    ASSERT_EQ(made.size(), 1u);
    // The generator is done after its one child; the child keeps the root.
    for (int f = 0; f < 5; ++f) {
        p.frame();
        EXPECT_TRUE(p.rootAlive()) << f;
        EXPECT_EQ(p.root->mGeneratorMoveNum, 1) << f;
        EXPECT_EQ(p.root->mLiveChildren, 1) << f;
    }
    EXPECT_EQ(p.gen()->mEmitState, 5);
    made[0]->kill();
    int frames = 0;
    while (p.rootAlive() && frames < 5) p.frame(), ++frames;
    EXPECT_FALSE(p.rootAlive());
    EXPECT_LE(frames, 2);
    EXPECT_EQ(p.root->mGeneratorMoveNum, 0);
}

// Two frames at two children each give four. After the root's finish the next frame must make
// none, and by then each child has lost its followed record and is finishing.
TEST(EffectUnitGenerator, AForcedFinishEndsEveryChild) {
    UnitList u;
    u.type = 2;
    u.edit = [](EflWriter& w, uint32_t common, uint32_t) {
        w.setEmission(common, {2, 0}, {0, 0}, {4, 0}, {0, 0});
        w.setGeneratorMode(common, 1);   // finishes raise the finish event
    };
    UnitPlay p(writeUnitList(u));
    ASSERT_NE(p.gen(), nullptr);
    p.frame();
    p.frame();
    ASSERT_EQ(p.seen.size(), 4u);
    p.root->finish();
    EXPECT_TRUE(p.gen()->mFlags & cParticleManager::STATE_FINISH_EVENT);
    EXPECT_TRUE(p.frame().empty());
    for (uEffect* c : p.seen) {
        EXPECT_FALSE(c->hasMode(uBaseEffect::MODE_FOLLOWED_ALIVE));
        EXPECT_TRUE(c->getGenerators()->mFlags & cParticleManager::STATE_FINISHING);
    }
}

// Each row says whether the generator binds. A refusal must show twice, as a missing generator and
// as the fail-bind mode on the root.
TEST(EffectUnitGenerator, BindsAndRefusals) {
    struct Case {
        const char* name;
        uint32_t kind;
        bool withEmitter;
        bool shortEmitter;
        bool binds;
    } cases[] = {
        {"attached", 0, true, false, true},
        {"no emitter block reads as zeros", 0, false, false, true},
        {"a shape still without routines", 3, true, false, false},
        {"shape 8 binds without routines", 8, true, false, true},
        {"a flight block cut short", 1, true, true, false},
    };
    for (const Case& c : cases) {
        UnitList u;
        u.type = 1;
        u.kind = c.kind;
        u.withEmitter = c.withEmitter;
        u.shortEmitter = c.shortEmitter;
        UnitPlay p(writeUnitList(u));
        EXPECT_EQ(p.gen() != nullptr, c.binds) << c.name;
        EXPECT_EQ(p.root->hasMode(uBaseEffect::MODE_FAIL_BIND), !c.binds) << c.name;
    }
    // Type 0, UGInvalidMode, or a child: the entries' own generators.
    UnitList u;
    u.type = 0;
    UnitPlay plain(writeUnitList(u));
    EXPECT_FALSE(plain.root->hasMode(uBaseEffect::MODE_EFFECT_UNIT));
    EXPECT_EQ(plain.gen(), nullptr);
    u.type = 2;
    // The mode has to be set before the list, because the choice between unit generator and entry
    // generators is made during the build.
    UnitPlay invalid(writeUnitList(u), [](uEffect& r) { r.setModeBit(uBaseEffect::MODE_UG_INVALID, true); });
    EXPECT_FALSE(invalid.root->hasMode(uBaseEffect::MODE_EFFECT_UNIT));
    EXPECT_EQ(invalid.root->mGeneratorNum, 1);
}

// Sets everything up by hand, as UnitPlay always puts its root on kRootLine.
TEST(EffectUnitGenerator, AnOwnerOnTheLastLinePutsItsChildrenThere) {
    UnitList u;
    u.type = 1;   // one child
    efxtest::EffectRig rig;
    sUnit units{32, 32};
    efxtest::clearTypeRecords();
    rEffectList* list = efxtest::loadList(writeUnitList(u));
    ASSERT_NE(list, nullptr);
    auto* root = new uEffect;
    root->setParticleVolume(2);
    root->setEffectList(list);
    const uint32_t last = units.getLineCount() - 1;
    ASSERT_TRUE(units.addUnit(last, root, nullptr));
    auto* g = kxCast<cEffectUnitGenerator>(root->getGenerators());
    ASSERT_NE(g, nullptr);
    for (int f = 0; f < 3; ++f) units.update(), units.sync(), units.moveAfter();
    // Line + 1 does not exist: the children share the owner's line, counted.
    EXPECT_EQ(g->mEmitted, 1u);
    // Two units: the root and its one child.
    EXPECT_EQ(units.getLineUnitCount(units.getMoveLine(last)), 2u);
    units.reset();
    list->release();
}

// Without a manager each birth fails, and the generator must carry on with its schedule without
// counting the child.
TEST(EffectUnitGenerator, AChildNoUnitManagerTakesIsNotMade) {
    UnitList u;
    u.type = 2;
    u.edit = [](EflWriter& w, uint32_t common, uint32_t) { w.setEmission(common, {2, 0}, {0, 0}, {1, 0}, {0, 0}); };
    efxtest::EffectRig rig;
    efxtest::clearTypeRecords();
    rEffectList* list = efxtest::loadList(writeUnitList(u));
    ASSERT_NE(list, nullptr);
    // The rig creates an effect system but no unit manager; the test means nothing if one is
    // present.
    ASSERT_EQ(IUnit(), nullptr);
    {
        uEffect root;
        // No manager is there to activate the effect, so the test does it before driving the
        // frames itself.
        root.setBeFlag(cUnit::BE_ACTIVE);
        root.setEffectList(list);
        auto* g = kxCast<cEffectUnitGenerator>(root.getGenerators());
        ASSERT_NE(g, nullptr);
        for (int f = 0; f < 3; ++f) efxtest::frame(root);
        // Each made child was deleted again and not counted.
        EXPECT_EQ(g->mEmitted, 0u);
        // The emission clock still advances once per frame, although no child was kept.
        EXPECT_EQ(g->mBurstFrames, 3u);
    }
    // The inner scope has ended, so the root has already given back its own reference.
    list->release();
}

// Loads and plays 400 damaged copies of one valid list. A copy may be refused at load, refused at
// bind or played; the test asks only that each path runs through to its cleanup.
TEST(EffectUnitGenerator, MutatedUnitListsPlayOrFailCleanly) {
    UnitList u;
    u.type = 2;
    u.kind = 1;
    u.edit = [](EflWriter& w, uint32_t common, uint32_t e) {
        w.setEmission(common, {2, 1}, {0, 0}, {3, 1}, {1, 0});
        w.setEmitterAxes(e, 2, 0);
        w.setFlight(e, {{0.1f, 0.2f}, {0, 0.3f}, {0, 0}}, {0.2f, 0.1f}, {0.01f, 0}, {0.02f, 0});
    };
    uint32_t blocks[2];
    const std::vector<uint8_t> base = writeUnitList(u, blocks).build();
    // The counts that only size the work (pool, children a frame) stay as
    // written, so each mutation plays in a moment.
    const uint32_t kept[] = {blocks[0] + 0x0C, blocks[0] + 0x0D, blocks[1] + 0x78, blocks[1] + 0x79,
                             blocks[1] + 0x7A, blocks[1] + 0x7B};
    // Carried from one mutation to the next, so the run repeats exactly, but a single m can only
    // be reproduced by going through those before it.
    uint32_t seed = 4242, played = 0;
    for (uint32_t m = 0; m < 400; ++m) {
        std::vector<uint8_t> bytes = base;
        // One to three edits: m = 5 makes three and, being odd, overwrites whole bytes.
        efxtest::mutateListData(bytes, seed, m, 1 + m % 3);
        // The offsets count from the data block, which starts after the 48-byte header, hence the
        // shift.
        for (uint32_t at : kept) bytes[48 + at] = base[48 + at];
        efxtest::EffectRig rig;
        efxtest::clearTypeRecords();
        rEffectList* list = efxtest::loadBytes<rEffectList>(bytes);
        if (!list) continue;
        {
            sUnit units(32, 32);
            auto* root = new uEffect;
            root->setParticleVolume(2);
            root->setEffectList(list);
            if (root->getGenerators()) ++played;
            // Added even when no generator was built, so refused roots go through the frames and
            // the teardown as well.
            units.addUnit(kRootLine, root, nullptr);
            for (int f = 0; f < 20; ++f) units.update(), units.sync(), units.moveAfter();
            units.reset();
        }
        list->release();
    }
    // Keeps the test from passing emptily if nearly every copy were refused.
    EXPECT_GT(played, 100u);
}

} // namespace unitgentest
