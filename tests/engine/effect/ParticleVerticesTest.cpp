// The particle vertex formats and writers against an independent script:
// packed primitive vertices, quad strips through the recorder, ribbon
// strips and line pairs into the GPU context's streams, line colours,
// widths and coordinates, texture rectangles and the path helpers.
#include "engine/effect/draw/ParticleDrawFrame.h"
#include "engine/effect/particle/ParticleDrawHelpers.h"
#include "engine/effect/particle/ParticleVertices.h"
#include "engine/effect/system/sGpuParticle.h"
#include "engine/render/cDraw.h"
#include "engine/render/cPrim.h"
#include "engine/scene/sPrimitive.h"
#include "tests/engine/effect/GpuParticleFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace particlevertextest {

// Replays cases from one golden include and compares what the particle vertex code writes with the
// stored words, indices and coordinates. The case structs give the include's rows their layout,
// and the tables below hold those rows. Tests that need the recorder or the GPU context run in the
// PvRecorder fixture, whose frames supply the draw context; the plain tests call the writers on
// local arrays. Within a context, prepare has to come before any append, and the section counts
// and cursors then carry on from one call to the next.
struct PvVertexIn {
    float pos[3];
    uint32_t colour;
    float u, v;
    uint32_t alpha, flip;
    float normal[3], tangent[3];
};
// The eight words are the whole 32-byte packed vertex when normals are written. Without normals
// only words 0 to 5 apply, since the test works out the last two from its fill pattern and p8.
struct PvPackCase {
    PvVertexIn in;
    uint32_t p16, p8;
    uint32_t words[8];
};
struct PvCorner {
    float x, y, z, u, v;
};
// A strip has 2 s + 4 vertices, so ten entries are enough for the largest accepted s, 3.
struct PvQuadCase {
    uint32_t s;
    PvCorner corners[4];
    PvCorner strip[10];
};
struct PvRibbonPoint {
    float pos[3];
    uint32_t colour, alpha;
    float width;
    uint32_t byte27;
};
// Sized for five points: two vertices of eight words a point make 80 words, and a ribbon that
// follows another takes 2 n + 2 = 12 indices.
struct PvRibbonCase {
    uint32_t n;
    uint16_t rect[4];
    PvRibbonPoint points[5];
    uint32_t words[80];
    int32_t indices[12];
};
// bound2 and taperBound2 are the expected results of scaling bound and taperBound from n points to
// k. The arrays hold 16 points, which is the upper limit for k.
struct PvLineCase {
    uint32_t n, k, mode, bound, taperMode, taperBound, c0, c1;
    float a, b;
    uint32_t bound2, taperBound2;
    uint32_t colours[16];
    float widths[16];
};
struct PvRectCase {
    int16_t rect[4];
    uint32_t flags;
    float plain[4][2], turned[4][2], line[5][2];
};
struct PvLengthCase {
    uint32_t aspect;
    float width;
    uint32_t n;
    float points[6][3];
    float u[6];
};
struct PvPathCase {
    float d, s, result;
};

// The same include is read once for each table, and the macro defined around it selects the rows.
// The macro is undefined straight afterwards so that the next include does not pull these rows in
// as well.
const PvPackCase kPvPack[] = {
#define PACK_CASES
#include "tests/engine/effect/particle_vertices_golden.inc"
#undef PACK_CASES
};
const PvQuadCase kPvQuads[] = {
#define QUAD_CASES
#include "tests/engine/effect/particle_vertices_golden.inc"
#undef QUAD_CASES
};
const PvRibbonCase kPvRibbons[] = {
#define RIBBON_CASES
#include "tests/engine/effect/particle_vertices_golden.inc"
#undef RIBBON_CASES
};
const PvLineCase kPvLines[] = {
#define LINE_CASES
#include "tests/engine/effect/particle_vertices_golden.inc"
#undef LINE_CASES
};
const PvRectCase kPvRects[] = {
#define RECT_CASES
#include "tests/engine/effect/particle_vertices_golden.inc"
#undef RECT_CASES
};
const PvLengthCase kPvLengths[] = {
#define LENGTH_CASES
#include "tests/engine/effect/particle_vertices_golden.inc"
#undef LENGTH_CASES
};
const PvPathCase kPvPaths[] = {
#define PATH_CASES
#include "tests/engine/effect/particle_vertices_golden.inc"
#undef PATH_CASES
};

