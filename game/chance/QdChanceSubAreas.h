// The sub-areas of the chance and bonus games as the main area makes them
// by code: the JP step game (codes 2 and 4, with its game mode), the bonus
// stage (5), the JP pay-out (6), the balloon (7), propeller (8), stamp (9),
// speed (10), roulette (11) and double-up (12) games. So far each runs the
// base's phases and ends its main phase at once; the games themselves and
// their resume blocks come with the chance games.
#pragma once
#include "game/chance/cQdUnitSubAreaJpPay.h"
#include "game/shell/QdPlainSubArea.h"

#include <cstdint>

QD_PLAIN_SUBAREA(cQdUnitSubAreaBonusStage)
QD_PLAIN_SUBAREA(cQdUnitSubAreaChanceBalloon)
QD_PLAIN_SUBAREA(cQdUnitSubAreaChancePropeller)
QD_PLAIN_SUBAREA(cQdUnitSubAreaStamp)
QD_PLAIN_SUBAREA(cQdUnitSubAreaChanceSpeed)
QD_PLAIN_SUBAREA(cQdUnitSubAreaChanceZorpa)
QD_PLAIN_SUBAREA(cQdUnitSubAreaDoubleup)

// The JP step panel game; the area sets the game mode (0 for code 2, 1
// for code 4) right after making it.
class cQdUnitSubAreaJpStep : public cQdUnitSubAreaBase {
    KX_DECLARE_CLASS(cQdUnitSubAreaJpStep, cQdUnitSubAreaBase)
public:
    cQdUnitSubAreaJpStep() = default;
    explicit cQdUnitSubAreaJpStep(int32_t station) : cQdUnitSubAreaBase(station) {}
    static cQdUnitSubAreaJpStep* create(int32_t station) { return new cQdUnitSubAreaJpStep(station); }
    static cQdUnitSubAreaJpStep* createFromResume(const uint8_t*, int32_t station) {
        return new cQdUnitSubAreaJpStep(station);
    }
    void saveState(uint8_t*) override {}

    int32_t mGameMode = 0;
};

cQdUnitSubAreaBase* createJpPaySubArea(int32_t station);
cQdUnitSubAreaBase* restoreJpPaySubArea(int32_t station, const uint8_t* block);

// Codes 2 and 4-12.
bool isChanceSubAreaCode(uint32_t code);

// The factory of a chance code (2, 4-12): the sub-area for the station, or
// null for any other code.
cQdUnitSubAreaBase* createChanceSubArea(uint32_t code, int32_t station);
cQdUnitSubAreaBase* restoreChanceSubArea(uint32_t code, int32_t station, const uint8_t* block);
