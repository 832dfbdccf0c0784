#include "engine/filter/uMultiFilter.h"

#include "engine/app/cResource.h"
#include "engine/core/KxAllocator.h"

#include <cstring>

KX_IMPLEMENT_ABSTRACT_FLAGS(uMultiFilter, uFilter, "uMultiFilter", KxDTI::FLAG_HIDDEN)
KX_IMPLEMENT_CLASS_FLAGS(uMultiBlurFilter, uMultiFilter, "uMultiBlurFilter", KxDTI::FLAG_HIDDEN)
KX_IMPLEMENT_CLASS_FLAGS(uMultiColorCorrectFilter, uMultiFilter, "uMultiColorCorrectFilter", KxDTI::FLAG_HIDDEN)
KX_IMPLEMENT_CLASS_FLAGS(uMultiGodRaysFilter, uMultiFilter, "uMultiGodRaysFilter", KxDTI::FLAG_HIDDEN)

namespace {

void* allocRecords(size_t bytes) {
    KxAllocator* a = uMultiFilter::DTI.getAllocator();
    return a && bytes && bytes <= KxAllocator::kMaxBlock ? a->alloc(bytes, 16, uMultiFilter::DTI.getClassId()) : nullptr;
}

void freeRecords(void* p) {
    if (!p) return;
    if (KxAllocator* a = uMultiFilter::DTI.getAllocator()) a->free(p);
}

} // namespace

uMultiFilter::~uMultiFilter() { uMultiFilter::releaseRecords(); }

void uMultiFilter::releaseRecords() {
    freeRecords(mpRecords);
    mpRecords = nullptr;
    mCapacity = 0;
    mRequestNum = 0;
}

void uMultiFilter::setRequestCapacity(uint32_t n) {
    if (n == mCapacity && (mpRecords || n == 0)) return;
    releaseRecords();
    if (n == 0) return;
    mpRecords = static_cast<uint8_t*>(allocRecords(size_t(n) * kRequestSize));
    if (mpRecords) mCapacity = n;
}

bool uMultiFilter::request(const void* record, cResource* resource) {
    if (!record || mRequestNum >= mCapacity || !mpRecords) return false;
    std::memcpy(mpRecords + size_t(mRequestNum) * kRequestSize, record, kRequestSize);
    holdResource(mRequestNum, resource);
    ++mRequestNum;
    return true;
}

uMultiBlurFilter::~uMultiBlurFilter() { uMultiBlurFilter::releaseRecords(); }

void uMultiBlurFilter::releaseRecords() {
    if (mpResources) {
        for (uint32_t i = 0; i < mCapacity; ++i)
            if (mpResources[i]) mpResources[i]->release();
        freeRecords(mpResources);
        mpResources = nullptr;
    }
    uMultiFilter::releaseRecords();
}

void uMultiBlurFilter::setRequestCapacity(uint32_t n) {
    if (n == mCapacity && (mpRecords || n == 0)) return;
    releaseRecords();
    if (n == 0) return;
    mpRecords = static_cast<uint8_t*>(allocRecords(size_t(n) * kRequestSize));
    mpResources = static_cast<cResource**>(allocRecords(size_t(n) * sizeof(cResource*)));
    if (!mpRecords || !mpResources) {
        freeRecords(mpRecords);
        freeRecords(mpResources);
        mpRecords = nullptr;
        mpResources = nullptr;
        return;
    }
    std::memset(mpResources, 0, size_t(n) * sizeof(cResource*));
    mCapacity = n;
}

void uMultiBlurFilter::holdResource(uint32_t index, cResource* resource) {
    if (!mpResources || index >= mCapacity) return;
    if (resource) resource->addRef();
    if (mpResources[index]) mpResources[index]->release();
    mpResources[index] = resource;
}
