/*
 * Exercises file access, directory search and the free file functions on real files in temporary
 * folders. Each entry is reached in two ways: at() gives the host path for preparing and checking,
 * win() the Windows-style path handed to the engine. The sector tests share a fixture with a
 * patterned file and use a request trace to see how a read is split into sector requests. Failures
 * that end the program run in child processes, whose fatal handler repeats the message for
 * matching and removes the child's folder.
 */
#include "engine/core/KxFile.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxFatal.h"
#include "engine/core/KxPath.h"
#include "engine/core/KxPropertyList.h"
#include "platform/fs/Trace.h"
#include "tests/support/FsTestUtil.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace {

using fstest::TempDir;

// A death test's child never runs destructors: its folder goes in the hook.
void removeFolderAndReport(const char* message, void* folder) {
    // The installed handler replaces the default one, so it has to print the message itself: the
    // death tests match their pattern against stderr.
    std::fputs(message, stderr);
    // With an error code, remove_all reports a failure here instead of throwing out of the handler
    // and spoiling the expected exit code.
    std::error_code ec;
    std::filesystem::remove_all(*static_cast<const std::string*>(folder), ec);
}

// Puts a backslash before each character that has a meaning in a regular expression, so a path
// matches literally: z:\a.txt becomes z:\\a\.txt.
std::string escapeRegex(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::strchr("\\.^$|()[]{}*+?", c)) out += '\\';
        out += c;
    }
    return out;
}

// Nine sectors of 2048 are 18432 bytes, which leaves 1568 for the last one.
constexpr uint32_t kFileSize = 20000;   // nine whole sectors and a short tenth

