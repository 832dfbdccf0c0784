#include "game/shell/cQdAreaMain.h"

#include "engine/app/sArea.h"
#include "game/chance/QdChanceSubAreas.h"
#include "game/hardware/QdResumeRecord.h"
#include "game/reel/cQdUnitSubAreaReel.h"

#include <cstring>

KX_IMPLEMENT_CLASS(cQdAreaMain, cQdAreaBase)

namespace {

constexpr uint32_t kReelCode = 1, kFeverReelCode = 3;

cQdUnitSubAreaBase* reel(cQdUnitSubAreaReel* sub, uint32_t code) {
    if (sub) sub->m_iVariant = code == kFeverReelCode ? 1 : 0;
    return sub;
}

} // namespace

cQdAreaMain* cQdAreaMain::getCurrent() {
    const sArea* areas = IArea();
    const uint32_t depth = areas ? areas->getDepth() : 0;
    return depth ? kxCast<cQdAreaMain>(areas->getArea(depth - 1)) : nullptr;
}

// Every station starts with the reel game.
void cQdAreaMain::initState() {
    uint8_t* r = getAreaRecord();
    for (uint32_t s = 0; s < kStations; ++s) {
        mNextSubAreaCode[s] = kReelCode;
        if (r) std::memcpy(stationBlock(r, s) + qdresume::kBlockCode, &kReelCode, 4);
    }
}

cQdUnitSubAreaBase* cQdAreaMain::createSubArea(uint32_t station, uint32_t code) {
    if (cQdUnitSubAreaBase* chance = createChanceSubArea(code, int32_t(station))) return chance;
    return reel(cQdUnitSubAreaReel::create(int32_t(station)), code);
}

cQdUnitSubAreaBase* cQdAreaMain::restoreSubArea(uint32_t station, uint32_t code, const uint8_t* bytes) {
    if (cQdUnitSubAreaBase* chance = restoreChanceSubArea(code, int32_t(station), bytes)) return chance;
    return reel(cQdUnitSubAreaReel::createFromState(int32_t(station), bytes), code);
}
