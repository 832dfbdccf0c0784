// The wave-sum water: heights, vertex heights, greys and texture
// coordinates after a few steps against golden_wavesum.py (defaults, all
// twelve waves, seeded waves across scales with counts out of range and
// small grids), the flat surface, the index list, the settings that build
// nothing, the time guards, the sine saturation and the drawer's texture.
#include "engine/render/rTexture.h"
#include "engine/scenefx/uSimWaterForView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace wavesum {

// Drives uSimWaterForView from recorded settings and compares its output bit for bit, then checks
// its edge cases directly. Floats travel as their 32-bit patterns: asF() turns a recorded word
// into an input and bits() turns a result back into a word, so a difference in the last bit
// already fails. setUp() copies a case into the object and calls reset(), after which step() runs
// the recorded number of times. The later tests build their own object and change single members,
// so they do not depend on each other.
struct WaveSet {
    int32_t x, z;
    uint32_t amp, perid, lamda, timeMul, theta;
};
struct WaveSumCase {
    const char* name;
    uint32_t xsub;
    int32_t counts[3];
    uint32_t steps;
    uint32_t delta, posy;
    bool uv;
    WaveSet waves[12];
    // Room for 34 vertices a side, which is 33 subdivisions. The comparison reads (xsub + 1)
    // squared entries, so a case with a larger xsub needs larger arrays here.
    int16_t h[34 * 34];
    uint32_t y[34 * 34];
    uint8_t grey[34 * 34];
    uint32_t uvw[2 * 34 * 34];
};
#include "tests/engine/scenefx/wavesum_golden.inc"

float asF(uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}
uint32_t bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

void setWave(uSimWaterForView::cWaveBase& w, const WaveSet& s) {
    w.setAmplitude(asF(s.amp));
    w.setPerid(asF(s.perid));
    w.mTimeMul = asF(s.timeMul);
    w.x = s.x, w.z = s.z;
    // The theta word is used only where the wave is a cWaveLiner; for other waves the cast gives
    // null and the word is ignored.
    if (auto* l = dynamic_cast<uSimWaterForView::cWaveLiner*>(&w)) l->mTheta = asF(s.theta);
    w.setLamda(asF(s.lamda));
}

// The twelve waves are stored as four for mCircle, four for mLiner and four for mLiner4. All are
// filled whatever the counts say, and the counts go in unclamped, so the object itself has to cope
// with values out of range.
void setUp(uSimWaterForView& u, const WaveSumCase& c) {
    u.mXsubdivision = u.mZsubdivision = c.xsub;
    u.mPos.y = asF(c.posy);
    u.mFlgUpdateUV = c.uv;
    for (uint32_t k = 0; k < 4; ++k) {
        setWave(u.mCircle[k], c.waves[k]);
        setWave(u.mLiner[k], c.waves[4 + k]);
        setWave(u.mLiner4[k], c.waves[8 + k]);
    }
    u.mWaveCircleNum = c.counts[0], u.mWaveLinerNum = c.counts[1], u.mWaveLiner4Num = c.counts[2];
    // The subdivisions must be set before this call, because the grid is built from them here.
    u.reset();
}

TEST(WaveSum, StepsFollowTheTable) {
    for (const WaveSumCase* cp : kWaveSumCases) {
        const WaveSumCase& c = *cp;
        uSimWaterForView u;
        setUp(u, c);
        for (uint32_t s = 0; s < c.steps; ++s) u.step(asF(c.delta));
        const uint32_t n = (c.xsub + 1) * (c.xsub + 1);
        ASSERT_EQ(u.mGridNum, n) << c.name;
        uint32_t bad = 0;
        // Only height mismatches are counted, so a broken case stops after five of them instead of
        // printing every vertex.
        for (uint32_t o = 0; o < n && bad < 5; ++o) {
            const WaterVertex& v = u.getVertices()[o];
            const std::string at = std::string(c.name) + " entry " + std::to_string(o);
            bad += u.getHeights()[o] != c.h[o];
            EXPECT_EQ(u.getHeights()[o], c.h[o]) << at;
            EXPECT_EQ(bits(v.pos[1]), c.y[o]) << at;
            EXPECT_EQ(v.color[0], float(c.grey[o]) / 255.0f) << at;
            EXPECT_EQ(v.color[3], 1.0f) << at;
            if (c.uv) {
                EXPECT_EQ(bits(v.uv[0]), c.uvw[2 * o]) << at;
                EXPECT_EQ(bits(v.uv[1]), c.uvw[2 * o + 1]) << at;
            }
        }
    }
}

