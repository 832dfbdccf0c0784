/*
 * Hands a model's drawing over to an attached soft-body simulation and feeds that simulation its
 * collision-test settings. The link runs both ways: the model holds the simulation, which points
 * back through mpTargetUnit, so a replacement or the model's destruction has to clear the back
 * pointer. The settings are kept here and pushed on each move, so a value written straight into
 * the simulation lasts only until the next one.
 */
#include "engine/physics/softbody/uSoftBody.h"

#include "engine/core/KxPropertyList.h"
#include "engine/physics/softbody/uSimSoftBody.h"

KX_IMPLEMENT_CLASS(uSoftBody, uModel)

uSoftBody::~uSoftBody() {
    // The simulation is a unit of its own and outlives this one: it only
    // loses its target.
    if (mpSimSoftBody && mpSimSoftBody->mpTargetUnit == this) mpSimSoftBody->mpTargetUnit = nullptr;
}

void uSoftBody::setSimSoftBody(uSimSoftBody* sim) {
    // Setting the simulation already held must stop here, or the code below would kill the very
    // unit being kept.
    if (sim == mpSimSoftBody) return;
    // The unit manager still holds the one replaced: it is killed, not
    // deleted, and follows this unit no more.
    if (uSimSoftBody* old = mpSimSoftBody) {
        // The test spares a simulation that has since been given another target.
        if (old->mpTargetUnit == this) old->mpTargetUnit = nullptr;
        old->kill();
    }
    mpSimSoftBody = sim;
    if (!sim) return;
    sim->mpTargetUnit = this;
    sim->bindResources();
}

void uSoftBody::move() {
    uModel::move();
    uSimSoftBody* s = mpSimSoftBody;
    if (!s) return;
    // The fourth component is sent as zero, whatever this unit's vector holds there.
    s->mBlowSpPos = {mBlowSpPos.x, mBlowSpPos.y, mBlowSpPos.z, 0.0f};
    s->mBlowSpRad = mBlowSpRad;
    s->mColMode = mColMode;
    s->mColTest = mColTest;
    s->mMaxForce = mMaxForce;
}

void uSoftBody::draw(cDraw* ctx) {
    if (mpSimSoftBody) mpSimSoftBody->drawTarget(ctx);
    else uBaseModel::draw(ctx);
}

namespace {

uSoftBody* asSoftBody(void* o) { return static_cast<uSoftBody*>(o); }
KxObject* propGetSim(void* o, uint32_t) { return asSoftBody(o)->getSimSoftBody(); }
void propSetSim(void* o, KxObject* v, uint32_t) { asSoftBody(o)->setSimSoftBody(v ? kxCast<uSimSoftBody>(v) : nullptr); }

} // namespace

void uSoftBody::createPropertyList(KxPropertyList* list) {
    KxPropertyList::withPointee(
        list->addAccessor(this, PT_CLASSREF, "mpSimSoftBody", &propGetSim, &propSetSim, PF_ACCESSOR | PF_REFONLY),
        &uSimSoftBody::DTI);
    list->addMarker(PT_GROUP, "Collision Test", 2);
    list->addField(this, PT_BOOL, "mColTest", &mColTest);
    list->addField(this, PT_F32, "mMaxForce", &mMaxForce);
    list->addField(this, PT_BOOL, "mColMode", &mColMode);
    list->addField(this, PT_VECTOR3, "mBlowSpPos", &mBlowSpPos);
    list->addField(this, PT_F32, "mBlowSpRad", &mBlowSpRad);
    list->addMarker(PT_GROUPEND, "", 2);
    uModel::createPropertyList(list);
}
