// The centre's settings and payout pages on the cabinet's records: each
// stored code's text and step (rows from settings_golden.py), the clock
// edit on the layer's offset clock, the volumes as the sound unit and the
// sound system take them, the initialisation and a restart after it, the
// payout rates with their rate period, the JP reset, and every page drawn
// over damaged records.
#include "TestMenuRig.h"

#include "engine/collision/KxRandom.h"
#include "engine/core/KxTime.h"
#include "game/shell/cHvtAreaBoot.h"
#include "game/testmenu/QdTestMenuValues.h"
#include "game/testmenu/cQdUnitTestMenuCenterConfig.h"
#include "game/testmenu/cQdUnitTestMenuCenterPayout.h"
#include "platform/base/TestClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <unistd.h>

namespace settingspages {

#include "settings_golden.inc"

using menurig::Button;
using menurig::Printed;

using Config = cQdUnitTestMenuCenterConfig;
using Sound = cQdUnitTestMenuCenterConfigSound;
using Init = cQdUnitTestMenuCenterConfigInitialize;
using Payout = cQdUnitTestMenuCenterPayout;
using Change = cQdUnitTestMenuCenterPayoutChange;
using Jackpot = cQdUnitTestMenuCenterJackpotChange;

// The references bind into the cabinet held by rig, so rig has to stay the first member: the
// others are initialised from it in declaration order. A write through sys or centre lands in the
// very records the pages read and edit, which is how the tests plant codes behind an open page.
struct SettingsPages : testing::Test {
    menurig::MenuCabinet rig;
    cabrig::Cabinet& cab = rig.cab;
    cQdBackupDataSystem& sys = cab.settings();
    cQdBackupDataCenter& centre = cab.centre();
    cQdUnitSound& snd = *cab.sys->mpSound;

    void SetUp() override { rig.enter(0); }
    // GoogleTest runs this even when a test stops at a failed ASSERT. The clock offset and the
    // environment variable outlive the fixture, so leaving either set would change what the next
    // test in the same process sees.
    void TearDown() override {
        plat::resetLocalTimeOffsetForTest();
        unsetenv("QD7_SET_CLOCK");
    }

