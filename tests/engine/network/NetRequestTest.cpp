// Request lists with a scripted handler: every case is a script of posts
// and passes and the calls the handler saw, in order.
#include "engine/core/KxPropertyList.h"
#include "engine/network/KxNetManager.h"
#include "engine/network/KxNetRequest.h"
#include "tests/engine/network/NetTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Answers by request id: whether it may start, what onPost returns, and on
// which process call (1st, 2nd, ...) it finishes (0: never).
struct ScriptedHandler : KxNetRequestHandler {
    // The defaults describe a request that may start, is accepted at posting and finishes on its
    // first process call, so a case lists only the ids that differ.
    struct Script {
        bool start = true;
        int32_t post = 0;
        int finishOnCall = 1;
    };
    // Looked up again on every handler call, so a case can change an id's script between two
    // passes.
    std::map<int32_t, Script> scripts;
    // Two requests with the same id have different sequences and so count their calls apart.
    std::map<uint32_t, int> calls;   // process calls by sequence
    std::vector<std::string> log;

    // Tests with count first, because operator[] alone would add an entry for each id asked about.
    Script of(int32_t id) { return scripts.count(id) ? scripts[id] : Script{}; }
    // The id appears in uppercase hex without a prefix, so 0x101 is logged as "post 101".
    static std::string name(const char* what, KxNetRequest* r) {
        char t[64];
        std::snprintf(t, sizeof t, "%s %X", what, unsigned(r->mId));
        return t;
    }
    bool canStart(KxNetRequest* r) override {
        // A refusal is logged as "wait", which lets the expected logs show that the list asked and
        // was turned down.
        const bool s = of(r->mId).start;
        log.push_back(name(s ? "start" : "wait", r));
        return s;
    }
    int32_t onPost(KxNetRequest* r) override {
        log.push_back(name("post", r));
        // The table uses 0 for an accepted request and -1 for one rejected at posting.
        return of(r->mId).post;
    }
    int32_t process(KxNetRequest* r) override {
        const int n = ++calls[r->mSequence];
        const int f = of(r->mId).finishOnCall;
        log.push_back(name("process", r));
        // 1 reports the request as finished and 0 keeps it running. With finishOnCall 2 the first
        // call gives 0 and the second 1.
        return f != 0 && n >= f;
    }
    void onFinish(KxNetRequest* r) override { log.push_back(name("finish", r)); }
};

// One list with its handler. Sequences are kept in the order of posting, including the 0 of a
// refused post, so sequences[i] belongs to the i-th post.
struct Rig {
    ScriptedHandler handler;
    KxNetRequestList* list = new KxNetRequestList;
    std::vector<uint32_t> sequences;
    Rig() { list->setHandler(&handler); }
    // The list calls onFinish for what it still holds, so it has to go while the handler member is
    // alive. A case that deleted the list itself leaves null here, which delete accepts.
    ~Rig() { delete list; }
    void post(int32_t id, int words = 0) {
        KxNetArg args[12];
        // Word i has the value 100 + i, so a check can tell which words arrived.
        for (int i = 0; i < words && i < 12; ++i) args[i] = KxNetArg::word(KxNetWord(100 + i));
        // Starts out nonzero, so a 0 found afterwards was written by post.
        uint32_t seq = 0xFFFFFFFF;
        list->post(&seq, id, true, words, args);
        sequences.push_back(seq);
    }
    int count() const {
        int n = 0;
        for (int i = 0; i < KxNetRequestList::kSlots; ++i) n += list->getSlot(i) != nullptr;
        return n;
    }
};

// The script acts on a new Rig, log holds the exact handler calls expected from it, and check
// looks at the list afterwards; check may be null.
struct RequestCase {
    const char* what;
    std::function<void(Rig&)> script;
    std::vector<std::string> log;
    std::function<void(Rig&)> check;
};

