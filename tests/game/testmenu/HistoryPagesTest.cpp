// The history pages: the game event names against a table written from
// the list of names (game_events_golden.py), the error pages' paging over
// 23 entries of every error list, the station's histories as its manager
// writes them, and every page drawn over seeded damaged records.
#include "TestMenuRig.h"
#include "UtcZone.h"

#include "game/testmenu/QdGameEventNames.h"
#include "game/testmenu/QdMenuTexts.h"
#include "game/testmenu/cQdUnitTestMenuCenterHistory.h"
#include "game/testmenu/cQdUnitTestMenuCenterIncome.h"
#include "game/testmenu/cQdUnitTestMenuSatellite.h"
#include "game/testmenu/cQdUnitTestMenuSatelliteCheck.h"
#include "game/testmenu/cQdUnitTestMenuSatelliteHistory.h"
#include "tests/support/FsTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <string>

namespace {

using menurig::Button;
using menurig::Printed;

// One row of the included table. The expected name and medal flag stand beside the code they
// belong to, so the test looks up by g.code and not by the row's position.
struct GameEventGolden {
    uint32_t code;
    const char* name;
    bool medal;
};
// The rows come from the included file as initialisers, so the array takes its length from that
// file. That is why the test checks the length before it walks the rows.
const GameEventGolden kGameEvents[] = {
#include "game_events_golden.inc"
};

TEST(GameEventNames, EveryCodeFromZeroTo255AgainstTheList) {
    // Asserted before the loop because a table that lost rows would otherwise pass with fewer
    // codes compared. 256 rows are one for each code from 0 to 255.
    ASSERT_EQ(std::size(kGameEvents), 256u);
    for (const GameEventGolden& g : kGameEvents) {
        EXPECT_STREQ(getGameEventName(g.code), g.name) << g.code;
        EXPECT_EQ(isMedalGameEvent(g.code), g.medal) << g.code;
    }
    // The largest code lies far past the table. It has to fall to the "undefined" name and count
    // as no medal event, and must not index anything.
    EXPECT_STREQ(getGameEventName(UINT32_MAX), "未定義");
    EXPECT_FALSE(isMedalGameEvent(UINT32_MAX));
}

TEST(MenuTimes, TimesTheConversionCannotTakePrintDashes) {
    char out[qdmenu::kTimeTextSize];
    // The four values sit at and beyond both ends of what can be printed: one second before the
    // epoch, the smallest and largest 64-bit numbers, and 253402300800, the first second of the
    // year 10000 in UTC, whose year no longer fits the four places of the pattern.
    for (int64_t t : {int64_t(-1), INT64_MIN, int64_t(253402300800), INT64_MAX})
        EXPECT_STREQ(qdmenu::formatLocalTime(t, "%Y/%m/%d %H:%M", out, sizeof out), "----/--/-- --:--") << t;
    // The counter-check, so that a conversion answering dashes for everything fails. One whole day
    // after the epoch stays positive in whatever zone the machine runs, as this test sets no zone.
    // For the same reason the text is compared only with the dashes and not with a fixed date.
    EXPECT_STRNE(qdmenu::formatLocalTime(86400, "%Y/%m/%d %H:%M", out, sizeof out), "----/--/-- --:--");
}


// The time as UTC, in strftime's format.
std::string utc(int64_t t, const char* format) { return menurig::utcText(t, format); }

// Member order matters here. The variable takes its path from drive, so drive comes first, and
// both are set up before the cabinet is built. Destruction runs the other way, with log going
// before rig, which is why TearDown has to unhook it.
struct HistoryPages : testing::Test {
    menurig::UtcZone zone;
    fstest::TempDir drive;
    fstest::ScopedEnv env{"QD7_DRIVE_D", drive.path().c_str()};
    menurig::MenuCabinet rig;
    std::unique_ptr<cHvtUnitMessageLog> log;

