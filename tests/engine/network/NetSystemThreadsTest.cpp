// A job thread sends through the session (to members, to everybody with
// the loop-back, Entry calls to itself that change the database) and
// swaps a channel's callback between held and immediate, while the update
// thread runs the network system's frames, which flush held messages and
// announce the Entry changes it reads from the database.
#include "engine/network/KxNetContext.h"
#include "engine/network/SessionDatabase.h"
#include "engine/network/sNetwork.h"
#include "engine/network/system/RemoteCall.h"
#include "engine/network/system/Session.h"
#include "tests/engine/network/NetTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

std::atomic<uint32_t> gTaken{0};

void takeMessage(void*, uint32_t, const void*, uint32_t) { gTaken.fetch_add(1, std::memory_order_relaxed); }

TEST(NetThreads, SessionSendsAndCallbacksBesideTheUpdate) {
    nettest::NetMachine machine;
    sNetwork network;
    network.mService = 0;   // no services: the transport and its protocols only
    KxNetWinsockContext context(0);
    network.mpContext = &context;
    network.createSession(&nNetwork::Session::DTI);
    nNetwork::Session* session = network.mpSession;
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(session->mCurrentState, nNetwork::Session::kIdle);
    nNetwork::SessionDatabase* db = session->getDatabase();
    for (int32_t s : {0, 3, 5}) {
        KxNetMemberInfo m{};
        m.mStatus = 1;
        if (s == 3) db->addSelf(s, -1, &m);
        else db->addMember(s, s, &m);
    }
    db->mState |= nNetwork::SessionDatabase::kInSession;
    int token = 0;
    network.setCallback(4, &token, &takeMessage, false);

    constexpr int kRounds = 300;
    std::atomic<bool> done{false};
    std::thread job([&] {
        const uint8_t payload[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        for (int i = 0; i < kRounds; ++i) {
            session->send(payload, sizeof payload, nNetwork::Session::kToAll, 0x10, 4);
            RpcNetSystem_Entry entry;
            entry.mFlag = uint8_t(i & 1);
            session->sendRemoteCall(nNetwork::Session::kToSelf, &entry, 0x10);
            network.setCallback(4, &token, &takeMessage, (i & 2) != 0);
        }
        done.store(true);
    });
    int frames = 0;
    while (!done.load() || frames < 20) {
        network.update();
        ++frames;
    }
    job.join();
    network.mBuffering = false;
    network.setCallback(4, &token, &takeMessage, false);
    network.update();
    // Every loop-back reached the callback, at once or from the buffer.
    EXPECT_EQ(gTaken.load(), uint32_t(kRounds));
    EXPECT_EQ(network.receiveBuffer()->count(), 0u);
    network.mpContext = nullptr;
    session->requestState(nNetwork::Session::kEnd);
}

} // namespace