    // A page opened over station 0's top menu, started.
    template <class T>
    T* open() {
        // The opened page becomes station 0's top menu within the two frames that follow, so the
        // lookup has to come after them. A wrong or absent page is reported with EXPECT, because
        // ASSERT cannot be used in a function that returns a value.
        rig.top(0)->openMenu(new T(80, 0));
        rig.frames(2);
        T* page = rig.topAs<T>(0);
        EXPECT_NE(page, nullptr);
        return page;
    }
    // The text a page printed at a place in one move, "" when none.
    std::string at(cHvtUnitTestMenuBase* page, uint32_t column, uint32_t row, uint32_t* colour = nullptr) {
        // The direct move() below is an extra step outside the frame loop. Without quieted inputs
        // it could act on the last press, and without emptied lines the search could find text
        // from an earlier move.
        rig.quietInputs();
        page->mLines.deleteAll();
        page->move();
        for (const Printed& p : menurig::printed(*page))
            if (p.column == column && p.row == row) {
                // Written when a line matches; on a miss the caller's old colour stays, so a
                // colour check needs the returned text to be non-empty as well.
                if (colour) *colour = p.colour;
                return p.text;
            }
        return "";
    }
    // A decide with the cursor on an item.
    void decideOn(cQdUnitTestMenuBase* page, uint32_t item) {
        // The cursor is placed directly rather than stepped there, so a test can decide on an item
        // without depending on which lines the cursor skips.
        page->mCursor = item;
        rig.press(0, Button::B);
    }
    // The length is given explicitly because a level of 0 is a valid byte and would end a C string
    // early.
    std::string volumes() { return std::string(reinterpret_cast<const char*>(sys.mVolume), 6); }
    // Levels as the sound unit holds them, in the order of the stored mVolume bytes, so a stored
    // 12, 14, 12, 14, 8, 12 compares field by field with the unit's six values.
    struct SoundLevels {
        uint32_t v[6];
        bool operator==(const SoundLevels&) const = default;
    };
    SoundLevels levels() {
        return {{snd.mVolumeBgm, snd.mVolumeSe, snd.mVolumeBgmJp, snd.mVolumeSeJp, snd.mVolumeError, snd.mVolumeDemo}};
    }
    float total() { return cab.sound.getMasterVolume(sSound::MV_TOTAL); }
    float bgm() { return cab.sound.getMasterVolume(sSound::MV_BGM); }
};

// Where each setting of the golden rows lives: its page, its line, its field.
struct Place {
    std::function<cQdUnitTestMenuBase*(SettingsPages&)> open;
    uint32_t item;
    // Returns a reference, so the test can plant a code and afterwards read the page's step from
    // the same field.
    std::function<int32_t&(SettingsPages&)> field;
};

// Keyed by the field name in the golden rows. The entries with item 0 are for rows that are only
// shown: the loop skips the decide for those, so their item number is not used.
std::map<std::string, Place> places() {
    const auto config = [](SettingsPages& t) -> cQdUnitTestMenuBase* { return t.open<Config>(); };
    // Morning service is switched on before the page opens, since with it off the rate and bets
    // lines are greyed and the cursor skips them. The morningService entry opens the page without
    // this, because there the golden row itself sets that field.
    const auto payout = [](SettingsPages& t) -> cQdUnitTestMenuBase* {
        t.sys.mMorningService = 1;
        return t.open<Payout>();
    };
    const auto change = [](SettingsPages& t) -> cQdUnitTestMenuBase* { return t.open<Change>(); };
    const auto jackpot = [](SettingsPages& t) -> cQdUnitTestMenuBase* { return t.open<Jackpot>(); };
    return {
        {"attendant", {config, 2, [](SettingsPages& t) -> int32_t& { return t.sys.mAttendantPayCode; }}},
        {"clockBattery", {config, 3, [](SettingsPages& t) -> int32_t& { return t.sys.mClockBatteryError; }}},
        {"maxBet", {config, 4, [](SettingsPages& t) -> int32_t& { return t.sys.mMaxBet; }}},
        {"maxCredit", {config, 5, [](SettingsPages& t) -> int32_t& { return t.sys.mMaxCreditCode; }}},
        {"continuous", {config, 6, [](SettingsPages& t) -> int32_t& { return t.sys.mContinuousPayoutCode; }}},
        {"morningService",
         {[](SettingsPages& t) -> cQdUnitTestMenuBase* { return t.open<Payout>(); }, 4,
          [](SettingsPages& t) -> int32_t& { return t.sys.mMorningService; }}},
        {"morningRate", {payout, 5, [](SettingsPages& t) -> int32_t& { return t.sys.mMorningRateCode; }}},
        {"morningBets", {payout, 6, [](SettingsPages& t) -> int32_t& { return t.sys.mMorningValidBetsCode; }}},
        {"renzilInitialShown", {payout, 0, [](SettingsPages& t) -> int32_t& { return t.sys.mRenzilJpInitialCode; }}},
        {"vesnaInitialShown", {payout, 0, [](SettingsPages& t) -> int32_t& { return t.sys.mVesnaJpInitialCode; }}},
        {"renzilMaxShown", {payout, 0, [](SettingsPages& t) -> int32_t& { return t.sys.mRenzilJpMaxCode; }}},
        {"waveRate", {change, 11, [](SettingsPages& t) -> int32_t& { return t.sys.mWaveRateCode; }}},
        {"waveBets", {change, 12, [](SettingsPages& t) -> int32_t& { return t.sys.mWaveValidBetsCode; }}},
        {"jpInitial", {jackpot, 2, [](SettingsPages& t) -> int32_t& { return t.sys.mRenzilJpInitialCode; }}},
        {"jpMax", {jackpot, 5, [](SettingsPages& t) -> int32_t& { return t.sys.mRenzilJpMaxCode; }}},
    };
}

TEST_F(SettingsPages, EveryStoredCodeShowsItsTextAndStepsOnDecide) {
    const auto table = places();
    std::map<std::string, cQdUnitTestMenuBase*> opened;
    for (const SettingGolden& g : kSettingGolden) {
        SCOPED_TRACE(std::string(g.field) + " code " + std::to_string(g.code));
        const auto p = table.find(g.field);
        ASSERT_NE(p, table.end());
        // A reference into the map: a field seen for the first time gets a null pointer here, and
        // the page opened below is remembered for the field's later rows.
        cQdUnitTestMenuBase*& page = opened[g.field];
        // The remembered pointer is reused only while that page is still on top. Two fields on the
        // same kind of page, such as maxBet and maxCredit, still get a page each, because the map
        // is keyed by field.
        if (!page || rig.top(0) != page) {
            // Back to the top menu, then this field's page.
            while (rig.top(0) && !kxCast<cQdUnitTestMenuTop>(rig.top(0))) {
                // An exit request takes frames to act, so each page gets two before the loop looks
                // at the new top.
                rig.top(0)->requestExit();
                rig.frames(2);
            }
            page = p->second.open(*this);
            ASSERT_NE(page, nullptr);
        }
        int32_t& field = p->second.field(*this);
        // Planted after the page is open, so the text check also shows that the page reads the
        // record on each move rather than a copy taken at opening.
        field = g.code;
        EXPECT_EQ(at(page, g.column, g.row), g.text);
        // Rows marked this way have no step to test on the page that shows them; their text has
        // been checked by now.
        if (g.next == kShownOnly) continue;
        decideOn(page, p->second.item);
        EXPECT_EQ(field, g.next);
        EXPECT_EQ(rig.top(0), page);   // a setting's decide opens nothing
    }
}

TEST_F(SettingsPages, TheGuideLevelOfRateTimesBets) {
    Payout* overview = open<Payout>();
    // Setting this after opening is enough, because at() makes the page move and print again
    // before each check.
    sys.mMorningService = 1;
    for (const GuideGolden& g : kGuideGolden) {
        // The golden table mixes rows for two pages. This pass takes the morning rows on the
        // payout page and the later one takes the wave rows on the rate change page.
        if (std::string(g.page) != "morning") continue;
        SCOPED_TRACE(std::to_string(g.rateCode) + " x " + std::to_string(g.betsCode));
        sys.mMorningRateCode = g.rateCode;
        sys.mMorningValidBetsCode = g.betsCode;
        EXPECT_EQ(at(overview, g.column, g.row), g.text);
    }
    overview->requestExit();
    rig.frames(2);
    Change* wave = open<Change>();
    for (const GuideGolden& g : kGuideGolden) {
        if (std::string(g.page) != "wave") continue;
        SCOPED_TRACE(std::to_string(g.rateCode) + " x " + std::to_string(g.betsCode));
        sys.mWaveRateCode = g.rateCode;
        sys.mWaveValidBetsCode = g.betsCode;
        EXPECT_EQ(at(wave, g.column, g.row), g.text);
    }
}

TEST_F(SettingsPages, MorningServiceOffGreysItsLinesAndSkipsThemWithTheCursor) {
    sys.mMorningService = 0;
    Payout* page = open<Payout>();
    uint32_t colour = 0;
    EXPECT_EQ(at(page, 34, 20, &colour), "：　なし");
    EXPECT_EQ(colour, qdmenu::kWhite);
    // Column and row of the lines that depend on morning service. The non-empty check matters
    // because at() leaves the colour alone on a miss, and a grey from the previous pair would then
    // pass.
    for (auto [c, r] : {std::pair{34u, 23u}, {34u, 26u}, {38u, 29u}, {14u, 27u}}) {
        EXPECT_NE(at(page, c, r, &colour), "");
        EXPECT_EQ(colour, qdmenu::kGrey) << c << ", " << r;
    }
    // From item 2 the cursor goes to 4 and then wraps to 0, so the morning rate and bets at items
    // 5 and 6 are passed over while the service is off.
    page->mCursor = 2;   // "ジャックポット設定"
    rig.press(0, Button::Down);
    EXPECT_EQ(page->mCursor, 4u);   // "　モーニングサービス"
    rig.press(0, Button::Down);
    EXPECT_EQ(page->mCursor, 0u);
}

// ---- the clock ----

std::array<int, 5> clockNow() {
    // Read through KxTime, the same clock the page sets. Seconds are left out, so a clock that
    // runs on during the test does not upset a comparison within the same minute.
    KxTime now;
    now.setNow();
    return {now.getYear(), now.getMonth(), now.getDay(), now.getHour(), now.getMinute()};
}

// The page's five edit fields in the order clockNow() uses, year to minute, so the two arrays can
// be compared directly.
std::array<int, 5> shown(const Config& page) {
    return {page.mSetTime[0], page.mSetTime[1], page.mSetTime[2], page.mSetTime[3], page.mSetTime[4]};
}

TEST_F(SettingsPages, TheDateAndTimeStopAtTheirLimits) {
    Config* page = open<Config>();
    struct Case {
        uint32_t item;
        int32_t from;
        Button press;
        int32_t to;
    };
    // Items 8 to 12 are year, month, day, hour and minute. A start value outside the range is
    // pulled to the nearest limit rather than stepped: 2150 with Up gives 2100, and 1999 with Down
    // gives 2010. Advance counts up like Up, from 2010 to 2011.
    const Case cases[] = {{8, 2100, Button::Up, 2100},  {8, 2010, Button::Down, 2010}, {8, 2099, Button::Up, 2100},
                          {8, 2150, Button::Up, 2100},  {8, 1999, Button::Down, 2010}, {9, 12, Button::Up, 12},
                          {9, 1, Button::Down, 1},      {10, 31, Button::Up, 31},      {10, 30, Button::Up, 31},
                          {11, 23, Button::Up, 23},     {11, 0, Button::Down, 0},      {12, 59, Button::Up, 59},
                          {12, 58, Button::Up, 59},     {12, 0, Button::Down, 0},      {12, 1, Button::Down, 0},
                          {8, 2010, Button::Advance, 2011}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.item) + " from " + std::to_string(c.from));
        decideOn(page, c.item);
        ASSERT_EQ(page->mode(), 1u);
        // The item table gives the slot of mSetTime that an item edits, so the case list needs no
        // second mapping from item to field.
        const uint32_t f = uint32_t(Config::kItems[c.item].m_iIndex);
        // Planted once the page is in its edit mode, so the press below steps from this value and
        // not from the clock's.
        page->mSetTime[f] = c.from;
        rig.press(0, c.press);
        EXPECT_EQ(page->mSetTime[f], c.to);
        EXPECT_EQ(page->mCursor, c.item);   // the cursor stays
        // The edit's mark stands 16 columns right of the item.
        EXPECT_EQ(at(page, 28, uint32_t(Config::kItems[c.item].m_iRow)), "＞");
        // Leave the edit without a clock change: a refused year.
        page->mSetTime[0] = 1900;
        rig.press(0, Button::B);
        EXPECT_EQ(page->mode(), 0u);
    }
}

