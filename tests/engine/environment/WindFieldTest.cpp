// The wind fields: membrane and shallow-water grids stepped by frame time
// against an independent script (generators, logistic values, cells and
// samples), the stepping rules as a table, the grid's mapping and limits,
// and the global grass wind that passes a field on.
#include "engine/app/sMain.h"
#include "engine/app/sUnit.h"
#include "engine/collision/KxRandom.h"
#include "engine/core/KxPropertyList.h"
#include "engine/environment/uGrassWind.h"
#include "engine/environment/uWind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>

namespace {
#include "WindGolden.inc"

vector3 wfv(const float* p) { return {p[0], p[1], p[2], 0.0f}; }

// Counts the field steps a move runs.
struct CountingWind : uWind {
    // Raised once per updateField call, so a test can take its value before and after a move and
    // get the steps of that move alone.
    unsigned steps = 0;
    void updateField() override {
        ++steps;
        // The base step must still run: the tests compare the field it leaves, not just the count.
        uWind::updateField();
    }
};
// The same counter over the shallow-water model. It needs its own struct because the base call
// must reach uShallowWind::updateField, not uWind's.
struct CountingShallowWind : uShallowWind {
    unsigned steps = 0;
    void updateField() override {
        ++steps;
        uShallowWind::updateField();
    }
};

// The winds take their frame time from sMain, so one exists before a test body runs and outlives
// the winds the body declares. The tests also reseed or advance the global generator, so its state
// is copied when the fixture is built and put back at the end, which keeps one test's draws out of
// the next.
struct WindField : testing::Test {
    std::unique_ptr<sMain> main;
    KxRandom saved = gRandom;
    void SetUp() override {
        main = std::make_unique<sMain>();
        // One time unit a frame, so with an interval of 0.5 each move runs one step and a test can
        // count moves as steps.
        main->mDeltaTime = 1.0f;
    }
    void TearDown() override {
        main.reset();
        gRandom = saved;
    }
};

// Copies one scripted case into a wind. All settings go in before start(), so the grid size,
// pitch, base and generators are those of the case when the wind is set up.
void setUpFromCase(uWind& w, const WindCase& c) {
    w.mIteratorX = c.nx;
    w.mIteratorZ = c.nz;
    w.mGridPitch = c.pitch;
    w.mBasePos = wfv(c.base);
    w.mBaseScale = c.scale;
    w.mUpdateInterval = c.interval;
    w.mRecoveriable = c.recov;
    for (int i = 0; i < 4; ++i) {
        const WindGen& s = c.gens[i];
        uWind::WindGenerator& g = w.mWindGenerator[i];
        g.mBeFlag = s.on;
        g.mGeneratorType = s.type;
        g.mMaxForce = s.force;
        g.mForceRandomRatio = s.ratio;
        g.mForceBiasRatio = s.bias;
        g.mLogisticCoef = s.coef;
        g.mLogisticTime = s.time;
        g.mLocalPlane = {{s.n[0], s.n[1], s.n[2]}, s.d};
        g.mLocalSphere = {{s.c[0], s.c[1], s.c[2]}, s.r};
    }
    w.start();
}

// Part absolute, part relative: an expected 0 allows 2e-5, and a depth of 50 allows 2e-5 x 51,
// about 0.001.
float wfTol(float expected) { return 2e-5f * (1.0f + std::fabs(expected)); }

TEST_F(WindField, FieldsAfterTheirStepsFollowTheScript) {
    for (const WindCase& c : kWindCases) {
        std::unique_ptr<uWind> w;
        // The counter belongs to the two test structs and not to uWind, so its address is kept
        // before the object is handed over as a plain uWind. It is valid only while w holds that
        // object.
        unsigned* steps;
        if (c.shallow) {
            auto* s = new CountingShallowWind;
            steps = &s->steps;
            w.reset(s);
        } else {
            auto* s = new CountingWind;
            steps = &s->steps;
            w.reset(s);
        }
        setUpFromCase(*w, c);
        // Set after start(), so the case's state is the one the first move sees, whatever happened
        // during the set-up.
        gRandom.x = c.state[0], gRandom.y = c.state[1], gRandom.z = c.state[2], gRandom.w = c.state[3];
        main->mDeltaTime = c.dt;
        for (unsigned i = 0; i < c.frames; ++i) w->move();
        EXPECT_EQ(*steps, c.steps) << c.name;
        EXPECT_NEAR(w->getTimeAccumulator(), c.acc, 1e-5f) << c.name;
        for (int g = 0; g < 4; ++g) {
            EXPECT_FLOAT_EQ(w->mWindGenerator[g].mLogisticVal, c.after[g].val) << c.name << ", generator " << g;
            EXPECT_FLOAT_EQ(w->mWindGenerator[g].mCurrentForce, c.after[g].cur) << c.name << ", generator " << g;
            EXPECT_EQ(w->mWindGenerator[g].mStepCount, c.after[g].count) << c.name << ", generator " << g;
        }
        // An assertion that stops the test, because the cell indices below are used on the buffers
        // directly.
        ASSERT_EQ(w->getCellCount(), c.nx * c.nz) << c.name;
        for (unsigned k = 0; k < c.cellCount; ++k) {
            const WindCell& e = c.cells[k];
            const vector3& v = w->getFieldOutput()[e.index];
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR((&v.x)[j], e.v[j], wfTol(e.v[j])) << c.name << ", cell " << e.index << ", axis " << j;
            if (c.shallow) {
                // The cast holds because c.shallow is also what chose the shallow object above.
                const auto& s = static_cast<const uShallowWind&>(*w);
                EXPECT_NEAR(s.getDepth(e.index), e.depth, wfTol(e.depth)) << c.name << ", cell " << e.index;
                EXPECT_NEAR(s.getU(e.index), e.u, wfTol(e.u)) << c.name << ", cell " << e.index;
                EXPECT_NEAR(s.getV(e.index), e.vz, wfTol(e.vz)) << c.name << ", cell " << e.index;
            }
        }
        for (unsigned k = 0; k < c.sampleCount; ++k) {
            const WindSample& s = c.samples[k];
            // Cells test the stored field; samples test what a reader gets at a position, through
            // getWind.
            const vector3 got = w->getWind(wfv(s.p));
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR((&got.x)[j], s.w[j], wfTol(s.w[j])) << c.name << ", sample " << k << ", axis " << j;
            EXPECT_EQ(got.w, 0.0f);
        }
    }
}

// A step is due when the gathered time is greater than the interval, not equal to it. With
// interval 2 and frames of 1 the sums are 1, 2, 3, so frame 3 steps. Without recovery the sum then
// returns to 0. With recovery only the interval is taken off: 3 - 2 leaves 1, and the next step
// comes two frames later.
TEST_F(WindField, SteppingFollowsIntervalRecoveryAndFrameTime) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Row {
        const char* name;
        float interval;
        bool recov;
        float dt;
        unsigned frames;
        const char* stepsPerFrame;   // one digit per frame
        float acc;
    };
    // The 7.0 frame with recovery goes 7, 5, 3, 1: three steps and 1 left over. The 100.0 frame
    // stops after eight steps and its remainder is cleared, so the second frame again gives eight
    // and not more. An interval of 0 still needs time to pass, since 0 is not greater than 0.
    const Row rows[] = {
        {"every third frame", 2.0f, false, 1.0f, 9, "001001001", 0.0f},
        {"caught up: then every second", 2.0f, true, 1.0f, 9, "001010101", 1.0f},
        {"a 7.0 frame catches up three", 2.0f, true, 7.0f, 1, "3", 1.0f},
        {"a 7.0 frame without recovery", 2.0f, false, 7.0f, 2, "11", 0.0f},
        {"at most eight, the rest dropped", 2.0f, true, 100.0f, 2, "88", 0.0f},
        {"an interval of 0", 0.0f, false, 1.0f, 3, "111", 0.0f},
        {"an interval of 0, recovering", 0.0f, true, 1.0f, 3, "111", 0.0f},
        {"a negative interval, recovering", -1.0f, true, 0.5f, 2, "11", 0.0f},
        {"a NaN interval", kNaN, true, 1.0f, 2, "11", 0.0f},
        {"an endless interval", kInf, true, 1.0f, 2, "11", 0.0f},
        {"no time passes", 0.0f, true, 0.0f, 3, "000", 0.0f},
        {"a NaN frame time is not gathered", 2.0f, true, kNaN, 3, "000", 0.0f},
        {"an endless frame time is not gathered", 2.0f, true, kInf, 2, "00", 0.0f},
    };
    for (const Row& r : rows) {
        // A new wind for each row, so no gathered time or step count carries over.
        CountingWind w;
        w.mIteratorX = w.mIteratorZ = 4;
        w.mUpdateInterval = r.interval;
        w.mRecoveriable = r.recov;
        w.start();
        main->mDeltaTime = r.dt;
        for (unsigned f = 0; f < r.frames; ++f) {
            const unsigned before = w.steps;
            w.move();
            EXPECT_EQ(w.steps - before, unsigned(r.stepsPerFrame[f] - '0')) << r.name << ", frame " << f + 1;
        }
        // Compared exactly: the frame times and intervals used here are sums and differences that
        // a float holds without rounding.
        EXPECT_EQ(w.getTimeAccumulator(), r.acc) << r.name;
        // Rows with a NaN or endless frame time are left out; a NaN would not compare equal even
        // to itself.
        if (std::isfinite(r.dt)) {
            EXPECT_EQ(w.mWindDeltaTime, r.dt) << r.name;
        }
    }
}

