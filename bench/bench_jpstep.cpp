// One frame with the JP step panel game at all four stations at once (the
// sixteen panels with their pictures, the character, the windows and the
// panels' and character's contact pass), on the game's written content,
// beside the main area's frame at four idle stations of the same cabinet
// measured in the same run, against the 33.3 ms frame.
#include "CabinetBench.h"

#include "content/JpStepContent.h"
#include "content/PartyJumpContent.h"
#include "content/ReachContent.h"
#include "engine/scene/rMaterial.h"
#include "game/chance/QdChanceSubAreas.h"
#include "game/chance/cQdUnitJpStepUnits.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/cQdAreaMain.h"


#include <cstdio>
#include <memory>

namespace {

cQdUnitSubAreaJpStep* stepAt(uint32_t s) {
    cQdAreaMain* m = cQdAreaMain::getCurrent();
    return m ? kxCast<cQdUnitSubAreaJpStep>(m->mSubArea[s]) : nullptr;
}

bool allPlaying() {
    for (uint32_t s = 0; s < 4; ++s) {
        const cQdUnitSubAreaJpStep* g = stepAt(s);
        if (!g || !g->mRunning) return false;
    }
    return true;
}

void addStepContent(Cabinet& cab) {
    for (const auto& [path, layout] : content::jpStepLayouts()) cab.content.add(path, &rGUI::DTI, content::writeGui(layout));
    for (auto* written : {content::partyResources, content::reachResources, content::jpStepResources})
        for (const content::PartyResource& r : written())
            if (r.type != &rMaterial::DTI) cab.content.add(r.path, const_cast<KxDTI*>(r.type), r.bytes);
    for (const auto& [path, bytes] : content::jpStepSchedules()) cab.content.add(path, &rScheduler::DTI, bytes);
}

// The panel games at the four stations, their rules' pages skipped and
// their time standing, so that the wall stays in play.
bool startGames(benchmark::State& state, Cabinet& cab) {
    for (uint32_t s = 0; s < 4; ++s) cQdAreaMain::getCurrent()->chooseStationNext(2, s);
    for (int n = 0; n < 6000 && !allPlaying(); ++n) {
        // The rules' pages as a player skips them.
        for (uint32_t s = 0; s < 4; ++s)
            if (cQdUnitSubAreaJpStep* g = stepAt(s); g && g->mpInstruction) g->mpInstruction->mTimer = 5.0f;
        cab.frame();
    }
    if (!allPlaying()) {
        state.SkipWithError("the panel games never began");
        return false;
    }
    for (uint32_t s = 0; s < 4; ++s) {
        // The time stands: the wall stays in play, the contact pass runs.
        if (cQdUnitStTimer* t = nQdParty::stationTimer(int32_t(s))) t->mPaused = 1;
        const cQdUnitSubAreaJpStep* g = stepAt(s);
        if (!g->mpPlayer || !g->mpPlayer->mpModel || !g->mpPanels[0]->mpModel) {
            state.SkipWithError("a panel or the character has no model");
            return false;
        }
    }
    return true;
}

void run(benchmark::State& state, bool game) {
    runDrawnGameFrame(state, game, addStepContent, [&](Cabinet& cab) { return startGames(state, cab); });
}

} // namespace

int main(int argc, char** argv) {
    return bench::runAgainstIdleMainArea(argc, argv, run, "BM_JpStepFrame", "four JP step panel games in play");
}
