// Adhesion particles over a real floor body: the decal unit made on first
// use, the box projection cut to the floor, the surface projection with the
// hit triangle first, the colour refresh without a projection request, the
// volumes that project nothing and a scratch block too small for a
// triangle. Then move type 24: the sources' units, line histories,
// direction copies and the end of a particle whose unit was killed.
#include "content/EflWriter.h"
#include "engine/app/sMain.h"
#include "engine/app/sUnit.h"
#include "engine/collision/sCollision.h"
#include "engine/effect/particle/ParticleRecords.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/environment/uSynchro.h"
#include "engine/scenefx/uAdhesion.h"
#include "tests/engine/effect/EffectUnitFixture.h"
#include "tests/engine/effect/PlayedGenerators.h"
#include "tests/engine/physics/FloorBody.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace adhesiontest {

using content::EflWriter;
using Played = efxtest::PlayedList<uEffect>;

// The members are destroyed in reverse order, units first and main last. The destructor body runs
// before that, so it empties the unit system while the collision system and sMain are still alive.
struct FloorWorld {
    sMain main;
    sCollision sys;
    sUnit units{32, 32};
    // The floor is only queued by queueSbcRegist, so a collision frame is begun and updated here,
    // before a test projects onto the floor. The local reference to the body is released last,
    // after the update has run.
    FloorWorld() {
        main.update();
        uint32_t index = sCollision::kNoSbc;
        rCollision* r = physicstest::floorBody(20.0f);
        sys.queueSbcRegist(r, &index, 0xFFFFFFFFu, 0);
        sys.beginFrame();
        sys.update();
        r->release();
    }
    ~FloorWorld() { units.reset(); }
    // Takes a plain line number and turns it into the unit system's move line before counting, so
    // tests can write 30 directly.
    uint32_t onLine(uint32_t line) { return units.getLineUnitCount(units.getMoveLine(line)); }
};

// One particle of the move type standing at the effect's place.
EflWriter oneParticle(uint32_t moveType, const std::function<void(EflWriter&, uint32_t)>& edit) {
    // Builds an effect list with one entry: a joint at the origin with scale 1, then the blocks
    // that emit a single particle. One fixed seed, 77, is given, so a run does not depend on a
    // changing one.
    EflWriter w(1, 1);
    const uint32_t j = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointOffset(0, j);
    w.setJointScale(j, 1.0f);
    w.setJoint(j, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1});
    const uint32_t common = w.addCommonBlock();
    // Move type 18 takes the axis-scaled block, which also needs the extents set below. Every
    // other type passed in gets the plain particle block.
    const uint32_t particle = moveType == 18 ? w.addAxisScaledBlock() : w.addParticleBlock();
    w.setParticleCount(common, 1);
    w.setSeeds(common, 1, {77});
    w.setEmission(common, {1, 0}, {0, 0}, {1, 0}, {0, 0});
    w.setGeneratorScale(common, {1.0f, 0.0f});
    w.setEmitterScale(common, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    w.setAlpha(particle, {1.0f, 0.0f});
    w.setSize(particle, {1.0f, 0.0f}, {0.0f, 0.0f}, 1.0f);
    if (moveType == 18) w.setExtents(particle, {1.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f});
    // The edit runs after the defaults are written, so a caller can add to them or replace them.
    // It receives the offset of the particle block, not of the common block.
    if (edit) edit(w, particle);
    const uint32_t channel = w.addChannelBlock(), emitter = w.addEmitterBlock();
    // Only here are the blocks tied together, so each offset must exist by now. The move type
    // given must be the one the particle block was chosen for above.
    w.setEntry(0, common, 0, particle, moveType, channel, 1, emitter, 0);
    return w;
}

