/*
 * Turns the buttons of one station into menu input and gives the pages a common frame of header,
 * guidance, title and item table. A page calls printPage first and stops when that returns false,
 * then calls takePageInput, which hands back the action number of the chosen item. mStation picks
 * both the screen view and the buttons, and mCursor ties the printed mark to the input. Leaving or
 * opening a sub-menu is filed as a flag, and while a back or next request stands takePageInput
 * accepts nothing more. The log readers at the end are static and need no menu.
 */
#include "game/testmenu/cQdUnitTestMenuBase.h"

#include "engine/core/KxPropertyList.h"
#include "engine/core/KxTime.h"
#include "game/cabinet/cQdUnitError.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/hardware/QdErrorNames.h"
#include "game/hardware/cQdUnitIo.h"
#include "game/shell/cHvtUnitDispString.h"
#include "game/shell/cHvtUnitMessageLog.h"
#include "game/shell/cQdSysSystem.h"

#include <cstring>

KX_IMPLEMENT_ABSTRACT(cQdUnitTestMenuBase, cHvtUnitTestMenuBase)

namespace {

// Null both before the system object exists and without an I/O unit; the callers treat either case
// as no button pressed.
cQdUnitIo* io() {
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    return sys ? sys->mpIo : nullptr;
}

// An mStation outside this range is allowed, so the check has to come before the number is used as
// an index or a shift count.
bool validStation(int32_t s) { return s >= 0 && s < int32_t(cQdUnitIo::kStationCount); }

} // namespace

// Each station's view is one bit, starting at bit 2: station 2 gives 4 << 2 = 16. The check also
// keeps a negative number out of the shift, which would be undefined.
uint32_t cQdUnitTestMenuBase::stationViewMask(int32_t station) { return validStation(station) ? 4u << station : 512u; }

cQdUnitTestMenuBase::cQdUnitTestMenuBase(uint32_t lineCapacity, int32_t station)
    : cHvtUnitTestMenuBase(stationViewMask(station), lineCapacity), mStation(station) {}

void cQdUnitTestMenuBase::bindStation(uint32_t lineCapacity, int32_t station) {
    mStation = station;
    setDrawView(stationViewMask(station));
    mLineCapacity = lineCapacity;
    // Capacity is reserved only while the menu holds no lines, so binding again does not disturb
    // lines already there. mLineCapacity takes the new number in either case.
    if (lineCapacity && mLines.getLength() == 0) mLines.setCapacity(lineCapacity);
}

// Makes the menu through its type record, then gives it this menu's own station, which the
// record's default construction cannot know. The caller owns the result until it passes it to
// openMenu.
cQdUnitTestMenuBase* cQdUnitTestMenuBase::createMenu(const char* className, uint32_t lineCapacity) const {
    const KxDTI* record = KxDTI::findByName(className, &cQdUnitTestMenuBase::DTI);
    KxObject* made = record ? record->newInstance() : nullptr;
    auto* menu = kxCast<cQdUnitTestMenuBase>(made);
    if (!menu) {
        // An object of another type is destroyed here because the caller gets null and could not
        // free it; for a null pointer the delete does nothing.
        delete made;
        return nullptr;
    }
    menu->bindStation(lineCapacity, mStation);
    return menu;
}

void cQdUnitTestMenuBase::openMenu(cHvtUnitTestMenuBase* menu) {
    // openMenu takes the menu over in either case, so the caller must not touch the pointer
    // afterwards. A refusal means another sub-menu is already filed.
    if (!requestNextMenu(menu)) delete menu;
}

void cQdUnitTestMenuBase::createPropertyList(KxPropertyList* list) {
    cHvtUnitTestMenuBase::createPropertyList(list);
    list->addField(this, PT_BOOL, "m_bCancelEnable", &m_bCancelEnable);
    list->addField(this, PT_BOOL, "m_bSolo", &m_bSolo);
}

// ---- the station's buttons ----

