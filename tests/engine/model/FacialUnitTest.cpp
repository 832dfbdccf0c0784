// The facial unit: base pose and weighted shapes on a rig's face joints,
// the eyes turned after the shapes, looping and pausing, the property
// page, and the face-pattern loader's refusals and mutated files.
#include "content/FacialWriter.h"
#include "content/SampleFigure.h"
#include "content/SampleFigureWriter.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/model/motion/rFacialAnimation.h"
#include "engine/model/rFacialPattern.h"
#include "engine/model/rMotionList.h"
#include "engine/model/uFacial.h"
#include "tests/engine/model/ModelRig.h"
#include "tests/support/Mutations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

namespace {

using modelrig::Rig;

template <class R>
bool faceLoads(R& r, const std::vector<uint8_t>& file) {
    // The stream takes a non-const pointer, hence the cast; it is opened with FLAG_READ only. The
    // vector must outlive the load, and an empty vector gives a stream of size 0, which the
    // refusal test uses.
    KxMemoryStream s(const_cast<uint8_t*>(file.data()), uint32_t(file.size()), KxMemoryStream::FLAG_READ);
    return r.load(&s);
}

// Joints: 0 root (no 0), 1 head (no 5), 2 jaw (no 7), 3 right eye (no 20),
// 4 left eye (no 21), 5 a joint no entry names (no 9).
std::vector<Rig::JointDef> faceJoints() {
    // Each entry is the parent's index (0xFF for none), the offset and the joint number. The tests
    // reach joints by index through j(i), while the pattern and the eye tracks name them by
    // number, so reordering this list breaks the tests but not the pattern.
    return {{0xFF, {0, 0, 0, 0}, 0}, {0, {0, 10, 0, 0}, 5}, {1, {0, -1, 1, 0}, 7},
            {1, {1, 1, 1, 0}, 20},   {1, {-1, 1, 1, 0}, 21}, {1, {0, 2, 0, 0}, 9}};
}

// Shapes 0 (the base), 1 and 2 of the jaw. The squared lengths of open and side are 0.97 and 1.04,
// so they are not unit quaternions, and a blend that normalised them would give other numbers.
const float kJawBase[4] = {0.0f, 0.0f, 0.0f, 1.0f};
const float kJawOpen[4] = {0.4f, 0.0f, 0.0f, 0.9f};
const float kJawSide[4] = {0.0f, 0.2f, 0.0f, 1.0f};

std::vector<content::FptEntry> facePattern() {
    using E = content::FptEntry;
    // The second field is the channel (0 rotation, 1 translation, 2 scale), the third the joint
    // number. In the value list the first item is the base and item n belongs to shape n. The
    // order counts: the loader test reads entries 1 and 5 by index.
    return {
        E{3, 0, 7, {{kJawBase, kJawBase + 4}, {kJawOpen, kJawOpen + 4}, {kJawSide, kJawSide + 4}}},
        E{1, 1, 7, {{0.0f, -1.0f, 1.0f}, {0.0f, -2.0f, 1.5f}}},   // no value for shape 2
        E{0, 2, 5, {{1.0f, 1.0f, 1.0f}, {9.0f, 9.0f, 9.0f}}},     // a single value
        E{3, 0, 0, {{0.0f, 0.0f, 0.6f, 0.8f}, {0.6f, 0.0f, 0.0f, 0.8f}}},   // the root: base only
        E{3, 0, 20, {{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.6f, 0.0f, 0.8f}}},  // the right eye
        E{3, 7, 9, {}},                                             // an inert channel
        E{3, 0, 99, {{0.0f, 0.0f, 0.0f, 1.0f}}},                   // a joint the model lacks
    };
}

// Tracks: eyes (0.3, 0, 0, 0.4), then shape weights w1, w2, all held.
content::FcaAnimation faceAnimation(uint32_t tracks, float w1 = 0.5f, float w2 = 0.25f) {
    content::FcaAnimation a;
    // Ten frames with keys at 0 and 5. Both keys of a track hold the same value, so the pose is
    // the same at any frame, yet the hint moves from key 0 to key 1, which lets the tests watch
    // seeking apart from posing.
    a.frameNum = 10;
    a.eyeJoint[0] = 20;
    a.eyeJoint[1] = 21;
    const float values[] = {0.3f, 0.0f, 0.0f, 0.4f, w1, w2};
    // Tracks 0 to 2 belong to the right eye and 3 to the left; shape weights start at track 4, so
    // a count of 4 means eyes and base pose but no shapes.
    for (uint32_t r = 0; r < tracks; ++r) {
        content::FcaTrack t;
        content::FcaKey k;
        k.kind = 1;
        k.value = r < 6 ? values[r] : 0.0f;
        k.frame = 0;
        t.keys = {k};
        k.frame = 5;
        t.keys.push_back(k);
        a.tracks.push_back(t);
    }
    return a;
}

// The fixture keeps its own references to the pattern and the animation for the whole test, so a
// test may detach either from the face and set it again. The face is handed to the unit list and
// is not deleted here.
struct FacialUnit : testing::Test {
    std::unique_ptr<sUnit> units{new sUnit(32, 32)};
    Rig rig{faceJoints()};
    rFacialPattern* pattern = new rFacialPattern;
    rFacialAnimation* animation = new rFacialAnimation;
    uFacial* face = new uFacial;

