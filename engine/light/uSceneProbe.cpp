/*
 * Prints a one-line summary of the shadow slots and the last occlusion figures to stderr at a
 * fixed frame interval. The move step decides when to print, and describe builds the text from the
 * systems it is given, either of which may be null.
 */
#include "engine/light/uSceneProbe.h"

#include "engine/core/KxPropertyList.h"
#include "engine/light/cShadowPriorityState.h"
#include "engine/light/sOccluder.h"
#include "engine/light/sShadow.h"
#include "engine/light/uShadow.h"

#include <cstdio>

KX_IMPLEMENT_CLASS(uSceneProbe, cUnit)

void uSceneProbe::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addField(this, PT_U32, "mInterval", &mInterval);
}

std::string uSceneProbe::describe(const sShadow* shadows, const sOccluder* occluders, uint32_t view) {
    std::string line = "slots";
    if (!shadows || view >= sShadow::kViews) {
        line += " none";
    } else {
        // The view was checked above, so it can index both the slots and the node's mpState.
        const uint32_t table = shadows->getBufferIndex();
        bool any = false;
        for (uint32_t k = 0; k < sShadow::kSlots; ++k) {
            const sShadow::Slot& s = shadows->getSlot(table, view, k);
            if (!s.mpNode) continue;
            // Stays -1 when the slot's node is not in the list.
            int32_t node = -1;
            for (uint32_t i = 0; i < shadows->mNodes.getLength(); ++i)
                if (shadows->mNodes.getElement(i) == s.mpNode) node = int32_t(i);
            const cShadowPriorityState* st = s.mpNode->mpState[view];
            const uShadow* u = s.mpNode->mpShadow;
            char part[96];
            std::snprintf(part, sizeof part, " %u:%s#%d set %d fade %.2f state %u", k,
                          u ? u->getDTI()->getName() : "-", node, s.mResource, st ? double(st->mAttenuationFade) : 0.0,
                          st ? st->mState : 0u);
            line += part;
            any = true;
        }
        if (!any) line += " empty";
    }
    line += "; occlusion";
    if (!occluders) {
        line += " none";
    } else {
        const sOccluder::Figures& f = occluders->getLastFigures();
        char part[80];
        std::snprintf(part, sizeof part, " views %u volumes %u hidden %u", f.mViews, f.mVolumes, f.mHidden);
        line += part;
    }
    return line;
}

void uSceneProbe::move() {
    if (!mInterval) return;
    // The counter advances on skipped frames too. An interval of 60 prints at 0, 60 and 120, and
    // the output subtracts the 1 already added. The zero test above also prevents a division by
    // zero.
    if (mFrame++ % mInterval) return;
    const std::string line = describe(IShadow(), IOccluder(), 0);
    std::fprintf(stderr, "probe %u: %s\n", mFrame - 1, line.c_str());
}
