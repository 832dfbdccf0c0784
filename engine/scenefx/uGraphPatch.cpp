/*
 * Plays a graph patch and draws it into a chosen scene target set, and keeps the shared scene
 * texture loaded. Both constructors request their resource by path and the destructors release it;
 * a request may yield null, so the pointers are tested before use. For the patch, move advances
 * the filter tree by the elapsed time and draw runs the same root, while the screen map holds its
 * reference and exposes it as a property.
 */
#include "engine/scenefx/uGraphPatch.h"

#include "engine/app/sMain.h"
#include "engine/app/sResource.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/rGraphPatch.h"
#include "engine/scene/rRenderTargetTexture.h"

KX_IMPLEMENT_CLASS(uGraphPatch, cUnit)
KX_IMPLEMENT_CLASS(uScreenMap, cUnit)

namespace graphpatchunit {

template <class T>
T* request(const char* path) {
    sResource* r = IResource();
    return r ? kxCast<T>(r->getResource(&T::DTI, path, 1)) : nullptr;
}

} // namespace graphpatchunit

uGraphPatch::uGraphPatch() {
    mDrawMode = 1;
    mpGraphPatch = graphpatchunit::request<rGraphPatch>(kPath);
}

uGraphPatch::~uGraphPatch() {
    if (mpGraphPatch) mpGraphPatch->release();
}

void uGraphPatch::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addField(this, PT_U32, "mPass", &mPass);
    list->addField(this, PT_U32, "mPriority", &mPriority);
}

void uGraphPatch::move() {
    nGraphComponent::Filter* root = mpGraphPatch ? mpGraphPatch->mpRoot : nullptr;
    const sMain* m = IMain();
    if (!root || !root->mEnable || !m) return;
    // No frame rate: no elapsed frames to advance by.
    if (!(m->mFps > 0.0f)) return;
    // The filters get time in sixtieths of a second: a delta of 1 at 30 frames per second gives 1
    // / 30 * 60 = 2.
    root->update(m->mDeltaTime / m->mFps * 60.0f);
}

void uGraphPatch::draw(cDraw* d) {
    nGraphComponent::Filter* root = mpGraphPatch ? mpGraphPatch->mpRoot : nullptr;
    // A target set the scene view does not have: nothing to draw into.
    if (!d || !root || mPass >= nDraw::Scene::kSetCount) return;
    d->selectSceneTargets(mPass);
    // Passes the current pass back unchanged and sets just the priority, after the target set has
    // been selected.
    d->setPass(d->getPass(), mPriority);
    if (root->mEnable) root->draw(d);
}

uScreenMap::uScreenMap() {
    mDrawMode = 1;
    mpScreenMap = graphpatchunit::request<rRenderTargetTexture>(kPath);
    mPriority = 0;
}

uScreenMap::~uScreenMap() {
    if (mpScreenMap) mpScreenMap->release();
}

void uScreenMap::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "DisplayLevel", 6);
    list->addField(this, PT_U16, "mPass", &mPass);
    list->addField(this, PT_S32, "mPriority", &mPriority);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    KxPropertyNode map;
    map.initCustom(this, "mpScreenMap", "resource", &mpScreenMap, 0, 0);
    list->addProperty(map);
}
