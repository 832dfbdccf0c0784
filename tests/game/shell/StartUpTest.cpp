// The start-up area's last steps and the title logo on their own: the
// area the resume code names, the logo's frames and seconds, and random
// resume records through the start-up and the restore of the area they
// name.
#include "content/ArcWriter.h"
#include "content/BootTitle.h"
#include "engine/app/sResource.h"
#include "engine/collision/KxRandom.h"
#include "engine/core/KxPath.h"
#include "engine/gui/rGUI.h"
#include "engine/gui/sGUI.h"
#include "game/jackpot/cQdAreaJackpot.h"
#include "game/party/cQdAreaPtShooting.h"
#include "game/shell/cQdAreaMain.h"
#include "game/shell/cQdAreaStartUp.h"
#include "platform/base/TestClock.h"
#include "tests/game/shell/AreaRig.h"
#include "tests/support/FsTestUtil.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using arearig::Rig;

TEST(StartUp, TheResumeCodeChoosesTheAreaAndAnUnknownOneResetsTheRecord) {
    struct Case {
        uint32_t code;
        KxDTI* area;
        bool reset;
    } cases[] = {
        {0, &cQdAreaMain::DTI, true},          {1, &cQdAreaMain::DTI, false},
        {2, &cQdAreaJackpot::DTI, false},      {3, &cQdAreaJackpotBonus::DTI, false},
        {4, &cQdAreaJackpotHappy::DTI, false}, {5, &cQdAreaPtShooting::DTI, false},
        {6, &cQdAreaPtJump::DTI, false},       {7, &cQdAreaMain::DTI, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Rig rig;
        uint8_t* resume = Rig::resume();
        // A saved main area below the current record, with a station's game.
        setAreaRecordCode(resume, 1);
        ASSERT_TRUE(pushAreaRecord(resume));
        setAreaRecordCode(resume, c.code);
        Rig::record()[qdresume::kAreaCreated] = 1;
        const uint32_t stationCode = 9;
        std::memcpy(stationBlock(Rig::record(), 2) + qdresume::kBlockCode, &stationCode, 4);

        cQdAreaStartUp area;
        area.mStep = 6;
        area.move();
        EXPECT_EQ(rig.areas->getRequest(), c.area);
        EXPECT_EQ(area.mStep, 6u);   // asked again each frame until the jump
        EXPECT_EQ(getAreaRecordCode(Rig::record()), c.reset ? 1u : c.code);
        EXPECT_EQ(Rig::record()[qdresume::kAreaCreated], c.reset ? 0 : 1);
        EXPECT_EQ(getStationBlockCode(Rig::record(), 2), c.reset ? 0u : stationCode);
        EXPECT_EQ(getAreaDepth(resume), c.reset ? 0u : 1u);
    }
}

TEST(StartUp, AStepOutsideItsRangeStartsOverAndWithoutTheSystemNothingMoves) {
    Rig rig;
    cQdAreaStartUp area;
    area.mStep = 13;
    area.move();
    EXPECT_EQ(area.mStep, 0u);
    rig.sys.reset();
    area.mStep = 6;
    area.move();
    EXPECT_EQ(rig.areas->getRequest(), nullptr);
}

// A unit manager, the GUI system and a resource manager in a folder of
// their own, on a clock that moves 33 ms a frame.
struct Logo : testing::Test {
    fstest::TempDir dir;
    std::unique_ptr<fstest::ScopedCwd> cwd;
    std::string savedBase;
    plat::ManualClock clock;
    std::unique_ptr<plat::ScopedClock> useClock;
    sUnit units{32, 32};
    sGUI gui{4096};
    std::unique_ptr<sResource> res;
    rGUI* layout = nullptr;

    void SetUp() override {
        std::filesystem::create_directories(dir.path() + "/resource/QD/demo/gui");
        ASSERT_TRUE(content::writeFile(dir.path() + "/resource/QD/demo/gui/title.gui",
                                       content::writeGui(content::titleLogoLayout())));
        cwd = std::make_unique<fstest::ScopedCwd>(dir.path());
        savedBase = getBaseDirectoryText();
        // No loader threads: their idle polls would sleep on the clock and move it on.
        plat::refuseThreadsForTest(1 + sResource::kMaxArchiveThreads);
        res.reset(new sResource(0x1000000));
        plat::refuseThreadsForTest(0);
        useClock.reset(new plat::ScopedClock(&clock));
    }
    void TearDown() override {
        units.reset();
        if (layout) layout->release();
        useClock.reset();
        res.reset();
        setBaseDirectoryText(savedBase.c_str());
    }
    void loadLayout() {
        layout = static_cast<rGUI*>(res->getResource(&rGUI::DTI, "QD\\demo\\gui\\title", sResource::FLAG_NOW));
        ASSERT_TRUE(layout && layout->isLoaded());
    }
    void frame() {
        units.update();
        clock.advanceMs(33);
    }
    static std::string playing(cQdGuiTitleLogo* logo) {
        cUnitGuiEx::AnimSlot* s = logo->getSlot(0);
        return s && s->mpInstance ? std::string(s->mpInstance->mIdentifier.c_str()) : std::string();
    }
};

TEST_F(Logo, BeginsOnTheSixthFrameAndHoldsTheLoopPastThreeSeconds) {
    loadLayout();
    auto* logo = new cQdGuiTitleLogo;
    ASSERT_TRUE(units.addUnit(cQdAreaStartUp::kTitleLine, logo, nullptr));
    EXPECT_EQ(logo->getDrawView(), 1u);
    std::vector<std::pair<std::string, uint32_t>> shown;   // each animation and the frame it came in
    uint64_t loopStartMs = 0, loopEndMs = 0;
    for (uint32_t f = 1; f <= 400 && !logo->mFinished; ++f) {
        const uint64_t nowMs = (clock.monotonicNs() - 1000000000ull) / 1000000;
        frame();
        const std::string p = playing(logo);
        if (!p.empty() && (shown.empty() || shown.back().first != p)) {
            shown.emplace_back(p, f);
            if (p == "title_rlwld_loop") loopStartMs = nowMs;
            if (p == "title_rlwld_end") loopEndMs = nowMs;
        }
    }
    ASSERT_TRUE(logo->mFinished);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], std::make_pair(std::string("title_rlwld_begin"), 6u));
    EXPECT_EQ(shown[1].first, "title_rlwld_loop");
    EXPECT_GE(shown[1].second, 6u + content::kTitleBeginFrames);
    EXPECT_EQ(shown[2].first, "title_rlwld_end");
    // The loop holds until the whole second three past its start has gone by.
    EXPECT_GE(loopEndMs - loopStartMs, 3000u);
    EXPECT_LE(loopEndMs - loopStartMs, 4000u + 33u);
    EXPECT_EQ(logo->mPosition.x, 960.0f);
    EXPECT_EQ(logo->mPosition.y, 540.0f);
}

