// One frame with the JP pay-out's show at all four stations at once, each
// with a full coin list (120 shower coins rolling) and seven boxes standing
// in the lanes, on the pay-out's written content (stage, models on a render
// device, windows and effect lists) with the touches' contact pass, beside
// the main area's frame at four idle stations of the same cabinet measured
// in the same run, against the 33.3 ms frame.
#include "CabinetBench.h"

#include "content/JackpotLotteryContent.h"
#include "content/JackpotPayContent.h"
#include "content/PartyJumpContent.h"
#include "content/ReachContent.h"
#include "content/SampleEffects.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/model/cUnitModelEx.h"
#include "engine/render/rTexture.h"
#include "engine/scene/rMaterial.h"
#include "game/chance/cQdUnitJpPayObjects.h"
#include "game/chance/cQdUnitSubAreaJpPay.h"
#include "game/shell/cQdAreaMain.h"


#include <cstdio>
#include <memory>

namespace {

cQdUnitSubAreaJpPay* payAt(uint32_t s) {
    cQdAreaMain* m = cQdAreaMain::getCurrent();
    return m ? kxCast<cQdUnitSubAreaJpPay>(m->mSubArea[s]) : nullptr;
}

bool allShowing() {
    for (uint32_t s = 0; s < 4; ++s) {
        const cQdUnitSubAreaJpPay* p = payAt(s);
        if (!p || p->mBlock.phase != 1 || !p->mCrediting) return false;
    }
    return true;
}

// Fills each station's lists with objects that live on: no spawn, no end.
void fill() {
    for (uint32_t s = 0; s < 4; ++s) {
        cQdUnitSubAreaJpPay* p = payAt(s);
        p->mNextSpawnTime = 1e9f;
        if (p->mPlayer) p->mPlayer->mY = 1000.0f;   // touch tests run, nothing is caught
        while (p->mCoinCount < cQdUnitSubAreaJpPay::kCoins) {
            auto* c = new cQdModelJpPayCoin(int32_t(s), -160.0f + 2.7f * float(p->mCoinCount), 7.0f, p->mCoinCount & 1);
            c->mState = 3;
            c->mLifetime = 1e9f;
            c->mVx = c->mDirection ? 1.5f : -1.5f;
            if (!p->addUnit(c, 11)) break;
            p->mCoins[p->mCoinCount++] = c;
        }
        for (uint32_t lane = 0; lane < 7 && p->mObjectCount < 7; ++lane) {
            if (p->mLaneMask & (1u << lane)) continue;
            auto* b = new cQdUnitJpPayObjectTBox(int32_t(s), lane, 30);
            b->mOpenDelay = 1e9f;
            if (!p->addUnit(b, 11)) break;
            p->mObjects[p->mObjectCount++] = b;
            p->mLaneMask |= 1u << lane;
        }
    }
}

// The pay-out's stage, models, windows and effect lists, as the pack holds
// them. Materials need the shader pack: the frame is timed without drawing.
void addPayContent(Cabinet& cab) {
    for (auto&& layouts : {content::jackpotPayLayouts(), content::jackpotBonusLayouts()})
        for (const auto& [path, layout] : layouts) cab.content.add(path, &rGUI::DTI, content::writeGui(layout));
    // The station characters are the party's and the reach games' writers'.
    for (auto* written : {content::partyResources, content::reachResources, content::jackpotPayResources})
        for (const content::PartyResource& r : written())
            if (r.type != &rMaterial::DTI) cab.content.add(r.path, const_cast<KxDTI*>(r.type), r.bytes);
    for (const auto& [path, bytes] : content::jackpotPaySchedules()) cab.content.add(path, &rScheduler::DTI, bytes);
    cab.content.add(content::kSampleEffectTexture, &rTexture::DTI, content::sampleEffectTexture());
    cab.content.add(content::kSampleEffectAnim, &rEffectAnim::DTI, content::sampleEffectAnim());
    for (const auto& [path, bytes] : content::jackpotPayEffects()) cab.content.add(path, &rEffectList::DTI, bytes);
}

bool dressed() {
    for (uint32_t s = 0; s < 4; ++s) {
        const cQdUnitSubAreaJpPay* p = payAt(s);
        if (!p || !p->mPlayer || !p->mPlayer->mLook.model || !p->mPlayer->mLook.model->mpModel) return false;
        for (uint32_t i = 0; i < p->mObjectCount; ++i)
            if (const auto* b = kxCast<cQdUnitJpPayObjectTBox>(p->mObjects[i]);
                b && (!b->mBoxLook.model || !b->mBoxLook.model->mpModel))
                return false;
    }
    return true;
}

// The pay-out shows at the four stations, their lists full.
bool startShows(benchmark::State& state, Cabinet& cab) {
    for (uint32_t s = 0; s < 4; ++s) {
        cab.sys->mpBackup->mpSatellite->mLastJpMeter[s] = 9999;
        cQdAreaMain::getCurrent()->chooseStationNext(cQdUnitSubAreaJpPay::kCode, s);
    }
    for (int n = 0; n < 3000 && !allShowing(); ++n) cab.frame();
    if (!allShowing()) {
        state.SkipWithError("the pay-outs never reached their show");
        return false;
    }
    fill();
    cab.frame();
    if (!dressed()) {
        state.SkipWithError("a pay-out's character or box has no model");
        return false;
    }
    return true;
}

void run(benchmark::State& state, bool pay) {
    runDrawnGameFrame(state, pay, addPayContent, [&](Cabinet& cab) { return startShows(state, cab); });
}

} // namespace

int main(int argc, char** argv) {
    return bench::runAgainstIdleMainArea(argc, argv, run, "BM_JackpotPayFrame", "four pay-out shows with full lists");
}
