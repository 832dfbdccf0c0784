// The engineers' units that no menu opens, each made by its class name:
// the message-log viewer paging the newest 200 entries (also over mutated
// log files), the debug-log viewer's frame, the dummy sub-area's mark in
// its station's block, and the developer test unit's routines against the
// character display's cells and its own buffers (ranges from
// dantest_golden.py).
#include "TestMenuRig.h"
#include "UtcZone.h"

#include "game/hardware/QdResumeRecord.h"
#include "game/hardware/Wdt.h"
#include "game/hardware/cQdUnitVfd.h"
#include "game/shell/cHvtUnitDispString.h"
#include "game/testmenu/cQdUnitDanTest00.h"
#include "game/testmenu/cQdUnitSubAreaDummy.h"
#include "game/testmenu/cQdUnitTestMenuRecordLogView.h"
#include "tests/support/FsTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// One case for copyRange(): the offset and length passed in, and the first and end it must give
// back. It is declared ahead of the included table, which is built from it.
struct DanRangeGolden {
    const char* name;
    uint32_t offset, length, first, end;
};
#include "dantest_golden.inc"

// Makes a unit through the class registry, searching under cUnit. The result is null when the name
// is unknown or the object is not a T; otherwise the caller owns it and must delete it.
template <class T>
T* byClassName(const char* name) {
    const KxDTI* record = KxDTI::findByName(name, &cUnit::DTI);
    KxObject* made = record ? record->newInstance() : nullptr;
    T* unit = kxCast<T>(made);
    // An object of another class would be lost once the cast gives null, so it is deleted here;
    // deleting null does nothing.
    if (!unit) delete made;
    return unit;
}

// ---- the viewers ----

struct Viewers : testing::Test {
    menurig::UtcZone zone;
    fstest::TempDir drive;
    // The member order matters: the folder exists before the variable names it, and both are in
    // place before the cabinet and the log are built. Destruction runs the other way round.
    fstest::ScopedEnv env{"QD7_DRIVE_D", drive.path().c_str()};
    menurig::MenuCabinet rig;
    std::unique_ptr<cHvtUnitMessageLog> log;
    std::string file = drive.path() + "/qd7/messagelog.dat";

    void SetUp() override {
        startLog();
        rig.enter(0);   // the station's buttons read only in its test mode
    }
    // The log is declared after the cabinet and so is destroyed first; the system must not keep a
    // pointer to it.
    void TearDown() override { rig.cab.sys->mpMessageLog = nullptr; }
    // Replaces the log with a fresh one that loads what the file holds now. The system's pointer
    // is cleared first because reset() deletes the old log.
    void startLog() {
        rig.cab.sys->mpMessageLog = nullptr;
        log.reset(new cHvtUnitMessageLog(cHvtUnitMessageLog::kDefaultPath));
        log->start();
        rig.cab.sys->mpMessageLog = log.get();
    }
    // One frame of a viewer with one input byte of station 0 set (none: -1).
    std::vector<menurig::Printed> frame(cQdUnitTestMenuBase& menu, int input = -1) {
        log->save();
        rig.quietInputs();
        if (input >= 0) rig.cab.sys->mpIo->mInput[0].mByte[input] = 1;
        // Lines of earlier frames are dropped so that the result holds what this one move()
        // printed. The inputs are quieted on both sides of it, so a press lasts a single move.
        menu.mLines.deleteAll();
        menu.move();
        rig.quietInputs();
        return menurig::printed(menu);
    }
    static std::string textAt(const std::vector<menurig::Printed>& lines, uint32_t column, uint32_t row) {
        for (const menurig::Printed& p : lines)
            if (p.column == column && p.row == row) return p.text;
        // A place where nothing was printed gives this marker, which tells it apart from an empty
        // text.
        return "(none)";
    }
};

std::string logTimeText(int64_t t) { return menurig::utcText(t, "%Y/%m/%d %H:%M:%S"); }

