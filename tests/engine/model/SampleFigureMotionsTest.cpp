// The sample figure's motion list: it loads through rMotionList, from its
// archive too, and its motions say what the figure's probes rely on.
#include "content/ArcWriter.h"
#include "content/SampleFigure.h"
#include "content/SampleFigureMotions.h"
#include "engine/app/rArchive.h"
#include "engine/app/sResource.h"
#include "engine/core/KxFile.h"
#include "engine/core/KxPath.h"
#include "engine/core/KxStream.h"
#include "engine/model/rMotionList.h"
#include "tests/support/FsTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

namespace {

using namespace content;

// The first test reads the generated list straight from memory and walks its motions, tracks and
// sequence entries; the second sends the same list through an archive on disk and the resource
// manager. Curves are checked by sampling: bindCursor ties a cursor to one track, and the sampling
// call then takes a frame and the motion's last frame. A list that fails to load comes back as
// null, so the caller's assert stops the test before anything is read from it.
std::unique_ptr<rMotionList> loadList(std::vector<uint8_t>& bytes) {
    auto l = std::make_unique<rMotionList>();
    KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    return l->load(&s) ? std::move(l) : nullptr;
}

bool hasJointNo(uint8_t no) {
    // The search goes by joint number, the value a track stores, and not by place in the table.
    for (const SampleFigureJoint& j : kSampleFigureJoints)
        if (j.number == no) return true;
    return false;
}

TEST(SampleFigureMotions, LoadAndSayWhatTheFigurePlays) {
    std::vector<uint8_t> bytes = sampleFigureMotionList();
    auto list = loadList(bytes);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->getMotionNum(), 5u);
    // Listed by motion index; the fourth motion has the walk's length as well.
    const uint32_t frames[] = {kFigureIdleFrames, kFigureWalkFrames, kFigureWaveFrames, kFigureWalkFrames,
                               kFigureCrouchFrames};
    for (uint32_t i = 0; i < 5; ++i) {
        const MotionRecord& m = *list->getMotion(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(m.mFrameNum, frames[i]);
        EXPECT_EQ(m.mLoopFrame, i == kFigureMotionWave || i == kFigureMotionCrouch ? -1 : 0);
        // Every joint track names a joint of the skeleton; rotations stay unit.
        for (uint32_t t = 0; t < m.mTrackNum; ++t) {
            const MotionTrack& track = *list->getTrack(m, t);
            if (track.mKind <= MotionTrack::KIND_SCALE) { EXPECT_TRUE(hasJointNo(track.mJointNo)) << int(track.mJointNo); }
            if (track.mKind != MotionTrack::KIND_ROT) continue;
            KeyCursor c;
            list->bindCursor(c, m, t);
            // Half steps test the blend between frames too. The last step falls half a frame past
            // the end frame that is handed to the sampler.
            for (float f = 0; f < float(m.mFrameNum); f += 0.5f) {
                const quaternion q = sampleQuatTrack(c, f, float(m.mFrameNum - 1), {0, 0, 0, 1});
                EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 2e-3f) << f;
            }
        }
    }
    // The walk's root moves along +z at an even pace and reaches the stride
    // at the loop's end (its reference value).
    const MotionRecord& walk = *list->getMotion(kFigureMotionWalk);
    const MotionTrack* root = nullptr;
    uint32_t rootIndex = 0;
    for (uint32_t t = 0; t < walk.mTrackNum; ++t)
        if (list->getTrack(walk, t)->mKind == MotionTrack::KIND_ROOT_TRANS) root = list->getTrack(walk, t), rootIndex = t;
    ASSERT_NE(root, nullptr);
    KeyCursor c;
    list->bindCursor(c, walk, rootIndex);
    // The end frame is 31, so 31.5 lies beyond it; the even pace holds there only if the sampler
    // blends on toward the reference value.
    for (float f : {0.0f, 8.0f, 16.5f, 31.0f, 31.5f})
        EXPECT_NEAR(sampleVectorTrack(c, f, 31, {0, 0, 0, 0}).z, kFigureWalkStride * f / kFigureWalkFrames, 1e-4f) << f;
    EXPECT_EQ(root->mReference[2], kFigureWalkStride);
    // The wave: the flag part on channel 0 over its frames, the top event on
    // channel 1, two key-frame value tracks.
    const MotionRecord& wave = *list->getMotion(kFigureMotionWave);
    EXPECT_EQ(wave.mChannel[0].mTarget[0], int16_t(kFigurePartFlag));
    const MotionSequenceEntry* e = list->getSequenceEntries(wave.mChannel[0]);
    ASSERT_EQ(wave.mChannel[0].mEntryNum, 3);
    // Entries store lengths, not start frames: the first runs until the flag part comes on, and
    // adding the second gives the frame where it goes off.
    EXPECT_EQ(e[0].mLength, kFigureWaveFlagFrom);
    EXPECT_EQ(e[1].mBits, 1u);
    EXPECT_EQ(e[0].mLength + e[1].mLength, kFigureWaveFlagTo);
    // The lengths on this channel have to add up to the whole motion, with no frame left over.
    uint32_t total = 0;
    for (int i = 0; i < wave.mChannel[1].mEntryNum; ++i) total += list->getSequenceEntries(wave.mChannel[1])[i].mLength;
    EXPECT_EQ(total, kFigureWaveFrames);
    ASSERT_EQ(wave.mKeyFrameTrackNum, 2u);
    EXPECT_EQ(list->getKeyFrameTracks(wave)[0].getType(), 1u);
    EXPECT_EQ(list->getKeyFrameTracks(wave)[1].getType(), 0u);
    EXPECT_EQ(list->getKeyFrameKeys(list->getKeyFrameTracks(wave)[1])[3].mValue, 3u);
}

