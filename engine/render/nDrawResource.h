// The base of every device object: a reference count that any thread may
// change, deletion deferred until no recorded frame uses the object, and a
// key word. Buffers add a usage kind and take part in device resets.
#pragma once
#include "engine/core/KxDTI.h"

#include <atomic>
#include <cstdint>

namespace nDraw {

// The copy of the renderer's frame counter that resources compare their
// last-used frame with; the renderer sets it at every frame kick.
int32_t getResourceFrame();
void setResourceFrame(int32_t frame);

class Resource : public KxObject {
    KX_DECLARE_CLASS(Resource, KxObject)
public:
    Resource() = default;
    ~Resource() override = default;

    void createPropertyList(KxPropertyList* list) override;

    int32_t addRef();
    // The last release deletes the object, or hands it to the renderer
    // while a frame that uses it may still be drawn.
    void release();
    // CRC-32 of the bytes: whole words, high byte first, when the length is
    // a multiple of 4; otherwise byte by byte.
    void computeCRC(const void* data, uint32_t length);
    // A recorded command uses the object in this frame. Draw threads mark
    // shared objects (textures, the particle buffers) at once.
    void markUsed() { std::atomic_ref<int32_t>(mRefFrame).store(getResourceFrame() + 1, std::memory_order_relaxed); }

    int32_t mRefFrame = -1;
    int32_t RefCount = 1;
    uint32_t mCRC = 0;
};

class Buffer : public Resource {
    KX_DECLARE_CLASS(Buffer, Resource)
public:
    enum UsageKind : int32_t {
        USAGE_DEFAULT = 0,
        USAGE_DYNAMIC = 1,
        USAGE_RENDERTARGET = 2,
        USAGE_STAGING = 3,
        USAGE_MANAGED = 4,
        USAGE_DEPTHSTENCIL = 5,
    };
    // Kinds whose device objects live in the default pool: they are
    // released and re-created around every device reset.
    static constexpr bool isListenerKind(int32_t usage) {
        return usage == USAGE_DYNAMIC || usage == USAGE_RENDERTARGET || usage == USAGE_DEPTHSTENCIL;
    }

    explicit Buffer(int32_t usage = USAGE_DEFAULT);
    ~Buffer() override;

    void createPropertyList(KxPropertyList* list) override;
    virtual void releaseDevice() {}
    virtual void restoreDevice();

    int32_t UsageType;
    uint32_t mByteSize = 0;
    void* mLockCopy = nullptr;
    uint8_t mContentLost = 0;
    uint8_t mDeviceLost = 0;
};

} // namespace nDraw
