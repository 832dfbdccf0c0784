// The volume page as a listener hears it: a station's tone played through
// the WAV sink before and after the operator raises the SE level on the
// page is louder by the ratio of the two levels' gains.
#include "MenuSoundRig.h"
#include "game/testmenu/cQdUnitTestMenuCenterConfig.h"

#include <cmath>

namespace settingssound {

using menurig::Button;

struct SettingsSound : menurig::MenuSoundTest {
    // Station 0's tone of bank 0, request 3, and the mixed frames it sounds in.
    std::pair<uint64_t, uint64_t> tone() {
        const uint64_t from = plat::audio::framesMixed();
        snd().playStationSe(0, 0, 3);
        for (int i = 0; i < 12; ++i) tick();   // 0.4 s: the 0.2 s tone and its tail
        return {from, plat::audio::framesMixed()};
    }
};

TEST_F(SettingsSound, RaisingTheSeLevelOnThePageMakesTheToneLouderByTheLevelsGain) {
    ASSERT_NE(snd().mpBank[0][0], nullptr);
    cab->settings().mVolume[1] = 8;
    snd().mVolumeSe = 8;
    press(Button::Test);
    tick();
    auto* top = kxCast<cQdUnitTestMenuBase>(cab->mgr(0).mTestUnit->getTopMenu());
    ASSERT_NE(top, nullptr);
    top->openMenu(new cQdUnitTestMenuCenterConfigSound(50, 0));
    tick();
    tick();
    auto* page = kxCast<cQdUnitTestMenuCenterConfigSound>(cab->mgr(0).mTestUnit->getTopMenu());
    ASSERT_NE(page, nullptr);

    const auto quiet = tone();
    page->mCursor = 2;   // "ＳＥ"
    press(Button::B);
    for (int i = 0; i < 10; ++i) press(Button::Up);   // held at 16
    press(Button::B);
    ASSERT_EQ(cab->settings().mVolume[1], 16);
    ASSERT_EQ(snd().mVolumeSe, 16u);
    for (int i = 0; i < 6; ++i) tick();   // the page's frames leave the mix quiet
    const auto loud = tone();
    const uint64_t end = plat::audio::framesMixed();
    cab.reset();   // the sink closes with the engine

    uint16_t channels = 0;
    const std::vector<int16_t> out = streamtest::wavSamples(wav, &channels);
    ASSERT_GE(out.size() / channels, end);
    const double before = menurig::loudness(out, channels, quiet), after = menurig::loudness(out, channels, loud);
    ASSERT_GT(before, 30.0);   // the tone was heard at level 8
    const double factor = double(cQdUnitSound::seGain(16)) / double(cQdUnitSound::seGain(8));
    EXPECT_NEAR(after / before, factor, factor * 0.02);
}

} // namespace settingssound
