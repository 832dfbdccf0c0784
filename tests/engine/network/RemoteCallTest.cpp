// Remote-call frames against rpc_golden.py: the six calls filled from
// session states and member flags, written and read back; a reader that
// keeps every received byte away from unlisted memory; mutated frames.
#include "engine/core/KxPropertyList.h"
#include "engine/network/SessionDatabase.h"
#include "engine/network/system/RemoteCall.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Checks remote-call frames byte for byte and then from the receiving side. Session states and
// member flags from an included table are seated in a database, the match and terminate calls are
// filled from it, and their frames are compared with the stored bytes and read back into new
// calls. Two local classes cover a call that lists no fields and one that travels through
// serialisation. The remaining tests damage frames by hand or by a repeatable random sequence and
// expect either a proper call or null.
struct SlotFlags {
    int slot;
    uint16_t flags;
};
struct GoldenSession {
    uint32_t state;
    SlotFlags members[16];
    int count;
    // A frame of 20 bytes: the class id in 0 to 3, lowest byte first, then a 16-byte image with
    // the flag at 12 and the mask at 16 to 19.
    uint8_t match[20];
    uint8_t terminate[20];
};
const GoldenSession kSessions[] = {
#define RPC_GOLDEN_SESSIONS
#include "tests/engine/network/rpc_golden.inc"
#undef RPC_GOLDEN_SESSIONS
};

struct GoldenCall {
    const char* name;
    uint32_t length;
    std::vector<uint8_t> bytes;
};
const GoldenCall kCalls[] = {
#define RPC_GOLDEN_CALLS
#include "tests/engine/network/rpc_golden.inc"
#undef RPC_GOLDEN_CALLS
};

// readFrame hands a new call over to its caller, so the result goes straight into a CallPtr.
struct CallDeleter {
    void operator()(cRemoteCall* c) const { delete c; }
};
using CallPtr = std::unique_ptr<cRemoteCall, CallDeleter>;

// Offers the full capacity and then shrinks to the length writeFrame returns. A refused call
// returns 0 and so gives an empty vector.
std::vector<uint8_t> frameOf(cRemoteCall* call) {
    std::vector<uint8_t> out(cRemoteCall::kFrameCapacity);
    out.resize(cRemoteCall::writeFrame(call, out.data(), uint32_t(out.size())));
    return out;
}

CallPtr rebuild(const std::vector<uint8_t>& frame) {
    return CallPtr(cRemoteCall::readFrame(frame.data(), uint32_t(frame.size())));
}

// Writes status and flags straight into the slots instead of calling addMember, so counters and
// host index stay as constructed and the flags are exactly those of the table.
void seat(nNetwork::SessionDatabase& db, const GoldenSession& g) {
    db.mState = g.state;
    for (int i = 0; i < g.count; ++i) {
        db.mMembers[g.members[i].slot].mInfo.mStatus = 1;
        db.mMembers[g.members[i].slot].mAttribute = g.members[i].flags;
    }
}

// Travels as a delta but names no fields: it may neither leave nor arrive.
class TableLessCall : public cRemoteCall {
    KX_DECLARE_CLASS(TableLessCall, cRemoteCall)
public:
    TableLessCall() { mAttribute = kDelta; }
    // Not in any property list, so none of these bytes may get into a frame.
    uint32_t mSecret = 0x11223344;
};
KX_IMPLEMENT_CLASS(TableLessCall, cRemoteCall)

// Travels through the object serialisation.
class SerialisedCall : public cRemoteCall {
    KX_DECLARE_CLASS(SerialisedCall, cRemoteCall)
public:
    SerialisedCall() { mAttribute = kSerialised; }
    void createPropertyList(KxPropertyList* list) override {
        // The base class lists its properties first; mValue must be listed too, or the loader
        // would have nowhere to put it.
        cRemoteCall::createPropertyList(list);
        list->addField(this, PT_U32, "mValue", &mValue);
    }
    uint32_t mValue = 0;
};
KX_IMPLEMENT_CLASS(SerialisedCall, cRemoteCall)

TEST(RemoteCalls, FillsAndFramesAgreeWithTheScript) {
    for (const GoldenSession& g : kSessions) {
        SCOPED_TRACE(g.state);
        nNetwork::SessionDatabase db;
        seat(db, g);
        RpcNetSystem_Match match;
        match.fill(&db);
        RpcNetSystem_Terminate term;
        term.fill(&db);
        EXPECT_EQ(frameOf(&match), std::vector<uint8_t>(g.match, g.match + 20));
        EXPECT_EQ(frameOf(&term), std::vector<uint8_t>(g.terminate, g.terminate + 20));

        CallPtr m = rebuild(frameOf(&match));
        ASSERT_NE(m, nullptr);
        // The class is asserted before the casts below, which would be invalid on any other type.
        ASSERT_EQ(m->getDTI(), &RpcNetSystem_Match::DTI);
        EXPECT_EQ(static_cast<RpcNetSystem_Match*>(m.get())->mFlag, match.mFlag);
        EXPECT_EQ(static_cast<RpcNetSystem_Match*>(m.get())->mMask, match.mMask);
        EXPECT_EQ(m->mAttribute, cRemoteCall::kDelta);
        CallPtr t = rebuild(frameOf(&term));
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->getDTI(), &RpcNetSystem_Terminate::DTI);
        EXPECT_EQ(static_cast<RpcNetSystem_Terminate*>(t.get())->mFlag, term.mFlag);
        EXPECT_EQ(static_cast<RpcNetSystem_Terminate*>(t.get())->mMask, term.mMask);
    }
}

