// The live data of the centre station: counter medals still to be pulsed,
// the tower-lamp owner, the centre errors, the forced party timers, the
// global tables of the JP and party registrations of all four stations and
// a few values copied from the backup records. Rebuilt from the records
// after a restart, so not persisted itself.
#pragma once
#include "engine/core/KxDTI.h"

#include <cstdint>

struct QdCenterJpEntry {
    int32_t station;   // 0-3; 4 empty
    int32_t kind;
    bool roulette;
    int32_t result;
    int32_t action;
    int32_t bonusResults[7];
};

class cQdCenterData : public KxObject {
    KX_DECLARE_CLASS(cQdCenterData, KxObject)
public:
    static constexpr uint32_t kPartyEntries = 20;
    static constexpr uint32_t kJpEntries = 16;
    static constexpr uint32_t kErrorKinds = 7;

    cQdCenterData() { clear(); }
    void createPropertyList(KxPropertyList* list) override;
    virtual void clear();

    uint16_t mJpPool[2];
    int32_t mNextWipeKind;
    uint16_t mCounterAddIn;
    uint16_t mCounterAddOut;
    bool mErrorRaised[kErrorKinds];
    bool mErrorCancelled[kErrorKinds];
    int32_t mPartyEntries[kPartyEntries];
    int8_t mPartyCount;
    int8_t mPartyTotal;
    bool mPartyFullLatch;
    QdCenterJpEntry mJpEntries[kJpEntries];
    int8_t mJpCount;
    int8_t mJpTotal;
    int32_t mOwnerStation;
    int32_t mBetSetting;
    bool mLampTest;
    float mBatteryReleaseTimer;
    float mForcedPartyTimer[4];
    bool mCounterOff;
    bool mJpStockUse;
    // The station of the JP event that has just ended.
    uint32_t mLastJpStation;
    // The stations taking part in the party the main area hands over to
    // (1 for a station in play when the event was chosen).
    uint8_t mPartyEntryMask[4];
};