// Starts from a zeroed vertex, so fields the script does not give are 0. The alpha is cut to 16
// bits and the flip to 8.
ParticleVertex pvVertex(const PvVertexIn& in) {
    ParticleVertex v{};
    std::memcpy(v.mPos, in.pos, sizeof v.mPos);
    v.mColor = in.colour;
    v.mU = in.u, v.mV = in.v;
    v.mAlpha = uint16_t(in.alpha);
    v.mFlip = uint8_t(in.flip);
    for (int i = 0; i < 3; ++i) v.mNormal[i] = in.normal[i], v.mTangent[i] = in.tangent[i];
    return v;
}

TEST(ParticleVertexFormats, PackedVerticesAgainstTheScript) {
    for (const PvPackCase& c : kPvPack) {
        PackedPrimVertex out;
        // The fill pattern makes a byte that packing leaves alone show up as 0xAB instead of
        // passing by chance as zero.
        std::memset(&out, 0xAB, sizeof out);
        packPrimVertex(pvVertex(c.in), out, uint16_t(c.p16), uint8_t(c.p8), true);
        uint32_t words[8];
        std::memcpy(words, &out, sizeof words);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(words[i], c.words[i]) << "word " << i << " of p16 " << c.p16;
        // Without normals bytes 24-30 keep what they held.
        std::memset(&out, 0xAB, sizeof out);
        packPrimVertex(pvVertex(c.in), out, uint16_t(c.p16), uint8_t(c.p8), false);
        std::memcpy(words, &out, sizeof words);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(words[i], c.words[i]) << "word " << i;
        EXPECT_EQ(words[6], 0xABABABABu);
        // Byte 31 still takes p8 while the three bytes below it keep the fill: p8 = 0x7E gives
        // 0x7EABABAB.
        EXPECT_EQ(words[7], 0xABABABu | c.p8 << 24);
    }
}

struct PvRecorder : GpuParticles {
    std::unique_ptr<sPrimitive> primitives;
    void onEnter() override {
        GpuParticles::onEnter();
        primitives = std::make_unique<sPrimitive>(0x400000, 0x100000);
    }
    void TearDown() override {
        // The recorders go before the base fixture tears down what it set up in onEnter, the
        // reverse of the order of creation.
        primitives.reset();
        GpuParticles::TearDown();
    }
    // The commands recorder 0 takes while body runs in one frame.
    std::vector<PrimCommand> record(const std::function<void(cPrim&)>& body) {
        // Commands are copied by value, but their vertex and table pointers still lead to the
        // original memory. The tests therefore read them before recording another frame and while
        // primitives is alive.
        std::vector<PrimCommand> out;
        frame([&](cDraw& d) {
            primitives->beginFrame();
            EXPECT_EQ(primitives->pushTag(&d, nullptr, false, 0), 0u);
            cPrim& r = *primitives->getRecorder(0);
            r.setDrawContext(&d);   // command memory for the extra-block tables
            body(r);
            // The top tag holds the commands body added, so it is copied out before popTag takes
            // it off the list.
            const PrimTag& tag = r.mpTagList->top();
            for (uint32_t i = 0; i < tag.mCount; ++i) out.push_back(tag.mpCommands[i]);
            r.popTag();
        });
        return out;
    }
};

