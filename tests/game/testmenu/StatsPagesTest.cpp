// The GAME DATA pages, record operations and totals against golden values
// of stats_pages_golden.py (seeded statistics objects with counters above
// 2^31, all zero, all 0xFFFFFFFF, times without counts; record calls on
// counters near the top, stations out of range), the pages' input, and
// the way to the menu through the top menu's hidden item.
#include "TestMenuRig.h"

#include "game/cabinet/cQdUnitGameManager.h"
#include "game/hardware/QdBackupImage.h"
#include "game/testmenu/QdStatsPage.h"
#include "game/testmenu/QdTestMenuStats.h"
#include "game/testmenu/cQdUnitTestMenuRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>

namespace {

using menurig::Button;
using menurig::Printed;

struct StatsObject {
    uint32_t blocks[4][298];
    uint32_t party[2];
};
struct StatsPageText {
    uint32_t object;
    const char* page;
    const char* text;
};
struct StatsTotals {
    uint64_t named[6];
    uint64_t each[30];
};
struct StatsChange {
    uint32_t s, k, v;
};
struct StatsCall {
    uint32_t op;
    int32_t station;
    uint32_t a[10];
    uint32_t changes;
    StatsChange changed[12];
};
#include "stats_pages_golden.inc"

void loadObject(QdGameLogData& log, const StatsObject& o) {
    for (uint32_t s = 0; s < 4; ++s) std::memcpy(log.station(s), o.blocks[s], sizeof o.blocks[s]);
    std::memcpy(log.mData + QdGameLogData::kCentre, o.party, sizeof o.party);
}

// The page's texts without the header and the guidance, one line each,
// "row,column,text", in the script's order.
std::string pageText(const std::vector<Printed>& lines) {
    std::vector<std::tuple<uint32_t, uint32_t, std::string>> kept;
    for (const Printed& p : lines) {
        if (p.row == 43 || (p.row <= 2 && p.column >= 140)) continue;
        kept.emplace_back(p.row, p.column, p.text);
    }
    std::sort(kept.begin(), kept.end());
    std::string out;
    for (const auto& [row, column, text] : kept)
        out += std::to_string(row) + "," + std::to_string(column) + "," + text + "\n";
    return out;
}

// The first line where two texts part, for the failure message.
std::string firstDifference(const std::string& got, const std::string& want) {
    std::istringstream g(got), w(want);
    std::string a, b;
    for (uint32_t n = 1;; ++n) {
        const bool ga = bool(std::getline(g, a)), wb = bool(std::getline(w, b));
        if (!ga && !wb) return "none";
        if (!ga || !wb || a != b) return "line " + std::to_string(n) + ": got [" + (ga ? a : "") + "] want [" + (wb ? b : "") + "]";
    }
}

struct StatsPages : testing::Test {
    menurig::MenuCabinet rig;
    QdGameLogData& log() { return *rig.cab.sys->mpGameManager->getGameLog(); }

