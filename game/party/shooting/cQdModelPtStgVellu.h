// A shooting enemy: the fire plant. So far it stands in for the enemy's own
// rules: made by the spawner, it leaves at once and pays nothing.
#pragma once
#include "game/party/shooting/cQdModelPtStgEnemy.h"

class cQdModelPtStgVellu : public cQdModelPtStgEnemy {
    KX_DECLARE_CLASS(cQdModelPtStgVellu, cQdModelPtStgEnemy)
public:
    cQdModelPtStgVellu() = default;
    cQdModelPtStgVellu(int32_t station, int32_t direction) : cQdModelPtStgEnemy(station, direction) { mKind = 5; }
    void start() override {
        cQdModelPtStgEnemy::start();
        leave();
    }
    KxDTI* getParentDTI() override { return &cQdModelPtStgEnemy::DTI; }

};