TEST_F(PvRecorder, QuadStripsAgainstTheScript) {
    const uint32_t key[2] = {0x3FFFFFFFu, 0x00000100u};
    for (const PvQuadCase& c : kPvQuads) {
        SCOPED_TRACE(c.s);
        // The first four entries are the quad's corners; the others start at zero.
        ParticleVertex v[14] = {};
        for (int i = 0; i < 4; ++i) {
            v[i].mPos[0] = c.corners[i].x, v[i].mPos[1] = c.corners[i].y, v[i].mPos[2] = c.corners[i].z;
            v[i].mU = c.corners[i].u, v[i].mV = c.corners[i].v;
        }
        // Colour and alpha go into all fourteen entries, so the checks on the packed strip do not
        // depend on which entries its vertices are built from.
        for (ParticleVertex& s : v) s.mColor = 0xFF336699u, s.mAlpha = 0x1234;
        uint32_t tex = 0, sort = 0;
        const std::vector<PrimCommand> cmds = record([&](cPrim& r) {
            r.mTexHandle = 0x2A5;
            r.mPass = 3;
            r.mOwnerKey = 0x1ABC;
            tex = r.mTexHandle;
            // The expected sort key comes from the recorder itself, and must be taken after the
            // pass and owner key are set.
            sort = r.sortKey(1234);
            EXPECT_EQ(submitQuadStrip(&r, v, key, 0x55AA, 1234, 0x7E, false, c.s), QuadStrip::Recorded);
        });
        ASSERT_EQ(cmds.size(), 1u);
        const PrimCommand& k = cmds[0];
        // For s = 1 this means 6 vertices and 8 indices: the index count is two above the vertex
        // count for every s.
        EXPECT_EQ(k.mVertexCount, 2 * c.s + 4);
        EXPECT_EQ(k.mIndexCount, 2 * c.s + 6);
        // The recorder's texture handle and pass replace bits of the caller's first key word, and
        // the other bits survive. With handle 0x2A5 and pass 3, 0x3FFFFFFF becomes 0x3EA5FFE3.
        EXPECT_EQ(k.mMaterial, (0x3FFFFFFFu & ~0x03FF001Cu) | tex << 16 | 3u);
        EXPECT_EQ(k.mState, key[1]);
        EXPECT_EQ(k.mSortKey, sort);
        EXPECT_EQ(k.mpConstants, nullptr);
        const auto* out = reinterpret_cast<const PackedPrimVertex*>(k.mpVertices);
        for (uint32_t i = 0; i < 2 * c.s + 4; ++i) {
            const PvCorner& e = c.strip[i];
            EXPECT_FLOAT_EQ(out[i].mPos[0], e.x) << "vertex " << i;
            EXPECT_FLOAT_EQ(out[i].mPos[1], e.y) << "vertex " << i;
            EXPECT_FLOAT_EQ(out[i].mPos[2], e.z) << "vertex " << i;
            // Coordinates are fixed point with 4096 steps to 1.0, so 0.5 is 2048. Going through
            // int32_t lets a negative value wrap into 16 bits, -0.25 becoming 64512. One step of
            // rounding is allowed.
            EXPECT_NEAR(out[i].mU, uint16_t(int32_t(e.u * 4096.0f)), 1) << "vertex " << i;
            EXPECT_NEAR(out[i].mV, uint16_t(int32_t(e.v * 4096.0f)), 1) << "vertex " << i;
            EXPECT_EQ(out[i].mColor, 0xFF336699u);
            EXPECT_EQ(out[i].mParam16, 0x55AA);
            // The alpha 0x1234 comes out with bit 15 set as well; these vertices have mFlip 0.
            EXPECT_EQ(out[i].mAlpha, 0x9234);
            EXPECT_EQ(out[i].mParam8, 0x7E);
        }
    }
}

