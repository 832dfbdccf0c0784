/*
 * Keeps data blocks in one map by format number and lets only the thread that opened the clipboard
 * touch them. Opening records that thread's id as owner; emptying, setting, reading and closing
 * fail for other threads. One lock guards owner and map during each call, so a pointer returned by
 * a read relies on the caller keeping the clipboard open.
 */
#include "platform/window/Clipboard.h"

#include "platform/base/Sync.h"
#include "platform/base/Thread.h"

#include <cstring>
#include <map>
#include <vector>

namespace plat {

namespace {
struct Store {
    CriticalSection lock;
    uint32_t owner = 0;
    std::map<uint32_t, std::vector<unsigned char>> data;
};
Store& store() {
    static Store s;
    return s;
}
// Reads the owner without locking: the caller must already hold the store's lock.
bool heldByMe() { return store().owner == currentThreadId(); }
} // namespace

bool openClipboard() {
    Store& s = store();
    ScopedLock l(s.lock);
    // The holder may open again, but opens are not counted: one close releases it.
    if (s.owner && s.owner != currentThreadId()) return false;
    s.owner = currentThreadId();
    return true;
}

bool closeClipboard() {
    Store& s = store();
    ScopedLock l(s.lock);
    if (!heldByMe()) return false;
    s.owner = 0;
    return true;
}

bool emptyClipboard() {
    Store& s = store();
    ScopedLock l(s.lock);
    if (!heldByMe()) return false;
    s.data.clear();
    return true;
}

bool setClipboardData(uint32_t format, const void* data, size_t size) {
    Store& s = store();
    ScopedLock l(s.lock);
    if (!heldByMe()) return false;
    const auto* p = static_cast<const unsigned char*>(data);
    s.data[format].assign(p, p + size);
    return true;
}

const void* getClipboardData(uint32_t format, size_t* size) {
    Store& s = store();
    ScopedLock l(s.lock);
    if (!heldByMe()) return nullptr;
    auto it = s.data.find(format);
    if (it == s.data.end()) return nullptr;
    if (size) *size = it->second.size();
    return it->second.data();
}

} // namespace plat
