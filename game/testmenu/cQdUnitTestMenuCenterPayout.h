// The centre's payout pages: the overview of the stations' rates, the JP
// amounts and the morning service; the new payout rates with the wave
// settings; the RENZIL jackpot's amounts and its reset.
#pragma once
#include "game/testmenu/cQdUnitTestMenuBase.h"

#include <cstdint>

class cQdUnitTestMenuCenterPayout : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuCenterPayout, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItemsOn[9];
    static const QdTestMenuItem kItemsOff[9];

    explicit cQdUnitTestMenuCenterPayout(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void move() override;

    static const char* morningRateText(int32_t code);
    static const char* morningBetsText(int32_t code);
    static int32_t nextMorningRate(int32_t code);
    static int32_t nextMorningBets(int32_t code);
    // The guide level of a rate in percent and its bets.
    static const char* guideText(int32_t percent, int32_t bets);
    // The amounts the overview shows for the stored codes; a code outside
    // its table shows what the payout plays for it.
    static int32_t jpInitialAmount(int32_t code, uint32_t kind);
    static int32_t jpMaxAmount(int32_t code);
};

class cQdUnitTestMenuCenterPayoutChange : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuCenterPayoutChange, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[15];
    static const QdTestMenuItem kConfirm[3];
    static constexpr uint32_t kMinRate = 70;
    static constexpr uint32_t kMaxRate = 100;

    explicit cQdUnitTestMenuCenterPayoutChange(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void start() override;
    void move() override;

    static const char* waveRateText(int32_t code);
    static const char* waveBetsText(int32_t code);
    static int32_t nextWaveRate(int32_t code);
    static int32_t nextWaveBets(int32_t code);

    uint32_t m_nNewRate[4] = {};
    uint32_t& confirmCursor() { return mWork[0]; }
    uint32_t& mode() { return mWork[4]; }

private:
    uint32_t editedStation() const;
};

class cQdUnitTestMenuCenterJackpotChange : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuCenterJackpotChange, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[10];
    static const QdTestMenuItem kConfirm[3];

    explicit cQdUnitTestMenuCenterJackpotChange(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void move() override;

    static const char* initialText(int32_t code);
    static const char* maxText(int32_t code);
    static int32_t nextInitial(int32_t code);
    static int32_t nextMax(int32_t code);

    uint32_t& confirmCursor() { return mWork[0]; }
    uint32_t& mode() { return mWork[4]; }
};