uint8_t cQdUnitTestMenuBase::boxByte(uint32_t byte) const {
    const cQdUnitIo* u = io();
    // A missing unit, a station out of range and a byte past the inputs all read as 0, the same as
    // a released button.
    if (!u || !validStation(mStation) || byte >= QdStationInputs::kSize) return 0;
    return u->mInput[mStation].mByte[byte];
}

// The error gate: a station whose switch is off takes no menu input.
bool cQdUnitTestMenuBase::gated() const {
    // The station is checked before it indexes the satellite managers. A missing manager or error
    // unit leaves the menu open to input; only a switch reported as off closes it.
    if (m_bSolo || !validStation(mStation)) return false;
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    const cQdUnitSatelliteManager* m = sys ? sys->mpSatelliteManager[mStation] : nullptr;
    return m && m->mErrorUnit && m->mErrorUnit->isSwitchOff();
}

bool cQdUnitTestMenuBase::boxButtonHeld() const {
    // Adding LEVEL to a button's byte reads whether it is held, while the pressed checks below
    // read the plain byte. The gate is not asked, so the release latch also works with the switch
    // off.
    constexpr uint32_t level = QdStationInputs::LEVEL;
    return boxByte(QdStationInputs::TEST + level) || boxByte(QdStationInputs::ADVANCE + level) ||
           boxByte(QdStationInputs::CANCEL + level);
}

void cQdUnitTestMenuBase::start() {
    cHvtUnitTestMenuBase::start();
    // The press that opened this menu may still be down. Latching it keeps that same press from
    // also choosing an item here.
    if (boxButtonHeld()) mWaitRelease = 1;
}

bool cQdUnitTestMenuBase::checkWaitRelease() {
    // The latch falls in the same call that finds the buttons released, so input is taken again in
    // that very frame.
    if (mWaitRelease && !boxButtonHeld()) mWaitRelease = 0;
    return mWaitRelease != 0;
}

namespace {
// The I/O unit's test-mode readers for the menu's station; 0 without one.
uint8_t testInput(uint8_t (cQdUnitIo::*reader)(uint32_t) const, int32_t station) {
    const cQdUnitIo* u = io();
    // The station is checked while still signed, so -1 cannot turn into a huge unsigned index in
    // the reader.
    return u && validStation(station) ? (u->*reader)(uint32_t(station)) : 0;
}
} // namespace

bool cQdUnitTestMenuBase::isCursorUpPressed() const {
    return !gated() && testInput(&cQdUnitIo::getTestUpTrigger, mStation);
}

bool cQdUnitTestMenuBase::isCursorDownPressed() const {
    // ADVANCE counts as down for the cursor but as up for a value in isUpPressed. With the box
    // buttons alone a list is walked downwards and reaches its top by wrapping.
    return !gated() && (testInput(&cQdUnitIo::getTestDownTrigger, mStation) || boxByte(QdStationInputs::ADVANCE));
}

bool cQdUnitTestMenuBase::isUpPressed() const {
    return !gated() && (testInput(&cQdUnitIo::getTestUpTrigger, mStation) || boxByte(QdStationInputs::ADVANCE));
}

bool cQdUnitTestMenuBase::isDownPressed() const {
    // No box button lowers a value; that takes the joystick.
    return !gated() && testInput(&cQdUnitIo::getTestDownTrigger, mStation);
}

bool cQdUnitTestMenuBase::isLeftPressed() const {
    return !gated() && testInput(&cQdUnitIo::getTestLeftTrigger, mStation);
}

bool cQdUnitTestMenuBase::isRightPressed() const {
    return !gated() && testInput(&cQdUnitIo::getTestRightTrigger, mStation);
}

bool cQdUnitTestMenuBase::isDecidePressed() const {
    return !gated() && (testInput(&cQdUnitIo::getTestATrigger, mStation) ||
                        testInput(&cQdUnitIo::getTestBTrigger, mStation) || boxByte(QdStationInputs::TEST));
}

bool cQdUnitTestMenuBase::isCancelPressed() const { return !gated() && boxByte(QdStationInputs::CANCEL); }

