// The host's name and addresses, the interface table from getifaddrs, and
// the window thread's process id, each with its test stand-in.
#include "platform/net/Net.h"
#include "platform/net/TestNet.h"

#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <mutex>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace plat::net {
namespace {

struct HostState {
    std::mutex lock;
    bool injectedTable = false;
    bool failTable = false;
    std::vector<Interface> rows;
    bool injectedHost = false;
    bool failName = false;
    std::string name;
    // Kept apart from addresses.size(): a negative count says the name does not resolve, which an
    // empty vector could not tell from a name with no addresses.
    int32_t addressCount = -1;
    std::vector<uint32_t> addresses;
    uint32_t pid = 0;
};

// Built on first use, so a call made during static initialisation still finds it constructed.
HostState& hostState() {
    static HostState s;
    return s;
}

// The system's table: one row per link-layer entry, in getifaddrs order,
// with the first IPv4 address found under the same name.
bool readSystemTable(std::vector<Interface>* out) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    // names[i] belongs to (*out)[i]. This holds only if *out is empty on entry, as the fresh
    // vectors of interfaceTable and interfaceEntry are.
    std::vector<std::string> names;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
        sockaddr_ll ll;
        std::memcpy(&ll, a->ifa_addr, sizeof ll);
        Interface row;
        row.index = uint32_t(ll.sll_ifindex);
        // A hardware address longer than the row's array is cut, and the length tells how much was
        // kept.
        row.physicalLength = ll.sll_halen < sizeof row.physicalAddress ? ll.sll_halen : sizeof row.physicalAddress;
        std::memcpy(row.physicalAddress, ll.sll_addr, row.physicalLength);
        row.operational = (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING);
        out->push_back(row);
        names.emplace_back(a->ifa_name ? a->ifa_name : "");
    }
    // A second pass over the list, so that matching does not depend on an interface's link-layer
    // entry coming before its IPv4 entry.
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name) continue;
        for (size_t i = 0; i < names.size(); ++i) {
            // Zero marks a row with no address yet, so a later address of the same interface does
            // not replace the first. The value stays in network byte order.
            if (names[i] != a->ifa_name || (*out)[i].firstIPv4 != 0) continue;
            sockaddr_in in;
            std::memcpy(&in, a->ifa_addr, sizeof in);
            (*out)[i].firstIPv4 = in.sin_addr.s_addr;
        }
    }
    freeifaddrs(list);
    return true;
}

bool readTable(std::vector<Interface>* out) {
    HostState& h = hostState();
    {
        std::lock_guard<std::mutex> g(h.lock);
        if (h.failTable) return false;
        if (h.injectedTable) {
            *out = h.rows;
            return true;
        }
    }
    // Reached with the lock released, so a slow system call does not hold up the test setters.
    return readSystemTable(out);
}

} // namespace

int32_t hostName(char* out, uint32_t size) {
    if (!out || size == 0) return -1;
    HostState& h = hostState();
    {
        std::lock_guard<std::mutex> g(h.lock);
        if (h.failName) return -1;
        if (h.injectedHost) {
            // The terminator must fit too: "abc" needs a size of at least 4, and a smaller buffer
            // is left untouched.
            if (h.name.size() + 1 > size) return -1;
            std::memcpy(out, h.name.c_str(), h.name.size() + 1);
            return 0;
        }
    }
    if (gethostname(out, size) != 0) return -1;
    // POSIX does not say whether a truncated name is terminated, so the last byte is forced to
    // zero.
    out[size - 1] = 0;
    return 0;
}

int32_t hostAddresses(const char* name, uint32_t* out, int32_t max) {
    if (!name) return -1;
    HostState& h = hostState();
    {
        std::lock_guard<std::mutex> g(h.lock);
        if (h.injectedHost) {
            if (h.addressCount < 0) return -1;
            int32_t n = 0;
            // The smallest of the three bounds decides: a count of 3 with max 2 writes two
            // addresses and returns 2.
            for (; n < h.addressCount && size_t(n) < h.addresses.size() && n < max; ++n) out[n] = h.addresses[size_t(n)];
            return n;
        }
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing an address once per type; the seen
    // check below drops repeats that remain.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0) return -1;
    int32_t n = 0;
    for (addrinfo* a = list; a && n < max; a = a->ai_next) {
        if (a->ai_family != AF_INET || !a->ai_addr) continue;
        sockaddr_in in;
        std::memcpy(&in, a->ai_addr, sizeof in);
        bool seen = false;
        for (int32_t i = 0; i < n; ++i) seen = seen || out[i] == in.sin_addr.s_addr;
        if (!seen) out[n++] = in.sin_addr.s_addr;
    }
    freeaddrinfo(list);
    return n;
}

// Returns the full row count even when max is smaller, so a caller can pass null rows to learn the
// size first. With 5 rows and max 2, two are copied and 5 is returned.
int32_t interfaceTable(Interface* rows, int32_t max) {
    std::vector<Interface> table;
    if (!readTable(&table)) return -1;
    for (int32_t i = 0; rows && i < max && size_t(i) < table.size(); ++i) rows[i] = table[size_t(i)];
    return int32_t(table.size());
}

// Reads the whole table anew on each call, so a changed link state shows at once.
int32_t interfaceEntry(uint32_t index, Interface* out) {
    std::vector<Interface> table;
    if (!out || !readTable(&table)) return -1;
    for (const Interface& r : table) {
        if (r.index != index) continue;
        *out = r;
        return 0;
    }
    return -1;
}

uint32_t windowThreadProcessId(const Window* window) {
    if (!window) return 0;
    HostState& h = hostState();
    std::lock_guard<std::mutex> g(h.lock);
    return h.pid ? h.pid : uint32_t(getpid());
}

namespace test {

void setInterfaces(const Interface* rows, int32_t count) {
    HostState& h = hostState();
    std::lock_guard<std::mutex> g(h.lock);
    h.injectedTable = rows != nullptr;
    // Null rows give an empty range, which also clears the old rows; a negative count is taken as
    // 0.
    h.rows.assign(rows, rows ? rows + (count > 0 ? count : 0) : rows);
}

// Without an injected table there are no rows, and the call does nothing.
void setInterfaceOperational(uint32_t index, bool operational) {
    HostState& h = hostState();
    std::lock_guard<std::mutex> g(h.lock);
    for (Interface& r : h.rows)
        if (r.index == index) r.operational = operational;
}

void failInterfaceTable(bool on) {
    HostState& h = hostState();
    std::lock_guard<std::mutex> g(h.lock);
    h.failTable = on;
}

void setHost(const char* name, const uint32_t* addresses, int32_t count) {
    HostState& h = hostState();
    std::lock_guard<std::mutex> g(h.lock);
    h.injectedHost = name != nullptr;
    h.name = name ? name : "";
    h.addressCount = count;
    h.addresses.assign(addresses, addresses && count > 0 ? addresses + count : addresses);
}

void failHostName(bool on) {
    HostState& h = hostState();
    std::lock_guard<std::mutex> g(h.lock);
    h.failName = on;
}

void setProcessId(uint32_t pid) {
    HostState& h = hostState();
    std::lock_guard<std::mutex> g(h.lock);
    h.pid = pid;
}

} // namespace test
} // namespace plat::net
