// The cabinet's error units: the centre's and one per station. Each keeps
// the list of its raised (code, sub-code) errors, shows the first in its
// error dialog, sounds the alarm every 10 seconds while errors are up and
// lets an operator cancel an error with a station's cancel switch. The
// station unit also watches the station's satellite and door switches.
#pragma once
#include "engine/core/KxArray.h"
#include "game/shell/cHvtUnitError.h"

#include <cstdint>

class QdErrorEntry : public KxObject {
    KX_DECLARE_CLASS(QdErrorEntry, KxObject)
public:
    QdErrorEntry() = default;
    QdErrorEntry(uint32_t code, uint32_t subCode) : mCode(code), mSubCode(subCode) {}

    uint32_t mCode = 0;      // at most 9999
    uint32_t mSubCode = 0;   // below 100
};

// The raised errors in raising order; owns its entries.
class QdErrorList {
public:
    static constexpr uint32_t kMaxCode = 9999;
    static constexpr uint32_t kSubCodeLimit = 100;

    QdErrorList();
    QdErrorList(const QdErrorList&) = delete;
    QdErrorList& operator=(const QdErrorList&) = delete;

    bool contains(uint32_t code, uint32_t subCode) const;
    // False for a pair already listed (or no room); else appended.
    bool add(uint32_t code, uint32_t subCode);
    // Removes and deletes the first entry of the pair; false when none.
    bool remove(uint32_t code, uint32_t subCode);
    uint32_t count() const { return mEntries.getLength(); }
    const QdErrorEntry* at(uint32_t index) const;
    const QdErrorEntry* first() const { return at(0); }

    KxArray mEntries;
};

class cQdUnitErrorSatellite : public cHvtUnitError {
    KX_DECLARE_CLASS(cQdUnitErrorSatellite, cHvtUnitError)
public:
    static constexpr uint32_t kSwitchOffCode = 9801;   // + station
    static constexpr uint32_t kDoorOpenCode = 9901;    // + station
    static constexpr int64_t kAlarmSeconds = 10;

    explicit cQdUnitErrorSatellite(int32_t station = 0);

    void move() override;
    // The slot after kill, which the station manager forwards to.
    virtual void forward(uintptr_t) {}

    // Refused (false) for a code above 9999 or a sub-code of 100 or more.
    // Every accepted raise writes a message-log record, a duplicate too.
    bool raise(uint32_t code, uint32_t subCode);
    bool addError(uint32_t code, uint32_t subCode);
    bool removeError(uint32_t code, uint32_t subCode);
    // removeError; the dialog is redrawn when it removed an entry.
    bool clear(uint32_t code, uint32_t subCode);

    bool isActive() const { return mActive; }
    bool isSwitchOff() const { return mSwitchOff; }
    bool isDoorOpen() const { return mDoorOpen; }
    uint32_t getErrorCount() const { return mErrors.count(); }
    const QdErrorEntry* getError(uint32_t index) const { return mErrors.at(index); }

    int32_t mStation = 0;
    QdErrorList mErrors;
    bool mNewError = false;
    bool mActive = false;
    bool mRefresh = false;
    bool mHiddenForTest = false;
    bool mSwitchOff = false;
    bool mSuppressed = false;
    bool mDoorOpen = false;
    bool mAlarmOn = false;
    int64_t mNextAlarm = 0;   // wall-clock seconds

private:
    uint32_t si() const { return uint32_t(mStation) & 3; }
};

class cQdUnitErrorCenter : public cHvtUnitError {
    KX_DECLARE_CLASS(cQdUnitErrorCenter, cHvtUnitError)
public:
    cQdUnitErrorCenter();

    void move() override;
    // The slot after kill, which the centre manager forwards to.
    virtual void forward(uintptr_t) {}

    // False when the pair is listed (or the code or sub-code is out of
    // range); else appended. The caller sets mNewError and writes the
    // message-log record.
    bool addError(uint32_t code, uint32_t subCode);
    bool removeError(uint32_t code, uint32_t subCode);
    // removeError; the dialog is redrawn when it removed an entry.
    bool clear(uint32_t code, uint32_t subCode);

    bool isActive() const { return mActive; }
    uint32_t getErrorCount() const { return mErrors.count(); }
    const QdErrorEntry* getError(uint32_t index) const { return mErrors.at(index); }

    QdErrorList mErrors;
    bool mNewError = false;
    bool mActive = false;
    bool mRefresh = false;
    bool mSuppressed = false;
    bool mAlarmOn = false;
    int64_t mNextAlarm = 0;   // wall-clock seconds
};
