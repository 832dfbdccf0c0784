// The simple effect: particles per vertex, the list number's wrap, refused
// entries, the pattern track and the sprite vertices it records, against
// simple_effect_golden.py.
#include "engine/app/sUnit.h"
#include "engine/core/KxSerializer.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/resource/rVertices.h"
#include "engine/effect/unit/uSimpleEffect.h"

#include "content/EffectResourceWriters.h"
#include "tests/engine/effect/EffectUnitFixture.h"
#include "tests/engine/effect/PrimParticleFixture.h"
#include "tests/support/PrimQuads.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

#include "tests/engine/effect/simple_effect_golden.inc"

using namespace efxtest;

// Drives uSimpleEffect with effect lists, animations and vertex sets built in memory, and checks
// particle counts, entry binding, pattern frames, recorded quads and saved settings. A typical
// test builds a SimpleRig, gives its list to the effect with setEffectList and then attaches a set
// from vertices(n), whose vertex i lies at x = i. Attaching the set creates the particles, so a
// test changes a particle after that call and before draw. Drawing tests then read back the
// captured quads or commands. Tests that attach a set detach it with setVertices(nullptr) before
// they release it.
rVertices* vertices(uint32_t n) {
    content::VtsWriter w;
    for (uint32_t i = 0; i < n; ++i) w.addVertex(float(i), 0.0f, 0.0f);
    return loadBytes<rVertices>(w.build());
}

// Entries: 0 move type 0, 1 move type 20, 2 move type 1; one seed 77;
// speed 0.5 frames a step; a looping running pattern of four 32 x 16 cells.
struct SimpleRig {
    // Declared first and so destroyed last: the destructor body releases the list and the
    // animation while the EffectRig still exists.
    EffectRig rig;
    rEffectList* list = nullptr;
    rEffectAnim* anim = nullptr;
    // The two arguments are written into all three entries, so a test that switches the list
    // number keeps the same pattern settings.
    SimpleRig(uint16_t animFlags = 0x3, float speed = 0.5f) {
        content::EflWriter w(3, 1, 60.0f);
        w.setJointOffset(0, w.addJointBlock(content::EflWriter::kJointFullSize));
        const uint32_t moveTypes[3] = {0, 20, 1};
        for (uint32_t i = 0; i < 3; ++i) {
            // Each entry gets its own common and particle blocks; the numbers added below are byte
            // offsets into those two blocks.
            const uint32_t common = w.addCommonBlock(), particle = w.addBlock(512);
            w.setU8(common + 15, 1);
            // One seed, and its value in the next word. Fixing it lets two effects built from this
            // list draw equal values.
            w.setU32(common + 16, 77);
            w.setU16(particle + 80, animFlags);
            w.setF32(particle + 88, speed);
            w.setU32(particle + 12, 0x1234);
            w.setU32(particle + 72, 0xFF808080u);
            w.setF32(particle + 40, 1.0f);
            w.setEntry(i, common, 0, particle, moveTypes[i]);
        }
        // Loading may give null, so the loop below and the destructor both test the pointers
        // instead of relying on them.
        list = loadList(w);
        content::EanWriter a;
        // Pattern 0 holds four cells side by side, x rising by 32 from 8 to 104; pattern 1 holds a
        // single 20 x 12 cell.
        a.addPattern({{8, 16, 32, 16}, {40, 16, 32, 16}, {72, 16, 32, 16}, {104, 16, 32, 16}});
        a.addPattern({{0, 0, 20, 12}});
        anim = loadBytes<rEffectAnim>(a.build());
        // Entry 2 is left without an animation, as its move type does not bind anyway.
        for (uint32_t i = 0; list && anim && i < 2; ++i) {
            // One reference for each slot that stores the pointer; the reference from loading
            // stays with the rig and is dropped in its destructor.
            anim->addRef();
            list->getResourceSet(i)->mpAnim = anim;
        }
    }
    ~SimpleRig() {
        if (list) list->release();
        if (anim) anim->release();
    }
};

