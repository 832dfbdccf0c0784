// The Winsock context over an injected machine: its start and listener
// calls, its failures (no manager, media lost, destroyed with requests
// pending), the bounded wait of its destructor, its child slots, and the
// storage that accepts no work.
#include "engine/core/KxPropertyList.h"
#include "engine/network/KxNetContext.h"
#include "engine/network/KxNetManager.h"
#include "tests/engine/network/NetTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using nettest::NetMachine;

// Follows a context from start() to its destruction. start() posts a request, the context's
// update() carries it out and answers the listener, and the manager's update() moves on the clock
// and the media state the context looks at, so it is called first. A context finds its manager
// through the current one, which therefore has to be built before it and destroyed after it.
// Errors stay in the context and are read with getFatal() or getFatalNo().
int gContextWindow;
// No window lies behind this pointer. It serves as a handle that is not null, and nothing may look
// inside it.
plat::Window* const kContextWindow = reinterpret_cast<plat::Window*>(&gContextWindow);

struct Listener : KxNetContextListener {
    std::vector<std::string> log;
    // Points at the context's own list, so it must not be used once the context is deleted.
    KxNetUniqueIdList* ready = nullptr;
    void onDestroyed() override { log.push_back("destroyed"); }
    void onReady(KxNetUniqueIdList* ids) override {
        ready = ids;
        log.push_back("ready");
    }
    void onStartAnswer(uint32_t sequence, int32_t value) override {
        log.push_back("answer " + std::to_string(sequence) + " " + std::to_string(value));
    }
    void onStartFailed(uint32_t sequence, const KxNetFatal* f) override {
        char t[64];
        std::snprintf(t, sizeof t, "failed %u %08X", sequence, unsigned(f->mNo));
        log.push_back(t);
    }
};

// Builds the text that onStartAnswer() logs; the two have to stay alike.
std::string answer(uint32_t seq, int32_t v) { return "answer " + std::to_string(seq) + " " + std::to_string(v); }

TEST(NetContext, StartAnswersWithTheValueAndIsReady) {
    NetMachine m;
    KxNetManager manager(&kContextWindow);
    auto* c = static_cast<KxNetWinsockContext*>(manager.createContext(0, KxNetManager::kKindWinsock, 1));
    ASSERT_NE(c, nullptr);
    Listener l;
    c->setListener(&l);
    // The value comes from the last argument of createContext(), 1, until the start replaces it
    // with 2.
    EXPECT_EQ(c->getStartValue(), 1);
    uint32_t seq = 0;
    c->start(&seq, 2);
    ASSERT_NE(seq, 0u);
    EXPECT_TRUE(l.log.empty());   // nothing until the update runs it
    manager.update();
    // One update gives both events, the answer before the ready call.
    c->update();
    EXPECT_EQ(l.log, (std::vector<std::string>{answer(seq, 2), "ready"}));
    EXPECT_EQ(l.ready, c->getUniqueIdList());
    EXPECT_EQ(c->getStartValue(), 2);
    EXPECT_TRUE(c->isStartSucceed());
    EXPECT_FALSE(c->isFatal());
    EXPECT_TRUE(c->isAvailable());
    EXPECT_TRUE(c->hasHostAddress());
    EXPECT_TRUE(c->isMediaActive());
    EXPECT_EQ(c->getAddressCount(), 1);
    EXPECT_EQ(c->getInterfaceCount(), 1);
    EXPECT_EQ(c->getReservedWord(), 0);
    c->selectInterface(0);
    EXPECT_EQ(c->getSelectedInterface(), 0);
    KxNetUniqueId id;
    c->getLocalUniqueId(&id);
    EXPECT_EQ(id.getKind(), KxNetUniqueId::kNumber);
    // The context works out no id itself: it hands on the mediator's, made of the host address and
    // the process id.
    EXPECT_EQ(id.getNumber(), manager.getMediator()->computeUniqueId());
    // A null target is accepted.
    c->getLocalUniqueId(nullptr);
    // The manager registers what it creates but the caller deletes it. The listener has to be
    // alive still, as the destructor calls it.
    delete c;
    EXPECT_EQ(l.log.back(), "destroyed");
}

