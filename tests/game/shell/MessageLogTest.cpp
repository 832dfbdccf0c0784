// The message log and its file: layout against golden bytes from
// messagelog_golden.py, the lists and their limits, the loader's mends
// (a count that places the writes, a file that exists but cannot be opened
// is never emptied), mutated files, and a writer killed at random moments.
#include "engine/core/KxPropertyList.h"
#include "game/shell/cHvtFile.h"
#include "game/shell/cHvtUnitMessageLog.h"
#include "platform/base/TestClock.h"

#include "tests/support/FsTestUtil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

#include "messagelog_golden.inc"

using Bytes = std::vector<uint8_t>;
using Log = cHvtUnitMessageLog;

Bytes slurp(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
void spit(const std::string& p, const Bytes& b) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
uint32_t u32At(const Bytes& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
int64_t s64At(const Bytes& b, size_t at) {
    int64_t v;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}
// The text of record i of a file, unscrambled with the golden key.
std::string textOf(const Bytes& b, uint32_t i) {
    std::string t;
    for (uint32_t k = 0; k < 40; ++k) {
        const char c = static_cast<char>(b[33 + 52 * i + 12 + k] ^ kGoldenKey);
        if (!c) break;
        t += c;
    }
    return t;
}

struct MessageLog : testing::Test {
    fstest::TempDir drive;
    std::unique_ptr<fstest::ScopedEnv> env;
    plat::ManualClock clock{1000000000ull, 1767225600};
    std::unique_ptr<plat::ScopedClock> scoped;
    std::string file;

    void SetUp() override {
        env = std::make_unique<fstest::ScopedEnv>("QD7_DRIVE_D", drive.path().c_str());
        scoped = std::make_unique<plat::ScopedClock>(&clock);
        file = drive.path() + "/qd7/messagelog.dat";
    }
    std::unique_ptr<Log> started() {
        auto log = std::make_unique<Log>(Log::kDefaultPath);
        log->start();
        return log;
    }
    static const Log::LogRecord* at(const KxArray& list, uint32_t i) {
        return static_cast<const Log::LogRecord*>(list.getElement(i));
    }
};

TEST_F(MessageLog, ANewFileIsTheEmptyHeader) {
    auto log = started();
    EXPECT_EQ(slurp(file), Bytes(std::begin(kGoldenEmptyLog), std::end(kGoldenEmptyLog)));
    EXPECT_EQ(log->mRecordCount, 0u);
    log->save();   // nothing pending: nothing written
    EXPECT_EQ(slurp(file).size(), 33u);
}

TEST_F(MessageLog, RecordsOfAFrameAreAppendedWithTheHeaderRewritten) {
    auto log = started();
    log->addRecord(1101, 3, "", 22, 1767225601);
    log->addRecord(0, 99, "boot ok", 0, 1767225602);
    log->addRecord(8201, 0, "0123456789abcdefghijABCDEFGHIJklmnopqrstUVWXY", 10, 1767225603);
    log->save();
    Bytes b = slurp(file);
    ASSERT_EQ(b.size(), 189u);
    EXPECT_EQ(u32At(b, 11), 3u);
    EXPECT_EQ(s64At(b, 24), 1767225603);
    EXPECT_EQ(log->mPendingRecords.getLength(), 0u);

    EXPECT_EQ(log->addRecord(70000, 300, "ログ", 266, 1767225604), 0u);
    log->save();
    EXPECT_EQ(slurp(file), Bytes(std::begin(kGoldenFourRecordLog), std::end(kGoldenFourRecordLog)));

    // Filed as they were written: station 2, the system lines, the rest.
    ASSERT_EQ(log->mStationList[2].getLength(), 1u);
    EXPECT_EQ(at(log->mStationList[2], 0)->mCode, 1101u);
    ASSERT_EQ(log->mSystemList.getLength(), 1u);
    EXPECT_STREQ(at(log->mSystemList, 0)->mText, "boot ok");
    ASSERT_EQ(log->mOtherList.getLength(), 2u);
    EXPECT_STREQ(at(log->mOtherList, 0)->mText, "0123456789abcdefghijABCDEFGHIJklmnopqrst");
}

TEST_F(MessageLog, TheGoldenFileLoadsBackIntoTheLists) {
    std::filesystem::create_directories(drive.path() + "/qd7");
    spit(file, Bytes(std::begin(kGoldenFourRecordLog), std::end(kGoldenFourRecordLog)));
    auto log = started();
    EXPECT_EQ(log->mRecordCount, 4u);
    ASSERT_EQ(log->mStationList[2].getLength(), 1u);
    EXPECT_EQ(log->getRecordCode(0, 22), 1101u);
    EXPECT_EQ(log->getRecordSubCode(0, 22), 3u);
    EXPECT_EQ(log->getRecordTime(0, 22), 1767225601);
    EXPECT_STREQ(log->getRecordText(0, 22), "");
    EXPECT_EQ(log->getSystemRecordTime(0), 1767225602);
    EXPECT_EQ(log->getSystemRecordTime(1), 0);
    // Only the low bits were stored: kind 266 comes back as the centre's 10.
    EXPECT_EQ(log->getRecordCode(0, 10), 70000u & 0xFFFF);
    EXPECT_EQ(log->getRecordSubCode(0, 10), 300u & 0xFF);
    EXPECT_STREQ(log->getRecordText(0, 10), "ログ");
    EXPECT_STREQ(log->getRecordText(1, 10), "0123456789abcdefghijABCDEFGHIJklmnopqrst");
    EXPECT_EQ(log->getRecordText(2, 10), nullptr);
    EXPECT_EQ(log->getRecordCode(2, 10), 0u);
    // Appending goes on after the fourth record.
    log->addRecord(1, 2, "next", 10, 1767225700);
    log->save();
    const Bytes b = slurp(file);
    EXPECT_EQ(b.size(), 33u + 5 * 52);
    EXPECT_EQ(u32At(b, 11), 5u);
    EXPECT_EQ(textOf(b, 4), "next");
}

TEST_F(MessageLog, ListsKeepTheirNewestAndStationCodes2301To2304AreOnlyCounted) {
    auto log = started();
    for (uint32_t i = 0; i < 101; ++i) log->addRecord(1000 + i, 0, "", 22, 100 + i);
    log->addRecord(5000, 0, "", 21, 50);
    for (uint32_t code : {2301u, 2302u, 2303u, 2304u, 2302u}) log->addRecord(code, 1, "", 23, 60);
    log->addRecord(2305, 1, "", 23, 61);
    log->addRecord(2302, 1, "", 10, 62);   // the centre's are listed whatever the code
    for (uint32_t i = 0; i < 201; ++i) log->addRecord(0, 99, ("line " + std::to_string(i)).c_str(), i % 30, 200 + i);
    log->save();
    EXPECT_EQ(log->mRecordCount, 101u + 1 + 5 + 1 + 1 + 201);

    ASSERT_EQ(log->mStationList[2].getLength(), 100u);
    EXPECT_EQ(at(log->mStationList[2], 0)->mCode, 1001u);   // the oldest went
    EXPECT_EQ(at(log->mStationList[2], 99)->mCode, 1100u);
    EXPECT_EQ(log->mStationList[1].getLength(), 1u);          // the others are untouched
    EXPECT_EQ(log->mStationList[3].getLength(), 1u);
    EXPECT_EQ(at(log->mStationList[3], 0)->mCode, 2305u);
    EXPECT_EQ(log->mHiddenCount[3], 5u);
    EXPECT_EQ(log->mHiddenCount[2], 0u);
    ASSERT_EQ(log->mOtherList.getLength(), 1u);
    EXPECT_EQ(at(log->mOtherList, 0)->mCode, 2302u);
    ASSERT_EQ(log->mSystemList.getLength(), 200u);
    EXPECT_STREQ(at(log->mSystemList, 0)->mText, "line 1");
    EXPECT_STREQ(at(log->mSystemList, 199)->mText, "line 200");

    // Loaded again: the hidden records are in the file and counted once more.
    log.reset();
    log = started();
    EXPECT_EQ(log->mHiddenCount[3], 5u);
    EXPECT_EQ(log->mStationList[3].getLength(), 1u);
    EXPECT_EQ(log->mStationList[2].getLength(), 100u);
    EXPECT_EQ(log->mSystemList.getLength(), 200u);
}

TEST_F(MessageLog, FindRecordMergesRepeatsAndSkipsOtherKinds) {
    auto log = started();
    // In file order: A, B, B, B (one event three times), C of the centre,
    // a kind-5 record in between, then C again at another time.
    log->addRecord(7201, 1, "A", 10, 10);
    for (int i = 0; i < 3; ++i) log->addRecord(8201, 0, "B", 10, 20);
    log->addRecord(8201, 0, "C", 10, 30);
    log->addRecord(4444, 0, "x", 5, 31);
    log->addRecord(8201, 0, "D", 10, 40);
    log->save();
    const struct {
        uint32_t n;
        uint32_t index;   // in the other list
        const char* text;
    } cases[] = {{0, 6, "D"}, {1, 4, "C"}, {2, 3, "B"}, {3, 0, "A"}, {4, 7, nullptr}};
    for (const auto& c : cases) {
        EXPECT_EQ(log->findRecord(10, c.n), c.index) << c.n;
        if (c.text) {
            EXPECT_STREQ(log->getRecordText(c.n, 10), c.text);
        } else {
            EXPECT_EQ(log->getRecordText(c.n, 10), nullptr);
        }
    }
    EXPECT_EQ(log->findRecord(5, 0), 5u);
    EXPECT_EQ(log->findRecord(5, 1), 7u);
    EXPECT_EQ(log->findRecord(20, 0), 0u);   // an empty station list
}

TEST_F(MessageLog, ClearStartsANewFileAndKeepsThePendingRecords) {
    auto log = started();
    log->addRecord(1101, 0, "", 20, 5);
    log->addRecord(2301, 0, "", 20, 6);
    log->addRecord(0, 99, "old", 0, 7);
    log->save();
    clock.advanceMs(5000);
    log->addRecord(0, 99, "same frame", 0, 8);
    log->clear();
    EXPECT_EQ(log->mStationList[0].getLength(), 0u);
    EXPECT_EQ(log->mSystemList.getLength(), 0u);
    EXPECT_EQ(log->mHiddenCount[0], 0u);
    EXPECT_EQ(log->mRecordCount, 0u);
    Bytes b = slurp(file);
    ASSERT_EQ(b.size(), 33u);
    EXPECT_EQ(s64At(b, 16), 1767225605);   // created anew
    log->save();
    b = slurp(file);
    ASSERT_EQ(b.size(), 33u + 52);
    EXPECT_EQ(textOf(b, 0), "same frame");
    ASSERT_EQ(log->mSystemList.getLength(), 1u);
}

TEST_F(MessageLog, ACountBehindOrAheadOfTheRecordsIsMended) {
    std::filesystem::create_directories(drive.path() + "/qd7");
    Bytes golden(std::begin(kGoldenFourRecordLog), std::end(kGoldenFourRecordLog));
    {
        // Records written, count not: the fourth lies beyond the count.
        Bytes b = golden;
        b[11] = 3;
        spit(file, b);
        auto log = started();
        EXPECT_EQ(log->mRecordCount, 3u);
        EXPECT_EQ(log->getRecordText(0, 10), std::string("0123456789abcdefghijABCDEFGHIJklmnopqrst"));
        log->addRecord(9, 9, "over", 10, 99);
        log->save();
        b = slurp(file);
        EXPECT_EQ(b.size(), 33u + 4 * 52);   // written over the uncounted record
        EXPECT_EQ(u32At(b, 11), 4u);
        EXPECT_EQ(textOf(b, 3), "over");
    }
    {
        // A count past the end, and half a record: only whole records are read.
        Bytes b = golden;
        b[11] = 0xFF;
        b[12] = 0xFF;
        b.resize(b.size() - 20);
        spit(file, b);
        auto log = started();
        EXPECT_EQ(log->mRecordCount, 3u);
        EXPECT_EQ(slurp(file).size(), 33u + 3 * 52);
        log->addRecord(9, 9, "after", 10, 99);
        log->save();
        b = slurp(file);
        EXPECT_EQ(u32At(b, 11), 4u);
        EXPECT_EQ(b.size(), 33u + 4 * 52);
        EXPECT_EQ(textOf(b, 3), "after");
    }
    {
        // Another magic: a new empty log.
        Bytes b = golden;
        b[10] = '5';
        spit(file, b);
        auto log = started();
        EXPECT_EQ(log->mRecordCount, 0u);
        EXPECT_EQ(slurp(file).size(), 33u);
    }
}

// GetKrd700 names the folder "d:\QD7": the log finds it and adds no second one.
TEST_F(MessageLog, AFolderDifferingInLetterCaseIsTheSameFolder) {
    std::filesystem::create_directories(drive.path() + "/QD7");
    auto log = started();
    log->addRecord(0, 99, "hello", 0, 1);
    log->save();
    EXPECT_FALSE(std::filesystem::exists(drive.path() + "/qd7"));
    const Bytes b = slurp(drive.path() + "/QD7/messagelog.dat");
    ASSERT_EQ(b.size(), 33u + 52);
    EXPECT_EQ(textOf(b, 0), "hello");
}

TEST_F(MessageLog, ALogThatExistsButCannotBeOpenedIsNeverEmptied) {
    // A folder in the file's place cannot be opened, as root too.
    std::filesystem::create_directories(file);
    std::filesystem::create_directories(file + "/keep");
    EXPECT_EXIT(started(), testing::ExitedWithCode(1), "Failed open file\\. d:\\\\qd7\\\\messagelog\\.dat 5");
    EXPECT_TRUE(std::filesystem::exists(file + "/keep"));
}

TEST_F(MessageLog, TheIndexIsShownButNeverLoaded) {
    Log log(Log::kDefaultPath);
    KxPropertyList list;
    log.createPropertyList(&list);
    KxPropertyNode* n = list.findByName("ログインデックス");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->mType, PT_U32);
    EXPECT_TRUE(n->mFlags & PF_READONLY);
    EXPECT_EQ(n->mpValue, &log.mRecordCount);
    KxPropertyNode* g = list.findByName("MessageLog");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mType, PT_GROUP);
    EXPECT_EQ(g->mFlags, 6u);
    EXPECT_FALSE(log.mUnitFlags & cUnit::FLAG_DRAW);
    EXPECT_TRUE(log.mUnitFlags & cUnit::FLAG_FIX);
}

