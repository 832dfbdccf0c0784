// The income and jackpot pages against golden texts of a fixed record
// (income_pages_golden.py: four stations, IN 0 with OUT above 0, negative
// H/G, counters above 2^31, ten days with gaps), and the section-data
// clear: cancelled it changes nothing, done it zeroes the four stations'
// section counters with the new start and reason and nothing else, and a
// power cut around it leaves all four cleared or none.
#include "TestMenuRig.h"
#include "UtcZone.h"

#include "game/testmenu/QdMenuTexts.h"
#include "game/testmenu/cQdUnitTestMenuCenterHistory.h"
#include "game/testmenu/cQdUnitTestMenuCenterIncome.h"
#include "game/testmenu/cQdUnitTestMenuSatelliteHistory.h"
#include "platform/card/Faults.h"
#include "tests/game/hardware/BackupRig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

using menurig::Button;
using menurig::Printed;

// One expected text at one place of a named page. The rows for all pages share one table and are
// told apart by the page name.
struct GoldItem {
    const char* page;
    uint32_t column, row;
    const char* text;   // null: nothing printed there
};
#include "income_pages_golden.inc"


template <class T, size_t N>
void copyInto(T (&to)[N], const T (&from)[N]) {
    // Source and target must agree in element type and length, or the call does not compile. A
    // golden table of the wrong shape therefore cannot leave part of a record unset.
    std::memcpy(to, from, sizeof to);
}

// Writes the record straight into the cabinet's backup units, past the managers, so the pages are
// tested on known numbers. Pages that build labels when they start must be made after this has
// run.
void loadGoldenRecord(cabrig::Cabinet& cab) {
    cQdBackupDataSatellite& sat = cab.sat();
    cQdBackupDataSystem& sy = cab.settings();
    cQdBackupDataCenter& c = cab.centre();
    for (uint32_t s = 0; s < 4; ++s) {
        copyInto(sy.mTotalIncome[s], kGoldTotal[s]);
        copyInto(sat.mSectionIncome[s], kGoldSection[s]);
        copyInto(sat.mRateIncome[s].income, kGoldRate[s]);
        sat.mRateIncome[s].start = kGoldRateStart[s];
        sat.mRateIncome[s].reason = kGoldRateReason[s];
        c.mPayoutRate[s] = kGoldPayout[s];
        QdDailyIncome& d = sat.mDailyIncome[s];
        // The second index of the daily table runs in the order IN, OUT, IN of double-up, OUT of
        // double-up. Each step copies one whole row of days.
        copyInto(d.in, kGoldDaily[s][0]);
        copyInto(d.out, kGoldDaily[s][1]);
        copyInto(d.inDoubleUp, kGoldDaily[s][2]);
        copyInto(d.outDoubleUp, kGoldDaily[s][3]);
        copyInto(d.stamp, kGoldStamps[s]);
        copyInto(sat.mJpDays[s], kGoldJpDays[s]);
        for (uint32_t k = 0; k < 2; ++k) {
            sat.mJpCount[s].count[k] = kGoldJpDraws[s][k];
            // The two counters come from separate tables, draws into count and wins into
            // countWithoutFlag, so a page that mixes them up prints the wrong rate.
            sat.mJpCount[s].countWithoutFlag[k] = kGoldJpWins[s][k];
        }
    }
    // One start and one reason serve all four stations' section counters, unlike the rate periods
    // above, which have their own for each station.
    sat.mSection.start = kGoldSectionStart;
    sat.mSection.reason = kGoldSectionReason;
    copyInto(c.mPowerOnDays, kGoldPowerOn);
}

// A menu's lines of one move, outside the frames.
std::vector<Printed> pageOf(menurig::MenuCabinet& rig, cQdUnitTestMenuBase& menu) {
    // The page is moved directly, so buttons still held from a test's earlier presses have to be
    // quieted first, and lines from an earlier draw removed, or expectGolden would find a place
    // printed twice.
    rig.quietInputs();
    menu.mLines.deleteAll();
    menu.move();
    return menurig::printed(menu);
}

