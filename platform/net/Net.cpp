// Sockets over BSD sockets, and the datagram faults of the test control.
#include "platform/net/Net.h"

#include "platform/base/System.h"
#include "platform/base/Time.h"
#include "platform/net/TestNet.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace plat::net {
namespace {

// Kept per thread, so a failure on one thread cannot replace the reason another is about to read.
// Success does not reset it; it has meaning only after a call returned -1.
thread_local int32_t tLastError = kErrorNone;

// Records the reason and yields -1, so that a failing function can do both in one return
// statement.
int32_t fail(int32_t error) {
    tLastError = error;
    return -1;
}

// The datagram flag matters for ECONNREFUSED alone, which has a code of its own only for
// datagrams. Numbers without a case are offset by kErrorOther, so an errno of 110 becomes 1110 and
// cannot collide with the small named codes.
int32_t mapErrno(int e, bool datagram) {
    switch (e) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where both names have the same value, a second case label would not compile.
    case EWOULDBLOCK:
#endif
    // A non-blocking connect that has only started reports this, and shares the code for an
    // operation that would have to wait.
    case EINPROGRESS: return kErrorWouldBlock;
    case EALREADY: return kErrorAlready;
    case EISCONN: return kErrorIsConnected;
    case ECONNRESET: return kErrorConnectionReset;
    // A datagram to a closed port comes back as a refusal on the next call.
    case ECONNREFUSED: return datagram ? kErrorConnectionReset : kErrorOther + e;
    case ESHUTDOWN:
    case EPIPE: return kErrorShutDown;
    case EHOSTUNREACH:
    case ENETUNREACH: return kErrorHostUnreachable;
    default: return kErrorOther + e;
    }
}

// Reads errno, so it has to come directly after the failed system call, before another call can
// change it.
int32_t failErrno(bool datagram) { return fail(mapErrno(errno, datagram)); }

sockaddr_in toSockaddr(uint32_t address, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    // The address is already in network order and is copied as it is; only the port is converted.
    sa.sin_addr.s_addr = address;
    return sa;
}

// A handle whose type cannot be read counts as not a datagram socket.
bool isDatagram(Socket s) {
    int type = 0;
    socklen_t len = sizeof type;
    return getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_DGRAM;
}

// A datagram kept back by a fault. It owns a copy of the bytes, because sendDatagram has already
// reported success and the caller may reuse its buffer.
struct Held {
    Socket socket;
    uint32_t address;
    uint16_t port;
    std::vector<uint8_t> bytes;
    uint64_t dueNs;   // delayed; 0 for a reordered datagram
};

// Library and fault state, one lock for all.
struct NetState {
    std::mutex lock;
    int32_t started = 0;
    bool failStart = false;
    // Zero means no override, and startup negotiates the version itself.
    uint16_t servedVersion = 0;
    uint32_t broadcastTarget = 0xFFFFFFFFu;
    // Keyed by port in host order: the destination port when sending, the socket's own bound port
    // when receiving.
    std::map<uint16_t, test::Faults> faults;
    std::map<Socket, uint16_t> boundPorts;   // the sockets bound through bindSocket, with their ports
    std::vector<Held> held;
};

NetState& state() {
    static NetState s;
    return s;
}

int32_t rawSend(Socket s, uint32_t address, uint16_t port, const void* data, int32_t length) {
    const sockaddr_in sa = toSockaddr(address, port);
    // Without MSG_NOSIGNAL a broken connection could raise SIGPIPE and end the process instead of
    // returning an error.
    const ssize_t n = sendto(s, data, size_t(length), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    return n < 0 ? failErrno(true) : int32_t(n);
}

// Takes the due datagrams off the held list (under the lock) to send them
// outside it.
std::vector<Held> takeDue(NetState& st, uint64_t nowNs) {
    std::vector<Held> due;
    for (size_t i = 0; i < st.held.size();) {
        // Reordered datagrams carry a due time of 0 and are skipped, since they wait for a partner
        // and not for the clock.
        if (st.held[i].dueNs != 0 && st.held[i].dueNs <= nowNs) {
            due.push_back(std::move(st.held[i]));
            st.held.erase(st.held.begin() + long(i));
        } else {
            // The index moves only when nothing was erased; after an erase the next entry already
            // sits at i. Entries leave in the order they were queued, not sorted by due time.
            ++i;
        }
    }
    return due;
}

void sendHeld(const std::vector<Held>& list) {
    // These sends belong to earlier calls that already returned success. Their failures are
    // dropped and the thread's last error is put back, so the current caller never sees them.
    const int32_t saved = tLastError;
    for (const Held& h : list) rawSend(h.socket, h.address, h.port, h.bytes.data(), int32_t(h.bytes.size()));
    tLastError = saved;
}

uint64_t nowNs() { return getClockSource()->monotonicNs(); }

} // namespace