TEST_F(PvRecorder, QuadStripKeysTablesAndAFullList) {
    ParticleVertex v[14] = {};
    for (int i = 0; i < 4; ++i) v[i].mPos[0] = float(i), v[i].mPos[2] = -5.0f;
    // Bit 0x80 in the second key word asks for the extra-block table, which then appears as the
    // command's mpConstants.
    const uint32_t plain[2] = {0, 0}, tabled[2] = {0, 0x80};
    uint32_t used = 0, dropped = 0, autoKey = 0;
    std::vector<PrimCommand> cmds = record([&](cPrim& r) {
        r.mPass = 1;
        EXPECT_EQ(submitQuadStrip(&r, v, plain, 0, 0, 0, true, 4), QuadStrip::Skipped);   // s past 3
        EXPECT_EQ(submitQuadStrip(&r, v, plain, 0, -1, 0, true, 0), QuadStrip::Skipped);   // a negative key
        // A depth key that is too large is clamped, not masked: 40000 is stored as 32766, where
        // keeping its low 15 bits would have given 7232. The value 32767 is special and takes the
        // depth from the first vertex's position instead.
        EXPECT_EQ(submitQuadStrip(&r, v, plain, 0, 40000, 0, true, 0), QuadStrip::Recorded);
        EXPECT_EQ(submitQuadStrip(&r, v, plain, 0, 32767, 0, true, 0), QuadStrip::Recorded);
        autoKey = uint32_t(std::min(r.getDepthSortKey(v[0].mPos), 32766));
        // A table is placed once and shared until a slot changes.
        EXPECT_EQ(submitQuadStrip(&r, v, tabled, 0, 5, 0, true, 1), QuadStrip::Recorded);
        EXPECT_EQ(submitQuadStrip(&r, v, tabled, 0, 5, 0, true, 1), QuadStrip::Recorded);
        // The recorder's own address serves as a recognisable slot value, looked up in the new
        // table at the end. Raising mBlocksChanged goes with the slot change and leads the next
        // tabled strip to place a fresh table.
        r.mpExtraSlots[cPrim::SLOT_COLOUR] = &r;
        r.mBlocksChanged = true;
        EXPECT_EQ(submitQuadStrip(&r, v, tabled, 0, 5, 0, true, 1), QuadStrip::Recorded);
        // A full list takes no vertex space and counts the drop.
        r.mpTagList->mTagSize = r.mpTagList->mTotal;
        // Read after the list has been made full, so that vertex space taken by the refused strip
        // would show as a difference.
        used = r.mpBuffer->mUsed, dropped = r.mDroppedPrims;
        EXPECT_EQ(submitQuadStrip(&r, v, plain, 0, 5, 0, true, 3), QuadStrip::Full);
        EXPECT_EQ(r.mpBuffer->mUsed, used);
        EXPECT_EQ(r.mDroppedPrims, dropped + 1);
    });
    // Two plain strips and three tabled ones were recorded. The skipped calls and the full one
    // leave no command, so the indices below count recorded strips, not calls.
    ASSERT_EQ(cmds.size(), 5u);
    EXPECT_EQ((cmds[0].mSortKey >> 12) & 0x7FFF, 32766u);
    EXPECT_EQ((cmds[1].mSortKey >> 12) & 0x7FFF, autoKey);
    ASSERT_NE(cmds[2].mpConstants, nullptr);
    EXPECT_EQ(cmds[3].mpConstants, cmds[2].mpConstants);
    ASSERT_NE(cmds[4].mpConstants, nullptr);
    EXPECT_NE(cmds[4].mpConstants, cmds[2].mpConstants);
    EXPECT_EQ(static_cast<const void* const*>(cmds[4].mpConstants)[cPrim::SLOT_COLOUR], primitives->getRecorder(0));
}