TEST(NetRequests, ScriptedHandlerTable) {
    const RequestCase cases[] = {
        {"start and finish in one pass, then the request is gone",
         [](Rig& r) {
             r.post(0x101, 1);
             r.list->run();
         },
         {"post 101", "start 101", "process 101", "finish 101"},
         [](Rig& r) {
             EXPECT_NE(r.sequences[0], 0u);
             EXPECT_EQ(r.count(), 0);
             EXPECT_FALSE(r.list->hasRequests());
         }},
        {"the ninth post gets 0 and no handler call",
         [](Rig& r) {
             // Eight posts fill the slots. The ninth is refused before onPost, so the log ends
             // with 207.
             for (int i = 0; i < 9; ++i) r.post(0x200 + i);
         },
         {"post 200", "post 201", "post 202", "post 203", "post 204", "post 205", "post 206", "post 207"},
         [](Rig& r) {
             for (int i = 0; i < 8; ++i) EXPECT_NE(r.sequences[size_t(i)], 0u);
             EXPECT_EQ(r.sequences[8], 0u);
             EXPECT_EQ(r.count(), 8);
         }},
        {"same id: the second waits until the first has finished and left",
         [](Rig& r) {
             // It finishes on the second process call, so the first 301 is still running when the
             // first pass ends.
             r.handler.scripts[0x301] = {true, 0, 2};
             r.post(0x301);
             r.post(0x301);
             r.post(0x302);
             r.list->run();
             r.list->run();
             r.list->run();
         },
         {"post 301", "post 301", "post 302",
          // pass 1: the first 301 runs, the second is not looked at; 302 runs and finishes
          "start 301", "process 301", "start 302", "process 302", "finish 302",
          // pass 2: the first 301 finishes
          "process 301", "finish 301",
          // pass 3: now the second
          "start 301", "process 301"},
         [](Rig& r) {
             ASSERT_EQ(r.count(), 1);
             // The second 301 has moved up to slot 0. It has had one process call of its own, so
             // it is still running after the third pass.
             EXPECT_EQ(r.list->getSlot(0)->mSequence, r.sequences[1]);
             EXPECT_TRUE(r.list->isRunning(0x301));
             EXPECT_FALSE(r.list->isRunning(0x302));
         }},
        {"a request that may not start stays queued, in order",
         [](Rig& r) {
             r.handler.scripts[0x305] = {false, 0, 1};
             r.post(0x305);
             r.post(0x307);
             r.list->run();
             r.handler.scripts[0x305].start = true;
             r.list->run();
         },
         {"post 305", "post 307", "wait 305", "start 307", "process 307", "finish 307", "start 305", "process 305",
          "finish 305"},
         [](Rig& r) { EXPECT_EQ(r.count(), 0); }},
        {"rejection at posting: sequence 0, finished once, slot free",
         [](Rig& r) {
             // The -1 from onPost rejects the request. onFinish still runs for it, so a handler
             // can release there whatever it set up in onPost.
             r.handler.scripts[0x102] = {true, -1, 1};
             r.post(0x102);
             r.post(0x103);
         },
         {"post 102", "finish 102", "post 103"},
         [](Rig& r) {
             EXPECT_EQ(r.sequences[0], 0u);
             EXPECT_NE(r.sequences[1], 0u);
             EXPECT_EQ(r.count(), 1);
             EXPECT_EQ(r.list->getSlot(0)->mId, 0x103);
         }},
        {"more than eight words are cut to eight",
         [](Rig& r) { r.post(0x110, 11); },
         {"post 110"},
         [](Rig& r) {
             KxNetRequest* q = r.list->getSlot(0);
             ASSERT_NE(q, nullptr);
             EXPECT_EQ(q->mArgumentNum, 8);
             // Of the words 100 to 110 the first eight stay, the last being 100 + 7.
             EXPECT_EQ(q->mArguments[7], KxNetWord(107));
             EXPECT_EQ(q->mStatus, KxNetRequest::kQueued);
             EXPECT_TRUE(q->mIsNeedAnswer);
         }},
        {"destruction finishes everything once",
         [](Rig& r) {
             r.handler.scripts[0x306] = {true, 0, 0};   // never finishes
             r.post(0x306);
             r.post(0x120);
             // Set after the post but before the run, in time for canStart, which is asked during
             // the pass.
             r.handler.scripts[0x120] = {false, 0, 1};
             r.list->run();
             // Deleted here so that the finish calls are in the log when it is compared. One
             // request is running and the other still queued, and both get onFinish.
             delete r.list;
             // Keeps the Rig's destructor from deleting the list a second time.
             r.list = nullptr;
         },
         {"post 306", "post 120", "start 306", "process 306", "wait 120", "finish 306", "finish 120"},
         nullptr},
        {"a request of id 0 runs like any other",
         [](Rig& r) {
             // Id 0 must not be taken for an empty slot.
             r.post(0);
             r.list->run();
         },
         {"post 0", "start 0", "process 0", "finish 0"},
         nullptr},
        {"finished slots close up in order",
         [](Rig& r) {
             r.handler.scripts[0x402] = {true, 0, 1};
             r.handler.scripts[0x401] = {true, 0, 0};
             r.post(0x401);
             r.post(0x402);
             r.post(0x403);
             r.handler.scripts[0x403] = {true, 0, 0};
             r.list->run();
         },
         {"post 401", "post 402", "post 403", "start 401", "process 401", "start 402", "process 402", "finish 402",
          "start 403", "process 403"},
         [](Rig& r) {
             ASSERT_EQ(r.count(), 2);
             EXPECT_EQ(r.list->getSlot(0)->mId, 0x401);
             // 0x402 finished in the middle slot, so 0x403 moves from slot 2 to slot 1 and still
             // gets its turn in the same pass.
             EXPECT_EQ(r.list->getSlot(1)->mId, 0x403);
             EXPECT_EQ(r.list->getSlot(2), nullptr);
         }},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        c.script(r);
        // Compared while the Rig is alive, so the finish calls made by its destructor are not part
        // of the expected logs.
        EXPECT_EQ(r.handler.log, c.log);
        if (c.check) c.check(r);
    }
}

