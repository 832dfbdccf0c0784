/*
 * Adds four models' own steps around what uModel and uBaseModel already do. A move runs motion and
 * matrices first and then its extra work, because that work reads or adjusts their results; a draw
 * sets its shader choices around or after the base's. The property lists reach private state
 * through the small accessor functions, which take the object as a plain pointer and go through
 * the public setters. That keeps reference counts, joint bindings and the clip plane in step when
 * a value is edited as a property. Resources held here are counted, and swapResource is the one
 * place that changes a held pointer.
 */
#include "engine/model/uModelVariants.h"

#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/scene/nDrawMaterial.h"

#include <cmath>

KX_IMPLEMENT_ABSTRACT(cMontage, cResource)
KX_IMPLEMENT_CLASS(uActorModel, uModel)
KX_IMPLEMENT_CLASS_FLAGS(uActorModel::Constraint, uModelConstraint, "uActorModel::Constraint", 0)
KX_IMPLEMENT_CLASS(uModelSky, uBaseModel)
KX_IMPLEMENT_CLASS(uModelPlaneClip, uModel)
KX_IMPLEMENT_CLASS(uModelSymmetry, uBaseModel)

namespace {

uActorModel* asActor(void* o) { return static_cast<uActorModel*>(o); }
uActorModel::Constraint* asGlue(void* o) { return static_cast<uActorModel::Constraint*>(o); }
uModelSky* asSky(void* o) { return static_cast<uModelSky*>(o); }
uModelPlaneClip* asClip(void* o) { return static_cast<uModelPlaneClip*>(o); }

KxObject* actorGetMontage(void* o, uint32_t) { return asActor(o)->getMontage(); }
void actorSetMontage(void* o, KxObject* v, uint32_t) {
    // Null clears the montage, while an object that is not a cResource is ignored and the current
    // montage stays.
    if (!v) asActor(o)->setMontage(nullptr);
    else if (auto* r = kxCast<cResource>(v)) asActor(o)->setMontage(r);
}
uint32_t glueGetJntNo(void* o, uint32_t) { return asGlue(o)->getJntNo(); }
void glueSetJntNo(void* o, uint32_t v, uint32_t) { asGlue(o)->setJntNo(v); }

KxObject* skyGetMap(void* o, uint32_t n) { return asSky(o)->getBaseMap(n); }
void skySetMap(void* o, KxObject* v, uint32_t n) {
    if (!v) asSky(o)->setBaseMap(n, nullptr);
    else if (auto* r = kxCast<cResource>(v)) asSky(o)->setBaseMap(n, r);
}
// mpBaseMap is a fixed array of two, so the count is constant and a resize request does nothing.
uint32_t skyMapCount(void*) { return 2; }
void skyMapResize(void*, uint32_t) {}

// getPlaneNormal returns by value, so the result is written into the caller's scratch and lives
// only as long as that does.
const void* clipGetNormal(void* o, void* scratch, uint32_t) {
    *static_cast<vector3*>(scratch) = asClip(o)->getPlaneNormal();
    return scratch;
}
void clipSetNormal(void* o, const void* v, uint32_t) { asClip(o)->setPlaneNormal(*static_cast<const vector3*>(v)); }
const void* clipGetOffset(void* o, void* scratch, uint32_t) {
    *static_cast<vector3*>(scratch) = asClip(o)->getPlaneOffset();
    return scratch;
}
void clipSetOffset(void* o, const void* v, uint32_t) { asClip(o)->setPlaneOffset(*static_cast<const vector3*>(v)); }

// Holds a new resource before letting go of the old one, which may be its
// last holder.
void swapResource(cResource*& slot, cResource* next) {
    // Passing null as next only releases, which is how the destructors and the null setters drop
    // their reference.
    if (next == slot) return;
    if (next) next->addRef();
    if (slot) slot->release();
    slot = next;
}

} // namespace

// ---- uActorModel ----

uActorModel::Constraint::~Constraint() { setJntNo(kNoJoint); }

// Gives the joint mJntNo names now, or null when the record has no model, the number is 255 or
// more, the model lacks that number, or its joints do not exist yet. The tests run in this order
// so that nothing is looked up through a null model.
uModelJoint* uActorModel::Constraint::boundJoint() const {
    if (!mpModel || mJntNo >= kNoJoint || !uModel::hasJointNo(mpModel, mJntNo) || !mpModel->mJoint) return nullptr;
    return mpModel->getJointByNo(mJntNo);
}