TEST_F(Viewers, FifteenEntriesFillTheFirstPageAndHalfTheSecondAndTheThirdIsEmpty) {
    constexpr int64_t kT0 = 1767225600;   // 2026-01-01 00:00:00 UTC
    for (uint32_t i = 0; i < 15; ++i) {
        const std::string text = "行" + std::to_string(i) + " 100%s%n";   // a text is never a format
        // The entries are 61 seconds apart, so each differs in both minute and second: entry 14 is
        // 854 seconds after the start, at 00:14:14. A row showing the wrong entry cannot pass by
        // chance.
        log->addRecord(0, cHvtUnitMessageLog::kSystemSubCode, text.c_str(), 0, kT0 + 61 * i);
    }
    auto* view = byClassName<cQdUnitTestMenuRecordLogView>("cQdUnitTestMenuRecordLogView");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->mStation, 0) << "made by class name, it shows on station 0";
    EXPECT_EQ(view->getDrawView(), 4u);
    view->bindStation(60, 0);
    auto lines = frame(*view);
    EXPECT_EQ(textAt(lines, 71, 3), "【メッセージログ】");
    EXPECT_EQ(textAt(lines, 20, 12), "ページ   1 / 20");
    EXPECT_EQ(textAt(lines, 20, 14), "日　時");
    EXPECT_EQ(textAt(lines, 51, 14), "詳　細");
    // Ten entries a page, on every second row: i = 0 is entry 14 on row 16, and i = 9 is entry 5
    // on row 34.
    for (uint32_t i = 0; i < 10; ++i) {
        const uint32_t n = 14 - i;   // the newest first
        EXPECT_EQ(textAt(lines, 20, 16 + 2 * i), logTimeText(kT0 + 61 * n)) << i;
        EXPECT_EQ(textAt(lines, 51, 16 + 2 * i), "行" + std::to_string(n) + " 100%s%n") << i;
    }
    lines = frame(*view, QdStationInputs::RIGHT);
    EXPECT_EQ(view->mPage, 1u);
    EXPECT_EQ(textAt(lines, 20, 12), "ページ   1 / 20") << "the input comes after the page";
    lines = frame(*view);
    EXPECT_EQ(textAt(lines, 20, 12), "ページ   2 / 20");
    // The five entries left over, 4 down to 0, take rows 16 to 24; the remaining rows must print
    // neither a time nor a text.
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(textAt(lines, 20, 16 + 2 * i), logTimeText(kT0 + 61 * (4 - i)));
    for (uint32_t i = 5; i < 10; ++i) {
        EXPECT_EQ(textAt(lines, 20, 16 + 2 * i), "(none)");
        EXPECT_EQ(textAt(lines, 51, 16 + 2 * i), "(none)");
    }
    // Decide on "次のページ" does what joystick right does.
    view->mCursor = 1;
    frame(*view, QdStationInputs::TEST);
    EXPECT_EQ(view->mPage, 2u);
    lines = frame(*view);
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(textAt(lines, 20, 16 + 2 * i), "(none)");
    // The last page takes no more; the first none fewer.
    view->mPage = 19;
    frame(*view, QdStationInputs::RIGHT);
    EXPECT_EQ(view->mPage, 19u);
    EXPECT_EQ(textAt(frame(*view), 20, 12), "ページ  20 / 20");
    view->mPage = 0;
    frame(*view, QdStationInputs::LEFT);
    EXPECT_EQ(view->mPage, 0u);
    view->mCursor = 2;   // "前のページ"
    view->mPage = 5;
    frame(*view, QdStationInputs::TEST);
    EXPECT_EQ(view->mPage, 4u);
    delete view;
}

