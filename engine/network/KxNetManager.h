// The process-wide objects under every network service: the millisecond
// network clock, the manager that starts and stops the network library and
// creates the platform's services, and the mediator that watches the host's
// address and the media of its network interface.
#pragma once
#include "engine/network/KxNetObject.h"

#include <cstdint>

namespace plat {
struct Window;
}
class KxNetContext;
class KxNetSession;
class KxNetConnect;
class KxNetRequestList;

// Counts milliseconds in 64 bits across the wrap of the 32-bit time; it
// moves only when updated.
class KxNetClock {
public:
    static void update();
    static uint64_t now();
};

class KxNetMediator : public KxNetObject {
public:
    static constexpr uint64_t kSenseIntervalMs = 10000;

    explicit KxNetMediator(plat::Window* window = nullptr);
    ~KxNetMediator() override;

    int32_t readHostAddress();
    int32_t readInterfaces();
    void networkMediaSense();
    uint64_t computeUniqueId();

    static KxNetMediator* current();

    bool hasAddress();
    bool isMediaActive();
    int32_t getAddressCount();
    // Number n of the addresses (only 0 is held); nothing for another.
    void getAddress(int32_t n, uint8_t out[4]);
    int32_t getInterfaceCount();
    void getPhysicalAddress(int32_t n, uint64_t* out);
    int32_t getSelected();
    void setSelected(int32_t n);
    uint32_t getInterfaceIndex();
    uint64_t getLastSense() const { return mLastSense; }
    void setLastSense(uint64_t ms) { mLastSense = ms; }
    void setWindow(plat::Window* window) { mpWindow = window; }

    // The Winsock session's public, private and peer-to-peer ports; 0 = its
    // default.
    uint16_t mPortOverride[3] = {};

private:
    plat::Window* mpWindow = nullptr;
    bool mHasAddress = false;
    bool mMediaActive = false;
    uint8_t mAddress[4] = {};
    int32_t mAddressCount = 0;
    uint8_t mPhysicalAddress[8] = {};
    int32_t mInterfaceCount = 0;
    uint32_t mInterfaceIndex = 0;
    uint32_t mInterfaceIPv4 = 0;   // the watched interface's first IPv4 address, network order
    int32_t mSelected = 0;
    uint64_t mLastSense = 0;
};

class KxNetManager : public KxNetObject {
public:
    static constexpr int32_t kContextSlots = 4;
    static constexpr int32_t kKindWinsock = 5;

    // window: a pointer to the main window's handle, or null.
    explicit KxNetManager(plat::Window* const* window = nullptr);
    ~KxNetManager() override;

    void startup();
    void update();
    void checkMediator(KxNetObject* target);
    void registerContext(KxNetContext* context);
    void unregisterContext(KxNetContext* context);
    KxNetContext* createContext(int32_t parameter, int32_t kind, int32_t variant);
    // The session and connection services of a kind for the owner context;
    // only kind 5 (and a context) gives one.
    KxNetSession* createSession(KxNetContext* owner, int32_t kind, int32_t variant);
    KxNetConnect* createConnect(KxNetContext* owner, int32_t kind, int32_t variant);

    static KxNetManager* current();
    KxNetMediator* getMediator() const { return mpMediator; }
    KxNetContext* getContext(int32_t i) const { return i >= 0 && i < kContextSlots ? mpContexts[i] : nullptr; }

private:
    KxNetContext* mpContexts[kContextSlots] = {};
    plat::Window* const* mpWindow;
    KxNetMediator* mpMediator = nullptr;
    bool mStarted = false;
};

// The wait of a service's destructor: runs the clock, the media watch and
// the service's update (pass) until its request list is empty, sleeping
// 17 ms between passes. A request may never finish, so after
// kDrainLimitMs of network-clock time the requests left are finished and a
// diagnostic line names the service. True when the list drained by itself.
constexpr uint64_t kKxNetDrainLimitMs = 15000;
bool kxNetWaitForRequests(KxNetRequestList* list, void (*pass)(void* service), void* service, const char* name);
