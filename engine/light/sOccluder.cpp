#include "engine/light/sOccluder.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/scenefx/rOccluder.h"

#include <cmath>
#include <new>

KX_IMPLEMENT_CLASS(sOccluder, cSystem)

namespace {
constinit sOccluder* gOccluder = nullptr;
}

sOccluder* IOccluder() { return gOccluder; }

sOccluder::sOccluder() {
    if (!gOccluder) gOccluder = this;   // the first one made is the system's
    mpPlanes = new (std::nothrow) float[kMaxPlanes][4]();
}

sOccluder::~sOccluder() {
    if (mpOccluder) mpOccluder->release();
    delete[] mpPlanes;
    if (gOccluder == this) gOccluder = nullptr;
}

uint32_t sOccluder::selectOccluders(const float* viewProj, const float*) {
    if (!mEnabled || !viewProj) return 0;
    bool identity = true;
    for (int i = 0; i < 16 && identity; ++i) identity = viewProj[i] == ((i % 5 == 0) ? 1.0f : 0.0f);
    if (identity) return 0;
    const bool lock = mOwnLock || KxAllocator::getMultiThreadFlag();
    if (lock) this->lock();
    // Occluder units register their planes into view 0's range; with none
    // there is nothing to select.
    const uint32_t view = mOccluderCount ? 1 : 0;
    if (view) {
        mRanges[view].mFirst = 0;
        mRanges[view].mEnd = uint16_t(mPlaneCount < kMaxPlanes ? mPlaneCount : kMaxPlanes);
    }
    if (lock) unlock();
    return view & 0x7F;
}

bool sOccluder::isSphereHidden(const float* s, const float* planes) {
    for (int i = 0; i < 5; ++i) {
        const float* p = planes + 4 * i;
        if (p[0] * s[0] + p[1] * s[1] + p[2] * s[2] + s[3] > p[3]) return false;
    }
    return true;
}

bool sOccluder::isOBBHidden(const float* o, const float* planes) {
    for (int i = 0; i < 5; ++i) {
        const float* p = planes + 4 * i;
        const float c = p[0] * o[12] + p[1] * o[13] + p[2] * o[14];
        float r = 0;
        for (int a = 0; a < 3; ++a) r += std::fabs(p[0] * o[4 * a] + p[1] * o[4 * a + 1] + p[2] * o[4 * a + 2]) * o[16 + a];
        if (c + r > p[3]) return false;
    }
    return true;
}

bool sOccluder::isAABBHidden(const float* b, const float* planes) {
    for (int i = 0; i < 5; ++i) {
        const float* p = planes + 4 * i;
        float c = 0, r = 0;
        for (int a = 0; a < 3; ++a) {
            const float centre = (b[a] + b[4 + a]) * 0.5f, half = (b[4 + a] - b[a]) * 0.5f;
            c += p[a] * centre;
            r += std::fabs(p[a]) * half;
        }
        if (c + r > p[3]) return false;
    }
    return true;
}

void sOccluder::reset() {
    const bool lock = mOwnLock || KxAllocator::getMultiThreadFlag();
    if (lock) this->lock();
    for (Range& r : mRanges) r = {0, 0};
    mPlaneCount = 0;
    mOccluderCount = 0;
    if (lock) unlock();
}

namespace {
KxObject* occluderGet(void* o, uint32_t) { return static_cast<sOccluder*>(o)->getOccluder(); }
void occluderSet(void* o, KxObject* v, uint32_t) {
    static_cast<sOccluder*>(o)->setOccluder(v ? kxCast<rOccluder>(v) : nullptr);
}
} // namespace

void sOccluder::createPropertyList(KxPropertyList* list) {
    cSystem::createPropertyList(list);
    KxPropertyNode n;
    n.initCustomAccessor(this, "mpOccluder", "resource", kxPropFn(&occluderGet), kxPropFn(&occluderSet), 0x80, nullptr,
                         nullptr);
    list->addProperty(n);
}

void sOccluder::setOccluder(rOccluder* occluder) {
    if (occluder) occluder->addRef();
    if (mpOccluder) mpOccluder->release();
    mpOccluder = occluder;
}

uint32_t sOccluder::resourceQuadCount() const { return mpOccluder ? mpOccluder->mOccluderCount : 0; }

bool sOccluder::acceptsUnit() const {
    if (mOccluderCount >= kMaxOccluders) return false;
    return uint64_t(mOccluderCount) + resourceQuadCount() <= kMaxOccluders - 1;
}
