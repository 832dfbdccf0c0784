// The live control record of one player station: what it accepts, the soft
// meters of the current frame, the values last shown on its cockpit, its
// error flags, the test-mode medal counters and the attendant flags. Not
// persisted: what survives a power cut is in the satellite backup record.
#pragma once
#include "engine/core/KxDTI.h"

#include <cstdint>

class cQdSatelliteData : public KxObject {
    KX_DECLARE_CLASS(cQdSatelliteData, KxObject)
public:
    cQdSatelliteData() { clear(); }
    void createPropertyList(KxPropertyList* list) override;
    virtual void clear();

    bool mBetAccept;
    bool mSelectorAccept;
    int32_t mTelopMessage;
    uint8_t mTelopState;
    float mTelopTimer;
    uint32_t mTelopEnable;   // a bool in a 32-bit slot
    int32_t mTowerLampRequest;
    bool mErrorRaised[6];      // 1 hopper, 2 entry
    bool mErrorCancelled[6];
    uint16_t mLastPayoutSet;
    float mHopperCheckTime;
    int32_t mErrorLampRed;
    int32_t mErrorLampBlue;
    int32_t mErrorLampPayout;
    uint8_t mRepeatBet;
    bool mPayoutStop;
    bool mPayoutAcceptMode;
    uint16_t mSoftIn;
    uint16_t mSoftWin;
    uint16_t mSoftInDoubleUp;
    uint16_t mSoftWinDoubleUp;
    uint16_t mCounterIn;
    uint16_t mCounterWin;
    uint16_t mCreditShown;
    uint16_t mPayoutShown;
    bool mTestSelectorAccept;
    bool mTestHopperAccept;
    uint16_t mTestSelectorCount;
    uint16_t mTestHopperCount;
    bool mTestHopperErrorCancel;
    float mMinuteTimer;
    uint8_t mBetDelay;
    bool mJpShownChanged;
    uint8_t mJpShownCount;
    bool mAttendantActive;
    bool mAttendantHide;
    // The pay steps of the station's running award whose wins this life has
    // put in the soft meters: a reel game restored in the same life (after
    // an event took the station away) books none of them again; after a
    // restart (0) the steps paid before it are booked once more.
    uint8_t mWinStepsMetered;
    // A chance game holds the station's screen; its last game made no pair.
    uint8_t mInSubGame;
    bool mNoPair;
};
