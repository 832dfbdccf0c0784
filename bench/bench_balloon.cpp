// One frame with the balloon chance game in flight at all four stations at
// once (every balloon drifting with its sphere, each character's swept
// capsule and the contact pass between them), on the game's written
// content, beside the main area's frame at four idle stations of the same
// cabinet measured in the same run, against the 33.3 ms frame.
#include "CabinetBench.h"

#include "content/BalloonGameContent.h"
#include "content/PartyJumpContent.h"
#include "content/ReachContent.h"
#include "engine/scene/rMaterial.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/chance/QdChanceSubAreas.h"
#include "game/chance/cQdUnitChanceBalloonUnits.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/cQdAreaMain.h"

#include <cstdio>
#include <memory>

namespace {

cQdUnitSubAreaChanceBalloon* gameAt(uint32_t s) {
    cQdAreaMain* m = cQdAreaMain::getCurrent();
    return m ? kxCast<cQdUnitSubAreaChanceBalloon>(m->mSubArea[s]) : nullptr;
}

bool allAiming() {
    for (uint32_t s = 0; s < 4; ++s) {
        const cQdUnitSubAreaChanceBalloon* g = gameAt(s);
        if (!g || !g->mpPlayer || g->mpPlayer->mState != cQdModelChanceBalloonPlayer::AIM) return false;
    }
    return true;
}

void addBalloonContent(Cabinet& cab) {
    for (const auto& [path, layout] : content::balloonGameLayouts()) cab.content.add(path, &rGUI::DTI, content::writeGui(layout));
    for (auto* written : {content::partyResources, content::reachResources, content::balloonGameResources})
        for (const content::PartyResource& r : written())
            if (r.type != &rMaterial::DTI) cab.content.add(r.path, const_cast<KxDTI*>(r.type), r.bytes);
    for (const auto& [path, bytes] : content::balloonGameSchedules()) cab.content.add(path, &rScheduler::DTI, bytes);
}

// The games at the four stations up to the aim, then every character in a
// flight slow enough to stay on screen: the balloons drift and the sweep
// asks for contacts every frame.
bool startGames(benchmark::State& state, Cabinet& cab) {
    for (uint32_t s = 0; s < 4; ++s) cQdAreaMain::getCurrent()->chooseStationNext(7, s);
    for (int n = 0; n < 6000 && !allAiming(); ++n) {
        for (uint32_t s = 0; s < 4; ++s)
            if (cQdUnitStTimer* t = nQdParty::stationTimer(int32_t(s))) t->mPaused = 1;
        cab.frame();
    }
    if (!allAiming()) {
        state.SkipWithError("the balloon games never reached the aim");
        return false;
    }
    for (uint32_t s = 0; s < 4; ++s) {
        cQdModelChanceBalloonPlayer* p = gameAt(s)->mpPlayer;
        if (!p->mpModel || !gameAt(s)->mpManager || !gameAt(s)->mpManager->mpBalloons[0][0]) {
            state.SkipWithError("a balloon or the character has no model");
            return false;
        }
        p->mState = cQdModelChanceBalloonPlayer::FLIGHT;
        p->mFlightSpeed = 1.0f;
        p->mScale = {1.0f, 1.0f, 1.0f, 0.0f};
    }
    return true;
}

void run(benchmark::State& state, bool game) {
    runDrawnGameFrame(state, game, addBalloonContent, [&](Cabinet& cab) { return startGames(state, cab); });
}

} // namespace

int main(int argc, char** argv) {
    return bench::runAgainstIdleMainArea(argc, argv, run, "BM_BalloonFrame", "four balloon games in flight");
}
