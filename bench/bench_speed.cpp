// One frame with the speed chance game at all four stations at once (a
// full rail of blocks, the characters jumping on a hand's presses, coins
// popping from the blocks they hit and the head-and-block contact pass),
// on the game's written content, beside the main area's frame at four idle
// stations of the same cabinet measured in the same run, against the
// 33.3 ms frame.
#include "CabinetBench.h"

#include "content/JpStepContent.h"
#include "content/PartyJumpContent.h"
#include "content/ReachContent.h"
#include "content/SpeedGameContent.h"
#include "engine/scene/rMaterial.h"
#include "game/chance/QdChanceSubAreas.h"
#include "game/chance/cQdUnitChanceSpeedUnits.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/cQdAreaMain.h"

#include <cstdio>
#include <memory>

// The players' hands: every station keeps credit and presses A two frames
// in every six, so that the characters keep jumping into the blocks.
namespace speedbench {
class Hand : public cUnit {
    KX_DECLARE_CLASS(Hand, cUnit)
public:
    Hand() = default;
    explicit Hand(Cabinet* cab) : mpCab(cab) { mUnitFlags |= FLAG_FIX; }
    void move() override {
        ++mFrame;
        for (uint32_t s = 0; s < 4; ++s) {
            mpCab->sys->mpBackup->mpSatellite->mCredit[s] = 40;
            const uint32_t phase = (mFrame + s) % 6;
            uint32_t& level = mpCab->node(s).mLevel;
            level = phase < 2 ? level & ~(1u << 4) : level | (1u << 4);
            if (phase == 0) mpCab->edges->mPress[s] |= 1u << 4;
            if (phase == 2) mpCab->edges->mRelease[s] |= 1u << 4;
        }
    }
    Cabinet* mpCab = nullptr;
    uint32_t mFrame = 0;
};
} // namespace speedbench

KX_IMPLEMENT_CLASS_FLAGS(speedbench::Hand, cUnit, "SpeedBenchHand", 0)

namespace {

cQdUnitSubAreaChanceSpeed* speedAt(uint32_t s) {
    cQdAreaMain* m = cQdAreaMain::getCurrent();
    return m ? kxCast<cQdUnitSubAreaChanceSpeed>(m->mSubArea[s]) : nullptr;
}

bool allPlaying() {
    for (uint32_t s = 0; s < 4; ++s) {
        const cQdUnitSubAreaChanceSpeed* g = speedAt(s);
        if (!g || g->mPhase != 5 || !g->mpManager || !g->mpManager->mpPlayer) return false;
    }
    return true;
}

void addSpeedContent(Cabinet& cab) {
    for (auto&& layouts : {content::jpStepLayouts(), content::speedGameLayouts()})
        for (const auto& [path, layout] : layouts) cab.content.add(path, &rGUI::DTI, content::writeGui(layout));
    for (auto* written : {content::partyResources, content::reachResources, content::speedGameResources})
        for (const content::PartyResource& r : written())
            if (r.type != &rMaterial::DTI) cab.content.add(r.path, const_cast<KxDTI*>(r.type), r.bytes);
}

uint32_t medalsWon() {
    uint32_t won = 0;
    for (uint32_t s = 0; s < 4; ++s)
        if (const cQdUnitSubAreaChanceSpeed* g = speedAt(s); g && g->mpManager) won += g->mpManager->mTally.won;
    return won;
}

// The speed games at the four stations, in play with their time standing
// and the hands pressing.
bool startGames(benchmark::State& state, Cabinet& cab) {
    for (uint32_t s = 0; s < 4; ++s) cQdAreaMain::getCurrent()->chooseStationNext(10, s);
    cab.units->addUnit(cQdUnitIo::kSerialLine, new speedbench::Hand(&cab), nullptr);
    for (int n = 0; n < 6000 && !allPlaying(); ++n) cab.frame();
    if (!allPlaying()) {
        state.SkipWithError("the speed games never began");
        return false;
    }
    for (uint32_t s = 0; s < 4; ++s)
        if (cQdUnitStTimer* t = nQdParty::stationTimer(int32_t(s))) t->mPaused = 1;
    // A few seconds of play: blocks hit, coins in the air.
    for (int n = 0; n < 300; ++n) cab.frame();
    if (medalsWon() == 0) {
        state.SkipWithError("no block paid a medal");
        return false;
    }
    return true;
}

void run(benchmark::State& state, bool game) {
    runDrawnGameFrame(state, game, addSpeedContent, [&](Cabinet& cab) { return startGames(state, cab); });
}

} // namespace

int main(int argc, char** argv) {
    return bench::runAgainstIdleMainArea(argc, argv, run, "BM_SpeedFrame", "four speed chance games in play");
}
