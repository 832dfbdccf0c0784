#include "cardlib/KrdLap/KrdLap.h"

#include "cardlib/krdctl/krdctl.h"
#include "platform/base/Sync.h"
#include "platform/base/Thread.h"
#include "platform/base/Time.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

enum : int32_t {
    kOk = 0,
    kReadFailed = 1,
    kOpenFailed = 2,
    kCloseFailed = 3,
    kNotOpen = 4,
    kBadArgument = 5,
    kWriteFailed = 6,
    kNoValidCopy = 7,
    kThreadFailed = 8,
    kBusy = 9,
};

constexpr int32_t kModeDual = 1;
constexpr int32_t kModeThread = 2;
constexpr uint32_t kHeader = 4;
constexpr uint32_t kIdleWaitMs = 1000;
constexpr uint32_t kStopWaitMs = 2000;
// The CRC-16's length is counted in a signed 16-bit value.
constexpr uint32_t kMaxDualData = 32767;
// The card's local memory space is a few KiB to a few MiB; a size of 0 or
// beyond this is a driver answer the mirror must not be sized by.
constexpr uint32_t kMaxMemorySpace = 16u << 20;

struct Table16 {
    uint16_t v[256];
    constexpr Table16() : v{} {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i << 8;
            for (int k = 0; k < 8; ++k) c = (c & 0x8000) ? ((c << 1) ^ 0x1021) : (c << 1);
            v[i] = static_cast<uint16_t>(c);
        }
    }
};
constexpr Table16 kCrc16{};

// CRC-16/XMODEM: the message and two zero bytes shifted through the register.
uint16_t crc16(const uint8_t* p, uint32_t n) {
    uint16_t crc = 0;
    for (uint32_t i = 0; i < n; ++i) crc = static_cast<uint16_t>((crc << 8) ^ kCrc16.v[((crc >> 8) ^ p[i]) & 0xFF]);
    return crc;
}

// One asynchronous write, with its own copy of the data.
struct Request {
    uint32_t offset = 0;
    uint32_t length = 0;
    uint8_t* data = nullptr;
    uint32_t width = 0;
    uint16_t crc = 0;
};

// The writer thread's world. A thread that does not stop in time keeps it:
// it is then left to the thread rather than freed under it.
struct Writer {
    plat::Event idle{true, true};
    plat::Event work{true, false};
    plat::Thread* thread = nullptr;
    std::atomic<bool> stop{false};
    Request request;
    std::atomic<int32_t> lastResult{0};
    bool dual = false;
    uint32_t size = 0;
};

struct Library {
    int32_t mode = 0;
    uint32_t size = 0;
    uint8_t* mirror = nullptr;
    Writer* writer = nullptr;
    // Dual-copy mode: a write did not reach the card, whose copies now lack
    // bytes the mirror's CRC covers; the next write sends the whole data.
    bool behind = false;
};

Library gLib;

bool isDual() { return (gLib.mode & kModeDual) != 0; }

bool waitEvent(plat::Event& e, uint32_t ms) {
    if (e.wait(0)) return true;
    const uint32_t start = plat::tickCountMs();
    for (;;) {
        plat::sleepMs(1);
        if (e.wait(0)) return true;
        if (plat::tickCountMs() - start >= ms) return false;
    }
}

bool waitThreadEnd(plat::Thread* t, uint32_t ms) {
    if (plat::waitThread(t, 0)) return true;
    const uint32_t start = plat::tickCountMs();
    for (;;) {
        plat::sleepMs(1);
        if (plat::waitThread(t, 0)) return true;
        if (plat::tickCountMs() - start >= ms) return false;
    }
}

uint32_t itemValue(const uint8_t* p, uint32_t n) {
    uint32_t v = 0;
    std::memcpy(&v, p, n);   // little-endian, zero-extended
    return v;
}

// One item with the width as the access key, or a block.
bool sendData(uint32_t address, uint32_t length, const uint8_t* data, uint32_t n, uint32_t width) {
    if (length == 1) return KRD700_sendLocalDevIC(address, itemValue(data, n), width) != 0;
    return KRD700_sendLocalDevBlkIC(address, n, data) != 0;
}

// Copy 0 first, then copy 1: busy flag, data, CRC, busy flag cleared.
int32_t writeBoth(uint32_t size, uint32_t offset, uint32_t length, const uint8_t* data, uint32_t n, uint32_t width,
                  uint16_t crc) {
    for (uint32_t copy = 0; copy < 2; ++copy) {
        const uint32_t b = copy * size;
        if (!KRD700_sendLocalDevIC(b, 1, 2) || !sendData(b + kHeader + offset, length, data, n, width) ||
            !KRD700_sendLocalDevIC(b + 2, crc, 2) || !KRD700_sendLocalDevIC(b, 0, 2))
            return kWriteFailed;
    }
    return kOk;
}

