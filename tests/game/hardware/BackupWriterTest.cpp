// The backup unit and the card unit: boot states, the first commits on an
// empty card, the writer's hand-shake, retries and failure count, the card
// state without a card, and the load over damaged cards.
#include "tests/game/hardware/BackupRig.h"
#include "cardlib/KrdLap/KrdLap.h"
#include "engine/core/KxAllocator.h"
#include "game/shell/cHvtAreaBoot.h"
#include "platform/base/TestClock.h"
#include "platform/base/Thread.h"
#include "platform/card/Faults.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kImage = kBackupImageSize;

struct Backup : CardFolderTest {
    plat::ManualClock clock{1000000000ull, 1767225600};
    std::unique_ptr<plat::ScopedClock> useClock;
    void onCardReady() override { useClock.reset(new plat::ScopedClock(&clock)); }
    void onLeave() override { useClock.reset(); }

    std::string copy(const std::string& file, uint32_t c) const { return file.substr(c * kImage, kImage); }
    static std::string bytesOf(const QdBackupImage* im) {
        return std::string(reinterpret_cast<const char*>(im->mBytes), kImage);
    }
    static uint32_t nonZeroWords(const std::string& s) {
        uint32_t n = 0;
        for (size_t i = 0; i < s.size(); i += 4) n += std::memcmp(s.data() + i, "\0\0\0\0", 4) != 0;
        return n;
    }
};

TEST_F(Backup, BootStatesLoadedGoAndSerialising) {
    BackupRig rig;
    ASSERT_TRUE(rig.boot(false));
    cQdUnitBackup* b = rig.backup;
    EXPECT_EQ(b->mState, 2);
    EXPECT_TRUE(b->mLoaded);
    EXPECT_FALSE(b->mSerializing);
    EXPECT_EQ(b->getCardState(), CARD_READY);
    EXPECT_EQ(qdKrdState().mSramSize, 32768u);
    EXPECT_EQ(qdKrdState().mCopyOffset[1], kImage);
    // Without go nothing is restored or committed.
    for (int i = 0; i < 5; ++i) rig.frame();
    EXPECT_EQ(b->mState, 2);
    EXPECT_FALSE(b->mPending);
    EXPECT_EQ(qdKrdState().mWrites.load(), 0u);
    b->mGo = true;
    rig.frame();
    EXPECT_EQ(b->mState, 3);
    EXPECT_FALSE(b->mSerializing);
    rig.frame();   // state 3: the records are restored
    EXPECT_EQ(b->mState, 4);
    EXPECT_TRUE(b->mSerializing);
    EXPECT_EQ(b->mpSystem->mMaxBet, 5);   // from the reset image
    EXPECT_EQ(b->mpSatellite->mCreditOpen[2], 1);
    // The unit's flags: Fix set, Draw and the view mask cleared.
    EXPECT_NE(b->mUnitFlags & cUnit::FLAG_FIX, 0u);
    EXPECT_EQ(b->mUnitFlags & cUnit::FLAG_DRAW, 0u);
    EXPECT_EQ(b->getDrawView(), 0u);
    ASSERT_NE(b->mpCard, nullptr);
    EXPECT_EQ(b->mpCard->getMoveLine(), 1u);
    EXPECT_EQ(b->getMoveLine(), 31u);
}

TEST_F(Backup, AnEmptyCardGetsCopyZeroThenCopyOneInFull) {
    BackupRig rig;
    ASSERT_TRUE(rig.boot(true));
    const uint64_t words0 = plat::card::sramWordsWritten();
    ASSERT_TRUE(rig.commitFrame());
    std::string file = readFile(sramPath());
    const std::string first = bytesOf(rig.backup->mpTransfer);
    EXPECT_EQ(copy(file, 0), first);
    EXPECT_EQ(copy(file, 1), std::string(kImage, 0));
    EXPECT_EQ(plat::card::sramWordsWritten() - words0, nonZeroWords(first));
    EXPECT_TRUE(isBackupImageValid(rig.backup->mpTransfer));
    EXPECT_EQ(backupImageSequence(rig.backup->mpTransfer), 1u);

    clock.advanceMs(1000);
    ASSERT_TRUE(rig.commitFrame());
    file = readFile(sramPath());
    EXPECT_EQ(copy(file, 0), first);
    EXPECT_EQ(copy(file, 1), bytesOf(rig.backup->mpTransfer));
    EXPECT_EQ(backupImageSequence(rig.backup->mpTransfer), 2u);
    EXPECT_EQ(backupImageStamp(rig.backup->mpTransfer), backupImageStamp(reinterpret_cast<const QdBackupImage*>(first.data())) + 1);

    // Steady state: only the changed words of copy 0 are written.
    clock.advanceMs(1000);
    rig.backup->mpSatellite->mCredit[1] = 321;
    const uint64_t before = plat::card::sramWordsWritten();
    ASSERT_TRUE(rig.commitFrame());
    const uint64_t written = plat::card::sramWordsWritten() - before;
    EXPECT_GE(written, 4u);   // stamp (two words), sequence, CRC, the credit
    EXPECT_LE(written, 6u);
    file = readFile(sramPath());
    EXPECT_EQ(copy(file, 0), bytesOf(rig.backup->mpTransfer));
    EXPECT_EQ(qdKrdState().mWrites.load(), 3u);
    EXPECT_EQ(rig.backup->mNextCopy, 1u);
}

