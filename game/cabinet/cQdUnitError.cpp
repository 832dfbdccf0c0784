/*
 * Runs the error state of the centre and of each station. Errors enter a list, and mNewError tells
 * the next move to become active; move then updates the game manager's flags, handles cancelling,
 * times the alarm and redraws the dialog. Most steps only set mRefresh, and the dialog step near
 * the end draws once from the final state. The two kinds of unit depend on each other: a station
 * gives up its cancel switch and alarm to an active centre error, and the centre leaves the error
 * flag of a station with its own active error set.
 */
#include "game/cabinet/cQdUnitError.h"

#include "engine/core/KxTime.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitCenterManager.h"
#include "game/cabinet/cQdUnitDialog.h"
#include "game/cabinet/cQdUnitGameManager.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/hardware/cQdUnitIo.h"
#include "game/shell/cHvtUnitMessageLog.h"
#include "game/shell/cQdSysSystem.h"

KX_IMPLEMENT_CLASS(QdErrorEntry, KxObject)
KX_IMPLEMENT_CLASS(cQdUnitErrorSatellite, cHvtUnitError)
KX_IMPLEMENT_CLASS(cQdUnitErrorCenter, cHvtUnitError)

namespace {

// Playing and stopping must use the same bank and request, or the stop would miss the running
// alarm.
constexpr uint32_t kAlarmBank = 3;
constexpr int32_t kAlarmRequest = 5;

int64_t now() {
    KxTime t;
    t.setNow();
    return t.value;
}

// This and the helpers below return null while the system or the wanted part is absent, so callers
// test the result before use.
cQdSysSystem* sys() { return cQdSysSystem::getInstance(); }

cQdUnitDialog* dialogs() {
    cQdSysSystem* s = sys();
    return s ? s->mpDialog : nullptr;
}

cQdUnitGameManager* game() {
    cQdSysSystem* s = sys();
    return s ? s->mpGameManager : nullptr;
}

cQdUnitSound* sound() {
    cQdSysSystem* s = sys();
    return s ? s->mpSound : nullptr;
}

const cQdUnitErrorCenter* centreUnit() {
    cQdSysSystem* s = sys();
    return s && s->mpCenterManager ? s->mpCenterManager->mErrorUnit : nullptr;
}

// Null also for a station number out of range, which makes the callers skip their switch handling.
const QdStationInputs* inputs(uint32_t station) {
    cQdSysSystem* s = sys();
    return s && s->mpIo && station < cQdUnitIo::kStationCount ? &s->mpIo->mInput[station] : nullptr;
}

bool anyCancelEdge() {
    for (uint32_t s = 0; s < cQdUnitIo::kStationCount; ++s)
        if (const QdStationInputs* in = inputs(s); in && in->mByte[QdStationInputs::CANCEL]) return true;
    return false;
}

// The current area's flag that no dialog may show. The flag lives in the
// area base; until an area brings it, nothing suppresses.
bool dialogsSuppressed() { return false; }

bool testRunning(uint32_t station) {
    cQdSysSystem* s = sys();
    return s && s->isStationTestRunning(station);
}

} // namespace

// ---- the list ----

QdErrorList::QdErrorList() {
    // The array owns its entries, so removing one also deletes it and no caller may keep a pointer
    // to it.
    mEntries.mAutoDelete = true;
    mEntries.setCapacity(10);
}

const QdErrorEntry* QdErrorList::at(uint32_t index) const {
    return static_cast<const QdErrorEntry*>(mEntries.getElement(index));
}

// Code and sub-code must both match: the same code with another sub-code is a separate error.
bool QdErrorList::contains(uint32_t code, uint32_t subCode) const {
    for (uint32_t i = 0; i < count(); ++i)
        if (const QdErrorEntry* e = at(i); e && e->mCode == code && e->mSubCode == subCode) return true;
    return false;
}

// A refused duplicate keeps its old place, so the error on show does not change when it is raised
// again.
bool QdErrorList::add(uint32_t code, uint32_t subCode) {
    if (contains(code, subCode)) return false;
    QdErrorEntry* e = new QdErrorEntry(code, subCode);
    if (!e) return false;
    // Success is judged by comparing the length before and after, as the entry would otherwise
    // leak when it was not taken.
    const uint32_t before = count();
    mEntries.add(e);
    if (count() == before) {   // the array could not grow
        delete e;
        return false;
    }
    return true;
}

