// The network services the engine's network core stands on: the library's
// start and clean-up, IPv4 datagram and stream sockets that never block,
// the host's name and addresses, the interface table, the process id of
// the window's thread and the millisecond time.
//
// Addresses are four bytes in network order held in a u32 exactly as they
// lie in memory; ports are in host order. Calls that fail return -1 and
// leave their reason for lastError on the calling thread.
//
// A datagram sent to 255.255.255.255 goes to the address in the setting
// QD7_NET_BROADCAST (read at each startup; default 255.255.255.255 itself):
// tests use 127.255.255.255, which loopback delivers to every socket bound
// to the port.
#pragma once
#include <cstdint>

namespace plat {

struct Window;

namespace net {

using Socket = int;
constexpr Socket kInvalidSocket = -1;
constexpr uint16_t kVersion = 0x0202;

// Reasons of failure. The ones the network core tells apart have their own
// codes; any other is kErrorOther plus the system's error number.
enum Error : int32_t {
    kErrorNone = 0,
    kErrorWouldBlock = 1,
    kErrorAlready = 2,
    kErrorIsConnected = 3,
    kErrorConnectionReset = 4,   // also a refused datagram (the destination port was closed)
    kErrorShutDown = 5,
    kErrorHostUnreachable = 6,
    kErrorNotStarted = 7,
    kErrorBadArgument = 8,
    kErrorOther = 1000,
};
int32_t lastError();

// Starts the library for a version (0 on success; the version served is
// written to servedVersion). Every successful startup is matched by one
// cleanup.
int32_t startup(uint16_t version, uint16_t* servedVersion);
int32_t cleanup();

Socket openSocket(bool stream);
int32_t closeSocket(Socket s);

enum Option : int32_t { kNonBlocking, kReuseAddress, kBroadcast, kNoDelay, kSendBuffer, kReceiveBuffer };
int32_t setOption(Socket s, Option option, int32_t value);

int32_t bindSocket(Socket s, uint32_t address, uint16_t port);
int32_t listenSocket(Socket s, int32_t backlog);
// A connection that is still under way fails with kErrorWouldBlock.
int32_t connectSocket(Socket s, uint32_t address, uint16_t port);
// Looks, without waiting, whether the socket can be written and whether a
// connection attempt failed (then the pending error is taken into
// *pendingError). Returns the number of conditions found, -1 on failure.
int32_t pollWriteOrError(Socket s, bool* writable, bool* failed, int32_t* pendingError);
int32_t getSocketName(Socket s, uint32_t* address, uint16_t* port);

// Bytes sent, or -1.
int32_t sendStream(Socket s, const void* data, int32_t length);
int32_t sendDatagram(Socket s, uint32_t address, uint16_t port, const void* data, int32_t length);
// Bytes received, 0 when a stream's peer has closed, or -1. A datagram
// longer than the capacity is taken from the socket whole and reported with
// *truncated set (its first capacity bytes in the buffer).
int32_t receiveStream(Socket s, void* buffer, int32_t capacity);
int32_t receiveDatagram(Socket s, void* buffer, int32_t capacity, uint32_t* address, uint16_t* port,
                        bool* truncated);

// The host's name (0, or -1 when it does not fit) and the IPv4 addresses
// it resolves to, in the resolver's order: their count (at most max), or
// -1 when the name does not resolve.
int32_t hostName(char* out, uint32_t size);
int32_t hostAddresses(const char* name, uint32_t* out, int32_t max);

// One row of the interface table.
struct Interface {
    uint32_t index = 0;
    uint8_t physicalAddress[8] = {};
    uint32_t physicalLength = 0;
    bool operational = false;   // the kernel's link state is up
    uint32_t firstIPv4 = 0;     // network order; 0 when the interface has none
};
// Fills at most max rows in the table's order and returns how many the
// table holds (rows may be null to ask only), or -1 when it cannot be read.
int32_t interfaceTable(Interface* rows, int32_t max);
// The row of one interface index: 0, or -1 when there is none.
int32_t interfaceEntry(uint32_t index, Interface* out);

// The id of the process whose thread made the window; 0 for no window.
uint32_t windowThreadProcessId(const Window* window);

// Milliseconds from the base layer's clock, wrapping at 2^32.
uint32_t timeMs();

} // namespace net
} // namespace plat