TEST_F(Backup, ARestartLoadsTheLaterCopyAndRestoresTheRecords) {
    std::string last;
    {
        BackupRig rig;
        ASSERT_TRUE(rig.boot(true));
        for (int i = 0; i < 3; ++i) {
            clock.advanceMs(1000);
            rig.backup->mpSatellite->mCredit[0] = static_cast<uint16_t>(100 + i);
            rig.backup->mpSystem->mTotalIncome[3][1] = 7000u + i;
            ASSERT_TRUE(rig.commitFrame());
        }
        last = bytesOf(rig.backup->mpTransfer);
    }
    BackupRig again;
    ASSERT_TRUE(again.boot(false));
    EXPECT_EQ(bytesOf(again.backup->mpImage), last);
    EXPECT_EQ(again.backup->mBestStamp, backupImageStamp(again.backup->mpImage));
    again.backup->mGo = true;
    again.frame(false);
    again.frame(false);
    EXPECT_EQ(again.backup->mpSatellite->mCredit[0], 102);
    EXPECT_EQ(again.backup->mpSystem->mTotalIncome[3][1], 7002u);
    // The sequence goes on from the loaded one.
    ASSERT_TRUE(again.commitFrame());
    EXPECT_EQ(backupImageSequence(again.backup->mpTransfer), 4u);
}

// Whichever copy held the newest image, the first commit after a restart
// leaves it alone until the other copy is whole.
TEST_F(Backup, TheFirstCommitAfterARestartSparesTheLoadedCopy) {
    for (int commits : {2, 3}) {
        SCOPED_TRACE(testing::Message() << commits << " commits before the restart");
        writeFile(sramPath(), std::string(32768, 0));
        {
            BackupRig rig;
            ASSERT_TRUE(rig.boot(true));
            for (int i = 0; i < commits; ++i) {
                clock.advanceMs(1000);
                rig.backup->mpSatellite->mCredit[2] = static_cast<uint16_t>(500 + i);
                ASSERT_TRUE(rig.commitFrame());
            }
        }
        const uint32_t newest = (commits - 1) % 2;
        const std::string loadedCopy = copy(readFile(sramPath()), newest);
        BackupRig again;
        ASSERT_TRUE(again.boot(true));
        EXPECT_EQ(again.backup->mNextCopy, newest ^ 1);
        clock.advanceMs(1000);
        again.backup->mpSatellite->mCredit[2] = 900;
        ASSERT_TRUE(again.commitFrame());
        const std::string file = readFile(sramPath());
        EXPECT_TRUE(copy(file, newest) == loadedCopy) << "the loaded copy was written over";
        EXPECT_TRUE(copy(file, newest ^ 1) == bytesOf(again.backup->mpTransfer)) << "the image went elsewhere";
    }
}

