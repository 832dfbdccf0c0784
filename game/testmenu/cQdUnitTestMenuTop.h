// The menus at the top of a station's test mode: the top menu that the
// test/decide button opens, the credit clear, and (from station 0's top
// menu only) the centre test top from which the centre's menus open.
#pragma once
#include "game/testmenu/cQdUnitTestMenuBase.h"

#include <cstdint>

class cQdUnitTestMenuTop : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuTop, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItemsStation0[6];
    static const QdTestMenuItem kItemsStation[5];
    // BET and start held together on the return item this long show the
    // hidden items.
    static constexpr uint32_t kShowAllFrames = 150;
    // The product title of row 27, a setting: its three pieces.
    static const char* const kProductTitle[3];

    explicit cQdUnitTestMenuTop(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void start() override;
    void move() override;

    const QdTestMenuItem* mpItems = nullptr;
    uint32_t mHoldCount = 0;
    uint8_t mShowAll = 0;
    uint8_t mExitPending = 0;

private:
    void decide(int32_t action);
};

class cQdUnitTestMenuCreditClear : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuCreditClear, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[3];

    explicit cQdUnitTestMenuCreditClear(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void move() override;

    // What the last clear of this visit took.
    uint32_t mCleared = 0;
};

class cQdUnitTestMenuCenter : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuCenter, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[7];

    explicit cQdUnitTestMenuCenter(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void move() override;
};
