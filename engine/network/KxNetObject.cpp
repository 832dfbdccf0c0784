#include "engine/network/KxNetObject.h"

KX_IMPLEMENT_CLASS(KxNetObjectOwner, KxObject)
KX_IMPLEMENT_CLASS(KxNetObject, KxObject)
KX_IMPLEMENT_CLASS(KxNetStorage, KxNetObject)
KX_IMPLEMENT_CLASS(sNetwork, cSystem)

namespace {
constinit sNetwork* gNetwork = nullptr;
} // namespace

sNetwork* INetwork() { return gNetwork; }

KxNetObjectOwner::~KxNetObjectOwner() {
    // Objects that outlive their owner keep no link to it.
    for (KxNetObject* o = mpFirst; o;) {
        KxNetObject* next = o->mpNext;
        o->mpOwner = nullptr;
        o->mpNext = nullptr;
        o = next;
    }
    mpFirst = nullptr;
    mCount = 0;
}

KxNetObject::KxNetObject(KxNetObjectOwner* owner) : mpOwner(owner) {
    if (!owner) return;
    mpNext = owner->mpFirst;
    owner->mpFirst = this;
    ++owner->mCount;
}

KxNetObject::~KxNetObject() {
    if (!mpOwner) return;
    for (KxNetObject** p = &mpOwner->mpFirst; *p; p = &(*p)->mpNext) {
        if (*p != this) continue;
        *p = mpNext;
        --mpOwner->mCount;
        break;
    }
    mpOwner = nullptr;
}

KxNetStorage::KxNetStorage(KxNetObjectOwner* owner, int32_t type, int32_t accessTo, const char* fileName)
    : KxNetObject(owner), mType(type), mAccessTo(accessTo), mFileName(fileName ? fileName : "") {
    if (type >= 1 && type <= 3 && accessTo >= 0 && accessTo <= 3) mError = kNotImplemented;
}

uint32_t KxNetStorage::getResult(Result*) {
    ++mResultCalls;
    return kNotImplemented;
}
uint32_t KxNetStorage::write(const void*, uint32_t) {
    ++mWriteCalls;
    return kNotImplemented;
}
uint32_t KxNetStorage::read(void*) {
    ++mReadCalls;
    return kNotImplemented;
}

sNetwork::sNetwork() { gNetwork = this; }

sNetwork::~sNetwork() {
    if (gNetwork == this) gNetwork = nullptr;
}