void uActorModel::Constraint::setJntNo(uint32_t no) {
    // Must run before mJntNo changes, since boundJoint looks up by that number. The owner test
    // matters when two records name one joint: if records 0 and 1 both take joint 5, record 1
    // holds it, and moving record 0 elsewhere must not unbind record 1.
    if (uModelJoint* j = boundJoint(); j && j->mpConstraint == this) j->setConstraint(nullptr);
    mJntNo = no;
    if (uModelJoint* j = boundJoint()) j->setConstraint(this);
}

void uActorModel::Constraint::apply(uModelJoint* joint, uModel* model) {
    if (!joint || !model || !model->mpParent) return;
    // The joint's world matrix is replaced outright, so its own motion does not show while it is
    // glued.
    joint->setWorldMatrix(model->mpParent->getJointMatrix(int32_t(mParentJntNo)));
}

void uActorModel::Constraint::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_U32, "mParentJntNo", &mParentJntNo);
    // Goes through the setter because a new number has to rebind joints; mParentJntNo is only read
    // in apply and can be a plain field.
    list->addAccessor(this, PT_U32, "mJntNo", &glueGetJntNo, &glueSetJntNo, PF_ACCESSOR);
}

uActorModel::uActorModel() {
    // Without the back pointer boundJoint finds nothing, so it has to be set before any number is
    // given.
    for (Constraint& c : mConstraint) c.mpModel = this;
    for (uint32_t i = 0; i < kLayers; ++i) mMotion[i].mAttr = 0x2090;
}

// The records' own destructors run after this body; they find number 255 by then, so their second
// unbinding does nothing.
uActorModel::~uActorModel() {
    // The joints go with the model: no record may unbind into them later.
    for (Constraint& c : mConstraint) c.setJntNo(kNoJoint);
    swapResource(mpMontage, nullptr);
}

void uActorModel::setMontage(cResource* montage) { swapResource(mpMontage, montage); }