TEST(WaveSum, NoWavesLeaveAFlatGreySurfaceAtTheLift) {
    uSimWaterForView u;
    u.mPos.y = 12.25f;
    u.mWaveCircleNum = u.mWaveLinerNum = u.mWaveLiner4Num = 0;
    // No reset() comes before this: the step alone has to pick up the changed lift and wave
    // counts. 12.25 has an exact float form, so plain equality is enough.
    u.step(1.0f);
    for (uint32_t o = 0; o < u.mGridNum; ++o) {
        EXPECT_EQ(u.getHeights()[o], 0);
        EXPECT_EQ(u.getVertices()[o].pos[1], 12.25f);
        EXPECT_EQ(u.getVertices()[o].color[1], 128.0f / 255.0f);
    }
}

TEST(WaveSum, DefaultGridDrawsItsInnerCells) {
    uSimWaterForView u;
    EXPECT_EQ(u.mTotalVertexNum, 33u * 33u);
    EXPECT_EQ(u.mTotalIndexNum, 5400u);
    const uint16_t* idx = u.getIndices();
    // The first inner cell, then every index stays off the outer ring.
    const uint16_t first[6] = {34, 67, 35, 35, 67, 68};
    // With 33 vertices a row, 34 is row 1, column 1 and 67 is the vertex one row further. The two
    // triangles share the edge from 67 to 35. The total of 5400 is 30 x 30 inner cells of 6
    // indices.
    for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(idx[k], first[k]);
    for (uint32_t k = 0; k < u.mTotalIndexNum; ++k) {
        const uint32_t i = idx[k] / 33, j = idx[k] % 33;
        ASSERT_TRUE(i >= 1 && i <= 31 && j >= 1 && j <= 31) << k;
    }
    u.move();
    ASSERT_TRUE(u.mpSimpleDraw);
    EXPECT_EQ(u.mpSimpleDraw->mMaxNum, 5400u);
    EXPECT_EQ(u.mWidth, 33u);
    EXPECT_EQ(u.mDepthMinus1VID, int32_t(33 * 33 - 33));
}

TEST(WaveSum, SettingsThatCannotBeDrawnBuildNothing) {
    struct Row {
        uint32_t x, z;
        bool built;
    };
    // A grid needs at least 3 cells each way to have an inner one, so 3 x 3 gives 6 indices. 255 x
    // 255 has 65536 vertices, the most a 16-bit index can reach; 256 x 255 has 65792. 65535 x 0
    // also has 65536 vertices but no inner cell, and the vertex count of the last row does not fit
    // in 32 bits.
    const Row rows[] = {{0, 32, false}, {2, 32, false}, {32, 1, false}, {3, 3, true},
                        {255, 255, true}, {256, 255, false}, {65535, 0, false}, {4000000000u, 3, false}};
    for (const Row& r : rows) {
        uSimWaterForView u;
        u.mXsubdivision = r.x, u.mZsubdivision = r.z;
        u.reset();
        const std::string what = std::to_string(r.x) + " x " + std::to_string(r.z);
        EXPECT_EQ(u.getVertices() != nullptr, r.built) << what;
        EXPECT_EQ(u.mTotalIndexNum, r.built ? (r.x - 2) * (r.z - 2) * 6 : 0u) << what;
        // The calls of a normal frame have to work without any vertices too, and draw() has to
        // accept a null context.
        u.step(1.0f);
        u.move();
        EXPECT_EQ(u.mpSimpleDraw->mMaxNum, u.mTotalIndexNum) << what;
        u.draw(nullptr);
    }
}