    template <class Menu>
    std::unique_ptr<Menu> make(uint32_t page = 0) {
        std::unique_ptr<Menu> m(new Menu(300, 0));
        m->start();
        if constexpr (requires { m->m_nPage; }) m->m_nPage = page;
        return m;
    }
    std::vector<Printed> draw(cQdUnitTestMenuBase& menu) {
        rig.quietInputs();
        menu.mLines.deleteAll();
        menu.move();
        return menurig::printed(menu);
    }
    std::string drawPage(const std::string& name) {
        if (name == "normal") return pageText(draw(*make<cQdUnitTestMenuRecordNormal>()));
        if (name == "fever") return pageText(draw(*make<cQdUnitTestMenuRecordFever>()));
        if (name == "keyget") return pageText(draw(*make<cQdUnitTestMenuRecordJpStep>()));
        if (name == "chance") return pageText(draw(*make<cQdUnitTestMenuRecordChance>()));
        if (name == "doubleup") return pageText(draw(*make<cQdUnitTestMenuRecordChanceDoubleUp>()));
        if (name == "party") return pageText(draw(*make<cQdUnitTestMenuRecordParty>()));
        if (name.rfind("jp", 0) == 0)
            return pageText(draw(*make<cQdUnitTestMenuRecordJpChallenge>(uint32_t(name[2] - '0'))));
        if (name.rfind("time", 0) == 0)
            return pageText(draw(*make<cQdUnitTestMenuRecordPlayTime>(uint32_t(name[4] - '0'))));
        ADD_FAILURE() << "no page " << name;
        return {};
    }
};

TEST_F(StatsPages, EveryPagePrintsTheGoldenCellsOfEveryObject) {
    for (const StatsPageText& g : kStatsPageTexts) {
        SCOPED_TRACE(testing::Message() << "object " << g.object << " page " << g.page);
        loadObject(log(), kStatsObjects[g.object]);
        const std::string got = drawPage(g.page);
        EXPECT_TRUE(got == g.text) << firstDifference(got, g.text);
    }
}

TEST_F(StatsPages, AScreenIndexOutOfRangeDrawsScreenZero) {
    loadObject(log(), kStatsObjects[0]);
    EXPECT_EQ(pageText(draw(*make<cQdUnitTestMenuRecordJpChallenge>(7))), drawPage("jp0"));
    EXPECT_EQ(pageText(draw(*make<cQdUnitTestMenuRecordPlayTime>(0x80000000u))), drawPage("time0"));
}

TEST(StatsTotals, EveryTotalIsTheSixtyFourBitSumOfItsCounters) {
    static QdGameLogData log;
    const uint32_t objects = sizeof kStatsObjects / sizeof kStatsObjects[0];
    uint64_t (*const named[6])(const QdGameLogData*) = {
        qdstats::totalNormalBets,     qdstats::totalFeverBets,        qdstats::totalKeyChanceGames,
        qdstats::totalKeyChanceDxGames, qdstats::totalJpChallengeGames, qdstats::totalJpRouletteGames};
    for (uint32_t i = 0; i < sizeof kStatsTotals / sizeof kStatsTotals[0]; ++i) {
        SCOPED_TRACE(i);
        loadObject(log, i < objects ? kStatsObjects[i] : kStatsScales[i - objects]);
        for (uint32_t t = 0; t < 6; ++t) EXPECT_EQ(named[t](&log), kStatsTotals[i].named[t]) << t;
        for (uint32_t t = 0; t < 30; ++t)
            EXPECT_EQ(qdstats::totalStatCounter(&log, kStatsTotalCounters[t]), kStatsTotals[i].each[t]) << t;
    }
    EXPECT_EQ(qdstats::totalNormalBets(nullptr), 0u);
    EXPECT_EQ(qdstats::totalStatCounter(&log, 298), 0u);
}

// The block before each call, as the script fills it.
void fillBefore(QdGameLogData& log) {
    for (uint32_t s = 0; s < 4; ++s)
        for (uint32_t k = 0; k < 298; ++k) {
            const uint32_t v = k % 3 ? uint32_t((uint64_t(s * 298 + k) * 2654435761u) % (1ull << 32)) : ~k;
            std::memcpy(log.station(s) + 4 * k, &v, 4);
        }
}

void callOp(QdGameLogData* log, const StatsCall& c) {
    const uint32_t* a = c.a;
    const int32_t st = c.station;
    switch (c.op) {
    case 0: addJpChallengeStats(log, st, a[0], a[1], a[2], a[3], a[4], a[5]); break;
    case 1: addJpRouletteStats(log, st, a[0], a[1], a[2], a[3], a[4], a[5]); break;
    case 2: addJpPayoutGameStats(log, st, a[0], a[1], a[2]); break;
    case 3: addJpShootingStats(log, st, a[0], a[1], a[2], a[3]); break;
    case 4: addGrumbGameStats(log, st, a[0], a[1], a[2], a[3]); break;
    case 5: addZorpaRouletteStats(log, st, a[0], a[1]); break;
    case 6: addPartyShootingStats(log, st, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]); break;
    case 7: addPartyJumpStats(log, st, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]); break;
    default: ADD_FAILURE() << c.op;
    }
}

