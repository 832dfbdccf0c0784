// Decal units: the clipper's fan and the fold against golden_decal.py,
// the pools and their free stacks, the setters' defaults and bounds, the
// draw list's grouping, the 32-byte vertices the draw queues, and the
// synchro form following its target.
#include "engine/render/cDraw.h"
#include "engine/render/cPrim.h"
#include "engine/scene/sPrimitive.h"
#include "engine/scenefx/uAdhesion.h"
#include "tests/engine/render/RenderFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace decaltest {

// Drives uAdhesion through its whole working order: allocBuffers makes the pools, allocDecal hands
// out an index, the setters fill that record, and clipTriangle cuts a triangle into a fan that
// joins the unit's linked draw list. The clip, fold and pool tests read that list or the records
// directly, so they need no device. DecalDraw adds a recording frame and a primitive system, and
// inspects the commands and vertices that draw queues. Expected geometry comes from the included
// tables, which the small helpers turn into matrices and points.
struct DecalClipCase {
    const char* name;
    float m[16];
    // Three corners of x, y, z each, so corner i starts at tri + 3 * i.
    float tri[9];
    float n[3];
    float t[3];
    uint32_t count;
    // Room for 16 corners of x, y, z, of which the first count are meaningful.
    float points[48];
};
// One fold: a plane as normal and distance, the neighbouring surface's normal, the point to fold
// and where it must land.
struct DecalFoldCase {
    const char* name;
    float plane[4];
    float nb[3];
    float p[3];
    float out[3];
};
#include "decal_golden.inc"

// Copies sixteen floats as they lie, so a table has to hold its matrix in the memory order of m.m.
matrix44 matrixOf(const float* f) {
    matrix44 m;
    std::memcpy(m.m, f, sizeof m.m);
    return m;
}

vector4 pointOf(const float* f) { return {f[0], f[1], f[2], 1.0f}; }

// An unknown name records a failure but does not stop the test, so callers compare the returned
// name with ASSERT_STREQ before using the numbers. The fallback relies on the table holding
// "inside".
const DecalClipCase& caseNamed(const char* name) {
    for (const DecalClipCase& c : kDecalClipCases)
        if (std::strcmp(c.name, name) == 0) return c;
    ADD_FAILURE() << "no case " << name;
    return caseNamed("inside");
}

// The pointers lead into the unit's own pool, in list order, so they can be compared with each
// other and turned back into indices.
std::vector<const uAdhesion::Triangle*> listOf(const uAdhesion& u) {
    std::vector<const uAdhesion::Triangle*> out;
    for (const uAdhesion::Triangle* t = u.getTriangleHead(); t; t = t->mpNext) out.push_back(t);
    return out;
}