TEST_F(Backup, ABusyWriterKeepsTheStampedImagePending) {
    BackupRig rig;
    ASSERT_TRUE(rig.boot(true));
    ASSERT_TRUE(rig.commitFrame());
    plat::card::holdWrites(true);
    clock.advanceMs(1000);
    rig.backup->mpSatellite->mCredit[2] = 11;
    rig.frame();   // posted: the writer now waits inside a card write
    for (int i = 0; i < 300000 && qdKrdState().mWriterState.load() != WRITER_WRITING; ++i) usleep(100);
    ASSERT_EQ(qdKrdState().mWriterState.load(), WRITER_WRITING);
    clock.advanceMs(1000);
    rig.backup->mpSatellite->mCredit[2] = 12;
    rig.frame();   // stamped and pending, not posted
    ASSERT_TRUE(rig.backup->mPending);
    const std::string queued = bytesOf(rig.backup->mpTransfer);
    const int64_t stamp = backupImageStamp(rig.backup->mpTransfer);
    for (int i = 0; i < 3; ++i) {
        clock.advanceMs(1000);
        rig.backup->mpSatellite->mCredit[2] = static_cast<uint16_t>(13 + i);
        rig.frame();
        EXPECT_TRUE(rig.backup->mPending);
        EXPECT_EQ(bytesOf(rig.backup->mpTransfer), queued);   // never restamped or overwritten
    }
    // The hand-over itself refuses while the writer is busy, and leaves the
    // request and the shadow as they were.
    const std::string shadow(reinterpret_cast<const char*>(qdKrdState().mShadow), 2 * kImage);
    const uint32_t offset = qdKrdState().mOffset;
    const std::string other(kImage, '\x5A');
    EXPECT_FALSE(cQdUnitBackupQuorv2::post(0, other.data(), kImage));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(qdKrdState().mShadow), 2 * kImage), shadow);
    EXPECT_EQ(qdKrdState().mOffset, offset);
    plat::card::holdWrites(false);
    ASSERT_TRUE(rig.settle());
    rig.frame();   // the pending image goes now, with the stamp of its own frame
    ASSERT_TRUE(rig.settle());
    EXPECT_FALSE(cQdUnitBackupQuorv2::post(32768 - kImage + 4, other.data(), kImage));   // past the end
    EXPECT_EQ(qdKrdState().mWriterState.load(), WRITER_IDLE);
    EXPECT_FALSE(rig.backup->mPending);
    const std::string file = readFile(sramPath());
    EXPECT_EQ(copy(file, 0), queued);
    EXPECT_EQ(backupImageStamp(reinterpret_cast<const QdBackupImage*>(copy(file, 0).data())), stamp);
}

// A change made in a frame is on the card once an image of the sequence
// that frame's commit stamps is written whole, not before: the writer is
// held, then a word of that image fails, then it is written.
TEST_F(Backup, AChangeIsOnTheCardOnlyOnceAnImageHoldingItIsWrittenWhole) {
    BackupRig rig;
    ASSERT_TRUE(rig.boot(true));
    ASSERT_TRUE(rig.commitFrame());
    rig.backup->mpSatellite->setKeptHopperRun(3, 321, 45);
    const uint64_t seq = rig.backup->nextSequence();
    EXPECT_FALSE(rig.backup->isOnCard(seq));
    // A word of the image fails every try.
    plat::card::failWrites(1, QdKrdState::kWriteAttempts);
    rig.frame();
    ASSERT_TRUE(rig.settle());
    EXPECT_FALSE(rig.backup->isOnCard(seq));   // that copy is not whole
    plat::card::holdWrites(true);
    rig.frame();
    EXPECT_FALSE(rig.backup->isOnCard(seq));   // the next is being written
    plat::card::holdWrites(false);
    ASSERT_TRUE(rig.settle());
    EXPECT_TRUE(rig.backup->isOnCard(seq));
    EXPECT_FALSE(rig.backup->isOnCard(rig.backup->nextSequence()));
    // What the I/O boot reads of the card before the backup is loaded.
    int32_t count[4], booked[4];
    ASSERT_TRUE(cQdUnitBackup::peekKeptHopperRuns(count, booked));
    for (uint32_t s = 0; s < 4; ++s) {
        EXPECT_EQ(count[s], s == 3 ? 321 : 0);
        EXPECT_EQ(booked[s], s == 3 ? 45 : 0);
    }
    rig.stop();
    ASSERT_TRUE(cQdUnitBackup::peekKeptHopperRuns(count, booked));   // opened and closed by itself
    EXPECT_EQ(count[3], 321);
}

TEST_F(Backup, AnEmptyCardHoldsNoKeptRuns) {
    int32_t count[4] = {1, 1, 1, 1}, booked[4] = {1, 1, 1, 1};
    EXPECT_FALSE(cQdUnitBackup::peekKeptHopperRuns(count, booked));
    for (uint32_t s = 0; s < 4; ++s) EXPECT_EQ(count[s] + booked[s], 0);
}