TEST(StatsRecord, EachCallChangesTheScriptsCountersAndNoOther) {
    static QdGameLogData log, before;
    for (const StatsCall& c : kStatsCalls) {
        SCOPED_TRACE(testing::Message() << "op " << c.op << " station " << c.station << " args " << c.a[0] << ", "
                                        << c.a[1]);
        fillBefore(log);
        std::memcpy(before.mData, log.mData, sizeof log.mData);
        callOp(&log, c);
        for (uint32_t s = 0; s < 4; ++s)
            for (uint32_t k = 0; k < 298; ++k) {
                uint32_t want = before.counter(s, 4 * k);
                for (uint32_t i = 0; i < c.changes; ++i)
                    if (c.changed[i].s == s && c.changed[i].k == k) want = c.changed[i].v;
                EXPECT_EQ(log.counter(s, 4 * k), want) << "station " << s << " counter " << k;
            }
        EXPECT_EQ(std::memcmp(log.mData + QdGameLogData::kCentre, before.mData + QdGameLogData::kCentre,
                              sizeof log.mData - QdGameLogData::kCentre),
                  0);
        callOp(nullptr, c);   // no log: nothing to do, nothing touched
    }
}

// ---- the income data page ----

TEST_F(StatsPages, TheIncomePagePrintsTheGoldenCellsAndSetsBackGaugeAndKeys) {
    cQdBackupDataSatellite& sat = rig.cab.sat();
    cQdBackupDataSystem& sy = rig.cab.settings();
    cQdBackupDataCenter& cen = rig.cab.centre();
    for (uint32_t s = 0; s < 4; ++s) {
        std::memcpy(sy.mTotalIncome[s], kIncomeTotal[s], sizeof kIncomeTotal[s]);
        std::memcpy(sat.mRateIncome[s].income, kIncomeRate[s], sizeof kIncomeRate[s]);
        cen.mPayoutRate[s] = kIncomePayout[s];
        sat.mWaveStock[s] = kIncomeWave[s];
        sat.mShootingStock[s] = kIncomeShooting[s];
        sat.mStock[s] = kIncomeStep[s];
        sat.mJpStepGauge[s] = kIncomeGauge[s];
        sat.mKeys[s][0] = kIncomeKeys[s][0];
        sat.mKeys[s][1] = kIncomeKeys[s][1];
    }
    cen.mMainStock = kIncomeMain;
    cen.mJpInitialStock = kIncomeJp;
    const std::string got = pageText(draw(*make<cQdUnitTestMenuRecordIncome>()));
    EXPECT_TRUE(got == kStatsIncomeTexts) << firstDifference(got, kStatsIncomeTexts);
    for (uint32_t s = 0; s < 4; ++s) {
        EXPECT_EQ(sat.mJpStepGauge[s], std::min<uint16_t>(kIncomeGauge[s], 150)) << s;
        EXPECT_EQ(sat.mKeys[s][0], std::min<uint8_t>(kIncomeKeys[s][0], 16)) << s;
        EXPECT_EQ(sat.mKeys[s][1], std::min<uint8_t>(kIncomeKeys[s][1], 16)) << s;
    }
}

// ---- input, through the station's test unit ----

struct StatsInput : StatsPages {
    void SetUp() override { rig.enter(0); }
    template <class T>
    T* open(uint32_t page = 0) {
        auto* m = new T(300, 0);
        if constexpr (requires { m->m_nPage; }) m->m_nPage = page;
        rig.top(0)->openMenu(m);
        rig.frames(2);
        T* top = rig.topAs<T>(0);
        EXPECT_NE(top, nullptr);
        return top;
    }
};