// The i / 251 term makes sectors differ. 7 * 2048 is a multiple of 256, so without it each sector
// would hold the same bytes and a read from the wrong sector would go unnoticed. With it, sector 0
// starts with 0 and sector 1 with 8.
std::string pattern(uint32_t n) {
    std::string s(n, 0);
    for (uint32_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
    return s;
}

class SectorFile : public testing::Test {
protected:
    void SetUp() override {
        mBytes = pattern(kFileSize);
        fstest::writeBytes(mTmp.at("data.bin"), mBytes);
        mPath = mTmp.win("data.bin");
    }
    // The trace and the forced sector size are not tied to a KxFile, so they are undone here, also
    // when a failed ASSERT has left the test early.
    void TearDown() override {
        plat::stopReadTrace();
        plat::setSectorSizeForTest(0);
    }

    TempDir mTmp;
    std::string mBytes;
    std::string mPath;
};

// One read to try: alignment is the destination's distance from a 4-byte boundary, 0 to 3. For
// example, 4098 bytes at 4095 take one byte from the end of a sector, two whole sectors and one
// byte of the next, while 100 bytes at 19990 are cut to 10 by the end.
struct ReadCase {
    uint32_t position, count, alignment;
};

// Heads, tails, whole runs, both destination alignments, and the end.
const ReadCase kReadCases[] = {
    {0, 10, 0},       {2040, 10, 0},    {0, 4096, 0},      {0, 4096, 1},     {100, 5000, 0},
    {100, 5000, 2},   {2048, 2048, 0},  {2047, 2, 0},      {2048, 1, 3},     {4095, 4098, 0},
    {1, 19998, 3},    {0, kFileSize, 0}, {19990, 100, 0},  {18432, 2000, 1}, {kFileSize, 10, 0},
    {kFileSize + 5, 10, 0}, {12345, 0, 0},
};

TEST_F(SectorFile, ReadsMatchTheFileAndPlainReads) {
    // Both handles are open on the same file at once, which works because both only read.
    KxFile sector(mPath.c_str(), KxFile::MODE_SECTOR_READ);
    KxFile plain(mPath.c_str(), KxFile::MODE_READ);
    ASSERT_TRUE(sector.isSectorMode());
    EXPECT_EQ(sector.getSize(), kFileSize);
    for (const ReadCase& c : kReadCases) {
        for (int async = 0; async < 2; ++async) {
            SCOPED_TRACE(testing::Message() << c.position << "+" << c.count << " align " << c.alignment
                                            << (async ? " async" : ""));
            // Eight spare bytes leave room for shifting the destination and for at least one
            // marker byte behind the data.
            std::vector<char> store(c.count + 8, '\x5a');
            // Rounds store + 4 down to a multiple of 4 and then adds the wanted misalignment. The
            // result lies 1 to 7 bytes into the vector, so dest[count] is still inside it.
            char* dest = store.data() + 4 + c.alignment - (reinterpret_cast<uintptr_t>(store.data() + 4) & 3);
            sector.seek(static_cast<int32_t>(c.position), KxFile::ORIGIN_BEGIN);
            uint32_t n;
            if (async) {
                n = sector.readAsync(dest, c.count);
                // readAsync returns the count at once, but the bytes may be compared only after
                // this wait.
                sector.waitAsync();
            } else {
                n = sector.read(dest, c.count);
            }
            const uint32_t expected = c.position >= kFileSize ? 0 : std::min(c.count, kFileSize - c.position);
            ASSERT_EQ(n, expected);
            // A position beyond the size is kept as it is and not pulled back to the end.
            EXPECT_EQ(sector.tell(), c.position >= kFileSize ? c.position : c.position + n);
            if (n) {
                EXPECT_EQ(std::string(dest, n), mBytes.substr(c.position, n));
            }
            EXPECT_EQ(dest[n], '\x5a') << "nothing written past the count";

            // The extra byte keeps the vector non-empty for the case with count 0.
            std::vector<char> other(c.count + 1);
            plain.seek(static_cast<int32_t>(c.position), KxFile::ORIGIN_BEGIN);
            const uint32_t m = plain.read(other.data(), c.count);
            ASSERT_EQ(m, n);
            EXPECT_EQ(std::string(other.data(), m), std::string(dest, n));
        }
    }
}

// Copies the records recorded so far into a vector, so they stay available after the next
// startReadTrace has begun anew.
std::vector<plat::ReadRequestRecord> trace() {
    std::vector<plat::ReadRequestRecord> out;
    for (uint32_t i = 0; i < plat::getReadTraceCount(); ++i) {
        plat::ReadRequestRecord r;
        if (plat::getReadTraceEntry(i, &r)) out.push_back(r);
    }
    return out;
}

TEST_F(SectorFile, RequestsOfTheSectorAlgorithm) {
    KxFile f(mPath.c_str(), KxFile::MODE_SECTOR_READ);
    // The alignment is fixed so that buffer is a valid direct destination and buffer + 1 certainly
    // is not.
    alignas(16) char buffer[8192];

    // Ten bytes at 2040: sector 0 and sector 1 through the sector buffer.
    f.seek(2040, KxFile::ORIGIN_BEGIN);
    // Started after the open and the seek, so only the requests of the read are recorded. Each
    // start also drops the earlier records, as the counts below rely on.
    plat::startReadTrace();
    EXPECT_EQ(f.read(buffer, 10), 10u);
    std::vector<plat::ReadRequestRecord> t = trace();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].offset, 0u);
    EXPECT_EQ(t[1].offset, 2048u);
    // Eight bytes come from the end of sector 0 and two from the start of sector 1. Whole sectors
    // are requested even for such a small piece, and both pass through one internal buffer.
    EXPECT_EQ(t[0].count, 2048u);
    EXPECT_EQ(t[0].buffer, t[1].buffer);
    EXPECT_NE(t[0].buffer, static_cast<const void*>(buffer));
    // Kept so that the misaligned read further down can be shown to use this same buffer.
    const void* sectorBuffer = t[0].buffer;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(sectorBuffer) % 16, 0u);

    // 4096 at 0 into a 4-aligned buffer: one request straight into it.
    f.seek(0, KxFile::ORIGIN_BEGIN);
    plat::startReadTrace();
    EXPECT_EQ(f.read(buffer, 4096), 4096u);
    t = trace();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].offset, 0u);
    EXPECT_EQ(t[0].count, 4096u);
    EXPECT_EQ(t[0].buffer, static_cast<const void*>(buffer));

    // Misaligned destination: sector by sector through the buffer.
    f.seek(0, KxFile::ORIGIN_BEGIN);
    plat::startReadTrace();
    EXPECT_EQ(f.read(buffer + 1, 4096), 4096u);
    t = trace();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].buffer, sectorBuffer);
    EXPECT_EQ(t[1].offset, 2048u);

    // readAsync: head and tail at once through the buffer, the middle as one
    // pending request into the destination.
    f.seek(100, KxFile::ORIGIN_BEGIN);
    plat::startReadTrace();
    // The range 100 to 8100 splits into a head of 1948 bytes, a middle of 4096 from 2048 on, and a
    // tail of 1956 from 6144 on. The middle lands at buffer + 1948, a multiple of 4, so it can go
    // straight into the destination.
    EXPECT_EQ(f.readAsync(buffer, 8000), 8000u);
    EXPECT_TRUE(f.isReadPending());
    // The position moves by the full count when the read is issued, not when it completes.
    EXPECT_EQ(f.tell(), 8100u);
    t = trace();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].offset, 0u);
    EXPECT_EQ(t[1].offset, 6144u);
    EXPECT_EQ(t[2].offset, 2048u);
    EXPECT_EQ(t[2].count, 4096u);
    EXPECT_EQ(t[2].buffer, static_cast<const void*>(buffer + 1948));
    f.waitAsync();
    EXPECT_FALSE(f.isReadPending());
    EXPECT_EQ(std::string(buffer, 8000), mBytes.substr(100, 8000));

    // The next read waits for a pending one first.
    f.seek(0, KxFile::ORIGIN_BEGIN);
    // Four whole sectors into an aligned buffer need no head or tail, so all of it is pending. The
    // following read continues at 8192, which shows that the pending one has already moved the
    // position.
    ASSERT_EQ(f.readAsync(buffer, 8192), 8192u);
    EXPECT_TRUE(f.isReadPending());
    char small[4];
    EXPECT_EQ(f.read(small, 4), 4u);
    EXPECT_FALSE(f.isReadPending());
    EXPECT_EQ(std::string(buffer, 8192), mBytes.substr(0, 8192));
    EXPECT_EQ(std::string(small, 4), mBytes.substr(8192, 4));
}

