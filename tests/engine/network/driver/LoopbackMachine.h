// The machine of a driver process: loopback only (the host's address is
// 127.0.0.1), one adapter with a physical address of its own, its own
// process id, and the session's ports from a base: public base, private
// base + 1 + 2 × index, peer-to-peer base + 2 + 2 × index.
#pragma once
#include "engine/network/KxNetManager.h"
#include "platform/net/TestNet.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstring>

namespace netdriver {

inline uint32_t loopback() {
    in_addr a{};
    inet_pton(AF_INET, "127.0.0.1", &a);
    return a.s_addr;
}

inline void useLoopbackMachine(uint8_t macLastByte, uint32_t pid) {
    plat::net::Interface rows[2];
    rows[0].index = 1;
    rows[0].operational = true;
    rows[0].firstIPv4 = loopback();
    rows[1].index = 2;
    rows[1].physicalLength = 6;
    const uint8_t mac[6] = {0x02, 0, 0x5E, 0x10, 0x20, macLastByte};
    std::memcpy(rows[1].physicalAddress, mac, 6);
    rows[1].operational = true;
    rows[1].firstIPv4 = loopback();
    plat::net::test::setInterfaces(rows, 2);
    const uint32_t addresses[1] = {loopback()};
    plat::net::test::setHost("cabinet", addresses, 1);
    plat::net::test::setProcessId(pid);
}

// The mediator with the cabinet's ports, or null when the manager made none.
inline KxNetMediator* usePorts(KxNetManager& manager, uint16_t base, int index) {
    manager.update();
    KxNetMediator* mediator = manager.getMediator();
    if (!mediator) return nullptr;
    mediator->mPortOverride[0] = base;
    mediator->mPortOverride[1] = uint16_t(base + 1 + 2 * index);
    mediator->mPortOverride[2] = uint16_t(base + 2 + 2 * index);
    return mediator;
}

} // namespace netdriver
