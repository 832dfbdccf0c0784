// The result board of a JP step game with at least one pair: it lists the
// items won and pays them one kind after the other (medals onto the medal
// notice and the credit, JP steps, direct JPs), marking each payment in the
// sub-area in the frame it pays.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cUnitGuiEx;
class cQdUnitSubAreaJpStep;

class cQdUnitJpStepResult : public cUnit {
    KX_DECLARE_CLASS(cQdUnitJpStepResult, cUnit)
public:
    static constexpr int32_t kItems = 9;
    static constexpr int32_t kPlaces = 6;
    static constexpr float kPlaceX[kPlaces] = {344, 480, 616, 344, 480, 616};
    static constexpr float kPlaceY[kPlaces] = {220, 220, 220, 380, 380, 380};

    cQdUnitJpStepResult() = default;
    explicit cQdUnitJpStepResult(int32_t station) : mStation(station) {}
    ~cQdUnitJpStepResult() override;
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;
    bool isDone() const { return mDone != 0; }
    void setItemDisplay(int32_t item);
    // The item (0-8) of a kind's pair, -1 for a kind the board does not list.
    static int32_t itemOfKind(int32_t kind);

    int32_t mStation = 0;
    int32_t mState = 0;
    uint8_t mDone = 0, mDirectM = 0, mDirectP = 0;
    float mTimer = 0.0f;
    int32_t mCounts[kItems] = {};
    int32_t mMedalTotal = 0;
    int32_t mStepsShown = 0;
    int32_t mShownItems = 0;   // items given a place on the board
    cUnitGuiEx* mpBoard = nullptr;
    cUnitGuiEx* mpItems[kItems] = {};
    cQdUnitSubAreaJpStep* mpSub = nullptr;

private:
    bool noticeOpen() const;
    void closeShownNotice() const;
    bool takeMedalPair();
};