void uActorModel::createPropertyList(KxPropertyList* list) {
    uModel::createPropertyList(list);
    list->addMarker(PT_GROUP, "Offset", 6);
    list->addField(this, PT_VECTOR3, "mOffsetPos", &mOffsetPos);
    list->addField(this, PT_VECTOR3, "mOffsetAngle", &mOffsetAngle);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Montage", 6);
    KxPropertyNode montage;
    montage.initCustomAccessor(this, "mpMontage", "resource", kxPropFn(&actorGetMontage), kxPropFn(&actorSetMontage),
                               PF_ACCESSOR, nullptr, nullptr);
    list->addProperty(montage);
    list->addField(this, PT_U32, "mMontageNo", &mMontageNo);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Constraint", 6);
    list->addField(this, PT_CLASS, "mConstraint", &mConstraint[0], PF_ARRAY, kConstraints);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

// The offset exists only while the matrices are built. With mPos.x 10 and an offset of 2 the
// matrices are made at 12 and mPos.x returns to 10; left in place, the offset would add up to 14,
// 16 and so on in later moves.
void uActorModel::move() {
    updateMotion();
    const vector3 pos = mPos;
    const quaternion turn = mQuat;
    const vector3 a = getAngle();
    mPos = {pos.x + mOffsetPos.x, pos.y + mOffsetPos.y, pos.z + mOffsetPos.z, 0.0f};
    setAngle({a.x + mOffsetAngle.x, a.y + mOffsetAngle.y, a.z + mOffsetAngle.z, 0.0f});
    updateLocalMatrix();
    updateWorldMatrix();
    // The unit's own place exactly as it was (angles read back would drift).
    mPos = pos;
    mQuat = turn;
    // setMontage accepts any cResource, so the type is tested here. The unit is back at its own
    // place by now, while its matrices still include the offset.
    if (auto* m = kxCast<cMontage>(mpMontage)) m->playMontage(this, mMontageNo);
}

void uActorModel::kill() { uModel::kill(); }

// ---- uModelSky ----

uModelSky::~uModelSky() {
    swapResource(mpBaseMap[0], nullptr);
    swapResource(mpBaseMap[1], nullptr);
}

void uModelSky::setBaseMap(uint32_t n, cResource* map) {
    // A number past the second map is ignored, just as getBaseMap answers null for it.
    if (n < 2) swapResource(mpBaseMap[n], map);
}

void uModelSky::createPropertyList(KxPropertyList* list) {
    uBaseModel::createPropertyList(list);
    list->addMarker(PT_GROUP, "BaseMaps", 6);
    KxPropertyNode maps;
    maps.initCustomAccessor(this, "mpBaseMap", "resource", kxPropFn(&skyGetMap), kxPropFn(&skySetMap),
                            PF_ACCESSOR | PF_ARRAY, &skyMapCount, &skyMapResize);
    list->addProperty(maps);
    list->addField(this, PT_F32, "mLerp", &mLerp);
    list->addMarker(PT_GROUP, "Fog", 6);
    list->addField(this, PT_F32, "mFogMulRate", &mFogMulRate);
    list->addField(this, PT_F32, "mFogAddRate", &mFogAddRate);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

void uModelSky::draw(cDraw* draw) {
    if (!draw) return;
    draw->selectDefault(kFogSelect, kSkyFog);
    // The rates must be in the block before the base draws. When no block is given, the draw goes
    // on without them.
    if (auto* b = static_cast<float*>(draw->writeBlock(kFogRates))) b[0] = mFogMulRate, b[1] = mFogAddRate;
    uBaseModel::draw(draw);
    // Naming the slot itself again keeps kSkyFog from staying selected for units drawn later.
    draw->selectDefault(kFogSelect, kFogSelect);
}

// ---- uModelPlaneClip ----

void uModelPlaneClip::createPropertyList(KxPropertyList* list) {
    uModel::createPropertyList(list);
    list->addMarker(PT_GROUP, "ClipPlane", 6);
    list->addField(this, PT_BOOL, "mEnableClip", &mEnableClip);
    list->addAccessor(this, PT_VECTOR3, "mPlaneNormal", &clipGetNormal, &clipSetNormal, PF_ACCESSOR);
    list->addAccessor(this, PT_VECTOR3, "mPlaneOffset", &clipGetOffset, &clipSetOffset, PF_ACCESSOR);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

// Solves the plane equation for w at the point offset plus world translation. With offset (0, 1,
// 0), translation (0, 4, 0) and normal (0, 1, 0) the point has y = 5 and w = -5, so points at
// height 5 give zero. Only the translation row is used: turning the model turns neither the normal
// nor the offset.
void uModelPlaneClip::followWorld() {
    const float x = mPlaneOffset.x + mWorldMatrix.m[3][0], y = mPlaneOffset.y + mWorldMatrix.m[3][1],
                z = mPlaneOffset.z + mWorldMatrix.m[3][2];
    mClipPlane.w = -(x * mClipPlane.x + y * mClipPlane.y + z * mClipPlane.z);
}

void uModelPlaneClip::move() {
    uModel::move();
    // Needs the world matrix uModel::move has just updated. While clipping is off, w keeps its
    // last value.
    if (mEnableClip) followWorld();
}

// For example (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). The length test keeps a zero
// vector from being divided by zero. Only the direction is written; w is worked out again by
// followWorld.
void uModelPlaneClip::setPlaneNormal(const vector3& n) {
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (len >= 1.1920929e-7f) mClipPlane.x = n.x / len, mClipPlane.y = n.y / len, mClipPlane.z = n.z / len;
    else mClipPlane.x = n.x, mClipPlane.y = n.y, mClipPlane.z = n.z;
}

void uModelPlaneClip::setPlaneOffset(const vector3& o) {
    mPlaneOffset = {o.x, o.y, o.z, 0.0f};
    followWorld();
}

// ---- uModelSymmetry ----

void uModelSymmetry::setDrawStates(cDraw* draw, const ModelPrimitive& p) {
    // Runs first so that the rasterizer state and selection below replace the base's choices.
    uBaseModel::setDrawStates(draw, p);
    const nDraw::Material* m = getMaterialInstance(p.getMaterialNo());
    const uint32_t cull = m ? m->getCullMode() : 0;
    // Mirroring reverses triangle winding, so a one-sided material needs the state made for it:
    // cull mode 1 takes entry 0 and mode 2 takes entry 1. Other modes, a missing material or an
    // empty entry leave the base's state.
    if ((cull == 1 || cull == 2) && draw->mpAltRasterizer[cull - 1]) draw->setRasterizerState(draw->mpAltRasterizer[cull - 1]);
    draw->selectDefault(kMirrorSelect, kMirrorObject);
}