TEST_F(Backup, FailedWordsAreRetriedCountedAndWrittenAgainLater) {
    BackupRig rig;
    ASSERT_TRUE(rig.boot(true));
    // Two failures then success: the retry takes the word, nothing counted.
    plat::card::failWrites(1, 2);
    ASSERT_TRUE(rig.commitFrame());
    EXPECT_EQ(qdKrdState().mWriteFailures.load(), 0u);
    EXPECT_EQ(copy(readFile(sramPath()), 0), bytesOf(rig.backup->mpTransfer));

    ASSERT_TRUE(rig.commitFrame());   // copy 1
    // Every attempt at the first changed word of copy 0 (its sequence) fails.
    rig.backup->mpSatellite->mCredit[0] = 5;
    plat::card::failWrites(1, QdKrdState::kWriteAttempts);
    ASSERT_TRUE(rig.commitFrame());
    EXPECT_EQ(qdKrdState().mWriteFailures.load(), 1u);
    const std::string wanted = bytesOf(rig.backup->mpTransfer);
    std::string file = readFile(sramPath());
    EXPECT_NE(copy(file, 0), wanted);
    EXPECT_FALSE(isBackupImageValid(reinterpret_cast<const QdBackupImage*>(copy(file, 0).data())));
    // Copy 1 is the only valid copy now: the images stay on copy 0 until
    // one reaches it whole, however often the word fails.
    const std::string onlyValid = copy(file, 1);
    ASSERT_TRUE(isBackupImageValid(reinterpret_cast<const QdBackupImage*>(onlyValid.data())));
    for (int i = 0; i < 2; ++i) {
        clock.advanceMs(1000);
        plat::card::failWrites(1, QdKrdState::kWriteAttempts);
        ASSERT_TRUE(rig.commitFrame());
        EXPECT_EQ(copy(readFile(sramPath()), 1), onlyValid) << i;
    }
    EXPECT_EQ(qdKrdState().mWriteFailures.load(), 3u);
    // The word still differs from the mirror, so copy 0's next image writes it.
    clock.advanceMs(1000);
    ASSERT_TRUE(rig.commitFrame());
    file = readFile(sramPath());
    EXPECT_EQ(copy(file, 0), bytesOf(rig.backup->mpTransfer));
    EXPECT_EQ(copy(file, 1), onlyValid);
    EXPECT_EQ(qdKrdState().mWriteFailures.load(), 3u);
    // Whole again: the copies alternate.
    ASSERT_TRUE(rig.commitFrame());
    EXPECT_EQ(copy(readFile(sramPath()), 1), bytesOf(rig.backup->mpTransfer));
}

// A child process whose card fails every try at two words (three tries
// each, from QD7_CARD_FAULT): the failures are counted, the image after a
// failed one goes to the same copy until one reaches it whole, and then
// the copies alternate again. Exits 0 when all of that held.
[[noreturn]] void commitThroughFailingWords(uint64_t first, uint64_t second) {
    const std::string fault = "fail:" + std::to_string(first) + ":3,fail:" + std::to_string(second) + ":3";
    setenv("QD7_CARD_FAULT", fault.c_str(), 1);
    BackupRig rig;
    if (!rig.boot(true)) _exit(2);
    struct Commit {
        uint32_t offset;
        bool failed;
    };
    std::vector<Commit> commits;
    for (int f = 0; f < 3000; ++f) {
        rig.backup->mpSatellite->mCredit[f % 4] = static_cast<uint16_t>(f);
        if (!rig.commitFrame()) _exit(3);
        commits.push_back({qdKrdState().mOffset, qdKrdState().mRequestFailed.load()});
        if (plat::card::sramWriteRequests() > second + 3 && !commits.back().failed) {
            // Two more, to see the copies alternate.
            for (int i = 0; i < 2; ++i) {
                if (!rig.commitFrame()) _exit(3);
                commits.push_back({qdKrdState().mOffset, qdKrdState().mRequestFailed.load()});
            }
            break;
        }
    }
    if (qdKrdState().mWriteFailures.load() != 2) _exit(4);
    int failed = 0;
    for (size_t i = 0; i + 1 < commits.size(); ++i) {
        failed += commits[i].failed;
        const bool same = commits[i + 1].offset == commits[i].offset;
        if (commits[i].failed != same) _exit(5);   // stays after a failure, alternates otherwise
    }
    if (failed != 2 || commits.back().failed) _exit(6);
    rig.stop();
    _exit(0);
}

TEST_F(Backup, AWordFailingEveryTryKeepsItsCopyUntilWrittenWholeInAChild) {
    // The first failure in the first image of copy 0, the second in a later one.
    shareCardWithChild();
    EXPECT_EXIT((useParentCard(), commitThroughFailingWords(40, 2600)), testing::ExitedWithCode(0), "");
    const std::string file = readFile(sramPath());
    const std::string c0 = copy(file, 0), c1 = copy(file, 1);
    EXPECT_TRUE(isBackupImageValid(reinterpret_cast<const QdBackupImage*>(c0.data())));
    EXPECT_TRUE(isBackupImageValid(reinterpret_cast<const QdBackupImage*>(c1.data())));
    // A restart loads the newer of the two.
    BackupRig rig;
    ASSERT_TRUE(rig.boot(false));
    const uint64_t s0 = backupImageSequence(reinterpret_cast<const QdBackupImage*>(c0.data()));
    const uint64_t s1 = backupImageSequence(reinterpret_cast<const QdBackupImage*>(c1.data()));
    EXPECT_EQ(s0 > s1 ? c0 : c1, bytesOf(rig.backup->mpImage));
}