TEST_F(SettingsPages, ADecideSetsTheClockOrLeavesItForADateThatDoesNotExist) {
    Config* page = open<Config>();
    // Entering the edit on the day item is enough to change all five fields, since the closing
    // decide applies the whole of mSetTime and not just the item under the cursor.
    decideOn(page, 10);
    page->mSetTime[0] = 2031, page->mSetTime[1] = 5, page->mSetTime[2] = 6, page->mSetTime[3] = 7,
    page->mSetTime[4] = 8;
    rig.press(0, Button::B);
    EXPECT_EQ(page->mode(), 0u);
    EXPECT_EQ(clockNow(), (std::array<int, 5>{2031, 5, 6, 7, 8}));
    EXPECT_EQ(shown(*page), clockNow());
    EXPECT_EQ(at(page, 30, 31), "2031年");
    // 31 April: refused, the clock stays and the page shows it.
    decideOn(page, 10);
    // Year, hour and minute still hold the clock's values from the first decide, so the day is the
    // one thing that makes this date invalid.
    page->mSetTime[1] = 4;
    page->mSetTime[2] = 31;
    rig.press(0, Button::B);
    EXPECT_EQ(page->mode(), 0u);
    EXPECT_EQ(clockNow(), (std::array<int, 5>{2031, 5, 6, 7, 8}));
    EXPECT_EQ(shown(*page), clockNow());
    EXPECT_EQ(at(page, 30, 35), "06日");
    EXPECT_EQ(at(page, 30, 33), "05月");
}