// Swaps a set of ten for a set of four on a live effect, which separates the figures that follow
// the current set from the one that keeps adding up.
TEST(SimpleEffect, OneParticlePerVertexAndNewOnesForANewSet) {
    SimpleRig r;
    ASSERT_NE(r.list, nullptr);
    uSimpleEffect e;
    e.setEffectList(r.list);
    rVertices* ten = vertices(10);
    rVertices* four = vertices(4);
    e.setVertices(ten);
    EXPECT_EQ(e.mParticleNum, 10u);
    EXPECT_EQ(e.mParticleCreateNum, 10u);
    EXPECT_EQ(e.mParticleBuffSize, 10u * sizeof(uSimpleEffect::Particle));
    e.setVertices(four);
    EXPECT_EQ(e.mParticleNum, 4u);
    // A running total: 10 particles from the first set plus 4 from the second, while the live
    // number and the buffer size fall back to 4.
    EXPECT_EQ(e.mParticleCreateNum, 14u);
    EXPECT_EQ(e.mParticleBuffSize, 4u * sizeof(uSimpleEffect::Particle));
    // Newest first: the list head is the last vertex.
    EXPECT_EQ(e.getParticles()->mPos.x, 3.0f);
    // The effect lets go of the set here, before the test gives up its own references.
    e.setVertices(nullptr);
    ten->release();
    four->release();
}

TEST(SimpleEffect, TheListNumberWrapsAtBothEnds) {
    SimpleRig r;
    uSimpleEffect e;
    e.setEffectList(r.list);
    // The list has entries 0 to 2. 0xFFFFFFFF, one below zero, gives the last entry; 3 and 5 both
    // give 0, so a number past the end restarts at the first entry and is not taken modulo 3,
    // which would turn 5 into 2.
    struct Step {
        uint32_t set, got;
    } steps[] = {{0xFFFFFFFFu, 2}, {3, 0}, {1, 1}, {5, 0}};
    for (const Step& s : steps) {
        e.setListNo(s.set);
        EXPECT_EQ(e.getListNo(), s.got) << s.set;
    }
}

// Walks one effect through a bound entry, a second bound entry and two refused ones, watching the
// built flag. Move type 2 gets its own list in the oriented quad test.
TEST(SimpleEffect, OnlyMoveTypes0_2And20BindAndPatternsNeedTheirAnimation) {
    SimpleRig r;
    uSimpleEffect e;
    e.setEffectList(r.list);
    EXPECT_TRUE(e.hasControl(uBaseEffect::CTRL_BUILT));
    EXPECT_EQ(e.getDrawRoutine(), 0u);
    e.setListNo(1);
    EXPECT_EQ(e.getMoveType(), 20u);
    // The routine follows the move type: 0 for type 0 above, 4 for type 20 here.
    EXPECT_EQ(e.getDrawRoutine(), 4u);
    e.setListNo(2);   // move type 1
    // A refusal shows in three places: the built flag is off, the fail mode is on and the move
    // type reads as kNoMoveType instead of the entry's own 1.
    EXPECT_FALSE(e.hasControl(uBaseEffect::CTRL_BUILT));
    EXPECT_TRUE(e.hasMode(uBaseEffect::MODE_FAIL_BIND));
    EXPECT_EQ(e.getMoveType(), uSimpleEffect::kNoMoveType);
    e.finish();
    e.clear();
    // Finishing and clearing keep the list attached, which the setListNo call further down relies
    // on.
    EXPECT_EQ(e.getEffectList(), r.list);
    // An entry of move type 0 without its animation is refused.
    r.list->getResourceSet(0)->mpAnim->release();
    // The slot's reference, taken in SimpleRig, was given back just above, so the pointer must go
    // too; the rig's own reference keeps the animation alive until the destructor.
    r.list->getResourceSet(0)->mpAnim = nullptr;
    // Entry 0 bound at the start of this test, when it still had its animation.
    e.setListNo(0);
    EXPECT_FALSE(e.hasControl(uBaseEffect::CTRL_BUILT));
}

