// A satellite station's histories in its test mode: the summary page with
// the newest entry of each history, and the pages of its error and warning
// history (ten pages of ten from the message log), its medal WIN and game
// histories, its jackpot draws and its attendant-pay and credit-clear
// history; and the station's income page. They only read.
#pragma once
#include "game/testmenu/cQdUnitTestMenuBase.h"

#include <cstdint>

class cQdUnitTestMenuSatelliteHistory : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuSatelliteHistory, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[7];

    explicit cQdUnitTestMenuSatelliteHistory(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void move() override;
};

class cQdUnitTestMenuSatelliteHistoryError : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuSatelliteHistoryError, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[4];

    explicit cQdUnitTestMenuSatelliteHistoryError(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void move() override;

    uint32_t mPage = 0;
};

class cQdUnitTestMenuSatelliteHistoryMedal : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuSatelliteHistoryMedal, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[2];

    explicit cQdUnitTestMenuSatelliteHistoryMedal(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void move() override;
};

class cQdUnitTestMenuSatelliteHistoryPhase : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuSatelliteHistoryPhase, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[2];

    explicit cQdUnitTestMenuSatelliteHistoryPhase(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void move() override;
};

class cQdUnitTestMenuSatelliteHistoryJackpot : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuSatelliteHistoryJackpot, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[2];

    explicit cQdUnitTestMenuSatelliteHistoryJackpot(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void move() override;
};

class cQdUnitTestMenuSatelliteHistoryCreditClear : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuSatelliteHistoryCreditClear, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[2];

    explicit cQdUnitTestMenuSatelliteHistoryCreditClear(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void move() override;
};

class cQdUnitTestMenuSatelliteIncome : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuSatelliteIncome, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[2];

    explicit cQdUnitTestMenuSatelliteIncome(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void move() override;
};

namespace qdmenu {
// The texts of a JP kind, a JP draw result and a credit-clear kind as the
// histories store them; "不明" for any value without a name.
const char* jpKindText(int32_t kind);
const char* jpResultText(int32_t kind, int32_t result);
const char* creditClearKindText(int32_t kind);
} // namespace qdmenu