bool QdErrorList::remove(uint32_t code, uint32_t subCode) {
    for (uint32_t i = 0; i < count(); ++i) {
        const QdErrorEntry* e = at(i);
        if (!e || e->mCode != code || e->mSubCode != subCode) continue;
        mEntries.removeAt(i);   // the owning array deletes it
        // Leaving right after the removal matters: e is deleted by now and the later indexes have
        // shifted.
        return true;
    }
    return false;
}

// ---- the station unit ----

cQdUnitErrorSatellite::cQdUnitErrorSatellite(int32_t station) : mStation(station) {}

bool cQdUnitErrorSatellite::raise(uint32_t code, uint32_t subCode) {
    // Code 9999 with sub-code 99 is the highest pair accepted; code 10000 or sub-code 100 is
    // refused before anything is listed or logged.
    if (code > QdErrorList::kMaxCode || subCode >= QdErrorList::kSubCodeLimit) return false;
    // Only a newly listed pair wakes move; a duplicate leaves the dialog and the state as they
    // are.
    if (addError(code, subCode)) mNewError = true;
    if (cQdSysSystem* s = sys(); s && s->mpMessageLog)
        s->mpMessageLog->addRecord(code, subCode, "", cHvtUnitMessageLog::kKindStation + si(), now());
    return true;
}

// Lists the pair and nothing more. The limits and mNewError are handled in raise, and without
// mNewError an idle unit does not become active.
bool cQdUnitErrorSatellite::addError(uint32_t code, uint32_t subCode) { return mErrors.add(code, subCode); }

bool cQdUnitErrorSatellite::removeError(uint32_t code, uint32_t subCode) { return mErrors.remove(code, subCode); }

bool cQdUnitErrorSatellite::clear(uint32_t code, uint32_t subCode) {
    if (!removeError(code, subCode)) return false;
    // The next move shows the entry that is now first, or closes the dialog when the list has
    // become empty.
    mRefresh = true;
    return true;
}