// Checks the places the table lists for this page and no others, so a text printed at an unlisted
// place goes unnoticed. To pin that a place stays blank, it needs a row with a null text.
void expectGolden(const std::string& page, const std::vector<Printed>& lines) {
    uint32_t checked = 0;
    for (const GoldItem& g : kGoldItems) {
        if (page != g.page) continue;
        ++checked;
        std::vector<std::string> at;
        for (const Printed& p : lines)
            if (p.column == g.column && p.row == g.row) at.push_back(p.text);
        SCOPED_TRACE(testing::Message() << page << " at (" << g.column << ", " << g.row << ")");
        if (!g.text) {
            EXPECT_TRUE(at.empty());
        } else {
            // Exactly one line must stand there: none means a missing value, two an overprint. A
            // failed ASSERT leaves this helper, so the remaining rows of the page are skipped
            // while the calling test goes on.
            ASSERT_EQ(at.size(), 1u);
            EXPECT_EQ(at[0], g.text);
        }
    }
    // A page name without any row would otherwise pass without a single comparison, for instance
    // after a typing error or a renamed page.
    EXPECT_GT(checked, 0u) << page;
}

// The zone is set before the cabinet is built and stays until after it is gone, as the golden
// texts contain dates. SetUp runs after the members are made, so the golden record replaces
// whatever the cabinet's construction left in those fields.
struct IncomePages : testing::Test {
    menurig::UtcZone utc;
    menurig::MenuCabinet rig;
    void SetUp() override { loadGoldenRecord(rig.cab); }

    template <class Menu, class... Args>
    std::unique_ptr<Menu> make(Args... args) {
        std::unique_ptr<Menu> m(new Menu(args...));
        // A page made here does not pass through a menu request, so start() is called by hand. The
        // daily page needs it: its list of dates is built there.
        m->start();
        return m;
    }
};

TEST_F(IncomePages, TheSummaryTotalAndSectionPagesPrintTheGoldenValues) {
    expectGolden("summary", pageOf(rig, *make<cQdUnitTestMenuCenterIncome>(90u, 0)));
    expectGolden("total", pageOf(rig, *make<cQdUnitTestMenuCenterIncomeTotal>(40u, 0)));
    expectGolden("section", pageOf(rig, *make<cQdUnitTestMenuCenterIncomeSection>(50u, 0)));
}

TEST_F(IncomePages, TheDailyPageOffersTheDatesBeforeTheFirstGapAndShowsTheCursorsDay) {
    auto daily = make<cQdUnitTestMenuCenterIncomeDaily>(0);
    // The extra one is the "back" line in front of the dates. Asserted because the loop below sets
    // the cursor by this count.
    ASSERT_EQ(cQdUnitTestMenuBase::itemCount(daily->mDayItems), 1 + kGoldDaysOffered);
    expectGolden("dailylist", pageOf(rig, *daily));
    // On "戻る" only the heads and labels: no value on the total row.
    EXPECT_EQ(daily->mSelectedDay, cQdUnitTestMenuCenterIncomeDaily::kNoDay);
    // The second draw, with the cursor still on "back", looks for the place where the total's
    // value stands when a day is chosen.
    for (const Printed& p : pageOf(rig, *daily)) EXPECT_FALSE(p.row == 20 && p.column == 64) << p.text;
    for (uint32_t d = 0; d < kGoldDaysOffered; ++d) {
        // Item 0 is "back", so day d sits at cursor 1 + d: cursor 1 must select day 0. Moving the
        // cursor is enough to switch the values.
        daily->mCursor = 1 + d;   // the cursor on the date, no decide
        expectGolden("daily" + std::to_string(d), pageOf(rig, *daily));
        EXPECT_EQ(daily->mSelectedDay, int32_t(d));
    }
    // Built once: a day roll-over moves the values, not the labels.
    const std::string before = daily->mDayItems[1].m_Label;
    // Moves the newest stamp on by a day, as a roll-over would while the page is open. The item's
    // label must still be the one built at the start.
    rig.cab.sat().mDailyIncome[0].stamp[0] += 86400;
    pageOf(rig, *daily);
    EXPECT_EQ(std::string(daily->mDayItems[1].m_Label), before);
}

