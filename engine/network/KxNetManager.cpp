/*
 * Starts and stops the platform's networking and watches the link state. The manager owns the
 * mediator; its update advances the shared clock, has the mediator look at the media at intervals
 * and takes over the mediator's failure, which contexts then take from the manager and connections
 * from their context. Manager and mediator are found through atomic pointers that are null while
 * none exists. The clock moves only in KxNetClock::update, so a time read elsewhere is that of the
 * last update. The factories return objects the manager does not own, and the last function drains
 * a service's queue within a time limit.
 */
#include "engine/network/KxNetManager.h"

#include "engine/network/KxNetConnect.h"
#include "engine/network/KxNetContext.h"
#include "engine/network/KxNetSession.h"
#include "engine/network/KxNetRequest.h"
#include "platform/base/Time.h"
#include "platform/net/Net.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

// Extends a 32-bit millisecond counter to 64 bits: now is the sum of the steps since first use,
// last the counter at the latest step.
struct NetClockState {
    plat::CriticalSection lock;
    // Atomic: readers on other threads never see the two halves of
    // different updates.
    std::atomic<uint64_t> now{0};
    uint32_t last = plat::net::timeMs();
};

NetClockState& netClock() {
    static NetClockState s;
    return s;
}

constinit std::atomic<KxNetManager*> gNetManager{nullptr};
constinit std::atomic<KxNetMediator*> gNetMediator{nullptr};

} // namespace

void KxNetClock::update() {
    NetClockState& c = netClock();
    plat::ScopedLock<> g(c.lock);
    const uint32_t t = plat::net::timeMs();
    if (t == c.last) return;
    // Unsigned subtraction carries over the counter's wrap: last 0xFFFFFFF0 and t 0x10 add 0x20,
    // or 32 ms. Updates have to come less than 2^32 ms (about 49 days) apart, or a whole turn is
    // lost.
    c.now.store(c.now.load() + uint64_t(uint32_t(t - c.last)));
    c.last = t;
}

uint64_t KxNetClock::now() { return netClock().now.load(); }

KxNetMediator::KxNetMediator(plat::Window* window) : mpWindow(window) {
    mLastSense = KxNetClock::now();
    gNetMediator.store(this);
    // This has to come first: it also reads the interface table, and networkMediaSense needs the
    // interface found there.
    readHostAddress();
    networkMediaSense();
}

KxNetMediator::~KxNetMediator() {
    KxNetMediator* self = this;
    // Cleared only if it still points here, so a mediator made since then stays current.
    gNetMediator.compare_exchange_strong(self, nullptr);
}

KxNetMediator* KxNetMediator::current() { return gNetMediator.load(); }

int32_t KxNetMediator::readHostAddress() {
    char name[256];
    if (plat::net::hostName(name, sizeof name) != 0) return -11;
    uint32_t addresses[16];
    const int32_t n = plat::net::hostAddresses(name, addresses, 16);
    if (n < 0) return -1;
    readInterfaces();
    // Linux hosts often map their name to 127.0.1.1, which no other cabinet
    // reaches: the first address outside 127.0.0.0/8 is taken, else the
    // watched interface's own, else the name's first.
    uint32_t chosen = 0;
    bool found = false;
    for (int32_t i = 0; i < n && !found; ++i) {
        uint8_t b[4];
        std::memcpy(b, &addresses[i], 4);
        // The bytes are tested as they lie in memory, so no swap is needed on a host of either
        // byte order. With a loopback entry at index 0 and another address at 1, index 1 is taken.
        if (b[0] != 127) {
            chosen = addresses[i];
            found = true;
        }
    }
    if (!found && mInterfaceCount > 0 && mInterfaceIPv4 != 0) {
        chosen = mInterfaceIPv4;
        found = true;
    }
    if (!found && n > 0) {
        chosen = addresses[0];
        found = true;
    }
    KxNetLock g(this);
    if (found) std::memcpy(mAddress, &chosen, 4);
    // Not how many addresses the host has: one is chosen, so the count is 0 or 1 and getAddress
    // answers only for n == 0.
    mAddressCount = found ? 1 : 0;
    mHasAddress = mAddressCount > 0;
    return 0;
}