TEST_F(WindField, GeneratorsFireByTheirTimeAndTheLogisticMap) {
    CountingWind w;
    // One generator alone, so the count, value and force read below can come from no other.
    for (auto& g : w.mWindGenerator) g.mBeFlag = false;
    uWind::WindGenerator& g = w.mWindGenerator[3];
    g.mBeFlag = true;
    g.mMaxForce = 2.0f;
    w.mIteratorX = w.mIteratorZ = 3;
    w.mUpdateInterval = 0.5f;
    w.start();
    for (int step = 1; step <= 34; ++step) {
        w.move();
        // The count runs 1 to 16 and goes back to 0 on the 17th step, when the generator fires;
        // the second firing at 34 shows that the period repeats.
        const bool fired = step == 17 || step == 34;
        EXPECT_EQ(g.mStepCount, fired ? 0u : unsigned(step % 17)) << "step " << step;
        if (step == 17) {
            // One turn of the logistic map x' = c x (1 - x) from the starting 0.01: 3.9 x 0.01 x
            // 0.99 = 0.03861. The force is that value times mMaxForce, 0.07722.
            EXPECT_NEAR(g.mLogisticVal, 0.03861f, 1e-6f);
            EXPECT_NEAR(g.mCurrentForce, 2.0f * 0.03861f, 1e-6f);
        }
        if (step < 17) {
            EXPECT_EQ(g.mLogisticVal, 0.01f);
        }
    }
    // The plane (0, 0, 1) at distance 0 reaches every cell with z up to 1.
    bool pushed = false;
    // Either buffer counts, as a push may still wait in the impulses or already have reached the
    // field.
    for (unsigned i = 0; i < w.getCellCount(); ++i) pushed = pushed || w.getImpulseBuffer()[i].z != 0.0f ||
                                                             w.getFieldOutput()[i].z != 0.0f;
    EXPECT_TRUE(pushed);
}

