// A station's side of the party jump game's enemy waves: when the centre
// announces danger it shows the warning over a darkened screen and reports
// back when both are done; when the centre calls for an enemy it draws the
// kind from the game's generator and creates it for the station.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cUnitGuiEx;
class cQdUnitSubAreaPtJmp;
class cQdUnitPtJmpFade;
class cQdModelPtJmpEnemy;

// The warning message: "begin", four plays of "loop", then "end".
class cQdUnitPtJmpDangerMes : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtJmpDangerMes, cUnit)
public:
    cQdUnitPtJmpDangerMes() = default;
    explicit cQdUnitPtJmpDangerMes(int32_t station) : mStation(station) {}
    void move() override;
    void kill() override;
    virtual KxDTI* getParentDTI() { return &cUnit::DTI; }
    // A new warning (the spawner's request).
    void restart() {
        mDone = 0;
        mState = 1;
        mLoopCount = 0;
    }

    int32_t mStation = 0;
    int32_t mState = 0;
    uint8_t mDone = 1;
    int16_t mLoopCount = 0;
    cUnitGuiEx* mpGui = nullptr;
};

class cQdUnitPtJmpEnemyCtrl : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtJmpEnemyCtrl, cUnit)
public:
    enum State : int32_t { WAITING = 0, WARN = 1, WARNING = 2, SPAWN = 3 };
    cQdUnitPtJmpEnemyCtrl() = default;
    explicit cQdUnitPtJmpEnemyCtrl(int32_t station);
    void start() override;
    void move() override;
    void kill() override;
    virtual KxDTI* getParentDTI() { return &cUnit::DTI; }

    // The enemy kind of a draw r, taken modulo 100, or modulo 85 without the
    // searching bolter.
    static int32_t kindOf(uint32_t r, bool excludeSearch);
    // A new enemy of the kind for the station; null for no such kind.
    static cQdModelPtJmpEnemy* makeEnemy(int32_t kind, int32_t station);

    cQdUnitSubAreaPtJmp* mpSubArea = nullptr;
    int32_t mStation = 0;
    int32_t mState = WAITING;
    cQdUnitPtJmpDangerMes* mpDangerMes = nullptr;
    cQdUnitPtJmpFade* mpFade = nullptr;
    uint8_t mExcludeSearch = 0;

private:
    void spawn();
    void releaseFade();
};
