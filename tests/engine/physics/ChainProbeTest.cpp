// The model probe with the sample figure's tail chain: the tail trails
// behind the walking figure and swings, and after "Stabilize" (the figure
// stopping) it hangs still at once, where without it the tail still swings.
#include "content/ArcWriter.h"
#include "content/ModWriter.h"
#include "engine/model/rModel.h"
#include "content/ModelProbe.h"
#include "content/SampleFigure.h"
#include "content/SampleFigureChain.h"
#include "content/SampleFigureMotions.h"
#include "content/SampleFigureWriter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr uint32_t kWalkFrames = 80, kFrames = 120;

std::vector<content::ProbeFrame> probe(const std::vector<uint8_t>& arc, uint32_t endJoint, bool chain,
                                       bool stabilize = true) {
    content::ProbeOptions o;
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

// How deep the tail's node spheres reach into the leg capsules, the most
// of any frame of the walk.
float legPenetration(const std::vector<uint8_t>& arc, bool shapes) {
    content::ProbeOptions o;
    o.modelPath = o.listPath = o.chainPath = content::kSampleFigurePath;
    o.motionNo = content::kFigureMotionWalk;
    o.frames = kWalkFrames;
    o.endJoint = content::kFigureTailEnd;
    o.chainShapes = shapes;
    const std::vector<content::CclShape> legs = content::sampleFigureChainShapes();
    const float tailRadius = content::sampleFigureChains()[0].nodes[1].colRadius;
    float deepest = -1e30f;
    o.onFrame = [&](uModel& u, content::ProbeFrame& f) {
        if (f.update < 10) return;   // the first steps hang the tail from rest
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