    void SetUp() override {
        ASSERT_TRUE(faceLoads(*pattern, content::writeFpt(facePattern())));
        ASSERT_TRUE(faceLoads(*animation, content::writeFca(faceAnimation(6))));
        rig.u.setBeFlag(cUnit::BE_ACTIVE);
        units->addUnit(9, face, nullptr);
        face->mpModel = &rig.u;
        face->setPattern(pattern);
        face->setAnimation(animation);
    }
    void TearDown() override {
        // The units go first, while the resources the face uses and the rig that its mpModel
        // points at still exist; the rig is a member and is destroyed only after TearDown.
        units->reset();
        units.reset();
        pattern->release();
        animation->release();
    }
    uModel::Joint& j(uint32_t i) { return rig.j(i); }
    // Compares component by component, so q and -q count as different although they are the same
    // rotation. want must point at four floats.
    static void expectQuat(const quaternion& q, const float* want, float tol = 1e-6f) {
        EXPECT_NEAR(q.x, want[0], tol);
        EXPECT_NEAR(q.y, want[1], tol);
        EXPECT_NEAR(q.z, want[2], tol);
        EXPECT_NEAR(q.w, want[3], tol);
    }
};

TEST_F(FacialUnit, ShapesAddToTheBasePoseAndTheEyesTurnAfterThem) {
    // A scale that differs from the default shows whether move() writes a channel for which the
    // joint has no entry.
    j(2).mScale = {3.0f, 3.0f, 3.0f, 0.0f};
    face->move();
    // Jaw: base + (open - base) 0.5 + (side - base) 0.25, not normalised again.
    const float jaw[4] = {0.2f, 0.05f, 0.0f, 1.0f - 0.05f};
    expectQuat(j(2).mQuat, jaw);
    // Translation: shape 1 only; the entry holds no value for shape 2.
    EXPECT_NEAR(j(2).mTrans.y, -1.5f, 1e-6f);
    // y is -1 + (-2 + 1) 0.5 = -1.5 and z is 1 + (1.5 - 1) 0.5 = 1.25.
    EXPECT_NEAR(j(2).mTrans.z, 1.25f, 1e-6f);
    EXPECT_EQ(j(2).mScale.x, 3.0f);   // no scale entry for the jaw
    // A single value: every shape reads the base, adding nothing.
    EXPECT_EQ(j(1).mScale.y, 1.0f);
    // The root is set to its base but takes no shape.
    const float root[4] = {0.0f, 0.0f, 0.6f, 0.8f};
    // Had shape 1 been added at weight 0.5, x would be 0.3 instead of 0.
    expectQuat(j(0).mQuat, root);
    // The eyes: base, then X by track 0 (right) and Y by track 3 (left); the
    // right eye's shape value is overwritten.
    const float right[4] = {std::sin(0.15f), 0.0f, 0.0f, std::cos(0.15f)};
    // The tracks hold whole angles in radians, 0.3 and 0.4, and a quaternion takes half of each.
    // The left eye has no pattern entry, so it turns from the rig's own rotation.
    const float left[4] = {0.0f, std::sin(0.2f), 0.0f, std::cos(0.2f)};
    expectQuat(j(3).mQuat, right);
    expectQuat(j(4).mQuat, left);
    // The world matrices follow: the jaw hangs from the head at its new offset.
    const float d[3] = {j(2).WorldMat.m[3][0] - j(1).WorldMat.m[3][0], j(2).WorldMat.m[3][1] - j(1).WorldMat.m[3][1],
                        j(2).WorldMat.m[3][2] - j(1).WorldMat.m[3][2]};
    // The root's base rotation turns the offset in world space but keeps its length, so the length
    // is compared, not the components. The jaw's scale of 3 does not stretch its own offset.
    EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), std::sqrt(1.5f * 1.5f + 1.25f * 1.25f), 1e-4f);
    EXPECT_EQ(face->mFrame, 1.0f);
}