TEST_F(SectorFile, BeyondTheSizeReadsNothing) {
    KxFile f(mPath.c_str(), KxFile::MODE_SECTOR_READ);
    char b[16];
    // From the beginning, sector mode takes the distance as it is, without limiting it to the
    // size.
    EXPECT_EQ(f.seek(kFileSize + 100, KxFile::ORIGIN_BEGIN), kFileSize + 100);
    plat::startReadTrace();
    EXPECT_EQ(f.read(b, 16), 0u);
    EXPECT_EQ(f.readAsync(b, 16), 0u);
    // Both reads are answered from the known size, without a single request to the system.
    EXPECT_EQ(plat::getReadTraceCount(), 0u);
    EXPECT_EQ(f.tell(), kFileSize + 100);
    // The distance -1 becomes the position 0xFFFFFFFF. Adding 16 to it wraps to 15 in 32 bits, so
    // a limit check done on that sum would wrongly let the read through.
    EXPECT_EQ(f.seek(-1, KxFile::ORIGIN_BEGIN), 0xFFFFFFFFu);
    EXPECT_EQ(f.read(b, 16), 0u);
}

TEST_F(SectorFile, SeekRules) {
    // A size of 50 keeps the expected positions easy to work out by hand.
    fstest::writeBytes(mTmp.at("fifty"), std::string(50, 'f'));
    KxFile s(mTmp.win("fifty").c_str(), KxFile::MODE_SECTOR_READ);
    struct Case {
        int32_t distance;
        uint32_t origin;
        uint32_t expected;
    };
    // The order matters, as each relative seek starts where the previous case ended. From the end,
    // sector mode subtracts the distance: 50 - 10 = 40. From the current position the result stays
    // within 0 to 50: 7 + 100 gives 50, then 30, then 0.
    const Case sectorCases[] = {
        {100, KxFile::ORIGIN_END, 0},        // at least the size: 0
        {50, KxFile::ORIGIN_END, 0},
        {10, KxFile::ORIGIN_END, 40},
        {7, KxFile::ORIGIN_BEGIN, 7},
        {100, KxFile::ORIGIN_CURRENT, 50},   // clamped to the size
        {-20, KxFile::ORIGIN_CURRENT, 30},
        {-100, KxFile::ORIGIN_CURRENT, 0},
        {60, KxFile::ORIGIN_BEGIN, 60},      // the distance itself
    };
    for (const Case& c : sectorCases) EXPECT_EQ(s.seek(c.distance, c.origin), c.expected) << c.distance << "/" << c.origin;
    EXPECT_EQ(s.seek(5, 9), 0u);
    EXPECT_EQ(s.tell(), 60u) << "an unknown origin does nothing";

    KxFile p(mTmp.win("fifty").c_str(), KxFile::MODE_READ);
    // Plain mode differs here: the distance is added, so 10 leads to 60 and only a negative one
    // moves back into the file.
    EXPECT_EQ(p.seek(10, KxFile::ORIGIN_END), 60u) << "the system adds the distance to the size";
    EXPECT_EQ(p.seek(-10, KxFile::ORIGIN_END), 40u);
    EXPECT_EQ(p.seek(5, KxFile::ORIGIN_CURRENT), 45u);
    EXPECT_EQ(p.tell(), 45u);
    // Zero is no known origin either: the call returns 0 and the position remains 45.
    EXPECT_EQ(p.seek(3, 0), 0u);
    EXPECT_EQ(p.tell(), 45u);
    EXPECT_EQ(p.getSize(), 50u);
}

