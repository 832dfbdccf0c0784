// The reel stage's resources mutated: player models, motion lists, parts
// settings and stage schedules with random bytes changed, cut short or
// grown. Each either loads or fails cleanly; what loads is bound to a
// player that moves and whose actions end, or to a schedule player that
// runs, and under the sanitizers nothing reads out of bounds.
#include "content/ReelStageContent.h"
#include "engine/app/rScheduler.h"
#include "engine/app/sUnit.h"
#include "engine/app/uScheduler.h"
#include "engine/collision/KxRandom.h"
#include "engine/core/KxStream.h"
#include "engine/gui/cResSeqSetting.h"
#include "engine/model/rModel.h"
#include "engine/model/rMotionList.h"
#include "engine/render/sRender.h"
#include "game/reel/model/cQdUnitModelReelPlayerBase.h"
#include "platform/gfx/TestAdapter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <vector>

namespace {

std::vector<uint8_t> mutated(const std::vector<uint8_t>& seed, KxRandom& rng) {
    std::vector<uint8_t> b = seed;
    switch (rng.next() % 4) {
    case 0:   // a few bytes anywhere
        for (uint32_t n = 1 + rng.next() % 4; n-- > 0 && !b.empty();) b[rng.next() % b.size()] = uint8_t(rng.next());
        break;
    case 1:   // a word of extremes in the header or the tables
        if (b.size() >= 4) {
            const uint32_t at = rng.next() % std::min<size_t>(b.size() - 3, 256);
            const uint32_t v = rng.next() % 2 ? 0xFFFFFFFFu : 0x7FFFFFFFu;
            for (int k = 0; k < 4; ++k) b[at + k] = uint8_t(v >> (8 * k));
        }
        break;
    case 2: b.resize(rng.next() % (b.size() + 1)); break;   // cut short
    default: b.resize(b.size() + 1 + rng.next() % 64, uint8_t(rng.next())); break;   // grown
    }
    return b;
}

template <class R>
R* loadMutant(const std::vector<uint8_t>& bytes) {
    auto* r = new R;
    KxMemoryStream s(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    if (r->load(&s)) return r;
    r->release();
    return nullptr;
}

// A player bound by hand to the resources under test; its sound and units
// go nowhere.
struct BareRenzil : cQdUnitModelReelRenzil {
    BareRenzil() : cQdUnitModelReelRenzil(0) {}
    void cueSound(uint32_t, int32_t) override {}
    bool adoptEffect(cUnit*) override { return false; }
};

// The player moves and the action ends within the motion's frames (its
// waits end with their motions, or at once when they cannot play).
void playActions(rModel* model, rMotionList* list, cResSeqSetting* setting) {
    BareRenzil p;
    p.setModel(model);
    p.setMotionList(list, 0);
    p.setSeqSetting(setting);
    for (int32_t kind : {3, 22, 28, 39}) {
        p.setAction(kind);
        const float frames = p.getMotion(0).mFrameMax;
        const int32_t limit = int32_t(std::min(frames, 4000.0f)) + 40;
        int32_t t = 0;
        while (!p.m_bActionDone && t < limit) {
            p.move();
            ++t;
        }
        if (frames < 4000.0f) {
            EXPECT_TRUE(p.m_bActionDone) << kind << " after " << t;
        }
    }
    p.setModel(nullptr);
    p.setSeqSetting(nullptr);
    p.setMotionList(nullptr, 0);
}

struct StageMutation : testing::Test {
    std::unique_ptr<sRender> render;
    std::unique_ptr<sUnit> units{new sUnit(32, 32)};   // the schedules are signed for the game's lines
    void SetUp() override {
        plat::gfx::resetAdapter();
        std::ofstream("config.ini") << "[DISPLAY]\r\nFullScreen=OFF\r\n";
        render = std::make_unique<sRender>(0x103, 0x600000, 0x200000, 0x80000, sRender::HDR_FLOAT, sRender::AA_NONE,
                                           0x23E);
    }
};

TEST_F(StageMutation, MutatedModelsListsSettingsAndSchedulesLoadOrFailAndWhatLoadsPlays) {
    const std::vector<uint8_t> mod = content::writeMod(content::playerModel(0, 3));
    const std::vector<uint8_t> lmt = content::playerMotionList(0, false);
    const std::vector<uint8_t> sqs = content::playerSeqSetting();
    const std::vector<uint8_t> sdl = content::stageSchedules()[1].second;
    ASSERT_FALSE(sdl.empty());
    rModel* goodModel = loadMutant<rModel>(mod);
    rMotionList* goodList = loadMutant<rMotionList>(lmt);
    cResSeqSetting* goodSetting = loadMutant<cResSeqSetting>(sqs);
    ASSERT_TRUE(goodModel && goodList && goodSetting);
    rScheduler* goodSchedule = loadMutant<rScheduler>(sdl);
    ASSERT_NE(goodSchedule, nullptr);
    goodSchedule->release();
    KxRandom rng(0x7E57);
    int loaded[4] = {};
    // Loading is cheap; playing a player is not: every loaded mutant loads,
    // one in four plays its actions.
    constexpr int kPerFormat = 900;
    for (int i = 0; i < kPerFormat; ++i) {
        const bool play = i % 4 == 0;
        if (rModel* m = loadMutant<rModel>(mutated(mod, rng))) {
            ++loaded[0];
            if (play) playActions(m, goodList, goodSetting);
            m->release();
        }
        if (rMotionList* l = loadMutant<rMotionList>(mutated(lmt, rng))) {
            ++loaded[1];
            if (play) playActions(goodModel, l, goodSetting);
            l->release();
        }
        if (cResSeqSetting* q = loadMutant<cResSeqSetting>(mutated(sqs, rng))) {
            ++loaded[2];
            if (play) playActions(goodModel, goodList, q);
            q->release();
        }
        if (rScheduler* s = loadMutant<rScheduler>(mutated(sdl, rng))) {
            ++loaded[3];
            {
                uScheduler u;
                u.setScheduler(s);
                u.setPause(false);
                for (int f = 0; f < 5; ++f) u.move();
                u.setScheduler(nullptr);
            }
            s->release();
            units->reset();   // the units the schedule made live on the manager's lines
        }
    }
    // Some of each load, so the players and schedules above did run.
    for (int k = 0; k < 4; ++k) EXPECT_GT(loaded[k], 0) << k;
    goodModel->release();
    goodList->release();
    goodSetting->release();
}

} // namespace
