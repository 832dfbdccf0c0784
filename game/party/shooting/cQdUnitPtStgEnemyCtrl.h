// A station's enemy spawner of the shooting game: at each new second of
// the game clock it creates the enemies its mode's time table asks for,
// at positions, lanes and groups picked by weight among the free ones
// (each spawn marks its place at once; the marks are cleared after the
// second's pass).
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cQdUnitSubAreaPtStg;
class cQdModelPtStgEnemy;

class cQdUnitPtStgEnemyCtrl : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtStgEnemyCtrl, cUnit)
public:
    enum Column : uint32_t {
        COL_WIZARD = 0, COL_GRUMB, COL_GRUMB_ON_BOMB, COL_TARPO, COL_TARPO_ON_BOMB, COL_PLOTTO, COL_BOMB,
        COL_BOLTER_L, COL_BOLTER_R, COL_BIG_BOLTER_L, COL_BIG_BOLTER_R, COL_PLANT_L, COL_PLANT_R, kColumns
    };
    static constexpr uint32_t kMaxSeconds = 60;
    // The table's row of a mode and pattern (0 outside the row).
    static uint8_t tableEntry(uint32_t mode, uint32_t pattern, uint32_t column, uint32_t second);
    static uint32_t rowLength(uint32_t mode);
    static uint32_t period(uint32_t mode);
    // The row index of the elapsed seconds: whole seconds, wrapped at the
    // period once the repeat flag is set, and always inside the row.
    static uint32_t rowIndex(float elapsed, bool repeat, uint32_t mode);

    explicit cQdUnitPtStgEnemyCtrl(int32_t station = 0, int32_t pattern = 0);
    void start() override;
    void move() override;
    void sync() override;
    virtual KxDTI* getParentDTI() { return &cUnit::DTI; }

    void spawnRowParty(uint32_t second) { spawnRow(0, second); }
    void spawnRowJackpot(uint32_t second) { spawnRow(1, second); }
    void spawnRowJackpotBonus(uint32_t second) { spawnRow(2, second); }
    void spawnGrumb();
    void spawnGrumbOnFuzebo();
    void spawnTarpo();
    void spawnTarpoOnFuzebo();
    void spawnPlotto();
    void spawnFuzebo();
    void spawnDekagrumb();
    void spawnVellu(uint32_t position);
    void spawnMurla(uint8_t again);

    int32_t mStation = 0;
    cQdUnitSubAreaPtStg* mSubArea = nullptr;
    cQdModelPtStgEnemy* mMurla = nullptr;
    uint8_t mMurlaRequested = 0;
    int32_t mLastSecond = 60;
    uint16_t mBigGrumbCount = 0;
    float mCentreX = 0.0f;
    int8_t mPattern = 0;
    // Weights (percent) and thresholds: A-E ground positions of the
    // Grumb, Tarpo, Plotto, bomb and big Grumb; F, G bolter lanes from -x
    // and +x; H, I big bolter groups from -x and +x.
    float mGroundWeights[5][4] = {};
    uint32_t mGroundThresholds[5][4] = {};
    float mLaneWeights[2][9] = {};
    uint32_t mLaneThresholds[2][9] = {};
    float mGroupWeights[2][3] = {};
    uint32_t mGroupThresholds[2][3] = {};

private:
    enum GroundKind : uint32_t { G_GRUMB = 0, G_TARPO, G_PLOTTO, G_BOMB, G_BIG_GRUMB };
    void spawnRow(uint32_t mode, uint32_t second);
    // A free ground position by weight (4 picks), or -1.
    int32_t pickGround(GroundKind kind);
    void spawnGroundAt(GroundKind kind, int32_t p);
    void spawnGround(GroundKind kind);
    void spawnOnBomb(GroundKind kind);
    void spawnBolter(bool fromRight, uint8_t serial);
    void spawnBigBolter(bool fromRight, uint8_t serial);
    uint32_t mode() const;
};
