// One frame with the bonus stage at all four stations at once (60 coins
// each spinning, the scroll, the characters jumping on a hand's presses and
// the body-and-coin contact pass), on the stage's written content, beside
// the main area's frame at four idle stations of the same cabinet measured
// in the same run, against the 33.3 ms frame.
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

// The players' hands press A two frames in every six; the stages' time
// stands, and the scene scrolls back to the field's start when it has
// passed it, so that the coins keep meeting the characters.
namespace bonusbench {
class Hand : public cUnit {
    KX_DECLARE_CLASS(Hand, cUnit)
public:
    Hand() = default;
    explicit Hand(Cabinet* cab) : mpCab(cab) { mUnitFlags |= FLAG_FIX; }
    void move() override {
        ++mFrame;
        for (uint32_t s = 0; s < 4; ++s) {
            const uint32_t phase = (mFrame + s) % 6;
            uint32_t& level = mpCab->node(s).mLevel;
            level = phase < 2 ? level & ~(1u << 4) : level | (1u << 4);
            if (phase == 0) mpCab->edges->mPress[s] |= 1u << 4;
            if (phase == 2) mpCab->edges->mRelease[s] |= 1u << 4;
            if (cQdUnitSubAreaBonusStage* g = stageAt(s); g && g->mPhase == 2 && g->mScrolling) g->mTime = 10.0f;
        }
    }
    Cabinet* mpCab = nullptr;
    uint32_t mFrame = 0;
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
    cab.units->addUnit(cQdUnitIo::kSerialLine, new bonusbench::Hand(&cab), nullptr);
    for (int n = 0; n < 6000 && !allPlaying(); ++n) cab.frame();
    if (!allPlaying()) {
        state.SkipWithError("the bonus stages never began");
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