TEST_F(SettingsPages, WithoutThePrivilegeTheSystemClockStaysAsItWas) {
    if (geteuid() == 0) GTEST_SKIP() << "as root the host clock would be set; the unprivileged pass runs this";
    // Set before the page opens, and removed again in TearDown. It directs the edit at the host's
    // own clock, which an unprivileged process may not set.
    setenv("QD7_SET_CLOCK", "system", 1);
    Config* page = open<Config>();
    const auto before = clockNow();
    decideOn(page, 8);
    // The target must differ from the current year or an unchanged clock would prove nothing,
    // hence 2041 when the year is already 2040.
    page->mSetTime[0] = before[0] == 2040 ? 2041 : 2040;
    rig.press(0, Button::B);
    EXPECT_EQ(page->mode(), 0u);
    EXPECT_EQ(clockNow()[0], before[0]);
    EXPECT_EQ(shown(*page)[0], before[0]);
}

TEST_F(SettingsPages, CancelWhileEditingLeavesTheTestModeAndTheClock) {
    Config* page = open<Config>();
    const auto before = clockNow();
    decideOn(page, 8);
    page->mSetTime[0] = 2044;
    // Cancel inside an edit does not just close the edit: it asks for the whole test mode to end.
    // The thirty frames let that run until no top menu is left, and the edited year 2044 is
    // dropped on the way.
    rig.press(0, Button::Cancel);
    EXPECT_TRUE(page->mExitAllRequest);
    rig.frames(30);
    EXPECT_EQ(rig.unit(0).getTopMenu(), nullptr);
    EXPECT_EQ(clockNow()[0], before[0]);
}

// ---- the volumes ----

TEST_F(SettingsPages, LevelsStopAtZeroAndSixteenAndShowAtOnceStoredOnlyOnDecide) {
    // The levels start on their limits, 16 for the BGM and 0 for the sound effects, so a single
    // press would show an overrun or a wrap.
    sys.mVolume[0] = 16;
    sys.mVolume[1] = 0;
    Sound* page = open<Sound>();
    decideOn(page, 1);
    rig.press(0, Button::Up);
    // mNewVolume is the page's edited copy, with item 1 at index 0 and item 2 at index 1. Column
    // 46 shows this copy and column 29 the stored level, which follows on the decide.
    EXPECT_EQ(page->mNewVolume[0], 16);
    rig.press(0, Button::B);
    decideOn(page, 2);
    rig.press(0, Button::Down);
    EXPECT_EQ(page->mNewVolume[1], 0);
    rig.press(0, Button::Up);
    rig.press(0, Button::Up);
    EXPECT_EQ(at(page, 46, 10), " 2");
    EXPECT_EQ(at(page, 29, 10), " 0");   // stored only on the decide
    EXPECT_EQ(at(page, 42, 10), "＞");
    rig.press(0, Button::B);
    EXPECT_EQ(sys.mVolume[1], 2);
    EXPECT_EQ(snd.mVolumeSe, 2u);
    EXPECT_EQ(at(page, 29, 10), " 2");
}