bool cQdUnitTestMenuBase::isBetAndStartHeld() const {
    return !gated() && testInput(&cQdUnitIo::getTestAHold, mStation) && testInput(&cQdUnitIo::getTestBHold, mStation);
}

bool cQdUnitTestMenuBase::isAnyButtonHeld() const {
    // Like boxButtonHeld this ignores the gate, so it reports held buttons even when the station's
    // menu input is shut off.
    return boxButtonHeld() || testInput(&cQdUnitIo::getTestAHold, mStation) ||
           testInput(&cQdUnitIo::getTestBHold, mStation);
}

// ---- requests ----

bool cQdUnitTestMenuBase::requestNextMenu(cHvtUnitTestMenuBase* menu) {
    // The first request wins. On false the menu still belongs to the caller, which is why openMenu
    // deletes it.
    if (mNextRequest) return false;
    mpNextMenu = menu;
    mNextRequest = 1;
    return true;
}

bool cQdUnitTestMenuBase::requestExit() {
    // canExit runs before the flag is tested, so whatever an override does in it happens even if
    // the request turns out to be filed already.
    if (!canExit() || mBackRequest) return false;
    mBackRequest = 1;
    return true;
}

bool cQdUnitTestMenuBase::requestReturnToGame() {
    if (!canExit() || mExitAllRequest) return false;
    mExitAllRequest = 1;
    return true;
}

// ---- texts ----

void cQdUnitTestMenuBase::move() {
    if (screensShown()) drawHeader();
}

bool cQdUnitTestMenuBase::screensShown() {
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    return sys && sys->mpScreenDraw && sys->mpScreenDraw->mGameScreen;
}

void cQdUnitTestMenuBase::drawHeader() {
    KxTime now;
    now.setNow();
    printAt(140, 1, "%04d/%02d/%02d %02d:%02d", now.getYear(), now.getMonth(), now.getDay(), now.getHour(),
            now.getMinute());
    // The format pads and cuts to exactly five characters: "1.00" prints with one leading blank.
    printAt(146, 2, "Ver. %5.5s", kVersion);
}

void cQdUnitTestMenuBase::drawGuidance(uint32_t kind) {
    struct Piece {
        uint32_t column;
        const char* text;
    };
    // A piece holds at most 20 full-width characters, which fill 40 columns. The return-to-game
    // text has 21, so its last character is printed separately at 102 + 40 = 142.
    static const Piece kGuidance[4][4] = {
        {{18, "選択：ジョイスティック"},
         {52, "決定：ＢＥＴボタンまたはスタートボタン"},
         {102, "ゲームに戻る：キャンセル／エラー復帰ボタ"},
         {142, "ン"}},
        {{34, "決定：ＢＥＴボタンまたはスタートボタン"}, {86, "ゲームに戻る：キャンセル／エラー復帰ボタ"}, {126, "ン"}},
        {{40, "戻る：ＢＥＴボタン＋スタートボタン（同時"}, {80, "に押す）"}},
        {{22, "決定：スタートボタン"}, {62, "選択：ジョイスティック"}, {96, "戻る：ＢＥＴボタン"}},
    };
    if (kind >= 4) return;
    // Rows with fewer than four pieces are filled up with null texts, which are skipped.
    for (const Piece& p : kGuidance[kind])
        if (p.text) printAt(p.column, 43, "%s", p.text);
}

void cQdUnitTestMenuBase::drawStationTitle() {
    static const char* const kTitles[4] = {"－　サテライト１　－", "－　サテライト２　－", "－　サテライト３　－",
                                           "－　サテライト４　－"};
    // The title shows the station number plus one; a station out of range falls back to the first
    // title.
    printAt(70, 1, "%s", kTitles[validStation(mStation) ? mStation : 0]);
}

