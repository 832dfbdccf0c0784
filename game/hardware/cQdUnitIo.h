// The game's door to the cabinet I/O: every frame each station's status
// words become its 32-byte input block, and the station-level device
// commands (selector, hopper payout, button lamps) are written into the
// board protocol's node records. Station s is node s + 1.
#pragma once
#include "engine/app/cUnit.h"
#include "game/hardware/QdStationQuery.h"

#include <cstdint>

class cQdUnitQuorv2IO;

// Ten triples {press edge, level, release edge}, then two single levels;
// every byte 0 or 1.
struct QdStationInputs {
    enum : uint32_t {
        UP = 0,
        DOWN = 3,
        LEFT = 6,
        RIGHT = 9,
        BUTTON_A = 12,    // start button
        BUTTON_B = 15,    // BET button
        PAYOUT = 18,
        TEST = 21,
        ADVANCE = 24,
        CANCEL = 27,
        SATELLITE = 30,   // "調整中ＳＷ": 1 reads "ＯＦＦ"
        DOOR = 31,        // "ドアＳＷ": 1 reads "ＣＬＯＳＥ"
    };
    enum : uint32_t { EDGE = 0, LEVEL = 1, RELEASE = 2 };
    static constexpr uint32_t kSize = 32;

    uint8_t mByte[kSize] = {};

    uint8_t edge(uint32_t input) const { return mByte[input + EDGE]; }
    uint8_t level(uint32_t input) const { return mByte[input + LEVEL]; }
    uint8_t release(uint32_t input) const { return mByte[input + RELEASE]; }
};
static_assert(sizeof(QdStationInputs) == 32);

// The I/O data root of the debug view.
class cQdIoData : public KxObject {
    KX_DECLARE_CLASS(cQdIoData, KxObject)
public:
    cQdIoData() = default;
    void createPropertyList(KxPropertyList* list) override;
};

class cQdUnitIo : public cUnit {
    KX_DECLARE_CLASS(cQdUnitIo, cUnit)
public:
    static constexpr uint32_t kStationCount = 4;
    static constexpr uint32_t kSerialLine = 0;
    enum Lamp : uint32_t { LAMP_START, LAMP_BET, LAMP_PAYOUT, LAMP_COUNT };

    cQdUnitIo();
    ~cQdUnitIo() override;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void moveAfter() override {}

    // Device commands: false for a station of 4 or more.
    int32_t takeInsertedMedals(uint32_t s);
    bool requestPayout(uint32_t s, bool clear, int32_t count);
    bool stopHopper(uint32_t s, bool clear);
    bool isHopperBusy(uint32_t s) const;
    bool setSelector(uint32_t s, bool accept, bool clear);
    bool isSelectorAccepting(uint32_t s) const;
    bool setStartLamp(uint32_t s, int32_t value);
    bool setBetLamp(uint32_t s, int32_t value);
    bool setPayoutLamp(uint32_t s, int32_t value);
    bool saveAndClearLamps(uint32_t s);
    bool restoreLamps(uint32_t s);

    // Readers of the operator test mode and of the advance switch.
    uint8_t getTestUpTrigger(uint32_t s) const { return testByte(s, QdStationInputs::UP); }
    uint8_t getTestDownTrigger(uint32_t s) const { return testByte(s, QdStationInputs::DOWN); }
    uint8_t getTestRightTrigger(uint32_t s) const { return testByte(s, QdStationInputs::RIGHT); }
    uint8_t getTestLeftTrigger(uint32_t s) const { return testByte(s, QdStationInputs::LEFT); }
    uint8_t getTestATrigger(uint32_t s) const { return testByte(s, QdStationInputs::BUTTON_A); }
    uint8_t getTestAHold(uint32_t s) const { return testByte(s, QdStationInputs::BUTTON_A + 1); }
    uint8_t getTestBTrigger(uint32_t s) const { return testByte(s, QdStationInputs::BUTTON_B); }
    uint8_t getTestBHold(uint32_t s) const { return testByte(s, QdStationInputs::BUTTON_B + 1); }
    uint8_t getAdvanceTrigger(uint32_t s) const;

    // The I/O boot, before the link's first request: the hopper runs the
    // card's stations kept are asked for instead of being lost to an idle
    // line (see qdRs232C::resumeHopperRun).
    void resumeHopperRuns();

    void decodeInputs();

    cQdIoData* mpData = nullptr;
    cQdUnitQuorv2IO* mpSerial = nullptr;
    QdStationInputs mInput[kStationCount];
    int32_t mLamp[LAMP_COUNT][kStationCount] = {};
    uint8_t mLampsSaved[kStationCount] = {};
    int32_t mSavedLamp[LAMP_COUNT][kStationCount] = {};
    int32_t mResumeCount[kStationCount] = {};
    int32_t mResumeBooked[kStationCount] = {};

private:
    void passResumedRuns();
    uint8_t testByte(uint32_t s, uint32_t byte) const;
    bool setLamp(uint32_t s, uint32_t lamp, int32_t value);
};
