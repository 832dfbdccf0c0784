// Vertex and index buffers on the device. The usage kind chooses the pool;
// dynamic buffers lock with discard or without overwrite, so that the
// renderer can refill its per-frame memory. Indices are 16-bit.
#pragma once
#include "engine/render/nDrawResource.h"

namespace plat::gfx {
class VertexBuffer;
class IndexBuffer;
} // namespace plat::gfx

namespace nDraw {

class VertexBuffer : public Buffer {
    KX_DECLARE_CLASS(VertexBuffer, Buffer)
public:
    VertexBuffer(uint32_t byteSize = 0, int32_t usage = USAGE_DEFAULT, const void* data = nullptr);
    ~VertexBuffer() override;

    void releaseDevice() override;
    void restoreDevice() override;

    // The whole buffer; mode 3 discards, mode 4 does not overwrite. Null on failure.
    void* lock(uint32_t mode);
    void unlock();
    plat::gfx::VertexBuffer* getHandle() const { return mpVertexBuffer; }

    plat::gfx::VertexBuffer* mpVertexBuffer = nullptr;

private:
    void create(uint32_t byteSize, const void* data);
};

class IndexBuffer : public Buffer {
    KX_DECLARE_CLASS(IndexBuffer, Buffer)
public:
    IndexBuffer(uint32_t byteSize = 0, int32_t usage = USAGE_DEFAULT, const void* data = nullptr);
    ~IndexBuffer() override;

    void releaseDevice() override;
    void restoreDevice() override;

    void* lock(uint32_t mode);
    void unlock();
    plat::gfx::IndexBuffer* getHandle() const { return mpIndexBuffer; }

    plat::gfx::IndexBuffer* mpIndexBuffer = nullptr;

private:
    void create(uint32_t byteSize, const void* data);
};

} // namespace nDraw
