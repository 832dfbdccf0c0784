#include "engine/scenefx/uWater.h"

#include "engine/app/cResource.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"

#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(uWater, cUnit)

namespace {

uWater* asWater(void* o) { return static_cast<uWater*>(o); }
uint8_t propGetShadow(void* o, uint32_t) { return asWater(o)->mShadowReceiveEnable; }
void propSetShadow(void* o, uint8_t v, uint32_t) { asWater(o)->mShadowReceiveEnable = v; }
uint8_t propGetEnable(void* o, uint32_t) { return asWater(o)->mRippleEnable ? 1 : 0; }
void propSetEnable(void* o, uint8_t v, uint32_t) { asWater(o)->setRippleEnable(v != 0); }
uint32_t propGetNum(void* o, uint32_t) { return asWater(o)->getRippleNum(); }
void propSetNum(void* o, uint32_t v, uint32_t) { asWater(o)->setRippleNum(v); }

KxAllocator* waterAllocator() { return uWater::DTI.getAllocator(); }

} // namespace

// ---- ripples ----

uWater::Ripple::~Ripple() {
    if (mpResource) {
        mpResource->release();
        mpResource = nullptr;
    }
}

void uWater::Ripple::update(float elapsed) {
    if (!mpResource) return;
    mCounter.mStep = mFrameSpeed * elapsed;
    if (!mCounter.step()) {
        mpResource->release();
        mpResource = nullptr;
        return;
    }
    mPosX += mRateX * elapsed;
    mPosZ += mRateZ * elapsed;
    // All three are integrated before any is clamped.
    for (int i = 0; i < 3; ++i) mGrowth[i] += mGrowthRate[i] * elapsed;
    for (float& g : mGrowth)
        if (g < 0.0f) g = 0.0f;
}

void* uWater::Ripple::operator new(size_t n) noexcept {
    KxAllocator* a = waterAllocator();
    return a ? a->alloc(n, 16) : nullptr;
}
void uWater::Ripple::operator delete(void* p) noexcept {
    if (KxAllocator* a = waterAllocator(); a && p) a->free(p);
}
void* uWater::Ripple::operator new[](size_t n) noexcept { return operator new(n); }
void uWater::Ripple::operator delete[](void* p) noexcept { operator delete(p); }

// ---- the unit ----

uWater::~uWater() { freeRipples(); }

void uWater::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Ripple", 6);
    list->addAccessor(this, PT_BOOL, "mRippleEnable", &propGetEnable, &propSetEnable, 0x80);
    list->addAccessor(this, PT_U32, "mRippleNum", &propGetNum, &propSetNum, 0x80);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addAccessor(this, PT_BOOL, "mShadowReceiveEnable", &propGetShadow, &propSetShadow, 0x80);
}

void uWater::freeRipples() {
    // Destroyed last first; the memory goes back to the water's allocator.
    delete[] mpRipples;
    mpRipples = nullptr;
    if (KxAllocator* a = waterAllocator()) {
        a->free(mpRippleVertices);
        a->free(mpRippleIndices);
    }
    mpRippleVertices = nullptr;
    mpRippleIndices = nullptr;
    mRippleNum = 0;
}

bool uWater::setRippleNum(uint32_t count) {
    if (count == mRippleNum && (count == 0 || mpRipples)) return true;
    freeRipples();
    if (!count) return true;
    KxAllocator* a = waterAllocator();
    // Six 16-bit indices per ripple address four vertices: at most 16384.
    if (!a || count > 0x4000) return false;
    mpRipples = new Ripple[count];
    mpRippleVertices = static_cast<RippleVertex*>(a->alloc(sizeof(RippleVertex) * 4 * count, 16));
    mpRippleIndices = static_cast<uint16_t*>(a->alloc(sizeof(uint16_t) * 6 * count, 16));
    if (!mpRipples || !mpRippleVertices || !mpRippleIndices) {
        freeRipples();
        return false;
    }
    mRippleNum = count;
    std::memset(mpRippleVertices, 0, sizeof(RippleVertex) * 4 * count);
    for (uint32_t j = 0; j < count; ++j) {
        const uint16_t b = uint16_t(4 * j);
        const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 3)};
        std::memcpy(mpRippleIndices + 6 * j, quad, sizeof quad);
    }
    return true;
}

void uWater::move() {
    for (uint32_t i = 0; i < mRippleNum; ++i) mpRipples[i].update(mDeltaTime);
}

void uWater::offset(float x, float z) {
    for (uint32_t i = 0; i < mRippleNum; ++i)
        if (mpRipples[i].mpResource) {
            mpRipples[i].mPosX += x;
            mpRipples[i].mPosZ += z;
        }
}

void uWater::setRippleEnable(bool on) {
    const bool change = on && !mRippleEnable;
    mRippleEnable = on;
    if (!change) return;
    for (uint32_t i = 0; i < mRippleNum; ++i)
        if (mpRipples[i].mpResource) {
            mpRipples[i].mpResource->release();
            mpRipples[i].mpResource = nullptr;
        }
}