    void SetUp() override {
        // Made here and not as a plain member, so the log is opened once the drive variable
        // already points at the temporary folder. It is started before the system gets the
        // pointer, so what reaches it through mpMessageLog finds a running log.
        log.reset(new cHvtUnitMessageLog(cHvtUnitMessageLog::kDefaultPath));
        log->start();
        rig.cab.sys->mpMessageLog = log.get();
    }
    // The members are destroyed after TearDown, log first. Without this line the cabinet would
    // still hold a pointer to a deleted log while it is being taken down itself.
    void TearDown() override { rig.cab.sys->mpMessageLog = nullptr; }

    // Draws a page by calling move() directly, so the page need not be on a station's menu stack.
    // Old lines are deleted first, otherwise the result would mix two draws, and the inputs are
    // quieted so that a button left over from an earlier press does not act on the page. The lines
    // come back by value and stay valid when the page draws again.
    std::vector<Printed> pageOf(cQdUnitTestMenuBase& menu) {
        log->save();   // the log's pending records filed
        rig.quietInputs();
        menu.mLines.deleteAll();
        menu.move();
        return menurig::printed(menu);
    }
    // Looks a text up by its exact place. If several lines share the place, the last one printed
    // wins. An empty place gives "(none)", so a test can check for absence with the same
    // comparison it uses for a text.
    static std::string at(const std::vector<Printed>& lines, uint32_t column, uint32_t row) {
        std::string out = "(none)";
        for (const Printed& p : lines)
            if (p.column == column && p.row == row) out = p.text;
        return out;
    }
    // Opens a page over the station's top menu, as a menu's request does.
    template <class Page>
    Page* open(uint32_t s, Page* page) {
        rig.enter(s);
        // The request alone does not change the top menu; the frame after it does. The callers go
        // on using the raw pointer and do not delete it.
        EXPECT_TRUE(rig.top(s)->requestNextMenu(page));
        rig.frame();
        EXPECT_EQ(rig.top(s), page);
        return page;
    }
};

// ---- paging ----

TEST_F(HistoryPages, TwentyThreeEntriesOverTenPagesOfEachErrorList) {
    // 23 errors in each list, oldest first, each newest one logged twice.
    const uint32_t lists[5] = {cHvtUnitMessageLog::kKindCentre, 20, 21, 22, 23};
    // Entry k has code 1000 + k, branch k % 7 and a time k minutes after the first, so a row that
    // shows the wrong entry differs in code and time. With 23 entries, pages 1 and 2 are full,
    // page 3 holds three and the other seven are empty.
    for (uint32_t k = 0; k < 23; ++k)
        for (uint32_t l : lists) {
            log->addRecord(1000 + k, k % 7, "", l, 1765000000 + 60 * k);
            // The repeat equals the entry before it in every argument. The checks below expect
            // 1021 directly under 1022, so a repeat of the newest must not take a row of its own.
            if (k == 22) log->addRecord(1000 + k, k % 7, "", l, 1765000000 + 60 * k);
        }
    // Owns the page objects. The table below holds raw pointers to them, also inside its lambdas,
    // so this vector has to outlive the loop that draws them.
    std::vector<std::unique_ptr<cQdUnitTestMenuBase>> keep;
    // Each page kind of each list, with where its columns start.
    struct PageOf {
        const char* what;
        uint32_t list, shift;
        // Hides that mPage is signed in the centre's page classes and unsigned in the station's
        // own, so one loop can drive all three kinds.
        std::function<void(int64_t)> setPage;
        cQdUnitTestMenuBase* menu;
    };
    std::vector<PageOf> pages;
    auto* centre = new cQdUnitTestMenuCenterHistoryCenterError(70, 0);
    keep.emplace_back(centre);
    pages.push_back({"centre", 10, 0, [centre](int64_t p) { centre->mPage = int32_t(p); }, centre});
    // A station's list is reached in two ways: the centre's page picks it through mSatellite, the
    // station's own page through its constructor argument. Both read list 20 + s, but the
    // station's page prints two columns further right, hence the shift of 2.
    for (int32_t s = 0; s < 4; ++s) {
        auto* sat = new cQdUnitTestMenuCenterHistorySatelliteError(70, 0);
        sat->mSatellite = s;
        keep.emplace_back(sat);
        pages.push_back({"satellite", uint32_t(20 + s), 0, [sat](int64_t p) { sat->mPage = int32_t(p); }, sat});
        auto* own = new cQdUnitTestMenuSatelliteHistoryError(60, s);
        keep.emplace_back(own);
        pages.push_back({"station", uint32_t(20 + s), 2, [own](int64_t p) { own->mPage = uint32_t(p); }, own});
    }
    for (const PageOf& p : pages) {
        // mPage counts from 0 while the heading counts from 1, so page 0 must read " 1 / 10" and
        // page 9 "10 / 10". The heading is the same on pages without entries.
        for (int64_t page = 0; page < 10; ++page) {
            SCOPED_TRACE(testing::Message() << p.what << " list " << p.list << " page " << page + 1);
            p.setPage(page);
            const std::vector<Printed> lines = pageOf(*p.menu);
            char head[32];
            std::snprintf(head, sizeof head, "ページ  %2d / 10", int(page + 1));
            EXPECT_EQ(at(lines, 14 + p.shift, 12), head);
            for (uint32_t i = 0; i < 10; ++i) {
                // Worked through for page 1 and i = 3: index 13, row 22, k = 22 - 13 = 9, so the
                // row must show code 1009, branch "02" (9 % 7) and the time 540 seconds after the
                // first entry.
                const int64_t index = page * 10 + i;   // 0 the newest, code 1022
                const uint32_t row = 16 + 2 * i;
                // First reached on page 2 at i = 3, index 23. From there on the code column has to
                // stay blank, and the other columns are not looked at.
                if (index >= 23) {
                    EXPECT_EQ(at(lines, 18 + p.shift, row), "(none)") << i;
                    continue;
                }
                const uint32_t k = uint32_t(22 - index);
                EXPECT_EQ(at(lines, 18 + p.shift, row), std::to_string(1000 + k)) << i;
                char branch[8];
                std::snprintf(branch, sizeof branch, "%02u", k % 7);
                EXPECT_EQ(at(lines, 29 + p.shift, row), branch) << i;
                EXPECT_EQ(at(lines, 86 + p.shift, row), utc(1765000000 + 60 * k, "%Y/%m/%d %H:%M:%S")) << i;
            }
        }
    }
    // The error selection shows each list's newest.
    cQdUnitTestMenuCenterHistoryError selection(50, 0);
    const std::vector<Printed> lines = pageOf(selection);
    // The five rows stand for the five lists. As every list got the same 23 codes, each row has to
    // end on 1022.
    for (uint32_t row : {9u, 12u, 15u, 18u, 21u}) EXPECT_EQ(at(lines, 32, row), "1022") << row;
}

TEST_F(HistoryPages, PageStepsStopAtTheFirstAndTheTenthPage) {
    struct Step {
        int64_t from;
        int32_t action;
        int64_t to;
    };
    // Action 1 steps forward, 2 steps back, and other values such as 0 and 3 leave the page alone.
    // {9, 1, 9} and {0, 2, 0} are the two ends, where the step is held and does not wrap round.
    const Step steps[] = {{0, 1, 1}, {8, 1, 9}, {9, 1, 9}, {0, 2, 0}, {1, 2, 0}, {9, 2, 8}, {4, 0, 4}, {4, 3, 4}};
    for (const Step& s : steps) EXPECT_EQ(qdmenu::stepErrorPage(s.from, s.action), s.to) << s.from << " " << s.action;
    // Through the buttons, on the station's own page.
    auto* page = open(1, new cQdUnitTestMenuSatelliteHistoryError(60, 1));
    rig.press(1, Button::Down);   // "ページ送り"
    // Twelve presses are three more than the nine steps from page 0 to page 9, so the last ones
    // push against the end. The way back does the same at 0, where an unsigned mPage would jump to
    // a huge number if it were simply decremented.
    for (int i = 0; i < 12; ++i) rig.press(1, Button::B);
    EXPECT_EQ(page->mPage, 9u);
    rig.press(1, Button::Down);   // "ページ戻し"
    for (int i = 0; i < 12; ++i) rig.press(1, Button::B);
    EXPECT_EQ(page->mPage, 0u);
}

TEST_F(HistoryPages, TheStationsTestMenuOpensItsIncomeAndItsHistories) {
    rig.enter(2);
    rig.press(2, Button::Down);   // "サテライトテストモード"
    rig.press(2, Button::B);
    // A decide only asks for the next menu; the frame after it puts that menu on top. The same
    // press and frame pair is needed on the way back.
    rig.frame();
    auto* menu = rig.topAs<cQdUnitTestMenuSatellite>(2);
    // ASSERT and not EXPECT, here and at the other topAs calls, because the pointer is either
    // dereferenced further down or compared with later tops, and a null would end the whole run or
    // make the comparison worthless.
    ASSERT_NE(menu, nullptr);
    rig.press(2, Button::Down);   // "インカムデータ"
    rig.press(2, Button::B);
    rig.frame();
    auto* income = rig.topAs<cQdUnitTestMenuSatelliteIncome>(2);
    ASSERT_NE(income, nullptr);
    EXPECT_EQ(income->mStation, 2);
    EXPECT_EQ(income->mLineCapacity, 70u);
    rig.press(2, Button::B);   // "戻る"
    rig.frame();
    // The same object must be on top again, not a new one of the same class. It has kept its
    // cursor too, which is why a single Down leads from each item to the next one.
    EXPECT_EQ(rig.top(2), menu);
    rig.press(2, Button::Down);   // "動作テスト"
    rig.press(2, Button::B);
    rig.frame();
    auto* check = rig.topAs<cQdUnitTestMenuSatelliteCheck>(2);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->mStation, 2);
    EXPECT_EQ(check->mLineCapacity, 60u);
    EXPECT_EQ(check->m_bSpeakerTest, 0);
    rig.press(2, Button::B);   // "戻る"
    rig.frame();
    EXPECT_EQ(rig.top(2), menu);
    rig.press(2, Button::Down);   // "履歴関連"
    rig.press(2, Button::B);
    rig.frame();
    auto* history = rig.topAs<cQdUnitTestMenuSatelliteHistory>(2);
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->mLineCapacity, 50u);
    // Its pages, each with its line capacity, and back.
    struct Open {
        // How many times Down is pressed from where the last visit left the cursor. The history
        // menu keeps its cursor while a page is open, so 1 is enough in each row, and the order of
        // the rows has to follow the order of the menu.
        uint32_t downs;
        const KxDTI* type;
        uint32_t capacity;
    };
    const Open pages[] = {{1, &cQdUnitTestMenuSatelliteHistoryError::DTI, 60},
                          {1, &cQdUnitTestMenuSatelliteHistoryMedal::DTI, 70},
                          {1, &cQdUnitTestMenuSatelliteHistoryPhase::DTI, 70},
                          {1, &cQdUnitTestMenuSatelliteHistoryJackpot::DTI, 50},
                          {1, &cQdUnitTestMenuSatelliteHistoryCreditClear::DTI, 70}};
    for (const Open& o : pages) {
        for (uint32_t i = 0; i < o.downs; ++i) rig.press(2, Button::Down);
        rig.press(2, Button::B);
        rig.frame();
        cQdUnitTestMenuBase* page = rig.top(2);
        ASSERT_NE(page, nullptr);
        // Compared through the type record, so a page of the wrong class fails even if its line
        // capacity happens to be right.
        EXPECT_EQ(page->getDTI(), o.type);
        EXPECT_EQ(page->mLineCapacity, o.capacity);
        EXPECT_EQ(page->mStation, 2);
        rig.press(2, Button::B);   // back from its first line
        rig.frame();
        EXPECT_EQ(rig.top(2), history);
    }
}

