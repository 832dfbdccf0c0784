// The damage flashes of a station's shooting field: four schedule players
// that make a lit bomb flash with the damage material, and one for the
// wizard's flash. A model borrows a player and gives it back.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class uScheduler;
class uMaterialControl;
class uBaseModel;

class cQdUnitPtStgScheduler : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtStgScheduler, cUnit)
public:
    static constexpr uint32_t kBombFlashes = 4;
    struct Slot {
        uScheduler* player = nullptr;
        uMaterialControl* control = nullptr;
        uint8_t found = 0;
        uBaseModel* model = nullptr;
    };
    explicit cQdUnitPtStgScheduler(int32_t station = 0) : mStation(station) {}
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;
    virtual KxDTI* getParentDTI() { return &cUnit::DTI; }

    void assignFlash(uBaseModel* model);
    void releaseFlash(uBaseModel* model);
    bool isFlashAssigned(const uBaseModel* model) const;
    void assignEnemyFlash(uBaseModel* model);

    int32_t mStation = 0;
    Slot mBomb[kBombFlashes];
    Slot mEnemy;
    uint32_t mViewMask = 0;

private:
    void give(Slot& slot, uBaseModel* model);
    void resolve(Slot& slot);
};