TEST_F(PvRecorder, RibbonStripsAgainstTheScript) {
    sGpuParticle::Context* c = gpu->createContext(sGpuParticle::KIND_STRIP, 64);
    ASSERT_NE(c, nullptr);
    frame([&](cDraw& d) {
        ASSERT_EQ(c->prepare(&d), sGpuParticle::RESULT_OK);
        sGpuParticle::StripSection* st = c->strip(&d);
        ASSERT_NE(st, nullptr);
        // The start addresses are saved before anything is written. Each ribbon is then found by
        // the running counts vWords and iCount, not by the section's cursors.
        const uint8_t* vertices = st->mpSection->mpVertexCursor;
        const uint8_t* indices = st->mpSection->mpIndexCursor;
        uint32_t vWords = 0, iCount = 0;
        // One point is no strip.
        const RibbonPoint lone{};
        EXPECT_EQ(reserveParticleVertexSpace(c, &d, &lone, 1, kPvRibbons[0].rect), RIBBON_OK);
        EXPECT_EQ(st->mVertexCount, 0u);
        for (const PvRibbonCase& r : kPvRibbons) {
            RibbonPoint pts[5] = {};
            for (uint32_t i = 0; i < r.n; ++i) {
                std::memcpy(pts[i].mPos, r.points[i].pos, 12);
                pts[i].mColor = r.points[i].colour;
                pts[i].mAlpha = uint16_t(r.points[i].alpha);
                pts[i].mWidth = r.points[i].width;
                pts[i].mByte27 = uint8_t(r.points[i].byte27);
            }
            ASSERT_EQ(reserveParticleVertexSpace(c, &d, pts, r.n, r.rect), RIBBON_OK);
            for (uint32_t i = 0; i < 16 * r.n; ++i) {
                uint32_t w;
                std::memcpy(&w, vertices + 4 * (vWords + i), 4);
                EXPECT_EQ(w, r.words[i]) << "ribbon of " << r.n << " vertex " << i / 8 << " word " << i % 8;
            }
            vWords += 16 * r.n;
            // The first ribbon in the section takes 2 n + 1 indices and later ones 2 n + 2: two
            // points need 5 at first and 6 afterwards. The golden rows depend on this, so their
            // order in the table matters.
            const uint32_t idx = 2 * r.n + (iCount ? 2 : 1);
            for (uint32_t i = 0; i < idx; ++i) {
                uint16_t k;
                std::memcpy(&k, indices + 2 * (iCount + i), 2);
                EXPECT_EQ(k, uint16_t(r.indices[i])) << "ribbon of " << r.n << " index " << i;
            }
            iCount += idx;
        }
        EXPECT_EQ(st->mVertexCount, vWords / 8);
        EXPECT_EQ(st->mIndexCount, iCount);
        EXPECT_EQ(st->mpSection->mCount, 3u);
        // The index check asks for 2 n + 2: exactly 2 n + 1 free is refused.
        RibbonPoint two[2] = {};
        st->mIndexCapacity = st->mIndexCount + 5;
        EXPECT_EQ(reserveParticleVertexSpace(c, &d, two, 2, kPvRibbons[0].rect), RIBBON_INDICES_FULL);
        st->mIndexCapacity = st->mIndexCount + 6;
        // The indices now just suffice for two points, so the refusal can come only from the
        // vertices: 3 are free where 2 n = 4 are needed.
        st->mVertexCapacity = st->mVertexCount + 3;
        EXPECT_EQ(reserveParticleVertexSpace(c, &d, two, 2, kPvRibbons[0].rect), RIBBON_VERTICES_FULL);
        st->mVertexCapacity = st->mVertexCount + 4;
        EXPECT_EQ(reserveParticleVertexSpace(c, &d, two, 2, kPvRibbons[0].rect), RIBBON_OK);
        // One more than before: neither refused call was counted, only the one that fitted.
        EXPECT_EQ(st->mpSection->mCount, 4u);
    });
    gpu->destroyContext(c);
}

TEST_F(PvRecorder, LinePairsUntilTheListIsFull) {
    // The capacity counts pairs, so two appends fit and the third is refused.
    sGpuParticle::Context* c = gpu->createContext(sGpuParticle::KIND_LINE, 2);
    ASSERT_NE(c, nullptr);
    uint8_t a[32], b[32];
    // Two patterns with no value in common, 0 to 31 and 100 to 131, so swapped or misplaced
    // vertices cannot compare equal.
    for (int i = 0; i < 32; ++i) a[i] = uint8_t(i), b[i] = uint8_t(100 + i);
    frame([&](cDraw& d) {
        EXPECT_EQ(appendLineVertexPair(c, &d, a, b), 1u);   // not prepared: no room
        ASSERT_EQ(c->prepare(&d), sGpuParticle::RESULT_OK);
        const uint8_t* at = c->section(&d)->mpVertexCursor;
        EXPECT_EQ(appendLineVertexPair(c, &d, a, b), 0u);
        EXPECT_EQ(appendLineVertexPair(c, &d, b, a), 0u);
        EXPECT_EQ(appendLineVertexPair(c, &d, a, a), 1u);
        EXPECT_EQ(c->section(&d)->mCount, 2u);
        // Two pairs of two 32-byte vertices are 128 bytes. The refused third pair must not move
        // the cursor.
        EXPECT_EQ(c->section(&d)->mpVertexCursor, at + 128);
        EXPECT_EQ(std::memcmp(at, a, 32), 0);
        EXPECT_EQ(std::memcmp(at + 32, b, 32), 0);
        EXPECT_EQ(std::memcmp(at + 64, b, 32), 0);
    });
    gpu->destroyContext(c);
}

