// What every simulated peer shares: its pseudo-terminal, the thread that
// answers on it (start/stop) or the caller's pump, and the protocol in
// force on the line. A peer may speak more than one protocol on the same
// line (a board that hands its line to a firmware loader and back): the
// protocol in force switches to another, which takes the rest of the bytes
// at once.
#pragma once
#include "sim/common/SimPty.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace sim {

class PeerProtocol {
public:
    virtual ~PeerProtocol() = default;
    // The bytes of one pump, none when the wait ran out. Returns how many
    // it used: all of them, unless it switched the line to another protocol,
    // which then gets the rest in the same pump. Adds what it answered
    // (requests, frames, bytes: the peer's own unit) to *units.
    virtual size_t take(const uint8_t* bytes, size_t n, int* units) = 0;
};

class Peer {
public:
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    virtual ~Peer();

    // linkPath: a symbolic link to the line for the program under test.
    bool open(const std::string& linkPath = std::string());
    const std::string& path() const { return mPty.path(); }

    void start();
    // A derived peer stops in its own destructor, before its protocols go.
    void stop();
    // Waits up to timeoutMs (real time) for bytes and hands what arrived to
    // the protocol in force; returns the units it reported.
    int pump(int timeoutMs);

protected:
    Peer() = default;

    // The protocol that takes the next bytes; from inside take, the rest of
    // the bytes at hand too. Null drops what arrives.
    void speak(PeerProtocol* protocol) { mProtocol.store(protocol, std::memory_order_release); }
    PeerProtocol* speaking() const { return mProtocol.load(std::memory_order_acquire); }

    // All bytes onto the line, waiting for room with a bound.
    bool send(const void* bytes, size_t n) { return writeAll(mPty.master(), bytes, n); }

private:
    PtyPair mPty;
    std::thread mThread;
    std::atomic<bool> mQuit{false};
    std::atomic<PeerProtocol*> mProtocol{nullptr};
};

} // namespace sim
