// A shooting enemy: the small mushroom enemy. So far it stands in for the enemy's own
// rules: made by the spawner, it leaves at once and pays nothing.
#pragma once
#include "game/party/shooting/cQdModelPtStgEnemy.h"

class cQdModelPtStgGrumb : public cQdModelPtStgEnemy {
    KX_DECLARE_CLASS(cQdModelPtStgGrumb, cQdModelPtStgEnemy)
public:
    cQdModelPtStgGrumb() = default;
    cQdModelPtStgGrumb(int32_t station, int32_t direction) : cQdModelPtStgEnemy(station, direction) { mKind = 0; }
    void start() override {
        cQdModelPtStgEnemy::start();
        leave();
    }
    KxDTI* getParentDTI() override { return &cQdModelPtStgEnemy::DTI; }

};