TEST_F(FacialUnit, TrackCountsAndTheEyeFlag) {
    const struct {
        uint32_t tracks;
        bool eyeOff;
        bool pattern, eyes;
        float jawY;
    } cases[] = {{4, false, true, true, -1.0f},   // the base, no shapes
                 {3, true, false, false, 5.0f},
                 {3, false, false, false, 5.0f},
                 {6, true, true, false, -1.5f}};
    // With fewer than four tracks neither the pattern nor the eyes are applied, whatever the eye
    // flag says. With six tracks and the eyes off, the shapes still play: the jaw reaches -1.5.
    for (const auto& c : cases) {
        // Gives each case its own number in the trace: 40, 31, 30 and 61.
        SCOPED_TRACE(c.tracks * 10 + c.eyeOff);
        content::FcaAnimation a = faceAnimation(c.tracks);
        a.eyeOff = c.eyeOff;
        rFacialAnimation* other = new rFacialAnimation;
        ASSERT_TRUE(faceLoads(*other, content::writeFca(a)));
        face->setAnimation(other);
        // The face holds its own reference from here on, so the animation lives until it is
        // replaced.
        other->release();
        // The pose carries over from case to case, so each one starts from identity and a
        // translation of 5, a value the pattern does not contain: a 5 afterwards means the joint
        // was not written.
        for (uint32_t i = 0; i < 6; ++i) j(i).mQuat = {0.0f, 0.0f, 0.0f, 1.0f}, j(i).mTrans = {5, 5, 5, 0};
        face->move();
        EXPECT_EQ(j(2).mTrans.y, c.jawY);
        EXPECT_EQ(j(0).mQuat.z, c.pattern ? 0.6f : 0.0f);
        EXPECT_NEAR(j(3).mQuat.x, c.eyes ? std::sin(0.15f) : 0.0f, 1e-6f);
        // Joint number 9 appears only in the entry with the inert channel.
        EXPECT_EQ(j(5).mTrans.x, 5.0f);
    }
}

TEST_F(FacialUnit, ZeroWeightsAddNothing) {
    rFacialAnimation* other = new rFacialAnimation;
    // Shape 2 gets a tiny weight instead of zero; at most it could add 0.2 x 5e-10 = 1e-10 to the
    // jaw, well inside the tolerance.
    ASSERT_TRUE(faceLoads(*other, content::writeFca(faceAnimation(6, 0.0f, 5e-10f))));
    face->setAnimation(other);
    other->release();
    face->move();
    expectQuat(j(2).mQuat, kJawBase);
    EXPECT_EQ(j(2).mTrans.y, -1.0f);
}