TEST_F(Viewers, ATimeTheLocalTimeCannotTakePrintsDashes) {
    log->addRecord(0, cHvtUnitMessageLog::kSystemSubCode, "古い", 0, -5);
    // Added last, so it is the newest and stands on row 16, with the negative time below it on row
    // 18. The text must still print when the time cannot.
    log->addRecord(0, cHvtUnitMessageLog::kSystemSubCode, "遠い", 0, INT64_MAX);
    auto* view = byClassName<cQdUnitTestMenuRecordLogView>("cQdUnitTestMenuRecordLogView");
    ASSERT_NE(view, nullptr);
    view->bindStation(60, 0);
    const auto lines = frame(*view);
    EXPECT_EQ(textAt(lines, 20, 16), "----/--/-- --:--:--");
    EXPECT_EQ(textAt(lines, 51, 16), "遠い");
    EXPECT_EQ(textAt(lines, 20, 18), "----/--/-- --:--:--");
    delete view;
}

TEST_F(Viewers, TheDebugLogViewerHasThirtyEmptyPages) {
    // There is an entry in the message log, so the empty row below shows that this viewer does not
    // list it.
    log->addRecord(0, cHvtUnitMessageLog::kSystemSubCode, "見えない", 0, 1767225600);
    auto* view = byClassName<cQdUnitTestMenuRecordDebugLogView>("cQdUnitTestMenuRecordDebugLogView");
    ASSERT_NE(view, nullptr);
    view->bindStation(60, 0);
    auto lines = frame(*view);
    EXPECT_EQ(textAt(lines, 72, 3), "【デバッグログ】");
    EXPECT_EQ(textAt(lines, 20, 12), "ページ   1 / 30");
    EXPECT_EQ(textAt(lines, 20, 16), "(none)");
    // From page 0, 29 presses reach the last page; the other 11 must leave it there.
    for (int i = 0; i < 40; ++i) frame(*view, QdStationInputs::RIGHT);
    EXPECT_EQ(view->mPage, 29u);
    EXPECT_EQ(textAt(frame(*view), 20, 12), "ページ  30 / 30");
    // Back: decide on "戻る" asks to go back.
    view->mCursor = 0;
    frame(*view, QdStationInputs::TEST);
    EXPECT_EQ(view->mBackRequest, 1);
    delete view;
}

