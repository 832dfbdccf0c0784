/*
 * Runs the peer's thread as a loop of short pumps, each gathering the waiting bytes and offering
 * them to the protocol in force.
 */
#include "sim/common/SimPeer.h"

#include <poll.h>
#include <unistd.h>
#include <vector>

namespace sim {

Peer::~Peer() {
    // The thread must be gone before the descriptor it polls is closed.
    stop();
    mPty.close();
}

bool Peer::open(const std::string& linkPath) { return mPty.open(linkPath); }

void Peer::start() {
    if (mThread.joinable()) return;
    mQuit = false;
    mThread = std::thread([this] {
        while (!mQuit) pump(5);
    });
}

void Peer::stop() {
    mQuit = true;
    if (mThread.joinable()) mThread.join();
}

int Peer::pump(int timeoutMs) {
    pollfd pfd{mPty.master(), POLLIN, 0};
    const int ready = ::poll(&pfd, 1, timeoutMs);
    std::vector<uint8_t> in;
    if (ready > 0 && (pfd.revents & POLLIN)) {
        uint8_t buf[4096];
        // Ends because the master is non-blocking: read fails once the line is drained.
        for (;;) {
            const ssize_t got = ::read(mPty.master(), buf, sizeof buf);
            if (got <= 0) break;
            in.insert(in.end(), buf, buf + got);
        }
    }
    int units = 0;
    // Of 10 bytes, a protocol that takes 6 and switches leaves 4 for the next.
    size_t used = 0;
    for (;;) {
        PeerProtocol* p = speaking();
        if (!p) break;
        used += p->take(in.data() + used, in.size() - used, &units);
        // The rest goes on only to a protocol that took over the line.
        if (used >= in.size() || speaking() == p) break;
    }
    return units;
}

} // namespace sim