TEST_F(FacialUnit, LoopingPausingAndTheHints) {
    const struct {
        bool loop, pause;
        float from, speed, expected;
    } cases[] = {{true, false, 9.0f, 3.5f, 2.5f}, {false, false, 9.0f, 3.5f, 9.0f}, {true, true, 4.0f, 3.0f, 4.0f},
                 {true, false, 4.0f, 3.0f, 7.0f}};
    // With ten frames, 9 + 3.5 = 12.5 wraps to 2.5 when looping and ends on the last frame, 9,
    // when not. Paused, the frame stays at 4 whatever the speed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        face->mLoop = c.loop;
        face->mPause = c.pause;
        face->mSpeed = c.speed;
        face->setFrame(c.from);
        // setFrame() seeks at once, before any move: a hint is the index of the current key, 1
        // from frame 5 on.
        EXPECT_EQ(face->getHints()[4], c.from >= 5.0f ? 1u : 0u);
        j(2).mTrans.y = 7.0f;
        face->move();
        EXPECT_EQ(face->mFrame, c.expected);
        EXPECT_NE(j(2).mTrans.y, 7.0f);   // applied also while paused
        // A wrap starts the search again at key 0: 9 to 2.5 expects 0, while 4 to 7 passes the key
        // at 5 and expects 1. All tracks share the same key frames, so one value serves for every
        // hint.
        const uint32_t hint = c.loop && c.expected < c.from ? 0u : (c.expected >= 5.0f || c.from >= 5.0f ? 1u : 0u);
        for (uint32_t r = 0; r < face->getHintNum(); ++r) EXPECT_EQ(face->getHints()[r], hint) << r;
    }
}

TEST_F(FacialUnit, ModelsWithAMotionListKeepTheirRotationsAndScales) {
    auto* list = new rMotionList;
    rig.u.mpMotionList[0] = list;
    j(2).mQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    j(2).mOffset = {0.0f, -1.0f, 1.0f, 0.0f};
    // The pattern's scale entry for the head would write 1, so a 2 that survives shows the scale
    // was left alone.
    j(1).mScale = {2.0f, 2.0f, 2.0f, 0.0f};
    rFacialAnimation* four = new rFacialAnimation;
    // Four tracks carry no shape weights, so the jaw's translation comes out at its base, y = -1.
    ASSERT_TRUE(faceLoads(*four, content::writeFca(faceAnimation(4))));
    face->setAnimation(four);
    four->release();
    face->move();
    EXPECT_EQ(j(2).mQuat.w, 1.0f);
    EXPECT_EQ(j(1).mScale.x, 2.0f);
    EXPECT_EQ(j(2).mTrans.y, -1.0f);
    // The slot is emptied before the release, which would otherwise leave the model pointing at a
    // list that may be gone.
    rig.u.mpMotionList[0] = nullptr;
    list->release();
}

