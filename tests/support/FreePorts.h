// A block of loopback ports for tests whose processes meet on fixed ports.
// It lies below the system's ephemeral range, where no other test's socket
// takes a port by chance, starts at a place chosen by the process id, and
// is free (UDP and TCP, any address) when chosen.
#pragma once
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdio>
#include <unistd.h>

namespace free_ports {

inline bool isFree(uint16_t port) {
    for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
        const int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
        if (s < 0) return false;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        const bool ok = bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
        close(s);
        if (!ok) return false;
    }
    return true;
}

// The first port of `count` free ones in a row.
inline uint16_t block(uint32_t count) {
    uint32_t low = 32768;   // the usual start of the ephemeral range
    if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        unsigned a = 0, b = 0;
        if (std::fscanf(f, "%u %u", &a, &b) == 2 && a > 12000) low = a;
        std::fclose(f);
    }
    constexpr uint32_t kFirst = 10000;
    const uint32_t blocks = (low - kFirst) / count;
    const uint32_t start = uint32_t(getpid()) % blocks;
    for (uint32_t k = 0; k < blocks; ++k) {
        const uint32_t base = kFirst + (start + k) % blocks * count;
        bool free = true;
        for (uint32_t p = 0; p < count && free; ++p) free = isFree(uint16_t(base + p));
        if (free) return uint16_t(base);
    }
    return uint16_t(kFirst + start * count);
}

} // namespace free_ports