TEST_F(SectorFile, VolumeSectorSizeDecidesTheMode) {
    // Has to be set before the open, because that is when the mode is chosen. A size other than
    // 2048 makes the file fall back to plain reading, which still serves the unaligned read below.
    plat::setSectorSizeForTest(4096);
    KxFile big(mPath.c_str(), KxFile::MODE_SECTOR_READ);
    EXPECT_FALSE(big.isSectorMode());
    EXPECT_TRUE(big.isReadable());
    char b[10];
    big.seek(2040, KxFile::ORIGIN_BEGIN);
    EXPECT_EQ(big.read(b, 10), 10u);
    EXPECT_EQ(std::string(b, 10), mBytes.substr(2040, 10));
    plat::setSectorSizeForTest(2048);
    EXPECT_TRUE(KxFile(mPath.c_str(), KxFile::MODE_SECTOR_READ).isSectorMode());
    plat::setSectorSizeForTest(plat::kSectorQueryFails);
    EXPECT_TRUE(KxFile(mPath.c_str(), KxFile::MODE_SECTOR_READ).isSectorMode()) << "a failed query keeps it";
}

TEST_F(SectorFile, CloseAndDestructionWaitForAPendingRead) {
    std::vector<char> buffer(kFileSize);
    KxFile* f = new KxFile(mPath.c_str(), KxFile::MODE_SECTOR_READ);
    ASSERT_NE(f, nullptr);
    // The vector must outlive the request, since the whole sectors are written straight into it.
    ASSERT_EQ(f->readAsync(buffer.data(), kFileSize), kFileSize);
    delete f;   // the completion must not land in freed memory
    KxFile g(mPath.c_str(), KxFile::MODE_SECTOR_READ);
    g.readAsync(buffer.data(), 4096);
    // close waits for the read to finish, so the buffer can be compared below without a waitAsync.
    g.close();
    EXPECT_FALSE(g.isOpen());
    EXPECT_FALSE(g.isSectorMode());
    // After close the name is an empty string, not a null pointer.
    EXPECT_EQ(g.getName()[0], 0);
    EXPECT_EQ(std::string(buffer.data(), 4096), mBytes.substr(0, 4096));
}

// Only the thread that issued a read runs its completion: closing or
// destroying the file elsewhere, with the reader still there or already
// gone, ends the program with the file's name instead of waiting for ever.
TEST_F(SectorFile, APendingReadOfAnotherThreadEndsTheProgramAtClose) {
    // The handler receives a pointer to this string, so it has to stay alive until the child
    // exits.
    std::string folder = mTmp.path();
    std::vector<char> buffer(kFileSize);
    // The child makes a folder of its own: the name is matched by its end.
    const std::string expected = "Failed wait file. z:.*\\\\data\\.bin: its read is pending on another thread\n";
    // First case: the reader thread still exists. close does not return, so the destructor of the
    // unjoined std::thread, which would call std::terminate, is not reached.
    EXPECT_EXIT(
        {
            setFatalErrorHandler(&removeFolderAndReport, &folder);
            KxFile f(mPath.c_str(), KxFile::MODE_SECTOR_READ);
            std::promise<void> issued;
            std::promise<void> never;
            std::thread reader([&] {
                // The file is large enough to contain whole sectors, and those are what stays
                // pending; a read within one sector would be finished at once. The promise then
                // lets the main thread close only after the request has been issued.
                f.readAsync(buffer.data(), kFileSize);
                issued.set_value();
                never.get_future().wait();   // still there, never in an alertable wait
            });
            issued.get_future().wait();
            f.close();
        },
        testing::ExitedWithCode(1), expected);
    // Second case: join returns after the reader has ended, so no thread is left that could run
    // the completion, and the destructor must notice that.
    EXPECT_EXIT(
        {
            setFatalErrorHandler(&removeFolderAndReport, &folder);
            KxFile* f = new KxFile(mPath.c_str(), KxFile::MODE_SECTOR_READ);
            std::thread([&] { f->readAsync(buffer.data(), kFileSize); }).join();   // the reader has ended
            delete f;
        },
        testing::ExitedWithCode(1), expected);
    // Third case: an explicit waitAsync from a thread that did not issue the read ends in the same
    // way.
    EXPECT_EXIT(
        {
            setFatalErrorHandler(&removeFolderAndReport, &folder);
            KxFile f(mPath.c_str(), KxFile::MODE_SECTOR_READ);
            std::thread([&] { f.readAsync(buffer.data(), kFileSize); }).join();
            f.waitAsync();
        },
        testing::ExitedWithCode(1), expected);
}