TEST_F(SettingsPages, AnUnchangedLevelWritesNothingAndSeAloneLeavesTheBgm) {
    // The five editable levels all differ, so a value written to the wrong slot would show. The
    // last byte is the demo level, here equal to the BGM's 5.
    std::memcpy(sys.mVolume, "\x05\x06\x07\x08\x09\x05", 6);
    Sound* page = open<Sound>();
    // The unit is set to 3 throughout, unlike any stored level. If an unchanged decide handed the
    // stored levels over, levels() would differ from the copy taken below.
    snd.mVolumeBgm = snd.mVolumeSe = snd.mVolumeBgmJp = snd.mVolumeSeJp = snd.mVolumeError = snd.mVolumeDemo = 3;
    const std::string stored = volumes();
    const SoundLevels unit = levels();
    // A marker gain put straight into the sound system. When the sound unit applies a BGM level it
    // replaces this with bgmGain of that level, so 0.3 surviving means no BGM change was passed
    // on.
    cab.sound.setBgmVolume(0.3f, false);
    for (uint32_t item = 1; item <= 5; ++item) {
        decideOn(page, item);
        rig.press(0, Button::B);
    }
    rig.frames(2);
    EXPECT_EQ(volumes(), stored);
    EXPECT_EQ(levels(), unit);
    EXPECT_FLOAT_EQ(bgm(), 0.3f);   // no BGM-changed flag reached the sound unit
    decideOn(page, 2);
    // The effects level goes from 6 to 7 in the record and in the unit, while the BGM marker has
    // to stay.
    rig.press(0, Button::Up);
    rig.press(0, Button::B);
    rig.frames(2);
    EXPECT_EQ(sys.mVolume[1], 7);
    EXPECT_EQ(snd.mVolumeSe, 7u);
    EXPECT_FLOAT_EQ(bgm(), 0.3f);
    // BGM: the sound unit takes it, and its demo level with it.
    decideOn(page, 1);
    // The BGM level goes from 5 to 6. This time the marker is replaced by bgmGain(6).
    rig.press(0, Button::Up);
    rig.press(0, Button::B);
    rig.frames(2);
    EXPECT_EQ(sys.mVolume[0], 6);
    EXPECT_EQ(snd.mVolumeBgm, 6u);
    EXPECT_EQ(snd.mVolumeDemo, 6u);
    EXPECT_FLOAT_EQ(bgm(), cQdUnitSound::bgmGain(6));
}

TEST_F(SettingsPages, DemoOnTakesTheBgmLevelAndWithBgmZeroShowsOff) {
    // One demo sound decide: the stored BGM and demo levels before it, the number of presses that
    // flip on and off, then the expected stored level, text and total volume.
    struct Case {
        uint8_t bgm, demoBefore;
        uint32_t flips;
        uint8_t stored;
        const char* shown;
        float total;
    };
    // The demo setting is stored as a level, and 0 reads as off. Switching it on copies the BGM
    // level, so at BGM 0 it stores 0 and shows as off although the demo is playing at gain 0. With
    // BGM 10 and an old demo level of 4, confirming without a flip stores 10.
    const Case cases[] = {
        {0, 0, 1, 0, "なし", 0.0f},                               // on, at BGM 0
        {10, 4, 0, 10, "あり", cQdUnitSound::bgmGain(10)},        // on again re-reads the BGM level
        {16, 1, 0, 16, "あり", sSound::kMaxVolume},                // 2.0 held at the system's ceiling
        {10, 4, 1, 0, "なし", 1.0f},                              // off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.bgm));
        sys.mVolume[0] = c.bgm;
        sys.mVolume[5] = c.demoBefore;
        Sound* page = open<Sound>();
        decideOn(page, 6);
        for (uint32_t i = 0; i < c.flips; ++i) rig.press(0, Button::Down);
        rig.press(0, Button::B);
        EXPECT_EQ(sys.mVolume[5], c.stored);
        EXPECT_EQ(snd.mVolumeDemo, c.stored);
        // Two cases show the off text, so the text alone cannot tell them apart. Only a real
        // switch-off has total volume 1.0 and expects 0; on at BGM 0 has total 0.0 and still
        // expects 1.
        EXPECT_EQ(snd.mDemo, c.shown == std::string("なし") && c.total == 1.0f ? 0 : 1);
        EXPECT_FLOAT_EQ(total(), c.total);
        EXPECT_EQ(at(page, 28, 18), c.shown);
        page->requestExit();
        rig.frames(2);
    }
}