TEST_F(StatsInput, RightAndLeftStepTheJpScreensAndPutTheCursorOnBack) {
    auto* page = open<cQdUnitTestMenuRecordJpChallenge>();
    ASSERT_NE(page, nullptr);
    struct Step {
        Button b;
        uint32_t page, cursor;
    } steps[] = {
        {Button::Left, 0, 0},  {Button::Down, 0, 1},  {Button::Right, 1, 0}, {Button::Right, 2, 0},
        {Button::Down, 2, 1},  {Button::Right, 2, 1}, {Button::Left, 1, 0},  {Button::Down, 1, 1},
        {Button::B, 2, 0},     {Button::Down, 2, 1},  {Button::B, 1, 0},     {Button::Down, 1, 1},
        {Button::Down, 1, 2},  {Button::B, 0, 0},     {Button::Up, 0, 1},    {Button::Left, 0, 1},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(testing::Message() << "to page " << st.page << " cursor " << st.cursor);
        rig.press(0, st.b);
        rig.frame();
        EXPECT_EQ(page->m_nPage, st.page);
        EXPECT_EQ(page->mCursor, st.cursor);
    }
    // Decide on "戻る" closes the page.
    page->mCursor = 0;
    rig.press(0, Button::B);
    rig.frames(2);
    EXPECT_EQ(rig.topAs<cQdUnitTestMenuRecordJpChallenge>(0), nullptr);
}

TEST_F(StatsInput, PageOnTheTimeDataTogglesTheTwoScreens) {
    auto* page = open<cQdUnitTestMenuRecordPlayTime>();
    ASSERT_NE(page, nullptr);
    rig.press(0, Button::Down);
    rig.frame();
    ASSERT_EQ(page->mCursor, 1u);
    for (uint32_t want : {1u, 0u, 1u}) {
        rig.press(0, Button::B);
        rig.frame();
        EXPECT_EQ(page->m_nPage, want);
    }
    // From an index this code never sets, the next screen is the second.
    page->m_nPage = 9;
    rig.press(0, Button::B);
    rig.frame();
    EXPECT_EQ(page->m_nPage, 1u);
}

TEST_F(StatsInput, TheCursorOfTheChancePageRestsOnlyOnBackAndDoubleUp) {
    auto* page = open<cQdUnitTestMenuRecordChance>();
    ASSERT_NE(page, nullptr);
    for (uint32_t want : {3u, 0u, 3u}) {
        rig.press(0, Button::Down);
        rig.frame();
        EXPECT_EQ(page->mCursor, want);
    }
    rig.press(0, Button::B);
    rig.frames(2);
    auto* du = rig.topAs<cQdUnitTestMenuRecordChanceDoubleUp>(0);
    ASSERT_NE(du, nullptr);
    rig.press(0, Button::B);
    rig.frames(2);
    EXPECT_EQ(rig.topAs<cQdUnitTestMenuRecordChance>(0), page);
}

// BET and start held on "ゲームに戻る" show GAME DATA; each of its items
// opens its page on this station, the paged ones on their first screen.
TEST_F(StatsInput, TheHiddenItemOpensGameDataAndEachItemItsPage) {
    auto* top = rig.topAs<cQdUnitTestMenuTop>(0);
    ASSERT_NE(top, nullptr);
    top->mCursor = 3;
    rig.hold(0, Button::A, true);
    rig.hold(0, Button::B, true);
    rig.frames(152);
    rig.hold(0, Button::A, false);
    rig.hold(0, Button::B, false);
    rig.frame();
    rig.press(0, Button::Down);
    rig.press(0, Button::B);
    rig.frames(2);
    auto* menu = rig.topAs<cQdUnitTestMenuRecord>(0);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->mLineCapacity, 30u);
    const struct {
        const char* name;
        uint32_t capacity;
    } pages[] = {{"cQdUnitTestMenuRecordNormal", 260}, {"cQdUnitTestMenuRecordFever", 280},
                 {"cQdUnitTestMenuRecordJpStep", 190}, {"cQdUnitTestMenuRecordJpChallenge", 205},
                 {"cQdUnitTestMenuRecordChance", 220}, {"cQdUnitTestMenuRecordParty", 160},
                 {"cQdUnitTestMenuRecordPlayTime", 185}, {"cQdUnitTestMenuRecordIncome", 110}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.name);
        rig.press(0, Button::Down);
        rig.press(0, Button::B);
        rig.frames(2);
        auto* page = rig.top(0);
        ASSERT_NE(page, nullptr);
        EXPECT_STREQ(page->getDTI()->getName(), p.name);
        EXPECT_EQ(page->mLineCapacity, p.capacity);
        EXPECT_EQ(page->mStation, 0);
        if (auto* jp = kxCast<cQdUnitTestMenuRecordJpChallenge>(page)) {
            EXPECT_EQ(jp->m_nPage, 0u);
        }
        if (auto* t = kxCast<cQdUnitTestMenuRecordPlayTime>(page)) {
            EXPECT_EQ(t->m_nPage, 0u);
        }
        rig.press(0, Button::B);   // "戻る"
        rig.frames(2);
        ASSERT_EQ(rig.top(0), menu);
    }
    // "戻る" of the menu, then cancel returns to the game.
    menu->mCursor = 0;
    rig.press(0, Button::B);
    rig.frames(2);
    EXPECT_EQ(rig.top(0), top);
}

} // namespace

