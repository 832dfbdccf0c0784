// The model probe on the sample figure's archive: the walk moves the
// figure forward without jumps, the wave ends on the update the clock
// script predicts (motion_clock_golden.py: a 40-frame one-shot ends on
// update 38) and shows its sequence bits.
#include "content/ArcWriter.h"
#include "content/ModWriter.h"
#include "content/ModelProbe.h"
#include "content/SampleCollision.h"
#include "content/SampleFigure.h"
#include "content/SampleFigureConstraints.h"
#include "content/SampleFigureMotions.h"
#include "content/SampleFigureChain.h"
#include "content/SampleFigureWriter.h"
#include "engine/model/rModel.h"
#include "engine/model/uModel.h"
#include "tests/engine/model/ModelFixture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace {

// The figure's skeleton as a model file: rest offsets, inverse binds of the rest pose.
std::vector<uint8_t> figureModel(bool withBody) {
    content::ModModel m;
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
        j.invBind[12] = -world[i][0], j.invBind[13] = -world[i][1], j.invBind[14] = -world[i][2];
        m.joints.push_back(j);
    }
    if (!withBody) return content::writeMod(m);   // without a renderer: no buffers
    // One box on the body; drawn in the colour, shadow and velocity passes.
    const float c[3] = {0, 100, 0}, h[3] = {10, 10, 10};
    content::appendBox(m, c, h, 0xFFFFFFFFu);
    m.materials = {"body"};
    content::ModPrimitive p = modeltest::primitive(0, 36);
    p.passMask = 0x25;   // colour, shadow, velocity
    m.primitives = {p};
    m.sphere[1] = 100, m.sphere[3] = 150;
    return content::writeMod(m);
}

// The figure and its motions, with the pack's static world when asked.
std::vector<uint8_t> sampleArchive(bool withBody = false, bool withFloor = false) {
    content::ArcWriter arc;
    EXPECT_TRUE(arc.add(content::kSampleFigurePath, &rModel::DTI, figureModel(withBody)));
    EXPECT_TRUE(content::addSampleFigureMotions(arc));
    if (withFloor) { EXPECT_TRUE(content::addSampleCollision(arc)); }
    return arc.build();
}

content::ProbeOptions options(uint32_t motion, uint32_t frames, uint32_t joint) {
    content::ProbeOptions o;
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
    for (size_t i = 1; i < frames.size(); ++i) {
        const float d = frames[i].end[2] - frames[i - 1].end[2];
        EXPECT_GT(d, 0.0f) << "update " << i;
        EXPECT_LT(d, 3.0f * perFrame) << "update " << i;
    }
    EXPECT_NEAR(frames.back().end[2] - frames.front().end[2], perFrame * 99.0f, 3.0f * perFrame);
}

// The figure's constraints on the pack's floor: the head follows a point
// moving across in front of it, the prop rides in the right hand, and the
// IK foot stands on the flat ground, the step and the slope.
TEST(ModelProbe, ConstraintsFollowTheirTargets) {
    content::ArcWriter arc;
    ASSERT_TRUE(arc.add(content::kSampleFigurePath, &rModel::DTI, figureModel(false)));
    ASSERT_TRUE(content::addSampleFigureMotions(arc));
    ASSERT_TRUE(content::addSampleCollision(arc));
    ASSERT_TRUE(content::addSampleFigureConstraints(arc));
    const std::vector<uint8_t> bytes = arc.build();
    for (float x : {-60.0f, 50.0f, 140.0f}) {
        content::ProbeOptions o = options(content::kFigureMotionIdle, 24, content::kFigureHips);
        o.floorPath = content::kSampleFloorPath;
        o.start[0] = x;
        o.constraints = true;
        o.aimFrom[0] = x - 120.0f, o.aimFrom[1] = 150.0f, o.aimFrom[2] = 150.0f;
        o.aimStep[0] = 10.0f;
        std::vector<content::ProbeFrame> frames;
        std::string error;
        ASSERT_TRUE(content::probeMotion(bytes, o, frames, &error)) << error;
        for (const content::ProbeFrame& f : frames) {
            SCOPED_TRACE(testing::Message() << "x " << x << " update " << f.update);
            EXPECT_LT(f.aimError, 0.5f);
            EXPECT_LT(f.propOffset, 1e-3f);
            ASSERT_TRUE(std::isfinite(f.ikGroundDistance));
            EXPECT_NEAR(f.ikGroundDistance, 0.0f, 0.05f);
        }
    }
}