TEST_F(SettingsPages, TheRestoreStoresTheInitialLevelsAndCancelChangesNothing) {
    std::memcpy(sys.mVolume, "\x01\x02\x03\x04\x05\x00", 6);
    Sound* page = open<Sound>();
    decideOn(page, 7);
    EXPECT_EQ(at(page, 30, 23), "実行");
    // The prompt opens with its cursor on cancel, so a plain second press leaves the levels alone;
    // restoring needs a Down first.
    rig.press(0, Button::B);   // "キャンセル"
    EXPECT_EQ(page->mode(), 0u);
    // The length of 6 keeps the final zero byte, the demo level, in the comparison.
    EXPECT_EQ(volumes(), std::string("\x01\x02\x03\x04\x05\x00", 6));
    decideOn(page, 7);
    rig.press(0, Button::Down);
    rig.press(0, Button::B);   // "実行"
    EXPECT_EQ(volumes(), std::string("\x0c\x0e\x0c\x0e\x08\x0c", 6));
    EXPECT_EQ(levels(), (SoundLevels{{12, 14, 12, 14, 8, 12}}));
    EXPECT_EQ(page->mNewVolume[4], 8);
    EXPECT_EQ(page->mNewDemoSound, 1);
    EXPECT_EQ(snd.mDemo, 1);
    // The restored demo level of 12 plays at once and raises the total volume to 1.5, where a demo
    // switched off would leave 1.0.
    EXPECT_FLOAT_EQ(total(), 1.5f);
}

// ---- the initialisation ----

TEST_F(SettingsPages, TheInitialisationTwiceIsOnceAndARestartPlaysTheSameLevels) {
    // The volumes and the settings on the next two lines are what the initialisation resets. The
    // jackpot code 4, morning service 1 and rate 77 after them have to come through unchanged.
    std::memcpy(sys.mVolume, "\x01\x02\x03\x04\x05\x00", 6);
    sys.mAttendantPayCode = 0, sys.mClockBatteryError = 0, sys.mMaxBet = 3, sys.mMaxCreditCode = 9;
    sys.mContinuousPayoutCode = 2;
    sys.mRenzilJpInitialCode = 4, sys.mMorningService = 1;
    centre.mPayoutRate[0] = 77;
    Init* page = open<Init>();
    EXPECT_EQ(at(page, 75, 26), "なし");   // one column left of the numbers
    decideOn(page, 1);
    rig.press(0, Button::B);   // "キャンセル"
    EXPECT_EQ(volumes(), std::string("\x01\x02\x03\x04\x05\x00", 6));
    EXPECT_EQ(sys.mMaxCreditCode, 9);
    // Confirms the initialisation once and returns the first 128 bytes of the system record as
    // serialised for the backup. Comparing the image covers the fields as they would be stored,
    // beyond those checked by name.
    const auto run = [&] {
        decideOn(page, 1);
        rig.press(0, Button::Down);
        rig.press(0, Button::B);   // "実行"
        QdBackupImage image{};
        sys.serialize(&image);
        return std::string(reinterpret_cast<const char*>(image.mBytes), 128);
    };
    const std::string once = run();
    // Taken between the two runs, so it holds the effect of a single initialisation; the boot
    // check at the end compares against it too.
    const SoundLevels afterOnce = levels();
    EXPECT_EQ(run(), once);
    EXPECT_EQ(afterOnce, (SoundLevels{{12, 14, 12, 14, 8, 12}}));
    EXPECT_EQ(at(page, 76, 26), "999");
    // Settings it does not touch.
    EXPECT_EQ(sys.mRenzilJpInitialCode, 4);
    EXPECT_EQ(sys.mMorningService, 1);
    EXPECT_EQ(centre.mPayoutRate[0], 77);
    page->requestExit();
    rig.frames(2);
    // The initialisation page was opened straight over the top menu, so a settings page may not be
    // what lies beneath it; in that case one is opened.
    Config* settings = rig.topAs<Config>(0);
    if (!settings) settings = open<Config>();
    EXPECT_EQ(at(settings, 46, 12), "：９９９");
    EXPECT_EQ(at(settings, 36, 15), "：表示する");
    EXPECT_EQ(at(settings, 36, 18), "：５ＢＥＴ（５ライン）");
    EXPECT_EQ(at(settings, 36, 21), "：５０");
    EXPECT_EQ(at(settings, 36, 24), "：制限なし");
    EXPECT_EQ(at(settings, 28, 9), "12");
    EXPECT_EQ(at(settings, 41, 9), "14");
    EXPECT_EQ(at(settings, 78, 9), " 8");
    EXPECT_EQ(at(settings, 88, 9), "あり");
    // A restart: the configuration boot area hands the stored levels to a
    // fresh sound unit, which then plays as before the restart.
    snd.mVolumeBgm = snd.mVolumeSe = snd.mVolumeBgmJp = snd.mVolumeSeJp = snd.mVolumeError = snd.mVolumeDemo = 0;
    // The unit's levels were zeroed just above, so matching levels after start() can only have
    // come from the stored record.
    cQdAreaConfigMod boot;
    boot.start();
    EXPECT_EQ(levels(), afterOnce);
}

// ---- the payout rates ----