TEST(File, SizesAbove4GiBAreCapped) {
    TempDir tmp;
    {
        std::ofstream create(tmp.at("big.bin"));
    }
    // 5 GiB cut to 32 bits would look like 1 GiB. The expected 0xFFFFFFFF shows that the size is
    // capped and not truncated, in both modes and also for a seek to the end.
    std::filesystem::resize_file(tmp.at("big.bin"), 5ull << 30);   // sparse: no space taken
    const std::string path = tmp.win("big.bin");
    KxFile plain(path.c_str(), KxFile::MODE_READ);
    EXPECT_EQ(plain.getSize(), 0xFFFFFFFFu);
    EXPECT_EQ(plain.seek(0, KxFile::ORIGIN_END), 0xFFFFFFFFu);
    plain.close();
    KxFile sector(path.c_str(), KxFile::MODE_SECTOR_READ);
    EXPECT_EQ(sector.getSize(), 0xFFFFFFFFu);
    EXPECT_EQ(sector.seek(0, KxFile::ORIGIN_END), 0xFFFFFFFFu);
}

TEST(File, WriteReadAndSetSize) {
    TempDir tmp;
    const std::string path = tmp.win("w.bin");
    {
        KxFile f(path.c_str(), KxFile::MODE_READ_WRITE);
        EXPECT_TRUE(f.isReadable());
        EXPECT_TRUE(f.isWritable());
        EXPECT_FALSE(f.isSectorMode());
        const std::string text = pattern(100);
        EXPECT_EQ(f.write(text.data(), 100), 100u);
        EXPECT_EQ(f.getSize(), 100u);
        // Shrinks the file below the current position, which nevertheless stays at 100. The seek
        // to 0 is therefore needed before the ten remaining bytes can be read.
        EXPECT_TRUE(f.setSize(10));
        EXPECT_EQ(f.getSize(), 10u);
        EXPECT_EQ(f.tell(), 100u) << "the position comes back";
        f.seek(0, KxFile::ORIGIN_BEGIN);
        char b[20];
        EXPECT_EQ(f.read(b, 20), 10u);
        EXPECT_EQ(std::string(b, 10), text.substr(0, 10));
    }
    KxFile again(path.c_str(), KxFile::MODE_WRITE);   // create-always truncates
    EXPECT_EQ(again.getSize(), 0u);
    EXPECT_STREQ(again.getName(), path.c_str());
}

// ---- fatal paths ----

TEST(FileDeath, FailedOpensEndTheProgram) {
    TempDir tmp;
    std::string folder = tmp.path();
    // The child runs the test anew: the path must not depend on the run.
    const std::string missing = "z:\\tmp\\qd7-never-made.txt";
    // The number at the end of the message is the Windows error code: 2 for a missing file here, 3
    // for a missing folder in the next case.
    EXPECT_EXIT(
        {
            setFatalErrorHandler(&removeFolderAndReport, &folder);
            KxFile(missing.c_str(), KxFile::MODE_READ);
        },
        testing::ExitedWithCode(1), "Failed open file. " + escapeRegex(missing) + " 2\n");
    const std::string noDir = tmp.win("none\\x.txt");
    EXPECT_EXIT(
        {
            setFatalErrorHandler(&removeFolderAndReport, &folder);
            KxFile(noDir.c_str(), KxFile::MODE_SECTOR_READ);
        },
        testing::ExitedWithCode(1), " 3");
    fstest::writeBytes(tmp.at("f"), "f");
    const std::string f = tmp.win("f");
    // The file exists, so the failure comes from the mode alone; 87 is the Windows code for an
    // invalid parameter.
    for (uint32_t mode : {0u, 4u, 6u, 8u}) {
        EXPECT_EXIT(
            {
                setFatalErrorHandler(&removeFolderAndReport, &folder);
                KxFile(f.c_str(), mode);
            },
            testing::ExitedWithCode(1), "Failed open file. .* 87") << mode;
    }
    // The writer a is still open when b tries to read, and a file open for writing is not shared:
    // 32 is the sharing violation.
    EXPECT_EXIT(
        {
            setFatalErrorHandler(&removeFolderAndReport, &folder);
            KxFile a(f.c_str(), KxFile::MODE_WRITE);
            KxFile b(f.c_str(), KxFile::MODE_READ);
        },
        testing::ExitedWithCode(1), "Failed open file. .* 32");
}