TEST(NetContext, WithoutAManagerItFailsAndRejectsItsStart) {
    NetMachine m;
    Listener l;   // outlives the context, which tells it when it goes
    KxNetWinsockContext c(0);
    c.setListener(&l);
    // A missing manager is noticed at the first update, not at construction.
    EXPECT_FALSE(c.isFatal());
    c.update();
    KxNetFatal f{};
    c.getFatal(&f);
    EXPECT_EQ(uint32_t(f.mNo), 0x80000008u);
    EXPECT_EQ(f.mNative, kKxNetNoNativeCall);
    uint32_t seq = 77;
    c.start(&seq, 2);
    // The start is refused on a context that has already failed: 77 becomes 0, and the listener
    // hears of it during start() itself.
    EXPECT_EQ(seq, 0u);
    ASSERT_EQ(l.log.size(), 1u);
    EXPECT_EQ(l.log[0].substr(0, 7), "failed ");
    EXPECT_NE(l.log[0].find("80000008"), std::string::npos);
    // No media without a mediator, and no id.
    EXPECT_FALSE(c.isMediaActive());
    EXPECT_EQ(c.getAddressCount(), 0);
    KxNetUniqueId id;
    c.getLocalUniqueId(&id);
    // Kind 0 is that of an id nobody has filled in.
    EXPECT_EQ(id.getKind(), 0);
}

TEST(NetContext, APostWithoutAManagerFailsAtPosting) {
    NetMachine m;
    Listener l;   // outlives the context, which tells it when it goes
    KxNetWinsockContext c(0);
    c.setListener(&l);
    uint32_t seq = 5;
    c.start(&seq, 3);   // no update has run: the post itself finds no manager
    EXPECT_EQ(seq, 0u);
    EXPECT_EQ(uint32_t(c.getFatalNo()), 0x80000008u);
    // The failed post reports once, although it also makes the whole context fatal.
    EXPECT_EQ(l.log.size(), 1u);
}

TEST(NetContext, LosingTheMediaAfterStartIsFatal) {
    NetMachine m;
    KxNetManager manager(&kContextWindow);
    Listener l;   // outlives the context, which tells it when it goes
    KxNetWinsockContext c(0);
    c.setListener(&l);
    uint32_t seq = 0;
    c.start(&seq, 2);
    manager.update();
    c.update();
    // The media has to be present here, or the failure below would not be a loss.
    ASSERT_FALSE(c.isFatal());
    plat::net::test::setInterfaceOperational(nettest::kAdapterIndex, false);
    // The mediator looks at the link again only after more than 10000 ms, so one millisecond less
    // would leave the media active.
    m.clock().advanceMs(10001);
    manager.update();
    // The context reads the state the manager's update has just refreshed; in the other order it
    // would still see the old one.
    c.update();
    KxNetFatal f{};
    c.getFatal(&f);
    EXPECT_EQ(uint32_t(f.mNo), 0x80000032u);
    EXPECT_EQ(f.mCause, 0);
    EXPECT_EQ(f.mNative, 0);
}

TEST(NetContext, WithoutTheLibraryAStartedContextFailsAtItsNextUpdate) {
    NetMachine m;
    // Set before the manager is built, since its constructor is what starts the library.
    plat::net::test::failStartup(true);
    KxNetManager manager(&kContextWindow);
    KxNetWinsockContext c(0);
    uint32_t seq = 0;
    c.start(&seq, 2);
    // Posting needs a manager but not a working library, so the request gets its number.
    EXPECT_NE(seq, 0u);
    c.update();   // the start runs, then the media is found missing
    // The later failure does not take back the start: both states hold at once.
    EXPECT_TRUE(c.isStartSucceed());
    EXPECT_EQ(uint32_t(c.getFatalNo()), 0x80000032u);
}

TEST(NetContext, AFatalManagerFailsTheContext) {
    NetMachine m;
    KxNetManager manager(&kContextWindow);
    KxNetWinsockContext c(0);
    manager.setFatal(kxNetError(0, 0x44), 1, 2);
    // The manager's failure reaches the context in its own update, which takes over the same error
    // number.
    c.update();
    EXPECT_EQ(c.getFatalNo(), kxNetError(0, 0x44));
}

