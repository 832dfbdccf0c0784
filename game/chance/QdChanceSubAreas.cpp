/*
 * Turns a numeric code into a sub-area object, either a new one for a station or one rebuilt from
 * a stored block. The two switches and isChanceSubAreaCode must agree on the codes, so a new game
 * has to be entered in all three.
 */
#include "game/chance/QdChanceSubAreas.h"

#include "game/chance/cQdUnitSubAreaJpPay.h"
#include "game/hardware/QdResumeRecord.h"

// Each of these resume states has to fit the state part of a stored block. One that grows past it
// stops the build here instead of overrunning the block at run time.
static_assert(chspeed::Resume::kSize <= qdresume::kBlockStateSize && chzorpa::Resume::kSize <= qdresume::kBlockStateSize &&
              chprop::Resume::kSize <= qdresume::kBlockStateSize);
static_assert(chballoon::Resume::kSize <= qdresume::kBlockStateSize && chdouble::Resume::kSize <= qdresume::kBlockStateSize);
static_assert(chstamp::Resume::kSize <= qdresume::kBlockStateSize && chbonus::Resume::kSize <= qdresume::kBlockStateSize);

cQdUnitSubAreaBase* createJpPaySubArea(int32_t station) { return cQdUnitSubAreaJpPay::create(station); }

cQdUnitSubAreaBase* restoreJpPaySubArea(int32_t station, const uint8_t* block) {
    return cQdUnitSubAreaJpPay::restore(block, station);
}

namespace {

// Codes 2 and 4 share one class and differ only in this mode. It is set from the code after both
// creating and restoring, and a null from either passes through.
cQdUnitSubAreaBase* jpStep(cQdUnitSubAreaJpStep* sub, int32_t mode) {
    if (sub) sub->setGameMode(mode);
    return sub;
}

} // namespace

// Code 3 lies inside the range but is not a chance game, hence the separate test for 2.
bool isChanceSubAreaCode(uint32_t code) { return code == 2 || (code >= 4 && code <= 12); }

cQdUnitSubAreaBase* createChanceSubArea(uint32_t code, int32_t station) {
    switch (code) {
    case 2: return jpStep(cQdUnitSubAreaJpStep::create(station), 0);
    case 4: return jpStep(cQdUnitSubAreaJpStep::create(station), 1);
    case 5: return cQdUnitSubAreaBonusStage::create(station);
    case 6: return createJpPaySubArea(station);
    case 7: return cQdUnitSubAreaChanceBalloon::create(station);
    case 8: return cQdUnitSubAreaChancePropeller::create(station);
    case 9: return cQdUnitSubAreaStamp::create(station);
    case 10: return cQdUnitSubAreaChanceSpeed::create(station);
    case 11: return cQdUnitSubAreaChanceZorpa::create(station);
    case 12: return cQdUnitSubAreaDoubleup::create(station);
    default: return nullptr;
    }
}

// The block is passed on unread, so checking its contents is up to each class's own restore
// function.
cQdUnitSubAreaBase* restoreChanceSubArea(uint32_t code, int32_t station, const uint8_t* block) {
    switch (code) {
    case 2: return jpStep(cQdUnitSubAreaJpStep::createFromResume(block, station), 0);
    case 4: return jpStep(cQdUnitSubAreaJpStep::createFromResume(block, station), 1);
    case 5: return cQdUnitSubAreaBonusStage::restore(block, station);
    case 6: return restoreJpPaySubArea(station, block);
    case 7: return cQdUnitSubAreaChanceBalloon::restore(block, station);
    case 8: return cQdUnitSubAreaChancePropeller::restore(block, station);
    case 9: return cQdUnitSubAreaStamp::restore(block, station);
    case 10: return cQdUnitSubAreaChanceSpeed::restore(block, station);
    case 11: return cQdUnitSubAreaChanceZorpa::restore(block, station);
    case 12: return cQdUnitSubAreaDoubleup::restore(block, station);
    default: return nullptr;
    }
}