TEST(SimpleEffect, HalfAFramePerStepPlaysEachFrameTwice) {
    SimpleRig r;
    uSimpleEffect e;
    rVertices* one = vertices(1);
    e.setEffectList(r.list);
    e.setVertices(one);
    // Fetched after setVertices, which creates the particle; the same pointer is then watched
    // through all eight moves.
    uSimpleEffect::Particle* p = e.getParticles();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mDrawnFrame, 0.0f);
    // At 0.5 a step the position runs 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4. Cutting off the fraction
    // gives 0, 1, 1, 2, 2, 3, 3, and 4 loops back to 0 because the pattern has four cells.
    const float expected[] = {0, 1, 1, 2, 2, 3, 3, 0};
    for (float f : expected) {
        e.move();
        EXPECT_EQ(int(p->mDrawnFrame), int(f));
    }
    e.setVertices(nullptr);
    one->release();
}

TEST(SimpleEffect, TheSameSeedGivesTheSameParticles) {
    SimpleRig r;
    uSimpleEffect a, b;
    rVertices* set = vertices(3);
    for (uSimpleEffect* e : {&a, &b}) {
        e->setEffectList(r.list);
        e->setVertices(set);
    }
    // Walks both particle lists in step, pairing particles by their place in the list.
    for (const uSimpleEffect::Particle *p = a.getParticles(), *q = b.getParticles(); p && q;
         p = p->mpNext, q = q->mpNext) {
        EXPECT_EQ(p->mColor, q->mColor);
        EXPECT_EQ(p->mVertexValue, q->mVertexValue);
        // Compares the drawn values bit for bit, with no tolerance: the same seed must repeat them
        // exactly.
        EXPECT_EQ(std::memcmp(p->mValue, q->mValue, sizeof p->mValue), 0);
    }
    a.setVertices(nullptr);
    b.setVertices(nullptr);
    set->release();
}

TEST(SimpleEffect, SpriteVerticesFollowThePackerScript) {
    // A fresh rig, recorder and effect for each golden row, so nothing carries over from the row
    // before.
    for (const SpriteGolden& g : kSpriteGolden) {
        SimpleRig r;
        primtest::Recorder rec;
        uSimpleEffect e;
        rVertices* one = vertices(1);
        e.setEffectList(r.list);
        // Picks the entry by move type: entry 1 holds type 20, entry 0 holds type 0.
        e.setListNo(g.moveType == 20 ? 1 : 0);
        e.setVertices(one);
        e.mPos = {g.pos[0], g.pos[1], g.pos[2], 0};
        e.setOfsInvalidMode(true);
        uSimpleEffect::Particle* p = e.getParticles();
        ASSERT_NE(p, nullptr);
        // The golden inputs replace what the particle drew.
        p->mValue[2] = g.roll, p->mValue[3] = g.sizeX, p->mValue[4] = g.sizeY;
        p->mColor = g.colour;
        p->mVertexValue = g.vertexValue;
        p->mVertexByte = g.vertexByte;
        // Clears bits 26 to 28 of the key, then sets bit 26 for a U flip and bit 27 for a V flip.
        // Bit 28 stays clear whatever the particle drew, and the other bits keep their values.
        p->mKey[0] = (p->mKey[0] & ~0x1C000000u) | (g.flipU ? 0x4000000u : 0) | (g.flipV ? 0x8000000u : 0);
        // Frame 0 selects the first cell, so the texture coordinates do not depend on any moves.
        p->mDrawnFrame = 0;
        p->mTrack.mUser = g.moveType == 20 ? 1 : 0;
        e.draw(&rec.context);
        const std::vector<primtest::Quad> q = rec.quads();
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0].kind(), 4u);
        // Bit 22 of the state separates the two sprite kinds: set for move type 0, clear for type
        // 20.
        EXPECT_EQ((q[0].state & 0x400000) != 0, g.moveType == 0);
        for (int v = 0; v < 4; ++v) {
            // Looks at the vertex as 32 raw bytes, so the layout and packing of its fields are
            // checked along with their values.
            const auto* got = reinterpret_cast<const uint8_t*>(&q[0].v[v]);
            for (int b = 0; b < 32; ++b)
                EXPECT_EQ(got[b], g.bytes[v][b]) << "move type " << int(g.moveType) << " vertex " << v << " byte " << b;
        }
        e.setVertices(nullptr);
        one->release();
    }
}