// A decal of half size s x e over the floor from height 1, looking down.
struct Decal {
    // Declared before the played effect, so the floor and the unit system exist when the effect
    // starts and outlive it when the test ends.
    FloorWorld world;
    Played p;
    cParticleGenerator* g = nullptr;
    OrientedParticle* o = nullptr;
    Decal(uint8_t mode, float e, float depth, uint32_t scratch = 0)
        : p(oneParticle(18, [&](EflWriter& w, uint32_t b) { w.setAdhesionProjection(b, mode, 0.0f, depth); }), 2,
            [](uEffect& fx) { fx.mPos = {0.0f, 1.0f, 0.0f, 0.0f}; },
            // No texture or animation is named: the decals go without.
            [](rEffectList& l) { l.getResourceSet(0)->mMissing = 0; }, scratch) {
        // A missing generator or particle leaves o null and ends the setup early. That is why each
        // test asserts d.o before it uses anything else.
        g = p.gen();
        if (!g) return;
        // Waits at most three frames for the particle to appear and stops at the first frame that
        // has one.
        for (int f = 0; f < 3 && !g->mpActiveHead; ++f) p.frame();
        o = static_cast<OrientedParticle*>(g->mpActiveHead);
        if (!o) return;
        // Clears bits 20 to 23 and writes axis code 2 there, leaving the rest of the draw
        // configuration alone.
        g->mDrawConfig = (g->mDrawConfig & ~0x00F00000u) | 2u << 20;   // the axis +Y: projected down
        o->mAngles[0] = o->mAngles[1] = {0.0f, 0.0f, 0.0f, 0.0f};
        o->mFlags &= 0xFFFF0000u;
        // The particle holds two copies of each value, for the newest and the older state. Writing
        // both makes the result independent of which copy is current. Size 2 times extent 1 gives
        // a half side of 2, so a 4 x 4 square.
        o->mSize[0] = o->mSize[1] = 2.0f;
        o->mExtentA[0] = o->mExtentA[1] = e;
        o->mExtentB[0] = o->mExtentB[1] = e;
        o->mColor[0] = o->mColor[1] = 0xFF204080u;
        // Requests a projection. Without this mark an update only refreshes the colour, as the
        // first test shows when it sets the mask back to 0.
        o->mChangedMask = 1;
    }
    // Looks the unit up through the particle on each call, so it follows a remade unit. It must
    // not be called once the particle has been freed.
    uSynchroAdhesion* unit() const { return o ? kxCast<uSynchroAdhesion>(o->mpUnit) : nullptr; }
};

uint32_t listed(const uAdhesion& u) {
    uint32_t n = 0;
    for (const uAdhesion::Triangle* t = u.getTriangleHead(); t; t = t->mpNext) ++n;
    return n;
}