// ---- the station's histories as its manager writes them ----

TEST_F(HistoryPages, AGameACreditClearAJpDrawAndAHopperErrorShowWithTheirTimes) {
    constexpr uint32_t s = 1;
    cQdUnitSatelliteManager& m = rig.cab.mgr(s);
    // The start-up writes a game entry of its own. Letting it happen before the recording keeps it
    // the oldest, and the phase page below counts on finding it in third place.
    rig.frames(5);   // the start-up's own entries first
    // Taken just before the records are written, as the expected time for all of them. Most checks
    // compare it to the minute.
    const int64_t t = plat::wallClockSeconds();
    m.recordPhaseHistory(4, 9);    // a reach: no medal event, the count not shown
    m.recordPhaseHistory(6, 20);   // an even 2: pays
    // The credit must be set before the clear, since the clear records what it takes away: these
    // 37 come back in the summary and on the credit-clear page.
    rig.cab.sat().mCredit[s] = 37;
    m.clearCredit();
    // The arguments start with the kind, 1 for VESNA and 0 for RENZIL, then the result. Result 0
    // is the jackpot itself and counts as a win, while 2 is the 70 field and counts as a draw
    // without one.
    m.recordJpHistory(1, 0, 700);   // VESNA won
    m.recordJpHistory(0, 2, 0);     // RENZIL, the 70 result
    // Set on the device and not logged by hand, so the frames that follow have to carry it into
    // station 1's error list, where it appears as 2102.
    rig.cab.node(s).mDevice[QD_IO_HOPPER].mErrorCode = 2;
    rig.frames(3);
    const std::string when = utc(t, "%Y/%m/%d %H:%M");

    cQdUnitTestMenuSatelliteHistory summary(50, int32_t(s));
    summary.start();
    std::vector<Printed> lines = pageOf(summary);
    EXPECT_EQ(at(lines, 40, 10), "2102");
    EXPECT_EQ(at(lines, 51, 10), "01");
    EXPECT_EQ(at(lines, 58, 10), "メダルホッパーエラー");
    // This column carries more than the minute, so it is cut to the length of the expected text
    // before the comparison.
    EXPECT_EQ(at(lines, 108, 10).substr(0, when.size()), when);
    // The newest medal entry is the 20 of the last recorded phase, padded to four places. The 9
    // recorded before it is older and does not reach the summary.
    EXPECT_EQ(at(lines, 40, 16), "  20");
    EXPECT_EQ(at(lines, 56, 16), when);
    EXPECT_EQ(at(lines, 86, 16), "通常ゲーム：偶数２");
    EXPECT_EQ(at(lines, 86, 21), "通常ゲーム：偶数２");
    // One draw and no win give RENZIL 0.0%; one draw that was a win gives VESNA 100.0% in the next
    // row. This pins that the rate is wins over draws and is kept per kind.
    EXPECT_EQ(at(lines, 58, 25), "       1");   // RENZIL draws
    EXPECT_EQ(at(lines, 76, 25), "       0");
    EXPECT_EQ(at(lines, 92, 25), "  0.0%");
    EXPECT_EQ(at(lines, 76, 26), "       1");   // VESNA wins
    EXPECT_EQ(at(lines, 92, 26), "100.0%");
    EXPECT_EQ(at(lines, 41, 31), "  37");
    EXPECT_EQ(at(lines, 56, 31), when);
    EXPECT_EQ(at(lines, 86, 31), "クレジットクリア");
    // The other stations saw none of it: their newest game is the start-up.
    cQdUnitTestMenuSatelliteHistory other(50, 2);
    lines = pageOf(other);
    EXPECT_EQ(at(lines, 40, 10), "(none)");
    EXPECT_EQ(at(lines, 86, 21), "起動");
    EXPECT_EQ(at(lines, 40, 16), "(none)");
    EXPECT_EQ(at(lines, 41, 31), "(none)");

    cQdUnitTestMenuSatelliteHistoryPhase game(70, int32_t(s));
    lines = pageOf(game);
    EXPECT_EQ(at(lines, 30, 9), when);
    EXPECT_EQ(at(lines, 50, 9), "通常ゲーム：偶数２");
    EXPECT_EQ(at(lines, 91, 9), "  20");
    // The page lists the newest first, two rows apart: row 9 the even 2, row 11 the reach, row 13
    // the start-up. Row 15 must be blank, which shows nothing was recorded twice.
    EXPECT_EQ(at(lines, 50, 11), "通常ゲーム：リーチ");
    EXPECT_EQ(at(lines, 91, 11), "(none)");   // not a medal event
    EXPECT_EQ(at(lines, 50, 13), "起動");
    EXPECT_EQ(at(lines, 50, 15), "(none)");

    cQdUnitTestMenuSatelliteHistoryMedal medal(70, int32_t(s));
    lines = pageOf(medal);
    EXPECT_EQ(at(lines, 15, 9), "  20");
    // A count recorded with a reach is in the medal WIN history all the same.
    EXPECT_EQ(at(lines, 15, 11), "   9");
    EXPECT_EQ(at(lines, 64, 11), "通常ゲーム：リーチ");
    EXPECT_EQ(at(lines, 15, 13), "(none)");

    cQdUnitTestMenuSatelliteHistoryJackpot jp(50, int32_t(s));
    lines = pageOf(jp);
    // Newest first as well, so the RENZIL draw stands above the VESNA win that was recorded before
    // it. For a win the result column repeats the jackpot's own name.
    EXPECT_EQ(at(lines, 16, 10), "レンジルＪＰ");
    EXPECT_EQ(at(lines, 30, 10), "７０");
    EXPECT_EQ(at(lines, 52, 10), when);
    EXPECT_EQ(at(lines, 16, 12), "ヴェスナＪＰ");
    EXPECT_EQ(at(lines, 30, 12), "ヴェスナＪＰ");
    EXPECT_EQ(at(lines, 111, 14), "       1");
    EXPECT_EQ(at(lines, 128, 14), "       1");

    cQdUnitTestMenuSatelliteHistoryCreditClear clears(70, int32_t(s));
    lines = pageOf(clears);
    EXPECT_EQ(at(lines, 17, 10), "  37");
    EXPECT_EQ(at(lines, 34, 10), when);
    EXPECT_EQ(at(lines, 64, 10), "クレジットクリア");

    cQdUnitTestMenuSatelliteHistoryError errors(60, int32_t(s));
    lines = pageOf(errors);
    EXPECT_EQ(at(lines, 20, 16), "2102");
    EXPECT_EQ(at(lines, 88, 16), utc(t, "%Y/%m/%d %H:%M:%S"));
}