TEST(RemoteCalls, TheEdgeCasesOfTheFills) {
    nNetwork::SessionDatabase db;
    seat(db, kSessions[0]);
    RpcNetSystem_Match match;
    match.fill(&db);
    EXPECT_EQ(match.mFlag, 1);
    // 0x9 has bits 0 and 3 set.
    EXPECT_EQ(match.mMask, 0x9u);

    nNetwork::SessionDatabase db2;
    seat(db2, kSessions[1]);
    RpcNetSystem_Terminate term;
    term.fill(&db2);
    EXPECT_EQ(term.mFlag, 1);
    EXPECT_EQ(term.mMask, 0x4u);
    // The members stay the same and only the state changes, yet the mask moves from 0x4 to 0x20:
    // the fill depends on both. It also replaces the old mask, since adding to it would give 0x24.
    db2.mState = 0x11;
    term.fill(&db2);
    EXPECT_EQ(term.mMask, 0x20u);

    // Without a database both fills leave flag and mask at 0.
    match.fill(nullptr);
    // Both calls still hold values from the fills above, so this shows that a null database resets
    // them and does not merely skip the work.
    term.fill(nullptr);
    EXPECT_EQ(match.mFlag | match.mMask | term.mFlag | term.mMask, 0u);
}

TEST(RemoteCalls, DefaultCallsAreZeroImagesAndEntryDiffersInByteEight) {
    std::vector<std::unique_ptr<cRemoteCall>> calls;
    // The order must follow kCalls, because the loop below pairs the two by index.
    calls.emplace_back(new RpcNetSystem_HealthCheck);
    calls.emplace_back(new RpcNetSystem_HealthReply);
    calls.emplace_back(new RpcNetSystem_Leave);
    calls.emplace_back(new RpcNetSystem_Entry);
    // A second entry call, held by a raw pointer just long enough to set its flag; the vector then
    // owns it.
    auto* entry = new RpcNetSystem_Entry;
    entry->mFlag = 1;
    calls.emplace_back(entry);
    ASSERT_EQ(std::size(kCalls), calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(kCalls[i].name);
        EXPECT_STREQ(calls[i]->getDTI()->getName(), kCalls[i].name);
        EXPECT_EQ(frameOf(calls[i].get()), kCalls[i].bytes);
        EXPECT_NE(rebuild(kCalls[i].bytes), nullptr);
    }
    std::vector<uint8_t> a = kCalls[3].bytes, b = kCalls[4].bytes;
    // Index 12 is the 4 id bytes plus offset 8 in the image, where the flag lies. Every other byte
    // of the two entry frames must be equal.
    for (size_t k = 0; k < a.size(); ++k) EXPECT_EQ(a[k] != b[k], k == 4 + 8) << k;
}

TEST(RemoteCalls, ReceivedBytesReachOnlyTheListedFields) {
    RpcNetSystem_Match sent;
    sent.mFlag = 1;
    sent.mMask = 0x8001;
    std::vector<uint8_t> f = frameOf(&sent);
    ASSERT_EQ(f.size(), 20u);
    // Garbage where the class link, mAttribute and the padding lie.
    for (int k : {4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15}) f[k] = 0xA5;
    CallPtr got = rebuild(f);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->getDTI(), &RpcNetSystem_Match::DTI);
    // The attribute is the one the constructor set, not 0xA5A5: a frame cannot change the way its
    // own body is read.
    EXPECT_EQ(got->mAttribute, cRemoteCall::kDelta);
    EXPECT_EQ(static_cast<RpcNetSystem_Match*>(got.get())->mFlag, 1);
    EXPECT_EQ(static_cast<RpcNetSystem_Match*>(got.get())->mMask, 0x8001u);
}