// The last commit before a shutdown: posted, and the card unit taken down
// at once, before the writer (at its idle priority) has taken the request.
// The writer finishes it before it ends.
TEST_F(Backup, AnImagePostedJustBeforeTheStopStillReachesTheCard) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        BackupRig rig;
        ASSERT_TRUE(rig.boot(true));
        ASSERT_TRUE(rig.commitFrame());
        clock.advanceMs(1000);
        rig.backup->mpSatellite->mCredit[1] = static_cast<uint16_t>(700 + round);
        rig.frame();
        ASSERT_FALSE(rig.backup->mPending);   // handed over
        const std::string posted = bytesOf(rig.backup->mpTransfer);
        rig.stop();
        EXPECT_EQ(qdKrdState().mLoops.load(), 99999u);   // the writer ended
        const std::string file = readFile(sramPath());
        EXPECT_TRUE(copy(file, 0) == posted || copy(file, 1) == posted);
    }
}

TEST_F(Backup, TheIdleWriterSleepsInsteadOfPolling) {
    BackupRig rig;
    ASSERT_TRUE(rig.boot(true));
    ASSERT_TRUE(rig.commitFrame());
    // A post that came while the writer was not yet asleep may give it one
    // more pass; from then on it sleeps.
    uint32_t loops = qdKrdState().mLoops.load();
    for (int i = 0; i < 100; ++i) {
        usleep(5000);
        const uint32_t now = qdKrdState().mLoops.load();
        if (now == loops) break;
        loops = now;
    }
    usleep(50000);
    EXPECT_EQ(qdKrdState().mLoops.load(), loops);
    ASSERT_TRUE(rig.commitFrame());
    EXPECT_GT(qdKrdState().mLoops.load(), loops);
}

// Ten frames of a fresh backup unit under the boot check, which must not
// let the boot go on.
void bootWithoutGoing(BackupRig& rig, cQdAreaBackupBoot& check) {
    rig.backup = new cQdUnitBackup;
    rig.units->addUnit(31, rig.backup, nullptr);
    for (int i = 0; i < 10; ++i) {
        rig.frame();
        EXPECT_FALSE(check.advance(rig.backup, nullptr, nullptr, nullptr));
    }
}

// Stands in for one allocator category: refuses the image-sized blocks
// (backup image, transfer and read buffers) from the first-th one on, count
// of them, and passes everything else to the allocator it replaced.
class FailingHeap final : public KxAllocator {
public:
    explicit FailingHeap(uint32_t category) : mCategory(category), mReal(kxGetAllocator(category)) {
        kxSetAllocator(category, this);
    }
    ~FailingHeap() override { kxSetAllocator(mCategory, mReal); }
    void refuse(uint32_t first, uint32_t count) {
        mSeen = 0;
        mFirst = first;
        mCount = count;
    }
    void* alloc(size_t size, uint32_t align, uint32_t classId, uint32_t extra) override {
        return refused(size) ? nullptr : mReal->alloc(size, align, classId, extra);
    }
    void* alloc(size_t size, uint32_t align, uint32_t classId) override {
        return refused(size) ? nullptr : mReal->alloc(size, align, classId);
    }
    void* alloc(size_t size, uint32_t align) override { return refused(size) ? nullptr : mReal->alloc(size, align); }
    void free(void* block) override { mReal->free(block); }
    uint32_t getSize(void* block) override { return mReal->getSize(block); }

private:
    bool refused(size_t size) {
        if (size != kBackupImageSize) return false;
        ++mSeen;
        return mSeen >= mFirst && mSeen < uint64_t(mFirst) + mCount;
    }
    uint32_t mCategory;
    KxAllocator* mReal;
    uint32_t mSeen = 0, mFirst = 0, mCount = 0;
};