TEST(NetRequests, SequencesAreDistinctAndNeverZero) {
    KxNetRequestList list;
    uint32_t a = 0, b = 0;
    list.postWords(&a, 1, false);
    list.postWords(&b, 1, false);
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, a);
    list.postWords(nullptr, 1, false);   // no out pointer: still queued
    EXPECT_TRUE(list.hasRequests());
    // A queued request does not count as running; it would have to be started in a pass first.
    EXPECT_FALSE(list.isRunning(1));
    list.run();   // without a handler nothing runs
    EXPECT_TRUE(list.hasRequests());
    EXPECT_EQ(list.getSlot(0)->mStatus, KxNetRequest::kQueued);
    EXPECT_FALSE(list.getSlot(0)->mIsNeedAnswer);
}

TEST(NetRequests, RecordsAreCopiedAtPosting) {
    struct Seen : ScriptedHandler {
        std::vector<uint8_t> first;
        KxNetWord plain = 0;
        int32_t process(KxNetRequest* r) override {
            const auto* p = r->argumentAs<const uint8_t>(0);
            // Runs inside list.run(), after the test has zeroed its own array, so the right bytes
            // can only come from the copy.
            first.assign(p, p + 5);
            plain = r->mArguments[1];
            return 1;
        }
    } h;
    KxNetRequestList list;
    list.setHandler(&h);
    uint8_t record[5] = {1, 2, 3, 4, 5};
    // A record with data, a plain word and a null record with a length of 8: the three kinds of
    // argument that post has to tell apart.
    const KxNetArg args[] = {KxNetArg::record(record, 5), KxNetArg::word(99), KxNetArg::record(nullptr, 8)};
    uint32_t seq = 0;
    list.post(&seq, 0x303, true, 3, args);
    ASSERT_NE(seq, 0u);
    KxNetRequest* r = list.getSlot(0);
    EXPECT_NE(r->argumentAs<uint8_t>(0), record);   // its own copy
    // The request notes the copy in mpBuffers as well, at the index of its argument.
    EXPECT_EQ(r->mpBuffers[0], r->argumentAs<void>(0));
    EXPECT_EQ(r->argumentAs<void>(2), nullptr);   // a null record stays null
    std::memset(record, 0, sizeof record);       // the caller's memory is free again
    list.run();
    EXPECT_EQ(h.first, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(h.plain, KxNetWord(99));
    EXPECT_EQ(list.getSlot(0), nullptr);
}

// The limit is measured from the network time at which it is set. At 9999 ms of 10000 the request
// is still in time; the next 5000 ms make 14999, but they count only after KxNetClock::update()
// has run.
TEST(NetRequests, TimeLimitsRunOnTheNetworkClock) {
    nettest::NetMachine m;
    KxNetClock::update();
    KxNetRequest r(0x301);
    EXPECT_FALSE(r.isTimedOut());   // no limit
    r.setTimeLimit(10000);
    m.clock().advanceMs(9999);
    KxNetClock::update();
    EXPECT_FALSE(r.isTimedOut());
    m.clock().advanceMs(5000);
    EXPECT_FALSE(r.isTimedOut());   // the clock stands still between updates
    KxNetClock::update();
    EXPECT_TRUE(r.isTimedOut());
    // A limit of 0 switches the check off again, even for a request that had already timed out.
    r.setTimeLimit(0);
    EXPECT_FALSE(r.isTimedOut());

    KxPropertyList list;
    r.createPropertyList(&list);
    EXPECT_EQ(list.findByName("mId")->getU32(), 0x301u);
    EXPECT_EQ(list.findByName("mLimitTime")->mType, PT_U64);
    EXPECT_NE(list.findByName("mIsNeedAnswer"), nullptr);
    EXPECT_NE(list.findByName("NetObject-Common-Instance"), nullptr);
}

} // namespace