TEST(NetContext, DestroyedWithAQueuedStartItAnswersButIsNotReady) {
    NetMachine m;
    KxNetManager manager(&kContextWindow);
    auto* c = new KxNetWinsockContext(0);
    // Reads the context's failure when the answer comes.
    struct Watching : Listener {
        KxNetContext* context = nullptr;
        int32_t fatalAtAnswer = 0;
        void onStartAnswer(uint32_t sequence, int32_t value) override {
            // Read during the answer, because the context is gone by the time the test could ask
            // it.
            fatalAtAnswer = context->getFatalNo();
            Listener::onStartAnswer(sequence, value);
        }
    } l;
    l.context = c;
    c->setListener(&l);
    uint32_t seq = 0;
    c->start(&seq, 4);
    ASSERT_NE(seq, 0u);
    // The destructor first marks the context failed with 80000006 and then lets the queued start
    // run. So the answer still comes with its value 4, but no ready call follows it.
    delete c;
    EXPECT_EQ(l.log, (std::vector<std::string>{answer(seq, 4), "destroyed"}));
    EXPECT_EQ(uint32_t(l.fatalAtAnswer), 0x80000006u);
}

TEST(NetContext, ARequestThatNeverFinishesEndsTheWaitAfterFifteenSeconds) {
    NetMachine m;
    KxNetManager manager(&kContextWindow);
    std::vector<std::string> lines;
    // Static, since the hook is a plain function pointer and its lambda can capture nothing.
    static std::vector<std::string>* seen;
    seen = &lines;
    kxNetSetDiagnosticHook([](const char* l) { seen->emplace_back(l); });
    auto* c = new KxNetWinsockContext(0);
    // Its handler never finishes an id it does not know.
    uint32_t seq = 0;
    c->getRequestList()->postWords(&seq, 0x1FF, false);
    ASSERT_NE(seq, 0u);
    // The clock keeps its last reading, so it is refreshed to keep older time out of the measured
    // wait.
    KxNetClock::update();
    const uint64_t before = KxNetClock::now();
    delete c;
    // No update is needed before this reading: the destructor has to update the clock while it
    // waits, or it would not see its limit pass.
    const uint64_t waited = KxNetClock::now() - before;
    // Taken off before the vector goes, so that no later message is written into it.
    kxNetSetDiagnosticHook(nullptr);
    EXPECT_GE(waited, 15000u);
    // The extra 100 ms leave room for the steps in which the wait looks at the clock.
    EXPECT_LT(waited, 15100u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("KxNetContext"), std::string::npos);
}

TEST(NetContext, ChildSlotsHoldFourAndForgetAContextThatGoesFirst) {
    NetMachine m;
    auto* c = new KxNetWinsockContext(0);
    std::vector<KxNetStorage*> s;
    // The fifth storage is still created, but belongs to no context.
    for (int i = 0; i < 5; ++i) s.push_back(new KxNetStorage(c, 0, 0, "x"));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c->getChild(i), s[size_t(i)]);
        EXPECT_EQ(s[size_t(i)]->getOwnerContext(), c);
    }
    EXPECT_EQ(s[4]->getOwnerContext(), nullptr);   // no slot left
    delete s[2];
    EXPECT_EQ(c->getChild(2), nullptr);
    // Takes the slot just freed, not one at the end.
    s[2] = new KxNetStorage(c, 0, 0, "y");
    EXPECT_EQ(c->getChild(2), s[2]);
    // The context does not own its children. It clears their owner pointers, and the test deletes
    // them one by one.
    delete c;
    for (KxNetStorage* x : s) {
        EXPECT_EQ(x->getOwnerContext(), nullptr);
        delete x;   // reaches back into nothing
    }
}