TEST_F(WindField, AFieldSteppedOffTheUpdateThreadLeavesTheProgramsGeneratorAlone) {
    uWind w;
    w.mUpdateInterval = 0.5f;
    w.mIteratorX = w.mIteratorZ = 8;
    w.mWindGenerator[3].mBeFlag = true;   // the plane z = 0 strikes half the cells
    // A time of 0 makes the generators fire on each step, so five moves are enough to need random
    // numbers.
    for (auto& g : w.mWindGenerator) g.mLogisticTime = 0;
    w.start();
    const KxRandom before = gRandom;
    // Start the job threads: from then on the main system tells its own thread from others.
    main->addJob(nullptr, +[](void*) {});
    // The job itself does nothing; running it is what brings the threads up.
    main->runJobs(sMain::JOB_PLAIN);
    std::thread other([&] {
        for (int i = 0; i < 5; ++i) w.move();
    });
    // Joined before the generator and the field are read, so nothing here races with the moves.
    other.join();
    EXPECT_EQ(gRandom.w, before.w);
    // Without this check an unchanged gRandom would prove little: it could also mean that no
    // generator fired.
    bool struck = false;
    for (unsigned i = 0; i < w.getCellCount(); ++i) struck = struck || w.getFieldOutput()[i].z != 0.0f;
    EXPECT_TRUE(struck);
    w.move();   // on this thread, the program's generator moves
    EXPECT_NE(gRandom.w, before.w);
}

