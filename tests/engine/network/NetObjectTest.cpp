// The network object base: the sticky first-failure record, the lock and
// its count, the error-code scheme and the property list.
#include "engine/core/KxPropertyList.h"
#include "engine/network/KxNetObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each test builds its own objects and reads their state back through public calls. A failure goes
// in through setFatal or setFatalFrom and comes out through getFatal, which fills the caller's
// struct; the record takes a new failure only while isFatal says no, so clearFatal has to come
// between two recordings. The diagnostic hook outlives a test, so the test that sets it also
// removes it.
TEST(NetObject, TheFirstFailureStaysUntilCleared) {
    KxNetObject o;
    EXPECT_FALSE(o.isFatal());
    o.setFatal(kxNetError(1, 0x31), 11, -1);
    o.setFatal(kxNetError(5, 0x36), 22, -2);   // a later failure is not recorded
    KxNetFatal f{};
    o.getFatal(&f);
    EXPECT_TRUE(o.isFatal());
    EXPECT_EQ(f.mNo, kxNetError(1, 0x31));
    EXPECT_EQ(f.mCause, 11);
    EXPECT_EQ(f.mNative, -1);
    KxNetFatal other{kxNetError(0, 0x32), 0, 0};
    o.setFatalFrom(&other);
    o.getFatal(&f);
    EXPECT_EQ(f.mNo, kxNetError(1, 0x31));
    o.clearFatal();
    o.getFatal(&f);
    EXPECT_FALSE(o.isFatal());
    EXPECT_EQ(f.mNo, 0);
    EXPECT_EQ(f.mCause, 0);
    EXPECT_EQ(f.mNative, 0);
    // The record refused above is taken now, because clearFatal emptied the object in between.
    o.setFatalFrom(&other);
    o.getFatal(&f);
    EXPECT_EQ(f.mNo, kxNetError(0, 0x32));
    // Null records do nothing.
    o.getFatal(nullptr);
    // The object still holds 0x32 here; without this clear the isFatal check below would fail
    // whatever the null call did.
    o.clearFatal();
    o.setFatalFrom(nullptr);
    EXPECT_FALSE(o.isFatal());
}

// A subclass that decides what counts as fatal: setFatal asks it.
struct AlwaysFatal : KxNetObject {
    bool isFatal() override { return true; }
};

TEST(NetObject, SetFatalAsksTheVirtualIsFatal) {
    AlwaysFatal o;
    o.setFatal(kxNetError(1, 2), 0, 0);
    // Only the number can show that nothing was stored, since isFatal is true here either way.
    EXPECT_EQ(o.getFatalNo(), 0);
}

TEST(NetObject, TheLockCountsItsDepthAndAnUnsafeObjectTakesNone) {
    KxNetObject o;
    EXPECT_TRUE(o.isThreadSafe());
    o.lock();
    o.lock();   // recursive
    EXPECT_EQ(o.getLockCount(), 2);
    o.setFatal(kxNetError(0, 6), 0, kKxNetNoNativeCall);   // takes it again inside
    EXPECT_EQ(o.getLockCount(), 2);
    o.unlock();
    o.unlock();
    EXPECT_EQ(o.getLockCount(), 0);

    KxNetObject u;
    // Set before the first lock, so lock and unlock both skip the count and it stays at 0.
    u.setThreadSafe(false);
    u.lock();
    EXPECT_EQ(u.getLockCount(), 0);
    u.unlock();
    u.setFatal(kxNetError(0, 8), 1, 2);
    KxNetFatal f{};
    u.getFatal(&f);
    EXPECT_EQ(f.mNo, kxNetError(0, 8));
    u.clearFatal();
    EXPECT_FALSE(u.isFatal());
    EXPECT_EQ(u.getLockCount(), 0);
}

TEST(NetObject, EveryErrorCodeIsNegative) {
    struct Row {
        // The value is 0x80000000 | module << 16 | failure: module 5 with failure 0x42 gives
        // 0x80050042. The top bit makes it negative as a signed number.
        uint32_t module, failure, value;
    } rows[] = {{0x00, 0x06, 0x80000006u}, {0x00, 0x32, 0x80000032u}, {0x01, 0x3C, 0x8001003Cu},
                {0x05, 0x42, 0x80050042u}, {0x0A, 0x03, 0x800A0003u}, {0x09, 0x08, 0x80090008u}};
    for (const Row& r : rows) {
        EXPECT_EQ(uint32_t(kxNetError(r.module, r.failure)), r.value);
        EXPECT_LT(kxNetError(r.module, r.failure), 0);
    }
    EXPECT_LT(kKxNetNoNativeCall, 0);
}

TEST(NetObject, ThePropertyListIsOneGroupOfTheLockAndTheRecord) {
    KxNetObject o;
    o.setFatal(-5, 7, 9);
    KxPropertyList list;
    o.createPropertyList(&list);
    std::vector<std::string> names;
    std::vector<uint16_t> types, flags;
    // The three vectors fill in step, so one index means the same node in each expected list
    // below.
    for (KxPropertyNode* n = list.getFirst(); n; n = n->mpNewer) {
        names.push_back(n->mName);
        types.push_back(n->mType);
        flags.push_back(n->mFlags);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"NetObject-Common-Instance", "mIsThreadSafe", "mLockCount", "mFatal.mNo",
                                               "mFatal.mCause", "mFatal.mNative", ""}));
    EXPECT_EQ(types, (std::vector<uint16_t>{PT_GROUP, PT_BOOL, PT_S32, PT_S32, PT_S32, PT_S32, PT_GROUPEND}));
    EXPECT_EQ(flags, (std::vector<uint16_t>{2, 1, 1, 0, 0, 0, 2}));
    // getU32 hands back the raw bits, 0xFFFFFFFB for -5; the cast restores the sign.
    EXPECT_EQ(int32_t(list.findByName("mFatal.mNo")->getU32()), -5);
    EXPECT_EQ(list.findByName("mFatal.mNative")->getU32(), 9u);
    EXPECT_EQ(o.getDTI(), &KxNetObject::DTI);
    EXPECT_STREQ(KxNetObject::DTI.getName(), "KxNetObject");
    EXPECT_EQ(KxNetObject::DTI.getParent(), &KxObject::DTI);
}

TEST(NetObject, ObjectsComeFromTheNetObjectAllocator) {
    auto* o = new KxNetObject;
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(o) % 16, 0u);
    delete o;
    void* b = KxNetObject::allocate(100, 16);
    ASSERT_NE(b, nullptr);
    KxNetObject::release(b);
    KxNetObject::release(nullptr);
}

TEST(NetObject, DiagnosticLinesGoToTheHook) {
    // Static because a lambda without captures can't reach a local variable of automatic storage.
    static std::vector<std::string> lines;
    // The vector survives a repeated run in the same process, so old lines must go first.
    lines.clear();
    kxNetSetDiagnosticHook([](const char* line) { lines.emplace_back(line); });
    kxNetDiagnostic("%s %d", "media", 3);
    kxNetSetDiagnosticHook(nullptr);
    kxNetDiagnostic("not seen");
    EXPECT_EQ(lines, (std::vector<std::string>{"media 3"}));
}

} // namespace