// The pack's archive holds the list under the figure's path.
TEST(SampleFigureMotions, ArchiveLoadsThroughTheResourceManager) {
    fstest::TempDir dir;
    std::filesystem::create_directories(dir.path() + "/nativePC/chr");
    // The base directory outlives the test, so it is kept here and put back at the end.
    const std::string savedBase = getBaseDirectoryText();
    {
        fstest::ScopedCwd cwd(dir.path());
        std::unique_ptr<sResource> res(new sResource(0x100000));
        ArcWriter arc;
        ASSERT_TRUE(addSampleFigureMotions(arc));
        ASSERT_TRUE(arc.write(dir.path() + "/nativePC/chr/figure.arc"));
        cResource* a = res->getResource(&rArchive::DTI, kSampleFigureArchive, sResource::FLAG_NOW);
        ASSERT_NE(a, nullptr);
        ASSERT_TRUE(a->isLoaded());
        auto* pack = static_cast<rArchive*>(a);
        ASSERT_EQ(pack->getResourceCount(), 1u);
        cResource* r = pack->getResourceAt(0);
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(r->getDTI()->isKindOf(&rMotionList::DTI));
        auto* list = static_cast<rMotionList*>(r);
        EXPECT_TRUE(list->isLoaded());
        EXPECT_EQ(list->getMotionNum(), 5u);
        // Asking by path must find the object the archive already made, not load a second one. The
        // call adds a reference, given back below; r itself is borrowed from the archive and is
        // not released.
        cResource* byPath = res->getResource(&rMotionList::DTI, kSampleFigurePath, sResource::FLAG_NOW);
        EXPECT_EQ(byPath, r);
        if (byPath) byPath->release();
        a->release();
        // The threads stop while the manager still exists; leaving the block then deletes it and
        // returns to the old working directory.
        res->stopThreads();
    }
    if (!savedBase.empty()) setBaseDirectory(savedBase.c_str());
    else setBaseDirectoryText("");
}

} // namespace