void cQdUnitTestMenuBase::printLong(uint32_t column, uint32_t row, const char* text) {
    if (!text) return;
    do {
        // The cut keeps a two-byte character whole. A full-width title of 28 characters, 56 bytes,
        // goes out as 40 bytes at the first column and 16 bytes 40 columns further on.
        const uint32_t n = cutSystemText(text, kTextSize);
        printAt(column, row, "%.*s", int(n), text);
        // A lone lead byte that fits nowhere is dropped, as the system font does.
        text += n ? n : 1;
        column += kTextSize;
    } while (*text);
}

float cQdUnitTestMenuBase::calcPercent(uint64_t value, uint64_t total) {
    if (total == 0) return 0.0f;
    // The product is formed in 64-bit integers, so value must stay below about 1.8e17. For example
    // 1 of 8 gives 100 / 8 = 12.5.
    return float(double(value * 100u) / double(total));
}

// ---- item tables ----

uint32_t cQdUnitTestMenuBase::itemCount(const QdTestMenuItem* items) {
    uint32_t n = 0;
    while (items && !items[n].m_bEnd) ++n;
    // The count excludes the end record and is 0 for a null table. A table without an end record
    // would be read past its last entry.
    return n;
}

uint32_t cQdUnitTestMenuBase::printItems(uint32_t cursor, const QdTestMenuItem* items, uint32_t cursorKind,
                                         bool showAll) {
    const uint32_t count = itemCount(items);
    for (uint32_t i = 0; i < count; ++i) {
        const QdTestMenuItem& it = items[i];
        if (showAll || it.m_bShow)
            printColoredAt(uint32_t(it.m_iColumn), uint32_t(it.m_iRow), it.m_uColor, "%s", it.m_Label);
    }
    // An item at column 12 gets its mark at column 10. Columns below 2 get none, because the
    // subtraction would go negative and become a huge unsigned column.
    if (cursorKind == 1 && cursor < count && items[cursor].m_iColumn >= 2)
        printColoredAt(uint32_t(items[cursor].m_iColumn - 2), uint32_t(items[cursor].m_iRow), qdmenu::kDarkRed, "%s",
                       kCursorMark);
    return count;
}

namespace {
bool selectable(const QdTestMenuItem& item, bool showAll) { return (showAll || item.m_bShow) && !item.m_bNoCursor; }
} // namespace

// Both searches take at most count steps: a table with nothing to select
// keeps the cursor where it is instead of searching for ever.
uint32_t cQdUnitTestMenuBase::findPrevItem(uint32_t index, uint32_t count, const QdTestMenuItem* items, bool showAll) {
    if (!items || count == 0) return 0;
    for (uint32_t k = 1; k <= count; ++k) {
        // Adding count before subtracting k keeps the unsigned sum from going below zero: index 0
        // of 10 items steps to (0 + 10 - 1) % 10 = 9. The last step, k = count, tests the starting
        // item itself.
        const uint32_t i = (index % count + count - k) % count;
        if (selectable(items[i], showAll)) return i;
    }
    return index;
}

uint32_t cQdUnitTestMenuBase::findNextItem(uint32_t index, uint32_t count, const QdTestMenuItem* items, bool showAll) {
    if (!items || count == 0) return 0;
    for (uint32_t k = 1; k <= count; ++k) {
        // In the centre's operation test, stepping on from item 0 skips the heading at 1, which
        // bars the cursor, and stops at 2.
        const uint32_t i = (index % count + k) % count;
        if (selectable(items[i], showAll)) return i;
    }
    return index;
}

// ---- the standard page ----

bool cQdUnitTestMenuBase::printPage(const char* title, uint32_t guidance, bool stationTitle,
                                    const QdTestMenuItem* items) {
    // Callers also take false as the sign to read no input, so a menu that is not visible cannot
    // be operated.
    if (!screensShown()) return false;
    drawHeader();
    drawGuidance(guidance);
    printLong(12, 3, title);
    if (stationTitle) drawStationTitle();
    printItems(mCursor, items, 1, false);
    return true;
}