// Deterministic mutations of a valid log: each loads the whole counted
// records it finds, or starts a new log, and leaves a file whose length
// matches its count.
TEST_F(MessageLog, MutatedFilesLoadOrStartOver) {
    std::filesystem::create_directories(drive.path() + "/qd7");
    Bytes base(std::begin(kGoldenFourRecordLog), std::end(kGoldenFourRecordLog));
    {
        // More records, of every list.
        spit(file, base);
        auto log = started();
        for (uint32_t i = 0; i < 24; ++i) log->addRecord(i % 3 ? 1100 + i : 2301, i, "m", 20 + i % 5, 1000 + i);
        log->addRecord(0, 99, "sys", 0, 2000);
        log->save();
        base = slurp(file);
    }
    std::mt19937 rng(12345);
    for (int round = 0; round < 1500; ++round) {
        Bytes b = base;
        switch (rng() % 5) {
        case 0: b[rng() % b.size()] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
        case 1:
            for (int k = 0; k < 8; ++k) b[rng() % b.size()] = static_cast<uint8_t>(rng());
            break;
        case 2: b.resize(rng() % b.size()); break;
        case 3: {
            const uint32_t count = rng() % 3 ? rng() % 64 : rng();
            std::memcpy(b.data() + 11, &count, 4);
            break;
        }
        default:
            for (uint32_t k = rng() % 200; k > 0; --k) b.push_back(static_cast<uint8_t>(rng()));
        }
        spit(file, b);
        SCOPED_TRACE("round " + std::to_string(round));
        auto log = started();
        const Bytes after = slurp(file);
        ASSERT_GE(after.size(), 33u);
        ASSERT_EQ(after.size(), 33u + 52ull * log->mRecordCount);
        ASSERT_EQ(u32At(after, 11) >= log->mRecordCount || u32At(after, 11) == 0, true);
        uint32_t listed = log->mOtherList.getLength() + log->mSystemList.getLength();
        for (uint32_t s = 0; s < 4; ++s) {
            ASSERT_LE(log->mStationList[s].getLength(), 100u);
            listed += log->mStationList[s].getLength() + log->mHiddenCount[s];
        }
        ASSERT_EQ(listed, log->mRecordCount);
        if (round % 16) continue;   // every flush waits for the disk: one save in sixteen
        log->addRecord(1, 1, "z", 10, 3);
        log->save();
        const Bytes saved = slurp(file);
        ASSERT_EQ(u32At(saved, 11), log->mRecordCount);
        ASSERT_EQ(saved.size(), 33u + 52ull * log->mRecordCount);
    }
}

