// The cloud kind file: the writer's bytes loaded back field by field, save
// and load round trips, refusals of other versions and short files, long
// paths, the element count limit, and thousands of mutations loading or
// failing cleanly.
#include "content/CloudWriter.h"
#include "engine/core/KxStream.h"
#include "engine/environment/rCloud.h"
#include "tests/support/Mutations.h"
#include "tests/support/ResourceBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace cloudres {

using testres::loadBytes;
using testres::saved;

content::CloudFile busyFile() {
    content::CloudFile f;
    f.seed = 1234, f.frameRate30 = 1, f.elementNum = 5, f.rotate = 1, f.mirror = 3;
    for (int i = 0; i < 16; ++i) {
        content::CloudElement& e = f.element[i];
        e.pos[0] = float(i), e.pos[1] = -2.5f * float(i), e.pos[2] = 1e3f + float(i);
        e.velocity[2] = 0.25f * float(i);
        e.size = 10.0f + float(i);
        e.start = uint16_t(100 * i + 1);
        e.rect[0] = uint16_t(i), e.rect[1] = uint16_t(2 * i), e.rect[2] = 32, e.rect[3] = uint16_t(16 + i);
        e.angle[1] = 15.0f * float(i);
        e.order = uint32_t(i % 7);
        e.scale = 0.5f + 0.125f * float(i);
    }
    f.posJitter = 1.5f, f.velocityJitter = 0.75f, f.sizeJitter = 3.0f, f.startJitter = 77;
    f.reserved[0] = 9.0f, f.reserved[2] = -9.0f;
    f.fadeRate = 0.01f, f.reservedFloat = 2.0f, f.growRate = 0.5f, f.lifeTime = 123456;
    f.lightRange0 = 5.0f, f.lightRange1 = -6.0f, f.sunWeight0 = 0.5f, f.sunWeight1 = 0.25f, f.sunWeight2 = 0.125f;
    f.color0[0] = 10, f.color0[1] = 20, f.color0[2] = 30, f.color0[3] = 40;
    f.color1[0] = 50, f.color1[1] = 60, f.color1[2] = 70, f.color1[3] = 80;
    return f;
}

TEST(CloudFile, AWrittenFileLoadsEveryFieldAndSavesTheSameBytes) {
    const content::CloudFile f = busyFile();
    const auto bytes = content::writeCloud(f);
    ASSERT_EQ(bytes.size(), 1207u);
    rCloud c;
    ASSERT_TRUE(loadBytes(c, bytes));
    EXPECT_EQ(c.mSeed, 1234);
    EXPECT_EQ(c.mFrameRate30, 1);
    EXPECT_EQ(c.mElementNum, 5);
    EXPECT_EQ(c.mRotate, 1);
    EXPECT_EQ(c.mMirror, 3);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(c.mElementPos[i].y, -2.5f * float(i));
        EXPECT_EQ(c.mElementPos[i].z, 1e3f + float(i));
        EXPECT_EQ(c.mElementPos[i].w, 0.0f);
        EXPECT_EQ(c.mElementVelocity[i].z, 0.25f * float(i));
        EXPECT_EQ(c.mElementSize[i], 10.0f + float(i));
        EXPECT_EQ(c.mElementStart[i], 100 * i + 1);
        EXPECT_EQ(c.mElementRect[i][1], 2 * i);
        EXPECT_EQ(c.mElementRect[i][3], 16 + i);
        EXPECT_EQ(c.mElementAngle[i].y, 15.0f * float(i));
        EXPECT_EQ(c.mElementOrder[i], uint32_t(i % 7));
        EXPECT_EQ(c.mElementScale[i], 0.5f + 0.125f * float(i));
    }
    EXPECT_EQ(c.mPosJitter, 1.5f);
    EXPECT_EQ(c.mVelocityJitter, 0.75f);
    EXPECT_EQ(c.mSizeJitter, 3.0f);
    EXPECT_EQ(c.mStartJitter, 77);
    EXPECT_EQ(c.mReserved[0], 9.0f);
    EXPECT_EQ(c.mReserved[2], -9.0f);
    EXPECT_EQ(c.mFadeRate, 0.01f);
    EXPECT_EQ(c.mReservedFloat, 2.0f);
    EXPECT_EQ(c.mGrowRate, 0.5f);
    EXPECT_EQ(c.mLifeTime, 123456u);
    EXPECT_EQ(c.mLightRange0, 5.0f);
    EXPECT_EQ(c.mLightRange1, -6.0f);
    EXPECT_EQ(c.mSunWeight0, 0.5f);
    EXPECT_EQ(c.mSunWeight1, 0.25f);
    EXPECT_EQ(c.mSunWeight2, 0.125f);
    EXPECT_EQ(c.mColor0.r, 10);
    EXPECT_EQ(c.mColor0.a, 40);
    EXPECT_EQ(c.mColor1.g, 60);
    EXPECT_EQ(c.mColor1.b, 70);
    EXPECT_EQ(c.mpTexture, nullptr);
    EXPECT_EQ(saved(c), bytes);

    // A fresh resource saves the defaults: 1207 bytes, read back the same.
    rCloud fresh, back;
    const auto d = saved(fresh);
    EXPECT_EQ(d.size(), 1207u);
    EXPECT_EQ(d, content::writeCloud(content::CloudFile{}));
    ASSERT_TRUE(loadBytes(back, d));
    EXPECT_EQ(saved(back), d);
    EXPECT_EQ(back.mSeed, -1);
    EXPECT_EQ(back.mLifeTime, 7200u);
    EXPECT_EQ(back.mColor1.r, 128);
    EXPECT_EQ(fresh.mAttr, 16u);
}

