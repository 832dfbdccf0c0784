// The model probe with the sample figure's tail chain: the tail trails
// behind the walking figure and swings, and after "Stabilize" (the figure
// stopping) it hangs still at once, where without it the tail still swings.
#include "content/ArcWriter.h"
#include "content/ModWriter.h"
#include "engine/model/rModel.h"
#include "content/ModelProbe.h"
#include "content/SampleFigure.h"
#include "content/SampleCollision.h"
#include "content/SampleFigureChain.h"
#include "content/SampleFigureMotions.h"
#include "content/SampleFigureWriter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr uint32_t kWalkFrames = 80, kFrames = 120;

std::vector<content::ProbeFrame> probe(const std::vector<uint8_t>& arc, uint32_t endJoint, bool chain,
                                       bool stabilize = true, bool asConstraint = false) {
    content::ProbeOptions o;
    o.chainAsConstraint = asConstraint;
    o.modelPath = o.listPath = content::kSampleFigurePath;
    o.motionNo = content::kFigureMotionWalk;
    o.frames = kFrames;
    o.endJoint = endJoint;
    if (chain) o.chainPath = content::kSampleFigurePath;
    o.stopFrame = kWalkFrames;
    o.stabilizeAtStop = stabilize;
    o.stopMotionNo = content::kFigureMotionIdle;
    std::vector<content::ProbeFrame> frames;
    std::string error;
    EXPECT_TRUE(content::probeMotion(arc, o, frames, &error)) << error;
    return frames;
}

float spread(const std::vector<content::ProbeFrame>& f, uint32_t from, uint32_t to, int axis) {
    float lo = 1e30f, hi = -1e30f;
    for (uint32_t i = from; i < to; ++i) lo = std::fmin(lo, f[i].end[axis]), hi = std::fmax(hi, f[i].end[axis]);
    return hi - lo;
}

// The figure's skeleton without its mesh (headless, nothing is drawn), its
// motions, its chain and the chain's shapes; empty when a writer fails.
std::vector<uint8_t> headlessFigure() {
    content::ModModel m = content::sampleFigureModel();
    m.primitives.clear(), m.vertices.clear(), m.indices.clear(), m.materials.clear();
    m.vertexNum = m.polygonNum = 0;
    content::ArcWriter w;
    if (!w.add(content::kSampleFigurePath, &rModel::DTI, content::writeMod(m)) ||
        !content::addSampleFigureMotions(w) || !content::addSampleFigureChain(w))
        return {};
    return w.build();
}

} // namespace

TEST(ChainProbe, TheTailTrailsTheWalkAndSettlesAfterStabilize) {
    const std::vector<uint8_t> arc = headlessFigure();
    ASSERT_FALSE(arc.empty());
    const auto hips = probe(arc, content::kFigureHips, false);
    const auto animated = probe(arc, content::kFigureTailEnd, false);
    const auto settled = probe(arc, content::kFigureTailEnd, true);
    const auto swinging = probe(arc, content::kFigureTailEnd, true, false);
    ASSERT_EQ(settled.size(), kFrames);
    // Walking along +z, the tip hangs behind the hips and below the animated tail.
    for (uint32_t i = 30; i < kWalkFrames; ++i) {
        EXPECT_LT(settled[i].end[2], hips[i].end[2] - 5.0f) << i;
        EXPECT_LT(settled[i].end[1], animated[i].end[1] - 20.0f) << i;
    }
    // It swings: its height changes with the steps.
    EXPECT_GT(spread(settled, 30, kWalkFrames, 1), 2.0f);
    EXPECT_TRUE(settled[kWalkFrames].stabilized);
    // After "Stabilize" the tip keeps still while the figure stands; stopped
    // without it, the tail still swings out its walk.
    float still = 0.0f, moving = 0.0f;
    for (uint32_t i = kWalkFrames + 1; i < kWalkFrames + 20; ++i)
        for (int a = 0; a < 3; ++a) {
            still = std::fmax(still, std::fabs(settled[i].end[a] - settled[i - 1].end[a]));
            moving = std::fmax(moving, std::fabs(swinging[i].end[a] - swinging[i - 1].end[a]));
        }
    EXPECT_LT(still, 0.5f);
    EXPECT_GT(moving, 4.0f * still);
}

