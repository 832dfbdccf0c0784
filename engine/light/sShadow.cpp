#include "engine/light/sShadow.h"

#include "engine/core/KxPropertyList.h"

KX_IMPLEMENT_CLASS(sShadow, cSystem)

namespace {

constinit sShadow* gShadow = nullptr;

sShadow* asShadow(void* o) { return static_cast<sShadow*>(o); }
float propGetFade(void* o, uint32_t) { return asShadow(o)->mFadeDistance; }
void propSetFade(void* o, float v, uint32_t) { asShadow(o)->setFadeDistance(v); }
float propGetVisible(void* o, uint32_t) { return asShadow(o)->mVisibleDistance; }
void propSetVisible(void* o, float v, uint32_t) { asShadow(o)->setVisibleDistance(v); }
KxObject* propGetNode(void* o, uint32_t i) { return asShadow(o)->mNodes.getElement(i); }
uint32_t propCountNodes(void* o) { return asShadow(o)->mNodes.getLength(); }
void propResizeNothing(void*, uint32_t) {}

} // namespace

sShadow* IShadow() { return gShadow; }

sShadow::sShadow() {
    if (!gShadow) gShadow = this;
}

sShadow::~sShadow() {
    if (gShadow == this) gShadow = nullptr;
}

void sShadow::update() {
    cSystemLock lock(this);
    mBufferIndex ^= 1;
}

void sShadow::setFadeDistance(float distance) {
    mFadeDistance = distance < mVisibleDistance - 1.0f ? distance : mVisibleDistance - 1.0f;
}

void sShadow::setVisibleDistance(float distance) {
    mVisibleDistance = distance;
    if (mFadeDistance > distance - 1.0f) mFadeDistance = distance - 1.0f;
}

void sShadow::createPropertyList(KxPropertyList* list) {
    cSystem::createPropertyList(list);
    list->addAccessor(this, PT_F32, "mFadeDistance", &propGetFade, &propSetFade, 0x80);
    list->addAccessor(this, PT_F32, "mVisibleDistance", &propGetVisible, &propSetVisible, 0x80);
    list->addMarker(PT_PAGEBEGIN, "ManagedNodeList", PF_NOSAVE);
    list->addAccessor(this, PT_CLASSREF, "Nodes", &propGetNode, nullptr, 0xA3, &propCountNodes, &propResizeNothing);
    list->addMarker(PT_PAGEEND, nullptr, PF_NOSAVE);
}
