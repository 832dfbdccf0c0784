// The fire reach: the station's character fires bouncing fireballs at
// enemies that drop in between it and the picture of the reach symbol; a
// fireball at the picture within 15 seconds wins the reach, a touch or the
// end of the time loses it. The manager runs the presentation, refills the
// enemies and publishes the result for the reel game.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cUnitGuiEx;
class cQdGuiFireRchInstruction;
class cQdModelFireRchReelPic;
class cQdModelFireRchPlayer;
struct KxRandom;

class cQdUnitFireRchManager : public cUnit {
    KX_DECLARE_CLASS(cQdUnitFireRchManager, cUnit)
public:
    static constexpr int32_t kSlots = 11;
    static constexpr int32_t kSmallSlots = 10, kBigSlots = 4;
    static constexpr float kSmallSlotX[kSmallSlots] = {184, 200, 216, 232, 248, 264, 280, 296, 312, 328};
    static constexpr float kBigSlotX[kBigSlots] = {154, 198, 242, 286};
    static constexpr uint8_t kNoRefill = 10;
    // Weights in percent of 0, 1 or 2 enemies, by refill wave.
    static const uint8_t kSmallRefill[10][3];
    static const uint8_t kBigRefill[3][3];

    explicit cQdUnitFireRchManager(cUnit* reelPlayer = nullptr, int32_t station = 0, int32_t symbol = 0);
    ~cQdUnitFireRchManager() override;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;

    bool isFinished() const;
    void markSmallSlots(float x);
    void markBigSlots(float x);
    // The generator of formations and refills (the game's one by default).
    static KxRandom& random();

    cUnit* m_pSubArea = nullptr;
    cUnit* m_pReelPlayer = nullptr;
    cQdGuiFireRchInstruction* m_pInstruction = nullptr;
    cQdModelFireRchReelPic* m_pReelPic = nullptr;
    int32_t m_iSymbol = 0;
    cUnitGuiEx* m_pWindow = nullptr;
    int32_t m_iStation = 0;
    int32_t m_iState = 0;
    cQdModelFireRchPlayer* m_pPlayer = nullptr;
    uint8_t m_bResult = 0;
    uint8_t m_bFreeze = 0;
    uint8_t m_bCountdownShown = 0;
    uint16_t m_uFormation = 0;
    uint16_t m_uEnemyCount = 0;
    uint8_t m_uRefillStep = 0;
    uint8_t m_bSlotBusy[kSlots] = {};
    uint32_t m_uFrames = 0;
    uint8_t m_bPlaying = 0;
    uint8_t m_bTimerHeld = 0;

private:
    void spawn(bool big, uint32_t n);
    void countFrames();
    void firingPhase();
    bool stationBlocked() const;
    uint8_t mTimeUpSeen = 0;
};