TEST(RemoteCalls, FramesThatAreRefused) {
    const std::vector<uint8_t> entry1 = kCalls[4].bytes;
    std::vector<uint8_t> flag2 = entry1;
    // Byte 12 is the flag. Frames with 0 or 1 there are accepted elsewhere in these tests, while 2
    // is refused.
    flag2[12] = 2;
    std::vector<uint8_t> shortEntry(entry1.begin(), entry1.end() - 1);
    std::vector<uint8_t> unknown = entry1;
    // Flips one bit in the highest byte of the id, so that no class is found for it.
    unknown[3] ^= 0x40;
    // A reflected class outside the remote-call family.
    const uint32_t dbId = nNetwork::SessionDatabase::DTI.getClassId();
    std::vector<uint8_t> foreign = {uint8_t(dbId), uint8_t(dbId >> 8), uint8_t(dbId >> 16), uint8_t(dbId >> 24)};
    // Zeros up to 64 bytes leave plenty of body, so the refusal comes from the class and not from
    // a short frame.
    foreign.resize(64);
    const uint32_t tlId = TableLessCall::DTI.getClassId();
    std::vector<uint8_t> tableLess = {uint8_t(tlId), uint8_t(tlId >> 8), uint8_t(tlId >> 16), uint8_t(tlId >> 24)};
    tableLess.resize(64);
    const struct {
        const char* what;
        std::vector<uint8_t> frame;
    } cases[] = {
        {"flag 2", flag2},
        {"one byte short", shortEntry},
        {"id alone", std::vector<uint8_t>(entry1.begin(), entry1.begin() + 4)},
        {"three bytes", std::vector<uint8_t>(entry1.begin(), entry1.begin() + 3)},
        {"unknown id", unknown},
        {"foreign class", foreign},
        {"delta without a table", tableLess},
    };
    for (const auto& c : cases) EXPECT_EQ(rebuild(c.frame), nullptr) << c.what;

    TableLessCall call;
    uint8_t out[64];
    // A refusal shows as length 0. The buffer has 64 bytes, so lack of room is not the cause here.
    EXPECT_EQ(cRemoteCall::writeFrame(&call, out, sizeof(out)), 0u);
    RpcNetSystem_Match match;
    EXPECT_EQ(cRemoteCall::writeFrame(&match, out, 19), 0u) << "no room for the image";
    EXPECT_EQ(cRemoteCall::writeFrame(&match, out, 20), 20u);
}

TEST(RemoteCalls, SerialisedBodiesGoThroughTheLoader) {
    SerialisedCall call;
    call.mValue = 0xCAFEF00D;
    std::vector<uint8_t> f = frameOf(&call);
    ASSERT_GT(f.size(), 4u);
    CallPtr got = rebuild(f);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(static_cast<SerialisedCall*>(got.get())->mValue, 0xCAFEF00Du);
    // Cuts the frame after one body byte, in the middle and one byte before the end. A partly
    // loaded call must not come back, only null.
    for (size_t cut : {size_t(5), f.size() / 2, f.size() - 1})
        EXPECT_EQ(rebuild(std::vector<uint8_t>(f.begin(), f.begin() + cut)), nullptr) << cut;
}

TEST(RemoteCallMutation, MutatedFramesAreRebuiltOrDroppedCleanly) {
    std::vector<std::vector<uint8_t>> seeds;
    for (const GoldenCall& c : kCalls) seeds.push_back(c.bytes);
    for (const GoldenSession& g : kSessions) seeds.emplace_back(g.match, g.match + 20);
    SerialisedCall ser;
    ser.mValue = 7;
    seeds.push_back(frameOf(&ser));
    // A fixed start value makes every run try the same 4000 frames, so a failure can be repeated.
    uint32_t x = 12345;
    // Takes the upper 16 bits, because the low bits of such a generator repeat after short
    // periods.
    auto next = [&x] { return (x = x * 1103515245u + 12345u) >> 16; };
    int rebuilt = 0;
    for (int n = 0; n < 4000; ++n) {
        std::vector<uint8_t> f = seeds[next() % seeds.size()];
        switch (next() % 4) {
        // Gives a length from 0 to 7 more than before; a 20-byte seed becomes 0 to 27 bytes, with
        // zeros in the added part.
        case 0: f.resize(next() % (f.size() + 8)); break;
        case 1:
            // Changes 1 to 4 positions. The value is 1 to 255 and never 0, so each single step
            // does alter its byte.
            for (int k = 0, m = 1 + next() % 4; k < m && !f.empty(); ++k) f[next() % f.size()] ^= uint8_t(1 + next() % 255);
            break;
        case 2:
            if (!f.empty()) f[next() % f.size()] = uint8_t(next());
            break;
        default:
            // Keeps the class id and follows it with 0 to 39 random bytes, which gets past the
            // class lookup and tests the body checks.
            f.resize(4 + next() % 40);
            for (size_t k = 4; k < f.size(); ++k) f[k] = uint8_t(next());
        }
        CallPtr got(cRemoteCall::readFrame(f.data(), uint32_t(f.size())));
        if (!got) continue;
        ++rebuilt;
        ASSERT_TRUE(got->isKindOf(&cRemoteCall::DTI));
        EXPECT_TRUE(got->acceptsBody());
        // Only SerialisedCall travels the other way; whatever else is rebuilt must still be a
        // delta call.
        if (got->getDTI() != &SerialisedCall::DTI) {
            EXPECT_EQ(got->mAttribute, cRemoteCall::kDelta);
        }
    }
    // Without this the test would also pass if every frame were dropped and the checks in the loop
    // never ran.
    EXPECT_GT(rebuilt, 0);
}

} // namespace
