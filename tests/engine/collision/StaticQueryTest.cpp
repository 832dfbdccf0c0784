// The static-world queries: the parameter record, hit records and states,
// the per-primitive segment rules as a table, segment casts against an
// independent script over random worlds at five scales, sphere and capsule
// casts against loops of the landed sweeps, classes of floors, slopes, walls
// and ceilings, a rotated moving part, height fields, geometry units,
// candidate lists with their failures, area queries and threads.
#include "SkinnedFigure.h"
#include "StaticBodyFixture.h"
#include "content/DscWriter.h"
#include "engine/collision/uDynamicSbc.h"
#include "engine/model/uModel.h"
#include "content/SampleCollision.h"
#include "content/SbcWriter.h"
#include "content/SbchWriter.h"
#include "engine/app/sMain.h"
#include "engine/collision/KxMeshSweep.h"
#include "engine/collision/KxTriangleContact.h"
#include "engine/collision/KxTriangleTest.h"
#include "engine/collision/rCollision.h"
#include "engine/collision/rCollisionHeightField.h"
#include "engine/collision/sCollisionQuery.h"
#include "engine/collision/sCollisionSbc.h"
#include "engine/collision/sCollisionSkin.h"
#include "engine/collision/uScrollCollision.h"
#include "engine/core/KxStream.h"
#include "engine/core/KxVectorOps.h"
#include "platform/base/TestClock.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <random>
#include <vector>

