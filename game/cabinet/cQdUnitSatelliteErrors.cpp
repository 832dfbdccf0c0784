// The station tasks that concern people at the cabinet: the device errors
// of the coin selector and the hopper, and the attendant call.
#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitAttendantSatellite.h"
#include "game/cabinet/cQdUnitError.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/hardware/cQdUnitIo.h"
#include "game/hardware/cQdUnitQuorv2IO.h"
#include "game/shell/cQdSysSystem.h"

namespace {

constexpr uint32_t kEntryError = 1101;    // + station, sub-code 0
constexpr uint32_t kHopperError = 2101;   // + station, sub-code 1
constexpr uint32_t kHopperFault = 2301;   // + station, sub-codes 1 and 3; never listed
constexpr uint32_t kHopper = 1, kEntry = 2;   // entries of mErrorRaised / mErrorCancelled

} // namespace

// Writes a line for each fault and a second one at every hundredth, then starts over: 99 becomes
// 100, is reported and stored as 0. The modulo also brings a stored count far above 100 back into
// range. Stations are numbered from 1 in the log.
void cQdUnitSatelliteManager::logHopperFault(uint16_t* count, const char* text, const char* hundredth) {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    if (sys) sys->logf(text, mStation + 1);
    uint32_t n = uint32_t(*count) + 1;
    if (n >= 100) {
        if (sys) sys->logf(hundredth, mStation + 1);
        n %= 100;
    }
    *count = uint16_t(n);
}

// Selector and hopper each go through raised, cancelled and cleared. The raised flag keeps a
// lasting fault from being reported on every call, and an error is cleared only after it was
// cancelled and the device no longer reports it.
void cQdUnitSatelliteManager::checkHopperErrors() {
    cQdSatelliteData* d = getData();
    cQdUnitIo* u = io();
    if (!d || !u || !u->mpSerial || !hasStation()) return;
    const uint32_t s = si();
    QdIoStationRecord& node = u->mpSerial->mNode[s + 1];
    const QdIoDeviceBlock& selector = node.mDevice[QD_IO_SELECTOR];
    const QdIoDeviceBlock& hopper = node.mDevice[QD_IO_HOPPER];
    bool stop = false;
    // A count refused in 30 replies running is a device error of its own:
    // the station must not take or pay medals without a word.
    const bool entryFault = selector.mErrorCode == 1 || selector.mCountFault;
    if (!d->mErrorRaised[kEntry]) {
        if (entryFault) {
            raiseError(int32_t(kEntryError + s), 0);
            d->mErrorRaised[kEntry] = true;
            stop = true;
        }
    } else if (d->mErrorCancelled[kEntry] && !entryFault) {
        if (mErrorUnit) mErrorUnit->clear(kEntryError + s, 0);
        d->mErrorRaised[kEntry] = d->mErrorCancelled[kEntry] = false;
    }
    // While this flag is set, hopper errors are neither raised nor cleared; the selector is still
    // checked above.
    if (!d->mTestHopperErrorCancel) {
        const int32_t code = hopper.mErrorCode;
        if (!d->mErrorRaised[kHopper]) {
            // A count fault alone stops the station, but together with code 3 or 4 it is left to
            // the branch below, which only logs.
            if (code == 1 || code == 2 || code == 5 || (hopper.mCountFault && code != 3 && code != 4)) {
                raiseError(int32_t(kHopperError + s), 1);
                // A payout above the ceiling can report more than was set: stop at 0.
                const uint32_t reported = node.mPayoutReported > 0 ? uint32_t(node.mPayoutReported) : 0;
                // Leaves the part not yet paid: 50 set and 30 reported keeps 20.
                d->mLastPayoutSet = uint16_t(d->mLastPayoutSet > reported ? d->mLastPayoutSet - reported : 0);
                d->mErrorRaised[kHopper] = true;
                stop = true;
            } else if (code == 4 || code == 3) {
                // Codes 3 and 4 are logged without raising an error. Cancelling at once stops the
                // hopper and sets the cancelled flag, so the state clears by itself when the code
                // goes. Without a record the count goes into spare and is lost.
                cQdBackupDataSatellite* r = sat();
                uint16_t spare = 0;
                if (code == 4)
                    logHopperFault(r ? &r->mOverPayCount[s] : &spare, "サテライト[%d]：ホッパーオーバーペイド",
                                   "サテライト[%d]：ホッパーオーバーペイド１００回");
                else
                    logHopperFault(r ? &r->mRunawayCount[s] : &spare, "サテライト[%d]：ホッパーランナウェイ",
                                   "サテライト[%d]：ホッパーランナウェイ１００回");
                cancelErrorCode(int32_t(kHopperFault + s));
                d->mErrorRaised[kHopper] = true;
            }
        } else if (d->mErrorCancelled[kHopper] && (code == 0 || code > 5) && !hopper.mCountFault) {
            if (mErrorUnit) {
                // The raised flag does not say which code was set, so all the hopper's codes are
                // cleared.
                mErrorUnit->clear(kHopperError + s, 1);
                mErrorUnit->clear(kHopperFault + s, 1);
                mErrorUnit->clear(kHopperFault + s, 3);
            }
            d->mErrorRaised[kHopper] = d->mErrorCancelled[kHopper] = false;
        }
    }
    if (stop) {
        stopSelector();
        setPayoutLamp(0);
    }
}

