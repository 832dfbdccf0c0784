// The table of the reel model classes and their bases; each model issue
// adds its classes' rows.
#include "game/reel/cQdUnitModelReelDokan.h"
#include "game/reel/model/cQdUnitModelReelBase.h"
#include "game/reel/model/cQdUnitModelReelBg.h"
#include "game/reel/model/cQdUnitModelReelPlayerBase.h"

namespace {
const QdReelModelClass kReelModelClasses[] = {
    {&cQdUnitModelReelPlayerBase::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelRenzil::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelBrem::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelPelkwit::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelBg::DTI, &uModel::DTI},
    {&cQdUnitModelReelDokan::DTI, &uModel::DTI},
    {nullptr, nullptr},
};
} // namespace

const QdReelModelClass* reelModelClasses() { return kReelModelClasses; }

const KxDTI* reelModelBaseOf(const KxDTI* type) {
    for (const QdReelModelClass* c = kReelModelClasses; c->type; ++c)
        if (c->type == type) return c->base;
    return nullptr;
}
