/*
 * Turns an error code into a picture and a number on the screen, for one centre dialog and four
 * station dialogs. cQdUnitDialog creates and places the dialog units in start. Its show calls
 * store the code pair and pass it to the dialog, which looks the code up in a fixed table and
 * plays the animations named by the matching row. Show and hide calls do nothing for a dialog that
 * does not exist, so start has to run first.
 */
#include "game/cabinet/cQdUnitDialog.h"

#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/gui/rGUI.h"
#include "game/shell/cHvtSysUtility.h"

#include <cstdio>

KX_IMPLEMENT_CLASS(cQdGuiDialogCenter, cUnitGuiEx)
KX_IMPLEMENT_CLASS(cQdGuiDialogSatellite, cUnitGuiEx)
KX_IMPLEMENT_CLASS(cQdUnitDialog, cUnit)

namespace {

constexpr uint32_t kSharedView = 1u << 8;

// A row covers the codes from first to last, both included. The three strings are pasted into
// animation names, so they must match names in the GUI resource.
struct DialogCode {
    uint32_t first, last;
    const char* picture;
    const char* variant;
    const char* layer;
};

// lookupCode takes the first row that fits, so an overlapping row further down would be hidden.
// Code 2103 falls in 2101 to 2104 and gets picture 2101, variant 00 and layer 1.
constexpr DialogCode kCodes[] = {
    {1101, 1104, "1101", "00", "1"}, {2101, 2104, "2101", "00", "1"}, {2201, 2204, "2201", "00", "1"},
    {7001, 7001, "7001", "00", "1"}, {7101, 7101, "7101", "00", "2"}, {7201, 7201, "7201", "01", "2"},
    {8001, 8001, "8001", "00", "1"}, {8101, 8101, "8101", "00", "1"}, {8201, 8201, "8201", "00", "1"},
    {9801, 9804, "9801", "00", "3"}, {9901, 9904, "9901", "00", "3"},
};

struct Place {
    float x, y, rotation;
};
// The middle of a 1920 by 1080 area; the station places below are at a quarter or three quarters
// of its width and height.
constexpr Place kCentrePlace = {960, 540, 0};
// The centres of the screen's quarters; stations 2 and 3 face the other side.
constexpr Place kStationPlace[cQdUnitDialog::kStations] = {
    {480, 810, 0}, {1440, 810, 0}, {1440, 270, 180}, {480, 270, 180}};

void place(cUnitGuiEx* u, const Place& p) {
    u->mPosition = vector4{p.x, p.y, 0.0f, 0.0f};
    u->mRotation = p.rotation;
}

void makeDialogUnit(cUnit* u) {
    u->setDrawView(kSharedView);
    u->setBits(cUnit::FLAG_FIX, true);
}

} // namespace

// ---- the dialogs ----

cQdGuiDialogCenter::cQdGuiDialogCenter() { makeDialogUnit(this); }

// The base constructor has already set the draw view and the fix flag, so only the station is
// stored here.
cQdGuiDialogSatellite::cQdGuiDialogSatellite(int32_t station) : mStation(station) {}

void cQdGuiDialogCenter::start() {
    if (rGUI* g = static_cast<rGUI*>(cHvtSysUtility::loadResource(kResource, &rGUI::DTI))) {
        setResource(g);
        g->release();
    }
    setAnimSlotCount(3);
    // Slot 0 carries the picture and slot 1 the code number. showCode plays nothing in slot 2,
    // though hide stops it too.
    for (int32_t i = 0; i < 3; ++i)
        if (AnimSlot* s = getSlot(i)) s->mPriority = uint32_t(i);
    setPlay(1);
    mPriority = kRenderPriority;
}

// The three out pointers are written only on a match, so a caller must not read them after false.
bool cQdGuiDialogCenter::lookupCode(uint32_t code, uint32_t subCode, const char** picture, const char** variant,
                                    const char** layer) {
    for (const DialogCode& c : kCodes) {
        if (code < c.first || code > c.last) continue;
        // Every code of the table has the one variant its row names.
        (void)subCode;
        *picture = c.picture;
        *variant = c.variant;
        *layer = c.layer;
        return true;
    }
    return false;
}