int32_t writePlain(uint32_t offset, uint32_t length, const uint8_t* data, uint32_t n, uint32_t width) {
    return sendData(offset, length, data, n, width) ? kOk : kWriteFailed;
}

uint32_t writerMain(void* arg) {
    Writer* w = static_cast<Writer*>(arg);
    for (;;) {
        w->work.wait(plat::kInfinite);
        // A request posted before the stop is still written.
        if (w->request.data) {
            Request r = w->request;
            w->request = Request{};
            const uint32_t n = r.length == 1 ? (r.width == 0 ? 1 : r.width) : r.length;
            const int32_t result = w->dual ? writeBoth(w->size, r.offset, r.length, r.data, n, r.width, r.crc)
                                           : writePlain(r.offset, r.length, r.data, n, r.width);
            delete[] r.data;
            w->lastResult.store(result, std::memory_order_release);
        }
        w->work.reset();
        w->idle.set();
        // Read after the reset, so a stop posted at any moment is seen.
        if (w->stop.load(std::memory_order_acquire)) break;
    }
    return 0;
}

// Stops and frees the writer; one that does not end in time keeps its
// world and runs on detached.
void stopWriter() {
    Writer* w = gLib.writer;
    if (!w) return;
    gLib.writer = nullptr;
    if (!w->thread) {
        delete w;
        return;
    }
    w->stop.store(true, std::memory_order_release);
    w->work.set();
    const bool ended = waitThreadEnd(w->thread, kStopWaitMs);
    plat::closeThread(w->thread);
    if (ended) {
        delete[] w->request.data;
        delete w;
    }
}

void freeMirror() {
    delete[] gLib.mirror;
    gLib.mirror = nullptr;
    gLib.size = 0;
    gLib.behind = false;
}

int32_t startWriter() {
    Writer* w = new (std::nothrow) Writer;
    if (!w) return kThreadFailed;
    w->dual = isDual();
    w->size = gLib.size;
    gLib.writer = w;
    w->thread = plat::createThread(&writerMain, w);
    if (!w->thread) return kThreadFailed;
    plat::resumeThread(w->thread);
    return kOk;
}

bool copyValid(uint32_t size) {
    uint16_t stored;
    std::memcpy(&stored, gLib.mirror + 2, 2);
    return stored == crc16(gLib.mirror + kHeader, size - kHeader);
}

int32_t openDual(uint32_t size) {
    uint32_t busy = 0;
    if (!KRD700_getLocalDevIC(0, &busy, 2)) return kReadFailed;
    if ((busy & 0xFFFF) == 0) {
        if (!KRD700_getLocalDevBlkIC(0, size, gLib.mirror)) return kReadFailed;
        if (copyValid(size)) return KRD700_sendLocalDevBlkIC(size, size, gLib.mirror) ? kOk : kWriteFailed;
    }
    if (!KRD700_getLocalDevIC(size, &busy, 2)) return kReadFailed;
    if ((busy & 0xFFFF) != 0) return kNoValidCopy;
    if (!KRD700_getLocalDevBlkIC(size, size, gLib.mirror)) return kReadFailed;
    if (!copyValid(size)) return kNoValidCopy;
    return KRD700_sendLocalDevBlkIC(0, size, gLib.mirror) ? kOk : kWriteFailed;
}

// n: the item size or the block length; pos: the mirror offset.
int32_t checkRange(uint32_t offset, uint32_t length, uint32_t width, uint32_t* n, uint32_t* pos) {
    if (length == 1) {
        if (width != 0 && width != 2 && width != 4) return kBadArgument;
        *n = width == 0 ? 1 : width;
        if (offset % *n) return kBadArgument;
    } else {
        if (length == 0) return kBadArgument;
        *n = length;
    }
    const uint64_t p = static_cast<uint64_t>(offset) + (isDual() ? kHeader : 0);
    // Checked as n <= size - pos, which cannot wrap for any offset.
    if (p > gLib.size || *n > gLib.size - p) return kBadArgument;
    *pos = static_cast<uint32_t>(p);
    return kOk;
}

// A read's and a write's checks, in their order: an open card, the range,
// then the caller's buffer.
int32_t checkAccess(uint32_t offset, uint32_t length, uint32_t width, const void* buffer, uint32_t* n,
                    uint32_t* pos) {
    if (!gLib.mirror) return kNotOpen;
    const int32_t r = checkRange(offset, length, width, n, pos);
    if (r != kOk) return r;
    return buffer ? kOk : kBadArgument;
}

} // namespace