// Refuses every block, as an exhausted heap would.
class EmptyHeap : public KxAllocator {
public:
    // All overloads fail, so it does not matter which one the open uses for its sector buffer.
    // Nothing is handed out, hence free has nothing to do.
    void* alloc(size_t, uint32_t, uint32_t, uint32_t) override { return nullptr; }
    void* alloc(size_t, uint32_t, uint32_t) override { return nullptr; }
    void* alloc(size_t, uint32_t) override { return nullptr; }
    void free(void*) override {}
    uint32_t getSize(void*) override { return 0; }
};

TEST(FileDeath, OpenFailureMessagesCarryWindowsCodesOrErrno) {
    TempDir tmp;
    std::string folder = tmp.path();
    // A name too long for the system has no code of its own: its errno.
    const std::string tooLong = "z:\\tmp\\" + std::string(300, 'n');
    // The single dots in the pattern stand for the backslashes of the path, and n+ for the 300
    // letters.
    EXPECT_EXIT(
        {
            setFatalErrorHandler(&removeFolderAndReport, &folder);
            KxFile(tooLong.c_str(), KxFile::MODE_READ);
        },
        testing::ExitedWithCode(1), "Failed open file. z:.tmp.n+ " + std::to_string(ENAMETOOLONG) + "\n");
    // No sector buffer: the open ends the program (not enough memory, 8).
    fstest::writeBytes(tmp.at("f"), "f");
    const std::string f = tmp.win("f");
    // The allocator is replaced only in the child, so the parent keeps its own. The object is
    // static because it must remain valid for as long as it is installed.
    EXPECT_EXIT(
        {
            setFatalErrorHandler(&removeFolderAndReport, &folder);
            static EmptyHeap empty;
            kxSetAllocator(5, &empty);
            KxFile(f.c_str(), KxFile::MODE_SECTOR_READ);
        },
        testing::ExitedWithCode(1), "Failed open file. .* 8\n");
}

TEST(FileDeath, FailedReadsAndWritesEndTheProgram) {
    TempDir tmp;
    std::string folder = tmp.path();
    fstest::writeBytes(tmp.at("f"), "f");
    const std::string f = tmp.win("f");
    char b[4];
    // A read on a write-only file uses the same message text as a failed open, with 5, the Windows
    // code for denied access. The write on a read-only file below does too.
    EXPECT_EXIT(
        {
            setFatalErrorHandler(&removeFolderAndReport, &folder);
            KxFile w(f.c_str(), KxFile::MODE_WRITE);
            w.read(b, 4);
        },
        testing::ExitedWithCode(1), "Failed open file. .* 5");
    EXPECT_EXIT(
        {
            setFatalErrorHandler(&removeFolderAndReport, &folder);
            KxFile r(f.c_str(), KxFile::MODE_READ);
            r.write("x", 1);
        },
        testing::ExitedWithCode(1), "Failed open file. .* 5");
}

// ---- directory search ----

TEST(FileInfo, TypeOfAnEntry) {
    struct Case {
        const char* name;
        uint32_t attributes;
        const char* type;
    };
    // The type is the text after the first dot, so a.b.c gives b.c, but a leading dot does not
    // start one. The directory attribute wins over the name. In the last name the byte 0x5c, equal
    // to a backslash, belongs to a character and does not disturb the result.
    const Case cases[] = {
        {"readme", 0, ""},
        {".profile", 0, ""},
        {"a.b.c", 0, "b.c"},
        {"data.bin", KxFile::FileInfo::ATTR_ARCHIVE, "bin"},
        {"dir.ext", KxFile::FileInfo::ATTR_DIRECTORY, "Folder"},
        {"\x95\x5c.txt", 0, "txt"},
    };
    for (const Case& c : cases) {
        KxFile::FileInfo info;
        info.mName = c.name;
        info.mAttr = c.attributes;
        EXPECT_STREQ(info.getType(), c.type) << c.name;
    }
}