bool cQdGuiDialogCenter::showCode(uint32_t code, uint32_t subCode) {
    // A repeat of the pair on show leaves at once, so its loops are not started over.
    if (mShowing && uint32_t(mCode) == code && uint32_t(mSubCode) == subCode) return true;
    mCode = int32_t(code);
    mSubCode = int32_t(subCode);
    // The pair counts as showing before the lookup, so hide also works for a code outside the
    // table.
    mShowing = true;
    const char *picture, *variant, *layer;
    if (lookupCode(code, subCode, &picture, &variant, &layer)) {
        char name[64];
        std::snprintf(name, sizeof name, "e%s_%s_loop", picture, variant);
        playAnim(0, name, 1);
        std::snprintf(name, sizeof name, "code_%s_loop", layer);
        playAnim(1, name, 1);
        // The number passed is the code itself, not the first of its row: 2103 uses picture 2101
        // but displays as 2103.
        if (mSlotNum >= 2) setAnimVariable(1, 0, int32_t(code));
        return true;
    }
    // A code without a row still appears, as an empty picture with its number on layer 4; false
    // reports only the missing row.
    playAnim(0, "empty", 1);
    playAnim(1, "code_4_loop", 1);
    setAnimVariable(1, 0, int32_t(code));
    return false;
}

void cQdGuiDialogCenter::hide() {
    if (!mShowing) return;
    mCode = 0;
    mSubCode = 0;
    for (int32_t i = 0; i < 3; ++i) stopAnim(i);
    mShowing = false;
}

// ---- the dialog unit ----

cQdUnitDialog::cQdUnitDialog() {
    // The dialogs are units of their own with their own draw view, so this managing unit is kept
    // out of drawing.
    setBits(FLAG_DRAW, false);
    setDrawView(0);
    setBits(FLAG_FIX, true);
}

void cQdUnitDialog::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "センター");
    list->addField(this, PT_U32, "エラー番号", &mCenterCode, 1);
    list->addField(this, PT_U32, "枝番", &mCenterSubCode, 1);
    list->addMarker(PT_GROUPEND, nullptr);
    for (uint32_t s = 0; s < kStations; ++s) {
        list->addMarker(PT_GROUP, "サテライト");
        list->addField(this, PT_U32, "エラー番号", &mSatelliteCode[s], 1);
        list->addField(this, PT_U32, "枝番", &mSatelliteSubCode[s], 1);
        list->addMarker(PT_GROUPEND, nullptr);
    }
}

void cQdUnitDialog::start() {
    sUnit* units = IUnit();
    if (!mpCenter) {
        mpCenter = new cQdGuiDialogCenter;
        if (mpCenter) {
            place(mpCenter, kCentrePlace);
            // A dialog that cannot join the unit list is deleted and its pointer cleared, so later
            // calls find null and not a dangling pointer. Existing dialogs are skipped, so a
            // second start fills only the gaps.
            if (!units || !units->addUnit(kDialogLine, mpCenter, nullptr)) delete mpCenter, mpCenter = nullptr;
        }
    }
    for (uint32_t s = 0; s < kStations; ++s) {
        if (mpSatellite[s]) continue;
        mpSatellite[s] = new cQdGuiDialogSatellite(int32_t(s));
        if (!mpSatellite[s]) continue;
        place(mpSatellite[s], kStationPlace[s]);
        if (!units || !units->addUnit(kDialogLine, mpSatellite[s], nullptr)) delete mpSatellite[s], mpSatellite[s] = nullptr;
    }
}

void cQdUnitDialog::hideSatellite(uint32_t station) {
    if (station >= kStations || !mpSatellite[station]) return;
    mpSatellite[station]->hide();
    mSatelliteCode[station] = 0;
    mSatelliteSubCode[station] = 0;
}

void cQdUnitDialog::hideCentre() {
    if (!mpCenter) return;
    mpCenter->hide();
    mCenterCode = 0;
    mCenterSubCode = 0;
}

bool cQdUnitDialog::showSatellite(uint32_t station, uint32_t code, uint32_t subCode) {
    if (station >= kStations || !mpSatellite[station]) return false;
    // The numbers are kept even when showCode returns false, since an unlisted code is on the
    // screen as well.
    mSatelliteCode[station] = code;
    mSatelliteSubCode[station] = subCode;
    return mpSatellite[station]->showCode(code, subCode);
}

bool cQdUnitDialog::showCentre(uint32_t code, uint32_t subCode) {
    if (!mpCenter) return false;
    mCenterCode = code;
    mCenterSubCode = subCode;
    return mpCenter->showCode(code, subCode);
}