// A writer appends records every frame and is killed at random moments;
// every reload reads whole counted records only, in the order written, and
// its next save leaves the count equal to the records in the file.
TEST_F(MessageLog, AWriterKilledAtRandomMomentsLeavesWholeCountedRecords) {
    scoped.reset();   // the child writes with the real clock
    std::mt19937 rng(777);
    uint32_t lastCount = 0;
    int killedAt = 0;
    for (int round = 0; round < 200; ++round) {
        const uint32_t delayUs = rng() % 2000;
        const uint32_t perFrame = 1 + rng() % 8;
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(ready[0]);
            Log log(Log::kDefaultPath);
            log.start();
            // Loaded: from here on it only appends.
            if (write(ready[1], "r", 1) != 1) _exit(3);
            close(ready[1]);
            for (uint32_t seq = log.mRecordCount;;) {
                for (uint32_t k = 0; k < perFrame; ++k, ++seq)
                    log.addRecord(1, 0, std::to_string(seq).c_str(), 10, seq);
                log.save();
            }
        }
        close(ready[1]);
        char r = 0;
        ASSERT_EQ(read(ready[0], &r, 1), 1);   // the writer has loaded the log
        close(ready[0]);
        usleep(delayUs);
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer ended by itself: " << status;

        SCOPED_TRACE("round " + std::to_string(round));
        Bytes before = slurp(file);
        auto log = started();
        const uint32_t count = log->mRecordCount;
        ASSERT_GE(count, lastCount);   // nothing counted is ever lost
        const Bytes b = slurp(file);
        ASSERT_EQ(b.size(), 33u + 52ull * count);
        if (before.size() >= 33) { ASSERT_LE(count, u32At(before, 11)); }
        for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(textOf(b, i), std::to_string(i)) << "record " << i;
        if (count) { EXPECT_EQ(log->getRecordText(0, 10), std::to_string(count - 1)); }
        log->addRecord(1, 0, std::to_string(count).c_str(), 10, count);
        log->save();
        const Bytes saved = slurp(file);
        ASSERT_EQ(u32At(saved, 11), count + 1);
        ASSERT_EQ(saved.size(), 33u + 52ull * (count + 1));
        lastCount = count + 1;
        killedAt += count > 0;
        if (lastCount > 2000) {   // a fresh log now and then keeps the rounds short
            log.reset();
            std::filesystem::remove(file);
            lastCount = 0;
        }
    }
    EXPECT_GT(killedAt, 150);   // most kills fell among appended records
}

} // namespace
