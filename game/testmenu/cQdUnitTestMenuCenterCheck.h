// The centre's operation test: the two side LEDs cycle red, green, blue
// while the cursor rests on them, the two electromagnetic counters count
// up by 3 on request, and from it the I/O link check shows the frames
// exchanged with the I/O board and the link's errors.
#pragma once
#include "game/testmenu/cQdUnitTestMenuBase.h"

#include <cstdint>

class cQdCenterData;

class cQdUnitTestMenuCenterCheck : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuCenterCheck, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[11];
    static constexpr uint32_t kColourFrames = 15;
    static constexpr int32_t kCounterStep = 3;
    enum Led : uint32_t { LED_UPPER, LED_LOWER, LED_COUNT };

    explicit cQdUnitTestMenuCenterCheck(int32_t station = 0);

    void start() override;
    void move() override;
    // Leaving hands the side LEDs back to the centre manager, dark.
    bool canExit() override;

    uint8_t mRunning[LED_COUNT] = {};
    uint32_t mColour[LED_COUNT] = {};
    uint32_t mCountdown[LED_COUNT] = {kColourFrames, kColourFrames};

private:
    static cQdCenterData* centreData();
    static void sendLed(uint32_t led, uint32_t colour);
    void stopLedOfItem(uint32_t item);
    void startLedOfItem(uint32_t item);
    void addPulses(uint32_t node);
};

class cQdUnitTestMenuCenterCheckSerial : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuCenterCheckSerial, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[2];

    explicit cQdUnitTestMenuCenterCheckSerial(int32_t station = 0) : cQdUnitTestMenuBase(40, station) {}

    void move() override;
};