TEST(FileInfo, FindWalksADirectory) {
    TempDir tmp;
    fstest::writeBytes(tmp.at("b.txt"), std::string(77, 'b'));
    fstest::writeBytes(tmp.at("a.txt"), "a");
    // Without write permission the entry has to be reported as read-only, next to the archive
    // attribute that files carry.
    chmod(tmp.at("a.txt").c_str(), 0444);
    std::filesystem::create_directory(tmp.at("sub.txt"));
    KxFile::FileInfo info;
    // A null pattern means the next entry of the running search, and none has been started yet.
    EXPECT_FALSE(info.find(nullptr)) << "no search open";
    // The upper-case pattern finds lower-case names, so matching ignores case. The entries are
    // expected in name order, a, b, sub, although they were created in another.
    ASSERT_TRUE(info.find(tmp.win("*.TXT").c_str()));
    EXPECT_STREQ(info.mName.c_str(), "a.txt");
    EXPECT_EQ(info.mAttr, KxFile::FileInfo::ATTR_ARCHIVE | KxFile::FileInfo::ATTR_READONLY);
    EXPECT_STREQ(info.getType(), "txt");
    ASSERT_TRUE(info.find(nullptr));
    EXPECT_STREQ(info.mName.c_str(), "b.txt");
    EXPECT_EQ(info.mSize, 77u);
    EXPECT_GT(info.mLastWrite.value, 0);
    ASSERT_TRUE(info.find(nullptr));
    EXPECT_STREQ(info.mName.c_str(), "sub.txt");
    EXPECT_EQ(info.mAttr, KxFile::FileInfo::ATTR_DIRECTORY);
    EXPECT_STREQ(info.getType(), "Folder");
    EXPECT_FALSE(info.find(nullptr));
    // Asking again after the last entry keeps returning false and does not restart the search.
    EXPECT_FALSE(info.find(nullptr));
    EXPECT_FALSE(info.find(tmp.win("*.none").c_str()));
    // A missing folder is an ordinary empty result here, unlike a failed open, which ends the
    // program.
    EXPECT_FALSE(info.find(tmp.win("none\\*").c_str()));
}

TEST(FileInfo, TimesAreLocalEngineTimes) {
    TempDir tmp;
    fstest::writeBytes(tmp.at("t"), "t");
    // A file written at a local date (mid-winter: no daylight saving north of
    // the equator) reads back as the engine time of that date.
    const int64_t when = makeTime(2024, 1, 15, 10, 20, 30);
    // The first entry sets the access time, the second the modification time. The minute between
    // them would reveal swapped fields.
    const timespec times[2] = {{when - 60, 0}, {when, 0}};
    utimensat(AT_FDCWD, tmp.at("t").c_str(), times, 0);
    KxFile::FileInfo info;
    ASSERT_TRUE(info.find(tmp.win("t").c_str()));
    EXPECT_EQ(info.mLastWrite.value, when);
    EXPECT_EQ(info.mLastAccess.value, when - 60);
}

TEST(FileInfo, PropertyList) {
    KxFile::FileInfo info;
    // The name gives the computed type y, which the getter is expected to return below.
    info.mName = "x.y";
    KxPropertyList list;
    info.createPropertyList(&list);
    struct Expect {
        const char* name;
        uint16_t type;
    };
    // Nodes are compared by index, so the order of registration is part of what is checked.
    const Expect expected[] = {{"mName", PT_STRING}, {"mSize", PT_U64},      {"mAttr", PT_U32},
                               {"Type", PT_CSTRING}, {"mCreation", PT_TIME}, {"mLastAccess", PT_TIME},
                               {"mLastWrite", PT_TIME}};
    ASSERT_EQ(list.getCount(), std::size(expected));
    for (uint32_t i = 0; i < std::size(expected); ++i) {
        const KxPropertyNode* n = list.getAt(i);
        EXPECT_STREQ(n->mName, expected[i].name);
        EXPECT_EQ(n->mType, expected[i].type) << expected[i].name;
    }
    const KxPropertyNode* type = list.findByName("Type");
    // This property has no stored value: a getter computes it from the owner, and it is read-only.
    // The getter is kept under a general pointer type and has to be cast to the text signature
    // before the call.
    EXPECT_TRUE(type->isAccessor());
    EXPECT_TRUE(type->mFlags & PF_READONLY);
    EXPECT_STREQ(reinterpret_cast<KxPropAccess::GetText>(type->mGetter)(type->mpOwner, 0), "y");
    // The node points straight at the member, so the list is usable only while info exists.
    EXPECT_EQ(list.findByName("mSize")->mpValue, &info.mSize);

    KxFile file;
    KxPropertyList empty;
    file.createPropertyList(&empty);
    EXPECT_EQ(empty.getCount(), 0u);
    EXPECT_STREQ(KxFile::FileInfo::DTI.getName(), "KxFile::FileInfo");
    EXPECT_TRUE(KxFile::DTI.isKindOf(&KxObject::DTI));
}