// The typed walk on the pack's floor: on the flat ground, on the step and
// across the slope the feet (ankles kept 5 above the ground) never sink
// below it and stand on it for part of each stride.
TEST(ModelProbe, TypedWalkKeepsItsFeetOnTheFloor) {
    const std::vector<uint8_t> bytes = sampleArchive(false, true);
    for (float x : {-60.0f, 50.0f, 140.0f}) {
        content::ProbeOptions o = options(content::kFigureMotionTypedWalk, 64, content::kFigureHips);
        o.floorPath = content::kSampleFloorPath;
        o.start[0] = x;
        o.start[2] = -60.0f;
        o.heelHeight = 5.0f;
        o.footJoints[0] = 6;
        o.footJoints[1] = 10;
        std::vector<content::ProbeFrame> frames;
        std::string error;
        ASSERT_TRUE(content::probeMotion(bytes, o, frames, &error)) << error;
        uint32_t planted[2] = {}, landings[2] = {};
        for (const content::ProbeFrame& f : frames)
            for (int k = 0; k < 2; ++k) {
                SCOPED_TRACE(testing::Message() << "x " << x << " update " << f.update << " foot " << k);
                ASSERT_TRUE(std::isfinite(f.footHeight[k]));
                EXPECT_GT(f.footHeight[k], 4.5f);
                if (f.footBits[k] & 0x02) ++planted[k];
                if (f.footBits[k] & 0x04) ++landings[k];
            }
        // On the flat ground the swing clears it (a landing every stride);
        // on the step and the slope the swing stays within the heel height.
        for (int k = 0; k < 2; ++k) {
            EXPECT_GT(planted[k], 10u) << x;
            EXPECT_GE(landings[k], x < 0.0f ? 2u : 1u) << x;
        }
    }
}

// The typed walk's arms as a person expects them: each elbow bends back,
// behind the line from its shoulder to its hand and not out to the side,
// the bones keep their rest lengths, and the hands swing forward and back.
TEST(ModelProbe, TypedWalkBendsTheElbowsBack) {
    const std::vector<uint8_t> bytes = sampleArchive(false, true);
    content::ProbeOptions o = options(content::kFigureMotionTypedWalk, 64, content::kFigureHips);
    o.floorPath = content::kSampleFloorPath;
    o.start[0] = -60.0f;
    o.heelHeight = 5.0f;
    struct ArmJoints {
        uint32_t shoulder, elbow, hand;
    };
    const ArmJoints arms[2] = {{12, 13, 14}, {15, 16, 17}};
    float handZ[2][2] = {{1e30f, -1e30f}, {1e30f, -1e30f}};
    uint32_t checked = 0;
    o.onFrame = [&](uModel& u, content::ProbeFrame& f) {
        const float hipsZ = u.mJoint[0].WorldMat.m[3][2];
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(testing::Message() << "update " << f.update << " arm " << k);
            auto at = [&](uint32_t j) {
                const matrix44& m = u.mJoint[j].WorldMat;
                return std::array<float, 3>{m.m[3][0], m.m[3][1], m.m[3][2]};
            };
            const auto s = at(arms[k].shoulder), e = at(arms[k].elbow), h = at(arms[k].hand);
            auto dist = [](const std::array<float, 3>& a, const std::array<float, 3>& b) {
                return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
            };
            EXPECT_NEAR(dist(s, e), 28.0f, 0.05f);
            EXPECT_NEAR(dist(e, h), 25.0f, 0.05f);
            // The elbow against the shoulder-hand line at the elbow's height.
            const float t = (e[1] - s[1]) / (h[1] - s[1]);
            const float lineX = s[0] + (h[0] - s[0]) * t, lineZ = s[2] + (h[2] - s[2]) * t;
            EXPECT_LT(e[2], lineZ - 5.0f) << "the elbow is not behind the arm";
            EXPECT_LT(std::fabs(e[0] - lineX), 2.0f) << "the elbow sticks out sideways";
            EXPECT_LT(h[1], s[1] - 40.0f) << "the hand is not hanging";
            handZ[k][0] = std::fmin(handZ[k][0], h[2] - hipsZ);
            handZ[k][1] = std::fmax(handZ[k][1], h[2] - hipsZ);
        }
        ++checked;
    };
    std::vector<content::ProbeFrame> frames;
    std::string error;
    ASSERT_TRUE(content::probeMotion(bytes, o, frames, &error)) << error;
    EXPECT_EQ(checked, 64u);
    for (int k = 0; k < 2; ++k) {
        EXPECT_LT(handZ[k][0], -5.0f) << k;
        EXPECT_GT(handZ[k][1], 5.0f) << k;
    }
}