// The steps depend on their order: switches, new errors and cancelling settle the state first,
// then the alarm and the dialog are worked out from it.
void cQdUnitErrorSatellite::move() {
    const uint32_t s = si();
    cQdUnitDialog* dlg = dialogs();
    cQdUnitGameManager* gm = game();
    const cQdUnitErrorCenter* centre = centreUnit();
    const QdStationInputs* in = inputs(s);
    auto close = [&] {
        if (dlg) dlg->hideSatellite(s);
    };
    const bool suppress = dialogsSuppressed();
    const bool test = testRunning(s);

    // 1. Satellite switch ("調整中ＳＷ", 1 reads off).
    if (in) {
        const bool off = in->mByte[QdStationInputs::SATELLITE] != 0;
        // mSwitchOff holds the last reading, so the dialog and the adjust flag are touched only
        // when the switch changes.
        if (!mSwitchOff && off) {
            close();
            mRefresh = true;
            mSwitchOff = true;
            if (gm) gm->mAdjustFlag[s] = true;
        } else if (mSwitchOff && !off) {
            close();
            // Closing removed the switch dialog; a redraw is needed only if an error or the open
            // door was waiting behind it.
            if (mActive || mDoorOpen) mRefresh = true;
            mSwitchOff = false;
            if (gm) gm->mAdjustFlag[s] = false;
        }
        // 2. Door ("ドアＳＷ", 1 reads closed).
        const bool open = in->mByte[QdStationInputs::DOOR] == 0;
        if (!mDoorOpen && open) {
            close();
            mRefresh = true;
            mDoorOpen = true;
            if (gm) gm->mDoorFlag[s] = true;
        } else if (mDoorOpen && !open) {
            close();
            // As with the switch, closing the door brings back whatever dialog still has a reason
            // to be shown.
            if (mActive || mSwitchOff) mRefresh = true;
            mDoorOpen = false;
            if (gm) gm->mDoorFlag[s] = false;
        }
    }
    // 3. A new error.
    if (mNewError) {
        mActive = true;
        mNewError = false;
        mRefresh = true;
        if (gm) gm->mErrorFlag[s] = true;
    }
    // 4. Listed errors, test mode and the cancel switch.
    if (mActive && !mSwitchOff) {
        // While hidden for a test, the errors stay listed and the cancel switch is not read here;
        // the end of the test asks for a redraw.
        if (mErrors.count() != 0 && mHiddenForTest) {
            if (!test) {
                mRefresh = true;
                mHiddenForTest = false;
            }
        } else if (mErrors.count() != 0) {
            const bool centreUp = centre && (centre->mActive || centre->mNewError);
            // A centre error, even one its unit has not yet taken up, has first claim on the
            // cancel switch, so one press does not also cancel a station error.
            if (!centreUp && in && in->mByte[QdStationInputs::CANCEL]) {
                cQdSysSystem* sy = sys();
                if (sy && sy->mpSatelliteManager[s]) sy->mpSatelliteManager[s]->cancelErrorCode(int32_t(mErrors.first()->mCode));
                // The alarm, dialog and attendant steps wait for the next call, and a pending
                // mRefresh stays set until then.
                return;
            }
            if (test) {
                close();
                // Dropping the request keeps the dialog step below from reopening what was just
                // closed.
                mRefresh = false;
                mHiddenForTest = true;
            }
        } else {
            close();
            // The list is empty and the switch is on, so an open door is the only reason left for
            // a dialog.
            mRefresh = mDoorOpen;
            mActive = false;
            if (gm) gm->mErrorFlag[s] = false;
        }
    }
    // 5. Suppression by the current area.
    if (suppress && !mSuppressed) {
        close();
        mSuppressed = true;
    } else if (!suppress && mSuppressed) {
        if (mSwitchOff || mActive || mDoorOpen) mRefresh = true;
        mSuppressed = false;
    }
    // 6. Alarm every 10 seconds.
    cQdUnitSound* snd = sound();
    // An active centre error sounds the alarm at the stations itself, so the station's own alarm
    // gives way to it.
    if (!mActive || (centre && centre->mActive) || mSwitchOff) {
        if (mAlarmOn) {
            if (snd) snd->stopStationSe(s, kAlarmBank, kAlarmRequest);
            mAlarmOn = false;
        }
    } else {
        const int64_t t = now();
        // With mNextAlarm at 0 and t at 100, the alarm plays and the next is due at 110; from 101
        // to 109 mAlarmOn keeps it quiet.
        if (t >= mNextAlarm) {   // every 10 s of the wall clock, not 11
            mAlarmOn = false;
            mNextAlarm = t + cQdUnitErrorSatellite::kAlarmSeconds;
        }
        // Stopping the alarm does not move mNextAlarm. If it stops at 103 and is wanted again at
        // 105, it plays at 105 and once more at 110.
        if (!mAlarmOn) {
            if (snd) snd->playStationSe(s, kAlarmBank, kAlarmRequest);
            mAlarmOn = true;
        }
    }
    // 7. The dialog.
    if (mRefresh && !suppress) {
        if (dlg) {
            // The switch outranks listed errors, and those outrank the door. The station is added
            // to the base code, so station 2 shows 9803 for its switch or 9903 for its door.
            if (mSwitchOff) dlg->showSatellite(s, kSwitchOffCode + s, 0);
            else if (const QdErrorEntry* e = mErrors.first()) dlg->showSatellite(s, e->mCode, e->mSubCode);
            else if (mDoorOpen) dlg->showSatellite(s, kDoorOpenCode + s, 0);
        }
        mRefresh = false;
    }
    // 8. The attendant call hides behind every error and switch.
    cQdSysSystem* sy = sys();
    if (cQdSatelliteData* d = sy && sy->mpSatelliteManager[s] ? sy->mpSatelliteManager[s]->getData() : nullptr) {
        // Worked out afresh from the current state, so it turns false without a separate step once
        // the last reason is gone.
        d->mAttendantHide = suppress || test || mSwitchOff || mActive || (centre && centre->mActive) || mDoorOpen;
    }
}

// ---- the centre unit ----

cQdUnitErrorCenter::cQdUnitErrorCenter() = default;