TEST_F(FacialUnit, PropertiesResourcesAndADyingModel) {
    uFacial bare;
    KxPropertyList list;
    bare.createPropertyList(&list);
    const char* names[] = {"mpModel", "mpPattern", "mpAnimation", "mEyeJointNumRight", "mEyeJointNumLeft",
                           "mFrame",  "mSpeed",    "mLoop",       "mPause"};
    // Follows the links from the first name, so the properties must be present and also in this
    // order; inserting one between them fails the test.
    const KxPropertyNode* n = list.findByName("mpModel");
    for (const char* name : names) {
        ASSERT_NE(n, nullptr);
        EXPECT_STREQ(n->mName, name);
        n = n->mpNewer;
    }
    EXPECT_EQ(int32_t(list.findByName("mEyeJointNumRight")->getU32()), -1);
    EXPECT_EQ(int32_t(list.findByName("mEyeJointNumLeft")->getU32()), 0);
    EXPECT_EQ(bare.mDrawMode, 1u);
    EXPECT_STREQ(bare.getClassName(), "uFacial");

    std::strcpy(animation->mPath, "chr\\figure\\face");
    // With an animation set, the name is the last part of its path; the bare unit above has none
    // and gives its class name.
    EXPECT_STREQ(face->getClassName(), "face");
    EXPECT_EQ(face->getEyeJointNo(0), 20);
    // One cached item for each pattern entry, inert and unmatched ones included, and one hint for
    // each track.
    EXPECT_EQ(face->getCachedNum(), 7u);
    EXPECT_EQ(face->getHintNum(), 6u);
    // The same resource again re-seeks nothing.
    face->mFrame = 7.0f;
    // Writing mFrame directly does not seek. Setting the same animation returns without seeking
    // either, so the hint stays at key 0 until setFrame(7) moves it to the key at 5.
    face->setAnimation(animation);
    EXPECT_EQ(face->getHints()[4], 0u);
    face->setFrame(7.0f);
    EXPECT_EQ(face->getHints()[4], 1u);
    // Without a pattern nothing is held.
    face->setPattern(nullptr);
    // The hints go along with the pattern although the animation is still set.
    EXPECT_EQ(face->getCachedNum(), 0u);
    EXPECT_EQ(face->getHints(), nullptr);
    face->setPattern(pattern);
    // A dying model is let go before it is touched.
    rig.u.setBeFlag(cUnit::BE_KILL);
    // A marker: if move() still posed the dying model, the jaw would no longer be at 7.
    j(2).mTrans.y = 7.0f;
    face->move();
    EXPECT_EQ(face->mpModel, nullptr);
    EXPECT_EQ(j(2).mTrans.y, 7.0f);
}