// Mutations of a log file with 200 and more entries, loaded through the
// log: every page of the viewer prints texts that fit their place, and
// each time either as a date or as dashes.
TEST_F(Viewers, MutatedLogFilesPageSafely) {
    // More entries than the 200 the viewer pages over, so every page is full before the file is
    // changed.
    for (uint32_t i = 0; i < 230; ++i)
        log->addRecord(0, cHvtUnitMessageLog::kSystemSubCode, "システムの行です", 0, 1767225600 + i);
    log->save();
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> base((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The test counts on 33 bytes ahead of the records and 52 bytes for each record. With 200
    // records that is 10433 bytes, which keeps the divisors and index ranges below above zero.
    ASSERT_GT(base.size(), 33u + 52u * 200u);
    auto* view = byClassName<cQdUnitTestMenuRecordLogView>("cQdUnitTestMenuRecordLogView");
    ASSERT_NE(view, nullptr);
    view->bindStation(60, 0);
    // A fixed seed gives the same mutations on every run, so a failing round can be repeated.
    std::mt19937 rng(97);
    for (int round = 0; round < 60; ++round) {
        // Each round starts again from the unchanged bytes, so damage does not pile up and a
        // failure belongs to its own round.
        std::vector<uint8_t> b = base;
        switch (rng() % 3) {
        case 0:
            // Scattered bytes, with the first 33 left as they are so that the damage falls on the
            // records.
            for (int k = 0; k < 40; ++k) b[33 + rng() % (b.size() - 33)] = uint8_t(rng());
            break;
        // The new length is below the old one and can be anything down to 0, so the cut may fall
        // inside a record or even inside the first 33 bytes.
        case 1: b.resize(rng() % b.size()); break;
        default:   // whole records of random bytes, times included
            for (int r = 0; r < 20; ++r) {
                // Picks the start of a whole record. In a file of 10433 bytes the last of 200
                // starts at 33 + 52 * 199 = 10381 and ends at byte 10432, so the writes below stay
                // inside the vector.
                const size_t at = 33 + 52 * (rng() % ((b.size() - 33) / 52));
                for (uint32_t k = 0; k < 52; ++k) b[at + k] = uint8_t(rng());
            }
        }
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before startLog() reads it.
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        SCOPED_TRACE("round " + std::to_string(round));
        startLog();
        for (uint32_t page = 0; page < 20; ++page) {
            view->mPage = page;
            for (const menurig::Printed& p : frame(*view)) {
                // The limit is on bytes, not characters; a Japanese character takes several.
                ASSERT_LE(p.text.size(), 40u);
                if (p.column == 20 && p.row >= 16) {
                    // A date such as 2026/01/01 00:00:00 has 19 bytes with a slash at index 4.
                    ASSERT_TRUE(p.text == "----/--/-- --:--:--" || (p.text.size() == 19 && p.text[4] == '/')) << p.text;
                }
            }
        }
    }
    delete view;
}

// ---- the dummy sub-area ----

TEST(DummySubArea, MarksItsStationsBlockAndEndsItsMainPhaseWhenAsked) {
    cabrig::Cabinet cab(false);
    auto* dummy = byClassName<cQdUnitSubAreaDummy>("cQdUnitSubAreaDummy");
    ASSERT_NE(dummy, nullptr);
    dummy->mStation = 2;
    // Four different bytes, so that a wrong byte order shows: put together low byte first, 0xD4
    // must be at kDebugWord and 0xA1 three bytes later.
    dummy->m_uiDebug = 0xA1B2C3D4u;
    uint8_t* block = dummy->resumeBlock();
    ASSERT_NE(block, nullptr);
    // The blocks around it, to see nothing outside its own is touched.
    uint8_t* first = block - 2 * kStationBlockSize;
    std::vector<uint8_t> around(first, first + 4 * kStationBlockSize);
    std::vector<uint8_t> state(59, 0xEE);
    dummy->saveState(state.data());
    EXPECT_EQ(block[qdresume::kBlockCreated], 1);
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) word |= uint32_t(block[cQdUnitSubAreaDummy::kDebugWord + i]) << (8 * i);
    EXPECT_EQ(word, 0xA1B2C3D4u);
    for (uint32_t i = 0; i < around.size(); ++i) {
        const uint8_t* at = first + i;
        // The mark and the four bytes of the debug word are the bytes allowed to change;
        // everything else in the four blocks must match the copy.
        if (at == block + qdresume::kBlockCreated || (at >= block + cQdUnitSubAreaDummy::kDebugWord &&
                                                        at < block + cQdUnitSubAreaDummy::kDebugWord + 4))
            continue;
        ASSERT_EQ(*at, around[i]) << i;
    }
    EXPECT_EQ(state, std::vector<uint8_t>(59, 0xEE)) << "the state bytes given are not its";
    // The main phase waits for the area's finish request.
    dummy->mPending = 0;
    dummy->runMain();
    EXPECT_EQ(dummy->mPending, 0);
    dummy->mFinishRequest = 1;
    dummy->runMain();
    EXPECT_NE(dummy->mPending & cQdUnitSubAreaBase::PENDING_FUNC, 0);
    EXPECT_STREQ(dummy->mNextStateLabel.c_str(), "メイン処理終了");
    delete dummy;
}

// ---- the developer test unit ----

TEST(DeveloperUnit, TheChangedWordCopyStaysInsideItsBuffers) {
    for (const DanRangeGolden& g : kDanRangeGolden) {
        // Both start at 1, so an expected 0 passes only if copyRange() really wrote it.
        uint32_t first = 1, end = 1;
        cQdUnitDanTest00::copyRange(g.offset, g.length, &first, &end);
        EXPECT_EQ(first, g.first) << g.name;
        EXPECT_EQ(end, g.end) << g.name;
    }
}

TEST(DeveloperUnit, RoutineTwoCopiesExactlyTheChangedWordsOfItsRange) {
    auto unit = std::unique_ptr<cQdUnitDanTest00>(byClassName<cQdUnitDanTest00>("cQdUnitDanTest00"));
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->mUnitFlags & cUnit::FLAG_DRAW, 0u);
    EXPECT_NE(unit->mUnitFlags & cUnit::FLAG_FIX, 0u);
    EXPECT_EQ(unit->getDrawView(), 0u);
    // Routine 1 fills mTest with a repeating count (byte 300 holds 44), sets the length to 8192
    // and hands over to routine 2, which then runs on every further move.
    unit->mRno = 1;
    unit->move();
    EXPECT_EQ(unit->mRno, 2u);
    EXPECT_EQ(unit->m_uiTestLength, 8192u);
    EXPECT_EQ(unit->mTest[300], uint8_t(300 % 256));
    unit->move();
    // The whole buffers are equal here, beyond the 8192 bytes too, so any later difference comes
    // from the bytes flipped below.
    EXPECT_EQ(std::memcmp(unit->mTest, unit->mShadow, sizeof unit->mTest), 0);
    unit->mTest[4096] ^= 0xFF;    // word 1024, inside
    unit->mTest[20000] ^= 0xFF;   // outside the 8192 bytes
    unit->move();
    EXPECT_EQ(unit->mShadow[4096], unit->mTest[4096]);
    EXPECT_NE(unit->mShadow[20000], unit->mTest[20000]);
    // Offset 6, length 1: word 1 alone (bytes 4 to 7).
    unit->m_uiTestOffset = 6;
    unit->m_uiTestLength = 1;
    // Bytes 3, 7 and 8 lie in words 0, 1 and 2. The range names byte 6 alone, yet byte 7 is copied
    // with it because the copy works in whole words.
    unit->mTest[3] ^= 1;
    unit->mTest[7] ^= 1;
    unit->mTest[8] ^= 1;
    unit->move();
    EXPECT_NE(unit->mShadow[3], unit->mTest[3]);
    EXPECT_EQ(unit->mShadow[7], unit->mTest[7]);
    EXPECT_NE(unit->mShadow[8], unit->mTest[8]);
    // Ranges that would reach or start past the end copy inside it only.
    unit->m_uiTestOffset = 0xFFFFFFF0u;
    unit->m_uiTestLength = 64;
    unit->move();
    unit->m_uiTestOffset = 4;
    // Here the sum wraps to 3, below the offset. The range must run to the end of the buffer
    // instead, which byte 20000, different since it was flipped above, proves by being copied.
    unit->m_uiTestLength = 0xFFFFFFFFu;
    unit->move();
    EXPECT_EQ(unit->mShadow[20000], unit->mTest[20000]);
    EXPECT_EQ(unit->mRno, 2u);
}