// Other versions and magics are refused with the fields untouched; a file
// that ends before its fields and the path's zero byte is refused too.
TEST(CloudFile, RefusalsLeaveTheFieldsAsTheyWere) {
    const auto good = content::writeCloud(busyFile());
    std::vector<std::vector<uint8_t>> bad;
    for (uint32_t v : {1u, 3u}) {
        content::CloudFile f = busyFile();
        f.version = v;
        bad.push_back(content::writeCloud(f));
    }
    auto magic = good;
    magic[0] = 'K';
    bad.push_back(magic);
    for (size_t cut : {size_t(0), size_t(7), size_t(8), size_t(600), size_t(1205), size_t(1206)})
        bad.emplace_back(good.begin(), good.begin() + long(cut));
    for (size_t i = 0; i < bad.size(); ++i) {
        rCloud c;
        EXPECT_FALSE(loadBytes(c, bad[i])) << i;
        EXPECT_EQ(c.mSeed, -1) << i;
        EXPECT_EQ(c.mLifeTime, 7200u) << i;
        EXPECT_EQ(c.mElementNum, 0) << i;
    }
}

TEST(CloudFile, LongPathsAndLargeElementCounts) {
    content::CloudFile f;
    f.texture = std::string(300, 'p');
    f.elementNum = 200;
    rCloud c;
    // No resource manager here: the path is read and skipped whole.
    ASSERT_TRUE(loadBytes(c, content::writeCloud(f)));
    EXPECT_EQ(c.mElementNum, 16);   // the tables hold 16
    EXPECT_EQ(c.getElementCount(), 16u);
    // A path of 300 characters followed by more bytes: the reader stops at its zero.
    auto bytes = content::writeCloud(f);
    bytes.push_back('z');
    EXPECT_TRUE(loadBytes(c, bytes));
}

TEST(CloudFile, MutatedFilesLoadOrFailCleanly) {
    content::CloudFile f = busyFile();
    f.texture = "tex/cloud";
    const auto good = content::writeCloud(f);
    std::mt19937 g(108);
    uint32_t loaded = 0, failed = 0;
    for (int round = 0; round < 3000; ++round) {
        auto m = good;
        mutateBytes(m, g);
        rCloud c;
        if (loadBytes(c, m)) {
            ++loaded;
            EXPECT_LE(c.getElementCount(), 16u);
            EXPECT_EQ(saved(c).size(), 1207u);   // the path needs the manager to be kept
        } else {
            ++failed;
        }
    }
    EXPECT_GT(loaded, 100u);
    EXPECT_GT(failed, 100u);
}

} // namespace cloudres