TEST(DecalClip, FansMatchTheScript) {
    for (const DecalClipCase& c : kDecalClipCases) {
        SCOPED_TRACE(c.name);
        uAdhesion u;
        ASSERT_TRUE(u.allocBuffers(1, 64));
        const int32_t d = u.allocDecal();
        ASSERT_EQ(d, 0);
        const vector3 N = {c.n[0], c.n[1], c.n[2], 0.0f};
        // The largest absolute coordinate sets both the push along the normal and the tolerance,
        // because float error grows with the size of the input. Coordinates up to 100 give a push
        // of 1 and a tolerance of about 0.02.
        float scale = 0.0f;
        for (float v : c.tri) scale = std::fmax(scale, std::fabs(v));
        const float push = 0.01f * scale;
        const float tol = 2e-4f * scale + 1e-6f;
        // True is expected for every case, also one with fewer than three corners left: an empty
        // cut is a success, and false is kept for a bad index or a lack of room.
        EXPECT_TRUE(u.clipTriangle(d, matrixOf(c.m), pointOf(c.tri), pointOf(c.tri + 3), pointOf(c.tri + 6), N, push));
        const auto list = listOf(u);
        // A polygon of n corners splits into n - 2 triangles, so six corners give four. The test
        // for three keeps the unsigned subtraction from wrapping.
        const uint32_t fans = c.count >= 3 ? c.count - 2 : 0;
        ASSERT_EQ(list.size(), fans);
        if (!fans) continue;
        // Fan triangle k (1-based) is listed first for k = 1, the rest
        // newest first right behind it.
        for (uint32_t i = 0; i < fans; ++i) {
            // With four fan triangles the places 0, 1, 2, 3 hold k = 1, 4, 3, 2.
            const uint32_t k = i == 0 ? 1 : fans + 1 - i;
            // All triangles of the fan share corner 0, and triangle k adds the polygon's edge from
            // k to k + 1.
            const uint32_t corner[3] = {0, k, k + 1};
            for (uint32_t v = 0; v < 3; ++v) {
                const float* g = c.points + 3 * corner[v];
                const vector4& got = list[i]->mVertex[v];
                EXPECT_NEAR(got.x, g[0] + push * N.x, tol) << "fan " << k << " corner " << v;
                EXPECT_NEAR(got.y, g[1] + push * N.y, tol) << "fan " << k << " corner " << v;
                EXPECT_NEAR(got.z, g[2] + push * N.z, tol) << "fan " << k << " corner " << v;
                EXPECT_EQ(got.w, 0.0f);
            }
            EXPECT_EQ(list[i]->mpDecal, u.getDecal(d));
            EXPECT_NEAR(list[i]->mTangent.x, c.t[0], 1e-3f);
            EXPECT_NEAR(list[i]->mTangent.y, c.t[1], 1e-3f);
            EXPECT_NEAR(list[i]->mTangent.z, c.t[2], 1e-3f);
            EXPECT_EQ(list[i]->mNormal.x, N.x);
        }
    }
}

TEST(DecalClip, RefusesAPolygonTheFreeTrianglesCannotTake) {
    const DecalClipCase& c = caseNamed("covering");   // four corners
    ASSERT_STREQ(c.name, "covering");
    const vector3 N = {c.n[0], c.n[1], c.n[2], 0.0f};
    // Four corners make only two triangles, yet three free ones are not enough: the room asked for
    // goes by corners. A refusal is complete, leaving the list empty and all three still free,
    // while a pool of four ends with two listed and two free.
    for (uint32_t room : {3u, 4u}) {
        uAdhesion u;
        ASSERT_TRUE(u.allocBuffers(1, room));
        const int32_t d = u.allocDecal();
        const bool ok = u.clipTriangle(d, matrixOf(c.m), pointOf(c.tri), pointOf(c.tri + 3), pointOf(c.tri + 6), N, 0.0f);
        EXPECT_EQ(ok, room == 4);
        EXPECT_EQ(listOf(u).size(), room == 4 ? 2u : 0u);
        EXPECT_EQ(u.getFreeTriangleCount(), room == 4 ? 2u : 3u);
    }
    // No triangle pool at all, and a decal index the pool never gave.
    uAdhesion u;
    ASSERT_TRUE(u.allocBuffers(1, 0));
    EXPECT_FALSE(u.clipTriangle(u.allocDecal(), matrixOf(c.m), pointOf(c.tri), pointOf(c.tri + 3),
                                pointOf(c.tri + 6), N, 0.0f));
    EXPECT_FALSE(u.clipTriangle(-1, matrixOf(c.m), pointOf(c.tri), pointOf(c.tri + 3), pointOf(c.tri + 6), N, 0.0f));
}

TEST(DecalClip, AVertexOnTheEyePlaneCountsAsOutside) {
    // A perspective decal from (0, 5, 0) down; the first vertex lies in
    // the eye's plane (w = 0), the other two inside.
    const DecalClipCase& c = caseNamed("perspective");
    ASSERT_STREQ(c.name, "perspective");
    const matrix44 M = matrixOf(c.m);
    vector3 poly[uAdhesion::kPolygonPoints];
    matrix44 inv;
    const uint32_t n = uAdhesion::clipPolygon(M, {3.0f, 5.0f, 0.0f, 1.0f}, {0.5f, 0.0f, 0.2f, 1.0f},
                                              {-0.5f, 0.0f, -0.2f, 1.0f}, poly, &inv);
    // Two points are too few for a fan, so a triangle placed like this adds nothing to the list.
    ASSERT_EQ(n, 2u);
    for (uint32_t i = 0; i < n; ++i) {
        // A division by w = 0 would show here as an infinity or a NaN.
        EXPECT_TRUE(std::isfinite(poly[i].x) && std::isfinite(poly[i].y) && std::isfinite(poly[i].z));
        EXPECT_EQ(poly[i].y, 0.0f);
    }
}