namespace {

// Stored game logs of random bytes, extreme words and runs of both, read
// through the record's loader into the game manager at its start, each
// drawn on one page (in turn, every page) with a paged page's index also
// random: nothing a stored log holds takes a page outside its arrays, and
// a counter cell shows the stored word.
TEST_F(StatsPages, DamagedStoredLogsDrawEveryPage) {
    cQdUnitBackup& backup = *rig.cab.sys->mpBackup;
    uint32_t seed = 96;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    static constexpr uint32_t kWords[] = {0, 1, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFEu};
    for (int n = 0; n < 2000; ++n) {
        SCOPED_TRACE(n);
        uint8_t* bytes = backup.mpImage->mBytes + qdimage::kGameLog;
        const uint32_t mode = next() % 3;
        for (uint32_t i = 0; i < qdimage::kGameLogBytes; i += 4) {
            uint32_t w = next();
            if (mode == 1 || (mode == 2 && (next() & 1))) w = kWords[next() % 6];
            std::memcpy(bytes + i, &w, 4);
        }
        backup.mpGameLog->deserialize(backup.mpImage);
        rig.cab.sys->mpGameManager->start();
        const uint32_t which = uint32_t(n) % 12;
        const uint32_t index = next() % 4 == 0 ? next() : next() % 3;
        std::vector<Printed> lines;
        switch (which) {
        case 0: lines = draw(*make<cQdUnitTestMenuRecordNormal>()); break;
        case 1: lines = draw(*make<cQdUnitTestMenuRecordFever>()); break;
        case 2: lines = draw(*make<cQdUnitTestMenuRecordJpStep>()); break;
        case 3: lines = draw(*make<cQdUnitTestMenuRecordChance>()); break;
        case 4: lines = draw(*make<cQdUnitTestMenuRecordChanceDoubleUp>()); break;
        case 5: lines = draw(*make<cQdUnitTestMenuRecordParty>()); break;
        case 6:
        case 7: lines = draw(*make<cQdUnitTestMenuRecordJpChallenge>(index)); break;
        case 8:
        case 9: lines = draw(*make<cQdUnitTestMenuRecordPlayTime>(index)); break;
        default: lines = draw(*make<cQdUnitTestMenuRecordIncome>()); break;
        }
        ASSERT_FALSE(lines.empty());
        if (which == 0) {
            // Row 6, station 3: counter 0 of station 2's stored block.
            int32_t stored;
            std::memcpy(&stored, bytes + 2 * QdGameLogData::kStationBytes, 4);
            char want[16];
            std::snprintf(want, sizeof want, "%8d", stored);
            bool found = false;
            for (const Printed& p : lines) found = found || (p.column == 94 && p.row == 6 && p.text == want);
            EXPECT_TRUE(found) << want;
        }
    }
}

} // namespace
