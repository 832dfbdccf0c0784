// The sub-areas of the chance and bonus games as the main area makes them
// by code: the JP step game (codes 2 and 4, with its game mode), the bonus
// stage (5), the JP pay-out (6), the balloon (7), propeller (8), stamp (9),
// speed (10), roulette (11) and double-up (12) games. Those not yet built
// run the base's phases and end their main phase at once.
#pragma once
#include "game/chance/QdRouletteRules.h"
#include "game/chance/QdSpeedRules.h"
#include "game/chance/cQdUnitSubAreaJpPay.h"
#include "game/chance/cQdUnitSubAreaChancePropeller.h"
#include "game/chance/cQdUnitSubAreaChanceBalloon.h"
#include "game/chance/cQdUnitSubAreaChanceSpeed.h"
#include "game/chance/cQdUnitSubAreaBonusStage.h"
#include "game/chance/cQdUnitSubAreaChanceZorpa.h"
#include "game/chance/cQdUnitSubAreaDoubleup.h"
#include "game/chance/cQdUnitSubAreaJpStep.h"
#include "game/chance/cQdUnitSubAreaStamp.h"
#include "game/shell/QdPlainSubArea.h"

#include <cstdint>

cQdUnitSubAreaBase* createJpPaySubArea(int32_t station);
cQdUnitSubAreaBase* restoreJpPaySubArea(int32_t station, const uint8_t* block);

// Codes 2 and 4-12.
bool isChanceSubAreaCode(uint32_t code);

// The factory of a chance code (2, 4-12): the sub-area for the station, or
// null for any other code.
cQdUnitSubAreaBase* createChanceSubArea(uint32_t code, int32_t station);
cQdUnitSubAreaBase* restoreChanceSubArea(uint32_t code, int32_t station, const uint8_t* block);