TEST_F(IncomePages, WithDataOnAllTenDaysTheDailyListStillEnds) {
    // Ten stamps exactly one day apart, newest first, leave no gap at which the list could stop.
    // Its end must then come from the number of days alone.
    for (uint32_t d = 0; d < 10; ++d) rig.cab.sat().mDailyIncome[0].stamp[d] = kGoldStamps[0][0] - 86400 * d;
    auto daily = make<cQdUnitTestMenuCenterIncomeDaily>(0);
    EXPECT_EQ(cQdUnitTestMenuBase::itemCount(daily->mDayItems), 11u);
    // With "back" as item 0, cursor 10 is day 9, the last one stored. A value at column 64, row 20
    // shows that this day is really read.
    daily->mCursor = 10;   // the oldest day
    const std::vector<Printed> lines = pageOf(rig, *daily);
    EXPECT_NE(std::find_if(lines.begin(), lines.end(), [](const Printed& p) { return p.column == 64 && p.row == 20; }),
              lines.end());
}

TEST_F(IncomePages, EachStationsIncomePagePrintsItsGoldenValues) {
    for (int32_t s = 0; s < 4; ++s)
        expectGolden("station" + std::to_string(s), pageOf(rig, *make<cQdUnitTestMenuSatelliteIncome>(70u, s)));
}

TEST_F(IncomePages, AStationNoManagerServesReadsNoRecords) {
    // Station 5 is outside the four that have records. The page has to show a question mark for
    // the station and dashes for the sums, and must not index the arrays with 5.
    auto page = make<cQdUnitTestMenuSatelliteIncome>(70u, 5);
    const std::vector<Printed> lines = pageOf(rig, *page);
    const auto textAt = [&](uint32_t c, uint32_t r) {
        for (const Printed& p : lines)
            if (p.column == c && p.row == r) return p.text;
        return std::string("(none)");
    };
    EXPECT_EQ(textAt(14, 8), "累計データ（？Ｐ）");
    EXPECT_EQ(textAt(14, 11), "総計データ（？Ｐ）");
    for (uint32_t c : {36u, 60u})
        for (uint32_t r : {8u, 11u}) EXPECT_EQ(textAt(c, r), "－－－－") << c << ", " << r;
    // Ten rows, two apart, where the days would stand. They stay blank and carry no dashes.
    for (uint32_t r = 16; r <= 34; r += 2) EXPECT_EQ(textAt(16, r), "(none)") << r;
}

TEST_F(IncomePages, TheJackpotAndHistoryMenusPrintTheGoldenValues) {
    expectGolden("jackpot", pageOf(rig, *make<cQdUnitTestMenuCenterHistoryJackpot>(150u, 0)));
    for (int32_t k = 0; k < 2; ++k) {
        auto detail = make<cQdUnitTestMenuCenterHistoryJackpotDetail>(150u, 0);
        detail->mJpKind = k;
        expectGolden("detail" + std::to_string(k), pageOf(rig, *detail));
    }
    auto odd = make<cQdUnitTestMenuCenterHistoryJackpotDetail>(150u, 0);
    // 0 and 1 are the two jackpot kinds, so 5 stands for any kind without a record. Its golden
    // page is used again below for a page whose kind was not set at all.
    odd->mJpKind = 5;
    expectGolden("detail5", pageOf(rig, *odd));
    // Made by class name it has no kind: no values either.
    const KxDTI* record = KxDTI::findByName("cQdUnitTestMenuCenterHistoryJackpotDetail", &cQdUnitTestMenuBase::DTI);
    ASSERT_NE(record, nullptr);
    std::unique_ptr<cQdUnitTestMenuBase> made(kxCast<cQdUnitTestMenuBase>(record->newInstance()));
    ASSERT_NE(made, nullptr);
    expectGolden("detail5", pageOf(rig, *made));
    expectGolden("history", pageOf(rig, *make<cQdUnitTestMenuCenterHistory>(60u, 0)));
}