// A load that cannot read both copies (a heap without a buffer, a failed
// read) chooses nothing: the card reads as unusable, the boot shows the
// error, nothing reaches the SRAM, and once the load can run it loads the
// image that was there instead of a reset one.
TEST_F(Backup, AFailedLoadWritesNothingAndLoadsTheImageOnceItCan) {
    std::string card;
    {
        BackupRig rig;
        ASSERT_TRUE(rig.boot(true));
        rig.backup->mpSatellite->mCredit[1] = 321;
        rig.backup->mpSystem->mTotalIncome[2][0] = 4567;
        ASSERT_TRUE(rig.commitFrame());
        clock.advanceMs(1000);
        ASSERT_TRUE(rig.commitFrame());
        card = readFile(sramPath());
    }
    const struct {
        const char* name;
        uint32_t category;   // 0: the library closed at the load, its read fails
        uint32_t first, count;
    } cases[] = {
        {"no first read buffer", 5, 1, 1},
        {"no second read buffer", 5, 2, 1},
        {"no transfer buffer", 1, 1, 1},
        {"a temporary heap empty for many frames", 5, 1, 1000},
        {"a read that fails", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(sramPath(), card);
        BackupRig rig;
        rig.backup = new cQdUnitBackup;
        rig.units->addUnit(31, rig.backup, nullptr);
        cQdAreaBackupBoot check;
        std::unique_ptr<FailingHeap> heap;
        if (c.category) {
            heap.reset(new FailingHeap(c.category));   // after the image came from the general heap
            heap->refuse(c.first, c.count);
        }
        // Frames until the writer runs and the load is next.
        for (const auto until = BackupRig::deadline(); rig.backup->mState == 0 && BackupRig::before(until);) {
            rig.frame();
            EXPECT_FALSE(check.advance(rig.backup, nullptr, nullptr, nullptr));
            if (rig.backup->mState == 0) usleep(200);
        }
        ASSERT_EQ(rig.backup->mState, 1);
        if (!c.category) { ASSERT_EQ(KRD700_Close(), 0); }
        // One failure, or many frames of them.
        const int failingFrames = c.count == 1 ? 1 : 12;
        for (int i = 0; i < failingFrames; ++i) {
            rig.frame();
            EXPECT_FALSE(check.advance(rig.backup, nullptr, nullptr, nullptr));
            EXPECT_TRUE(rig.backup->mLoadFailed);
            EXPECT_FALSE(rig.backup->mLoaded);
            EXPECT_EQ(rig.backup->getCardState(), CARD_UNUSABLE);
            EXPECT_STREQ(check.getStatusText(), "バックアップアクセス異常");
        }
        EXPECT_FALSE(rig.backup->mSerializing);
        EXPECT_EQ(qdKrdState().mWrites.load(), 0u);
        EXPECT_EQ(readFile(sramPath()), card);
        // The heap gives again (the library is open again): the next frame loads.
        heap.reset();
        if (!c.category) { ASSERT_EQ(KRD700_Open(0), 0); }
        bool went = false;
        for (int i = 0; i < 5 && !went; ++i) {
            rig.frame();
            went = check.advance(rig.backup, nullptr, nullptr, nullptr);
        }
        ASSERT_TRUE(went);
        EXPECT_FALSE(rig.backup->mLoadFailed);
        EXPECT_EQ(rig.backup->getCardState(), CARD_READY);
        EXPECT_STREQ(check.getStatusText(), "バックアップＲＡＭ確認完了");
        rig.frame(false);
        rig.frame(false);
        ASSERT_TRUE(rig.backup->mSerializing);
        EXPECT_EQ(rig.backup->mpSatellite->mCredit[1], 321);
        EXPECT_EQ(rig.backup->mpSystem->mTotalIncome[2][0], 4567u);
    }
}

TEST_F(Backup, WithoutACardTheStateSaysSoAndTheBootShowsTheError) {
    setenv("QD7_CARD", dir, 1);   // no SRAM file can be opened here
    BackupRig rig;
    cQdAreaBackupBoot check;
    bootWithoutGoing(rig, check);
    EXPECT_EQ(rig.backup->getCardState(), CARD_UNUSABLE);
    EXPECT_EQ(qdKrdState().mOpenResult, 2);
    EXPECT_EQ(rig.backup->mState, 0);
    EXPECT_FALSE(rig.backup->mLoaded);
    EXPECT_STREQ(check.getStatusText(), "バックアップアクセス異常");
    EXPECT_EQ(qdKrdState().mWriterState.load(), WRITER_NOT_STARTED);
}

// A card that cannot hold copy 0 keeps nothing: the boot shows the error.
TEST_F(Backup, ACardTooSmallForOneImageIsUnusable) {
    struct Case {
        uint32_t reported;
        QdCardState state;
    };
    for (const Case& c : {Case{8192, CARD_UNUSABLE}, Case{kImage - 4, CARD_UNUSABLE}, Case{kImage, CARD_READY}}) {
        SCOPED_TRACE(c.reported);
        plat::card::reportMemorySpaceSize(c.reported);
        BackupRig rig;
        rig.backup = new cQdUnitBackup;
        rig.units->addUnit(31, rig.backup, nullptr);
        cQdAreaBackupBoot check;
        bool went = false;
        for (const auto until = BackupRig::deadline();
             !(went || (rig.backup->mLoaded && c.state == CARD_UNUSABLE)) && BackupRig::before(until);) {
            rig.frame();
            went = check.advance(rig.backup, nullptr, nullptr, nullptr);
            if (!went) usleep(200);
        }
        EXPECT_EQ(qdKrdState().mOpenResult, 0);
        EXPECT_EQ(qdKrdState().mSramSize, c.reported);
        EXPECT_EQ(rig.backup->getCardState(), c.state);
        if (c.state == CARD_UNUSABLE) {
            for (int i = 0; i < 5; ++i) {
                rig.frame();
                EXPECT_FALSE(check.advance(rig.backup, nullptr, nullptr, nullptr));
            }
            EXPECT_STREQ(check.getStatusText(), "バックアップアクセス異常");
            EXPECT_FALSE(rig.backup->mGo);
        } else {
            ASSERT_TRUE(went);
            EXPECT_STREQ(check.getStatusText(), "バックアップＲＡＭ確認完了");
        }
        rig.stop();
        plat::card::clearFaults();
    }
}

// A writer thread that cannot start leaves the card unusable, and the boot
// says so instead of waiting.
TEST_F(Backup, AWriterThatCannotStartMakesTheCardUnusable) {
    plat::refuseThreadsForTest(1);
    BackupRig rig;
    cQdAreaBackupBoot check;
    bootWithoutGoing(rig, check);
    plat::refuseThreadsForTest(0);
    EXPECT_EQ(qdKrdState().mOpenResult, 0);
    EXPECT_EQ(rig.backup->getCardState(), CARD_UNUSABLE);
    EXPECT_EQ(qdKrdState().mWriterState.load(), WRITER_NOT_STARTED);
    EXPECT_FALSE(rig.backup->mLoaded);
    EXPECT_STREQ(check.getStatusText(), "バックアップアクセス異常");
}

// Without a move line 1 the card unit cannot be added.
TEST_F(Backup, ABackupUnitWithoutItsCardUnitIsUnusable) {
    BackupRig rig;
    rig.units.reset(new sUnit(1, 32));
    rig.backup = new cQdUnitBackup;
    rig.units->addUnit(0, rig.backup, nullptr);
    cQdAreaBackupBoot check;
    EXPECT_EQ(rig.backup->getCardState(), CARD_OPENING);   // before its start
    for (int i = 0; i < 5; ++i) {
        rig.frame();
        EXPECT_FALSE(check.advance(rig.backup, nullptr, nullptr, nullptr));
    }
    EXPECT_EQ(rig.backup->mpCard, nullptr);
    EXPECT_EQ(rig.backup->getCardState(), CARD_UNUSABLE);
    EXPECT_STREQ(check.getStatusText(), "バックアップアクセス異常");
}

TEST_F(Backup, ASramThatHoldsOneCopyGetsEveryImage) {
    plat::card::reportMemorySpaceSize(20000);   // copy 1 would pass the end
    BackupRig rig;
    ASSERT_TRUE(rig.boot(true));
    for (int i = 0; i < 3; ++i) {
        clock.advanceMs(1000);
        ASSERT_TRUE(rig.commitFrame()) << i;
        EXPECT_EQ(copy(readFile(sramPath()), 0), bytesOf(rig.backup->mpTransfer));
    }
    EXPECT_EQ(copy(readFile(sramPath()), 1), std::string(kImage, 0));
}

TEST_F(Backup, ADamagedSectionTagKeepsTheSettingsAndRestartsTheStations) {
    {
        BackupRig rig;
        ASSERT_TRUE(rig.boot(true));
        rig.backup->mpSystem->mMaxBet = 3;
        rig.backup->mpSystem->mTotalIncome[1][0] = 555;
        rig.backup->mpSatellite->mCredit[0] = 99;
        rig.backup->mpSatellite->mJpStepGauge[0] = 200;
        ASSERT_TRUE(rig.commitFrame());
    }
    // Copy 0 with another section tag but a good CRC.
    std::string file = readFile(sramPath());
    std::string c0 = copy(file, 0);
    c0[3088 + 3] = 'X';
    auto* im = reinterpret_cast<QdBackupImage*>(c0.data());
    const uint32_t crc = backupImageCrc(im);
    std::memcpy(c0.data() + 16120, &crc, 4);
    file.replace(0, kImage, c0);
    writeFile(sramPath(), file);
    BackupRig again;
    ASSERT_TRUE(again.boot(true));
    EXPECT_EQ(again.backup->mpSystem->mMaxBet, 3);
    EXPECT_EQ(again.backup->mpSystem->mTotalIncome[1][0], 555u);
    EXPECT_EQ(again.backup->mpSatellite->mCredit[0], 0);
    EXPECT_GE(again.backup->mpSatellite->mJpStepGauge[0], 40);
    EXPECT_LE(again.backup->mpSatellite->mJpStepGauge[0], 80);
    EXPECT_TRUE(hasBackupStationTag(again.backup->mpImage));
}

struct SwitchCase {
    bool adv0, test0, cancel0, adv1, test1, cancel1;
    bool cleared;
};

TEST_F(Backup, TheBootClearsOnlyOnAdvanceAtStationsZeroAndOneAlone) {
    const SwitchCase cases[] = {
        {true, false, false, true, false, false, true},   {false, false, false, false, false, false, false},
        {true, false, false, false, false, false, false}, {false, false, false, true, false, false, false},
        {true, true, false, true, false, false, false},   {true, false, false, true, false, true, false},
        {true, false, true, true, false, false, false},   {true, false, false, true, true, false, false},
    };
    {
        BackupRig rig;
        ASSERT_TRUE(rig.boot(true));
        rig.backup->mpSatellite->mCredit[3] = 77;
        ASSERT_TRUE(rig.commitFrame());
    }
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.adv0 << c.test0 << c.cancel0 << c.adv1 << c.test1 << c.cancel1);
        uint8_t in0[32] = {}, in1[32] = {};
        in0[25] = c.adv0, in0[22] = c.test0, in0[28] = c.cancel0;
        in1[25] = c.adv1, in1[22] = c.test1, in1[28] = c.cancel1;
        BackupRig rig;
        rig.backup = new cQdUnitBackup;
        rig.units->addUnit(31, rig.backup, nullptr);
        cQdAreaBackupBoot check;
        bool went = false;
        for (const auto until = BackupRig::deadline(); !went && BackupRig::before(until);) {
            rig.frame();
            went = check.advance(rig.backup, in0, in1, nullptr);
            if (!went) {
                if (!rig.backup->mLoaded) {
                    EXPECT_STREQ(check.getStatusText(), "バックアップＲＡＭ確認中");
                }
                usleep(200);
            }
        }
        ASSERT_TRUE(went);
        EXPECT_STREQ(check.getStatusText(), "バックアップＲＡＭ確認完了");
        EXPECT_EQ(check.wasCleared(), c.cleared);
        EXPECT_TRUE(rig.backup->mGo);
        rig.frame(false);
        rig.frame(false);
        ASSERT_TRUE(rig.backup->mSerializing);
        EXPECT_EQ(rig.backup->mpSatellite->mCredit[3], c.cleared ? 0 : 77);
        if (c.cleared) {
            // The cleared image is committed with a newer sequence: it stays cleared.
            ASSERT_TRUE(rig.commitFrame());
            ASSERT_TRUE(rig.commitFrame());
            rig.stop();
            BackupRig after;
            ASSERT_TRUE(after.boot(true));
            EXPECT_EQ(after.backup->mpSatellite->mCredit[3], 0);
            after.backup->mpSatellite->mCredit[3] = 77;   // back for the next case
            ASSERT_TRUE(after.commitFrame());
            ASSERT_TRUE(after.commitFrame());
        }
    }
}

