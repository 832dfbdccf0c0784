// The table of the reel model classes and their bases; each model issue
// adds its classes' rows.
#include "game/reel/cQdUnitModelReelDokan.h"
#include "game/reel/model/cQdUnitModelReelBase.h"
#include "game/reel/model/cQdUnitModelReelBg.h"
#include "game/reel/model/cQdUnitModelReelObjects.h"
#include "game/reel/model/cQdUnitModelReelPlayerBase.h"

namespace {
// Pairs the class record of each reel model with the record of its base and answers lookups on
// those pairs. The base given is the engine class, uModel for the background, the Dokan and the
// hammer and cUnitModelEx for the rest, not the shared reel classes in between. A row of two nulls
// ends the table; both the search below and callers that walk the rows depend on it, so new rows
// go above it.
const QdReelModelClass kReelModelClasses[] = {
    {&cQdUnitModelReelPlayerBase::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelRenzil::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelBrem::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelPelkwit::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelBrick::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelQBlock::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelQBlockStep::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelQBlockTsuta::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelRBlock::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelChancePanel::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelQBlockStar::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelRBlockStar::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelRBlockBlazeBloom::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelRBlockPenguin::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelRBlockPropeller::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelCoin::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelKey::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelJpMedal::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelEgg::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelCappel::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelTBox::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelRedPelkwit::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelZorpa::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelBg::DTI, &uModel::DTI},
    {&cQdUnitModelReelDokan::DTI, &uModel::DTI},
    {&cQdUnitModelReelGrumb::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelGrumbBig::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelGrumbMax::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelTarpo::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelPlotto::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelVellu::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelBolter::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelMagnumBolter::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelDulkes::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelHammer::DTI, &uModel::DTI},
    {&cQdUnitModelReelDraxuJr::DTI, &cUnitModelEx::DTI},
    {&cQdUnitModelReelDraxuClown::DTI, &cUnitModelEx::DTI},
    {nullptr, nullptr},
};
} // namespace

// Hands out the first row without a count, so a caller has to stop at the row whose type is null.
const QdReelModelClass* reelModelClasses() { return kReelModelClasses; }

// Records are compared by address, so only a class with a row of its own is found; a class derived
// from a listed one is not.
const KxDTI* reelModelBaseOf(const KxDTI* type) {
    for (const QdReelModelClass* c = kReelModelClasses; c->type; ++c)
        if (c->type == type) return c->base;
    // A type without a row gives null, and so does a null type, because the loop ends before it
    // compares the closing row.
    return nullptr;
}
