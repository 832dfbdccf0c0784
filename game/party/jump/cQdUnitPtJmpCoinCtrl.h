// A station's ring of coins of the party jump game: while the switch item
// is active, 24 places inside the block ring turn with it and in step with
// it, filled from a fixed coin pattern as each place passes 60 degrees.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cQdUnitSubAreaPtJmp;
class cQdModelPtJmpCoin;

class cQdUnitPtJmpCoinCtrl : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtJmpCoinCtrl, cUnit)
public:
    static constexpr uint32_t kPlaces = 24;
    static constexpr uint32_t kTable = 48;
    static constexpr uint32_t kCoinLine = 12;
    enum State : int32_t { IDLE = 0, BUILD = 1, RUNNING = 2, CLEAR = 3 };
    // 1 a coin, 0 an empty place.
    static const uint8_t kCoinTable[kTable];

    cQdUnitPtJmpCoinCtrl() = default;
    explicit cQdUnitPtJmpCoinCtrl(int32_t station);
    void move() override;
    void kill() override;
    virtual KxDTI* getParentDTI() { return &cUnit::DTI; }

    // The first place's angle in step with the block ring's place 0.
    static float firstAngle(float blockAngle);
    // A coin's place and turn at the angle (degrees) on the station's side.
    static void placeAt(int32_t station, float radius, float angle, vector3* pos, quaternion* turn);

    cQdUnitSubAreaPtJmp* mpSubArea = nullptr;
    int32_t mStation = 0;
    uint8_t mStop = 0;
    int32_t mState = IDLE;
    float mRadius = 227.7939f;
    float mAngle[kPlaces] = {};
    int16_t mTableIndex = 23;
    int16_t mClearCount = 0;
    cQdModelPtJmpCoin* mpCoin[kPlaces] = {};

private:
    void createCoin(uint32_t place);
    void placeCoin(uint32_t place);
    void clearAll();
};
