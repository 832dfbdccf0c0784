// The jackpot games' per-station texts: the wait message, and the count,
// start and finish texts of a lottery or bonus game. Their owners write a
// request with the busy byte and poll it.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

class cQdGuiJpCmnWaitMes : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiJpCmnWaitMes, cUnitGuiEx)
public:
    explicit cQdGuiJpCmnWaitMes(int32_t station = 0) : mStation(station) {}
    void start() override;
    void move() override;
    // Done by the owner: the shown byte is the owner's.
    void show() {
        if (mShown) return;
        mShown = 1;
        mRequest = 1;
    }
    void hide() {
        mShown = 0;
        mRequest = 2;
    }

    int32_t mStation = 0;
    int32_t mRequest = 0;   // 1 show, 2 hide
    uint8_t mShown = 0;
};

class cQdUnitJpCmnMes : public cUnit {
    KX_DECLARE_CLASS(cQdUnitJpCmnMes, cUnit)
public:
    enum : int32_t { REQ_COUNT = 1, REQ_START = 4, REQ_FINISH = 7 };
    explicit cQdUnitJpCmnMes(int32_t station = 0) : mStation(station) { setBits(FLAG_DRAW, false); }
    void start() override;
    void move() override;
    void kill() override;
    bool request(int32_t state) {
        if (mBusy) return false;
        mBusy = 1;
        mState = state;
        return true;
    }
    bool requestCount() { return request(REQ_COUNT); }
    bool requestStart() { return request(REQ_START); }
    bool requestFinish() { return request(REQ_FINISH); }
    bool isBusy() const { return mBusy; }

    int32_t mStation = 0;
    int32_t mState = 0;
    uint8_t mBusy = 0;
    uint8_t mSoundOn = 1;
    float mTimer = 0.0f;
    int16_t mCount = 0;
    cUnitGuiEx* mpCountGui = nullptr;
    cUnitGuiEx* mpStartGui = nullptr;

private:
    void sound(uint32_t bank, int32_t no) const;
    void begin(cUnitGuiEx* gui, const char* name);
    static void finish(cUnitGuiEx* gui);
};