// The typed walk's front views as a person sees them: on the flat ground,
// the step and the slope no pixel of the figure lies below the floor line
// of its column, and in every frame a foot stands on it (a figure pixel
// within two pixels above the line).
TEST(ModelProbe, TypedWalkFramesShowTheFeetOnTheFloor) {
    const std::vector<uint8_t> bytes = sampleArchive(false, true);
    std::string dir = (std::filesystem::temp_directory_path() / "qd7walk-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    constexpr uint32_t kW = 160, kH = 120, kFrames = 40;
    auto rgbOf = [](uint32_t c) { return std::array<uint8_t, 3>{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)}; };
    const auto sky = rgbOf(content::ProbeView::kSky), ground = rgbOf(content::ProbeView::kGround),
               line = rgbOf(content::ProbeView::kFloorLine);
    for (float x : {-60.0f, 50.0f, 140.0f}) {
        content::ProbeOptions o = options(content::kFigureMotionTypedWalk, kFrames, content::kFigureHips);
        o.floorPath = content::kSampleFloorPath;
        o.start[0] = x;
        o.start[2] = -60.0f;
        o.heelHeight = 5.0f;
        o.footJoints[0] = 6;
        o.footJoints[1] = 10;
        o.pngFolder = dir;
        o.pngWidth = kW;
        o.pngHeight = kH;
        std::vector<content::ProbeFrame> frames;
        std::string error;
        ASSERT_TRUE(content::probeMotion(bytes, o, frames, &error)) << error;
        uint32_t planted = 0;
        for (uint32_t f = 0; f < kFrames; ++f) {
            SCOPED_TRACE(testing::Message() << "x " << x << " frame " << f);
            char name[32];
            std::snprintf(name, sizeof name, "/walk-%04u.png", f);
            png_image img{};
            img.version = PNG_IMAGE_VERSION;
            ASSERT_TRUE(png_image_begin_read_from_file(&img, (dir + name).c_str()));
            img.format = PNG_FORMAT_RGB;
            std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
            ASSERT_TRUE(png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr));
            ASSERT_EQ(img.width, kW);
            ASSERT_EQ(img.height, kH);
            auto is = [&](uint32_t px, uint32_t py, const std::array<uint8_t, 3>& c) {
                return std::memcmp(&rgb[(size_t(py) * kW + px) * 3], c.data(), 3) == 0;
            };
            uint32_t figure = 0, groundColumns = 0;
            bool standing = false;
            for (uint32_t px = 0; px < kW; ++px) {
                // The ground's top: its line, or the fill where a foot covers the line.
                uint32_t top = kH;
                for (uint32_t py = 0; py < kH && top == kH; ++py)
                    if (is(px, py, line) || is(px, py, ground)) top = py;
                groundColumns += top < kH;
                for (uint32_t py = 0; py < kH; ++py) {
                    if (is(px, py, sky) || is(px, py, ground) || is(px, py, line)) continue;
                    ++figure;
                    EXPECT_LT(py, top) << "a figure pixel under the floor in column " << px;
                    if (top < kH && py + 3 >= top) standing = true;
                }
            }
            EXPECT_EQ(groundColumns, kW);   // the floor spans the view
            EXPECT_GT(figure, 60u);
            planted += standing;
        }
        EXPECT_EQ(planted, kFrames) << x;
    }
    std::filesystem::remove_all(dir);
}

