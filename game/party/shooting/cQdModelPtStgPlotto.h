// A shooting enemy: the winged turtle. So far it stands in for the enemy's own
// rules: made by the spawner, it leaves at once and pays nothing.
#pragma once
#include "game/party/shooting/cQdModelPtStgEnemy.h"

class cQdModelPtStgPlotto : public cQdModelPtStgEnemy {
    KX_DECLARE_CLASS(cQdModelPtStgPlotto, cQdModelPtStgEnemy)
public:
    cQdModelPtStgPlotto() = default;
    cQdModelPtStgPlotto(int32_t station, int32_t direction) : cQdModelPtStgEnemy(station, direction) { mKind = 2; }
    void start() override {
        cQdModelPtStgEnemy::start();
        leave();
    }
    KxDTI* getParentDTI() override { return &cQdModelPtStgEnemy::DTI; }

};