int32_t lastError() { return tLastError; }

int32_t startup(uint16_t version, uint16_t* servedVersion) {
    NetState& st = state();
    std::lock_guard<std::mutex> g(st.lock);
    // Checked before anything changes, so a refused start leaves the count and the broadcast
    // target alone.
    if (st.failStart) return fail(kErrorNotStarted);
    // The override wins if set; otherwise the answer is the lower of the requested version and
    // kVersion. A request for 0x0101 gets 0x0101, one for 0x0300 gets 0x0202.
    if (servedVersion) *servedVersion = st.servedVersion ? st.servedVersion : (version >= kVersion ? kVersion : version);
    // Reset first, so an absent or unparsable setting falls back to the default rather than to the
    // target of an earlier start.
    st.broadcastTarget = 0xFFFFFFFFu;
    if (const char* b = getSetting("QD7_NET_BROADCAST")) {
        in_addr a{};
        if (inet_pton(AF_INET, b, &a) == 1) st.broadcastTarget = a.s_addr;
    }
    ++st.started;
    return 0;
}

int32_t cleanup() {
    NetState& st = state();
    std::lock_guard<std::mutex> g(st.lock);
    // The count cannot go below zero; a cleanup too many is an error.
    if (st.started == 0) return fail(kErrorNotStarted);
    --st.started;
    return 0;
}

Socket openSocket(bool stream) {
    const Socket s = socket(AF_INET, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (s < 0) return failErrno(!stream);
    return s;
}

int32_t closeSocket(Socket s) {
    {
        NetState& st = state();
        std::lock_guard<std::mutex> g(st.lock);
        // The bookkeeping goes before the handle is closed. Once closed, the number can be given
        // to a new socket on another thread, and erasing then could remove that socket's entry.
        st.boundPorts.erase(s);
        // A held datagram must not leave later through another socket that
        // is given the same handle.
        for (size_t i = 0; i < st.held.size();) {
            if (st.held[i].socket == s) st.held.erase(st.held.begin() + long(i));
            else ++i;
        }
    }
    return close(s) == 0 ? 0 : failErrno(false);
}

int32_t setOption(Socket s, Option option, int32_t value) {
    int v = value;
    int rc;
    switch (option) {
    case kNonBlocking: {
        // The current flags are read first so that only O_NONBLOCK changes and the others survive.
        const int flags = fcntl(s, F_GETFL);
        if (flags < 0) return failErrno(false);
        rc = fcntl(s, F_SETFL, value ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
        break;
    }
    case kReuseAddress: rc = setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &v, sizeof v); break;
    case kBroadcast: rc = setsockopt(s, SOL_SOCKET, SO_BROADCAST, &v, sizeof v); break;
    case kNoDelay: rc = setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v); break;
    case kSendBuffer: rc = setsockopt(s, SOL_SOCKET, SO_SNDBUF, &v, sizeof v); break;
    case kReceiveBuffer: rc = setsockopt(s, SOL_SOCKET, SO_RCVBUF, &v, sizeof v); break;
    default: return fail(kErrorBadArgument);
    }
    return rc < 0 ? failErrno(false) : 0;
}

int32_t bindSocket(Socket s, uint32_t address, uint16_t port) {
    const sockaddr_in sa = toSockaddr(address, port);
    if (bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) < 0) return failErrno(false);
    uint32_t a = 0;
    uint16_t p = 0;
    // Asks for the real port because binding to port 0 lets the system choose one. Receive faults
    // and vanish look sockets up by this number. The bind has already succeeded, so a failure here
    // does not change the result.
    if (getSocketName(s, &a, &p) == 0) {
        NetState& st = state();
        std::lock_guard<std::mutex> g(st.lock);
        st.boundPorts[s] = p;
    }
    return 0;
}

int32_t listenSocket(Socket s, int32_t backlog) { return listen(s, backlog) < 0 ? failErrno(false) : 0; }

int32_t connectSocket(Socket s, uint32_t address, uint16_t port) {
    const sockaddr_in sa = toSockaddr(address, port);
    if (connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) < 0) return failErrno(false);
    return 0;
}