// A cell index is row times mIteratorX plus column, with rows along Z. (-195, -185) is column 0,
// row 1, so 40; the last cell is 39 x 40 + 39 = 1599. Outside positions give -1, and so do heights
// beyond 100000 and values that are no number.
TEST_F(WindField, TheGridMapsPositionsAndRefusesWhatLiesOutside) {
    uWind w;   // 40 x 40 cells of 10 around the origin
    w.start();
    EXPECT_EQ(w.getCellIndex({-200.0f, 0, -200.0f, 0}), 0);
    EXPECT_EQ(w.getCellIndex({-195.0f, 0, -185.0f, 0}), 40);
    EXPECT_EQ(w.getCellIndex({199.99f, 0, 199.99f, 0}), 1599);
    // Column 40 does not exist; taken as an index it would name the first cell of the next row.
    EXPECT_EQ(w.getCellIndex({200.0f, 0, 0, 0}), -1) << "the upper X edge is outside";
    EXPECT_EQ(w.getCellIndex({-200.1f, 0, 0, 0}), -1);
    EXPECT_EQ(w.getCellIndex({0, 100000.0f, 0, 0}), w.getCellIndex({0, 0, 0, 0}));
    EXPECT_EQ(w.getCellIndex({0, 100001.0f, 0, 0}), -1);
    EXPECT_EQ(w.getCellIndex({0, std::numeric_limits<float>::quiet_NaN(), 0, 0}), -1);
    EXPECT_EQ(w.getCellIndex({std::numeric_limits<float>::infinity(), 0, 0, 0}), -1);
    // Positions are divided by the base scale first.
    const int64_t unscaled = w.getCellIndex({10, 0, 10, 0});
    w.mBaseScale = 2.0f;
    EXPECT_EQ(w.getCellIndex({20, 0, 20, 0}), unscaled);
    w.mBaseScale = 1.0f;
    for (const float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        // One setting is spoiled at a time and put back before the next, so each -1 has a single
        // cause.
        w.mBaseScale = bad;
        EXPECT_EQ(w.getCellIndex({10, 0, 10, 0}), -1) << "base scale " << bad;
        w.mBaseScale = 1.0f;
        w.mGridPitch = bad;
        EXPECT_EQ(w.getCellIndex({10, 0, 10, 0}), -1) << "pitch " << bad;
        w.mGridPitch = 10.0f;
    }
    // A shift moves the base and the origin, not the bounds: the lowest
    // part of the rectangle now lies before the first cell (truncation
    // toward zero still gives the first cell within one pitch of it).
    const vector3 shift = {15, 0, 0, 0};
    // The message carries the address of the shift as an integer, so the vector has to live until
    // the call returns.
    w.notify(reinterpret_cast<uintptr_t>(&shift), 0);
    EXPECT_EQ(w.mBasePos.x, 15.0f);
    EXPECT_EQ(w.getBounds().minpos.x, -200.0f);
    // The origin is now at x = -185, so -199 lies 1.4 pitches before it and the column truncates
    // to -1. Row 5 would then give 5 x 40 - 1 = 199, a valid index for the wrong row, so the
    // column must be tested before the index is formed.
    EXPECT_EQ(w.getCellIndex({-199.0f, 0, -150.0f, 0}), -1) << "not the last cell of the row before";
    // Half a pitch before the origin: -0.5 truncates to column 0.
    EXPECT_EQ(w.getCellIndex({-190.0f, 0, -200.0f, 0}), 0);
    EXPECT_EQ(w.getCellIndex({-184.0f, 0, -200.0f, 0}), 0);
    EXPECT_EQ(w.getCellIndex({-175.0f, 0, -200.0f, 0}), 1);
    EXPECT_NEAR(w.getCellCentre(0).x, -180.0f, 1e-4f);
    // Setting the base through its property moves the bounds as well.
    KxPropertyList list;
    w.createPropertyList(&list);
    const vector3 base = {100, 0, 0, 0};
    list.findByName("mBasePos")->setVector3(base);
    EXPECT_EQ(w.getBounds().minpos.x, -100.0f);
    // The generators' world positions are brought up to date by the same property, without another
    // start().
    EXPECT_EQ(w.mWindGenerator[2].mWorldCentre.x, 280.0f);
}

