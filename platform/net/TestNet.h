// Test control of the network services: a stand-in interface table, host
// name and addresses and process id; a library that refuses to start; and
// deterministic datagram faults by destination port. Tests use loopback
// addresses only.
#pragma once
#include "platform/net/Net.h"

#include <cstdint>

namespace plat::net::test {

// The interface table answers these rows from now on; null goes back to
// the system's table (count 0 with rows given: an empty table).
void setInterfaces(const Interface* rows, int32_t count);
// Changes one injected row's link state, as a cable pulled or put back.
void setInterfaceOperational(uint32_t index, bool operational);
// The interface table cannot be read.
void failInterfaceTable(bool on);
// The host name and what it resolves to (count -1: it does not resolve);
// a null name goes back to the system's.
void setHost(const char* name, const uint32_t* addresses, int32_t count);
// The host name cannot be read.
void failHostName(bool on);
// windowThreadProcessId answers this for any window; 0 goes back to the
// process's own id.
void setProcessId(uint32_t pid);
// startup fails (on) or serves another version.
void failStartup(bool on);
void serveVersion(uint16_t version);
// Successful startups not yet cleaned up.
int32_t startedCount();

// Faults of the datagrams sent to one port (a port has one set; setting
// another replaces it).
struct Faults {
    bool drop = false;          // never delivered
    bool duplicate = false;     // delivered twice
    bool reorder = false;       // held back until the next datagram to the port has gone
    int32_t truncateTo = -1;    // 0 and up: the port's sockets receive with this capacity
    uint32_t delayMs = 0;       // delivered when the clock has moved on this far
    bool sendBufferFull = false;   // the send fails as a full send buffer makes it: would block
};
void setFaults(uint16_t port, const Faults& faults);
// The peer on the port vanishes: every socket bound to it loses its port
// (it keeps a handle that is bound nowhere), so datagrams to it meet a
// closed port.
void vanish(uint16_t port);
// Drops every fault and every datagram still held.
void clearFaults();
// Sends the delayed datagrams that are due (every send and receive does).
void flushDelayed();
// Datagrams held (delayed or reordered) and not yet sent.
int32_t heldCount();

} // namespace plat::net::test