TEST(DeveloperUnit, RoutineThreeStoresMinusOneWhileTheWatchdogLinkIsClosed) {
    cQdUnitDanTest00 unit;
    // The routine's result depends on the link, so the closed state is checked first. Its -1
    // becomes 0xFFFFFFFF in the unsigned DipSw.
    ASSERT_EQ(wdtGetStatus(), -1);
    unit.mRno = 3;
    unit.move();
    EXPECT_EQ(unit.DipSw, 0xFFFFFFFFu);
}

TEST(DeveloperUnit, RoutinesFiveAndSixWriteTheDisplaysCells) {
    cQdUnitDanTest00 unit;
    unit.start();
    ASSERT_EQ(unit.mRno, 5u);
    // The display is found through a shared instance, so the case without one is tried only when
    // none exists yet.
    if (cQdUnitVfd::getInstance() == nullptr) {
        unit.move();   // no display: nothing happens
        EXPECT_EQ(unit.mRno, 5u);
    }
    auto vfd = std::unique_ptr<cQdUnitVfd>(byClassName<cQdUnitVfd>("cQdUnitVfd"));
    ASSERT_NE(vfd, nullptr);
    ASSERT_EQ(cQdUnitVfd::getInstance(), vfd.get());
    // Filled with a letter, so the zeros expected at the ends of rows below must have been written
    // by the routine.
    std::memset(vfd->mChar, 'x', sizeof vfd->mChar);
    unit.move();
    EXPECT_EQ(unit.mRno, 6u);
    EXPECT_EQ(unit.mPosition, 0u);
    const auto row = [&](uint32_t page, uint32_t r) {
        return std::string(reinterpret_cast<const char*>(&vfd->mChar[page][r * 24]), 24);
    };
    const auto attr = [&](uint32_t page, uint32_t r, uint32_t c) { return vfd->mAttr[page][r * 24 + c]; };
    EXPECT_EQ(row(0, 0), std::string("ABC = -2147483648[abc]") + std::string(2, '\0'));
    EXPECT_EQ(attr(0, 0, 0), 7);
    // The digits run 0 to 9 three times. The first 24 fill the row, then the last six, 4 to 9, go
    // over columns 0 to 5, while columns 6 to 23 keep what they had.
    EXPECT_EQ(row(0, 1), "456789678901234567890123");   // 30 digits wrapped onto the row's start
    EXPECT_EQ(attr(0, 1, 23), 1);
    EXPECT_EQ(row(0, 2), std::string("@@@@@@@@@@@@@@@@@@@@") + std::string(4, '\0'));
    const uint16_t kAttrs[5] = {1024, 768, 512, 256, 33152};
    // Each attribute covers four of the twenty cells, and the last cell of each group is read: k =
    // 2 is column 11 with 512.
    for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(attr(0, 2, 4 * k + 3), kAttrs[k]) << k;
    EXPECT_EQ(vfd->mChar[1][3 * 24], 0xE8);
    EXPECT_EQ(attr(1, 3, 0), 256);
    const uint8_t kana[] = {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA,
                            0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0x20, 0xC3, 0xBD, 0xC4};
    EXPECT_EQ(std::memcmp(&vfd->mChar[1][4 * 24], kana, sizeof kana), 0);
    EXPECT_EQ(row(1, 0), std::string("@") + std::string(23, '\0'));
    // Routine 6: one column a frame; its 25th frame writes column 0 again.
    for (uint32_t f = 0; f < 24; ++f) unit.move();
    EXPECT_EQ(row(1, 0), std::string(24, '@'));
    // Two cells are emptied so that the next frame shows which it writes: column 0 comes back and
    // column 1 stays empty.
    vfd->mChar[1][0] = 0;
    vfd->mChar[1][1] = 0;
    unit.move();
    EXPECT_EQ(vfd->mChar[1][0], '@');
    EXPECT_EQ(vfd->mChar[1][1], 0);
    EXPECT_EQ(attr(1, 0, 0), 256);
}