TEST(NetStorage, TypeAndAccessDecideTheFailureButNoOperationWorks) {
    // The fatal rows have a type from 1 to 3 and an access from 0 to 3. Each of the others has one
    // of the two outside its range and gives an object that has not failed.
    struct Row {
        int32_t type, access;
        bool fatal;
    } rows[] = {{1, 0, true},  {2, 1, true},   {3, 3, true},   {0, 1, false},
                {4, 1, false}, {2, -1, false}, {2, 4, false},  {-1, 0, false}};
    for (const Row& r : rows) {
        KxNetStorage s(nullptr, r.type, r.access, "file");
        EXPECT_EQ(s.isFatal(), r.fatal) << r.type << "," << r.access;
        KxNetFatal f{};
        s.getFatal(&f);
        if (r.fatal) {
            EXPECT_EQ(uint32_t(f.mNo), 0x800A0003u);
            EXPECT_EQ(f.mNative, kKxNetNoNativeCall);
        }
        // 7 and 8 are marks: a call that wrote its result before failing would change them.
        KxNetStorage::Result result{7, 8};
        uint8_t buffer[4] = {1, 2, 3, 4};
        // The three operations return the same error whether or not the object itself has failed.
        EXPECT_EQ(uint32_t(s.getResult(&result)), 0x800A0003u);
        EXPECT_EQ(uint32_t(s.write(buffer, 4)), 0x800A0003u);
        EXPECT_EQ(uint32_t(s.read(buffer)), 0x800A0003u);
        EXPECT_EQ(result.mProgress, 7);   // the arguments are not touched
        EXPECT_EQ(buffer[0], 1);
        // The storage has no type record of its own and shows the base class's.
        EXPECT_EQ(s.getDTI(), &KxNetObject::DTI);
    }
}

TEST(NetContext, ThePropertyListShowsTheStartAndTheId) {
    NetMachine m;
    KxNetWinsockContext c(0);
    KxPropertyList list;
    c.createPropertyList(&list);
    std::vector<std::string> names;
    // Runs from the oldest entry to the newest, so the names come out in the order they were
    // added.
    for (KxPropertyNode* n = list.getFirst(); n; n = n->mpNewer) names.push_back(n->mName);
    ASSERT_EQ(names.size(), 11u);
    // The first seven entries are counted but not compared; these four are the last ones added.
    EXPECT_EQ(std::vector<std::string>(names.begin() + 7, names.end()),
              (std::vector<std::string>{"KxNetWinsockContext", "mIsStartSucceed", "mUniqueId", ""}));
    EXPECT_EQ(list.findByName("mUniqueId")->mType, PT_CLASS);
    EXPECT_NE(list.findByName("mUniqueId")->getObject(), nullptr);
    EXPECT_EQ(c.getDTI(), &KxNetObject::DTI);
}

// Boots a manager and a context on the injected loopback machine, starts
// it, prints what it found, and shuts down.
TEST(NetBoot, OnLoopbackItStartsAndReportsIdAddressAndMedia) {
    NetMachine m;
    KxNetClock::update();
    auto* manager = new KxNetManager(&kContextWindow);
    KxNetContext* c = manager->createContext(0, KxNetManager::kKindWinsock, 1);
    ASSERT_NE(c, nullptr);
    Listener l;
    c->setListener(&l);
    uint32_t seq = 0;
    c->start(&seq, 2);
    for (int frame = 0; frame < 3; ++frame) {
        manager->update();
        c->update();
        m.clock().advanceMs(33);
    }
    // Three frames give one answer and one ready call, so later updates repeat neither.
    ASSERT_EQ(l.log, (std::vector<std::string>{answer(seq, 2), "ready"}));
    KxNetUniqueId id;
    c->getLocalUniqueId(&id);
    char text[32];
    id.toText(text);
    uint8_t a[4] = {};
    c->getAddress(0, a);
    std::printf("local unique id %s, host address %u.%u.%u.%u, media %s\n", text, a[0], a[1], a[2], a[3],
                c->isMediaActive() ? "active" : "not active");
    EXPECT_STREQ(text, "7F00000200001092");
    EXPECT_EQ(a[0], 127);
    EXPECT_EQ(a[3], 2);
    EXPECT_TRUE(c->isMediaActive());
    // With no listener set, deleting the context reports to nobody.
    c->clearListener();
    delete c;
    delete manager;
    EXPECT_EQ(plat::net::test::startedCount(), 0);
    EXPECT_EQ(KxNetManager::current(), nullptr);
}

} // namespace
