// The three jackpot areas: the jackpot lottery (area code 2), the jackpot
// bonus (3) and the jackpot happy pay-out show (4, on the centre only),
// with the stations' sub-area of the jackpot. So far each takes the
// jackpot's registrations and returns to the area it interrupted.
#pragma once
#include "game/shell/QdEventArea.h"
#include "game/shell/QdPlainSubArea.h"

class cQdUnitJackpotBgManager;
class cQdUnitPtStgCenterCtrl;

QD_PLAIN_SUBAREA(cQdUnitSubAreaJpLot)

class cQdAreaJackpot : public QdEventArea {
    KX_DECLARE_CLASS(cQdAreaJackpot, cQdAreaBase)
public:
    static constexpr uint32_t kStationCode = 15;

    cQdAreaJackpot() : QdEventArea(kStationCode) {}
    cQdUnitSubAreaBase* createSubArea(uint32_t station, uint32_t code) override;
    cQdUnitSubAreaBase* restoreSubArea(uint32_t station, uint32_t code, const uint8_t* bytes) override;
    // Codes 3 and 4 switch to the bonus or the happy area; the lottery is
    // not returned to, so its record is not saved.
    bool requestAreaChange(uint32_t code) override;

    // What the shooting game of its stations reads (game mode 1).
    cQdUnitJackpotBgManager* mpBgManager = nullptr;
    cQdUnitPtStgCenterCtrl* mpShootingCtrl = nullptr;
};

class cQdAreaJackpotBonus : public QdEventArea {
    KX_DECLARE_CLASS(cQdAreaJackpotBonus, cQdAreaBase)
public:
    cQdAreaJackpotBonus() : QdEventArea(cQdAreaJackpot::kStationCode) {}
    cQdUnitSubAreaBase* createSubArea(uint32_t station, uint32_t code) override;
    cQdUnitSubAreaBase* restoreSubArea(uint32_t station, uint32_t code, const uint8_t* bytes) override;

    // What the shooting game of its stations reads (game mode 2).
    cQdUnitJackpotBgManager* mpBgManager = nullptr;
    cQdUnitPtStgCenterCtrl* mpShootingCtrl = nullptr;
};

class cQdAreaJackpotHappy : public QdEventArea {
    KX_DECLARE_CLASS(cQdAreaJackpotHappy, cQdAreaBase)
public:
    cQdAreaJackpotHappy() : QdEventArea(0) { mCenterOnly = 1; }
    // The show has no station lines: no sub-areas are made.
    cQdUnitSubAreaBase* createSubArea(uint32_t, uint32_t) override { return nullptr; }
    cQdUnitSubAreaBase* restoreSubArea(uint32_t, uint32_t, const uint8_t*) override { return nullptr; }
};