TEST_F(WindField, ResizingClearsTheFieldAndHugeGridsHaveNoCells) {
    uWind w;
    w.mIteratorX = w.mIteratorZ = 8;
    w.mUpdateInterval = 0.5f;
    for (auto& g : w.mWindGenerator) g.mLogisticTime = 0;
    w.mWindGenerator[3].mBeFlag = true;   // the plane z = 0 pushes half the grid
    w.start();
    for (int i = 0; i < 4; ++i) w.move();
    bool any = false;
    for (unsigned i = 0; i < w.getCellCount(); ++i) any = any || w.getFieldOutput()[i].z != 0.0f;
    // The field must hold something first, or the zeros after the resize would show nothing.
    ASSERT_TRUE(any);
    KxPropertyList list;
    w.createPropertyList(&list);
    // The property resizes the grid at once: 9 x 8 = 72 cells, with no start() in between.
    list.findByName("mIteratorX")->setU32(9);
    ASSERT_EQ(w.getCellCount(), 72u);
    for (unsigned i = 0; i < w.getCellCount(); ++i) {
        EXPECT_EQ(w.getFieldOutput()[i].z, 0.0f);
        EXPECT_EQ(w.getImpulseBuffer()[i].z, 0.0f);
    }
    // 1025 x 1024 cells are too many; 65537 x 65536 would wrap to 65536 in 32 bits.
    for (const uint32_t z : {1024u, 65536u}) {
        w.mIteratorX = z == 1024u ? 1025u : 65537u;
        w.mIteratorZ = z;
        w.start();
        EXPECT_EQ(w.getCellCount(), 0u);
        EXPECT_EQ(w.getWind({0, 0, 0, 0}).x, 0.0f);
        // A move over a grid without cells must simply return.
        w.move();
    }
    w.mIteratorX = 0;
    w.mIteratorZ = 5;
    w.start();
    EXPECT_EQ(w.getCellIndex({0, 0, 0, 0}), -1);
}

