// Threads on the network core: two threads post requests, read failure
// records and the clock while the update thread runs the lists (run under
// ThreadSanitizer by make tsan).
#include "engine/network/KxNetContext.h"
#include "engine/network/KxNetManager.h"
#include "tests/engine/network/NetTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

// Drives one network context from several threads and checks that no request is lost and no
// failure record is read half written. Two posters call start while the test's own thread advances
// the clock and runs manager.update and context.update, which report back through the listener;
// the totals are compared after both posters have joined. A second phase records a failure while
// another thread keeps posting. The last test gives two threads a request list each and checks
// that their sequences never collide.
int gThreadsWindow;
plat::Window* const kThreadsWindow = reinterpret_cast<plat::Window*>(&gThreadsWindow);

struct CountingListener : KxNetContextListener {
    std::atomic<int> answers{0}, ready{0};
    std::set<uint32_t> sequences;   // touched only under the context's lock
    void onStartAnswer(uint32_t sequence, int32_t) override {
        sequences.insert(sequence);
        ++answers;
    }
    void onReady(KxNetUniqueIdList*) override { ++ready; }
};

TEST(NetThreads, PostersAndReadersBesideTheUpdateThread) {
    nettest::NetMachine m;
    KxNetManager manager(&kThreadsWindow);
    KxNetWinsockContext context(0);
    CountingListener listener;
    context.setListener(&listener);

    // running begins at 2, one for each poster, and each lowers it as its last step, after its
    // final post.
    std::atomic<int> posted{0}, running{2};
    std::atomic<bool> sawTorn{false};
    auto poster = [&](uint32_t base) {
        for (uint32_t i = 0; i < 300; ++i) {
            uint32_t seq = 0;
            context.start(&seq, base + i);
            if (seq != 0) ++posted;
            KxNetFatal f{};
            context.getFatal(&f);
            if (context.isFatal() && f.mNo == 0) sawTorn = true;   // a read never sees half a record
            (void)KxNetClock::now();
            if (i % 16 == 0) std::this_thread::yield();
        }
        --running;
    };
    std::thread a(poster, 1000), b(poster, 5000);
    // The update thread.
    int passes = 0;
    // running is read before the list: once it is 0 nothing more can be posted, so an empty list
    // then stays empty.
    while (running.load() > 0 || context.getRequestList()->hasRequests()) {
        m.clock().advanceMs(1);
        manager.update();
        context.update();
        ++passes;
    }
    a.join();
    b.join();
    EXPECT_GT(passes, 0);
    EXPECT_EQ(listener.answers.load(), posted.load());
    EXPECT_EQ(listener.ready.load(), posted.load());
    EXPECT_EQ(int(listener.sequences.size()), posted.load()) << "every sequence distinct";
    EXPECT_FALSE(context.isFatal());
    EXPECT_FALSE(sawTorn.load());

    // One thread fails the context while another reads and posts.
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            uint32_t seq = 0;
            context.start(&seq, 1);
            (void)context.isFatal();
        }
    });
    std::thread failer([&] { context.setFatal(kxNetError(0, 0x50), 1, 2); });
    failer.join();
    for (int i = 0; i < 50; ++i) {
        manager.update();
        context.update();
    }
    // The reader has to be stopped and joined before the list is drained, or it could refill it
    // without end.
    stop = true;
    reader.join();
    while (context.getRequestList()->hasRequests()) context.update();
    EXPECT_EQ(context.getFatalNo(), kxNetError(0, 0x50));
    // listener is declared after context and so is destroyed first; the context has to let go of
    // it before that.
    context.clearListener();
}

TEST(NetThreads, SequencesStayDistinctAcrossThreads) {
    std::vector<uint32_t> got[2];
    auto take = [&](int k) {
        // Each thread owns its list, so distinct numbers must come from something the lists share.
        KxNetRequestList list;
        for (int i = 0; i < 4000; ++i) {
            uint32_t seq = 0;
            list.postWords(&seq, 1, false);
            got[k].push_back(seq);
            list.finishAll();
        }
    };
    std::thread a(take, 0), b(take, 1);
    a.join();
    b.join();
    std::set<uint32_t> all(got[0].begin(), got[0].end());
    all.insert(got[1].begin(), got[1].end());
    EXPECT_EQ(all.size(), 8000u);
    EXPECT_EQ(all.count(0), 0u);
}

} // namespace