extern "C" {

int32_t KRD700_Open(int32_t mode) {
    // A second open starts from nothing: the old writer is stopped first.
    stopWriter();
    gLib.mode = mode;
    freeMirror();
    if (!KRD700_openDriver(0)) return kOpenFailed;
    uint32_t size = 0;
    if (!KRD700_getMemorySpaceSize(&size)) return kReadFailed;
    if (size == 0 || size > kMaxMemorySpace) return kReadFailed;
    if (isDual()) {
        size /= 2;
        if (size <= kHeader || size - kHeader > kMaxDualData) return kReadFailed;
    }
    gLib.mirror = new (std::nothrow) uint8_t[size ? size : 1]();
    if (!gLib.mirror) return kReadFailed;
    gLib.size = size;
    if (mode & kModeThread) {
        const int32_t r = startWriter();
        if (r != kOk) {
            stopWriter();
            freeMirror();
            return r;
        }
    }
    if (!isDual()) return KRD700_getLocalDevBlkIC(0, size, gLib.mirror) ? kOk : kReadFailed;
    const int32_t r = openDual(size);
    gLib.behind = r == kWriteFailed;
    return r;
}

int32_t KRD700_Close(void) {
    if (!gLib.mirror) return kNotOpen;
    stopWriter();
    freeMirror();
    return KRD700_closeDriver() ? kOk : kCloseFailed;
}

int32_t KRD700_GetSRAMSize(uint32_t* size) {
    if (!gLib.mirror) return kNotOpen;
    if (!size) return kBadArgument;
    *size = isDual() ? gLib.size - kHeader : gLib.size;
    return kOk;
}

int32_t KRD700_Read(uint32_t offset, uint32_t length, uint32_t* destination, uint32_t width) {
    uint32_t n = 0, pos = 0;
    const int32_t r = checkAccess(offset, length, width, destination, &n, &pos);
    if (r != kOk) return r;
    std::memcpy(destination, gLib.mirror + pos, n);
    return kOk;
}

int32_t KRD700_Write(uint32_t offset, uint32_t length, uint32_t* source, uint32_t width) {
    uint32_t n = 0, pos = 0;
    const int32_t r = checkAccess(offset, length, width, source, &n, &pos);
    if (r != kOk) return r;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(source);
    std::memcpy(gLib.mirror + pos, data, n);
    uint16_t crc = 0;
    if (isDual()) {
        crc = crc16(gLib.mirror + kHeader, gLib.size - kHeader);
        std::memcpy(gLib.mirror + 2, &crc, 2);
    }
    if (Writer* w = gLib.writer) {
        if (!waitEvent(w->idle, kIdleWaitMs)) {
            gLib.behind = isDual();
            return kBusy;
        }
        const int32_t result = w->lastResult.exchange(0, std::memory_order_acq_rel);
        if (result != kOk && isDual()) gLib.behind = true;
        const bool whole = gLib.behind;
        const uint32_t count = whole ? gLib.size - kHeader : n;
        uint8_t* copy = new (std::nothrow) uint8_t[count];
        if (!copy) {
            gLib.behind = isDual();
            return kWriteFailed;
        }
        std::memcpy(copy, whole ? gLib.mirror + kHeader : data, count);
        w->request = whole ? Request{0, count, copy, 0, crc} : Request{offset, length, copy, width, crc};
        gLib.behind = false;   // a failure of this request comes back as the next result
        w->idle.reset();
        w->work.set();
        return result;
    }
    if (isDual()) {
        const int32_t r = gLib.behind ? writeBoth(gLib.size, 0, gLib.size - kHeader, gLib.mirror + kHeader,
                                                  gLib.size - kHeader, 0, crc)
                                      : writeBoth(gLib.size, offset, length, data, n, width, crc);
        gLib.behind = r != kOk;
        return r;
    }
    return writePlain(offset, length, data, n, width);
}

int32_t KRD700_ClearSRAM(void) {
    if (!gLib.mirror) return kNotOpen;
    const uint32_t n = isDual() ? gLib.size - kHeader : gLib.size;
    uint8_t* zero = new (std::nothrow) uint8_t[n ? n : 1]();
    if (!zero) return kWriteFailed;
    const int32_t r = KRD700_Write(0, n, reinterpret_cast<uint32_t*>(zero), 0);
    delete[] zero;
    return r;
}

} // extern "C"
