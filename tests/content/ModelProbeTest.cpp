// The model probe on the sample figure's archive: the walk moves the
// figure forward without jumps, the wave ends on the update the clock
// script predicts (motion_clock_golden.py: a 40-frame one-shot ends on
// update 38) and shows its sequence bits.
#include "content/ArcWriter.h"
#include "content/ModWriter.h"
#include "content/ModelProbe.h"
#include "content/SampleFigure.h"
#include "content/SampleFigureMotions.h"
#include "engine/model/rModel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The figure's skeleton as a model file: rest offsets, inverse binds of the rest pose.
std::vector<uint8_t> figureModel() {
    content::ModModel m;
    // Rest positions in model space, filled in table order. A joint's parent must come before it
    // in the table, or the sum below would add a position that is still zero.
    float world[content::kSampleFigureJointNum][3] = {};
    for (uint32_t i = 0; i < content::kSampleFigureJointNum; ++i) {
        const content::SampleFigureJoint& s = content::kSampleFigureJoints[i];
        content::ModJoint j;
        j.number = s.number;
        j.parent = s.parent;
        j.symmetry = s.symmetry;
        j.radius = 4.0f;
        j.offset[0] = s.x, j.offset[1] = s.y, j.offset[2] = s.z;
        j.rest[12] = s.x, j.rest[13] = s.y, j.rest[14] = s.z;
        for (int k = 0; k < 3; ++k) world[i][k] = j.offset[k] + (s.parent != 0xFF ? world[s.parent][k] : 0.0f);
        // The rest pose only translates, so its inverse is the negated position. A root at y 100
        // with a child offset of 10 puts the child at 110, and the child's inverse bind at -110.
        j.invBind[12] = -world[i][0], j.invBind[13] = -world[i][1], j.invBind[14] = -world[i][2];
        m.joints.push_back(j);
    }
    return content::writeMod(m);
}

std::vector<uint8_t> sampleArchive() {
    content::ArcWriter arc;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return the archive.
    EXPECT_TRUE(arc.add(content::kSampleFigurePath, &rModel::DTI, figureModel()));
    EXPECT_TRUE(content::addSampleFigureMotions(arc));
    return arc.build();
}

content::ProbeOptions options(uint32_t motion, uint32_t frames, uint32_t joint) {
    content::ProbeOptions o;
    // The model and its motion list share one path, so only their classes tell them apart in the
    // archive.
    o.modelPath = o.listPath = content::kSampleFigurePath;
    o.motionNo = motion;
    o.frames = frames;
    o.endJoint = joint;
    return o;
}

TEST(ModelProbe, WaveEndsOnThePredictedUpdate) {
    const std::vector<uint8_t> arc = sampleArchive();
    std::vector<content::ProbeFrame> frames;
    std::string error;
    ASSERT_TRUE(content::probeMotion(arc, options(content::kFigureMotionWave, 50, content::kFigureHandR), frames, &error))
        << error;
    int ended = -1;
    uint32_t flagBits = 0;
    for (const content::ProbeFrame& f : frames) {
        // Keeps the first update that shows the end bit; later frames still carry it and must not
        // move the result. Running 50 updates leaves room after the expected 38 to see that the
        // bit stays set.
        if (ended < 0 && (f.state & 0x4)) ended = int(f.update);
        flagBits |= f.sequence[0];
    }
    EXPECT_EQ(ended, 38);
    EXPECT_EQ(content::kFigureWaveFrames, 40u);
    EXPECT_NE(flagBits & 1u, 0u);
    EXPECT_EQ(frames.back().state & 0x4, 0x4);   // stays at its end
}

TEST(ModelProbe, WalkMovesForwardWithoutJumps) {
    const std::vector<uint8_t> arc = sampleArchive();
    std::vector<content::ProbeFrame> frames;
    std::string error;
    ASSERT_TRUE(content::probeMotion(arc, options(content::kFigureMotionWalk, 100, content::kFigureHips), frames, &error))
        << error;
    const float perFrame = content::kFigureWalkStride / float(content::kFigureWalkFrames);
    // Each step must go forward, yet may differ from the average speed within a stride, so up to
    // three times the average passes. A jump back at the loop point would fail the first check.
    for (size_t i = 1; i < frames.size(); ++i) {
        const float d = frames[i].end[2] - frames[i - 1].end[2];
        EXPECT_GT(d, 0.0f) << "update " << i;
        EXPECT_LT(d, 3.0f * perFrame) << "update " << i;
    }
    // 100 frames have 99 steps between the first and the last.
    EXPECT_NEAR(frames.back().end[2] - frames.front().end[2], perFrame * 99.0f, 3.0f * perFrame);
}

TEST(ModelProbe, RefusesWhatItCannotPlay) {
    const std::vector<uint8_t> arc = sampleArchive();
    std::vector<content::ProbeFrame> frames;
    std::string error;
    // Each call is wrong in one place: no archive bytes, then an unknown motion number, then a
    // joint number outside the skeleton.
    EXPECT_FALSE(content::probeMotion({}, options(0, 5, 0), frames, &error));
    EXPECT_FALSE(content::probeMotion(arc, options(0x0077, 5, 0), frames, &error));
    EXPECT_FALSE(content::probeMotion(arc, options(0, 5, 200), frames, &error));
}

} // namespace
