#include "game/testmenu/cQdUnitTestMenuBase.h"

#include "game/cabinet/cQdUnitDialog.h"
#include "game/hardware/cQdUnitIo.h"
#include "game/shell/cQdSysSystem.h"

KX_IMPLEMENT_ABSTRACT(cQdUnitTestMenuBase, cHvtUnitTestMenuBase)

cQdUnitTestMenuBase::cQdUnitTestMenuBase(uint32_t lineCapacity, uint32_t station)
    : cHvtUnitTestMenuBase(1, lineCapacity), mStation(station) {
    mDrawBackground = 0;
}

uint8_t cQdUnitTestMenuBase::input(uint32_t byte) const {
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    if (!sys || !sys->mpIo || mStation >= cQdUnitIo::kStationCount || byte >= QdStationInputs::kSize) return 0;
    return sys->mpIo->mInput[mStation].mByte[byte];
}

// A station's dialog holds its inputs, unless the page runs on its own.
bool cQdUnitTestMenuBase::inputsBlocked() const {
    if (m_bSolo) return false;
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    if (!sys || !sys->mpDialog || mStation >= cQdUnitDialog::kStations) return false;
    const cQdGuiDialogSatellite* d = sys->mpDialog->mpSatellite[mStation];
    return d && d->mShowing;
}

bool cQdUnitTestMenuBase::anyExitSwitchHeld() const {
    using I = QdStationInputs;
    constexpr uint32_t held = I::LEVEL;
    return input(I::TEST + held) || input(I::ADVANCE + held) || input(I::CANCEL + held);
}

void cQdUnitTestMenuBase::start() {
    findFont();
    if (anyExitSwitchHeld()) mWaitRelease = 1;
}

bool cQdUnitTestMenuBase::waitRelease() {
    if (mWaitRelease && !anyExitSwitchHeld()) mWaitRelease = 0;
    return mWaitRelease != 0;
}

bool cQdUnitTestMenuBase::isCursorUpPressed() const {
    return !inputsBlocked() && input(QdStationInputs::UP) != 0;
}

bool cQdUnitTestMenuBase::isCursorDownPressed() const {
    return !inputsBlocked() && (input(QdStationInputs::DOWN) || input(QdStationInputs::ADVANCE));
}

bool cQdUnitTestMenuBase::isDecidePressed() const {
    using I = QdStationInputs;
    return !inputsBlocked() && (input(I::BUTTON_A) || input(I::BUTTON_B) || input(I::TEST));
}

bool cQdUnitTestMenuBase::isCancelPressed() const {
    return !inputsBlocked() && input(QdStationInputs::CANCEL) != 0;
}

bool cQdUnitTestMenuBase::requestExit() {
    if (!canExit() || mBackRequest) return false;
    mBackRequest = 1;
    return true;
}

bool cQdUnitTestMenuBase::requestExitAll() {
    if (!canExit() || mExitAllRequest) return false;
    mExitAllRequest = 1;
    return true;
}

bool cQdUnitTestMenuBase::requestNextMenu(cHvtUnitTestMenuBase* menu) {
    if (mNextRequest) return false;
    mpNextMenu = menu;
    mNextRequest = 1;
    return true;
}

uint32_t cQdUnitTestMenuBase::itemCount(const QdTestMenuItem* items) {
    uint32_t n = 0;
    while (items && !items[n].end) ++n;
    return n;
}

namespace {
bool selectable(const QdTestMenuItem& item, bool showAll) { return (showAll || item.shown) && !item.notFocusable; }
} // namespace

uint32_t cQdUnitTestMenuBase::selectPrevItem(uint32_t index, bool showAll, const QdTestMenuItem* items, uint32_t count) {
    if (!items || !count) return index;
    for (uint32_t k = 1; k <= count; ++k) {
        const uint32_t i = (index % count + count - k % count) % count;
        if (selectable(items[i], showAll)) return i;
    }
    return index;
}

uint32_t cQdUnitTestMenuBase::selectNextItem(uint32_t index, bool showAll, const QdTestMenuItem* items, uint32_t count) {
    if (!items || !count) return index;
    for (uint32_t k = 1; k <= count; ++k) {
        const uint32_t i = (index % count + k) % count;
        if (selectable(items[i], showAll)) return i;
    }
    return index;
}

uint32_t cQdUnitTestMenuBase::drawItems(uint32_t cursor, cHvtUnitTestMenuBase* menu, const QdTestMenuItem* items,
                                        uint32_t rowOffset, uint32_t cursorKind, bool showAll) {
    const uint32_t count = itemCount(items);
    if (!menu) return count;
    for (uint32_t i = 0; i < count; ++i)
        if (showAll || items[i].shown)
            menu->printColoredAt(items[i].column, items[i].row + rowOffset, items[i].colour, "%s", items[i].label);
    if (cursorKind == 1 && cursor < count && (showAll || items[cursor].shown) && items[cursor].column >= 2)
        menu->printAt(items[cursor].column - 2, items[cursor].row + rowOffset, "%s", kCursorMark);
    return count;
}