bool cQdUnitErrorCenter::addError(uint32_t code, uint32_t subCode) {
    // The limits are checked here because the centre has no raise to do it before the pair is
    // listed.
    if (code > QdErrorList::kMaxCode || subCode >= QdErrorList::kSubCodeLimit) return false;
    return mErrors.add(code, subCode);
}

bool cQdUnitErrorCenter::removeError(uint32_t code, uint32_t subCode) { return mErrors.remove(code, subCode); }

bool cQdUnitErrorCenter::clear(uint32_t code, uint32_t subCode) {
    if (!removeError(code, subCode)) return false;
    mRefresh = true;
    return true;
}

// Follows the station's scheme without the switch, door and test steps, but acts on the flags and
// alarms of all the stations.
void cQdUnitErrorCenter::move() {
    cQdSysSystem* sy = sys();
    cQdUnitDialog* dlg = dialogs();
    cQdUnitGameManager* gm = game();
    const bool suppress = dialogsSuppressed();
    // 1. A new error blocks every station.
    if (mNewError) {
        mActive = true;
        mNewError = false;
        mRefresh = true;
        if (gm)
            for (bool& f : gm->mErrorFlag) f = true;
    }
    // 2. The cancel switch of any station, or the list emptied.
    if (mActive) {
        if (const QdErrorEntry* e = mErrors.first()) {
            if (anyCancelEdge()) {
                // This call takes the sub-code before the code, the reverse of the other calls
                // here.
                if (sy && sy->mpCenterManager) sy->mpCenterManager->cancelCentreError(e->mSubCode, e->mCode);
                // As in the station unit, the remaining steps wait for the next call.
                return;
            }
        } else {
            if (dlg) dlg->hideCentre();
            mActive = false;
            mRefresh = false;
            for (uint32_t s = 0; s < cQdSysSystem::kStationCount; ++s) {
                const cQdUnitSatelliteManager* m = sy ? sy->mpSatelliteManager[s] : nullptr;
                // A station whose own error is still active keeps its flag. If only station 1 is
                // active, the flags of 0, 2 and 3 are cleared.
                const bool stationUp = m && m->mErrorUnit && m->mErrorUnit->mActive;
                if (gm && !stationUp) gm->mErrorFlag[s] = false;
            }
        }
    }
    // 3. Suppression by the current area.
    if (suppress && !mSuppressed) {
        if (dlg) dlg->hideCentre();
        mSuppressed = true;
    } else if (!suppress && mSuppressed) {
        mRefresh = true;
        mSuppressed = false;
    }
    // 4. Alarm every 10 seconds at every station whose switch is on.
    cQdUnitSound* snd = sound();
    if (mActive) {
        const int64_t t = now();
        if (t >= mNextAlarm) {   // every 10 s of the wall clock, not 11
            // Clearing the flag is what makes the block below play again; otherwise one activation
            // would sound only once.
            mAlarmOn = false;
            mNextAlarm = t + cQdUnitErrorSatellite::kAlarmSeconds;
        }
        if (!mAlarmOn) {
            for (uint32_t s = 0; s < cQdSysSystem::kStationCount; ++s) {
                const cQdUnitSatelliteManager* m = sy ? sy->mpSatelliteManager[s] : nullptr;
                // The switch is read only when a round is played, so a station switched on between
                // rounds joins at the next one.
                const bool off = m && m->mErrorUnit && m->mErrorUnit->mSwitchOff;
                if (snd && !off) snd->playStationSe(s, kAlarmBank, kAlarmRequest);
            }
            mAlarmOn = true;
        }
    } else if (mAlarmOn) {
        // The stop goes to every station, also to those switched off, since a switch may have
        // changed after the alarm was played.
        if (snd)
            for (uint32_t s = 0; s < cQdSysSystem::kStationCount; ++s) snd->stopStationSe(s, kAlarmBank, kAlarmRequest);
        mAlarmOn = false;
    }
    // 5. The dialog.
    if (mRefresh && !suppress) {
        // Only the oldest error is shown; the next one appears after it is cleared. The request is
        // dropped even when there is nothing to draw.
        if (const QdErrorEntry* e = mErrors.first(); e && dlg) dlg->showCentre(e->mCode, e->mSubCode);
        mRefresh = false;
    }
}