// ---- the section-data clear ----

// What the clear must leave alone: totals, payout-rate periods, days,
// jackpot records and histories of all four stations.
std::string untouched(cabrig::Cabinet& cab) {
    const cQdBackupDataSatellite& r = cab.sat();
    std::string out;
    // Appends the raw bytes, so one string comparison covers each field that is added. The section
    // counters with their start and reason are left out on purpose, since those are what the clear
    // changes.
    const auto add = [&](const auto& v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
    add(cab.settings().mTotalIncome);
    add(r.mRateIncome);
    add(r.mDailyIncome);
    add(r.mJpDays);
    add(r.mJpCount);
    add(r.mCreditClearHistory);
    add(r.mPhaseHistory);
    add(r.mMedalHistory);
    add(cab.centre().mPayoutRate);
    return out;
}

// From the game to the income summary, the cursor on "区間データクリア".
void openSectionClear(menurig::MenuCabinet& rig) {
    rig.enter(0);
    rig.press(0, Button::Down);   // "センターテストモード"
    rig.press(0, Button::B);
    // The menu asked for by the press is on top after this frame. Without it the next Down would
    // still go to the old menu.
    rig.frame();
    rig.press(0, Button::Down);   // "インカムデータ"
    rig.press(0, Button::B);
    rig.frame();
    // Three steps down from "back" put the cursor at 3, which the test asserts before it decides
    // anything.
    for (int i = 0; i < 3; ++i) rig.press(0, Button::Down);
}

TEST_F(IncomePages, TheSectionClearCancelledChangesNothingAndDoneZeroesTheFourSections) {
    openSectionClear(rig);
    auto* income = rig.topAs<cQdUnitTestMenuCenterIncome>(0);
    ASSERT_NE(income, nullptr);
    ASSERT_EQ(income->mCursor, 3u);
    const std::string others = untouched(rig.cab);
    // Returns a copy of the counters' bytes, so the state before the clear survives it and can be
    // compared later.
    const auto sections = [&] {
        return std::string(reinterpret_cast<const char*>(rig.cab.sat().mSectionIncome),
                           sizeof rig.cab.sat().mSectionIncome);
    };
    const std::string before = sections();
    rig.press(0, Button::B);
    // Mode 1 is the open confirmation and 0 the normal menu. The first decide must only open the
    // question and leave the counters as they are.
    ASSERT_EQ(income->mWork[cQdUnitTestMenuCenterIncome::kMode], 1u);
    // The confirmation shows beside the item, the mark on "キャンセル".
    const std::vector<Printed> confirm = pageOf(rig, *income);
    for (const Printed& want : {Printed{36, 13, 0xFFFFFFFFu, "キャンセル"},
                                Printed{36, 15, 0xFFFFFFFFu, "データクリアを実行する"},
                                Printed{34, 13, 0xFF00008Bu, "＞"}})
        EXPECT_NE(std::find(confirm.begin(), confirm.end(), want), confirm.end()) << want;
    // The mark starts on "cancel", so pressing the button twice by mistake clears nothing. Doing
    // the clear takes a Down in between.
    rig.press(0, Button::B);   // "キャンセル"
    EXPECT_EQ(income->mWork[cQdUnitTestMenuCenterIncome::kMode], 0u);
    EXPECT_EQ(sections(), before);
    EXPECT_EQ(rig.cab.sat().mSection.start, kGoldSectionStart);
    // Set to a known 0, so the 1 expected after the clear can only have been written by it and is
    // not a leftover of the golden record.
    rig.cab.sat().mSection.reason = 0;

    rig.press(0, Button::B);
    rig.press(0, Button::Down);   // "データクリアを実行する"
    // Read before the press. The start written by the clear may fall in the same second or the
    // next, which is why the checks below allow now and now + 1.
    const int64_t now = plat::wallClockSeconds();
    rig.press(0, Button::B);
    EXPECT_EQ(income->mWork[cQdUnitTestMenuCenterIncome::kMode], 0u);
    for (uint32_t s = 0; s < 4; ++s)
        for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(rig.cab.sat().mSectionIncome[s][c], 0u) << s << ", " << c;
    EXPECT_GE(rig.cab.sat().mSection.start, now);
    EXPECT_LE(rig.cab.sat().mSection.start, now + 1);
    EXPECT_EQ(rig.cab.sat().mSection.reason, 1);
    EXPECT_EQ(untouched(rig.cab), others);   // the ledger of totals and days
    char date[qdmenu::kTimeTextSize];
    qdmenu::formatLocalTime(rig.cab.sat().mSection.start, "%Y/%m/%d", date, sizeof date);
    const std::vector<Printed> after = pageOf(rig, *income);
    // With IN and OUT both 0 the rate must print as 0.0%, so the page may not divide by the
    // cleared IN. The row also shows the new start date and the reason, which proves the page
    // reads the record again after the clear.
    for (const Printed& want : {Printed{36, 11, 0xFFFFFFFFu, "       0"}, Printed{56, 11, 0xFFFFFFFFu, "       0"},
                                Printed{76, 11, 0xFFFFFFFFu, "       0"}, Printed{95, 11, 0xFFFFFFFFu, "  0.0%"},
                                Printed{113, 11, 0xFFFFFFFFu, std::string(date) + "～"},
                                Printed{134, 11, 0xFFFFFFFFu, "区間データクリア"}})
        EXPECT_NE(std::find(after.begin(), after.end(), want), after.end()) << want;
}

// ---- power cuts around the clear ----

struct SectionClearPowerCut : CardFolderTest {
    // The stations differ from one another, and some counters are already 0. No station is 0
    // throughout, so for each of them a clear can be told from the old state.
    static constexpr uint32_t kSection[4][4] = {{40, 30, 5, 1}, {7, 0, 0, 9}, {1000, 900, 0, 0}, {3, 3, 3, 3}};
    static constexpr int64_t kOldStart = 1700000000;

    // One life from an empty card: the section and the totals set, the
    // clear opened and done with a cut after the given word (0: none). The
    // words the card took from the arming on.
    uint64_t life(uint32_t cutAfter) {
        writeFile(sramPath(), std::string(32768, '\0'));
        // The last life may have ended in a cut that is still in force, and its fault would spoil
        // this boot.
        plat::card::clearFaults();
        BackupRig rig;
        EXPECT_TRUE(rig.boot(true));
        uint64_t words = 0;
        {
            // The inner block makes the cabinet go before the rig is stopped, since it is built on
            // the rig's units.
            menurig::CardUnits cabinet(rig);
            menurig::Buttons& buttons = cabinet.buttons;
            // One frame with its writes settled before the buttons move on. Settling each time
            // keeps the words of one frame from running into the next, so a cut after a given word
            // falls in the same place on each run.
            const auto frame = [&] {
                rig.frame();
                EXPECT_TRUE(rig.settle());
                buttons.next();
            };
            const auto press = [&](Button b) {
                buttons.tap(0, b);
                frame();
            };
            frame();
            cQdBackupDataSatellite& r = *rig.backup->mpSatellite;
            for (uint32_t s = 0; s < 4; ++s) {
                std::memcpy(r.mSectionIncome[s], kSection[s], sizeof kSection[s]);
                // Derived from the section but distinct from it: 40 becomes 401 in the totals and
                // 42 in the day. A section counter of 0 still gives a total of 1, so a total wiped
                // by mistake shows up everywhere.
                for (uint32_t c = 0; c < 4; ++c) rig.backup->mpSystem->mTotalIncome[s][c] = 10 * kSection[s][c] + 1;
                r.mDailyIncome[s].in[0] = kSection[s][0] + 2;
            }
            r.mSection.start = kOldStart;
            r.mSection.reason = 0;
            // Brings the values just set onto the card. They are the "none" state a cut must fall
            // back to, so they have to be there before the cut is armed.
            frame();
            press(Button::Test);
            frame();
            press(Button::Down);
            press(Button::B);   // the centre test top
            frame();
            press(Button::Down);
            press(Button::B);   // the income summary
            frame();
            for (int i = 0; i < 3; ++i) press(Button::Down);
            press(Button::B);      // "区間データクリア"
            press(Button::Down);   // "データクリアを実行する"
            // The count starts where the cut is armed, so the number returned by an uncut life is
            // also the range of useful cut points for the later ones.
            const uint64_t start = plat::card::sramWordsWritten();
            if (cutAfter) plat::card::cutAfterWord(cutAfter);
            // This frame runs before the button is pressed, and words it writes count too. A low
            // cut point can therefore strike before the clear has begun, which is one way to end
            // with nothing cleared.
            frame();
            press(Button::B);   // the clear
            for (int i = 0; i < 3; ++i) frame();
            words = plat::card::sramWordsWritten() - start;
        }
        rig.stop();
        rig.units->reset();
        return words;
    }

    // The card's records: all four cleared with the new start and reason,
    // or none with the old ones; the totals and days as set. True when cleared.
    static bool expectAllOrNone(BackupRig& rig) {
        const cQdBackupDataSatellite& r = *rig.backup->mpSatellite;
        // The stored reason decides which of the two states is expected, and everything else must
        // then agree with it. A card with two stations cleared fails in either case.
        const bool cleared = r.mSection.reason == 1;
        for (uint32_t s = 0; s < 4; ++s) {
            for (uint32_t c = 0; c < 4; ++c) {
                EXPECT_EQ(r.mSectionIncome[s][c], cleared ? 0u : kSection[s][c]) << s << ", " << c;
                // Holds in both outcomes, as neither the clear nor the cut may touch the totals.
                EXPECT_EQ(rig.backup->mpSystem->mTotalIncome[s][c], 10 * kSection[s][c] + 1);
            }
            EXPECT_EQ(r.mDailyIncome[s].in[0], kSection[s][0] + 2);
        }
        if (cleared) {
            EXPECT_GT(r.mSection.start, kOldStart);
        } else {
            EXPECT_EQ(r.mSection.start, kOldStart);
            EXPECT_EQ(r.mSection.reason, 0);
        }
        return cleared;
    }
};

TEST_F(SectionClearPowerCut, AllFourSectionsAreClearedOnTheCardOrNone) {
    // The uncut life measures how many words the clear takes. Were it 0, the remainder below would
    // have no range to work with.
    const uint64_t words = life(0);
    ASSERT_GT(words, 0u);
    {
        // A block of its own, so this rig is gone before the next life rewrites the card's file.
        plat::card::clearFaults();
        BackupRig rig;
        ASSERT_TRUE(rig.boot(true));
        ASSERT_TRUE(expectAllOrNone(rig));   // uncut, the clear is on the card
    }
    uint32_t seed = 95;
    // A small generator with a fixed seed, so the sixteen cut points depend only on the number of
    // words. The lowest bits of such a generator repeat quickly, so they are shifted out.
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    int cleared = 0, kept = 0;
    for (int point = 0; point < 16; ++point) {
        // Gives 1 up to words. With 100 words, remainders 0 to 99 become 1 to 100. It must not be
        // 0, because life() takes 0 as no cut.
        const uint32_t cut = 1 + next() % uint32_t(words);
        SCOPED_TRACE(testing::Message() << "cut after word " << cut << " of " << words);
        life(cut);
        // The cut is lifted before the card is read again, so this boot stands for the next
        // power-on and sees whatever the cut left behind.
        plat::card::clearFaults();
        BackupRig rig;
        ASSERT_TRUE(rig.boot(true));
        ++(expectAllOrNone(rig) ? cleared : kept);
    }
    // Both endings have to occur among the sixteen cuts. If one were missing, the cuts would all
    // lie on one side of the moment the clear takes hold and would prove little.
    EXPECT_GT(cleared, 0);
    EXPECT_GT(kept, 0);
}

} // namespace