TEST(DeveloperUnit, RoutineFourShowsTheClearBoxOnlyWithTheScreenDrawUnit) {
    cQdSysSystem sys;
    cQdUnitDanTest00 unit;
    unit.mRno = 4;
    unit.move();
    EXPECT_EQ(unit.mRno, 4u) << "without the screen-draw unit nothing happens";
    sys.mpScreenDraw = new cQdUnitScreenDraw;
    sys.mpScreenDraw->mpCenterText = new cHvtUnitDispString(1);
    unit.move();
    EXPECT_EQ(unit.mRno, cQdUnitDanTest00::kFinished);
    const KxArray& lines = sys.mpScreenDraw->mpCenterText->mFixedLines;
    EXPECT_EQ(lines.getLength(), 11u);
    // The eleventh and last line is the mark. Its position is compared in character cells: an x of
    // 924 over 6 is column 154, and a y of 552 over 12 is row 46.
    const auto* mark = static_cast<const cHvtUnitDispString::TextLine*>(lines.getElement(10));
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->x / 6, 154u);
    EXPECT_EQ(mark->y / 12, 46u);
    EXPECT_EQ(mark->colour, 0xFFFF00FFu);
    // The test made this text and deletes it, then clears the pointer so that the screen-draw unit
    // is not left with a deleted object.
    delete sys.mpScreenDraw->mpCenterText;
    sys.mpScreenDraw->mpCenterText = nullptr;
}

} // namespace
