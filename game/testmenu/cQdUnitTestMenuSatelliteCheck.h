// A satellite station's operation test: the menu with the speaker test,
// and its three pages: the live state of every input line, the button
// lamps one by one under the cursor, and the coin selector and hopper with
// their counts (driven by the station's manager from the flags the page
// sets in the station's data).
#pragma once
#include "game/testmenu/cQdUnitTestMenuBase.h"

#include <cstdint>

class cQdUnitTestMenuSatelliteCheck : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuSatelliteCheck, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[6];
    // The station's speaker test sound: bank 0, request 10.
    static constexpr uint32_t kTestBank = 0;
    static constexpr int32_t kTestRequest = 10;

    explicit cQdUnitTestMenuSatelliteCheck(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void createPropertyList(KxPropertyList* list) override;
    void move() override;

    uint8_t m_bSpeakerTest = 0;
};

class cQdUnitTestMenuSatelliteCheckInput : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuSatelliteCheckInput, cQdUnitTestMenuBase)
public:
    explicit cQdUnitTestMenuSatelliteCheckInput(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void move() override;
};

class cQdUnitTestMenuSatelliteCheckLamp : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuSatelliteCheckLamp, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[6];

    explicit cQdUnitTestMenuSatelliteCheckLamp(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    // Every lamp the page may have lit goes off before it is left.
    bool canExit() override;
    void lampOffAtCursor() { setLampAtCursor(0); }
    void lampOnAtCursor() { setLampAtCursor(1); }

    uint8_t m_bStartLamp = 0;
    uint8_t m_bBetLamp = 0;
    uint8_t m_bPayoutLamp = 0;

private:
    void setLampAtCursor(int32_t value);
};

class cQdUnitTestMenuSatelliteCheckMedal : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuSatelliteCheckMedal, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[11];

    explicit cQdUnitTestMenuSatelliteCheckMedal(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void move() override;
};