TEST(DecalClip, RandomInputStaysInsideItsRoom) {
    // The fixed seed makes a failing run repeatable.
    std::mt19937 rng(130);
    std::uniform_real_distribution<float> any(-2.0f, 2.0f);
    uAdhesion u;
    ASSERT_TRUE(u.allocBuffers(4, 64));
    for (int i = 0; i < 3000; ++i) {
        // Four decals are soon used up, so until the next reset allocDecal mostly returns -1 and
        // the calls below also run with a failed allocation.
        if (i % 16 == 0) u.resetAll();
        // Every fifth round picks an index from -2 to 6 instead, which covers negative ones,
        // records that were not handed out and places past the pool of four.
        const int32_t d = (i % 5 == 0) ? int32_t(rng() % 9) - 2 : u.allocDecal();
        matrix44 M;
        // The exponent runs from -3 to 3, so sizes range from a thousandth to a thousand.
        const float s = std::pow(10.0f, any(rng) * 1.5f);
        // About one entry in seven is zero, which also brings in matrices that have no inverse.
        for (auto& r : M.m)
            for (float& v : r) v = (rng() % 7 == 0) ? 0.0f : any(rng) * s;
        // With this fourth column w stays 1 for every point, as in an orthographic projection; the
        // other rounds have a w that varies.
        if (i % 3 == 0) M.m[0][3] = M.m[1][3] = M.m[2][3] = 0.0f, M.m[3][3] = 1.0f;
        vector4 v[3];
        for (auto& p : v) p = {any(rng) * s, any(rng) * s, (rng() % 4 == 0) ? 0.0f : any(rng) * s, 1.0f};
        // Two equal corners make a triangle without area.
        if (i % 11 == 0) v[1] = v[0];
        const vector3 N = {any(rng), any(rng), any(rng), 0.0f};
        u.setColor(d, rng());
        u.setUvRect(d, {any(rng), any(rng)}, {any(rng), any(rng)});
        u.setProjection(d, M, N);
        // The result is ignored because both answers are valid for random input; what has to hold
        // is the count below.
        u.clipTriangle(d, M, v[0], v[1], v[2], N, any(rng));
        uint32_t listed = 0;
        for (const uAdhesion::Triangle* t = u.getTriangleHead(); t; t = t->mpNext) {
            ASSERT_NE(t->mpDecal, nullptr);
            ++listed;
        }
        // Each triangle is either listed or free. One lost, or one both listed and freed, would
        // upset this sum.
        ASSERT_EQ(listed + u.getFreeTriangleCount(), u.getTriangleCapacity());
    }
}

TEST(DecalFold, MatchesTheScript) {
    for (const DecalFoldCase& c : kDecalFoldCases) {
        SCOPED_TRACE(c.name);
        // Starting at 1 keeps the tolerance from falling below 2e-4 for points near the origin,
        // and the plane's distance counts as well because it enters the same sums.
        float scale = 1.0f;
        for (float v : c.p) scale = std::fmax(scale, std::fabs(v));
        scale = std::fmax(scale, std::fabs(c.plane[3]));
        vector4 out;
        uAdhesion::foldPoint(&out, {c.plane[0], c.plane[1], c.plane[2], c.plane[3]}, {c.nb[0], c.nb[1], c.nb[2], 0.0f},
                             {c.p[0], c.p[1], c.p[2], 0.0f});
        EXPECT_NEAR(out.x, c.out[0], 2e-4f * scale);
        EXPECT_NEAR(out.y, c.out[1], 2e-4f * scale);
        EXPECT_NEAR(out.z, c.out[2], 2e-4f * scale);
        EXPECT_EQ(out.w, 0.0f);
    }
    // Across a right-angled edge: onto the floor, as far from the edge.
    vector4 out;
    // The point is on the wall x = 0, two units above the edge that runs along z. Laid flat it is
    // two units out on the floor with z = 5 kept; either side of the edge is accepted, hence the
    // fabs.
    uAdhesion::foldPoint(&out, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 2, 5, 0});
    EXPECT_NEAR(out.y, 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(out.x), 2.0f, 1e-5f);
    EXPECT_NEAR(out.z, 5.0f, 1e-5f);
}

