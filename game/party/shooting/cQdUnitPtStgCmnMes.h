// A station's shooting messages: the count-down (three beeps), the start
// and the finish, on two layouts of the station's view. The sub-area asks
// for one by writing its request state with busy set; the unit clears
// busy when the message is over.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cUnitGuiEx;

class cQdUnitPtStgCmnMes : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtStgCmnMes, cUnit)
public:
    explicit cQdUnitPtStgCmnMes(int32_t station = 0) : mStation(station) {}
    void start() override;
    void move() override;
    void kill() override;
    virtual KxDTI* getParentDTI() { return &cUnit::DTI; }

    int32_t mStation = 0;
    int32_t mRequest = 0;   // 1 count-down, 4 start, 7 finish; the follow-up states between
    uint8_t mBusy = 0;
    uint8_t mSoundOn = 1;
    float mTimer = 0.0f;
    int16_t mCount = 0;
    cUnitGuiEx* mCountGui = nullptr;
    cUnitGuiEx* mStartEndGui = nullptr;
    float mEdgeOffset = 60.0f;
    int32_t mShown = 0;   // the last message asked for

private:
    void over(cUnitGuiEx* gui, bool stop);
    bool second();
};