TEST_F(WindField, TheShallowModelRestsUntilAnImpulseAndHoldsItsBorder) {
    CountingShallowWind w;
    w.mIteratorX = 12;
    w.mIteratorZ = 10;
    w.mUpdateInterval = 0.5f;
    // Only the sphere below the grid, first firing on the third step.
    w.mWindGenerator[0].mBeFlag = w.mWindGenerator[1].mBeFlag = false;
    // The centre lies 10 below the grid plane, so the sphere still cuts it and its push has a part
    // along the plane.
    w.mWindGenerator[2].mLocalSphere = {{0.0f, -10.0f, 0.0f}, 30.0f};
    w.start();
    EXPECT_EQ(w.getReferenceLevel(), 50.0f);
    // Two steps, one short of the first firing, so the water must still be exactly at its
    // reference level.
    for (int i = 0; i < 2; ++i) w.move();
    for (unsigned c = 0; c < w.getCellCount(); ++c) {
        EXPECT_EQ(w.getDepth(c), 50.0f);
        EXPECT_EQ(w.getFieldOutput()[c].x, 0.0f);
    }
    // Only the steady bias: outward from the sphere's centre.
    const vector3 at = {35.0f, 0.0f, 5.0f, 0.0f};
    // The position is about 36.7 from the centre, sqrt(35^2 + 10^2 + 5^2), outside the radius of
    // 30. The bias of length 0.2 is expected there all the same. It is added when sampling, as the
    // field itself is still zero.
    const vector3 only = w.getWind(at);
    EXPECT_GT(only.x, 0.0f);
    EXPECT_NEAR(std::sqrt(only.x * only.x + only.y * only.y + only.z * only.z), 0.2f, 1e-5f);
    for (int i = 0; i < 6; ++i) w.move();
    // The sphere raised the middle; the flow runs outward from it.
    const uint32_t mid = 5 * 12 + 6;
    EXPECT_GT(w.getDepth(mid), 50.0f);
    EXPECT_GT(w.getU(5 * 12 + 8), 0.0f);
    EXPECT_LT(w.getU(5 * 12 + 4), 0.0f);
    // The ring one cell in from the edge is held at the reference level: columns 1 and 10 here,
    // rows 1 and 8 below, even while the middle is raised.
    for (unsigned r = 0; r < 10; ++r)
        for (const unsigned c : {1u, 10u}) EXPECT_EQ(w.getDepth(r * 12 + c), 50.0f) << r << ", " << c;
    for (unsigned c = 0; c < 12; ++c)
        for (const unsigned r : {1u, 8u}) EXPECT_EQ(w.getDepth(r * 12 + c), 50.0f) << r << ", " << c;
    // A new size restarts the model.
    w.setIteratorX(11);
    for (unsigned c = 0; c < w.getCellCount(); ++c) {
        EXPECT_EQ(w.getDepth(c), 50.0f);
        EXPECT_EQ(w.getU(c), 0.0f);
        EXPECT_EQ(w.getV(c), 0.0f);
    }
    // Fewer than three rows: no interior, only the bias.
    w.setIteratorZ(2);
    // Eight steps go past the third, where the generator first fired above, so a field that still
    // moved would change the length of 0.2.
    for (int i = 0; i < 8; ++i) w.move();
    const vector3 b = w.getWind(at);
    EXPECT_NEAR(std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z), 0.2f, 1e-5f);
}