// Uses a list with a single entry of move type 2, whose quad lies in a fixed plane and is worked
// out by hand instead of read from the golden table.
TEST(SimpleEffect, OrientedQuadsCarryTheirCornersAndTheWholeTexture) {
    EffectRig rig;
    content::EflWriter w(1, 1, 60.0f);
    w.setJointOffset(0, w.addJointBlock(content::EflWriter::kJointFullSize));
    const uint32_t common = w.addCommonBlock(), particle = w.addBlock(512);
    w.setU8(common + 15, 1);
    w.setU32(particle + 72, 0xFF102030u);
    w.setF32(particle + 40, 1.0f);    // s
    w.setF32(particle + 448, 2.0f);   // half width
    w.setF32(particle + 456, 3.0f);   // half height
    w.setU32(particle + 416, 4);      // plane 4 (x, y), anchor 0, order 0
    // Sets the four floats at offsets 480, 484, 488 and 492 to 1.
    for (uint32_t k = 0; k < 4; ++k) w.setF32(particle + 480 + 4 * k, 1.0f);
    w.setEntry(0, common, 0, particle, 2);
    rEffectList* list = loadList(w);
    ASSERT_NE(list, nullptr);
    primtest::Recorder rec;
    uSimpleEffect e;
    rVertices* one = vertices(1);
    e.setEffectList(list);
    // Plane word 4 with no lock code gives routine 2; the facing test below adds a lock code to
    // the same entry and gets routine 3.
    EXPECT_EQ(e.getDrawRoutine(), 2u);
    e.setVertices(one);
    e.mPos = {10, 0, 0, 0};
    e.setOfsInvalidMode(true);
    e.draw(&rec.context);
    const std::vector<primtest::Quad> q = rec.quads();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].kind(), 3u);
    // Position x 10 plus or minus the half width 2 gives 8 and 12; y is plus or minus the half
    // height 3. The corners run top left, top right, bottom left, bottom right.
    const float corners[4][2] = {{8, 3}, {12, 3}, {8, -3}, {12, -3}};
    // In the same corner order, 0 to 4096 spans the whole texture on both axes.
    const int16_t uv[4][2] = {{0, 0}, {4096, 0}, {0, 4096}, {4096, 4096}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(q[0].v[i].mX, corners[i][0]) << i;
        EXPECT_FLOAT_EQ(q[0].v[i].mY, corners[i][1]) << i;
        EXPECT_EQ(q[0].v[i].mU, uv[i][0]) << i;
        EXPECT_EQ(q[0].v[i].mV, uv[i][1]) << i;
        EXPECT_EQ(q[0].v[i].mColor, 0xFF102030u);
    }
    e.setVertices(nullptr);
    one->release();
    list->release();
}

// Facing quads (routine 3) locked to Y under a camera turned and tipped
// down: the quad's upright edge is world Y itself, its across edge level
// and square to the camera's z axis; the same quad unlocked tips with the
// camera. Locks 2 and 4 keep world X and Z the same way.
using SimpleEffectDraw = PrimParticles;