// ---- free functions ----

TEST(FileFunctions, CreateDirectoryTree) {
    TempDir tmp;
    // The tree is made up to the last separator; what follows it is taken as a file name and not
    // created.
    EXPECT_TRUE(createDirectoryTree(tmp.win("one\\two\\file.txt").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(tmp.at("one/two")));
    EXPECT_FALSE(fstest::exists(tmp.at("one/two/file.txt"))) << "the last component is a file name";
    EXPECT_TRUE(createDirectoryTree(tmp.win("one\\two\\other.txt").c_str())) << "an existing tree";
    // The second byte of each of these characters equals a backslash. Splitting there would make
    // other folders than the two expected.
    EXPECT_TRUE(createDirectoryTree(tmp.win("\x95\x5c\\\x83\x5c\\f").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(tmp.at("\x95\x5c/\x83\x5c")));

    // Points drive q at a folder that does not exist. The call has to fail without creating the
    // root of the drive.
    fstest::ScopedEnv drive("QD7_DRIVE_Q", tmp.at("q").c_str());
    EXPECT_FALSE(createDirectoryTree("q:\\a\\b\\f.txt")) << "a missing drive";
    EXPECT_FALSE(fstest::exists(tmp.at("q")));
    fstest::writeBytes(tmp.at("plain"), "p");
    EXPECT_FALSE(createDirectoryTree(tmp.win("plain\\sub\\f").c_str())) << "a file in the way";
}

TEST(FileFunctions, ExistsCopyMoveDelete) {
    TempDir tmp;
    fstest::writeBytes(tmp.at("a"), "A");
    fstest::writeBytes(tmp.at("t"), "old");
    EXPECT_TRUE(fileExists(tmp.win("a").c_str()));
    // A folder counts as existing too, not only a file.
    EXPECT_TRUE(fileExists(tmp.win().c_str()));
    EXPECT_FALSE(fileExists(tmp.win("b").c_str()));
    // Copying replaces an existing target, while the move below refuses one. The refused move
    // leaves its source in place, as the second move of the same file shows.
    EXPECT_TRUE(copyFile(tmp.win("a").c_str(), tmp.win("t").c_str()));
    EXPECT_EQ(fstest::readBytes(tmp.at("t")), "A");
    EXPECT_FALSE(moveFile(tmp.win("a").c_str(), tmp.win("t").c_str()));
    EXPECT_TRUE(moveFile(tmp.win("a").c_str(), tmp.win("m").c_str()));
    EXPECT_TRUE(deleteFile(tmp.win("m").c_str()));
    EXPECT_FALSE(deleteFile(tmp.win("m").c_str()));
    EXPECT_TRUE(createDirectory(tmp.win("d").c_str()));
    // An existing folder makes this call fail, whereas createDirectoryTree accepts one.
    EXPECT_FALSE(createDirectory(tmp.win("d").c_str()));
}

TEST(FileFunctions, SetBaseDirectory) {
    TempDir tmp;
    fstest::ScopedCwd restore;
    // Copied into a string, because the text changes with the call below and has to be put back at
    // the end for other tests.
    const std::string saved = getBaseDirectoryText();
    fstest::writeBytes(tmp.at("rel.bin"), "relative");
    ASSERT_TRUE(setBaseDirectory(tmp.win().c_str()));
    EXPECT_STREQ(getBaseDirectoryText(), tmp.win().c_str());
    EXPECT_EQ(std::filesystem::current_path().string(), tmp.path());
    // The relative name is found only if the base directory has become the current one. The file
    // is shorter than a sector, so it is also read through the sector buffer.
    KxFile f("rel.bin", KxFile::MODE_SECTOR_READ);
    char b[8];
    EXPECT_EQ(f.read(b, 8), 8u);
    EXPECT_EQ(std::string(b, 8), "relative");
    EXPECT_FALSE(setBaseDirectory(tmp.win("none").c_str()));
    setBaseDirectoryText(saved.c_str());
}

} // namespace
