// The centre test mode's histories: the history menu with the cabinet's
// jackpot-draw totals and power-on counts, the error and warning histories
// of the centre and of each satellite (the newest of each, then ten pages
// of ten), and the jackpot histories of today and the last ten days, for
// the cabinet and by satellite. They only read.
#pragma once
#include "game/testmenu/cQdUnitTestMenuBase.h"

#include <cstdint>

class cQdUnitTestMenuCenterHistory : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuCenterHistory, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[4];

    explicit cQdUnitTestMenuCenterHistory(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void move() override;
};

class cQdUnitTestMenuCenterHistoryError : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuCenterHistoryError, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[7];

    explicit cQdUnitTestMenuCenterHistoryError(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void move() override;
};

class cQdUnitTestMenuCenterHistoryCenterError : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuCenterHistoryCenterError, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[4];

    explicit cQdUnitTestMenuCenterHistoryCenterError(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void move() override;

    int32_t mPage = 0;
};

class cQdUnitTestMenuCenterHistorySatelliteError : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuCenterHistorySatelliteError, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[4];

    explicit cQdUnitTestMenuCenterHistorySatelliteError(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void move() override;

    int32_t mSatellite = 0;
    int32_t mPage = 0;
};

class cQdUnitTestMenuCenterHistoryJackpot : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuCenterHistoryJackpot, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[4];

    explicit cQdUnitTestMenuCenterHistoryJackpot(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void move() override;
};

class cQdUnitTestMenuCenterHistoryJackpotDetail : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuCenterHistoryJackpotDetail, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[2];
    static constexpr int32_t kNoKind = -1;

    explicit cQdUnitTestMenuCenterHistoryJackpotDetail(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void move() override;

    // 0 the RENZIL JP challenge, 1 the VESNA one; a page made by class
    // name has none and prints no values.
    int32_t mJpKind = kNoKind;
};

namespace qdmenu {
// The ten lines of an error page: entries page x 10 to page x 10 + 9 of a
// message-log list, the columns shifted right by shift; a missing entry
// leaves its line empty. Also the page line and the heads.
void printErrorPage(cQdUnitTestMenuBase& menu, uint32_t kind, int64_t page, uint32_t shift);
// The page after "ページ送り" (action 1) or "ページ戻し" (action 2) of ten.
int64_t stepErrorPage(int64_t page, int32_t action);
constexpr uint32_t kErrorPages = 10;
} // namespace qdmenu