TEST_F(SimpleEffectDraw, FacingQuadsKeepTheWorldAxisTheirCodeNames) {
    EffectRig rig;
    matrix44 cam = kIdentityMatrix;
    // Turned about two axes, so a quad that simply copied the camera's axes would fail the world
    // axis checks below.
    cam.setEuler({0.5f, 0.7f, 0.0f, 0.0f}, 0);
    // The camera is a pure rotation at the origin, so its transpose is its inverse and serves as
    // the view matrix.
    matrix44 view = kIdentityMatrix;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) view.m[i][j] = cam.m[j][i];
    matrix44 proj;
    proj.setPerspectiveFovRH(1.0f, 1000.0f, 1.0f, 16.0f / 9.0f);
    // Several codes may keep the same axis: 3 and 7 keep Y, 4 and 8 keep Z, and 2 keeps X.
    struct Case {
        uint32_t lock;
        int axis;   // the world axis kept
    } const cases[] = {{3, 1}, {7, 1}, {2, 0}, {4, 2}, {8, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lock);
        content::EflWriter w(1, 1, 60.0f);
        w.setJointOffset(0, w.addJointBlock(content::EflWriter::kJointFullSize));
        const uint32_t common = w.addCommonBlock(), particle = w.addBlock(512);
        w.setU8(common + 15, 1);
        w.setU32(particle + 72, 0xFF102030u);
        w.setF32(particle + 40, 1.0f);
        w.setF32(particle + 448, 2.0f);   // half width
        w.setF32(particle + 456, 3.0f);   // half height
        // The lock code sits from bit 20 up, above the plane number in the low bits: lock 3 gives
        // 0x300004.
        w.setU32(particle + 416, 4 | c.lock << 20);
        for (uint32_t k = 0; k < 4; ++k) w.setF32(particle + 480 + 4 * k, 1.0f);
        w.setEntry(0, common, 0, particle, 2);
        rEffectList* list = loadList(w);
        ASSERT_NE(list, nullptr);
        uSimpleEffect e;
        rVertices* one = vertices(1);
        e.setEffectList(list);
        EXPECT_EQ(e.getDrawRoutine(), 3u);
        e.setVertices(one);
        // Row 2 is the camera's z axis and the view looks along its negative side, so -40 times
        // that row puts the particle 40 units in front.
        e.mPos = {-40.0f * cam.m[2][0], -40.0f * cam.m[2][1], -40.0f * cam.m[2][2], 0.0f};   // in front
        e.setOfsInvalidMode(true);
        // Both vectors live outside the frame callback because the assertions run after it has
        // returned.
        std::vector<PrimCommand> cmds;
        std::vector<PrimBufferVertex> v;
        frame([&](cDraw& d) {
            d.setCamera(&view.m[0][0], &proj.m[0][0], {0, 0, 1280, 720}, 1.0f);
            // The order matters: begin the frame, push a tag for the draw to record under, draw,
            // copy the commands, and pop the tag last.
            primitives->beginFrame();
            EXPECT_EQ(primitives->pushTag(&d, nullptr, false, 0), 0u);
            e.draw(&d);
            cmds = drawnCommands(*primitives);
            // The vertices are copied while the tag is still pushed. With any other command or
            // vertex count v stays empty, and the size checks after the frame report it.
            if (cmds.size() == 1 && cmds[0].mVertexCount == 4) v.assign(cmds[0].mpVertices, cmds[0].mpVertices + 4);
            primitives->getRecorder(0)->popTag();
        });
        ASSERT_EQ(cmds.size(), 1u);
        ASSERT_EQ(v.size(), 4u);
        // Corner 0 is the top left, 2 the bottom left, 1 the top right.
        const float up[3] = {v[0].mX - v[2].mX, v[0].mY - v[2].mY, v[0].mZ - v[2].mZ};
        const float across[3] = {v[1].mX - v[0].mX, v[1].mY - v[0].mY, v[1].mZ - v[0].mZ};
        // The kept row is the world axis: row 1 (up) for Y, or the axis
        // lies in the quad's plane otherwise; rows 0 and 1 stay square.
        if (c.axis == 1) {
            EXPECT_NEAR(up[0], 0.0f, 1e-5f);
            // Twice the half height of 3: the edge keeps its full length along world Y however far
            // the camera is tipped.
            EXPECT_NEAR(up[1], 6.0f, 1e-5f);
            EXPECT_NEAR(up[2], 0.0f, 1e-5f);
            EXPECT_NEAR(across[1], 0.0f, 1e-5f);
            // The dot product with the camera's z axis; the y term is left out because across[1]
            // was just found to be zero.
            EXPECT_NEAR(across[0] * cam.m[2][0] + across[2] * cam.m[2][2], 0.0f, 1e-5f);
        } else if (c.axis == 0) {
            // Twice the half width of 2, all of it along world X.
            EXPECT_NEAR(across[0], 4.0f, 1e-5f);
            EXPECT_NEAR(across[1], 0.0f, 1e-5f);
            EXPECT_NEAR(across[2], 0.0f, 1e-5f);
        } else {
            // Z kept in row 2: the quad's plane is level (no z).
            EXPECT_NEAR(up[2], 0.0f, 1e-5f);
            EXPECT_NEAR(across[2], 0.0f, 1e-5f);
        }
        // The two edges stay perpendicular under every lock. The tolerance is wider here because
        // products of lengths up to 6 and 4 are summed.
        EXPECT_NEAR(up[0] * across[0] + up[1] * across[1] + up[2] * across[2], 0.0f, 1e-4f);
        e.setVertices(nullptr);
        one->release();
        list->release();
    }
}