TEST_F(HistoryPages, StoredCodesOutsideTheirNamesReadUnknown) {
    struct Row {
        int32_t kind, result;
        const char *kindText, *resultText;
    };
    // Result 0 reads as the kind's own name and 1 to 3 as the number fields. The other rows cross
    // the edges: result 4 is one past the last field, kind 2 one past the last kind, and an
    // unknown kind makes the result unknown even when that result is 0.
    const Row jp[] = {{0, 0, "レンジルＪＰ", "レンジルＪＰ"}, {1, 0, "ヴェスナＪＰ", "ヴェスナＪＰ"}, {1, 1, "ヴェスナＪＰ", "４０"},
                      {0, 3, "レンジルＪＰ", "１００"},         {0, 4, "レンジルＪＰ", "不明"},         {2, 0, "不明", "不明"},
                      {-1, -1, "不明", "不明"}};
    for (const Row& r : jp) {
        EXPECT_STREQ(qdmenu::jpKindText(r.kind), r.kindText) << r.kind;
        EXPECT_STREQ(qdmenu::jpResultText(r.kind, r.result), r.resultText) << r.kind << " " << r.result;
    }
    // Codes 3, 5, 6 and 7 have texts. The gap at 4 is tested as well as the values beyond them, so
    // a range check from 3 to 7 alone would not do.
    const std::pair<int32_t, const char*> clears[] = {{3, "クレジットクリア"}, {4, "不明"},  {5, "レンジルＪＰ獲得"},
                                                      {6, "ヴェスナＪＰ獲得"}, {7, "その他"}, {8, "不明"},
                                                      {INT32_MIN, "不明"}};
    for (const auto& [kind, text] : clears) EXPECT_STREQ(qdmenu::creditClearKindText(kind), text) << kind;
}