int32_t pollWriteOrError(Socket s, bool* writable, bool* failed, int32_t* pendingError) {
    if (writable) *writable = false;
    if (failed) *failed = false;
    if (pendingError) *pendingError = 0;
    pollfd p{s, POLLOUT, 0};
    // A timeout of 0 makes this a pure look; a result of 0 means nothing has happened yet.
    const int rc = poll(&p, 1, 0);
    if (rc < 0) return failErrno(false);
    if (rc == 0) return 0;
    // POLLNVAL means the handle is not open, which is a failure of the call and not a failed
    // connection.
    if (p.revents & POLLNVAL) return fail(kErrorBadArgument);
    int err = 0;
    socklen_t len = sizeof err;
    // Reading SO_ERROR also clears it, so the pending error is delivered once and a caller must
    // keep what it gets.
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) < 0) return failErrno(false);
    // A connection that failed, or a socket that never connected (hung up
    // without an error), counts as failed: it will never become writable.
    if (err != 0 || (p.revents & (POLLERR | POLLHUP))) {
        if (failed) *failed = true;
        if (pendingError) *pendingError = err != 0 ? mapErrno(err, false) : kErrorShutDown;
        return 1;
    }
    // Tested after the error, because a failed connection attempt can be reported as writable at
    // the same time.
    if (p.revents & POLLOUT) {
        if (writable) *writable = true;
        return 1;
    }
    return 0;
}

int32_t getSocketName(Socket s, uint32_t* address, uint16_t* port) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) < 0) return failErrno(false);
    if (address) *address = sa.sin_addr.s_addr;
    if (port) *port = ntohs(sa.sin_port);
    return 0;
}

int32_t sendStream(Socket s, const void* data, int32_t length) {
    if (length < 0 || (!data && length > 0)) return fail(kErrorBadArgument);
    // May accept fewer bytes than asked; the caller has to send the rest from the returned count
    // on.
    const ssize_t n = send(s, data, size_t(length), MSG_NOSIGNAL);
    return n < 0 ? failErrno(false) : int32_t(n);
}

int32_t sendDatagram(Socket s, uint32_t address, uint16_t port, const void* data, int32_t length) {
    if (length < 0 || (!data && length > 0)) return fail(kErrorBadArgument);
    NetState& st = state();
    test::Faults f;
    bool faulty = false;
    std::vector<Held> now;
    {
        std::lock_guard<std::mutex> g(st.lock);
        // Replaced before anything is sent or held, so direct, delayed and reordered datagrams all
        // use the same target.
        if (address == 0xFFFFFFFFu) address = st.broadcastTarget;
        now = takeDue(st, nowNs());
        auto it = st.faults.find(port);
        if (it != st.faults.end()) {
            // The faults are copied so that they can be used after the lock is released, even if
            // another thread changes the map.
            f = it->second;
            faulty = true;
        }
    }
    // Overdue datagrams leave ahead of the new one.
    sendHeld(now);
    if (!faulty) return rawSend(s, address, port, data, length);
    // The order of these checks sets which fault wins: a full buffer, then drop, delay, reorder
    // and last duplicate. A delayed datagram is therefore neither paired nor doubled.
    if (f.sendBufferFull) return fail(kErrorWouldBlock);
    // Reports the whole length as sent, as a real loss on the network would look to the sender.
    if (f.drop) return length;
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::vector<Held> partner;
    if (f.delayMs > 0 || f.reorder) {
        std::lock_guard<std::mutex> g(st.lock);
        if (f.delayMs > 0) {
            // Milliseconds become nanoseconds: a delay of 50 is due 50000000 ns from now. No timer
            // sends it; it leaves on the first later sendDatagram, receiveDatagram or flushDelayed
            // after that time.
            st.held.push_back({s, address, port, {bytes, bytes + length}, nowNs() + uint64_t(f.delayMs) * 1000000ull});
            return length;
        }
        // Reordered in pairs: the first waits for the second, then follows it.
        for (size_t i = 0; i < st.held.size(); ++i) {
            // Partners are matched by destination port alone, so datagrams from two sockets can
            // form a pair. Each still leaves through its own socket and to its own address.
            if (st.held[i].dueNs == 0 && st.held[i].port == port) {
                partner.push_back(std::move(st.held[i]));
                st.held.erase(st.held.begin() + long(i));
                break;
            }
        }
        if (partner.empty()) {
            // With datagrams A, B and C to one port, A is held here, B goes out followed by A, and
            // C is held in turn.
            st.held.push_back({s, address, port, {bytes, bytes + length}, 0});
            return length;
        }
    }
    const int32_t n = rawSend(s, address, port, data, length);
    // The copy is sent only after a successful first send, and its own failure must not disturb
    // the last error.
    if (n >= 0 && f.duplicate) {
        const int32_t saved = tLastError;
        rawSend(s, address, port, data, length);
        tLastError = saved;
    }
    // Sent even if the current datagram failed, because the partner is already off the held list
    // and would be lost. Without a partner the list is empty and nothing happens.
    sendHeld(partner);
    return n;
}

