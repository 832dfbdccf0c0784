// The network clock across the 32-bit wrap, the manager's start and its
// context slots, and the mediator over injected interface tables and host
// addresses.
#include "engine/network/KxNetContext.h"
#include "engine/network/KxNetManager.h"
#include "tests/engine/network/NetTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nettest::ip;
using nettest::NetMachine;
using nettest::row;

// Checks the network clock, the manager and the mediator on a machine whose interfaces, host
// addresses, process id and library are set by the tests. Building a manager starts the library
// and, if that succeeds, builds the mediator, which reads the host address and the interface table
// at once. So each setting has to be in place before the manager is made. A link that changes
// later is noticed through the manager's update(), and not before ten seconds have passed.
// Destroying the manager takes down the mediator and gives back its start of the library.
int gWindowStandIn;
plat::Window* const kWindow = reinterpret_cast<plat::Window*>(&gWindowStandIn);

TEST(NetClock, CountsAcrossTheWrapOfTheMillisecondTime) {
    // The clock is set in nanoseconds, which makes this 0xFFFFFFF0 ms, sixteen short of the 32-bit
    // wrap.
    plat::ManualClock c(0xFFFFFFF0ull * 1000000ull);
    plat::ScopedClock use(&c);
    KxNetClock::update();   // takes up whatever the switch of clocks made
    const uint64_t before = KxNetClock::now();
    c.advanceMs(32);   // 0xFFFFFFF0 -> 0x10
    EXPECT_EQ(KxNetClock::now(), before);   // still until updated
    KxNetClock::update();
    // In 32 bits 0x10 - 0xFFFFFFF0 is 32, the true step. A comparison of the two times by size
    // would take the clock to have gone backwards.
    EXPECT_EQ(KxNetClock::now() - before, 32u);
    // An update with no time gone by adds nothing.
    KxNetClock::update();
    EXPECT_EQ(KxNetClock::now() - before, 32u);
}

TEST(NetManager, StartsTheLibraryOnceAndBuildsTheMediator) {
    NetMachine m;
    EXPECT_EQ(KxNetManager::current(), nullptr);
    {
        KxNetManager manager(&kWindow);
        EXPECT_EQ(KxNetManager::current(), &manager);
        EXPECT_EQ(plat::net::test::startedCount(), 1);
        ASSERT_NE(manager.getMediator(), nullptr);
        EXPECT_EQ(KxNetMediator::current(), manager.getMediator());
        manager.startup();   // once per manager
        EXPECT_EQ(plat::net::test::startedCount(), 1);
    }
    // The manager's destructor has cleared both current pointers, so that the next manager can
    // take their place.
    EXPECT_EQ(KxNetManager::current(), nullptr);
    EXPECT_EQ(KxNetMediator::current(), nullptr);
    EXPECT_EQ(plat::net::test::startedCount(), 0);

    // The first row fails the start itself; the second starts but is served version 1.1, which the
    // manager does not accept. Neither gets a mediator.
    struct Row {
        bool fail;
        uint16_t version;
    } rows[] = {{true, 0}, {false, 0x0101}};
    // Another user of the library holds a start of its own meanwhile.
    uint16_t served = 0;
    // With this start held, the count tells a missing cleanup from one too many: 2 or 0 in place
    // of 1.
    ASSERT_EQ(plat::net::startup(plat::net::kVersion, &served), 0);
    for (const Row& r : rows) {
        plat::net::test::failStartup(r.fail);
        plat::net::test::serveVersion(r.version);
        {
            KxNetManager manager(nullptr);
            EXPECT_EQ(manager.getMediator(), nullptr);
            // A failed start adds nothing to the count of 1. A refused version did start, so it
            // counts and has to be cleaned up.
            EXPECT_EQ(plat::net::test::startedCount(), r.fail ? 1 : 2);
            manager.update();   // nothing to watch
        }
        EXPECT_EQ(plat::net::test::startedCount(), 1) << "cleaned up exactly what started";
        // These settings hold for the whole process, so they are put back before the next row and
        // the next test.
        plat::net::test::failStartup(false);
        plat::net::test::serveVersion(0);
    }
    plat::net::cleanup();
}

TEST(NetManager, RegistersAtMostFourContextsAndCreatesOnlyWinsockOnes) {
    NetMachine m;
    KxNetManager manager(&kWindow);
    // A kind other than Winsock gives null and uses up no slot: the next context still gets number
    // 0.
    EXPECT_EQ(manager.createContext(0, 3, 1), nullptr);
    std::vector<KxNetContext*> made;
    // The fifth finds no slot but is created all the same, so the caller has to delete it too.
    for (int i = 0; i < 5; ++i) made.push_back(manager.createContext(i, KxNetManager::kKindWinsock, 1));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(manager.getContext(i), made[size_t(i)]);
    EXPECT_EQ(made[2]->getParameter(), 2);
    delete made[1];
    EXPECT_EQ(manager.getContext(1), nullptr);
    // The new context goes into the gap at 1; the others keep their numbers.
    made[1] = manager.createContext(9, KxNetManager::kKindWinsock, 0);
    EXPECT_EQ(manager.getContext(1), made[1]);
    for (KxNetContext* c : made) delete c;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(manager.getContext(i), nullptr);
}