TEST(ParticleVertexWriters, LineColoursAndWidthsAgainstTheScript) {
    for (const PvLineCase& c : kPvLines) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " k " << c.k << " mode " << c.mode);
        // The bounds are given for the n source points but the writers work on k built points, so
        // both are scaled before being passed on.
        const uint32_t b2 = scaleLineBound(c.bound, c.k, c.n), t2 = scaleLineBound(c.taperBound, c.k, c.n);
        EXPECT_EQ(b2, c.bound2);
        EXPECT_EQ(t2, c.taperBound2);
        ParticleVertex v[16] = {};
        RibbonPoint r[16] = {};
        writeLineColours(v, c.k, c.c0, c.c1, c.mode, b2, 0x4321);
        writeLineWidths(v, c.k, c.a, c.b, c.taperMode, t2);
        writeRibbonColours(r, c.k, c.c0, c.c1, c.mode, b2, 0x4321);
        writeRibbonWidths(r, c.k, c.a, c.b, c.taperMode, t2);
        for (uint32_t j = 0; j < c.k; ++j) {
            EXPECT_EQ(v[j].mColor, c.colours[j]) << "point " << j;
            EXPECT_EQ(r[j].mColor, c.colours[j]) << "point " << j;
            EXPECT_EQ(v[j].mAlpha, 0x4321);
            // The ribbon writer stores the alpha with bit 15 already set, turning 0x4321 into
            // 0xC321, while the line writer above keeps it as given.
            EXPECT_EQ(r[j].mAlpha, 0xC321);
            EXPECT_FLOAT_EQ(v[j].mWidth, c.widths[j]) << "point " << j;
            EXPECT_FLOAT_EQ(r[j].mWidth, c.widths[j]) << "point " << j;
        }
        // With k = 16 the entry after the last point would lie outside the array, so the check is
        // made only for shorter lines.
        if (c.k < 16) {
            EXPECT_EQ(v[c.k].mColor, 0u);   // nothing past the count
        }
    }
    // Bound 4 of 5 points built into 13 is 12.
    EXPECT_EQ(scaleLineBound(4, 13, 5), 12u);
    ParticleVertex none{};
    // A count of zero must write nothing, not even the first vertex; the colours 1 and 2 would
    // show up in the zeroed one.
    writeLineColours(&none, 0, 1, 2, 1, 0, 1);
    writeLengthUvs(&none, 0, 256, 1.0f);
    EXPECT_EQ(none.mColor, 0u);
    EXPECT_EQ(none.mV, 0.0f);
}

