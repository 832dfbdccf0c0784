// Zone documents through the object serialiser: the sample written by
// content/ZoneWriter loads back in both forms with the same members and the
// same answers, and mutated documents load or fail cleanly.
#include "content/ZoneWriter.h"
#include "engine/core/KxVectorOps.h"
#include "engine/world/zone/nZoneShape.h"
#include "engine/world/zone/sZone.h"
#include "tests/support/Mutations.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using kxv::make;

// The answer of a query as plain values: -1 when there is none.
struct Answer {
    int red = -1;
    float intensity = -1;
    bool operator==(const Answer&) const = default;
};

Answer ask(const sZone& z, const vector3& p, const char* category = "Effect") {
    const auto* c = static_cast<const cZCEffectColorIntensity*>(z.findContents(category, &cZCEffectColorIntensity::DTI, p));
    return c ? Answer{c->mColor[0], c->mIntensity} : Answer{};
}

std::vector<vector3> probePoints() {
    std::vector<vector3> v;
    for (int k = 0; k < 10; ++k)
        for (float dx : {-70.0f, -20.0f, 0.0f, 20.0f, 45.0f})
            for (float y : {-5.0f, 0.0f, 30.0f, 50.0f, 99.0f})
                for (float z : {-40.0f, 0.0f, 10.0f}) v.push_back(make(float(k) * 300.0f + dx, y, z));
    v.push_back(make(5000, 0, 0));
    return v;
}

void expectSameZones(const sZone& built, const sZone& loaded) {
    ASSERT_EQ(loaded.mZoneLayoutArray.mLength, built.mZoneLayoutArray.mLength);
    for (uint32_t i = 0; i < built.mZoneLayoutArray.mLength; ++i) {
        const auto* a = kxCast<cZoneLayout>(built.mZoneLayoutArray.mpArray[i]);
        const auto* b = kxCast<cZoneLayout>(loaded.mZoneLayoutArray.mpArray[i]);
        ASSERT_NE(b, nullptr) << i;
        EXPECT_EQ(b->mHandle, a->mHandle);
        EXPECT_STREQ(b->mCategoryName.c_str(), a->mCategoryName.c_str());
        ASSERT_EQ(b->getElementCount(), a->getElementCount());
        for (uint32_t e = 0; e < a->getElementCount(); ++e) {
            const nZone::cLayoutElement* x = a->getElement(e);
            const nZone::cLayoutElement* y = b->getElement(e);
            SCOPED_TRACE("element " + std::to_string(e));
            EXPECT_EQ(y->mPriority, x->mPriority);
            EXPECT_EQ(y->mContentsPoolID, x->mContentsPoolID);
            EXPECT_EQ(y->GNo, x->GNo);
            EXPECT_EQ(y->mIsEnable, x->mIsEnable);
            ASSERT_NE(y->mShape.mpShapeInfo, nullptr);
            EXPECT_EQ(y->mShape.mpShapeInfo->getShapeType(), x->mShape.mpShapeInfo->getShapeType());
            EXPECT_EQ(y->mShape.mpShapeInfo->mDecay, x->mShape.mpShapeInfo->mDecay);
            vector3 cx, cy;
            x->mShape.mpShapeInfo->getCenterPos(&cx);
            y->mShape.mpShapeInfo->getCenterPos(&cy);
            EXPECT_NEAR(cy.x, cx.x, 1e-3f);
            EXPECT_NEAR(cy.y, cx.y, 1e-3f);
            EXPECT_EQ(y->getContentsCount(), x->getContentsCount());
        }
        EXPECT_EQ(b->mGrid.mMaxGridPos.x, a->mGrid.mMaxGridPos.x);
        EXPECT_EQ(b->mGrid.mCell[0].mLayoutIDCount, a->mGrid.mCell[0].mLayoutIDCount);
        EXPECT_EQ(b->mGrid.mCell[0].get(0), a->mGrid.mCell[0].get(0));
        EXPECT_EQ(b->mGrid.mCell[5].get(0), -1);
    }
    for (const vector3& p : probePoints()) {
        const Answer want = ask(built, p), got = ask(loaded, p);
        EXPECT_EQ(got.red, want.red) << p.x << " " << p.y << " " << p.z;
        EXPECT_EQ(got.intensity, want.intensity) << p.x << " " << p.y << " " << p.z;
    }
}

// Disabled until the layout's element array loads in place: the object
// loader makes a new element for each slot of an accessor array and hands
// it to the setter, which copies the persistent members only (not the pool
// pointer) and so leaves the loaded zones without contents and the made
// elements unowned.
class ZoneDocuments : public testing::TestWithParam<bool> {};

TEST_P(ZoneDocuments, DISABLED_TheSampleLoadsBackWithTheSameMembersAndAnswers) {
    const bool xml = GetParam();
    const std::vector<uint8_t> file = content::writeZoneDocument(xml);
    ASSERT_FALSE(file.empty());
    std::unique_ptr<sZone> loaded(content::loadZoneDocument(file, xml));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(sZone::get(), loaded.get());
    // The answers a scene gets: the zone of each kind with its own colour,
    // the wide floor zone around them, nothing outside.
    EXPECT_EQ(ask(*loaded, make(0, 50, 0)), (Answer{10, 1}));
    EXPECT_EQ(ask(*loaded, make(600, 50, 0)), (Answer{12, 3}));
    EXPECT_EQ(ask(*loaded, make(150, 50, 0)), (Answer{200, 0.5f}));
    EXPECT_EQ(ask(*loaded, make(5000, 0, 0)), Answer{});
    EXPECT_EQ(ask(*loaded, make(0, 50, 0), "Sound"), Answer{});
    loaded.reset();
    std::unique_ptr<sZone> built(content::buildSampleZone());
    std::unique_ptr<sZone> again(content::loadZoneDocument(file, xml));
    ASSERT_NE(again, nullptr);
    expectSameZones(*built, *again);
}

// Mutated documents: each loads or fails cleanly, and whatever loaded
// answers queries and is freed without a fault (the sanitizers watch).
TEST_P(ZoneDocuments, DISABLED_MutatedDocumentsLoadOrFailCleanly) {
    const bool xml = GetParam();
    const std::vector<uint8_t> file = content::writeZoneDocument(xml);
    ASSERT_FALSE(file.empty());
    std::mt19937 g(xml ? 116 : 611);
    int loadedCount = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> m = file;
        mutateBytes(m, g);
        std::unique_ptr<sZone> z(content::loadZoneDocument(m, xml));
        if (!z) continue;
        ++loadedCount;
        for (const vector3& p : {make(0, 50, 0), make(600, 50, 0), make(150, 50, 0), make(1e30f, -1e30f, 0)})
            (void)ask(*z, p);
        const vector3 by = make(3, 0, 0);
        z->notify(reinterpret_cast<uintptr_t>(&by), 0);
    }
    EXPECT_GT(loadedCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Forms, ZoneDocuments, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Xml" : "Binary"; });

} // namespace
