/*
 * Creates, fills and locks the device memory for vertices and indices, with one set of helpers
 * serving both classes. The usage kind picks the pool and flags at creation and, together with the
 * caller's mode, the flags of later locks. Results of the device calls go to sRender::checkResult
 * with the text of the call. releaseDevice drops the device buffer, and restoreDevice makes a new
 * one from the recorded size and usage, without the old contents.
 */
#include "engine/render/nDrawVertexBuffer.h"

#include "engine/render/sRender.h"
#include "platform/gfx/Gfx.h"

#include <cstring>

KX_IMPLEMENT_CLASS_FLAGS(nDraw::VertexBuffer, nDraw::Buffer, "nDraw::VertexBuffer", 0)
KX_IMPLEMENT_CLASS_FLAGS(nDraw::IndexBuffer, nDraw::Buffer, "nDraw::IndexBuffer", 0)

using namespace plat::gfx;

namespace nDraw {

namespace {

struct PoolUsage {
    D3DPOOL pool;
    uint32_t usage;
};

// Dynamic buffers have to be in the default pool, since Direct3D 9 refuses D3DUSAGE_DYNAMIC in the
// managed one. Kinds other than dynamic and staging end up managed and write-only, so a lock of
// those must not be used for reading.
PoolUsage poolOf(int32_t kind) {
    if (kind == Buffer::USAGE_DYNAMIC) return {D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC};
    if (kind == Buffer::USAGE_STAGING) return {D3DPOOL_SYSTEMMEM, 0};
    return {D3DPOOL_MANAGED, D3DUSAGE_WRITEONLY};
}

// Discard and no-overwrite are valid only on dynamic buffers, so for other kinds modes 3 and 4
// become a plain lock. Discard hands out fresh memory while the GPU may still read the old;
// no-overwrite is the caller's promise to leave data already used by draws untouched.
uint32_t lockFlags(int32_t kind, uint32_t mode) {
    if (kind == Buffer::USAGE_DYNAMIC && mode == 3) return D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
    if (kind == Buffer::USAGE_DYNAMIC && mode == 4) return D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
    return D3DLOCK_NOSYSLOCK;
}

// The texts of one class's calls.
struct CallTexts {
    const char* create;
    const char* fill;
    const char* lock;
    const char* unlock;
};
constexpr CallTexts kVertexTexts = {
    "IRender->getDevice()->CreateVertexBuffer(size,uflag,0,pool,&mpVertexBuffer,NULL)",
    "mpVertexBuffer->Lock(0,0,&pbuf,uflag==D3DUSAGE_DYNAMIC ? D3DLOCK_DISCARD : 0)",
    "mpVertexBuffer->Lock(0,0,&pbuf,flags)", "mpVertexBuffer->Unlock()"};
constexpr CallTexts kIndexTexts = {
    "IRender->getDevice()->CreateIndexBuffer(size,uflag,D3DFMT_INDEX16,pool,&mpIndexBuffer,NULL)",
    "mpIndexBuffer->Lock(0,0,&pbuf,uflag==D3DUSAGE_DYNAMIC ? D3DLOCK_DISCARD : 0)",
    "mpIndexBuffer->Lock(0,0,&pbuf,flags)", "mpIndexBuffer->Unlock()"};

// Both classes: create, fill with the initial data, and lock.
template <class Handle>
void fill(Handle* h, const PoolUsage& pu, const void* data, uint32_t size, const CallTexts& texts) {
    void* p = nullptr;
    // Offset 0 and size 0 lock the whole buffer. The equality holds because poolOf gives dynamic
    // buffers that one flag alone; a second flag there would turn the discard off.
    const Result r = h->Lock(0, 0, &p, pu.usage == D3DUSAGE_DYNAMIC ? D3DLOCK_DISCARD : 0);
    sRender::checkResult(r, texts.fill);
    if (r != D3D_OK || !p) return;
    std::memcpy(p, data, size);
    sRender::checkResult(h->Unlock(), texts.unlock);
}

template <class Handle>
void* lockWhole(Handle* h, int32_t kind, uint32_t mode, const CallTexts& texts) {
    if (!h) return nullptr;
    void* p = nullptr;
    const Result r = h->Lock(0, 0, &p, lockFlags(kind, mode));
    sRender::checkResult(r, texts.lock);
    return r == D3D_OK ? p : nullptr;
}

Device* currentDevice() {
    sRender* r = IRender();
    return r ? r->getDevice() : nullptr;
}

} // namespace

// A buffer of size 0 has no device buffer: the device refuses one, and a
// buffer made through its type record starts empty.
VertexBuffer::VertexBuffer(uint32_t byteSize, int32_t usage, const void* data) : Buffer(usage) { create(byteSize, data); }

// Overwrites the handle without releasing it, so it may run only while the handle is null. The
// size is recorded even without a device, which lets restoreDevice create the buffer later.
void VertexBuffer::create(uint32_t byteSize, const void* data) {
    mByteSize = byteSize;
    const PoolUsage pu = poolOf(UsageType);
    Device* dev = currentDevice();
    if (dev && byteSize) {
        const Result r = dev->CreateVertexBuffer(byteSize, pu.usage, 0, pu.pool, &mpVertexBuffer, nullptr);
        sRender::checkResult(r, kVertexTexts.create);
        if (mpVertexBuffer && data) fill(mpVertexBuffer, pu, data, byteSize, kVertexTexts);
    }
    mLockCopy = nullptr;
}

VertexBuffer::~VertexBuffer() {
    if (mpVertexBuffer) mpVertexBuffer->Release();
    mpVertexBuffer = nullptr;
}

// The null handle is what makes restoreDevice create a new buffer, and it keeps the destructor
// from releasing twice.
void VertexBuffer::releaseDevice() {
    if (mpVertexBuffer) mpVertexBuffer->Release();
    mpVertexBuffer = nullptr;
}

void VertexBuffer::restoreDevice() {
    Buffer::restoreDevice();
    if (!mpVertexBuffer) create(mByteSize, nullptr);
}

void* VertexBuffer::lock(uint32_t mode) { return lockWhole(mpVertexBuffer, UsageType, mode, kVertexTexts); }

// Tests the handle only, not whether a lock is held, so call it once after a lock that returned a
// pointer.
void VertexBuffer::unlock() {
    if (mpVertexBuffer) sRender::checkResult(mpVertexBuffer->Unlock(), kVertexTexts.unlock);
}

IndexBuffer::IndexBuffer(uint32_t byteSize, int32_t usage, const void* data) : Buffer(usage) { create(byteSize, data); }

void IndexBuffer::create(uint32_t byteSize, const void* data) {
    mByteSize = byteSize;
    const PoolUsage pu = poolOf(UsageType);
    Device* dev = currentDevice();
    if (dev && byteSize) {
        // The size is in bytes and a 16-bit index takes two, so 300 indices need a byteSize of
        // 600.
        const Result r = dev->CreateIndexBuffer(byteSize, pu.usage, D3DFMT_INDEX16, pu.pool, &mpIndexBuffer, nullptr);
        sRender::checkResult(r, kIndexTexts.create);
        if (mpIndexBuffer && data) fill(mpIndexBuffer, pu, data, byteSize, kIndexTexts);
    }
    mLockCopy = nullptr;
}

IndexBuffer::~IndexBuffer() {
    if (mpIndexBuffer) mpIndexBuffer->Release();
    mpIndexBuffer = nullptr;
}

// Both classes release alike.
void IndexBuffer::releaseDevice() {
    if (mpIndexBuffer) mpIndexBuffer->Release();
    mpIndexBuffer = nullptr;
}

void IndexBuffer::restoreDevice() {
    Buffer::restoreDevice();
    if (!mpIndexBuffer) create(mByteSize, nullptr);
}

void* IndexBuffer::lock(uint32_t mode) { return lockWhole(mpIndexBuffer, UsageType, mode, kIndexTexts); }

void IndexBuffer::unlock() {
    if (mpIndexBuffer) sRender::checkResult(mpIndexBuffer->Unlock(), kIndexTexts.unlock);
}

} // namespace nDraw