int32_t receiveStream(Socket s, void* buffer, int32_t capacity) {
    if (!buffer || capacity < 0) return fail(kErrorBadArgument);
    const ssize_t n = recv(s, buffer, size_t(capacity), 0);
    return n < 0 ? failErrno(false) : int32_t(n);
}

int32_t receiveDatagram(Socket s, void* buffer, int32_t capacity, uint32_t* address, uint16_t* port,
                        bool* truncated) {
    if (truncated) *truncated = false;
    if (!buffer || capacity < 0) return fail(kErrorBadArgument);
    NetState& st = state();
    std::vector<Held> now;
    int32_t cap = capacity;
    {
        std::lock_guard<std::mutex> g(st.lock);
        now = takeDue(st, nowNs());
        // Without faults the lookup is skipped. With them, the capacity is lowered by the fault of
        // the port this socket is bound to; a negative truncateTo means no cut, and the limit
        // never rises above the caller's capacity.
        if (!st.faults.empty()) {
            auto b = st.boundPorts.find(s);
            if (b != st.boundPorts.end()) {
                auto it = st.faults.find(b->second);
                if (it != st.faults.end() && it->second.truncateTo >= 0 && it->second.truncateTo < cap)
                    cap = it->second.truncateTo;
            }
        }
    }
    // Sent before reading, so that a delayed datagram coming due over loopback can be picked up by
    // this same call.
    sendHeld(now);
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // MSG_TRUNC: the datagram's whole length comes back, so a cut one shows.
    const ssize_t n = recvfrom(s, buffer, size_t(cap), MSG_TRUNC, reinterpret_cast<sockaddr*>(&sa), &len);
    if (n < 0) return failErrno(true);
    if (address) *address = sa.sin_addr.s_addr;
    if (port) *port = ntohs(sa.sin_port);
    // With a capacity of 1500 and truncateTo 100, a datagram of 300 bytes gives n = 300 and cap =
    // 100: the call returns 100 and sets the flag. The remaining 200 bytes are gone.
    if (n > cap) {
        if (truncated) *truncated = true;
        return cap;
    }
    return int32_t(n);
}

uint32_t timeMs() { return tickCountMs(); }

namespace test {

void failStartup(bool on) {
    std::lock_guard<std::mutex> g(state().lock);
    state().failStart = on;
}

// Passing 0 returns to the normal negotiation.
void serveVersion(uint16_t version) {
    std::lock_guard<std::mutex> g(state().lock);
    state().servedVersion = version;
}

int32_t startedCount() {
    std::lock_guard<std::mutex> g(state().lock);
    return state().started;
}

// Replaces the port's whole set of faults. Datagrams already held keep the timing they were given.
void setFaults(uint16_t port, const Faults& faults) {
    std::lock_guard<std::mutex> g(state().lock);
    state().faults[port] = faults;
}

// Makes every socket bound to the port lose its binding while its owner goes on using the same
// handle.
void vanish(uint16_t port) {
    NetState& st = state();
    std::lock_guard<std::mutex> g(st.lock);
    for (auto it = st.boundPorts.begin(); it != st.boundPorts.end();) {
        if (it->second != port) {
            ++it;
            continue;
        }
        // The handle stays valid (and is nobody else's) but is bound nowhere.
        const int type = isDatagram(it->first) ? SOCK_DGRAM : SOCK_STREAM;
        const int fresh = socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fresh >= 0) {
            // Puts the fresh, unbound socket under the old number and closes what was there, which
            // frees the port. Options set on the old socket do not carry over.
            dup2(fresh, it->first);
            close(fresh);
        }
        // The entry goes too, since the handle no longer has that port, and erase returns the next
        // position to continue from.
        it = st.boundPorts.erase(it);
    }
}

void clearFaults() {
    std::lock_guard<std::mutex> g(state().lock);
    state().faults.clear();
    // Held datagrams are discarded, not sent, so none can turn up in a later test.
    state().held.clear();
}

void flushDelayed() {
    std::vector<Held> now;
    {
        std::lock_guard<std::mutex> g(state().lock);
        // Takes only delayed datagrams whose time has come; later ones and those waiting for a
        // reorder partner stay held.
        now = takeDue(state(), nowNs());
    }
    sendHeld(now);
}

// Counts delayed and reordered datagrams together, including overdue ones that no call has sent
// yet.
int32_t heldCount() {
    std::lock_guard<std::mutex> g(state().lock);
    return int32_t(state().held.size());
}

} // namespace test
} // namespace plat::net