TEST_F(SettingsPages, RateEditsStopAtSeventyAndAHundred) {
    // One station sits on each limit and a third below the range. Station n's rate is at item 2 +
    // 2n, so stations 1, 2 and 3 are items 4, 6 and 8.
    centre.mPayoutRate[1] = 70;
    centre.mPayoutRate[2] = 100;
    centre.mPayoutRate[3] = 55;   // outside: shown as it is
    Change* page = open<Change>();
    decideOn(page, 4);
    rig.press(0, Button::Down);
    EXPECT_EQ(page->m_nNewRate[1], 70u);
    rig.press(0, Button::B);   // the confirmation
    EXPECT_EQ(page->mode(), 2u);
    // At 70 the Down was held, so the edited rate equals the stored one and there is nothing to
    // confirm: the cursor cannot reach the confirming item and the next decide cancels.
    rig.press(0, Button::Down);   // equal: the cursor stays on "キャンセル"
    EXPECT_EQ(page->confirmCursor(), 0u);
    rig.press(0, Button::B);
    EXPECT_EQ(page->mode(), 0u);
    decideOn(page, 6);
    rig.press(0, Button::Up);
    EXPECT_EQ(page->m_nNewRate[2], 100u);
    // The first press opens the confirmation and the second takes its cancel item, which brings
    // the page back to browsing before the next station.
    rig.press(0, Button::B);
    rig.press(0, Button::B);
    EXPECT_EQ(at(page, 30, 25), " 55%");
    decideOn(page, 8);
    // A stored 55 is brought up to the lower limit by a Down press, giving 70 and not 54.
    rig.press(0, Button::Down);
    EXPECT_EQ(page->m_nNewRate[3], 70u);
}

TEST_F(SettingsPages, CancelKeepsTheRateAndAConfirmedRateStartsANewRatePeriod) {
    centre.mPayoutRate[1] = 90;
    const uint8_t first = centre.mPayoutRate[0];
    cQdBackupDataSatellite& sat = cab.sat();
    // Income, reason and wave stock get values that a new rate period replaces with 0, 2 and 0, so
    // both a wrongly started period and a missing one would show.
    sat.mRateIncome[1].income[0] = 1234;
    sat.mRateIncome[1].reason = 1;
    sat.mWaveStock[1] = 55.0f;
    // The raw bytes of the whole period are kept, so a cancel that touched any field of it would
    // be caught.
    const std::string books(reinterpret_cast<const char*>(&sat.mRateIncome[1]), sizeof sat.mRateIncome[1]);
    Change* page = open<Change>();
    decideOn(page, 4);
    rig.press(0, Button::Down);
    rig.press(0, Button::Down);
    rig.press(0, Button::B);
    EXPECT_EQ(at(page, 62, 17), "設定変更する");   // two rows under the station's
    EXPECT_EQ(at(page, 48, 15), "＞");
    rig.press(0, Button::B);   // "キャンセル"
    EXPECT_EQ(centre.mPayoutRate[1], 90);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sat.mRateIncome[1]), sizeof sat.mRateIncome[1]), books);
    EXPECT_EQ(at(page, 50, 15), " 88%");   // the edited value stays shown
    // The edit resumes from the 88 kept after the cancel, with no further step. It differs from
    // the stored 90, so this time Down does reach the confirming item.
    decideOn(page, 4);
    rig.press(0, Button::B);
    rig.press(0, Button::Down);
    EXPECT_EQ(page->confirmCursor(), 1u);
    rig.press(0, Button::B);   // "設定変更する"
    EXPECT_EQ(centre.mPayoutRate[1], 88);
    EXPECT_EQ(sat.mRateIncome[1].reason, 2u);
    EXPECT_EQ(sat.mRateIncome[1].income[0], 0u);
    EXPECT_EQ(sat.mWaveStock[1], 0.0f);
    EXPECT_EQ(at(page, 30, 15), " 88%");
    EXPECT_EQ(centre.mPayoutRate[0], first);   // the other stations keep theirs
}

// ---- the jackpot ----