TEST(SimpleEffect, TransparentOrUnboundParticlesDrawNothing) {
    SimpleRig r;
    primtest::Recorder rec;
    uSimpleEffect e;
    rVertices* set = vertices(2);
    e.setEffectList(r.list);
    e.setVertices(set);
    // Alpha 0 on one of the two particles, so a single quad is expected from the draw that
    // follows.
    e.getParticles()->mColor = 0x00FFFFFF;
    e.draw(&rec.context);
    EXPECT_EQ(rec.quads().size(), 1u);
    // Empties the recorder, so the next check counts the second draw alone.
    rec.restart();
    // Entry 2 has move type 1 and does not bind; the vertex set is still attached, yet nothing may
    // be drawn.
    e.setListNo(2);
    e.draw(&rec.context);
    EXPECT_TRUE(rec.quads().empty());
    e.setVertices(nullptr);
    set->release();
}

TEST(SimpleEffect, SettingsComeBackFromASceneFile) {
    // The same settings go through both file forms, and the trace names the form that failed.
    for (bool xml : {false, true}) {
        SCOPED_TRACE(xml ? "xml" : "binary");
        EffectRig rig;
        auto* saved = new uSimpleEffect;
        saved->mPos = {4, 5, 6, 0};
        saved->setOfsInvalidMode(true);
        saved->setModeBit(uBaseEffect::MODE_VB_INVALID, true);
        saved->setCullingGroup(3);
        // 0.75 is exact in binary, so it can be compared without a tolerance after the trip.
        saved->setDeltaTimeCoef(0.75f);
        std::unique_ptr<sUnit> loaded;
        auto* e = sceneRoundTrip(saved, 9, xml, loaded);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->mPos.y, 5.0f);
        EXPECT_TRUE(e->isOfsInvalidMode());
        EXPECT_TRUE(e->hasMode(uBaseEffect::MODE_VB_INVALID));
        EXPECT_EQ(e->getCullingGroup(), 3u);
        EXPECT_EQ(e->mDeltaTimeCoef, 0.75f);
        // The arrow calls sUnit's own reset, not the smart pointer's. The sUnit itself lives until
        // the end of the loop body, and e is not used after this line.
        loaded->reset();
    }
}

} // namespace
