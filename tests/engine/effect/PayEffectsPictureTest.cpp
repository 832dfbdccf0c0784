// The JP pay-out's effect lists as written (content/JackpotPayContent),
// each loaded through the list loader and drawn through the unit manager
// into the rig's 320 x 240 target: the bursts light the picture and go
// dark by themselves, the coin sprays rise, the fireworks open round their
// point and the confetti keeps falling.
#include "content/JackpotPayContent.h"
#include "content/SampleEffects.h"
#include "engine/effect/unit/uEffect.h"
#include "tests/support/EffectFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using efxframe::Picture;
using efxframe::Region;

constexpr uint32_t kPayDark = 8;
const Region kPayWhole = {0, 0, int32_t(efxframe::kWidth), int32_t(efxframe::kHeight)};

struct PayEffectPicture : efxframe::EffectFrame {
    rTexture* sheet = nullptr;
    rEffectAnim* tints = nullptr;

    void onEnter() override {
        efxframe::EffectFrame::onEnter();
        sheet = load<rTexture>(content::sampleEffectTexture());
        tints = load<rEffectAnim>(content::sampleEffectAnim());
        ASSERT_NE(sheet, nullptr);
        ASSERT_NE(tints, nullptr);
    }
    const std::vector<uint8_t>& bytesOf(const std::string& name) {
        static const auto all = content::jackpotPayEffects();
        for (const auto& [path, bytes] : all)
            if (path == "QD/cmn/eff/efl/" + name) return bytes;
        static const std::vector<uint8_t> none;
        ADD_FAILURE() << name << " is not written";
        return none;
    }
    void play(const std::string& name, const vector3& pos = {0, 0, 0, 0}) {
        rEffectList* list = effectList(bytesOf(name), sheet, tints);
        ASSERT_NE(list, nullptr) << name;
        if (rEffectList::cResourceSet* set = list->getResourceSet(0)) set->mMissing = 0;
        auto* e = new uEffect;
        e->setBeFlag(cUnit::BE_ACTIVE);
        e->mPos = pos;
        e->setEffectList(list);
        ASSERT_NE(e->getGenerators(), nullptr) << name;
        ASSERT_TRUE(addEffect(e));
    }
};

// Every list the pay-out plays once: lit within its first frames, dark
// again within the frames its longest sprite lives.
TEST_F(PayEffectPicture, EachBurstLightsThePictureAndEndsByItself) {
    struct Case {
        const char* name;
        uint32_t darkBy;
    };
    const Case cases[] = {{"eff_coin", 90},       {"eff_coin_r", 90},     {"eff_takara_a", 90},
                          {"eff_takara_b", 120},  {"eff_key_c", 260},     {"eff_key_b", 90},
                          {"eff_hanabi_a", 90},   {"eff_hanabi_b", 90},   {"eff_hanabi_c", 90},
                          {"eff_hanabi_d", 90},   {"eff_hanabi_e", 90},   {"eff_hanabi_sp", 90}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One after the other, each on the dark picture the one before left.
        play(c.name);
        uint32_t most = 0, f = 0;
        for (; f < 6; ++f) most = std::max(most, frame().litInside(kPayWhole, kPayDark));
        EXPECT_GT(most, 20u);
        // Looked at every eighth frame.
        uint32_t last = 1;
        for (; f < c.darkBy && last; f += 8) {
            for (int k = 0; k < 7; ++k) stage->step();
            last = frame().litInside(kPayWhole, kPayDark);
        }
        EXPECT_EQ(last, 0u) << "still lit after " << f << " frames";
    }
}

// A caught coin sprays upwards.
TEST_F(PayEffectPicture, ACaughtCoinSpraysUp) {
    float ox = 0, oy = 0;
    ASSERT_TRUE(project({0, 0, 0, 0}, &ox, &oy));
    play("eff_coin");
    for (int f = 0; f < 8; ++f) frame();
    float cx = 0, cy = 0;
    ASSERT_TRUE(frame().litCentre(kPayDark, &cx, &cy));
    EXPECT_LT(cy, oy - 3.0f) << "the spray's centre stands above the coin";
}

// A firework opens round its point, wider after twenty frames than after two.
TEST_F(PayEffectPicture, AFireworkOpensRoundItsPoint) {
    float ox = 0, oy = 0, cx = 0, cy = 0;
    ASSERT_TRUE(project({0, 0, 0, 0}, &ox, &oy));
    play("eff_hanabi_c");
    frame();
    const auto spread = [&](const Picture& p) {
        float r = 0;
        p.forEach(kPayWhole, [&](uint32_t x, uint32_t y) {
            if (p.brightness(x, y) > kPayDark) r = std::max(r, std::hypot(float(x) - ox, float(y) - oy));
        });
        return r;
    };
    const float early = spread(frame());
    for (int f = 0; f < 18; ++f) frame();
    const Picture late = frame();
    ASSERT_TRUE(late.litCentre(kPayDark, &cx, &cy));
    EXPECT_GT(spread(late), early * 2.0f);
    EXPECT_LT(std::fabs(cx - ox), 20.0f);
    // Pulled down a little: not far below the point it opened at.
    EXPECT_LT(std::fabs(cy - oy), 30.0f);
}

// The confetti falls from its sheet for as long as it lives: after four
// seconds it still lights the picture, and more below its sheet than above.
TEST_F(PayEffectPicture, ConfettiKeepsFallingBelowItsSheet) {
    play("eff_kamifbk_e", {0, 40, 0, 0});
    float sx = 0, sy = 0;
    ASSERT_TRUE(project({0, 40, 0, 0}, &sx, &sy));
    frame();
    for (int f = 1; f < 239; ++f) stage->step();
    const Picture p = frame();
    const uint32_t above = p.litInside({0, 0, int32_t(efxframe::kWidth), int32_t(sy) - 10}, kPayDark);
    const uint32_t below = p.litInside({0, int32_t(sy) + 10, int32_t(efxframe::kWidth), int32_t(efxframe::kHeight)},
                                       kPayDark);
    EXPECT_GT(below, 100u);
    EXPECT_GT(below, above * 3);
}

} // namespace