TEST(ParticleVertexWriters, RectanglesLinesAndLengthsAgainstTheScript) {
    // Reciprocals of a 128 by 256 texture. Being powers of two they are exact in float, which
    // suits the exact comparisons below.
    const float iw = 1.0f / 128.0f, ih = 1.0f / 256.0f;
    for (const PvRectCase& c : kPvRects) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " at " << c.rect[0]);
        float uv[4][2];
        EXPECT_FALSE(patternRectUvs(c.rect, iw, ih, c.flags, false, uv));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(uv[i][0], c.plain[i][0]) << i;
            EXPECT_EQ(uv[i][1], c.plain[i][1]) << i;
        }
        // The return value says whether the turn was applied: it needs both the caller's
        // permission and flag 0x1000. The call above, without permission, must return false
        // whatever the flags.
        EXPECT_EQ(patternRectUvs(c.rect, iw, ih, c.flags, true, uv), (c.flags & 0x1000) != 0);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(uv[i][0], c.turned[i][0]) << i;
            EXPECT_EQ(uv[i][1], c.turned[i][1]) << i;
        }
        ParticleVertex v[5] = {};
        fillLineUvRange(v, 5, c.rect, iw, ih, c.flags);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(v[i].mU, c.line[i][0]) << "vertex " << i;
            EXPECT_EQ(v[i].mV, c.line[i][1]) << "vertex " << i;
        }
    }
    for (const PvLengthCase& c : kPvLengths) {
        SCOPED_TRACE(c.aspect);
        ParticleVertex v[6] = {};
        for (uint32_t i = 0; i < c.n; ++i) std::memcpy(v[i].mPos, c.points[i], 12);
        writeLengthUvs(v, c.n, c.aspect, c.width);
        for (uint32_t i = 0; i < c.n; ++i) {
            EXPECT_FLOAT_EQ(v[i].mU, c.u[i]) << "vertex " << i;
            // The running coordinate is capped at 255, however long the line is for its width.
            EXPECT_LE(v[i].mU, 255.0f);
            EXPECT_EQ(v[i].mV, 1.0f);
        }
    }
}