// The load over damaged cards: every mutation of a card holding two good
// copies either loads a valid copy or resets, without faults.
TEST_F(Backup, TheLoadSurvivesMutatedCards) {
    {
        BackupRig rig;
        ASSERT_TRUE(rig.boot(true));
        for (int i = 0; i < 2; ++i) {
            clock.advanceMs(1000);
            rig.backup->mpSatellite->mCredit[i] = 50;
            ASSERT_TRUE(rig.commitFrame());
        }
    }
    const std::string good = readFile(sramPath());
    uint32_t seed = 777;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    int loaded = 0, reset = 0;
    for (int i = 0; i < 1500; ++i) {
        std::string m = good;
        const uint32_t n = 1 + next() % 6;
        for (uint32_t f = 0; f < n; ++f) {
            // Headers, sequences and stamps most often, anywhere sometimes.
            static const uint32_t hot[] = {0, 3, 8, 12, 120, 124, 3088, 3094, 16120, 16123};
            uint32_t at = next() % 2 ? hot[next() % 10] + (next() % 2) * kImage : next() % 32768;
            m[at] = static_cast<char>(m[at] ^ (1 << (next() % 8)));
        }
        writeFile(sramPath(), m);
        BackupRig rig;
        ASSERT_TRUE(rig.boot(true));
        const std::string im = bytesOf(rig.backup->mpImage);
        if (im == copy(m, 0) || im == copy(m, 1)) {
            ASSERT_TRUE(isBackupImageValid(rig.backup->mpImage));
            ++loaded;
        } else {
            ++reset;
        }
    }
    EXPECT_GT(loaded, 0);
    EXPECT_GT(reset, 0);
}

} // namespace
