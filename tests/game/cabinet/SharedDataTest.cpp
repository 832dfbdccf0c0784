// The shared reference slot and the two live data records.
#include "engine/core/KxPropertyList.h"
#include "game/cabinet/QdSharedRef.h"
#include "game/cabinet/cQdCenterData.h"
#include "game/cabinet/cQdSatelliteData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Counts its deletions.
struct Counted : KxObject {
    explicit Counted(std::atomic<int>* d) : deaths(d) {}
    // Runs when the last reference goes. The counter lives in the test, outside the object, so it
    // can still be read after the deletion and would show a second one.
    ~Counted() override { ++*deaths; }
    std::atomic<int>* deaths;
};

TEST(SharedRef, AssignCopyAndResetDeleteTheObjectOnce) {
    std::atomic<int> deaths{0};
    QdSharedRef a, b;
    a.assign(new Counted(&deaths));
    EXPECT_EQ(a.state(), QdSharedRef::SET);
    b.copyFrom(a);
    EXPECT_EQ(b.get(), a.get());
    // Both slots share one block, so the count is 2. The reset of a takes it to 1 and deletes
    // nothing; the reset of b takes it to 0 and deletes the object.
    EXPECT_EQ(a.block()->count.load(), 2);
    a.reset();
    EXPECT_EQ(a.state(), QdSharedRef::EMPTY);
    EXPECT_EQ(deaths.load(), 0);
    b.reset();
    EXPECT_EQ(deaths.load(), 1);
    b.reset();   // already empty
    EXPECT_EQ(deaths.load(), 1);
}

TEST(SharedRef, EmptyAndDyingSourcesLeaveTheDestinationEmpty) {
    QdSharedRef a, b;
    a.assign(nullptr);
    EXPECT_EQ(a.state(), QdSharedRef::EMPTY);
    b.copyFrom(a);
    EXPECT_EQ(b.state(), QdSharedRef::EMPTY);
    EXPECT_EQ(b.get(), nullptr);

    // A block whose count already fell to 0 is being destroyed: not taken.
    std::atomic<int> deaths{0};
    a.assign(new Counted(&deaths));
    // The raw pointer is kept because the count has to be forced to 0 and put back by hand while
    // slot a still holds the block.
    QdSharedBlock* block = a.block();
    block->count.store(0);
    b.copyFrom(a);
    EXPECT_EQ(b.state(), QdSharedRef::EMPTY);
    EXPECT_EQ(b.block(), nullptr);
    block->count.store(1);   // hand it back to its owner for a clean end
}

TEST(SharedRef, ThreadsCopyingAndResettingKeepTheCountRight) {
    std::atomic<int> deaths{0};
    QdSharedRef owner;
    // This slot keeps one reference for the whole run, so the count can't reach 0 while the
    // threads work and every copy has to succeed.
    owner.assign(new Counted(&deaths));
    constexpr int kThreads = 4, kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            // Each thread resets a slot of its own; just the source is shared. That makes 4 x
            // 20000 = 80000 copies and as many resets on one count.
            QdSharedRef mine;
            for (int i = 0; i < kRounds; ++i) {
                mine.copyFrom(owner);
                EXPECT_NE(mine.get(), nullptr);
                mine.reset();
            }
        });
    // The count is exact only once the threads have ended: a running one may hold a reference of
    // its own.
    for (auto& th : threads) th.join();
    EXPECT_EQ(owner.block()->count.load(), 1);
    EXPECT_EQ(deaths.load(), 0);
    owner.reset();
    EXPECT_EQ(deaths.load(), 1);
}

TEST(StationData, AFreshRecordAcceptsAndCountsNothing) {
    cQdSatelliteData d;
    // These three fields are moved off their fresh values first, so the checks below show that
    // clear() puts them back.
    d.mSoftIn = 5;
    d.mErrorRaised[1] = true;
    d.mBetAccept = false;
    d.clear();
    EXPECT_TRUE(d.mBetAccept);
    EXPECT_TRUE(d.mSelectorAccept);
    EXPECT_TRUE(d.mPayoutAcceptMode);
    EXPECT_EQ(d.mSoftIn, 0);
    EXPECT_FALSE(d.mErrorRaised[1]);
    EXPECT_EQ(d.mMinuteTimer, 0.0f);
    KxPropertyList list;
    d.createPropertyList(&list);
    EXPECT_NE(list.findByTypeAndName(PT_PAGEBEGIN, "制御関連"), nullptr);
    EXPECT_NE(list.findByName("ベットステータス切り替えディレイ"), nullptr);
    EXPECT_EQ(list.findByName("mTelopMessage"), nullptr);
}

TEST(CentreData, AFreshRecordHasEmptyTablesAndShowsIndexesReadOnly) {
    cQdCenterData c;
    // The stations are numbered 0 to 3, so 4 names none of them and marks an entry as empty.
    for (int32_t e : c.mPartyEntries) EXPECT_EQ(e, 4);
    for (const QdCenterJpEntry& e : c.mJpEntries) {
        EXPECT_EQ(e.station, 4);
        for (int32_t b : e.bonusResults) EXPECT_EQ(b, 2);
    }
    EXPECT_EQ(c.mOwnerStation, 4);
    EXPECT_EQ(c.mBetSetting, 3);
    KxPropertyList list;
    c.createPropertyList(&list);
    const char* readOnly[] = {"オーナーサテライト番号", "パーティ登録２０", "Ｊｐ登録１６サテライト番号"};
    for (const char* name : readOnly) {
        const KxPropertyNode* n = list.findByName(name);
        // The next check reads through the node, so a missing property has to end the test here.
        ASSERT_NE(n, nullptr) << name;
        EXPECT_NE(n->mFlags & PF_READONLY, 0) << name;
    }
    ASSERT_NE(list.findByName("Ｊｐ登録１ボーナス結果[6]"), nullptr);
    EXPECT_EQ(list.findByName("Ｊｐ登録１ボーナス結果[6]")->mFlags & PF_READONLY, 0);
}

} // namespace
