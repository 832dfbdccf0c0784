// The happy show's jackpot display for the JP station and kind: the banner
// of the winner's character and the medal count, two windows of the
// centre screen. State 1 starts it; the banner's begin plays to its end,
// then its loop, then the medal count's begin and loop, and the done byte
// tells the area it has finished.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cUnitGuiEx;

class cQdUnitJpHappyGetJp : public cUnit {
    KX_DECLARE_CLASS(cQdUnitJpHappyGetJp, cUnit)
public:
    static constexpr uint32_t kViewBits = 0x20000;   // in the unit flags: view 1
    static constexpr uint32_t kView = kViewBits >> cUnit::FLAG_VIEW_SHIFT;

    cQdUnitJpHappyGetJp() = default;
    cQdUnitJpHappyGetJp(int32_t station, uint32_t kind) : mStation(station), mKind(kind) {}
    void start() override;
    void move() override;
    virtual KxDTI* getParentDTI() { return &cUnit::DTI; }
    void kill() override;
    // The banner's animation: begin or loop of the station's character, M or P.
    static const char* bannerAnim(uint32_t kind, int32_t station, bool loop);

    int32_t mStation = 0;
    uint32_t mKind = 0;
    uint32_t mState = 0;
    uint8_t mDone = 0;
    cUnitGuiEx* mBannerGui = nullptr;
    cUnitGuiEx* mMedalGui = nullptr;

private:
    int32_t payout() const;
};