TEST_F(HistoryPages, AHistoryWithAGapIsReadToTheGapOnly) {
    // Written straight into the record of station 0, which is the station the page below is opened
    // for. Entry 1 is left without a time, and a time of 0 is what marks an entry as empty.
    QdPlayHistory& h = rig.cab.sat().mPhaseHistory[0];
    h.time[0] = 1765000000;
    h.value[0] = 3;
    h.time[2] = 1765000100;   // a damaged image: an entry after the empty one
    h.value[2] = 5;
    // The rest is filled up as well, so a page that skipped the hole and read on would print
    // something in the rows that are checked for "(none)".
    for (uint32_t i = 3; i < std::size(h.time); ++i) h.time[i] = 1765000200;
    cQdUnitTestMenuSatelliteHistoryPhase game(70, 0);
    const std::vector<Printed> lines = pageOf(game);
    EXPECT_EQ(at(lines, 50, 9), "通常ゲーム：予告");
    for (uint32_t row = 11; row < 45; ++row) EXPECT_EQ(at(lines, 50, row), "(none)") << row;
}

// ---- damaged records ----

// Every page drawn one frame over records whose histories, days, time
// values, kinds and the pages' own members hold seeded random values, as
// an image that passes the backup unit's checks may leave them.
TEST_F(HistoryPages, EveryPageDrawsOverDamagedRecords) {
    // A fixed seed gives the same damage on each run, so a failing round, named in the trace, can
    // be repeated. Adding or moving a call to rng changes all values after it.
    std::mt19937 rng(9500);
    // Times are drawn from the cases that can upset date handling: empty, before the epoch, within
    // two of either end of the range, up to about 17 thousand million seconds, and ordinary times
    // close to each other.
    const auto pick64 = [&]() -> int64_t {
        switch (rng() % 6) {
        case 0: return 0;
        case 1: return -int64_t(rng());
        case 2: return INT64_MAX - rng() % 3;
        case 3: return INT64_MIN + rng() % 3;
        case 4: return int64_t(rng()) * 4;
        default: return 1765000000 + int64_t(rng() % 100000);
        }
    };
    // Kinds, pages and stations get a small number half-likely to be valid, any bit pattern, or
    // one of the two extremes, where negating or adding one would overflow.
    const auto pick32 = [&]() -> int32_t {
        switch (rng() % 4) {
        case 0: return int32_t(rng() % 10);
        case 1: return int32_t(rng());
        case 2: return INT32_MIN;
        default: return INT32_MAX;
        }
    };
    // Overwrites about a third of the bytes and leaves the rest, so values from earlier rounds
    // stay mixed in and the damage builds up. It writes raw bytes, which suits the plain number
    // arrays it is used on.
    const auto scramble = [&](auto& bytes) {
        auto* p = reinterpret_cast<uint8_t*>(&bytes);
        for (size_t i = 0; i < sizeof bytes; ++i)
            if (rng() % 3 == 0) p[i] = uint8_t(rng());
    };
    cQdBackupDataSatellite& r = rig.cab.sat();
    // Eight records, two for each of the station lists 20 to 23, with damaged times. They are
    // logged once; the rounds below change only the records and the pages.
    for (uint32_t k = 0; k < 8; ++k) log->addRecord(2101 + k % 4, k, "", 20 + k % 4, pick64());
    // These four are also kept as raw pointers because each round writes to their members. The
    // vector owns them from here on and does not drop them before the test ends.
    auto* detail = new cQdUnitTestMenuCenterHistoryJackpotDetail(150, 0);
    auto* centreError = new cQdUnitTestMenuCenterHistoryCenterError(70, 0);
    auto* satError = new cQdUnitTestMenuCenterHistorySatelliteError(70, 0);
    auto* ownError = new cQdUnitTestMenuSatelliteHistoryError(60, 0);
    std::vector<std::unique_ptr<cQdUnitTestMenuBase>> pages;
    pages.emplace_back(detail);
    pages.emplace_back(centreError);
    pages.emplace_back(satError);
    pages.emplace_back(ownError);
    pages.emplace_back(new cQdUnitTestMenuCenterHistory(60, 0));
    pages.emplace_back(new cQdUnitTestMenuCenterHistoryError(50, 0));
    pages.emplace_back(new cQdUnitTestMenuCenterHistoryJackpot(150, 0));
    pages.emplace_back(new cQdUnitTestMenuCenterIncome(90, 0));
    pages.emplace_back(new cQdUnitTestMenuCenterIncomeTotal(40, 0));
    pages.emplace_back(new cQdUnitTestMenuCenterIncomeSection(50, 0));
    // The number of pages that live through all rounds. Those behind this mark are built anew for
    // each round's station.
    const size_t fixed = pages.size();
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        for (uint32_t s = 0; s < 4; ++s) {
            for (QdPlayHistory* h : {&r.mPhaseHistory[s], &r.mMedalHistory[s]}) {
                for (int64_t& t : h->time) t = pick64();
                scramble(h->value);
                scramble(h->amount);
            }
            for (int64_t& t : r.mJpHistory[s].time) t = pick64();
            for (int32_t& v : r.mJpHistory[s].kind) v = pick32();
            for (int32_t& v : r.mJpHistory[s].flag) v = pick32();
            for (int64_t& t : r.mCreditClearHistory[s].time) t = pick64();
            for (int32_t& v : r.mCreditClearHistory[s].kind) v = pick32();
            for (int64_t& t : r.mDailyIncome[s].stamp) t = pick64();
            scramble(r.mDailyIncome[s].in);
            scramble(r.mJpDays[s]);
            scramble(r.mJpCount[s]);
            r.mRateIncome[s].start = pick64();
            r.mRateIncome[s].reason = pick32();
        }
        r.mSection.start = pick64();
        r.mSection.reason = pick32();
        scramble(rig.cab.centre().mPowerOnDays);
        detail->mJpKind = pick32();
        centreError->mPage = pick32();
        satError->mPage = pick32();
        satError->mSatellite = pick32();
        // The cast turns a negative pick into a very large page number, so the unsigned member
        // gets values far past page 9.
        ownError->mPage = uint32_t(pick32());
        // Three rounds in four use a real station from 0 to 3, so the damaged records are really
        // read. The fourth may give a number no station has.
        const int32_t station = rng() % 4 ? int32_t(rng() % 4) : pick32();
        // Drops the last round's station pages and keeps the fixed ones in front. In the first
        // round there is nothing to drop.
        pages.resize(fixed);
        pages.emplace_back(new cQdUnitTestMenuSatelliteHistory(50, station));
        pages.emplace_back(new cQdUnitTestMenuSatelliteHistoryMedal(70, station));
        pages.emplace_back(new cQdUnitTestMenuSatelliteHistoryPhase(70, station));
        pages.emplace_back(new cQdUnitTestMenuSatelliteHistoryJackpot(50, station));
        pages.emplace_back(new cQdUnitTestMenuSatelliteHistoryCreditClear(70, station));
        pages.emplace_back(new cQdUnitTestMenuSatelliteIncome(70, station));
        auto* daily = new cQdUnitTestMenuCenterIncomeDaily(0);
        pages.emplace_back(daily);
        // start() comes before the cursor is set because it builds the day list, here from damaged
        // stamps. The cursor then runs from 0 to 11, and even a full list has just 11 items, so 11
        // points past its end.
        daily->start();
        daily->mCursor = rng() % 12;
        for (auto& p : pages) {
            const std::vector<Printed> lines = pageOf(*p);
            EXPECT_FALSE(lines.empty());
            // The limit counts bytes and not characters. It catches a number or date that a
            // damaged value blew up beyond its column.
            for (const Printed& l : lines) EXPECT_LE(l.text.size(), 40u);
        }
    }
}

} // namespace
