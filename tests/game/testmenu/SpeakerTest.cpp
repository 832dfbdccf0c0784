// The operation test's speaker test as a listener hears it: the first
// decide starts the station's test sound, the second stops it before its
// end, and a test sound still playing when the test mode is left stops
// with it.
#include "MenuSoundRig.h"

#include "game/testmenu/cQdUnitTestMenuSatelliteCheck.h"

#include <cmath>

namespace speakertest {

using menurig::Button;

struct Speaker : menurig::MenuSoundTest {
    cQdUnitTestMenuSatelliteCheck* check = nullptr;

    void SetUp() override {
        MenuSoundTest::SetUp();
        if (HasFatalFailure()) return;
        press(Button::Test);
        tick();
        auto* top = kxCast<cQdUnitTestMenuBase>(cab->mgr(0).mTestUnit->getTopMenu());
        ASSERT_NE(top, nullptr);
        top->openMenu(new cQdUnitTestMenuSatelliteCheck(60, 0));
        tick();
        tick();
        check = kxCast<cQdUnitTestMenuSatelliteCheck>(cab->mgr(0).mTestUnit->getTopMenu());
        ASSERT_NE(check, nullptr);
        press(Button::Up);   // wraps from "戻る" to "スピーカーテスト"
        ASSERT_EQ(check->mCursor, 4u);
    }
    // The mixed frames of n ticks.
    std::pair<uint64_t, uint64_t> ticks(int n) {
        const uint64_t from = plat::audio::framesMixed();
        for (int i = 0; i < n; ++i) tick();
        return {from, plat::audio::framesMixed()};
    }
    std::string stateText() {
        check->mLines.deleteAll();
        tick();
        for (const menurig::Printed& p : menurig::printed(*check))
            if (p.column == 30 && p.row == 15) return p.text;
        return {};
    }
    // The sink's samples once the engine has closed it.
    std::vector<int16_t> heard(uint16_t* channels) {
        cab.reset();
        return streamtest::wavSamples(wav, channels);
    }
};

using menurig::loudness;

TEST_F(Speaker, TwoDecidesStartAndStopTheTestSound) {
    ASSERT_NE(snd().mpBank[0][0], nullptr);
    EXPECT_EQ(stateText(), "：　実行する");
    const auto quiet = ticks(2);
    press(Button::B);
    EXPECT_EQ(check->m_bSpeakerTest, 1);
    const auto playing = ticks(2);
    EXPECT_EQ(stateText(), "：　停止");
    press(Button::B);
    EXPECT_EQ(check->m_bSpeakerTest, 0);
    // Stopped a tick or two into a tone of 0.2 s: the rest of it is not heard.
    const auto stopped = ticks(3);
    EXPECT_EQ(stateText(), "：　実行する");
    uint16_t channels = 0;
    const std::vector<int16_t> out = heard(&channels);
    ASSERT_GT(channels, 0);
    const double before = loudness(out, channels, quiet), tone = loudness(out, channels, playing),
                 after = loudness(out, channels, stopped);
    EXPECT_GT(tone, 30.0) << "the sink holds the tone between the decides";
    EXPECT_LT(before, tone * 0.05);
    EXPECT_LT(after, tone * 0.05);
}

TEST_F(Speaker, LeavingTheTestModeStopsATestSoundStillPlaying) {
    press(Button::B);
    const auto playing = ticks(1);
    press(Button::Cancel);   // back to the game
    tick();
    EXPECT_FALSE(cab->sys->mpGameManager->mTestModeFlag[0]);
    const auto after = ticks(3);
    uint16_t channels = 0;
    const std::vector<int16_t> out = heard(&channels);
    ASSERT_GT(channels, 0);
    const double tone = loudness(out, channels, playing);
    EXPECT_GT(tone, 30.0);
    EXPECT_LT(loudness(out, channels, after), tone * 0.05);
}

} // namespace speakertest