TEST(FacialPatternFile, TheLoaderRefusesEntriesItCannotRead) {
    const std::vector<uint8_t> good = content::writeFpt(facePattern());
    rFacialPattern r;
    // The same object is used for every refusal below, so a failed load must leave the entries and
    // the stamp of this first load as they are.
    ASSERT_TRUE(faceLoads(r, good));
    EXPECT_EQ(r.getEntryNum(), 7u);
    EXPECT_EQ(r.getStamp(), 1u);
    const rFacialPattern::Entry e = r.getEntry(1);
    EXPECT_EQ(e.mChannel, 1);
    EXPECT_EQ(e.mJointNo, 7);
    EXPECT_EQ(e.mValueNum, 2);
    EXPECT_EQ(e.value(1)[1], -2.0f);
    EXPECT_EQ(r.getEntry(5).mpValues, nullptr);   // inert
    // Overwrites bytes in a copy of the good file without growing it, so at plus the length of v
    // must stay inside the file.
    auto with = [&](size_t at, std::initializer_list<uint8_t> v) {
        std::vector<uint8_t> b = good;
        std::copy(v.begin(), v.end(), b.begin() + long(at));
        return b;
    };
    // The block starts at byte 8 and its first 24 bytes come before the entries, so entry 0 is at
    // 32. The cases patch its value count at 36 and its value offset at 44; the short block ends
    // at 31, one byte before the first entry.
    const size_t entry0 = 8 + 24;
    const struct {
        const char* what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"empty", {}},
        {"magic", with(0, {'F', 'P', 'X'})},
        {"version", with(4, {2})},
        {"short block", std::vector<uint8_t>(good.begin(), good.begin() + 8 + 23)},
        {"entry count", with(8 + 6, {0xFF, 0x7F})},
        {"no base value", with(entry0 + 4, {0, 0})},
        {"values leave the block", with(entry0 + 4, {0xFF, 0x00})},
        {"misaligned values", with(entry0 + 12, {0x21})},
        {"values far out", with(entry0 + 12, {0xF0, 0xFF, 0xFF, 0xFF})},
        {"cut in the last values", std::vector<uint8_t>(good.begin(), good.end() - 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(faceLoads(r, c.file));
        EXPECT_EQ(r.getEntryNum(), 7u);   // as it was
        EXPECT_EQ(r.getStamp(), 1u);
    }
}

TEST(FacialPatternFile, MutatedPatternsLoadOrAreRefusedAndPlayCleanly) {
    const std::vector<uint8_t> seed = content::writeFpt(facePattern());
    Rig rig(faceJoints());
    rig.u.setBeFlag(cUnit::BE_ACTIVE);
    rFacialAnimation* anim = new rFacialAnimation;
    ASSERT_TRUE(faceLoads(*anim, content::writeFca(faceAnimation(6))));
    // A fixed seed gives the same mutations on each run, so a failure can be repeated.
    std::mt19937 rng(4357);
    int loaded = 0;
    for (int i = 0; i < 2500; ++i) {
        std::vector<uint8_t> m = seed;
        mutateBytes(m, rng);
        rFacialPattern* p = new rFacialPattern;
        if (faceLoads(*p, m)) {
            ++loaded;
            uFacial f;
            f.mpModel = &rig.u;
            f.setPattern(p);
            f.setAnimation(anim);
            // No pose is checked here: whatever the loader accepted, move() has to get through it.
            // The rig is shared, so each pattern starts from the pose the last one left.
            f.move();
            f.mpModel = nullptr;
        }
        p->release();
    }
    anim->release();
    // Requires that more than 200 of the 2500 files load; with too few, hardly any mutated pattern
    // would reach move().
    EXPECT_GT(loaded, 200);
}

// The pack's face, through the loaders, on the figure's skeleton: the head
// nods to its shape by frame 15 and back while the chest waits for its step.
TEST(FacialPatternFile, ThePacksFaceNodsTheFiguresHead) {
    std::vector<Rig::JointDef> joints;
    for (const content::SampleFigureJoint& j : content::kSampleFigureJoints)
        joints.push_back({j.parent, {j.x, j.y, j.z, 0.0f}, j.number});
    Rig rig(joints);
    rig.u.setBeFlag(cUnit::BE_ACTIVE);
    auto* pattern = new rFacialPattern;
    auto* anim = new rFacialAnimation;
    ASSERT_TRUE(faceLoads(*pattern, content::writeFpt(content::sampleFigureFacePattern())));
    ASSERT_TRUE(faceLoads(*anim, content::writeFca(content::sampleFigureFaceAnimation())));
    EXPECT_TRUE(anim->isEyeOff());
    uFacial f;
    f.mpModel = &rig.u;
    f.setPattern(pattern);
    f.setAnimation(anim);
    pattern->release();
    anim->release();
    const float half = std::sin(0.15f);
    // A key takes over once the whole frame has passed it: the turn's step at
    // 15 shows from frame 16.
    for (uint32_t frame = 0; frame <= 16; ++frame) {
        // The pose is taken at the current frame and the frame advances afterwards, so the first
        // move shows frame 0.
        f.move();
        // Rises from 0 at frame 0 to 1 at frame 15, then falls: frame 16 gives 14/15.
        const float nod = frame <= 15 ? float(frame) / 15.0f : float(30 - frame) / 15.0f;
        EXPECT_NEAR(rig.j(content::kFigureHead).mQuat.x, half * nod, 1e-5f) << frame;
        EXPECT_EQ(rig.j(2).mQuat.y, frame <= 15 ? 0.0f : std::sin(0.1f)) << frame;
    }
    // The last pose is frame 16, where the head's own turn gives about 2 x 0.139 x 0.99 = 0.28.
    EXPECT_GT(rig.j(content::kFigureHead).WorldMat.m[1][2], 0.25f);   // the world pose follows
    f.mpModel = nullptr;
}

} // namespace