int32_t KxNetMediator::readInterfaces() {
    const int32_t size = plat::net::interfaceTable(nullptr, 0);
    if (size <= 0) return -1;
    auto* rows = static_cast<plat::net::Interface*>(allocateTemporary(sizeof(plat::net::Interface) * size_t(size)));
    if (!rows) return -1;
    for (int32_t i = 0; i < size; ++i) new (rows + i) plat::net::Interface();
    int32_t n = plat::net::interfaceTable(rows, size);
    if (n < 0) {
        releaseTemporary(rows);
        return -1;
    }
    // The table can grow between the two calls; rows beyond those allocated are ignored.
    if (n > size) n = size;
    KxNetLock g(this);
    mInterfaceCount = 0;
    // The first row with a physical address; loopback and tunnels have none.
    for (int32_t i = 0; i < n; ++i) {
        const plat::net::Interface& r = rows[i];
        bool any = false;
        for (uint32_t k = 0; k < r.physicalLength && k < sizeof r.physicalAddress; ++k) any = any || r.physicalAddress[k];
        if (!any) continue;
        // Cleared first because an address may be shorter: one of 6 bytes leaves zeros in the rest
        // of the eight that getPhysicalAddress copies.
        std::memset(mPhysicalAddress, 0, sizeof mPhysicalAddress);
        std::memcpy(mPhysicalAddress, r.physicalAddress,
                    r.physicalLength < sizeof mPhysicalAddress ? r.physicalLength : sizeof mPhysicalAddress);
        mInterfaceIndex = r.index;
        mInterfaceIPv4 = r.firstIPv4;
        mInterfaceCount = 1;
        break;
    }
    releaseTemporary(rows);
    return 0;
}

void KxNetMediator::networkMediaSense() {
    KxNetLock g(this);
    if (mInterfaceCount == 0) {
        mMediaActive = false;
        return;
    }
    plat::net::Interface row;
    // A failed query keeps the last known state; calling the link down instead would fail a
    // started context.
    if (plat::net::interfaceEntry(mInterfaceIndex, &row) != 0) return;
    // "Operational" is the kernel's link state up.
    const bool active = row.operational;
    if (active == mMediaActive) return;
    mMediaActive = active;
    kxNetDiagnostic("KxNetMediator::networkMediaSense %d %s", mSelected, active ? "Active" : "Not Active");
}

// The address in the high word, the process id in the low one: a sum of the
// two would let pid 5 at .11 and pid 6 at .10 share an id.
uint64_t KxNetMediator::computeUniqueId() {
    uint8_t a[4];
    {
        KxNetLock g(this);
        std::memcpy(a, mAddress, 4);
    }
    // Shifts make the result independent of byte order: bytes 1, 2, 3, 4 give 0x01020304, and with
    // process id 5 the id is 0x0102030400000005.
    const uint64_t address = uint64_t(a[0]) << 24 | uint64_t(a[1]) << 16 | uint64_t(a[2]) << 8 | a[3];
    return address << 32 | plat::net::windowThreadProcessId(mpWindow);
}

bool KxNetMediator::hasAddress() {
    KxNetLock g(this);
    return mHasAddress;
}

bool KxNetMediator::isMediaActive() {
    KxNetLock g(this);
    return mMediaActive;
}

int32_t KxNetMediator::getAddressCount() {
    KxNetLock g(this);
    return mAddressCount;
}

void KxNetMediator::getAddress(int32_t n, uint8_t out[4]) {
    KxNetLock g(this);
    if (out && n >= 0 && n < mAddressCount) std::memcpy(out, mAddress, 4);
}

int32_t KxNetMediator::getInterfaceCount() {
    KxNetLock g(this);
    return mInterfaceCount;
}

void KxNetMediator::getPhysicalAddress(int32_t n, uint64_t* out) {
    KxNetLock g(this);
    if (out && n >= 0 && n < mInterfaceCount) std::memcpy(out, mPhysicalAddress, 8);
}

int32_t KxNetMediator::getSelected() {
    KxNetLock g(this);
    return mSelected;
}

void KxNetMediator::setSelected(int32_t n) {
    KxNetLock g(this);
    // Kept as given, with no range check. The interface being watched is mInterfaceIndex, which
    // this does not change.
    mSelected = n;
}

uint32_t KxNetMediator::getInterfaceIndex() {
    KxNetLock g(this);
    return mInterfaceIndex;
}

