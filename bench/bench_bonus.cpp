// One frame with the bonus stage at all four stations at once (60 coins
// each spinning and registered for contacts, the scroll, the characters on
// their clouds asking for the body-and-coin contacts every frame), on the
// stage's written content, beside the main area's frame at four idle
// stations of the same cabinet measured in the same run, against the
// 33.3 ms frame.
#include "CabinetBench.h"

#include "content/BonusStageContent.h"
#include "content/PartyJumpContent.h"
#include "content/ReachContent.h"
#include "engine/scene/rMaterial.h"
#include "game/chance/QdChanceSubAreas.h"
#include "game/chance/cQdUnitBonusStageUnits.h"
#include "game/shell/cQdAreaMain.h"

#include <cstdio>
#include <memory>

namespace {

cQdUnitSubAreaBonusStage* stageAt(uint32_t s) {
    cQdAreaMain* m = cQdAreaMain::getCurrent();
    return m ? kxCast<cQdUnitSubAreaBonusStage>(m->mSubArea[s]) : nullptr;
}

} // namespace

// The stages' time stands, and each scene scrolls back to the field's
// start when it has passed it, so that the coins stay in view. Nobody
// presses: a jump would take coins off the field for good, and the
// standing characters ask for their contacts every frame all the same.
namespace bonusbench {
class Hand : public cUnit {
    KX_DECLARE_CLASS(Hand, cUnit)
public:
    static constexpr float kField = 600.0f;
    Hand() { mUnitFlags |= FLAG_FIX; }
    void move() override {
        for (uint32_t s = 0; s < 4; ++s) {
            cQdUnitSubAreaBonusStage* g = stageAt(s);
            if (!g || g->mPhase != 2 || !g->mScrolling) continue;
            g->mTime = 10.0f;
            if (!mSeen[s]) {
                mSeen[s] = 1;
                mStartX[s] = g->mTargetPos.x;
            }
            if (g->mTargetPos.x - mStartX[s] < kField) continue;
            g->mTargetPos.x -= kField;
            g->mCameraPos.x -= kField;
            if (g->mpPlayer) g->mpPlayer->mPos.x -= kField;
            if (g->mpCloud) g->mpCloud->mPos.x -= kField;
        }
    }
    uint8_t mSeen[4] = {};
    float mStartX[4] = {};
};
} // namespace bonusbench

KX_IMPLEMENT_CLASS_FLAGS(bonusbench::Hand, cUnit, "BonusBenchHand", 0)

namespace {

bool allPlaying() {
    for (uint32_t s = 0; s < 4; ++s) {
        const cQdUnitSubAreaBonusStage* g = stageAt(s);
        if (!g || g->mPhase != 2 || !g->mScrolling) return false;
    }
    return true;
}

void addBonusContent(Cabinet& cab) {
    for (const auto& [path, layout] : content::bonusStageLayouts()) cab.content.add(path, &rGUI::DTI, content::writeGui(layout));
    for (auto* written : {content::partyResources, content::reachResources, content::bonusStageResources})
        for (const content::PartyResource& r : written())
            if (r.type != &rMaterial::DTI) cab.content.add(r.path, const_cast<KxDTI*>(r.type), r.bytes);
    for (const auto& [path, bytes] : content::bonusStageSchedules()) cab.content.add(path, &rScheduler::DTI, bytes);
}

bool startStages(benchmark::State& state, Cabinet& cab) {
    for (uint32_t s = 0; s < 4; ++s) cQdAreaMain::getCurrent()->chooseStationNext(5, s);
    cab.units->addUnit(cQdUnitIo::kSerialLine, new bonusbench::Hand, nullptr);
    for (int n = 0; n < 6000 && !allPlaying(); ++n) cab.frame();
    if (!allPlaying()) {
        state.SkipWithError("the bonus stages never began");
        return false;
    }
    int32_t coins = 0;
    for (uint32_t s = 0; s < 4; ++s)
        for (const auto& column : stageAt(s)->mpCoins)
            for (const cQdModelBonusStageCoin* c : column) coins += c ? 1 : 0;
    if (coins != 4 * chbonus::kCoins) {
        state.SkipWithError("the fields are not whole");
        return false;
    }
    return true;
}

void run(benchmark::State& state, bool game) {
    runDrawnGameFrame(state, game, addBonusContent, [&](Cabinet& cab) { return startStages(state, cab); });
}

} // namespace

int main(int argc, char** argv) {
    return bench::runAgainstIdleMainArea(argc, argv, run, "BM_BonusFrame", "four bonus stages in play");
}