TEST(ParticleDrawHelpers, PathsRangesOffsetsAndSegments) {
    // Running lengths along a path. The repeated 2.5 makes a segment of no length, which a search
    // must get past without dividing by zero.
    const float table[5] = {1.0f, 2.5f, 2.5f, 6.0f, 10.0f};
    for (const PvPathCase& c : kPvPaths)
        EXPECT_FLOAT_EQ(findPathSegment(table, 5, c.d, c.s), c.result) << "d " << c.d << " from " << c.s;
    // The length is the last entry the path's segments use; none is 0.
    EXPECT_EQ(getPathLength(table, 1, 5, true), 10.0f);
    EXPECT_EQ(getPathLength(table, 2, 3, false), 6.0f);
    EXPECT_EQ(getPathLength(table, 0, 5, true), 0.0f);
    EXPECT_EQ(getPathLength(table, 4, 1, false), 0.0f);
    EXPECT_EQ(getPathLength(table, 4, 0, true), 0.0f);

    // The low end sits in bits 12 to 21 and the span in bits 22 to 31; the result is the random
    // number modulo span + 1, plus the low end. Span 3 and low end 5 with 10 give 10 % 4 + 5 = 7.
    // A span of 0 always gives the low end, and the largest fields give 1023 + 1023 = 2046.
    EXPECT_EQ(pickPackedRange(0x00005000u, 12345), 5u);
    EXPECT_EQ(pickPackedRange(0x00C05000u | (3u << 22), 10), 10 % 4 + 5u);
    EXPECT_EQ(pickPackedRange(0xFFFFF000u, 0xFFFFFFFFu), 0xFFFFFFFFu % 1024 + 1023u);

    // Values outside -1 to 1 are moved by 2, so -1.25 becomes 0.75 and 1.5 becomes -0.5. Values
    // inside stay, as does -1 itself.
    EXPECT_EQ(wrapParticleUv(-1.25f), 0.75f);
    EXPECT_EQ(wrapParticleUv(1.5f), -0.5f);
    EXPECT_EQ(wrapParticleUv(0.75f), 0.75f);
    EXPECT_EQ(wrapParticleUv(-1.0f), -1.0f);
    ParticleUvList list{};
    // The list holds four pairs. The fifth and sixth are dropped and do not overwrite the last,
    // which keeps 3.
    for (int i = 0; i < 6; ++i) appendParticleUv(list, float(i), -float(i));
    EXPECT_EQ(list.mCount, 4u);
    EXPECT_EQ(list.mPair[3][0], 3.0f);

    // Segment step 1 of 0.25 along edges A and B; alpha weights 256 to 0 on A.
    ParticleSegment seg{};
    const float pts[4][3] = {{0, 0, 0}, {0, 4, 0}, {8, 0, 0}, {8, 4, 8}};
    for (int i = 0; i < 4; ++i) std::memcpy(seg.mPoint[i], pts[i], 12);
    uint8_t v[4][64] = {};
    for (auto& e : v) e[15] = 200;
    // Entries 0 and 1 lie on the two edges at 0.25, entries 2 and 3 at the next step, 0.5. Edge A
    // runs from point 0 to point 2 and edge B from 1 to 3, so entry 0 has x = 2 and entry 3 is (4,
    // 4, 4). The weights follow the same pairing and scale the alpha in byte 15.
    lerpParticleVertexPair(v, seg, {{256, 128, 0, 128}}, 1, 0.25f);
    float p[3];
    std::memcpy(p, v[0], 12);
    EXPECT_EQ(p[0], 2.0f);
    std::memcpy(p, v[3], 12);
    EXPECT_EQ(p[0], 4.0f);
    EXPECT_EQ(p[1], 4.0f);
    EXPECT_EQ(p[2], 4.0f);
    EXPECT_EQ(v[0][15], 200 * 192 >> 8);   // 256 + ((0 - 256) x 64 >> 8)
    EXPECT_EQ(v[1][15], 100);
    EXPECT_EQ(v[2][15], 200 * 128 >> 8);
    uint8_t w[3][32] = {};
    for (auto& e : w) e[15] = 255, e[14] = 7;
    // Scales byte 15 of the first two vertices: 255 x 128 >> 8 is 127. The third vertex and the
    // neighbouring byte 14 must stay as they were.
    scaleVertexAlpha32(w, 2, 128);
    EXPECT_EQ(w[0][15], 127);
    EXPECT_EQ(w[1][15], 127);
    EXPECT_EQ(w[2][15], 255);
    EXPECT_EQ(w[0][14], 7);

    const vector4 rec[3] = {{9, 9, 9, 9}, {0, 0, 0, 0}, {4, 8, 12, 16}};
    const vector4 at = lerpVector4Pair(rec, 1, 0.25f);
    EXPECT_EQ(at.x, 1.0f);
    EXPECT_EQ(at.w, 4.0f);
    // Index 0 blends the same two records in the opposite direction, from 4 towards 0, giving 3.
    // The nines in the first record take no part in either result.
    EXPECT_EQ(lerpVector4Pair(rec, 0, 0.25f).x, 3.0f);

    // The distance ramp: near0 and far0 give 0, exactly near1 gives 1.
    ParticleViewFade f{};
    f.mFlags = ParticleViewFade::FLAG_DISTANCE;
    // The fade rises from 1 to 3 and falls from 10 to 20. Distance 2 gives (2 - 1) / (3 - 1) =
    // 0.5, and 15 gives (20 - 15) / (20 - 10) = 0.5.
    f.mNearStart = 1, f.mNearFull = 3, f.mFarFull = 10, f.mFarEnd = 20;
    EXPECT_EQ(computeDistanceFade(f, 1.0f), 0.0f);
    EXPECT_EQ(computeDistanceFade(f, 2.0f), 0.5f);
    EXPECT_EQ(computeDistanceFade(f, 3.0f), 1.0f);
    EXPECT_EQ(computeDistanceFade(f, 15.0f), 0.5f);
    EXPECT_EQ(computeDistanceFade(f, 20.0f), 0.0f);
    // A zero emitter direction is used as it is: 90 degrees.
    f.mFullAngle = 1.0f, f.mZeroAngle = 2.0f;
    // The fade falls from 1 at an angle of 1 radian to 0 at 2. The zero vector has a dot product
    // of 0, whose arc cosine is 1.5708, so the result is about 0.429.
    EXPECT_NEAR(computeAngleFade(f, {0, 0, 1, 0}, {0, 0, 0, 0}), 1.0f - (1.5707964f - 1.0f), 1e-6f);
}

} // namespace particlevertextest