TEST_F(Logo, WithoutItsLayoutItEndsOnItsTimingAlone) {
    auto* logo = new cQdGuiTitleLogo;
    ASSERT_TRUE(units.addUnit(cQdAreaStartUp::kTitleLine, logo, nullptr));
    uint32_t frames = 0;
    while (!logo->mFinished && frames < 400) {
        frame();
        ++frames;
    }
    ASSERT_TRUE(logo->mFinished);
    EXPECT_EQ(logo->getSlot(0), nullptr);
    // Six frames, then three to four seconds of loop.
    EXPECT_GE(frames, 6u + 3000 / 33);
    EXPECT_LE(frames, 8u + 4000 / 33 + 1);
}

// Random resume records, as a card whose CRC holds could hand them over:
// the start-up chooses an area and that area restores itself and its
// stations' games from the record; nothing reads or writes outside it.
TEST(ResumeMutation, RandomRecordsStartAndRestoreWithinTheRecord) {
    KxRandom r(20110124);
    uint32_t entered[7] = {};
    for (int round = 0; round < 1500; ++round) {
        SCOPED_TRACE(round);
        Rig rig;
        rig.coverAll();
        uint8_t* resume = Rig::resume();
        for (uint32_t i = 0; i < kResumeRecordSize; ++i) resume[i] = uint8_t(r.next());
        // Mostly a code the start-up knows, so the areas' restore is reached.
        if (r.next() % 8) {
            const uint32_t code = 1 + r.next() % 6;
            std::memcpy(Rig::record() + qdresume::kAreaCode, &code, 4);
        }
        cQdAreaStartUp start;
        start.mStep = 6;
        start.move();
        KxDTI* next = rig.areas->getRequest();
        ASSERT_NE(next, nullptr);
        const uint32_t code = getAreaRecordCode(Rig::record());
        ASSERT_GE(code, 1u);
        ASSERT_LE(code, 6u);
        ++entered[code];
        for (int f = 0; f < 40; ++f) {
            rig.areas->update();
            rig.units.update();
        }
        EXPECT_LE(getAreaDepth(resume), 2u);
        for (uint32_t s = 0; s < 4; ++s) EXPECT_LE(getStationDepth(Rig::record(), s), 2u);
        rig.areas->reset();
    }
    for (uint32_t code = 1; code <= 6; ++code) EXPECT_GT(entered[code], 0u) << code;
}

} // namespace