TEST(AdhesionDecals, TheBoxProjectsOneDecalOntoTheFloor) {
    Decal d(0, 1.0f, 4.0f);
    ASSERT_NE(d.o, nullptr);
    // The unit does not have to exist beforehand: this call makes it and projects in the same
    // step.
    d.g->updateSynchroAdhesions();
    uSynchroAdhesion* u = d.unit();
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(d.world.onLine(30), 1u);
    EXPECT_EQ(u->mLink.mpOwner, d.p.e.get());
    // One decal is in use: the free ones plus that one make up the capacity.
    EXPECT_EQ(u->getFreeDecalCount() + 1, u->getDecalCapacity());
    ASSERT_GT(listed(*u), 0u);
    // Cut to the 4 x 4 square under the particle, on the floor.
    float area = 0.0f;
    for (const uAdhesion::Triangle* t = u->getTriangleHead(); t; t = t->mpNext) {
        for (const vector4& v : t->mVertex) {
            EXPECT_NEAR(v.y, 0.0f, 1e-4f);
            EXPECT_LE(std::fabs(v.x), 2.0f + 1e-4f);
            EXPECT_LE(std::fabs(v.z), 2.0f + 1e-4f);
        }
        const vector4 &a = t->mVertex[0], &b = t->mVertex[1], &c = t->mVertex[2];
        // Half the cross product in x and z is the triangle's true area, because the loop above
        // has found every vertex at height 0. The sum must be 4 x 4 = 16, so a lost or doubled
        // triangle would show.
        area += 0.5f * std::fabs((b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x));
    }
    EXPECT_NEAR(area, 16.0f, 1e-2f);
    const uAdhesion::Decal& decal = *u->getDecal(0);
    // Red and blue change places on the way: 0xFF204080 on the particle becomes 0xFF804020 on the
    // decal, and alpha stays on top.
    EXPECT_EQ(decal.mColor, 0xFF804020u);   // alpha, then r, g, b
    // The centre under the particle maps to the middle of the texture.
    const float at[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float q[4];
    for (int c = 0; c < 4; ++c)
        q[c] = at[0] * decal.mTexMatrix.m[0][c] + at[1] * decal.mTexMatrix.m[1][c] + at[2] * decal.mTexMatrix.m[2][c] +
               decal.mTexMatrix.m[3][c];
    // The point is multiplied as a row vector, so its result must be divided by the fourth
    // component before it is a texture coordinate.
    EXPECT_NEAR(q[0] / q[3], 0.5f, 1e-4f);
    EXPECT_NEAR(q[1] / q[3], 0.5f, 1e-4f);

    // No request: the cut stays and only the colour follows.
    const uint32_t before = listed(*u);
    d.o->mChangedMask = 0;
    d.o->mColor[0] = d.o->mColor[1] = 0x10204080u;
    // Moved 5 along x, a fresh cut would span x from 3 to 7. The check below that a vertex still
    // lies within 2 of the origin therefore proves the old triangles were kept.
    d.o->mPos[0].x = d.o->mPos[1].x = 5.0f;
    d.g->updateSynchroAdhesions();
    EXPECT_EQ(listed(*u), before);
    EXPECT_EQ(u->getDecal(0)->mColor, 0x10804020u);
    EXPECT_LE(std::fabs(u->getTriangleHead()->mVertex[0].x), 2.0f + 1e-4f);
}

TEST(AdhesionDecals, SurfaceModeGivesEachTriangleItsDecalTheHitOneFirst) {
    Decal d(1, 1.0f, 4.0f);
    ASSERT_NE(d.o, nullptr);
    d.g->updateSynchroAdhesions();
    uSynchroAdhesion* u = d.unit();
    ASSERT_NE(u, nullptr);
    // The number of decals depends on how many floor triangles the surface projection finds, so it
    // is worked out from the capacity and the free count instead of being fixed.
    const uint32_t decals = u->getDecalCapacity() - u->getFreeDecalCount();
    ASSERT_GE(decals, 1u);
    EXPECT_GE(u->getDecalCapacity(), decals);
    // The unit must have room for at least four triangles for each decal in use.
    EXPECT_GE(u->getTriangleCapacity(), 4 * decals);
    // Decal 0 looks at the hit point straight below the particle.
    const uAdhesion::Decal& first = *u->getDecal(0);
    const float at[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float q[4];
    for (int c = 0; c < 4; ++c)
        q[c] = at[0] * first.mTexMatrix.m[0][c] + at[1] * first.mTexMatrix.m[1][c] + at[2] * first.mTexMatrix.m[2][c] +
               first.mTexMatrix.m[3][c];
    EXPECT_NEAR(q[0] / q[3], 0.5f, 1e-4f);
    EXPECT_NEAR(q[1] / q[3], 0.5f, 1e-4f);
    for (const uAdhesion::Triangle* t = u->getTriangleHead(); t; t = t->mpNext)
        for (const vector4& v : t->mVertex) EXPECT_NEAR(v.y, 0.0f, 1e-4f);
}

TEST(AdhesionDecals, VolumesWithoutExtentOrDepthProjectNothing) {
    // Each case spoils one value of the setup that projects correctly above, extent 1 and depth 4.
    // That setup also passes scratch 0, so 0 does not stand for an empty block; 51 is the value
    // too small for a triangle.
    struct Case {
        const char* what;
        float extent, depth;
        uint32_t scratch;
    } cases[] = {
        {"extent 0", 0.0f, 4.0f, 0},
        {"far at near", 1.0f, 1.0f, 0},
        {"far before near", 1.0f, 0.5f, 0},
        {"scratch below one triangle", 1.0f, 4.0f, 51},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new world and effect for each case, so no unit or triangle carries over from the one
        // before.
        Decal d(0, c.extent, c.depth, c.scratch);
        ASSERT_NE(d.o, nullptr);
        d.g->updateSynchroAdhesions();
        uSynchroAdhesion* u = d.unit();
        ASSERT_NE(u, nullptr);
        // The unit is still made when nothing can be projected; it just has every decal free and
        // an empty triangle list.
        EXPECT_EQ(u->getFreeDecalCount(), u->getDecalCapacity());
        EXPECT_EQ(listed(*u), 0u);
    }
}

TEST(AdhesionDecals, TheUnitEndsWithItsParticleAndIsRemadeWhenKilled) {
    Decal d(0, 1.0f, 4.0f);
    ASSERT_NE(d.o, nullptr);
    d.g->updateSynchroAdhesions();
    uSynchroAdhesion* u = d.unit();
    ASSERT_NE(u, nullptr);
    u->kill();
    d.g->updateSynchroAdhesions();
    // Compared by address, which works only while the killed unit still holds its memory. No step
    // of the unit system is run by the test in between.
    EXPECT_NE(d.unit(), u);
    ASSERT_NE(d.unit(), nullptr);
    // Kept before the particle is freed, because unit() reads through the particle. The unit is
    // only flagged for its end, so its flag can still be read afterwards.
    uSynchroAdhesion* v = d.unit();
    d.g->freeParticle(d.o);
    EXPECT_EQ(v->getBeFlag(), uint32_t(cUnit::BE_KILL));
}

TEST(AdhesionDecals, UpVectorsAndTheShortestArc) {
    vector3 up;
    for (uint32_t code : {0u, 3u}) {
        getAxisUpVector(up, code);
        EXPECT_EQ(up.z, 1.0f);
    }
    getAxisUpVector(up, 5);
    EXPECT_EQ(up.y, 1.0f);
    // The vector still holds y = 1 from code 5, so a sum of 0 shows that code 7 wrote over it.
    getAxisUpVector(up, 7);
    EXPECT_EQ(up.x + up.y + up.z, 0.0f);
    // Opposite axes: a half turn about A x e, e chosen by A's small parts.
    struct Case {
        vector3 a;
        vector3 k;
    } cases[] = {{{0, 1, 0, 0}, {0, 0, -1, 0}}, {{1, 0, 0, 0}, {0, 0, 1, 0}}, {{0.6f, 0.0f, 0.8f, 0}, {-0.8f, 0, 0.6f, 0}}};
    for (const Case& c : cases) {
        // Between opposite vectors the rotation axis is not determined, so one has to be chosen.
        // For A = (0.6, 0, 0.8) the expected axis is A x (0, 1, 0) = (-0.8, 0, 0.6), and w is 0
        // because the cosine of half of 180 degrees is 0.
        const quaternion q = shortestArc(c.a, {-c.a.x, -c.a.y, -c.a.z, 0.0f});
        EXPECT_NEAR(q.w, 0.0f, 1e-6f);
        EXPECT_NEAR(q.x, c.k.x, 1e-6f);
        EXPECT_NEAR(q.y, c.k.y, 1e-6f);
        EXPECT_NEAR(q.z, c.k.z, 1e-6f);
    }
    // A quarter turn from +Y to +X goes about Y x X = -Z. Half the angle is 45 degrees, so z is
    // minus the root of one half and w is plus the same.
    const quaternion q = shortestArc({0, 1, 0, 0}, {1, 0, 0, 0});
    EXPECT_NEAR(q.z, -std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(q.w, std::sqrt(0.5f), 1e-6f);
}

// ---- move type 24 ----

struct Wind {
    // Comes before the played effect for the same reason as in Decal: the units' system must be
    // there first and go last.
    FloorWorld world;
    Played p;
    cParticleGenerator* g = nullptr;
    Wind(uint8_t kind, uint8_t points)
        : p(oneParticle(24, [&](EflWriter& w, uint32_t b) { w.setGrassWindForm(b, kind, points, 0x30); }), 2,
            [](uEffect& fx) { fx.mPos = {1.0f, 2.0f, 3.0f, 0.0f}; },
            // No grass-wind resource is named: the units go without one.
            [](rEffectList& l) { l.getResourceSet(0)->mMissing = 0; }) {
        g = p.gen();
    }
    GrassWindParticle* particle() const { return g ? static_cast<GrassWindParticle*>(g->mpActiveHead) : nullptr; }
    // The data of a form lies directly behind the particle's record, mRecordSize bytes from its
    // start. particle() is not checked here, so a test must first see that it is not null.
    vector4* area() const { return reinterpret_cast<vector4*>(reinterpret_cast<uint8_t*>(particle()) + g->mRecordSize); }
};

TEST(GrassWindSources, ALineKeepsItsHistory) {
    Wind w(2, 4);
    ASSERT_NE(w.g, nullptr);
    // Each of the four points takes 48 bytes, three vectors of 16. Vectors 0 to 3 and 4 to 7 are
    // the two copies of the relative points, and 8 to 11 are the history.
    EXPECT_EQ(w.g->mStride, w.g->mRecordSize + 4 * 48);
    w.p.frame();
    GrassWindParticle* q = w.particle();
    ASSERT_NE(q, nullptr);
    EXPECT_NE(kxCast<uSynchroGrassWindLine>(q->mpUnit), nullptr);
    EXPECT_EQ(q->mWindGroup, 0x30u);
    EXPECT_EQ(w.world.onLine(30), 1u);
    // A copy, because the steps below write over both stored positions.
    const vector4 birth = q->mPos[q->newest()];
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(w.area()[i].x + w.area()[i].y + w.area()[i].z, 0.0f) << i;
    // Steps by hand: the particle moves 1 along x each time.
    for (uint32_t k = 1; k <= 3; ++k) {
        // Flipping both flags swaps the newest and the older slot. It must come before the
        // position is written, or the step would overwrite the current position instead of the
        // older one.
        q->mFlags ^= ParticleHeader::FLAG_NEWEST | ParticleHeader::FLAG_OLDER;
        q->mPos[q->newest()] = {birth.x + float(k), birth.y, birth.z, 1.0f};
        ASSERT_TRUE(w.g->updateGrassWindParticle(q));
        const vector4* history = w.area() + 8;
        for (uint32_t i = 0; i < 4; ++i) {
            // The history starts filled with the birth place and shifts by one entry a step. After
            // step 2 its offsets from birth are 2, 1, 0 and 0.
            const float want = i <= k ? birth.x + float(k - i) : birth.x;
            EXPECT_EQ(history[i].x, want) << "step " << k << " entry " << i;
            EXPECT_EQ(history[i].z, birth.z);
        }
        // Only the copy belonging to the newest slot is checked, since that slot changes with each
        // step.
        const vector4* rel = w.area() + size_t(q->newest()) * 4;
        EXPECT_EQ(rel[0].x, 0.0f);
        EXPECT_EQ(rel[1].x, -1.0f);
        // The last entry is still the birth place through all three steps, so relative to the
        // newest point it lies k behind: -1, -2, then -3.
        EXPECT_EQ(rel[3].x, k == 3 ? -3.0f : -float(k));
    }
}

TEST(GrassWindSources, FormsAndTheUnitsEnd) {
    {
        Wind w(1, 0);
        ASSERT_NE(w.g, nullptr);
        EXPECT_EQ(w.g->mStride, w.g->mRecordSize + sizeof(GrassWindDirectionRecord));
        w.p.frame();
        GrassWindParticle* q = w.particle();
        ASSERT_NE(q, nullptr);
        EXPECT_NE(kxCast<uSynchroGrassWindDirection>(q->mpUnit), nullptr);
        const auto* r = reinterpret_cast<const GrassWindDirectionRecord*>(w.area());
        const float l0 = std::sqrt(r->mDirection[0].x * r->mDirection[0].x + r->mDirection[0].y * r->mDirection[0].y +
                                   r->mDirection[0].z * r->mDirection[0].z);
        // The direction is stored either as zero or at unit length; any other length fails.
        EXPECT_TRUE(l0 == 0.0f || std::fabs(l0 - 1.0f) < 1e-5f);
        // Killed elsewhere: the next step ends the particle, not the unit again.
        cUnit* u = q->mpUnit;
        // Marks the unit dead without telling the particle. The update must return false, drop the
        // pointer and leave the flag at BE_DEAD instead of changing it to BE_KILL.
        u->setBeFlag(cUnit::BE_DEAD);
        EXPECT_FALSE(w.g->updateGrassWindParticle(q));
        EXPECT_EQ(q->mpUnit, nullptr);
        EXPECT_EQ(u->getBeFlag(), uint32_t(cUnit::BE_DEAD));
    }
    {
        // Each block closes its Wind before the next is made, so only one of these worlds exists
        // at a time.
        Wind w(0, 0);
        ASSERT_NE(w.g, nullptr);
        w.p.frame();
        GrassWindParticle* q = w.particle();
        ASSERT_NE(q, nullptr);
        // Saved first, because the particle can no longer be read once it is freed.
        cUnit* u = q->mpUnit;
        ASSERT_NE(kxCast<uSynchroGrassWindPoint>(u), nullptr);
        // The particle's end kills its unit.
        w.g->freeParticle(q);
        EXPECT_EQ(u->getBeFlag(), uint32_t(cUnit::BE_KILL));
    }
    {
        Wind w(5, 0);   // no such form: no unit, gone at its first step
        ASSERT_NE(w.g, nullptr);
        w.p.frame();
        // The particle may already be gone after this frame, so finding none is accepted; if it is
        // there, it must have no unit.
        if (GrassWindParticle* q = w.particle()) {
            EXPECT_EQ(q->mpUnit, nullptr);
        }
        w.p.frame();
        w.p.frame();
        EXPECT_EQ(w.world.onLine(30), 0u);
    }
}

} // namespace adhesiontest
