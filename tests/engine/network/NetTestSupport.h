// A machine for the network tests: an injected interface table (loopback
// first, then one adapter with a physical address), a host name that maps
// to 127.0.1.1, a fixed process id, and a clock that moves only when told
// to (or slept on). Everything is put back when the guard ends.
#pragma once
#include "platform/base/TestClock.h"
#include "platform/net/TestNet.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <vector>

namespace nettest {

inline uint32_t ip(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

inline plat::net::Interface row(uint32_t index, std::vector<uint8_t> mac, bool up, const char* address = nullptr) {
    plat::net::Interface r;
    r.index = index;
    r.physicalLength = uint32_t(mac.size());
    if (!mac.empty()) std::memcpy(r.physicalAddress, mac.data(), mac.size());
    r.operational = up;
    r.firstIPv4 = address ? ip(address) : 0;
    return r;
}

// The golden scripts' bytes: x = x * 1103515245 + 12345, one byte x >> 24 a step.
inline std::vector<uint8_t> lcgBytes(uint32_t seed, size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed;
    for (uint8_t& b : v) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 24);
    }
    return v;
}

// The packet key of the golden scripts.
constexpr const char* kPacketKey = "CABINETKEY";

constexpr uint32_t kPid = 4242;
constexpr uint32_t kAdapterIndex = 2;

class NetMachine {
public:
    explicit NetMachine(std::vector<plat::net::Interface> rows = defaultRows(),
                     std::vector<uint32_t> hostAddresses = {ip("127.0.1.1")})
        : mClock(uint64_t(5000) * 1000000ull), mUse(&mClock) {
        setInterfaces(rows);
        plat::net::test::setHost("cabinet", hostAddresses.data(), int32_t(hostAddresses.size()));
        plat::net::test::setProcessId(kPid);
    }
    ~NetMachine() {
        plat::net::test::setInterfaces(nullptr, 0);
        plat::net::test::setHost(nullptr, nullptr, 0);
        plat::net::test::setProcessId(0);
        plat::net::test::failStartup(false);
        plat::net::test::serveVersion(0);
        plat::net::test::failHostName(false);
        plat::net::test::failInterfaceTable(false);
        plat::net::test::clearFaults();
    }
    static std::vector<plat::net::Interface> defaultRows() {
        return {row(1, {0, 0, 0, 0, 0, 0}, true, "127.0.0.1"),
                row(kAdapterIndex, {0x02, 0x00, 0x5E, 0x10, 0x20, 0x30}, true, "127.0.0.2")};
    }
    // An empty list is an empty table, not the system's.
    static void setInterfaces(const std::vector<plat::net::Interface>& rows) {
        static const plat::net::Interface none;
        plat::net::test::setInterfaces(rows.empty() ? &none : rows.data(), int32_t(rows.size()));
    }
    plat::ManualClock& clock() { return mClock; }

private:
    plat::ManualClock mClock;
    plat::ScopedClock mUse;
};

} // namespace nettest