// With a renderer: the draw items each pass records, per update.
struct ModelProbeDraws : modeltest::ModelFixture {};

TEST_F(ModelProbeDraws, EveryPassRecordsItsItems) {
    const std::vector<uint8_t> arc = sampleArchive(true);
    content::ProbeOptions o = options(content::kFigureMotionWave, 4, content::kFigureHandR);
    int batches = 0;
    const uint32_t masks[3] = {0x1, 0x8, 0x21};   // colour, the caster pass, velocity
    o.onFrame = [&](uModel& u, content::ProbeFrame& f) {
        if (f.update == 0) {
            auto* m = new modeltest::CountingMaterial(&batches);
            u.setMaterialInstance(m, 0);
            m->release();
        }
        // From update 3 the unit lies beyond its velocity-pass distance.
        if (f.update == 3) u.mMotionBlurDist = 100.0f;
        u.mPos.z = -300.0f;   // in front of the camera
        u.updateLocalMatrix();
        u.updateWorldMatrix();
        for (int k = 0; k < 3; ++k) {
            const Body body = [&](cDraw& d) {
                d.mGroupMask = uint16_t(masks[k]);
                d.setPass(11);
                u.draw(&d);
            };
            if (f.update == 0) learn(body);
            frameWith(body, [&](cDraw& d) { f.drawItems[k] = uint32_t(draws(d).size()); });
        }
    };
    std::vector<content::ProbeFrame> frames;
    std::string error;
    ASSERT_TRUE(content::probeMotion(arc, o, frames, &error)) << error;
    ASSERT_EQ(frames.size(), 4u);
    for (const content::ProbeFrame& f : frames) {
        EXPECT_EQ(f.drawItems[0], 1u) << f.update;
        EXPECT_EQ(f.drawItems[1], 1u) << f.update;
        EXPECT_EQ(f.drawItems[2], f.update < 3 ? 1u : 0u) << f.update;   // velocity: only within mMotionBlurDist
    }
}

TEST(ModelProbe, RefusesWhatItCannotPlay) {
    const std::vector<uint8_t> arc = sampleArchive();
    std::vector<content::ProbeFrame> frames;
    std::string error;
    EXPECT_FALSE(content::probeMotion({}, options(0, 5, 0), frames, &error));
    EXPECT_FALSE(content::probeMotion(arc, options(0x0077, 5, 0), frames, &error));
    EXPECT_FALSE(content::probeMotion(arc, options(0, 5, 200), frames, &error));
}