TEST(NetMediator, WatchesTheFirstInterfaceWithAPhysicalAddress) {
    const uint8_t mac[] = {0x02, 0x00, 0x5E, 0x10, 0x20, 0x30};
    // The count is 0 or 1 because a single interface is watched. The index is that interface's own
    // number in the table, not its position, so the adapter in the second place can have index 7.
    struct Row {
        const char* what;
        std::vector<plat::net::Interface> rows;
        int32_t count;
        uint32_t index;
        bool active;
    } rows[] = {
        {"loopback first, then the adapter", NetMachine::defaultRows(), 1, 2, true},
        {"none with a physical address", {row(1, {0, 0, 0, 0, 0, 0}, true), row(5, {}, true)}, 0, 0, false},
        {"an empty table", {}, 0, 0, false},
        {"the adapter's link down", {row(1, {0, 0, 0, 0, 0, 0}, true), row(7, {2, 0, 0x5E, 0x10, 0x20, 0x30}, false)},
         1, 7, false},
        {"a later adapter is not watched",
         {row(3, {2, 0, 0x5E, 0x10, 0x20, 0x30}, true), row(4, {0xAA, 0xBB, 0xCC, 0, 0, 1}, false)}, 1, 3, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        NetMachine m(r.rows);
        KxNetManager manager(&kWindow);
        KxNetMediator* med = manager.getMediator();
        ASSERT_NE(med, nullptr);
        EXPECT_EQ(med->getInterfaceCount(), r.count);
        EXPECT_EQ(med->isMediaActive(), r.active);
        // Without a watched interface there is no index or physical address to compare.
        if (r.count == 0) continue;
        EXPECT_EQ(med->getInterfaceIndex(), r.index);
        uint64_t phys = 0;
        med->getPhysicalAddress(0, &phys);
        uint64_t want = 0;
        // Copies six bytes into a zeroed 64-bit value, so the two left over compare as 0.
        std::memcpy(&want, mac, sizeof mac);
        EXPECT_EQ(phys, want);
        uint64_t untouched = 7;
        med->getPhysicalAddress(1, &untouched);   // only number 0 is held
        EXPECT_EQ(untouched, 7u);
    }
    {
        NetMachine m;
        // The table is read while the manager is built, so this has to come first. The mediator
        // exists all the same, with nothing to watch.
        plat::net::test::failInterfaceTable(true);
        KxNetManager manager(&kWindow);
        EXPECT_EQ(manager.getMediator()->getInterfaceCount(), 0);
        EXPECT_FALSE(manager.getMediator()->isMediaActive());
    }
}

TEST(NetMediator, SensesTheMediaOnlyAfterMoreThanTenSeconds) {
    NetMachine m;
    // Brings the network clock to this machine's time before the mediator first looks at the link,
    // as the ten seconds count from then.
    KxNetClock::update();
    KxNetManager manager(&kWindow);
    KxNetMediator* med = manager.getMediator();
    std::vector<std::string> lines;
    // Static so that the hook, which can capture nothing, can reach the vector.
    static std::vector<std::string>* seen;
    seen = &lines;
    // Set after the manager is built, so what the first look at the link may write is not among
    // the lines.
    kxNetSetDiagnosticHook([](const char* l) { seen->emplace_back(l); });
    ASSERT_TRUE(med->isMediaActive());
    plat::net::test::setInterfaceOperational(nettest::kAdapterIndex, false);
    m.clock().advanceMs(10000);
    manager.update();
    EXPECT_TRUE(med->isMediaActive()) << "10000 ms is not more than 10000";
    m.clock().advanceMs(1);
    manager.update();
    EXPECT_FALSE(med->isMediaActive());
    // The next sense is 10001 ms after this one.
    plat::net::test::setInterfaceOperational(nettest::kAdapterIndex, true);
    m.clock().advanceMs(10000);
    manager.update();
    EXPECT_FALSE(med->isMediaActive());
    m.clock().advanceMs(1);
    manager.update();
    EXPECT_TRUE(med->isMediaActive());
    kxNetSetDiagnosticHook(nullptr);
    // The link was looked at twice, at 10001 and at 20002 ms, with one line each. The updates at
    // 10000 and 20001 ms came too early and wrote none.
    EXPECT_EQ(lines, (std::vector<std::string>{"KxNetMediator::networkMediaSense 0 Not Active",
                                               "KxNetMediator::networkMediaSense 0 Active"}));
}

TEST(NetMediator, TheHostAddressAvoidsTheLoopbackNetwork) {
    const auto noAddress = std::vector<plat::net::Interface>{row(1, {0, 0, 0, 0, 0, 0}, true, "127.0.0.1"),
                                                             row(2, {2, 0, 0x5E, 0x10, 0x20, 0x30}, true)};
    struct Row {
        const char* what;
        std::vector<uint32_t> host;
        std::vector<plat::net::Interface> rows;
        const char* expect;   // null: no address
    } rows[] = {
        {"the first outside 127/8", {ip("127.0.1.1"), ip("10.1.2.3"), ip("10.9.9.9")}, NetMachine::defaultRows(),
         "10.1.2.3"},
        {"only 127/8: the watched interface's own", {ip("127.0.1.1")}, NetMachine::defaultRows(), "127.0.0.2"},
        {"only 127/8 and an interface without one: the name's first", {ip("127.0.1.1"), ip("127.0.0.1")}, noAddress,
         "127.0.1.1"},
        {"no interface at all", {ip("192.168.0.9")}, {}, "192.168.0.9"},
        {"the name resolves to nothing", {}, noAddress, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        NetMachine m(r.rows, r.host);
        KxNetManager manager(&kWindow);
        KxNetMediator* med = manager.getMediator();
        EXPECT_EQ(med->hasAddress(), r.expect != nullptr);
        EXPECT_EQ(med->getAddressCount(), r.expect ? 1 : 0);
        // Begins at 0, so the row with no address also shows that getAddress() writes nothing.
        uint32_t a = 0;
        // Writes the four bytes in the order they are spoken, the same layout that ip() gives its
        // number.
        med->getAddress(0, reinterpret_cast<uint8_t*>(&a));
        EXPECT_EQ(a, r.expect ? ip(r.expect) : 0u);
    }
}

TEST(NetMediator, FailedHostLookupsStoreNothing) {
    {
        NetMachine m;
        plat::net::test::failHostName(true);
        KxNetManager manager(&kWindow);
        KxNetMediator* med = manager.getMediator();
        // Calling it again after construction returns the error as a negative number; a failure
        // here does not make the mediator go away.
        EXPECT_EQ(med->readHostAddress(), -11);
        EXPECT_FALSE(med->hasAddress());
        // The host's name is asked for first, and its failure ends the reading before the
        // interfaces.
        EXPECT_EQ(med->getInterfaceCount(), 0);   // not read either
        EXPECT_FALSE(med->isMediaActive());
    }
    {
        NetMachine m;
        // The -1 given here as the lookup's error comes back unchanged from readHostAddress().
        plat::net::test::setHost("cabinet", nullptr, -1);
        KxNetManager manager(&kWindow);
        EXPECT_EQ(manager.getMediator()->readHostAddress(), -1);
        EXPECT_FALSE(manager.getMediator()->hasAddress());
    }
}

TEST(NetMediator, TheUniqueIdPutsTheAddressAboveTheProcessId) {
    struct Row {
        const char* address;
        uint32_t pid;
        uint64_t id;
    } rows[] = {
        {"255.255.255.255", 2, 0xFFFFFFFF00000002ull},
        {"10.0.0.11", 5, 0x0A00000B00000005ull},
        {"10.0.0.10", 6, 0x0A00000A00000006ull},   // a sum would give both the same id
        {"127.0.0.2", 4242, 0x7F00000200001092ull},
    };
    for (const Row& r : rows) {
        const uint32_t a = ip(r.address);
        NetMachine m(NetMachine::defaultRows(), {a});
        // The process id is one more setting of the machine, made before the manager like the host
        // address.
        plat::net::test::setProcessId(r.pid);
        KxNetManager manager(&kWindow);
        EXPECT_EQ(manager.getMediator()->computeUniqueId(), r.id) << r.address;
    }
    EXPECT_NE(rows[1].id, rows[2].id);
    // No window: its thread's process is none.
    NetMachine m;
    KxNetManager manager(nullptr);
    // Only the lower half is 0; the address above it does not depend on the window.
    EXPECT_EQ(manager.getMediator()->computeUniqueId() & 0xFFFFFFFFu, 0u);
}

TEST(NetManager, AFatalMediatorFailsItsTarget) {
    NetMachine m;
    KxNetManager manager(&kWindow);
    KxNetObject target;
    manager.checkMediator(&target);
    // A mediator in order leaves the target alone.
    EXPECT_FALSE(target.isFatal());
    manager.getMediator()->setFatal(kxNetError(0, 0x40), 3, 4);
    // The target takes over the mediator's error with its number and cause.
    manager.checkMediator(&target);
    KxNetFatal f{};
    target.getFatal(&f);
    EXPECT_EQ(f.mNo, kxNetError(0, 0x40));
    EXPECT_EQ(f.mCause, 3);
    // The manager does not fail along with its mediator at once; its own update takes over the
    // error.
    manager.update();
    EXPECT_EQ(manager.getFatalNo(), kxNetError(0, 0x40));
    // A null target is accepted, even now that there is an error to pass on.
    manager.checkMediator(nullptr);
}

} // namespace
