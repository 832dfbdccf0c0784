// The rigs' fast way through the shooting titles, rules and results: a
// title and the rules are done at once, and every wait of a shown result
// is over at once, so it steps through its screens in a few frames and
// still pays its bonus itself, in its own frame. Played screens can still
// turn the rules pages at once: every page's wait is then over, and each
// step (lamp, skip button, sounds) still runs.
#pragma once
#include "game/party/shooting/cQdGuiPtStgPartyResult.h"
#include "game/party/shooting/cQdGuiPtStgResult.h"
#include "game/party/shooting/cQdGuiPtStgInstruction.h"
#include "game/party/shooting/cQdGuiPtStgInstruction2.h"
#include "game/party/shooting/cQdGuiPtStgTitle.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cQdAreaBase.h"

namespace stgskip {

inline void stepResults(cArea* top) {
    auto* area = dynamic_cast<cQdAreaBase*>(top);
    if (!area) return;
    for (cQdUnitSubAreaBase* base : area->mSubArea)
        if (auto* sub = kxCast<cQdUnitSubAreaPtStg>(base)) {
            if (sub->mpResultGui && isUnitAlive(sub->mpResultGui)) sub->mpResultGui->mTime = 1000.0f;
            if (sub->mpJpResultGui && isUnitAlive(sub->mpJpResultGui)) sub->mpJpResultGui->mTime = 1000.0f;
            if (sub->mpTitleGui && isUnitAlive(sub->mpTitleGui)) sub->mpTitleGui->mDone = 1;
            if (sub->mpInstructionGui && isUnitAlive(sub->mpInstructionGui)) sub->mpInstructionGui->mDone = 1;
            if (sub->mpJpInstructionGui && isUnitAlive(sub->mpJpInstructionGui)) sub->mpJpInstructionGui->mDone = 1;
        }
}

inline void turnRules(cArea* top) {
    auto* area = dynamic_cast<cQdAreaBase*>(top);
    if (!area) return;
    for (cQdUnitSubAreaBase* base : area->mSubArea)
        if (auto* sub = kxCast<cQdUnitSubAreaPtStg>(base)) {
            if (sub->mpInstructionGui && isUnitAlive(sub->mpInstructionGui)) sub->mpInstructionGui->mTime = 1000.0f;
            if (sub->mpJpInstructionGui && isUnitAlive(sub->mpJpInstructionGui))
                sub->mpJpInstructionGui->mTime = 1000.0f;
        }
}

} // namespace stgskip