TEST(WaveSum, TimeGuards) {
    uSimWaterForView u;
    uSimWaterForView::cWaveLiner& w = u.mLiner[0];
    // A frame delta of 0 advances nothing.
    w.advance(0.0f);
    EXPECT_EQ(w.mTime, 0.0f);
    // A larger delta gives a smaller step: 2 adds 0.375 here, while the delta of 1 used below adds
    // 0.75.
    w.advance(2.0f);
    EXPECT_EQ(w.mTime, 0.375f);
    // Zero wavelength or period keeps the old ones.
    w.setLamda(0.0f);
    w.setPerid(0.0f);
    EXPECT_EQ(w.mLamda, 3.0f);
    EXPECT_EQ(w.mPerid, 37.0f);
    EXPECT_EQ(w.mPeridInv, 1.0f / 37.0f);
    // Days of running: the time is taken back by whole periods and still moves.
    const double P = 37.0 * 4096.0 / double(651.8986f);
    // P is about 232.5, so the time starts near 1.16 million, where neighbouring floats lie 0.125
    // apart. The rounding is at most 0.0625, about 0.0003 of a period, which the tolerance of 1e-3
    // below covers.
    w.mTime = float(P * 5000.25);
    w.advance(1.0f);
    EXPECT_LT(std::fabs(w.mTime), P * 1024.0);
    // Taking away whole periods must keep the phase: it starts at a quarter period and gains only
    // this one step.
    EXPECT_NEAR(std::fmod(double(w.mTime) / P, 1.0), 0.25 + 0.75 / P, 1e-3);   // the step of 0.75 kept
    const float before = w.mTime;
    w.advance(1.0f);
    EXPECT_NE(w.mTime, before);
    // "Step reset" restarts every wave.
    u.mCircle[3].mTime = 5.0f, u.mLiner4[2].mTime = -1.0f;
    u.stepReset();
    EXPECT_EQ(u.mCircle[3].mTime, 0.0f);
    EXPECT_EQ(u.mLiner4[2].mTime, 0.0f);
}

TEST(WaveSum, SineEntriesSaturate) {
    uSimWaterForView::cWaveLiner w;
    w.setAmplitude(1.0f);
    int lo = 0, hi = 0;
    for (int16_t s : w.mSine) lo = std::min<int>(lo, s), hi = std::max<int>(hi, s);
    EXPECT_EQ(hi, 15);
    EXPECT_EQ(lo, -15);
    // The peak is 15 for an amplitude of 1, so 5000 would need about 75000, beyond 16 bits.
    // Entries 1024 and 3072 are the crest and the trough, and they must stop at the limits instead
    // of wrapping to the other sign.
    w.setAmplitude(5000.0f);
    EXPECT_EQ(w.mSine[1024], 32767);
    EXPECT_EQ(w.mSine[3072], -32768);
    EXPECT_EQ(w.mSine[0], 0);
}

TEST(WaveSum, CircleAttenuation) {
    uSimWaterForView u;
    const uSimWaterForView::cWaveCircle& c = u.mCircle[0];   // at (4, -5)
    EXPECT_EQ(c.mpDistance[0], std::sqrt(41.0f) / 100.0f);
    u.mCircle[1].x = 0, u.mCircle[1].z = 0;
    // Moving a wave does not by itself refresh its tables, so they are rebuilt before being read.
    u.mCircle[1].makeTable();
    const float* a = u.mCircle[1].mpAttenuation;
    // The values fit one over the square root of the distance in cells: 4 cells along the row give
    // 1/2 and 16 rows down give 1/4. At the centre, where that would divide by zero, the factor is
    // 1.
    EXPECT_EQ(a[0], 1.0f);
    EXPECT_EQ(a[4], 0.5f);
    EXPECT_EQ(a[16 * u.mWidth], 0.25f);
}

TEST(WaveSum, DrawerTexture) {
    auto* t = new rTexture;
    const int32_t refs = t->getRefCount();
    cSimWaterDraw d;
    d.setTex(0, t);
    EXPECT_EQ(t->getRefCount(), refs + 1);
    t->release();   // the drawer's is the only reference now
    d.setTex(0, t);   // under the sanitizers a release first would free it here
    ASSERT_EQ(d.getTex(0), t);
    EXPECT_EQ(t->getRefCount(), refs);
    // This extra reference keeps t alive after the slot is dropped, so that its count can still be
    // read.
    t->addRef();
    d.resizeTex(0);   // dropped slots give their reference back
    EXPECT_EQ(d.getTex(0), nullptr);
    EXPECT_EQ(t->getRefCount(), refs);
    t->release();
}

} // namespace wavesum
