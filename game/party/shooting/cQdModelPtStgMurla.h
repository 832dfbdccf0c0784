// A shooting enemy: the wizard. So far it stands in for the enemy's own
// rules: made by the spawner, it leaves at once and pays nothing.
#pragma once
#include "game/party/shooting/cQdModelPtStgEnemy.h"

class cQdModelPtStgMurla : public cQdModelPtStgEnemy {
    KX_DECLARE_CLASS(cQdModelPtStgMurla, cQdModelPtStgEnemy)
public:
    cQdModelPtStgMurla() = default;
    cQdModelPtStgMurla(int32_t station, int32_t direction, uint8_t again = 0) : cQdModelPtStgEnemy(station, direction), mAgain(again) { mKind = 6; }
    void start() override {
        cQdModelPtStgEnemy::start();
        leave();
    }
    KxDTI* getParentDTI() override { return &cQdModelPtStgEnemy::DTI; }

    uint8_t mAgain = 0;   // it came back after an earlier visit
};