namespace querytest {

#include "segment_cast_golden.inc"

using Param = sCollision::ScrColParam;
using Info = sCollision::TriangleInfo;
using Tests = sCollision::QueryTests;
using kxv::make;

vector3 qp(float x, float y, float z) { return {x, y, z, 0.0f}; }

// The model with one material of the attribute, through the loader.
rCollision* loadModel(content::SbcModel& m, uint32_t attribute) {
    m.materials.resize(1);
    m.materials[0].attribute = attribute;
    m.leafBlocks = {0, 1};
    m.partBlock = {0, 1};
    auto* r = new rCollision;
    walktest::ByteReader b(content::writeSbc(m));
    EXPECT_TRUE(r->loadData(*b.reader));
    return r;
}

// One part of the given triangles, every material of the attribute.
rCollision* meshOf(const std::vector<std::array<float, 9>>& tris, uint32_t attribute = 1, uint32_t partId = 0) {
    content::SbcModel m;
    content::SbcPart part;
    part.partId = partId;
    for (const auto& t : tris) {
        const uint32_t base = uint32_t(part.vertices.size());
        for (int k = 0; k < 3; ++k) part.vertices.push_back({t[3 * k], t[3 * k + 1], t[3 * k + 2]});
        part.triangles.push_back({{base, base + 1, base + 2}, 0});
    }
    m.parts.push_back(part);
    return loadModel(m, attribute);
}

// A square of side 2 h centred on c, facing n (a unit vector), as two
// triangles wound to face n.
std::vector<std::array<float, 9>> squareFacing(const vector3& c, const vector3& n, float h) {
    const vector3 helper = std::fabs(n.y) < 0.9f ? qp(0, 1, 0) : qp(1, 0, 0);
    const vector3 u = kxv::unit(kxv::cross(helper, n)), v = kxv::cross(n, u);
    auto corner = [&](float a, float b) { return kxv::add(c, kxv::add(kxv::scale(u, a * h), kxv::scale(v, b * h))); };
    const vector3 p[4] = {corner(-1, -1), corner(1, -1), corner(1, 1), corner(-1, 1)};
    auto tri = [&](const vector3& a, const vector3& b, const vector3& d) {
        // Wound so that (b - a) x (d - a) points along n.
        const vector3 nn = kxv::cross(kxv::sub(b, a), kxv::sub(d, a));
        if (kxv::dot(nn, n) < 0) return std::array<float, 9>{a.x, a.y, a.z, d.x, d.y, d.z, b.x, b.y, b.z};
        return std::array<float, 9>{a.x, a.y, a.z, b.x, b.y, b.z, d.x, d.y, d.z};
    };
    return {tri(p[0], p[1], p[2]), tri(p[0], p[2], p[3])};
}

struct QueryWorld {
    sMain main;
    sCollision sys;
    QueryWorld() { main.update(); }
    void frame() {
        sys.beginFrame();
        sys.update();
    }
    uint32_t add(rCollision* r, uint32_t type = 0xFFFFFFFFu, uint8_t group = 0) {
        uint32_t index = sCollision::kNoSbc;
        sys.queueSbcRegist(r, &index, type, group);
        frame();
        r->release();
        return index;
    }
    void addHeightField(const std::vector<float>& heights, uint16_t cx, uint16_t cz, float w, float ox, float oz) {
        std::vector<uint8_t> file = content::writeSbch(content::sbchFromHeights(cx, cz, w, w, ox, oz, heights, false));
        auto* r = new rCollisionHeightField;
        KxMemoryStream s(file.data(), uint32_t(file.size()), KxMemoryStream::FLAG_READ);
        EXPECT_TRUE(r->load(&s));
        auto* entry = new sCollision::cSbcHeightField::cHeightField;
        entry->setResource(r);
        r->release();
        sys.getHeightFields()->mHeightFieldArray.add(entry);
    }
};

const Param& all() { return sCollision::getDefaultParam(); }

// ---- parameters ----

TEST(StaticQueryParam, DefaultsAndTheFieldsCallersMustWrite) {
    // Built over memory full of garbage, as a record on a used stack is.
    alignas(Param) unsigned char raw[sizeof(Param)];
    std::memset(raw, 0xA5, sizeof raw);
    Param& p = *new (raw) Param;
    EXPECT_EQ(p.mGroupMask | p.mTypeMask | p.mAttributeMask, 0u);
    // Cleared, so that a filter never reads what the stack held.
    EXPECT_EQ(p.mFilterArg, 0u);
    EXPECT_EQ(p.mValue, 0.0f);
    EXPECT_EQ(p.mPair0 | p.mPair1, 0u);
    EXPECT_FALSE(p.mWorkFlag);
    EXPECT_FALSE(p.mOption6);
    EXPECT_EQ(p.mVector0.x + p.mVector1.y + p.mVector0.z, 0.0f);
    EXPECT_EQ(p.mContentBits, 15u);
    EXPECT_EQ(p.mMode, 3u);
    EXPECT_TRUE(p.mFlgBackSide && p.mFlgGeometryUnit && p.mFlgDynamicSbc && p.mOption7 && p.mOption12);
    EXPECT_EQ(p.mVector0.x, 0.0f);
    EXPECT_EQ(p.mVector1.x, 0.0f);
    p.~Param();
    const Param q(1, 2, 9, 9, 5, 9, 0x101, 8, 3, 9);
    EXPECT_EQ(q.mTypeMask, 1u);
    EXPECT_EQ(q.mAttributeMask, 2u);
    EXPECT_EQ(q.mGroupMask, 8u);
    EXPECT_EQ(q.mArg5, 5u);
    EXPECT_TRUE(q.mOption3);
    EXPECT_EQ(q.mClassMode, 3u);
    const Param& d = all();
    EXPECT_EQ(d.mTypeMask, 0x7FFFFFFFu);
    EXPECT_EQ(d.mAttributeMask, 0x3FFFFFFFu);
    EXPECT_EQ(d.mGroupMask, 0xFFFFFFFFu);
}

TEST(StaticQueryParam, AssignmentKeepsTheWorkingValuesCopyTakesThem) {
    Param src(1, 2);
    src.mEpsilon = 0.5f;
    src.mWork0 = 7.0f;
    src.mWorkFlag = true;
    src.mLimit = 9.0f;
    src.mVector0 = {1, 2, 3, 4};
    Param dst;
    dst.mEpsilon = 0.25f;
    dst = src;
    EXPECT_EQ(dst.mEpsilon, 0.25f);
    EXPECT_EQ(dst.mWork0, 0.0f);
    EXPECT_FALSE(dst.mWorkFlag);
    EXPECT_EQ(dst.mLimit, 9.0f);
    EXPECT_EQ(dst.mVector0.w, 0.0f);
    const Param copy(src);
    EXPECT_EQ(copy.mEpsilon, 0.5f);
    EXPECT_EQ(copy.mWork0, 7.0f);
    dst.setIgnore(uintptr_t(77));
    dst.mFlgGeometryUnit = false;
    dst.setFilter(4, 5, 6, 99, 8);
    EXPECT_EQ(dst.mIgnoreHandle, 77u);
    EXPECT_TRUE(dst.mFlgGeometryUnit);
    EXPECT_EQ(dst.mFilterWord, 8u);
    int unit = 0;
    dst.setIgnore(&unit);
    EXPECT_EQ(dst.mIgnoreHandle, reinterpret_cast<uintptr_t>(&unit));
}

// ---- records and states ----

TEST(StaticQueryRecords, FreshRecordsNameNoHit) {
    QueryWorld w;
    Info t;
    EXPECT_EQ(t.getAttribute(), 0x3FFFFFFFu);
    vector3 n = qp(9, 9, 9), a, b, c;
    t.getNormal(&n);
    EXPECT_EQ(n.x * n.x + n.y * n.y + n.z * n.z, 0.0f);
    EXPECT_FALSE(t.getLocalTriangle(&a, &b, &c));
    EXPECT_EQ(t.mpWorldMat, &kIdentityMatrix);
    EXPECT_EQ(t.mFlgMatReset, 1);
    EXPECT_TRUE(t.isEdgeActive(1));
    // A compact record of a geometry or cell keeps only those fields.
    sCollision::SbcCompact cr{-1, -1, 3, 4, 5, reinterpret_cast<uScrollCollisionGeometry*>(0x40), 2, 6, 7, 1};
    Info out;
    sCollision::SbcInfoBase::expand(cr, &out);
    EXPECT_EQ(out.mpGeometryUnit, reinterpret_cast<uScrollCollisionGeometry*>(0x40));
    EXPECT_EQ(out.mHeightFieldNo, 2);
    EXPECT_EQ(out.mHfCellX, 6);
    EXPECT_EQ(out.mSbcNo, -1);
    EXPECT_EQ(out.mpPartInfo, nullptr);
    // No dynamic hit survives a compact copy.
    sCollision::SbcInfo dyn;
    dyn.setDynamic(reinterpret_cast<uDynamicSbc*>(0x80), 1, 2, 3);
    sCollision::SbcInfo back;
    sCollision::SbcInfoBase::expand(dyn.compact(), &back);
    EXPECT_EQ(back.mFlgDynamic, 0);
    EXPECT_FALSE(back.isDynamicAlive());
}

TEST(StaticQueryRecords, ACandidateOfAReusedSlotIsDropped) {
    QueryWorld w;
    const uint32_t i = w.add(meshOf(squareFacing(qp(0, 0, 0), qp(0, 1, 0), 5)));
    sCollision::SbcCompact rec{int32_t(i), int32_t(i), 0, 1, 1, nullptr, -1, 0, 0, 0};
    sCollision::SbcInfo h;
    sCollision::SbcInfoBase::expand(rec, &h);
    ASSERT_NE(h.mpPartInfo, nullptr);
    EXPECT_EQ(h.getAttribute(), 1u);
    // The slot now holds a mesh of one triangle: quad 1 is no longer there.
    w.sys.queueSbcRelease(i);
    w.frame();
    const uint32_t j = w.add(meshOf({{-1, 0, -1, 0, 0, 1, 1, 0, -1}}));
    ASSERT_EQ(j, i);
    sCollision::SbcInfo g;
    sCollision::SbcInfoBase::expand(rec, &g);
    EXPECT_EQ(g.mpPartInfo, nullptr);
    EXPECT_EQ(g.mSbcNo, -1);
}

TEST(StaticQueryStates, FreshStatesAndShapeBounds) {
    KxGeomSphere s;
    s.mSphere = {{0, 0, 0}, 1};
    sCollision::ScrColInfoCastConvex st(qp(0, 0, 0), qp(10, 0, 0), &s, &s, nullptr, 0.01f);
    EXPECT_EQ(st.mHitRatio, FLT_MAX);
    EXPECT_EQ(st.mContact.mSeparation, FLT_MAX);
    EXPECT_EQ(st.mContact.mRayDist, FLT_MAX);
    EXPECT_EQ(st.mFlgWorldNormal, 1);
    aabb b{};
    getQueryShapeBounds(st, &b);
    EXPECT_FLOAT_EQ(b.minpos.x, -1.01f);
    EXPECT_FLOAT_EQ(b.maxpos.x, 11.01f);
    EXPECT_FLOAT_EQ(b.maxpos.y, 1.01f);
    KxGeomCapsule c(qp(0, 0, 0), qp(0, 2, 0), 0.5f);
    sCollision::ScrColInfoCastConvex cs(qp(0, 0, 0), qp(0, 0, 0), &c, &c, nullptr, 0.01f);
    getQueryShapeBounds(cs, &b);
    EXPECT_FLOAT_EQ(b.minpos.x, -0.501f);
    EXPECT_FLOAT_EQ(b.maxpos.y, 2.501f);
    KxGeomAABB box(qp(0, 0, 0), qp(1, 1, 1));
    sCollision::ScrColInfoCastConvex bs(qp(0, 0, 0), qp(0, 0, 0), &box, &box, nullptr, 0.01f);
    aabb kept = {qp(5, 5, 5), qp(6, 6, 6)};
    getQueryShapeBounds(bs, &kept);
    EXPECT_EQ(kept.minpos.x, 5.0f);
    // Default-built states hold no pointers of their own yet.
    const sCollision::ScrColInfoCastConvex blank;
    EXPECT_EQ(blank.mpGeometry, nullptr);
    EXPECT_EQ(blank.mpLocalGeometry, nullptr);
    EXPECT_EQ(blank.mpCurPos, nullptr);
    EXPECT_EQ(blank.mpResult, nullptr);
    EXPECT_EQ(blank.mpParam, nullptr);
    const sCollision::ScrColInfoPreTraverse pre;
    EXPECT_EQ(pre.mpHitList, nullptr);
    st.mFlgBehind = st.mFlgEdgeContact = st.mFlgPolygonHit = 1;
    st.reset();
    EXPECT_EQ(st.mFlgBehind + st.mFlgEdgeContact, 0);
    EXPECT_EQ(st.mFlgPolygonHit, 1);
    // The swept box of a cast: sphere of radius 1 from (1, 0, 0) by (0, 2, 0).
    QueryWorld w;
    KxGeomSphere unitSphere;
    unitSphere.mSphere = {{0, 0, 0}, 1};
    sCollision::ScrColInfoCastConvex up(qp(1, 0, 0), qp(0, 2, 0), &unitSphere, &unitSphere, nullptr, 0.01f);
    KxGeomAABB* swept = w.sys.getSweptQueryBox(&up, 0, false);
    ASSERT_NE(swept, nullptr);
    EXPECT_EQ(swept->mAABB.minpos.x, 0.0f);
    EXPECT_EQ(swept->mAABB.minpos.y, -1.0f);
    EXPECT_EQ(swept->mAABB.maxpos.y, 3.0f);
    EXPECT_EQ(swept->mAABB.maxpos.x, 2.0f);
    EXPECT_EQ(w.sys.getSweptQueryBox(&bs, 0, false), nullptr);
    KxGeometry* ray = createGeometry(GEOM_RAY);
    EXPECT_EQ(w.sys.testPartByQueryType(ray, nullptr, 0, nullptr, 0), 0);
    delete ray;
}

// ---- primitives ----

TEST(StaticQueryPrimitives, SegmentAgainstOneTriangle) {
    const vector3 v0 = qp(-1, 0, -1), v1 = qp(0, 0, 1), v2 = qp(1, 0, -1), n = qp(0, 1, 0);
    struct Row {
        vector3 s, d;
        bool twoSided, edges;
        float want;   // FLT_MAX: no hit
    };
    const float M = FLT_MAX;
    const Row rows[] = {
        {qp(0, 1, 0), qp(0, -2, 0), false, false, 0.5f},
        {qp(0, 1, 0), qp(0, -2, 0), true, false, 0.5f},
        {qp(0, 1, 0), qp(0, -2, 0), false, true, 0.5f},
        {qp(0, 1, 0), qp(0, -2, 0), true, true, 0.5f},
        // Reversed: from behind.
        {qp(0, -1, 0), qp(0, 2, 0), false, false, M},
        {qp(0, -1, 0), qp(0, 2, 0), false, true, M},
        {qp(0, -1, 0), qp(0, 2, 0), true, false, 0.5f},
        {qp(0, -1, 0), qp(0, 2, 0), true, true, 0.5f},
        // In the plane: only the edge forms, at the first edge it meets.
        {qp(-3, 0, 0.0f), qp(6, 0, 0), false, false, M},
        {qp(-3, 0, 0.0f), qp(6, 0, 0), true, false, M},
        // Ends on the face and starts on it.
        {qp(0, 1, 0), qp(0, -1, 0), false, false, 1.0f},
        {qp(0, 0, 0), qp(0, -1, 0), true, false, 0.0f},
    };
    for (const Row& r : rows) {
        const float got = Tests::segmentTriangleRatio(r.s, r.d, v0, v1, v2, n, r.twoSided, r.edges, FLT_MAX);
        EXPECT_EQ(got, r.want) << r.s.x << " " << r.s.y << " two " << r.twoSided << " edges " << r.edges;
    }
    // The edge forms report where the in-plane segment first passes an edge.
    const float graze = Tests::segmentTriangleRatio(qp(-3, 0, 0), qp(6, 0, 0), v0, v1, v2, n, false, true, FLT_MAX);
    // Edge v0-v1 crosses z = 0 at x = -0.5: (3 - 0.5) / 6 of the way.
    EXPECT_NEAR(graze, 2.5f / 6.0f, 1e-5f);
    // A hit at exactly the best fraction is taken, a farther one is not.
    EXPECT_EQ(Tests::segmentTriangleRatio(qp(0, 1, 0), qp(0, -2, 0), v0, v1, v2, n, false, false, 0.5f), 0.5f);
    EXPECT_EQ(Tests::segmentTriangleRatio(qp(0, 1, 0), qp(0, -2, 0), v0, v1, v2, n, false, false, 0.49f), M);
    // 0.005 outside an edge of length 10 is inside the allowance, 0.05 is not.
    const vector3 a = qp(0, 0, 0), b = qp(10, 0, 0), c = qp(0, 0, -10);
    EXPECT_NE(Tests::segmentTriangleRatio(qp(5, 1, 0.005f), qp(0, -2, 0), a, b, c, n, false, false, M), M);
    EXPECT_EQ(Tests::segmentTriangleRatio(qp(5, 1, 0.05f), qp(0, -2, 0), a, b, c, n, false, false, M), M);
}

TEST(StaticQueryPrimitives, ClassesOfNormalsAndAttributes) {
    QueryWorld w;
    sCollision& s = w.sys;
    const float slope = s.getSlopeCosine();
    struct Row {
        uint32_t mode;
        float y;
        uint32_t want;
    };
    const Row rows[] = {
        {0, 1.0f, 1}, {0, slope, 2}, {0, 0.5f, 2}, {0, 0.0f, 4}, {0, -0.1f, 4}, {0, -1.0f, 8},
        {1, 0.5f, 1}, {2, 0.9f, 2}, {3, 0.9f, 4}, {3, -1.0f, 8}, {4, 0.3f, 16}, {5, 0.5f, 4}, {7, 0.5f, 2},
    };
    for (const Row& r : rows) EXPECT_EQ(s.classifyNormal(r.mode, r.y), r.want) << r.mode << " " << r.y;
    s.mForcedGroundAttribute = 0x10;
    s.mForcedWallAttribute = 0x20;
    EXPECT_EQ(s.classifyHit(0, -1.0f, 0x30), 0x81u);
    EXPECT_EQ(s.classifyHit(0, 1.0f, 0x20), 0x204u);
    EXPECT_EQ(s.classifyHit(0, 1.0f, 0x80000000u), 0x102u);
    // Barycentric regions of the quad test.
    const vector3 a = qp(0, 0, 0), b = qp(1, 0, 0), c = qp(0, 0, 1);
    EXPECT_EQ(sCollision::classifyTrianglePoint(a, b, c, qp(0.2f, 0, 0.2f)), 0u);
    EXPECT_EQ(sCollision::classifyTrianglePoint(a, b, c, qp(0.2f, 0, -0.2f)), 1u);
    EXPECT_EQ(sCollision::classifyTrianglePoint(a, b, c, qp(-0.2f, 0, 0.2f)), 2u);
    EXPECT_EQ(sCollision::classifyTrianglePoint(a, b, c, qp(-0.2f, 0, -0.2f)), 3u);
    EXPECT_EQ(sCollision::classifyTrianglePoint(a, b, c, qp(0.8f, 0, 0.8f)), 4u);
}

// ---- segments against the script ----

TEST(StaticQuerySegments, NearestHitsMatchTheScriptAtEveryScale) {
    for (const SegGoldenWorld& gw : segmentGoldenWorlds()) {
        QueryWorld w;
        w.add(meshOf(gw.tris));
        int hits = 0;
        for (const SegGoldenCase& c : gw.cases) {
            Info out;
            const linesegment seg(qp(c.s[0], c.s[1], c.s[2]), qp(c.e[0], c.e[1], c.e[2]));
            const uint32_t cls = w.sys.castSegment(seg, false, &out, all());
            if (c.ratio < 0) {
                EXPECT_EQ(cls, 0u) << "scale " << gw.scale << " at " << c.s[0];
                continue;
            }
            ++hits;
            EXPECT_NE(cls, 0u) << "scale " << gw.scale << " at " << c.s[0];
            if (!cls) continue;
            EXPECT_NEAR(out.mHitDist, c.ratio, 2e-4f) << "scale " << gw.scale;
            const float px = c.s[0] + (c.e[0] - c.s[0]) * c.ratio;
            EXPECT_NEAR(out.mHitPos.x, px, 1e-3f * gw.scale * 40) << "scale " << gw.scale;
            // The hit normal is the reversed unit direction.
            const vector3 d = kxv::unit(kxv::sub(seg.p1, seg.p0));
            EXPECT_NEAR(out.mHitNormal.y, -d.y, 1e-5f);
        }
        EXPECT_GT(hits, 20) << gw.scale;
    }
}

TEST(StaticQuerySegments, DegenerateSegmentsEmptyWorldsAndFilters) {
    QueryWorld w;
    const linesegment down(qp(0, 5, 0), qp(0, -5, 0));
    EXPECT_EQ(w.sys.castSegment(down, false, nullptr, all()), 0u);   // empty world
    const uint32_t i = w.add(meshOf(squareFacing(qp(0, 0, 0), qp(0, 1, 0), 5)));
    // Without a result record the class still comes back.
    EXPECT_EQ(w.sys.castSegment(down, false, nullptr, all()), 1u);
    // A zero-length segment crosses nothing (and divides by nothing).
    EXPECT_EQ(w.sys.castSegment(linesegment(qp(0, 0, 0), qp(0, 0, 0)), true, nullptr, all()), 0u);
    // Short and long segments hit the same polygon.
    w.sys.setThresholdRayLength(1.0f);
    Info longHit, shortHit;
    EXPECT_EQ(w.sys.castSegment(down, false, &longHit, all()), 1u);
    w.sys.setThresholdRayLength(3000.0f);
    EXPECT_EQ(w.sys.castSegment(down, false, &shortHit, all()), 1u);
    EXPECT_EQ(longHit.mPolyNo, shortHit.mPolyNo);
    EXPECT_EQ(longHit.mHitDist, shortHit.mHitDist);
    // Content bits: without bit 2 no body is walked.
    Param p = all();
    p.mContentBits = 0;
    EXPECT_EQ(w.sys.castSegment(down, false, nullptr, p), 0u);
    p.mContentBits = 15;
    // Owner keys against the ignore handle; key 0 is never ignored.
    p.setIgnore(uintptr_t(0));
    EXPECT_EQ(w.sys.castSegment(down, false, nullptr, p), 1u);
    w.sys.setSbcOwnerKey(i, 0x1234);
    p.setIgnore(uintptr_t(0x1234));
    EXPECT_EQ(w.sys.castSegment(down, false, nullptr, p), 0u);
    p.setIgnore(uintptr_t(0));
    // Masks: a body of type 1 is not of type 2; attributes likewise.
    w.sys.setSbcType(i, 1);
    p.mTypeMask = 2;
    EXPECT_EQ(w.sys.castSegment(down, false, nullptr, p), 0u);
    p.mTypeMask = 1;
    p.mAttributeMask = 2;
    EXPECT_EQ(w.sys.castSegment(down, false, nullptr, p), 0u);
    p.mAttributeMask = 1;
    EXPECT_EQ(w.sys.castSegment(down, false, nullptr, p), 1u);
    // Forced attributes come first, ground before wall.
    w.sys.mForcedGroundAttribute = 1;
    w.sys.mForcedWallAttribute = 1;
    EXPECT_EQ(w.sys.castSegment(down, false, nullptr, p), 0x81u);
}

// ---- classes by slope ----

struct SlopeRow {
    float degrees;
    uint32_t want;
};

TEST(StaticQueryClasses, FloorsSlopesWallsAndCeilingsOfSegmentsAndSpheres) {
    const SlopeRow rows[] = {{0, 1}, {30, 1}, {60, 2}, {85, 4}, {180, 8}};
    for (const SlopeRow& r : rows) {
        QueryWorld w;
        const float a = r.degrees * 3.14159265f / 180.0f;
        const vector3 n = qp(std::sin(a), std::cos(a), 0.0f);
        w.add(meshOf(squareFacing(qp(0, 0, 0), n, 10)));
        // The probe comes at the face from its front, along -n.
        const vector3 from = kxv::scale(n, 5.0f), to = kxv::scale(n, -5.0f);
        Info out;
        EXPECT_EQ(w.sys.castSegment(linesegment(from, to), false, &out, all()), r.want) << r.degrees;
        EXPECT_NEAR(out.mPlane.y, n.y, 1e-5f);
        vector3 end = to;
        Info so;
        const sphere ball = {{0, 0, 0}, 1.0f};
        EXPECT_EQ(w.sys.castSphereWorld(end, from, ball, &so, all()), r.want) << r.degrees;
        // Stopped 0.01 before the contact along the motion.
        EXPECT_NEAR(kxv::dot(end, n), 1.01f, 1e-3f) << r.degrees;
        EXPECT_NEAR(so.mHitDist, 4.0f, 1e-3f);
    }
}

// A sphere of radius r dropped from H onto y = 0, at scales 1e-2 to 1e2.
TEST(StaticQueryClasses, ASphereDroppedOnTheFloorStopsAboveIt) {
    for (float scale : {0.01f, 1.0f, 100.0f}) {
        QueryWorld w;
        w.add(meshOf(squareFacing(qp(0, 0, 0), qp(0, 1, 0), 50 * scale)));
        const float r = 1.0f * scale, H = 10.0f * scale;
        vector3 end = qp(0.3f * scale, -H, 0);
        Info out;
        const uint32_t cls = w.sys.castSphereWorld(end, qp(0.3f * scale, H, 0), {{0, 0, 0}, r}, &out, all());
        EXPECT_EQ(cls, 1u);
        EXPECT_NEAR(end.y, r + 0.01f, 1e-4f * (1 + scale));
        EXPECT_NEAR(out.mHitDist, H - r, 1e-4f * (1 + scale));
        EXPECT_NEAR(out.mHitNormal.y, 1.0f, 1e-5f);
        EXPECT_NEAR(out.mHitPos.y, 0.0f, 1e-4f * (1 + scale));
        // Nothing in the way: the end stays as passed.
        vector3 away = qp(0, 5 * H, 0);
        EXPECT_EQ(w.sys.castSphereWorld(away, qp(0, 2 * H, 0), {{0, 0, 0}, r}, nullptr, all()), 0u);
        EXPECT_EQ(away.y, 5 * H);
    }
}

TEST(StaticQueryClasses, AWallForcedByItsAttribute) {
    QueryWorld w;
    w.add(meshOf(squareFacing(qp(0, 0, 0), qp(0, 1, 0), 5), 0x8));
    w.sys.mForcedWallAttribute = 0x8;
    vector3 end = qp(0, -3, 0);
    EXPECT_EQ(w.sys.castSphereWorld(end, qp(0, 3, 0), {{0, 0, 0}, 1}, nullptr, all()), 0x204u);
}

// ---- sphere and capsule casts against the landed sweeps ----

struct WorldTri {
    triangle t;
    vector3 n;
};

TEST(StaticQueryConvex, SpheresAgainstALoopOfTheSweepsWithARotatedPart) {
    std::mt19937 rng(59);
    // Below 1e-2 the motions fall under the fixed 0.001 threshold of a
    // moving sphere: such casts only touch.
    for (float scale : {1e-2f, 1.0f, 1e3f}) {
        QueryWorld w;
        std::uniform_real_distribution<float> u(-10, 10), sz(1, 4);
        std::vector<std::array<float, 9>> tris;
        for (int i = 0; i < 30; ++i) {
            const float cx = u(rng), cy = u(rng), cz = u(rng), s = sz(rng);
            std::array<float, 9> t;
            for (int k = 0; k < 3; ++k)
                t[3 * k] = (cx + u(rng) * s / 10) * scale, t[3 * k + 1] = (cy + u(rng) * s / 10) * scale,
                          t[3 * k + 2] = (cz + u(rng) * s / 10) * scale;
            tris.push_back(t);
        }
        tris.push_back({0, 0, 0, 0, 0, 0, scale, scale, scale});   // coincident corners
        const uint32_t still = w.add(meshOf(tris));
        // A moving part: the same kind of triangles, turned and shifted.
        std::vector<std::array<float, 9>> moved(tris.begin(), tris.begin() + 10);
        const uint32_t lift = w.add(meshOf(moved));
        matrix44 m;
        m.setEulerXYZ(qp(0.4f, 0.9f, -0.3f), qp(3 * scale, -2 * scale, 1 * scale));
        ASSERT_NE(w.sys.moveSbcPart(lift, 0, &m, 0), 0);
        (void)still;
        // The brute force: every triangle in world coordinates.
        std::vector<WorldTri> world;
        for (uint32_t b : {still, lift}) {
            rCollision* r = w.sys.getSbcResource(b);
            matrix44 pm;
            const bool hasMatrix = b == lift && w.sys.getSbcPartMatrix(b, 0, &pm);
            for (uint32_t p = 0; p < r->mHeader.polygonNum; ++p) {
                const rCollision::Polygon& poly = r->mpPolygons[p];
                WorldTri wt;
                wt.t = {r->mpVertices[poly.vertex[0]], r->mpVertices[poly.vertex[1]], r->mpVertices[poly.vertex[2]]};
                wt.n = qp(poly.normal.x, poly.normal.y, poly.normal.z);
                if (hasMatrix) {
                    wt.t = {transformPoint(wt.t.p0, pm), transformPoint(wt.t.p1, pm), transformPoint(wt.t.p2, pm)};
                    wt.n = transformVector(wt.n, pm);
                }
                world.push_back(wt);
            }
        }
        int compared = 0;
        for (int c = 0; c < 220; ++c) {
            const vector3 s = qp(u(rng) * scale, u(rng) * scale, u(rng) * scale);
            const vector3 e = qp(u(rng) * scale, u(rng) * scale, u(rng) * scale);
            const float rad = sz(rng) * 0.2f * scale;
            const vector3 mv = kxv::sub(e, s);
            const sphere ball = {{s.x, s.y, s.z}, rad};
            bool touching = false;
            float best = FLT_MAX;
            for (const WorldTri& t : world) {
                if (isNeedleTriangle(t.t)) continue;
                KxHitInfo probe = freshHitInfo();
                if (testTriangleSphereInfo(t.t, ball, &probe, nullptr)) touching = true;
                if (kxv::dot(t.n, kxv::sub(s, t.t.p0)) < -rad || kxv::dot(mv, t.n) > 0) continue;
                KxHitInfo h = freshHitInfo();
                if (sweepSphereMeshTriangle(ball, t.t, t.n, mv, &h, true, true, true) && h.mRayDist < best)
                    best = h.mRayDist;
            }
            if (touching) continue;
            vector3 end = e;
            Info out;
            const uint32_t cls = w.sys.castSphereWorld(end, s, {{0, 0, 0}, rad}, &out, all());
            if (best == FLT_MAX) {
                EXPECT_EQ(cls, 0u) << scale;
                continue;
            }
            ++compared;
            ASSERT_NE(cls, 0u) << scale;
            const float len = std::sqrt(kxv::lengthSq(mv));
            EXPECT_NEAR(out.mHitDist, best, 2e-3f * len + 1e-5f * scale) << scale;
            // The stop lies 0.01 short of the contact, on the motion.
            const vector3 want = kxv::add(s, kxv::scale(mv, (best - 0.01f) / len));
            EXPECT_NEAR(end.x, want.x, 2e-3f * len + 1e-4f * scale) << scale;
        }
        EXPECT_GT(compared, 10) << scale;
    }
}

TEST(StaticQueryConvex, ARotatedMovingPartGivesWorldPointNormalPlaneAndClass) {
    QueryWorld w;
    // A floor in the part's frame, turned 90 degrees about z into a wall
    // facing -x, and raised.
    const uint32_t i = w.add(meshOf(squareFacing(qp(0, 0, 0), qp(0, 1, 0), 5)));
    matrix44 m;
    m.setEulerXYZ(qp(0, 0, 1.5707964f), qp(2, 7, 0));
    ASSERT_NE(w.sys.moveSbcPart(i, 0, &m, 0), 0);
    const vector3 wallNormal = transformVector(qp(0, 1, 0), m);
    ASSERT_NEAR(wallNormal.x, -1.0f, 1e-5f);
    Info seg;
    EXPECT_EQ(w.sys.castSegment(linesegment(qp(-3, 7, 0), qp(5, 7, 0)), false, &seg, all()), 4u);
    EXPECT_NEAR(seg.mHitPos.x, 2.0f, 1e-4f);
    EXPECT_NEAR(seg.mPlane.x, -1.0f, 1e-5f);
    EXPECT_NEAR(seg.mPlane.w, 2.0f, 1e-4f);
    EXPECT_NEAR(seg.mHitNormal.x, -1.0f, 1e-5f);
    vector3 end = qp(6, 7, 1);
    Info so;
    EXPECT_EQ(w.sys.castSphereWorld(end, qp(-4, 7, 1), {{0, 0, 0}, 1}, &so, all()), 4u);
    EXPECT_NEAR(end.x, 2.0f - 1.01f, 1e-3f);
    // The plane of the hit in world coordinates, like its point.
    EXPECT_NEAR(so.mPlane.x, -1.0f, 1e-5f);
    EXPECT_NEAR(so.mPlane.y, 0.0f, 1e-5f);
    EXPECT_NEAR(so.mPlane.w, 2.0f, 1e-3f);
    EXPECT_NEAR(so.mHitPos.x, 2.0f, 1e-3f);
    EXPECT_NEAR(so.mHitNormal.x, -1.0f, 1e-4f);
}

TEST(StaticQueryConvex, CapsulesStopBeforeTheFloorAndWalls) {
    QueryWorld w;
    w.add(meshOf(squareFacing(qp(0, 0, 0), qp(0, 1, 0), 20)));
    sCollision::PoolBuffer list;
    list.mFlag = 1;   // no candidates: the whole world
    const capsule cap = {qp(0, 0, 0), qp(0, 2, 0), 0.5f};
    vector3 end = qp(0, -5, 0);
    Info out;
    EXPECT_EQ(w.sys.castCapsule(end, qp(0, 6, 0), cap, list, &out, all()), 1u);
    EXPECT_NEAR(end.y, 0.51f, 2e-3f);
    // A capsule lying on its side falling on the floor.
    const capsule side = {qp(-1, 0, 0), qp(1, 0, 0), 0.25f};
    end = qp(3, -1, 2);
    EXPECT_EQ(w.sys.castCapsule(end, qp(3, 4, 2), side, list, nullptr, all()), 1u);
    EXPECT_NEAR(end.y, 0.26f, 2e-3f);
    // Too short a motion and not touching: nothing.
    end = qp(0, 3.01f, 0);
    EXPECT_EQ(w.sys.castCapsule(end, qp(0, 3, 0), cap, list, nullptr, all()), 0u);
}

// ---- height fields ----

TEST(StaticQueryHeightFields, FlatAndSlopedCellsOfSegmentsAndSpheres) {
    QueryWorld w;
    // 4 x 4 cells of 2: flat at 1 for x below 4, rising by 1 per 2 beyond.
    std::vector<float> h(25);
    for (int z = 0; z < 5; ++z)
        for (int x = 0; x < 5; ++x) h[x + z * 5] = x <= 2 ? 1.0f : 1.0f + float(x - 2);
    w.addHeightField(h, 4, 4, 2.0f, 0.0f, 0.0f);
    Info out;
    EXPECT_EQ(w.sys.castSegment(linesegment(qp(1, 5, 1), qp(1, -5, 1)), false, &out, all()), 1u);
    EXPECT_NEAR(out.mHitPos.y, 1.0f, 1e-5f);
    EXPECT_EQ(out.mHeightFieldNo, 0);
    EXPECT_EQ(w.sys.castSegment(linesegment(qp(7, 9, 3), qp(7, -5, 3)), false, &out, all()), 1u);
    EXPECT_NEAR(out.mHitPos.y, 2.5f, 1e-4f);   // lattice x 3.5: between heights 2 and 3
    vector3 end = qp(1, -5, 1);
    EXPECT_EQ(w.sys.castSphereWorld(end, qp(1, 5, 1), {{0, 0, 0}, 0.5f}, &out, all()), 1u);
    EXPECT_NEAR(end.y, 1.51f, 1e-3f);
    // Height fields take no masks.
    Param p = all();
    p.mTypeMask = 0;
    p.mContentBits = 0;
    EXPECT_EQ(w.sys.castSegment(linesegment(qp(1, 5, 1), qp(1, -5, 1)), false, nullptr, p), 1u);
}

TEST(StaticQueryHeightFields, ASphereWithoutMotionTouchingACellKeepsARatioOfZero) {
    QueryWorld w;
    w.addHeightField(std::vector<float>(25, 1.0f), 4, 4, 2.0f, 0.0f, 0.0f);
    KxGeomSphere a, b;
    a.mSphere = b.mSphere = {{0, 0, 0}, 0.5f};
    const vector3 at = qp(1, 1.4f, 1);
    sCollision::ScrColInfoCastConvex st(at, qp(0, 0, 0), &a, &b, nullptr, 0.01f);
    st.mpParam = &all();
    Tests::enterSphereWorld(&w.sys, nullptr, nullptr, &st);
    sCollision::ScrColQuery q(&w.sys);
    q.mpParam = &all();
    q.mpInfo = &st;
    sCollision::SbcInfo h;
    h.setHeightField(0, -1, 0, 0);
    q.mpHit = &h;
    ASSERT_EQ(Tests::castSphereHeightCell(&w.sys, &q, &st), 1);
    EXPECT_EQ(st.mHitRatio, 0.0f);
    EXPECT_TRUE(st.mContact.mHit);
    vector3 end = at;
    EXPECT_EQ(w.sys.castSphereWorld(end, at, {{0, 0, 0}, 0.5f}, nullptr, all()), 1u);
    EXPECT_TRUE(std::isfinite(end.y));
    // A segment without length on the field's surface crosses nothing.
    EXPECT_EQ(w.sys.castSegment(linesegment(qp(1, 1, 1), qp(1, 1, 1)), true, nullptr, all()), 0u);
}

// ---- geometry units ----

TEST(StaticQueryGeometryUnits, CastsOnAUnitCarryBit0x20AndStopOutsideIt) {
    QueryWorld w;
    auto unit = std::make_unique<uScrollCollisionGeometry>();
    static_cast<KxGeomSphere*>(unit->getGeometry(0))->mSphere = {{0, 0, 0}, 2.0f};
    unit->getGeometryInfoForEdit(0)->mAttributes.mAttribute = 1;
    unit->mFlgUpdateOnce = 1;
    unit->start();
    unit->setBeFlag(cUnit::BE_ACTIVE);
    unit->setBits(cUnit::FLAG_MOVE, true);
    w.frame();
    vector3 end = qp(0, -10, 0);
    Info out;
    const uint32_t cls = w.sys.castSphereWorld(end, qp(0, 10, 0), {{0, 0, 0}, 1.0f}, &out, all());
    EXPECT_EQ(cls, 0x21u);
    EXPECT_EQ(out.mpGeometryUnit, unit.get());
    // 0.1 off the contact, on the side the sphere came from.
    EXPECT_NEAR(end.y, 3.1f, 1e-3f);
    EXPECT_NEAR(out.mHitNormal.y, 1.0f, 1e-4f);
    Info seg;
    EXPECT_NE(w.sys.castSegment(linesegment(qp(0, 10, 0), qp(0, -10, 0)), false, &seg, all()), 0u);
    EXPECT_NEAR(seg.mHitPos.y, 2.0f, 1e-3f);
    // A segment without length, even inside the geometry, hits nothing.
    EXPECT_EQ(w.sys.castSegment(linesegment(qp(0, 1, 0), qp(0, 1, 0)), false, &seg, all()), 0u);
    // Ignored by the unit, by its attribute, by a refused bit of content.
    Param p = all();
    p.mpIgnoreUnit = unit.get();
    end = qp(0, -10, 0);
    EXPECT_EQ(w.sys.castSphereWorld(end, qp(0, 10, 0), {{0, 0, 0}, 1.0f}, nullptr, p), 0u);
    p = all();
    p.mContentBits = 7;
    EXPECT_EQ(w.sys.castSphereWorld(end, qp(0, 10, 0), {{0, 0, 0}, 1.0f}, nullptr, p), 0u);
    unit->setBits(cUnit::FLAG_MOVE, false);
    EXPECT_EQ(w.sys.castSphereWorld(end, qp(0, 10, 0), {{0, 0, 0}, 1.0f}, nullptr, all()), 0u);
}

// A filter that refuses every polygon and geometry after the first call.
struct FirstOnly : KxObject {
    int calls = 0;
    bool take(sCollision::SbcInfo*, uint32_t) { return calls++ == 0; }
};

TEST(StaticQueryGeometryUnits, ARefusedGeometryKeepsTheHitAlreadyTaken) {
    QueryWorld w;
    auto unit = std::make_unique<uScrollCollisionGeometry>();
    unit->setGeometryNum(2);
    for (uint32_t g = 0; g < 2; ++g) {
        unit->getGeometryInfoForEdit(g)->setType(GEOM_SPHERE);
        static_cast<KxGeomSphere*>(unit->getGeometry(g))->mSphere = {{0, g ? -5.0f : 0.0f, 0}, 1.0f};
        unit->getGeometryInfoForEdit(g)->mAttributes.mAttribute = 1;
    }
    unit->mFlgUpdateOnce = 1;
    unit->start();
    unit->setBeFlag(cUnit::BE_ACTIVE);
    unit->setBits(cUnit::FLAG_MOVE, true);
    matrix44 m = kIdentityMatrix;
    m.m[3][0] = 10.0f;
    unit->setMoveMatrix(m);
    w.frame();
    ASSERT_TRUE(unit->isFlagA());
    FirstOnly f;
    Param p = all();
    p.mpFilterObject = &f;
    p.mFilterFunc = static_cast<Param::FilterFn>(&FirstOnly::take);
    Info out;
    // The first geometry is hit; the filter then refuses the second, and
    // the hit keeps its unit and its world position.
    ASSERT_NE(w.sys.castSegment(linesegment(qp(10, 10, 0), qp(10, -10, 0)), false, &out, p), 0u);
    EXPECT_EQ(out.mpGeometryUnit, unit.get());
    EXPECT_EQ(out.mGeometryNo, 0);
    EXPECT_NEAR(out.mHitPos.x, 10.0f, 1e-4f);
    EXPECT_NEAR(out.mHitPos.y, 1.0f, 1e-3f);
}

// ---- candidate lists ----

// A square of side 10 at x0 as one leaf: four shared corners.
rCollision* quadMesh(float x0) {
    content::SbcModel m;
    content::SbcPart part;
    part.vertices = {{x0 - 5, 0, -5}, {x0 + 5, 0, -5}, {x0 - 5, 0, 5}, {x0 + 5, 0, 5}};
    part.triangles = {{{0, 2, 1}, 0}, {{1, 2, 3}, 0}};
    m.parts.push_back(part);
    return loadModel(m, 1);
}

TEST(StaticQueryCandidates, OneRecordPerQuadAndTheSameHitsAsTheWorld) {
    QueryWorld w;
    w.add(quadMesh(0));
    w.add(quadMesh(20));
    sCollision::PoolBuffer list;
    KxGeomAABB box(qp(-6, -1, -6), qp(6, 1, 6));
    // The square is one quad of two triangles: one record.
    EXPECT_EQ(w.sys.queryGeometry(box, list, all()), 1u);
    EXPECT_EQ(list.mFlag, 0);
    vector3 end = qp(1, -5, 1);
    Info a;
    EXPECT_EQ(w.sys.castSphere(end, qp(1, 5, 1), {{0, 0, 0}, 1}, list, &a, all()), 1u);
    EXPECT_NEAR(end.y, 1.01f, 1e-3f);
    EXPECT_EQ(w.sys.getCandidateList(sCollision::getThreadSlot()), &list);
    // The other square is not a candidate.
    end = qp(20, -5, 0);
    EXPECT_EQ(w.sys.castSphere(end, qp(20, 5, 0), {{0, 0, 0}, 1}, list, nullptr, all()), 0u);
    // Marked incomplete, the list walks the whole world.
    list.mFlag = 1;
    end = qp(20, -5, 0);
    EXPECT_EQ(w.sys.castSphere(end, qp(20, 5, 0), {{0, 0, 0}, 1}, list, nullptr, all()), 1u);
    // A new query starts from an empty list; an unknown kind leaves it empty.
    KxGeomAABB both(qp(-6, -1, -6), qp(26, 1, 6));
    EXPECT_EQ(w.sys.queryGeometry(both, list, all()), 2u);
    EXPECT_EQ(list.mFlag, 0);
    KxGeometry* tri = createGeometry(GEOM_TRIANGLE);
    EXPECT_EQ(w.sys.queryGeometry(*tri, list, all()), 0u);
    EXPECT_EQ(list.mCount, 0u);
    EXPECT_EQ(list.mpBlock, nullptr);
    delete tri;
    list.release();
}

TEST(StaticQueryCandidates, AListThatCannotGrowIsMarkedAndFreedOnce) {
    QueryWorld w;
    // 60 separate triangles: more records than one pool block holds.
    std::vector<std::array<float, 9>> tris;
    for (int i = 0; i < 60; ++i) {
        const float x = float(i % 10) * 3, z = float(i / 10) * 3;
        tris.push_back({x, 0, z, x, 0, z + 1, x + 1, 0, z});
    }
    w.add(meshOf(tris));
    // Leave one block of the pool free.
    std::vector<void*> taken;
    while (void* b = w.sys.allocPoolBlock(1)) taken.push_back(b);
    ASSERT_FALSE(taken.empty());
    w.sys.getBlockPool().free(taken.back());
    taken.pop_back();
    sCollision::PoolBuffer list;
    KxGeomAABB box(qp(-1, -1, -1), qp(40, 1, 40));
    EXPECT_EQ(w.sys.queryGeometry(box, list, all()), 0u);
    EXPECT_EQ(list.mFlag, 1);
    EXPECT_EQ(list.mpBlock, nullptr);
    // The freed block is free once: the pool hands it out again.
    void* again = w.sys.allocPoolBlock(1);
    EXPECT_NE(again, nullptr);
    if (again) taken.push_back(again);
    // The incomplete list still finds the hit, through the whole world.
    vector3 end = qp(27.2f, -5, 15.2f);
    EXPECT_EQ(w.sys.castSphere(end, qp(27.2f, 5, 15.2f), {{0, 0, 0}, 0.1f}, list, nullptr, all()), 1u);
    for (void* b : taken) w.sys.getBlockPool().free(b);
}

// ---- area queries ----

TEST(StaticQueryArea, CapacityAndTheFacingFilter) {
    QueryWorld w;
    std::vector<std::array<float, 9>> tris;
    for (const auto& t : squareFacing(qp(0, 0, 0), qp(0, 1, 0), 2)) tris.push_back(t);
    for (const auto& t : squareFacing(qp(1, 1, 0), qp(1, 0, 0), 2)) tris.push_back(t);
    w.add(meshOf(tris));
    KxGeomAABB box(qp(-3, -1, -3), qp(3, 3, 3));
    sCollision::AreaPolygon polys[4];
    EXPECT_EQ(w.sys.getAreaPolygons(box, polys, 4, all()), 4u);
    EXPECT_EQ(w.sys.getAreaPolygons(box, polys, 2, all()), 2u);
    EXPECT_GE(polys[0].mPolygonIndex, 0);
    EXPECT_EQ(polys[0].mInfo.getAttribute(), 1u);
    sCollision::ScrColParamFacing f(0x7FFFFFFFu, 0x3FFFFFFFu, 0, 0, 0, 0, 0, 0xFFFFFFFFu);
    f.mFacingOn = 1;
    f.mFacingDir = {0, 1, 0, 0};
    f.mFacingLimit = 0.5f;
    sCollision::AreaTriangle out[4];
    const uint32_t n = w.sys.getAreaPolygonsFacing(box, out, 4, f);
    ASSERT_EQ(n, 2u);
    // Only the wall's triangles (x = 1) pass.
    for (uint32_t i = 0; i < n; ++i) EXPECT_NEAR(out[i].mVertex[0].x, 1.0f, 1e-5f);
}

// ---- skinned bodies ----

// Two parts of one triangle each; the second part's polygon is the second
// record of the table, with its own attribute.
TEST(StaticQuerySkinned, AHitOnASkinnedPartReportsItsOwnPolygon) {
    QueryWorld w;
    uModel* owner = skintest::makeFigure(false);
    std::memcpy(&owner->mJoint[0].WorldMat, &kIdentityMatrix, sizeof(matrix44));
    content::DscMesh m;
    m.bindMatrices = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    m.jointTable[0] = 0;
    m.attributes = {0x10, 0x20};
    for (float x0 : {0.0f, 10.0f})
        for (const auto& p : {std::array<float, 3>{x0, 0, 0}, {x0 + 2, 0, 0}, {x0, 0, 2}}) {
            content::DscVertex v;
            v.position = p;
            m.vertices.push_back(v);
        }
    m.triangles = {{{0, 1, 2}, 0}, {{3, 4, 5}, 1}};
    m.parts = {{0, {0}}, {1, {1}}};
    rDynamicSbc* d = skintest::loadSkinMesh(m);
    {
        uDynamicSbc u;
        u.setOwner(owner, d);
        d->release();
        w.frame();
        w.frame();
        ASSERT_TRUE(u.isReady());
        Info out;
        for (const auto& c : {std::pair<float, uint32_t>{0.5f, 0x10u}, {10.5f, 0x20u}}) {
            ASSERT_EQ(w.sys.castSegment(linesegment(qp(c.first, 5, 0.5f), qp(c.first, -5, 0.5f)), false, &out, all()), 1u)
                << c.first;
            EXPECT_TRUE(out.isDynamicAlive());
            EXPECT_EQ(out.getAttribute(), c.second) << c.first;
            EXPECT_NEAR(out.mHitPos.y, 0.0f, 1e-5f);
            vector3 n;
            out.getNormal(&n);
            EXPECT_NEAR(n.y, 1.0f, 1e-5f);
        }
        // Area entries of skinned polygons carry no resource index.
        KxGeomAABB box(qp(9, -1, -1), qp(13, 1, 3));
        sCollision::AreaPolygon polys[2];
        polys[0].mPolygonIndex = 1234;
        ASSERT_EQ(w.sys.getAreaPolygons(box, polys, 2, all()), 1u);
        EXPECT_EQ(polys[0].mPolygonIndex, -1);
        EXPECT_EQ(polys[0].mInfo.getAttribute(), 0x20u);
        // A unit asked to die no longer names a hit.
        out.mpDynamicSbc->setBeFlag(cUnit::BE_KILL);
        EXPECT_FALSE(out.isDynamicAlive());
        EXPECT_EQ(out.getAttribute(), 0x3FFFFFFFu);
        out.mpDynamicSbc->setBeFlag(cUnit::BE_ACTIVE);
    }
    skintest::dropFigure(owner);
}

// ---- threads ----

struct MixedJobs {
    sCollision* sys;
    std::vector<uint32_t>* classes;
    std::vector<float>* ends;
    uint32_t perJob;
};

void runMixed(MixedJobs* m, uint32_t job) {
    sCollision::PoolBuffer list;
    for (uint32_t k = 0; k < m->perJob; ++k) {
        const uint32_t i = job * m->perJob + k;
        const float x = float(i % 97) * 0.37f - 18.0f, z = float(i % 89) * 0.41f - 18.0f;
        uint32_t cls = 0;
        vector3 end = qp(x, -20, z);
        switch (i % 3) {
        case 0: {
            Info out;
            cls = m->sys->castSegment(linesegment(qp(x, 20, z), qp(x, -20, z)), false, &out, all());
            end = qp(out.mHitPos.x, out.mHitPos.y, out.mHitPos.z);
            break;
        }
        case 1: cls = m->sys->castSphereWorld(end, qp(x, 20, z), {{0, 0, 0}, 0.7f}, nullptr, all()); break;
        default: {
            KxGeomAABB box(qp(x - 2, -25, z - 2), qp(x + 2, 25, z + 2));
            m->sys->queryGeometry(box, list, all());
            cls = m->sys->castSphere(end, qp(x, 20, z), {{0, 0, 0}, 0.7f}, list, nullptr, all());
            break;
        }
        }
        (*m->classes)[i] = cls;
        (*m->ends)[i] = end.y;
    }
    list.release();
}

std::pair<std::vector<uint32_t>, std::vector<float>> mixedQueries(uint32_t processors) {
    plat::setProcessorCountForTest(processors);
    std::vector<uint32_t> classes(10000);
    std::vector<float> ends(10000);
    {
        sMain main;
        main.update();
        sCollision sys;
        {
            uint32_t index = 0;
            auto* floor = new rCollision;
            walktest::ByteReader b(content::writeSbc(content::sampleFloor()));
            EXPECT_TRUE(floor->loadData(*b.reader));
            sys.queueSbcRegist(floor, &index, 0xFFFFFFFFu, 0);
            sys.beginFrame();
            sys.update();
            floor->release();
        }
        MixedJobs m{&sys, &classes, &ends, 625};
        for (uint32_t j = 0; j < 16; ++j)
            main.addJob(&m, +[](void* o, uint32_t v) { runMixed(static_cast<MixedJobs*>(o), v); }, j);
        main.runJobs(sMain::JOB_VALUE);
        // A plain thread beside them takes the spare slot.
        std::vector<uint32_t> plainClasses(10000);
        std::vector<float> plainEnds(10000);
        MixedJobs pm{&sys, &plainClasses, &plainEnds, 625};
        std::thread([&] {
            EXPECT_EQ(sCollision::getThreadSlot(), sCollision::kOtherThreadSlot);
            runMixed(&pm, 3);
        }).join();
        for (uint32_t i = 3 * 625; i < 4 * 625; ++i) {
            EXPECT_EQ(plainClasses[i], classes[i]);
            EXPECT_EQ(plainEnds[i], ends[i]);
        }
    }
    plat::setProcessorCountForTest(0);
    return {classes, ends};
}

TEST(StaticQueryThreads, MixedQueriesOnSixteenJobThreadsEqualOneThread) {
    const auto one = mixedQueries(1);
    const auto many = mixedQueries(16);
    EXPECT_EQ(one.first, many.first);
    EXPECT_EQ(one.second, many.second);
    uint32_t hits = 0;
    for (uint32_t c : one.first) hits += c != 0;
    EXPECT_GT(hits, 9000u);
}

// ---- the pack's floor ----

TEST(StaticQueryPackFloor, TheFiguresSphereStopsOnTheStepAndTheSlope) {
    QueryWorld w;
    auto* floor = new rCollision;
    walktest::ByteReader b(content::writeSbc(content::sampleFloor()));
    ASSERT_TRUE(floor->loadData(*b.reader));
    w.add(floor);
    const float r = 14.0f;   // the figure's head sphere
    vector3 end = qp(50, -50, 0);
    Info out;
    EXPECT_EQ(w.sys.castSphereWorld(end, qp(50, 100, 0), {{0, 0, 0}, r}, &out, all()), 1u);
    EXPECT_NEAR(end.y, content::kFloorStepHeight + r + 0.01f, 1e-3f);
    // The 30-degree slope is ground under the default 45-degree slope
    // angle and a slope under 25.
    const float x = 150.0f, top = content::kFloorStepHeight + 50.0f * std::tan(30.0f * 3.14159265f / 180.0f);
    end = qp(x, -50, 0);
    EXPECT_EQ(w.sys.castSphereWorld(end, qp(x, 150, 0), {{0, 0, 0}, r}, &out, all()), 1u);
    EXPECT_NEAR(end.y, top + (r + 0.01f) / std::cos(30.0f * 3.14159265f / 180.0f), 1e-2f);
    w.sys.setSlopeAngle(25.0f);
    end = qp(x, -50, 0);
    EXPECT_EQ(w.sys.castSphereWorld(end, qp(x, 150, 0), {{0, 0, 0}, r}, &out, all()), 2u);
    // The step's face is a wall.
    end = qp(30, 5, 0);
    w.sys.setSlopeAngle(45.0f);
    EXPECT_EQ(w.sys.castSphereWorld(end, qp(-60, 5, 0), {{0, 0, 0}, 4.0f}, &out, all()), 4u);
    EXPECT_NEAR(end.x, -4.01f, 1e-3f);
}

} // namespace querytest