// The code only selects the device; the station acted on is this unit's own, whatever the code's
// last digit. The error itself stays raised until checkHopperErrors finds the device in order.
void cQdUnitSatelliteManager::cancelErrorCode(int32_t code) {
    cQdSatelliteData* d = getData();
    cQdUnitIo* u = io();
    if (!d || !hasStation()) return;
    if (code >= 1101 && code <= 1104) {
        if (u) u->setSelector(uint32_t(mStation), false, true);
        d->mErrorCancelled[kEntry] = true;
    } else if ((code >= 2101 && code <= 2104) || (code >= 2201 && code <= 2204) || (code >= 2301 && code <= 2304)) {
        if (u) u->stopHopper(uint32_t(mStation), true);
        d->mErrorCancelled[kHopper] = true;
    }
}

// ---- the attendant call ----

void cQdUnitSatelliteManager::stepAttendant() {
    // Runs one state per call, so a change made by a handler takes effect on the next call.
    switch (mAttendantState) {
    case 0: mAttendantState = 1; break;
    case 1: stepAttendantIdle(); break;
    case 2: stepAttendantShown(); break;
    case 3: stepAttendantHidden(); break;
    default: break;
    }
}

namespace {
// Limits only what is shown: an amount of 10500 appears as 9999 while the record keeps it in full.
uint16_t shownAmount(const cQdBackupDataSatellite* r, uint32_t s) {
    const uint32_t a = r ? r->mHandPay[s].amount[0] : 0;
    return uint16_t(a > 9999 ? 9999 : a);
}
} // namespace

// Waits until at least one credit clear is pending. mAttendantActive is set here and stays set
// while the call is hidden, until the payment is completed.
void cQdUnitSatelliteManager::stepAttendantIdle() {
    cQdSatelliteData* d = getData();
    if (!d || !mAttendant || !hasStation() || countPendingCreditClear() == 0) return;
    mAttendant->show(shownAmount(sat(), si()));
    d->mAttendantActive = true;
    mAttendantState = 2;
}

void cQdUnitSatelliteManager::stepAttendantShown() {
    cQdSatelliteData* d = getData();
    if (!d || !mAttendant) return;
    // Tested before the hide request, so a call that is done in the same step is completed rather
    // than put aside.
    if (mAttendant->isDone()) {
        mAttendant->hide();
        completeHandPayment();
        d->mAttendantActive = false;
        mAttendantState = 1;
    } else if (d->mAttendantHide) {
        mAttendant->hide();
        mAttendantState = 3;
    }
}

void cQdUnitSatelliteManager::stepAttendantHidden() {
    cQdSatelliteData* d = getData();
    // Shows the call again once the hide request is gone, with the amount read afresh from the
    // record.
    if (!d || !mAttendant || !hasStation() || d->mAttendantHide) return;
    mAttendant->show(shownAmount(sat(), si()));
    mAttendantState = 2;
}