// The pack's own archive, as write_sample_figure writes it, through the
// probe's own renderer: the figure's materials draw it in every pass.
TEST(ModelProbe, ThePacksFigureDrawsInEveryPass) {
    content::ArcWriter writer;
    ASSERT_TRUE(content::addSampleFigure(writer) && content::addSampleFigureMotions(writer));
    const std::vector<uint8_t> arc = writer.build();
    const std::filesystem::path home = std::filesystem::current_path();
    std::vector<content::ProbeFrame> frames;
    std::string error;
    std::filesystem::path folder;
    {
        content::ProbeRenderer renderer;   // works in a folder of its own
        folder = std::filesystem::current_path();
        ASSERT_TRUE(renderer.isReady());
        content::ProbeOptions o = options(content::kFigureMotionWalk, 3, content::kFigureHips);
        o.onFrame = [&](uModel& u, content::ProbeFrame& f) { renderer.countDraws(u, f); };
        EXPECT_TRUE(content::probeMotion(arc, o, frames, &error)) << error;
    }
    std::filesystem::current_path(home);
    if (folder != home) std::filesystem::remove_all(folder);
    ASSERT_EQ(frames.size(), 3u);
    for (const content::ProbeFrame& f : frames) {
        // The near body and the flag in each: colour, shadow, velocity.
        EXPECT_EQ(f.drawItems[0], 2u) << f.update;
        EXPECT_EQ(f.drawItems[1], 2u) << f.update;
        EXPECT_EQ(f.drawItems[2], 2u) << f.update;
    }
}

// The pack's damage flash: its schedule's control unit turns the body's
// base-map factor red and back every 20 frames; a missing schedule is refused.
TEST(ModelProbe, ThePacksFlashTurnsTheBodyRedAndBack) {
    content::ArcWriter writer;
    ASSERT_TRUE(content::addSampleFigure(writer) && content::addSampleFigureMotions(writer) &&
                content::addSampleFigureFlash(writer));
    const std::vector<uint8_t> arc = writer.build();
    const std::filesystem::path home = std::filesystem::current_path();
    std::vector<content::ProbeFrame> frames, none;
    std::string error, missing;
    std::filesystem::path folder;
    {
        content::ProbeRenderer renderer;
        folder = std::filesystem::current_path();
        ASSERT_TRUE(renderer.isReady());
        content::ProbeOptions o = options(content::kFigureMotionWalk, 26, content::kFigureHips);
        o.flashPath = content::kSampleFigureFlashPath;
        EXPECT_TRUE(content::probeMotion(arc, o, frames, &error)) << error;
        o.flashPath = "chr\\figure\\none";
        EXPECT_FALSE(content::probeMotion(arc, o, none, &missing));
    }
    std::filesystem::current_path(home);
    if (folder != home) std::filesystem::remove_all(folder);
    EXPECT_EQ(missing, "no usable flash schedule");
    ASSERT_EQ(frames.size(), 26u);
    for (uint32_t i : {4u, 24u}) {
        EXPECT_EQ(frames[i].bodyFactor[0], 1.0f) << i;
        EXPECT_LT(frames[i].bodyFactor[1], 0.15f) << i;
    }
    for (uint32_t i : {0u, 14u, 18u}) EXPECT_EQ(frames[i].bodyFactor[1], 1.0f) << i;
    EXPECT_GT(frames[2].bodyFactor[1], frames[3].bodyFactor[1]);
}

