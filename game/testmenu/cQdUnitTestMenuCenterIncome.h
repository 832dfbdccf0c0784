// The centre test mode's income pages: the summary of the cabinet's medal
// income (totals, the current section, the payout-rate settings, the last
// ten days) with the section-data clear, and the total, section and daily
// pages by station. Only the clear changes stored data.
#pragma once
#include "game/testmenu/cQdUnitTestMenuBase.h"

#include <cstdint>

class cQdUnitTestMenuCenterIncome : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuCenterIncome, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[6];
    static const QdTestMenuItem kConfirmItems[3];
    // mWork[kConfirmCursor] is the confirmation's cursor, mWork[kMode] the
    // page mode: 0 the menu, 1 confirming the clear.
    static constexpr uint32_t kConfirmCursor = 0;
    static constexpr uint32_t kMode = 4;

    explicit cQdUnitTestMenuCenterIncome(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void move() override;

private:
    void draw();
    void takeMenuInput();
    void takeConfirmInput();
};

class cQdUnitTestMenuCenterIncomeTotal : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuCenterIncomeTotal, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[2];

    explicit cQdUnitTestMenuCenterIncomeTotal(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void move() override;
};

class cQdUnitTestMenuCenterIncomeSection : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuCenterIncomeSection, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[2];

    explicit cQdUnitTestMenuCenterIncomeSection(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void move() override;
};

class cQdUnitTestMenuCenterIncomeDaily : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuCenterIncomeDaily, cQdUnitTestMenuBase)
public:
    static constexpr int32_t kNoDay = 99;

    explicit cQdUnitTestMenuCenterIncomeDaily(int32_t station = 0);

    // The base's start, then the list of dates, built once.
    void start() override;
    void move() override;

    // "戻る", the ten days and one more terminating record: with data on
    // all ten days the table still has its end.
    QdTestMenuItem mDayItems[12];
    int32_t mSelectedDay = kNoDay;
};