TEST_F(SettingsPages, TheJpResetSetsTheMeterToTheInitialAmountAndNothingElse) {
    struct Case {
        int32_t code;
        float before;
        int32_t after;
        const char* preview;
    };
    // Codes 0, 1, 3 and 5 give 200, 300, 500 and 700, and code 9 falls back to 300. The preview
    // cuts the fraction, so 1234.9 shows as 1234; it pads to four places, shows NaN as 0 and holds
    // 1e20 at the largest 32-bit integer.
    const Case cases[] = {{3, 1234.9f, 500, "(1234→500)"},
                          {0, 777.0f, 200, "( 777→200)"},
                          {9, 50.0f, 300, "(  50→300)"},   // outside the table: as the preview says
                          {1, std::numeric_limits<float>::quiet_NaN(), 300, "(   0→300)"},
                          {5, 1e20f, 700, "(2147483647→700)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        sys.mRenzilJpInitialCode = c.code;
        centre.mRenzilJpAmount = c.before;
        centre.mVesnaJpAmount = 321.5f;
        Jackpot* page = open<Jackpot>();
        decideOn(page, 8);
        EXPECT_EQ(at(page, 84, 26), c.preview);
        rig.press(0, Button::B);   // "キャンセル"
        EXPECT_EQ(page->mode(), 0u);
        // Compared as bytes because one case holds NaN, which is unequal to itself and would fail
        // an ordinary comparison even when untouched.
        EXPECT_TRUE(std::memcmp(&centre.mRenzilJpAmount, &c.before, 4) == 0);
        // A copy of the whole satellite record before the reset, not a reference, so the last
        // jackpot meters can be compared with their earlier values afterwards.
        const cQdBackupDataSatellite sat = cab.sat();
        decideOn(page, 8);
        // Up also leads from cancel to the confirming item in this prompt.
        rig.press(0, Button::Up);
        rig.press(0, Button::B);   // "初期化を実行する"
        EXPECT_EQ(centre.mRenzilJpAmount, float(c.after));
        EXPECT_EQ(centre.mVesnaJpAmount, 321.5f);
        EXPECT_EQ(sys.mRenzilJpInitialCode, c.code);
        EXPECT_EQ(std::memcmp(sat.mLastJpMeter, cab.sat().mLastJpMeter, sizeof sat.mLastJpMeter), 0);
        char box[64];
        std::snprintf(box, sizeof box, "%4d", c.after);
        // The new amount is searched for within the text, since the line at this place may carry
        // more than the number.
        EXPECT_NE(at(page, 124, 27).find(box), std::string::npos);
        page->requestExit();
        rig.frames(2);
    }
}

TEST_F(SettingsPages, TheVesnaLinesAndHeadingsNeverHoldTheCursor) {
    Jackpot* page = open<Jackpot>();
    // Collects the stops of six Down presses from item 0. The sequence 2, 5, 8, 0, 2, 5 shows one
    // full round and the start of the next, so a line that took the cursor on the second pass
    // would show as well.
    std::vector<uint32_t> visited;
    for (int i = 0; i < 6; ++i) {
        rig.press(0, Button::Down);
        visited.push_back(page->mCursor);
    }
    EXPECT_EQ(visited, (std::vector<uint32_t>{2, 5, 8, 0, 2, 5}));
}

// ---- damaged records ----

TEST_F(SettingsPages, EveryPageDrawsOverDamagedRecords) {
    // The fixed seed makes the damage the same on each run, so a failing round can be repeated.
    std::mt19937 gen(94);
    // The two values near 2147483648 lie just outside a 32-bit integer: the first is one above its
    // maximum, the second is the next float below its minimum. They probe the conversion of an
    // amount to whole medals at its edges.
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 3e38f, -3e38f, 2147483648.0f, -2147483904.0f,
                              0.0f, 1234.9f};
    // Kept as functions, not pages, because each page is opened, damaged and closed before the
    // next one is created over the top menu.
    std::vector<std::function<cQdUnitTestMenuBase*()>> pages = {
        [&] { return open<Config>(); }, [&] { return open<Sound>(); },  [&] { return open<Init>(); },
        [&] { return open<Payout>(); }, [&] { return open<Change>(); }, [&] { return open<Jackpot>(); }};
    int32_t* codes[] = {&sys.mMaxBet,          &sys.mRenzilJpInitialCode, &sys.mVesnaJpInitialCode,
                        &sys.mRenzilJpMaxCode, &sys.mVesnaJpMaxCode,      &sys.mMaxCreditCode,
                        &sys.mContinuousPayoutCode, &sys.mAttendantPayCode, &sys.mMorningService,
                        &sys.mMorningValidBetsCode, &sys.mMorningRateCode, &sys.mWaveValidBetsCode,
                        &sys.mWaveRateCode,    &sys.mClockBatteryError};
    for (auto& make : pages) {
        cQdUnitTestMenuBase* page = make();
        ASSERT_NE(page, nullptr);
        for (int round = 0; round < 400; ++round) {
            // As the image stores them, the codes are bytes: every byte code, or any int.
            for (int32_t* c : codes) *c = round % 2 ? int32_t(gen() & 0xFF) : int32_t(gen());
            for (uint8_t& v : sys.mVolume) v = uint8_t(gen());
            for (uint8_t& r : centre.mPayoutRate) r = uint8_t(gen());
            const auto amount = [&] {
                // Draws 0 to 8 pick one of the nine special values and 9 to 11 a random bit
                // pattern, so about three amounts in four are special.
                const uint32_t k = gen() % 12;
                if (k < std::size(specials)) return specials[k];
                const uint32_t bits = gen();
                float f;
                // Copying the bits lets any pattern become a float, including NaNs and denormals
                // that a numeric conversion from an integer would not produce.
                std::memcpy(&f, &bits, 4);
                return f;
            };
            centre.mRenzilJpAmount = amount();
            centre.mVesnaJpAmount = amount();
            rig.quietInputs();
            // Emptied each round so that the length check below speaks for this move alone; lines
            // left from an earlier round would hide a page that printed nothing.
            page->mLines.deleteAll();
            page->mWork[4] = gen() % 3;   // each page's sub-states, one out of range
            page->move();
            ASSERT_GT(page->mLines.getLength(), 0u);
        }
        // The last round may have left any sub-state, so the page is put back to 0 before it is
        // asked to exit.
        page->mWork[4] = 0;
        page->requestExit();
        rig.frames(2);
    }
}

} // namespace settingspages