// The pack's face on the figure: the head nods to its shape (0.3 rad) by
// frame 15 and back by 30, and the side view's facing line tips down from
// level with it; a missing face and a face joint the model lacks are refused.
TEST(ModelProbe, ThePacksFaceNodsTheHeadInTheSideView) {
    content::ArcWriter arc;
    ASSERT_TRUE(arc.add(content::kSampleFigurePath, &rModel::DTI, figureModel(false)));
    ASSERT_TRUE(content::addSampleFigureMotions(arc) && content::addSampleCollision(arc));
    const std::vector<uint8_t> plain = arc.build();
    ASSERT_TRUE(content::addSampleFigureFace(arc));
    const std::vector<uint8_t> bytes = arc.build();
    std::string dir = (std::filesystem::temp_directory_path() / "qd7face-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    constexpr uint32_t kW = 160, kH = 120;
    content::ProbeOptions o = options(content::kFigureMotionIdle, 31, content::kFigureHips);
    o.floorPath = content::kSampleFloorPath;
    o.start[0] = -60.0f;
    o.start[2] = -60.0f;
    o.pngFolder = dir;
    o.pngWidth = kW;
    o.pngHeight = kH;
    o.pngSide = true;
    o.faceJoint = content::kFigureHead;
    std::vector<content::ProbeFrame> frames;
    std::string error;
    ASSERT_TRUE(content::probeMotion(bytes, o, frames, &error)) << error;
    ASSERT_EQ(frames.size(), 31u);
    // Within a tenth of a degree or so: the idle motion's own head turn lies under the face.
    const float peak = 0.3f * 57.29578f;
    for (uint32_t f : {0u, 5u, 15u, 20u, 30u}) {
        const float want = (f <= 15 ? float(f) : float(30 - f)) / 15.0f;
        EXPECT_NEAR(frames[f].faceNod, 2.0f * std::asin(want * std::sin(0.15f)) * 57.29578f, 0.15f) << f;
    }
    EXPECT_NEAR(frames[15].faceNod, peak, 0.15f);
    // The facing line's pixels: level at rest, lower at the far end at the nod.
    const auto face = [](uint32_t c) { return std::array<uint8_t, 3>{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)}; }(
        content::ProbeView::kFace);
    auto rows = [&](uint32_t f) {
        char name[32];
        std::snprintf(name, sizeof name, "/side-%04u.png", f);
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        EXPECT_TRUE(png_image_begin_read_from_file(&img, (dir + name).c_str()));
        img.format = PNG_FORMAT_RGB;
        std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
        EXPECT_TRUE(png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr));
        // Column of each face pixel's row: the leftmost and rightmost rows.
        int leftX = int(kW), leftY = -1, rightX = -1, rightY = -1, count = 0;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x)
                if (std::memcmp(&rgb[(size_t(y) * kW + x) * 3], face.data(), 3) == 0) {
                    ++count;
                    if (int(x) < leftX) leftX = int(x), leftY = int(y);
                    if (int(x) > rightX) rightX = int(x), rightY = int(y);
                }
        return std::array<int, 5>{count, leftX, leftY, rightX, rightY};
    };
    const auto rest = rows(0), nod = rows(15);
    EXPECT_GE(rest[0], 6);
    EXPECT_EQ(rest[2], rest[4]);          // level
    EXPECT_GT(rest[3], rest[1] + 5);      // facing right, the way the figure walks
    EXPECT_GE(nod[4], nod[2] + 2);        // the far end lower: the head nods forward
    std::filesystem::remove_all(dir);
    // Refusals.
    std::vector<content::ProbeFrame> none;
    o.pngFolder.clear();
    EXPECT_FALSE(content::probeMotion(plain, o, none, &error));
    EXPECT_EQ(error, "no usable face at the model's path");
    o.faceJoint = 99;
    EXPECT_FALSE(content::probeMotion(bytes, o, none, &error));
    EXPECT_EQ(error, "no such face joint");
    // The face poses the head alone: the tail swings on its chain as without it.
    ASSERT_TRUE(content::addSampleFigureChain(arc));
    const std::vector<uint8_t> chained = arc.build();
    o.chainPath = content::kSampleFigurePath;
    o.endJoint = content::kFigureTailEnd;
    o.frames = 20;
    std::vector<content::ProbeFrame> tail[2];
    for (int withFace = 0; withFace < 2; ++withFace) {
        o.faceJoint = withFace ? content::kFigureHead : 0xFFFFFFFFu;
        ASSERT_TRUE(content::probeMotion(chained, o, tail[withFace], &error)) << error;
    }
    EXPECT_LT(tail[0][19].end[1], 95.0f);   // it hangs
    for (uint32_t f = 0; f < 20; ++f)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(tail[1][f].end[k], tail[0][f].end[k], 1e-3f) << f;
}

} // namespace