namespace {

// How deep the tail's last node spheres reach into the leg capsules in
// this frame.
float intoLegs(const uModel& u) {
    static const std::vector<content::CclShape> legs = content::sampleFigureChainShapes();
    const float tailRadius = content::sampleFigureChains()[0].nodes[1].colRadius;
    float deepest = -1e30f;
    for (uint32_t t = content::kFigureTailEnd - 3; t <= content::kFigureTailEnd; ++t) {
        const matrix44& n = u.mJoint[t].WorldMat;
        const vector3 p = {n.m[3][0], n.m[3][1], n.m[3][2], 0.0f};
        for (const content::CclShape& leg : legs) {
            const uModel::Joint* j = u.getJointByNo(leg.jointA);
            const matrix44& m = j->WorldMat;
            const vector3 a = {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
            const vector3 b = {a.x + leg.pos1[1] * m.m[1][0], a.y + leg.pos1[1] * m.m[1][1],
                               a.z + leg.pos1[1] * m.m[1][2], 0.0f};
            const vector3 d = {b.x - a.x, b.y - a.y, b.z - a.z, 0.0f}, e = {p.x - a.x, p.y - a.y, p.z - a.z, 0.0f};
            const float dd = d.x * d.x + d.y * d.y + d.z * d.z;
            const float s = std::fmin(1.0f, std::fmax(0.0f, (e.x * d.x + e.y * d.y + e.z * d.z) / dd));
            const float dx = e.x - s * d.x, dy = e.y - s * d.y, dz = e.z - s * d.z;
            deepest = std::fmax(deepest, leg.radius + tailRadius - std::sqrt(dx * dx + dy * dy + dz * dz));
        }
    }
    return deepest;
}

// The most of any frame of the walk.
float legPenetration(const std::vector<uint8_t>& arc, bool shapes, bool asConstraint = false, uint32_t from = 10) {
    content::ProbeOptions o;
    o.chainAsConstraint = asConstraint;
    o.modelPath = o.listPath = o.chainPath = content::kSampleFigurePath;
    o.motionNo = content::kFigureMotionWalk;
    o.frames = kWalkFrames;
    o.endJoint = content::kFigureTailEnd;
    o.chainShapes = shapes;
    float deepest = -1e30f;
    o.onFrame = [&](uModel& u, content::ProbeFrame& f) {
        if (f.update < from) return;   // the first steps hang the tail from rest
        deepest = std::fmax(deepest, intoLegs(u));
    };
    std::vector<content::ProbeFrame> frames;
    std::string error;
    EXPECT_TRUE(content::probeMotion(arc, o, frames, &error)) << error;
    return deepest;
}

} // namespace

TEST(ChainProbe, TheTailKeepsOutOfTheLegCapsules) {
    const std::vector<uint8_t> arc = headlessFigure();
    ASSERT_FALSE(arc.empty());
    const float without = legPenetration(arc, false), with = legPenetration(arc, true);
    EXPECT_GT(without, 2.0f) << "the walk swings the legs into the tail";
    EXPECT_LT(with, 0.5f);
}

// The same tail run as the joint-chain constraint inside the model's joint
// pass: it trails the walk, swings, and keeps out of the leg capsules.
TEST(ChainProbe, TheConstraintTailTrailsTheWalkClearOfTheLegs) {
    const std::vector<uint8_t> arc = headlessFigure();
    ASSERT_FALSE(arc.empty());
    const auto hips = probe(arc, content::kFigureHips, false);
    const auto animated = probe(arc, content::kFigureTailEnd, false);
    const auto swung = probe(arc, content::kFigureTailEnd, true, true, true);
    ASSERT_EQ(swung.size(), kFrames);
    for (uint32_t i = 30; i < kWalkFrames; ++i) {
        EXPECT_LT(swung[i].end[2], hips[i].end[2] - 5.0f) << i;
        EXPECT_LT(swung[i].end[1], animated[i].end[1] - 20.0f) << i;
    }
    EXPECT_GT(spread(swung, 30, kWalkFrames, 1), 2.0f);
    EXPECT_TRUE(swung[kWalkFrames].stabilized);
    // The constraint restarts from the rest pose: the tail takes twenty frames to reach the walk.
    const float without = legPenetration(arc, false, true, 20), with = legPenetration(arc, true, true, 20);
    EXPECT_GT(without, 0.9f) << "the walk swings the legs into the tail";
    EXPECT_LT(with, 0.3f);
}

namespace {

struct TailOnFloor {
    float lowest = 1e30f;        // the tail's nodes: the least height above the ground less their radius
    float restLowest = 1e30f;    // the same over the last frames, the figure crouching
    float restMotion = 0.0f;     // how far the tail's end moves per frame then
    float intoLegs = -1e30f;     // the deepest into the leg capsules, from update 10
    float lowestFoot = 1e30f;    // the feet's least height above the ground
};

// The typed walk on the pack's floor with the tail's chain, stopping into
// the crouch: the tail's nodes against the floor, per frame.
TailOnFloor tailOnFloor(const std::vector<uint8_t>& arc, bool onFloor, bool asConstraint = false) {
    content::ProbeOptions o;
    o.chainAsConstraint = asConstraint;
    o.modelPath = o.listPath = o.chainPath = content::kSampleFigurePath;
    o.motionNo = content::kFigureMotionTypedWalk;
    o.frames = 120;
    o.endJoint = content::kFigureTailEnd;
    o.stopFrame = 40;
    o.stopMotionNo = content::kFigureMotionCrouch;

    o.floorPath = content::kSampleFloorPath;
    o.start[0] = -60.0f;
    o.start[2] = -60.0f;
    o.heelHeight = 5.0f;
    o.chainOnFloor = onFloor;
    o.footJoints[0] = 6;
    o.footJoints[1] = 10;
    const float radius = content::sampleFigureChains()[0].nodes[1].colRadius;
    TailOnFloor out;
    o.onFrame = [&](uModel& u, content::ProbeFrame& f) {
        if (f.update >= (asConstraint ? 20u : 10u)) out.intoLegs = std::fmax(out.intoLegs, intoLegs(u));
    };
    float last[3] = {};
    std::vector<content::ProbeFrame> frames;
    std::string error;
    EXPECT_TRUE(content::probeMotion(arc, o, frames, &error)) << error;
    for (const content::ProbeFrame& f : frames) {
        // The tail's end (the probe's end joint) over the ground below it.
        const float h = f.endHeight - radius;
        out.lowest = std::fmin(out.lowest, h);
        out.lowestFoot = std::fmin(out.lowestFoot, std::fmin(f.footHeight[0], f.footHeight[1]));
        if (f.update >= 100) {
            out.restLowest = std::fmin(out.restLowest, h);
            for (int a = 0; a < 3; ++a) out.restMotion = std::fmax(out.restMotion, std::fabs(f.end[a] - last[a]));
        }
        for (int a = 0; a < 3; ++a) last[a] = f.end[a];
    }
    return out;
}

} // namespace

// The tail rests on the floor when the figure crouches (keeping out of the
// leg capsules on the way): its end's centre
// never passes below the ground (while it falls onto it its sphere may dip
// in for a frame: the floor joins the chain's query list only once the
// bounds of a move reach it), it comes to lie on the ground within a
// quarter of its radius and keeps still; without the floor for the chain it
// sinks through.
TEST(ChainProbe, TheTailRestsOnTheFloorWhenTheFigureCrouches) {
    for (bool asConstraint : {false, true}) {
        SCOPED_TRACE(asConstraint ? "the joint-chain constraint" : "the chain unit");
        content::ArcWriter w;
        ASSERT_TRUE(w.add(content::kSampleFigurePath, &rModel::DTI, content::writeMod([] {
            content::ModModel m = content::sampleFigureModel();
            m.primitives.clear(), m.vertices.clear(), m.indices.clear(), m.materials.clear();
            m.vertexNum = m.polygonNum = 0;
            return m;
        }())));
        ASSERT_TRUE(content::addSampleFigureMotions(w) && content::addSampleFigureChain(w) && content::addSampleCollision(w));
        const std::vector<uint8_t> arc = w.build();
        const TailOnFloor on = tailOnFloor(arc, true, asConstraint), off = tailOnFloor(arc, false, asConstraint);
        const float radius = content::sampleFigureChains()[0].nodes[1].colRadius;
        EXPECT_GT(on.lowest, -radius);
        EXPECT_GT(on.restLowest, -0.25f * radius);
        EXPECT_LT(on.restLowest, 0.25f * radius);
        EXPECT_LT(on.restMotion, asConstraint ? 0.15f : 0.1f);
        EXPECT_LT(on.intoLegs, 0.5f);
        EXPECT_GT(on.lowestFoot, 4.5f) << "a foot below the ground (the ankles keep 5 above it)";
        EXPECT_LT(off.lowest, -radius - 3.0f) << "the crouch does not bring the tail down to the floor";
    }
}