int32_t cQdUnitTestMenuBase::takePageInput(const QdTestMenuItem* items, bool showAll) {
    if (checkWaitRelease()) return kNoAction;
    // A filed request is carried out later, so a further press must not act on the page in the
    // meantime.
    if (mBackRequest || mNextRequest) return kNoAction;
    const uint32_t count = itemCount(items);
    if (isCursorUpPressed()) {
        mCursor = findPrevItem(mCursor, count, items, showAll);
    } else if (isCursorDownPressed()) {
        mCursor = findNextItem(mCursor, count, items, showAll);
    } else if (isDecidePressed()) {
        // The action may be 0, which the pages use for going back, so "nothing chosen" has to be
        // the separate value kNoAction.
        if (mCursor < count && (showAll || items[mCursor].m_bShow)) return items[mCursor].m_iAction;
    } else if (isCancelPressed() && m_bCancelEnable) {
        requestReturnToGame();
    }
    return kNoAction;
}

// ---- the message log ----

const char* cQdUnitTestMenuBase::errorName(int32_t code, int32_t subCode) {
    return qdErrorName(uint32_t(code), uint32_t(subCode));
}

namespace {

const cHvtUnitMessageLog* messageLog() {
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    return sys ? sys->mpMessageLog : nullptr;
}

// Text from the log's file or a name into a caller's buffer of size
// bytes: cut to fit, a lead byte without its trail at the cut dropped,
// always ended.
void copyCut(char* out, const char* text, uint32_t size) {
    // One byte is kept for the terminator: size 41 leaves 40 bytes of text. A null text gives an
    // empty string; size must be at least 1.
    const uint32_t n = text ? cutSystemText(text, size - 1) : 0;
    if (n) std::memcpy(out, text, n);
    out[n] = 0;
}

} // namespace

bool cQdUnitTestMenuBase::getErrorLogText(uint32_t kind, uint32_t n, int32_t* code, int32_t* subCode, int64_t* time,
                                          char* text, char* name) {
    const cHvtUnitMessageLog* log = messageLog();
    if (!log) return false;
    using Record = cHvtUnitMessageLog::LogRecord;
    const KxArray& list = log->listOfKind(kind);
    // Kept as it reads: the walk compares its first entry with an all-zero
    // one, so a newest entry of code 0, sub-code 0 and time 0 is a repeat.
    const auto* newest = static_cast<const Record*>(list.getElement(log->findRecord(kind, 0)));
    const uint32_t skip = newest && newest->mCode == 0 && newest->mSubCode == 0 && newest->mTime == 0 ? 1 : 0;
    // With skip at 1, the largest n would wrap round to 0 and return the newest entry instead of
    // failing.
    if (n > UINT32_MAX - skip) return false;
    const auto* r = static_cast<const Record*>(list.getElement(log->findRecord(kind, n + skip)));
    // Nothing has been written up to this point, which keeps the outputs untouched on failure.
    // Each output pointer may be null when the caller does not want that value.
    if (!r) return false;
    if (code) *code = int32_t(r->mCode);
    if (subCode) *subCode = int32_t(r->mSubCode);
    if (time) *time = r->mTime;
    if (text) copyCut(text, r->mText, kLogTextSize);
    if (name) copyCut(name, errorName(int32_t(r->mCode), int32_t(r->mSubCode)), kErrorNameSize);
    return true;
}

bool cQdUnitTestMenuBase::getMessageLogEntry(uint32_t n, int64_t* time, char* text) {
    const cHvtUnitMessageLog* log = messageLog();
    if (!log) return false;
    const KxArray& list = log->mSystemList;
    const uint32_t count = list.getLength();
    if (n >= count) return false;
    // The newest entry is the last element: with 10 entries, n = 0 reads element 9. The check
    // against count above keeps this subtraction from wrapping.
    const auto* r = static_cast<const cHvtUnitMessageLog::LogRecord*>(list.getElement(count - 1 - n));
    if (!r) return false;
    if (time) *time = r->mTime;
    if (text) copyCut(text, r->mText, kLogTextSize);
    return true;
}
