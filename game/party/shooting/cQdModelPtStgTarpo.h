// The shelled walker: it walks the floors as the small mushroom does, a
// little taller, and one fireball knocks it out of its shell's looks.
#pragma once
#include "game/party/shooting/cQdModelPtStgEnemy.h"

class cQdModelPtStgTarpo : public cQdModelPtStgWalker {
    KX_DECLARE_CLASS(cQdModelPtStgTarpo, cQdModelPtStgWalker)
public:
    // Sequence channel 0's looks: the walker's head and feet, the shell's rim.
    static constexpr uint32_t kWalkerBit = 1u << 16, kShellBit = 1u << 18;
    cQdModelPtStgTarpo() = default;
    cQdModelPtStgTarpo(int32_t station, int32_t direction);
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;
    void hit(int32_t damage, int32_t knockFlag) override;
    void setDirection(int32_t direction) override;
    void moveState1() override;
    void moveState2() override { turnStep(60.0f); }
    void moveState4() override { fallStep(0.6f); }
    void moveState7() override;
    bool rewardsShown() override;
    KxDTI* getParentDTI() override { return &cQdModelPtStgEnemy::DTI; }

    int32_t mMedalValue = 0;
    cQdUnitPtStgGetItem* mGetItem = nullptr;
};
