/*
 * Runs the frame of units that belong to an owning effect unit. Since their move() overrides are
 * empty, moveAfter does the whole update: ownerGone kills an orphan and stops the step, the drawn
 * kinds take visibility through mLink, and base-class steps are called by qualified name so that
 * the empty overrides are bypassed. The owner check has to come first, because syncVisibility
 * works through the link to that owner.
 */
#include "engine/environment/uSynchro.h"

// Hidden records: scene data does not place synchro units.
KX_IMPLEMENT_CLASS_FLAGS(uSynchroModel, uModelSymmetry, "uSynchroModel", KxDTI::FLAG_HIDDEN)
KX_IMPLEMENT_CLASS_FLAGS(uSynchroPointLight, uPointLight, "uSynchroPointLight", KxDTI::FLAG_HIDDEN)
KX_IMPLEMENT_CLASS_FLAGS(uSynchroSpotLight, uSpotLight, "uSynchroSpotLight", KxDTI::FLAG_HIDDEN)
KX_IMPLEMENT_CLASS_FLAGS(uSynchroLightShaft, uLightShaft, "uSynchroLightShaft", KxDTI::FLAG_HIDDEN)
KX_IMPLEMENT_CLASS_FLAGS(uSynchroGrassWindPoint, uGrassWindPoint, "uSynchroGrassWindPoint", KxDTI::FLAG_HIDDEN)
KX_IMPLEMENT_CLASS_FLAGS(uSynchroGrassWindDirection, uGrassWindDirection, "uSynchroGrassWindDirection",
                         KxDTI::FLAG_HIDDEN)
KX_IMPLEMENT_CLASS_FLAGS(uSynchroGrassWindLine, uGrassWindLine, "uSynchroGrassWindLine", KxDTI::FLAG_HIDDEN)

namespace {

// The first step of every synchro unit: without its owner it ends.
bool ownerGone(cUnit* unit, const cSynchroLink& link) {
    if (link.isOwnerAlive()) return false;
    unit->kill();
    return true;
}

} // namespace

void uSynchroModel::moveAfter() {
    if (ownerGone(this, mLink)) return;
    mLink.syncVisibility(this);
    // Goes straight to uBaseModel, so whatever uModelSymmetry adds to these two steps is not run.
    uBaseModel::move();
    uBaseModel::moveAfter();
}

void uSynchroModel::setDrawStates(cDraw* draw, const ModelPrimitive& primitive) {
    if (mSymmetricDraw)
        uModelSymmetry::setDrawStates(draw, primitive);
    else
        uBaseModel::setDrawStates(draw, primitive);
}

void uSynchroPointLight::moveAfter() {
    if (ownerGone(this, mLink)) return;
    mLink.syncVisibility(this);
    uLight::move();
    uPointLight::moveAfter();
}

void uSynchroSpotLight::moveAfter() {
    if (ownerGone(this, mLink)) return;
    mLink.syncVisibility(this);
    uLight::move();
    uSpotLight::moveAfter();
}

void uSynchroLightShaft::moveAfter() {
    if (ownerGone(this, mLink)) return;
    // No uLightShaft step is run here, unlike the other kinds, which call into their base.
    mLink.syncVisibility(this);
}

void uSynchroGrassWindPoint::moveAfter() {
    if (ownerGone(this, mLink)) return;
    uGrassWindPoint::move();
    uGrassWindPoint::moveAfter();
}

void uSynchroGrassWindDirection::moveAfter() {
    if (ownerGone(this, mLink)) return;
    // The one wind kind that calls just the base move, with no base moveAfter following.
    uGrassWindDirection::move();
}

void uSynchroGrassWindLine::moveAfter() {
    if (ownerGone(this, mLink)) return;
    uGrassWindLine::move();
    uGrassWindLine::moveAfter();
}
