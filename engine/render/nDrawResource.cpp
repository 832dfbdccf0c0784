/*
 * Counts references to device objects and uses the frame counter published by the renderer to
 * decide when they die. The last release compares an object's last-use mark with that counter,
 * then deletes the object or hands it to the renderer. Buffers of the default-pool kinds also
 * register for device resets.
 */
#include "engine/render/nDrawResource.h"

#include "engine/core/KxCrc.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/sRender.h"

#include <atomic>

KX_IMPLEMENT_ABSTRACT_FLAGS(nDraw::Resource, KxObject, "nDraw::Resource", 0)
KX_IMPLEMENT_CLASS_FLAGS(nDraw::Buffer, nDraw::Resource, "nDraw::Buffer", 0)

namespace nDraw {

namespace {
constinit std::atomic<int32_t> gResourceFrame{0};
} // namespace

int32_t getResourceFrame() { return gResourceFrame.load(std::memory_order_acquire); }
void setResourceFrame(int32_t frame) { gResourceFrame.store(frame, std::memory_order_release); }

void Resource::createPropertyList(KxPropertyList* list) {
    list->addMarker(PT_GROUP, "Resource", 6);
    list->addField(this, PT_S32, "RefCount", &RefCount, PF_READONLY | PF_NOSAVE);
    list->addField(this, PT_S32, "mRefFrame", &mRefFrame, PF_READONLY | PF_NOSAVE);
    list->addField(this, PT_U32, "mCRC", &mCRC, PF_READONLY | PF_NOSAVE);
    list->addMarker(PT_GROUPEND, "", PF_NOSAVE);
}

int32_t Resource::addRef() { return std::atomic_ref<int32_t>(RefCount).fetch_add(1) + 1; }

// Only the thread that takes the count from 1 to 0 goes on to the deletion. With the counter at
// 10, markUsed stores 11; a last release defers while the counter is 11 or less and deletes
// directly from 12 on.
void Resource::release() {
    std::atomic_ref<int32_t> count(RefCount);
    int32_t old = count.load();
    while (!count.compare_exchange_weak(old, old - 1)) {
    }
    if (old != 1) return;
    sRender* render = IRender();
    // Signed: a resource never used carries -1.
    if (!render || std::atomic_ref<int32_t>(mRefFrame).load() < getResourceFrame()) {
        delete this;
        return;
    }
    render->deferRelease(this);
}

void Resource::computeCRC(const void* data, uint32_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t crc = 0xFFFFFFFFu;
    if (length % 4) {
        crc = crc32UpdateBytes(p, length, crc);
    } else {
        // Bytes 01 02 03 04 are fed as 04 03 02 01. No final inversion follows, so a length of 0
        // stores 0xFFFFFFFF.
        for (uint32_t i = 0; i < length; i += 4) {
            const uint8_t word[4] = {p[i + 3], p[i + 2], p[i + 1], p[i]};
            crc = crc32UpdateBytes(word, 4, crc);
        }
    }
    mCRC = crc;
}

Buffer::Buffer(int32_t usage) : UsageType(usage) {
    if (isListenerKind(usage)) {
        mContentLost = 1;
        if (sRender* r = IRender()) r->addDeviceListener(this);
    }
}

// Repeats the constructor's test on UsageType, so that field must not change while the object
// lives.
Buffer::~Buffer() {
    if (isListenerKind(UsageType))
        if (sRender* r = IRender()) r->removeDeviceListener(this);
}

void Buffer::createPropertyList(KxPropertyList* list) {
    Resource::createPropertyList(list);
    list->addField(this, PT_S32, "UsageType", &UsageType, PF_READONLY | PF_NOSAVE);
}

void Buffer::restoreDevice() {
    if (isListenerKind(UsageType)) mContentLost = 1;
}

} // namespace nDraw