TEST(DecalPool, RecordsDefaultsAndBounds) {
    uAdhesion u;
    EXPECT_EQ(u.mDrawMode, 7u);
    EXPECT_EQ(u.mLightGroup, 3u);
    // Before allocBuffers there are no pools, and both allocators answer -1.
    EXPECT_EQ(u.allocDecal(), -1);
    EXPECT_EQ(u.allocTriangle(0), -1);
    // A pool without triangles is allowed: decals can be handed out, but allocTriangle fails even
    // for a valid one.
    ASSERT_TRUE(u.allocBuffers(2, 0));
    EXPECT_EQ(u.getDecalCapacity(), 2u);
    EXPECT_EQ(u.getTriangleCapacity(), 0u);
    const int32_t a = u.allocDecal(), b = u.allocDecal();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(u.allocDecal(), -1);
    EXPECT_EQ(u.allocTriangle(a), -1);
    // A reference into the pool, so the effect of each later setter shows through d.
    const uAdhesion::Decal& d = *u.getDecal(a);
    EXPECT_EQ(d.mColor, 0xFFFFFFFFu);
    EXPECT_EQ(d.mUv1.x, 1.0f);
    EXPECT_EQ(d.mThirdParams[2], 5.0f);
    EXPECT_EQ(d.shaderValue(), 256u);
    EXPECT_EQ(d.shaderByte(), 0u);
    EXPECT_EQ(d.mStateWord0, 0x03800020u);
    EXPECT_EQ(d.mStateWord1, 0x80u);

    // A made-up address: the setters may store or compare it but must not read through it.
    rTexture* t1 = reinterpret_cast<rTexture*>(uintptr_t(0x1000));
    u.setStateWords(a, 0xC0000001u, 0x11u);
    u.setTextures(a, t1, t1, nullptr);
    // The two top bits of the given word do not reach the record.
    EXPECT_EQ(d.mStateWord0, 0x00000001u);
    // Bit 7 follows the second texture: 0x11 becomes 0x91 with one and returns to 0x11 when it is
    // taken away.
    EXPECT_EQ(d.mStateWord1, 0x91u);
    u.setTextures(a, t1, nullptr, nullptr);
    EXPECT_EQ(d.mStateWord1, 0x11u);
    // Of the pair 0x60 only 0x20 ends up set, as the low bits of 3 and 2 would give.
    u.setNormalMapFlags(a, 3, 2);
    EXPECT_EQ(d.mFlags & 0x60u, 0x20u);
    u.setShaderValue(a, 0xBEEF);
    u.setShaderByte(a, 0x5A);
    EXPECT_EQ(d.shaderValue(), 0xBEEFu);
    EXPECT_EQ(d.shaderByte(), 0x5Au);
    // Writing the shader value and byte must leave the normal map bits as they were.
    EXPECT_EQ(d.mFlags & 0x60u, 0x20u);
    u.setThirdTextureParams(a, 2.0f, 9, 3.7f, 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(d.mThirdMode, 3u);
    EXPECT_EQ(d.mThirdSteps, 3);
    EXPECT_EQ(d.mThirdParams[1], 2.0f);

    // A failed allocation's -1, or any index past the pool, writes nothing.
    const uAdhesion::Decal before = *u.getDecal(1);
    // -1 is what a failed allocDecal returns and 2 is the first index past this pool; the others
    // are far out on both sides.
    for (int32_t bad : {-1, 2, 1000, -7}) {
        u.setColor(bad, 0);
        u.setUvRect(bad, {5, 5}, {6, 6});
        u.setTextures(bad, t1, t1, t1);
        u.setNormalMapFlags(bad, 1, 1);
        u.setThirdTextureParams(bad, 1, 1, 1, 1, 1, 1);
        u.setStateWords(bad, 0, 0);
        u.setShaderValue(bad, 0);
        u.setShaderByte(bad, 1);
        u.setShaderWord(bad, 1);
        u.setProjection(bad, kIdentityMatrix, {0, 0, 1, 0});
    }
    // Record 1 is compared byte by byte, so a stray write to any of its fields is noticed.
    EXPECT_EQ(std::memcmp(&before, u.getDecal(1), sizeof before), 0);

    // resetAll returns the decal capacity, and numbering starts at 0 again.
    EXPECT_EQ(u.resetAll(), 2u);
    EXPECT_EQ(u.allocDecal(), 0);
    u.freeBuffers();
    EXPECT_EQ(u.getDecalCapacity(), 0u);
    EXPECT_EQ(u.allocDecal(), -1);
}

TEST(DecalPool, TheDrawListGroupsByTextureThenRecord) {
    uAdhesion u;
    ASSERT_TRUE(u.allocBuffers(4, 16));
    // Grouping goes by the texture's address, so two invented addresses with a known order are
    // enough.
    rTexture* lo = reinterpret_cast<rTexture*>(uintptr_t(0x1000));
    rTexture* hi = reinterpret_cast<rTexture*>(uintptr_t(0x2000));
    const int32_t d0 = u.allocDecal(), d1 = u.allocDecal(), d2 = u.allocDecal(), d3 = u.allocDecal();
    u.setTextures(d0, hi, nullptr, nullptr);
    u.setTextures(d1, lo, nullptr, nullptr);
    u.setTextures(d2, hi, nullptr, nullptr);
    u.setTextures(d3, nullptr, nullptr, nullptr);
    // Decal d2 gets triangles 0, 3 and 6 in this order. Triangle 0 stays in front and each newer
    // one is put right behind it, which gives 0, 6, 3 in the list.
    const int32_t order[] = {d2, d0, d1, d2, d0, d3, d2};
    std::vector<int32_t> made;
    for (int32_t d : order) made.push_back(u.allocTriangle(d));
    // Texture null, then lo, then hi (d0 before d2); within a decal the
    // first triangle stays first and newer ones follow it newest first.
    const std::vector<int32_t> want = {made[5], made[2], made[1], made[4], made[0], made[6], made[3]};
    const auto list = listOf(u);
    ASSERT_EQ(list.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(list[i] - &u.mpTriangles[0], want[i]) << "place " << i;
        // The back links must mirror the forward ones, with null at the head.
        EXPECT_EQ(list[i]->mpPrev, i ? list[i - 1] : nullptr);
    }
    // The count returned is the whole pool of 16, not the seven that were in use.
    EXPECT_EQ(u.resetTriangles(), 16u);
    EXPECT_EQ(u.getTriangleHead(), nullptr);
}

struct DecalDraw : RenderFixture {
    std::unique_ptr<sPrimitive> primitives;
    void onEnter() override {
        RenderFixture::onEnter();
        make();
        primitives = std::make_unique<sPrimitive>(0x100000, 0x40000);
    }
    void TearDown() override {
        // The primitive system goes before the fixture it was built on, the reverse of onEnter.
        primitives.reset();
        RenderFixture::TearDown();
    }
    // Records one frame and copies out what the unit queued. Vertices are appended, so a caller
    // that draws twice has to clear its vector in between.
    std::vector<PrimCommand> draw(uAdhesion& u, std::vector<PrimBufferVertex>* vertices) {
        std::vector<PrimCommand> out;
        recordFrame([&](cDraw& d) {
            d.setViewport({0, 0, 64, 36});
            matrix44 view = kIdentityMatrix, proj;
            proj.setPerspectiveFovRH(1.0f, 1000.0f, 1.0f, 16.0f / 9.0f);
            d.setCamera(&view.m[0][0], &proj.m[0][0], {0, 0, 64, 36}, 1.0f);
            primitives->beginFrame();
            // The unit queues into the open tag, so pushTag comes before its draw, and the
            // commands are read before popTag closes the tag.
            EXPECT_EQ(primitives->pushTag(&d, nullptr, false, 0), 0u);
            u.draw(&d);
            const cPrim* r = primitives->getRecorder(0);
            if (r && r->mpTagList && r->mDepth) {
                const PrimTag& tag = r->mpTagList->top();
                for (uint32_t i = 0; i < tag.mCount; ++i) {
                    out.push_back(tag.mpCommands[i]);
                    for (uint32_t v = 0; v < tag.mpCommands[i].mVertexCount; ++v)
                        vertices->push_back(tag.mpCommands[i].mpVertices[v]);
                }
            }
            primitives->getRecorder(0)->popTag();
        });
        return out;
    }
};

TEST_F(DecalDraw, TrianglesBecomeThirtyTwoByteVertices) {
    const DecalClipCase& c = caseNamed("inside");   // one fan triangle
    ASSERT_STREQ(c.name, "inside");
    uAdhesion u;
    ASSERT_TRUE(u.allocBuffers(2, 8));
    const matrix44 M = matrixOf(c.m);
    const vector3 N = {c.n[0], c.n[1], c.n[2], 0.0f};
    rTexture* tex = reinterpret_cast<rTexture*>(uintptr_t(0x4000));
    const int32_t d = u.allocDecal();
    u.setProjection(d, M, {0, -1, 0, 0});
    u.setTextures(d, tex, tex, nullptr);
    u.setNormalMapFlags(d, 1, 1);
    u.setColor(d, 0x80FF2010u);
    u.setUvRect(d, {0.25f, 0.5f}, {0.75f, 1.0f});
    u.setShaderValue(d, 300);
    u.setShaderByte(d, 7);
    u.setShaderWord(d, 0x12345);
    ASSERT_TRUE(u.clipTriangle(d, M, pointOf(c.tri), pointOf(c.tri + 3), pointOf(c.tri + 6), N, 0.0f));
    std::vector<PrimBufferVertex> v;
    const auto cmds = draw(u, &v);
    ASSERT_EQ(cmds.size(), 1u);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(cmds[0].mMaterial & 3u, 3u);
    EXPECT_EQ(cmds[0].mMaterial & 0xC000001Cu, 0u);
    EXPECT_EQ(cmds[0].mMaterial & 0xFC00FFE0u, 0x20u);   // bits 16-25 the texture handle
    EXPECT_NE((cmds[0].mMaterial >> 16) & 0x3FF, 0u);
    EXPECT_EQ(cmds[0].mState, 0x80u);
    EXPECT_NE(cmds[0].mpConstants, nullptr);   // state bit 7 carries the lighting query
    EXPECT_EQ(cmds[0].mSortKey >> 27, 14u);
    const uAdhesion::Triangle& t = *u.getTriangleHead();
    for (uint32_t k = 0; k < 3; ++k) {
        const vector4& p = t.mVertex[k];
        EXPECT_EQ(v[k].mX, p.x);
        EXPECT_EQ(v[k].mZ, p.z);
        EXPECT_EQ(v[k].mColor, 0x80FF2010u);
        // The decal looks down with +z up its picture: u from -x, v from -z.
        const float cu = 0.5f - 0.5f * p.x, cv = 0.5f - 0.5f * p.z;
        // The position in the decal's picture, 0 to 1, is scaled into the UV rectangle and stored
        // with 4096 steps to one texture width. At p.x = 0, cu is 0.5, which gives 0.5 * 0.5 +
        // 0.25 = 0.5 and is stored as 2048.
        EXPECT_EQ(v[k].mU, int16_t((cu * 0.5f + 0.25f) * 4096.0f)) << k;
        EXPECT_EQ(v[k].mV, int16_t((cv * 0.5f + 0.5f) * 4096.0f)) << k;
        // Only the low 16 bits of 0x12345 fit.
        EXPECT_EQ(v[k].mWord0, 0x2345u);
        // The shader value is stored shifted down by 32768, so 300 becomes -32468, or 33068 as an
        // unsigned word.
        EXPECT_EQ(v[k].mWord1, uint16_t(300 - 32768));
        uint8_t b[8];
        std::memcpy(b, v[k].mExtra, 8);
        // A direction component is packed as n * 127.5 + 128 and cut to a byte: 0 gives 128 and -1
        // gives 0.5, so 0.
        EXPECT_EQ(b[0], 128);              // normal (0, -1, 0)
        EXPECT_EQ(b[1], 0);
        EXPECT_EQ(b[3], 129);              // the normal marker
        EXPECT_EQ(b[4], uint8_t(-c.t[0] * 127.5f + 128.0f));   // tangent flipped
        EXPECT_EQ(b[7], 7);
    }
}

TEST_F(DecalDraw, SkipsTransparentDecalsAndVerticesWithoutATexturePlace) {
    const DecalClipCase& c = caseNamed("inside");
    uAdhesion u;
    ASSERT_TRUE(u.allocBuffers(3, 8));
    const matrix44 M = matrixOf(c.m);
    const vector3 N = {c.n[0], c.n[1], c.n[2], 0.0f};
    const int32_t shown = u.allocDecal(), clear = u.allocDecal(), edge = u.allocDecal();
    // All three get the same triangle, so a difference in what is drawn can only come from the
    // colour and the matrix set afterwards.
    for (int32_t d : {shown, clear, edge}) {
        u.setProjection(d, M, N);
        ASSERT_TRUE(u.clipTriangle(d, M, pointOf(c.tri), pointOf(c.tri + 3), pointOf(c.tri + 6), N, 0.0f));
    }
    u.setColor(clear, 0x00FFFFFFu);
    // A texture matrix whose w is 0 at the triangle's first vertex.
    matrix44 flat = M;
    flat.m[0][3] = flat.m[1][3] = flat.m[2][3] = flat.m[3][3] = 0.0f;
    // The triangle is already cut, so the new matrix affects only the texture coordinates worked
    // out at the draw.
    u.setProjection(edge, flat, N);
    std::vector<PrimBufferVertex> v;
    // Only the first decal is left: alpha 0 drops the second and w = 0 the third.
    EXPECT_EQ(draw(u, &v).size(), 1u);
    EXPECT_EQ(u.mLastDrawn, 1u);
    // The smallest alpha above zero is enough to bring the second decal back, while the third
    // stays out.
    u.setColor(clear, 0x01FFFFFFu);
    v.clear();
    EXPECT_EQ(draw(u, &v).size(), 2u);
}

TEST(SynchroDecal, FollowsItsTargetAndEndsWithIt) {
    // Declared before the unit that points to it, so it is destroyed after it.
    cUnit target;
    target.setBeFlag(cUnit::BE_ACTIVE);
    target.mDrawMode = 0x1F;
    target.setDrawView(0x205);
    uSynchroAdhesion u(&target);
    u.setBeFlag(cUnit::BE_ACTIVE);
    u.copyDrawState(&target);
    // Bit 4 of the target's draw mode is not taken over, so 0x1F becomes 0x0F, while the view mask
    // is copied whole.
    EXPECT_EQ(u.mLink.mDrawMode, 0x0Fu);
    EXPECT_EQ(u.mLink.mViewMask, 0x205u);
    // While the target is active moveAfter leaves the unit's state alone; once the target is being
    // killed, the next call passes that on to the unit.
    u.moveAfter();
    EXPECT_EQ(u.getBeFlag(), uint32_t(cUnit::BE_ACTIVE));
    target.setBeFlag(cUnit::BE_KILL);
    u.moveAfter();
    EXPECT_EQ(u.getBeFlag(), uint32_t(cUnit::BE_KILL));
}

} // namespace decaltest