KxNetManager::KxNetManager(plat::Window* const* window) : mpWindow(window) {
    gNetManager.store(this);
    startup();
}

KxNetManager::~KxNetManager() {
    {
        KxNetLock g(this);
        // The mediator goes before the networking it queries is shut down.
        if (mpMediator) {
            delete mpMediator;
            mpMediator = nullptr;
        }
        // Only a start that succeeded is cleaned up: a clean-up without one
        // would end another user's start.
        if (mStarted) plat::net::cleanup();
        mStarted = false;
    }
    {
        KxNetLock g(this);
        for (KxNetContext*& c : mpContexts) c = nullptr;
    }
    KxNetManager* self = this;
    // Contexts that outlive the manager then get null from current() and skip unregisterContext.
    gNetManager.compare_exchange_strong(self, nullptr);
}

KxNetManager* KxNetManager::current() { return gNetManager.load(); }

void KxNetManager::startup() {
    KxNetLock g(this);
    if (mStarted) return;
    uint16_t served = 0;
    if (plat::net::startup(plat::net::kVersion, &served) != 0) return;
    mStarted = true;
    // With another version served, mStarted stays true so that the destructor still cleans up, but
    // no mediator is made and later calls return above.
    if (served != plat::net::kVersion) return;
    mpMediator = new KxNetMediator(mpWindow ? *mpWindow : nullptr);
}

void KxNetManager::update() {
    KxNetClock::update();
    checkMediator(this);
}

void KxNetManager::checkMediator(KxNetObject* target) {
    KxNetMediator* m;
    {
        KxNetLock g(this);
        // Copied so that the manager's lock is released before the mediator's is taken.
        m = mpMediator;
    }
    if (!m) return;
    const uint64_t now = KxNetClock::now();
    if (now - m->getLastSense() > KxNetMediator::kSenseIntervalMs) {
        m->networkMediaSense();
        m->setLastSense(now);
    }
    if (target && m->isFatal() && !target->isFatal()) {
        KxNetFatal f;
        m->getFatal(&f);
        target->setFatalFrom(&f);
    }
}

void KxNetManager::registerContext(KxNetContext* context) {
    KxNetLock g(this);
    for (KxNetContext*& c : mpContexts) {
        if (c) continue;
        c = context;
        return;
    }
}

void KxNetManager::unregisterContext(KxNetContext* context) {
    KxNetLock g(this);
    for (KxNetContext*& c : mpContexts)
        if (c == context) c = nullptr;
}

KxNetContext* KxNetManager::createContext(int32_t parameter, int32_t kind, int32_t) {
    if (kind != kKindWinsock) return nullptr;
    return new KxNetWinsockContext(parameter);
}

KxNetSession* KxNetManager::createSession(KxNetContext* owner, int32_t kind, int32_t) {
    if (kind != kKindWinsock || !owner) return nullptr;
    return new KxNetWinsockSession(owner);
}

KxNetConnect* KxNetManager::createConnect(KxNetContext* owner, int32_t kind, int32_t) {
    if (kind != kKindWinsock) return nullptr;
    // Unlike a session, a connection can be made without an owner; it then fails with
    // kFatalNoOwner at its first post at the latest.
    return new KxNetWinsockConnect(owner);
}

bool kxNetWaitForRequests(KxNetRequestList* list, void (*pass)(void* service), void* service, const char* name) {
    if (!list) return true;
    // Brings the clock up to date, so that time passed since the last update is not counted
    // against the limit.
    KxNetClock::update();
    const uint64_t start = KxNetClock::now();
    while (list->hasRequests()) {
        KxNetClock::update();
        // The calling thread is held in this loop and may be the one that updates the manager, so
        // the media check is done here too.
        if (KxNetManager* m = KxNetManager::current()) m->checkMediator(m);
        if (pass) pass(service);
        if (!list->hasRequests()) break;
        // Tested after pass, so the service gets at least one turn whatever the limit.
        if (KxNetClock::now() - start >= kKxNetDrainLimitMs) {
            list->finishAll();
            kxNetDiagnostic("%s: requests still pending after %u ms were finished unanswered", name ? name : "",
                            unsigned(kKxNetDrainLimitMs));
            return false;
        }
        plat::sleepMs(17);
    }
    return true;
}