TEST_F(WindField, TheGlobalGrassWindPassesTheFieldOnAndForgetsItsEnd) {
    sUnit units(4, 32);
    auto* field = new uWind;
    // The manager takes both units, which is why they are made with new and not deleted here.
    ASSERT_TRUE(units.addUnit(0, field, nullptr));
    field->mUpdateInterval = 0.5f;
    field->start();
    auto* global = new uGrassWindGlobal;
    ASSERT_TRUE(units.addUnit(1, global, nullptr));
    const vector3 at = {150.0f, 0.0f, 10.0f, 0.0f};
    // getWind and getWindDirection write into the vector they are given and also return it, so
    // both forms are used below.
    vector4 w{}, d{};
    EXPECT_EQ(global->getWind(w, at).x, 0.0f) << "no field, no wind";
    EXPECT_EQ(global->getWindDirection(d, at).y, 0.0f);
    global->mpWind = field;
    for (int i = 0; i < 20; ++i) field->move();
    const vector3 expect = field->getWind(at);
    global->getWind(w, at);
    EXPECT_EQ(w.x, expect.x);
    EXPECT_EQ(w.y, expect.y);
    EXPECT_EQ(w.z, expect.z);
    EXPECT_EQ(w.w, 0.0f);
    global->getWindDirection(d, at);
    EXPECT_NEAR(d.x * d.x + d.y * d.y + d.z * d.z, 1.0f, 1e-5f);
    // The direction is the wind divided by its length, so multiplying by the length must give the
    // wind back.
    EXPECT_NEAR(d.x * std::sqrt(expect.x * expect.x + expect.y * expect.y + expect.z * expect.z), expect.x, 1e-4f);
    aabb box = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    global->getAABB(box);
    EXPECT_EQ(box.minpos.y, 2.0f);
    // The field ends; the global wind forgets it in its next move, before
    // the manager frees it.
    field->kill();
    // Called by hand before units.update(), so that the pointer is dropped while the killed field
    // still exists.
    global->move();
    EXPECT_EQ(global->mpWind, nullptr);
    EXPECT_EQ(global->getWind(w, at).x, 0.0f);
    // These updates let the manager finish with the killed field, and must not trip over the
    // global wind that once pointed to it.
    for (int i = 0; i < 4; ++i) units.update();
    units.reset();
}

TEST_F(WindField, PropertiesListTheGroupAndTheGenerators) {
    uWind w;
    KxPropertyList list;
    w.createPropertyList(&list);
    for (const char* name : {"mRecoveriable", "mGridPitch", "mIteratorX", "mIteratorZ", "mBasePos", "mBaseScale",
                             "mDumpingCoef", "mUpdateInterval", "mWindGenerator"})
        EXPECT_NE(list.findByName(name), nullptr) << name;
    list.findByName("mGridPitch")->setF32(5.0f);
    // 40 cells of 5 span 200, so the bounds reach 100 on each side of the base; the property has
    // recomputed them without a start().
    EXPECT_EQ(w.getBounds().maxpos.x, 100.0f);
    uWind::WindGenerator& g = w.mWindGenerator[1];
    KxPropertyList gl;
    g.createPropertyList(&gl);
    w.start();
    const vector3 n = {0, 2, 0, 0};
    gl.findByName("mLocalPlane.normal")->setVector3(n);
    gl.findByName("mLocalPlane.dist")->setF32(3.0f);
    // d = dist x |n|^2 - n . base: the plane y = 3 scaled by the normal's length.
    EXPECT_EQ(g.mWorldNormal.y, 2.0f);
    // 3 x 2^2 = 12, with nothing taken off because the base is at the origin. The normal is kept
    // at its given length and not made a unit vector.
    EXPECT_EQ(g.mWorldDist, 12.0f);
    gl.findByName("mLocalSphere.r")->setF32(7.0f);
    EXPECT_EQ(g.mWorldRadius, 7.0f);
}

} // namespace

// A drift or field gone to no number puts every sample position at the
// grid's first cell: nothing past the grid is read, and the depths stay
// numbers.
TEST_F(WindField, SamplePositionsThatAreNoNumberStayInTheGrid) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // Infinity and -1e30 are as bad as NaN here: converting a float to an integer type that cannot
    // hold it is undefined in C++, so such positions must be dealt with before a cell index is
    // formed.
    for (const float drift : {kNaN, std::numeric_limits<float>::infinity(), -1e30f}) {
        uShallowWind w;
        w.mIteratorX = 9;
        w.mIteratorZ = 7;
        w.mUpdateInterval = 0.5f;
        w.mDriftU = drift;
        w.mDriftV = drift;
        w.start();
        // Twelve steps, so a bad value let in by one step has time to spread through the depths.
        for (int i = 0; i < 12; ++i) w.move();
        for (uint32_t c = 0; c < w.getCellCount(); ++c) EXPECT_TRUE(std::isfinite(w.getDepth(c))) << drift << ", cell " << c;
    }
}
