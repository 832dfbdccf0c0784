// Small station-screen presentations that run in step with a notice: the
// notice calls them as its phases begin, loop and end, and waits for them
// before it moves on. The countdown counts whole seconds down; the JP key
// item shows the keys a chance game won with their number.
#pragma once
#include "game/cabinet/cQdUnitSatelliteObject.h"

#include <cstdint>

class cUnitGuiEx;

class cQdUnitStSyncItem : public cQdUnitSatelliteObject {
    KX_DECLARE_CLASS(cQdUnitStSyncItem, cQdUnitSatelliteObject)
public:
    void createPropertyList(KxPropertyList* list) override;
    KxDTI* getParentDTI() override;

    virtual bool isBusy() = 0;
    virtual void setNumber(int32_t n) = 0;
    virtual void onNoticeBegin() = 0;
    virtual void onNoticeLoop() = 0;
    virtual void onNoticeEnd() = 0;
    virtual void onNoticeFinish() = 0;

protected:
    cQdUnitStSyncItem() = default;
};

class cQdUnitStSyncItemCountDown : public cQdUnitStSyncItem {
    KX_DECLARE_CLASS(cQdUnitStSyncItemCountDown, cQdUnitStSyncItem)
public:
    static constexpr const char* kLayout = "QD/cmn/txt/gui/count";
    static constexpr int32_t kTickFrames = 30;

    explicit cQdUnitStSyncItemCountDown(int32_t count = 10);
    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void kill() override;
    bool isBusy() override;
    void setNumber(int32_t n) override;
    void onNoticeBegin() override {}
    void onNoticeLoop() override;
    void onNoticeEnd() override;
    void onNoticeFinish() override {}

    cUnitGuiEx* mpLayout = nullptr;
    uint8_t mRunning = 0;
    int32_t mCount = 10;
    int32_t mTickTimer = kTickFrames;

private:
    void tick();
};

class cQdUnitStSyncItemJpKey : public cQdUnitStSyncItem {
    KX_DECLARE_CLASS(cQdUnitStSyncItemJpKey, cQdUnitStSyncItem)
public:
    static constexpr const char* kItemLayout = "QD/cmn/cpt/gui/get_item";
    static constexpr const char* kEffectLayout = "QD/cmn/cpt/gui/get_item_eff";
    enum : int32_t { STATE_WAITING = 0, STATE_APPEARING = 1, STATE_SHOWN = 2, STATE_LEAVING = 3, STATE_GONE = 4 };

    cQdUnitStSyncItemJpKey() = default;
    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void kill() override;
    bool isBusy() override { return mBusy != 0; }
    void setNumber(int32_t n) override { mRequestedNumber = n; }
    void onNoticeBegin() override;
    void onNoticeLoop() override {}
    void onNoticeEnd() override { mEndRequested = 1; }
    void onNoticeFinish() override {}

    cUnitGuiEx* mpItemLayout = nullptr;
    cUnitGuiEx* mpEffectLayout = nullptr;
    int32_t mState = STATE_WAITING;
    uint8_t mBusy = 0;
    uint8_t mEndRequested = 0;
    uint8_t mKindM = 1;   // 1 an M key, 0 a P key
    int32_t mRequestedNumber = 0;
    int32_t mShownNumber = 0;
};
