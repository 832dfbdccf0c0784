// A shooting enemy: the turtle. So far it stands in for the enemy's own
// rules: made by the spawner, it leaves at once and pays nothing.
#pragma once
#include "game/party/shooting/cQdModelPtStgEnemy.h"

class cQdModelPtStgTarpo : public cQdModelPtStgEnemy {
    KX_DECLARE_CLASS(cQdModelPtStgTarpo, cQdModelPtStgEnemy)
public:
    cQdModelPtStgTarpo() = default;
    cQdModelPtStgTarpo(int32_t station, int32_t direction) : cQdModelPtStgEnemy(station, direction) { mKind = 3; }
    void start() override {
        cQdModelPtStgEnemy::start();
        leave();
    }
    KxDTI* getParentDTI() override { return &cQdModelPtStgEnemy::DTI; }

};
