/*
 * Exercises a Windows-style file interface on Linux: opening and sharing, reads and writes,
 * overlapped reads, searches, attributes and operations on whole paths. Tests build their files in
 * a temporary folder, reaching it by its native path to prepare and inspect and by its Windows
 * path to call the interface. Failures are checked twice, by the returned value and by the last
 * error, which has to be read before another call can change it. Overlapped reads share a record
 * that carries the result from the completion routine back to the test, and that routine runs only
 * while the issuing thread waits alertably.
 */
#include "platform/fs/File.h"

#include "platform/fs/PathMap.h"
#include "platform/fs/Trace.h"
#include "tests/support/FsTestUtil.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <thread>
#include <vector>

namespace {

using fstest::TempDir;

// Closes the file on every way out of a test, including the early return of a failed ASSERT. A
// test that closes the file itself must set f to null, or it would be closed twice.
struct FileCloser {
    plat::File* f;
    ~FileCloser() {
        if (f) plat::closeFile(f);
    }
};

// Opens an existing file for plain reads and lets other handles read it too, but not write.
plat::File* openRead(const std::string& win) {
    return plat::createFile(win.c_str(), plat::kGenericRead, plat::kShareRead, plat::kOpenExisting, 0);
}

TEST(FileApi, FailedOpensReportWindowsCodes) {
    TempDir tmp;
    fstest::writeBytes(tmp.at("file.txt"), "x");
    struct Case {
        std::string path;
        uint32_t creation;
        uint32_t code;
    };
    // The expected values are Windows error codes: 2 for a missing file, 3 for a missing folder on
    // the way, 5 for access denied and 80 for a file that already exists. A file used as a folder,
    // as in file.txt\x, counts as a missing path.
    const Case cases[] = {
        {tmp.win("missing.txt"), plat::kOpenExisting, 2},
        {tmp.win("nodir\\missing.txt"), plat::kOpenExisting, 3},
        {tmp.win("nodir\\new.txt"), plat::kCreateAlways, 3},
        {tmp.win("file.txt\\x"), plat::kOpenExisting, 3},
        {tmp.win(), plat::kOpenExisting, 5},              // a directory is not a file
        {tmp.win("file.txt"), plat::kCreateNew, 80},
        {"\\\\host\\share\\f", plat::kOpenExisting, 3},
        {tmp.win(std::string(300, 'n')), plat::kOpenExisting, ENAMETOOLONG},   // no code of its own: errno
    };
    for (const Case& c : cases) {
        // Cleared before each case, so a code left over from the one before cannot pass for the
        // right answer.
        plat::setLastError(0);
        plat::File* f = plat::createFile(c.path.c_str(), plat::kGenericRead, plat::kShareRead, c.creation, 0);
        EXPECT_EQ(f, nullptr) << c.path;
        EXPECT_EQ(plat::getLastError(), c.code) << c.path;
        if (f) plat::closeFile(f);
    }
}

// Refusals by the file's or the folder's mode: root is refused nothing, so
// these run in the suite's unprivileged pass.
TEST(FileApi, PermissionRefusalsReportAccessDenied) {
    if (geteuid() == 0) GTEST_SKIP() << "root may read and write anything; the unprivileged run checks this";
    TempDir tmp;
    fstest::writeBytes(tmp.at("secret.txt"), "s");
    // With no permission bits even the owner cannot open the file, unless that owner is root.
    chmod(tmp.at("secret.txt").c_str(), 0);
    std::filesystem::create_directory(tmp.at("closed"));
    fstest::writeBytes(tmp.at("closed/kept.txt"), "k");
    // Without the write bit, entries of the folder can be neither added nor removed, though its
    // files can still be read; this is what the create, delete and createDirectory calls below run
    // into.
    chmod(tmp.at("closed").c_str(), 0555);
    plat::setLastError(0);
    EXPECT_EQ(openRead(tmp.win("secret.txt")), nullptr);
    EXPECT_EQ(plat::getLastError(), 5u);
    EXPECT_EQ(plat::createFile(tmp.win("closed\\new.txt").c_str(), plat::kGenericWrite, 0, plat::kCreateAlways, 0),
              nullptr);
    EXPECT_EQ(plat::getLastError(), 5u);
    EXPECT_FALSE(plat::deleteFile(tmp.win("closed\\kept.txt").c_str()));
    EXPECT_EQ(plat::getLastError(), 5u);
    EXPECT_FALSE(plat::createDirectory(tmp.win("closed\\sub").c_str()));
    EXPECT_EQ(plat::getLastError(), 5u);
    // The source cannot be read, and the refusal must leave no empty target behind.
    EXPECT_FALSE(plat::copyFile(tmp.win("secret.txt").c_str(), tmp.win("copy.txt").c_str(), false));
    EXPECT_EQ(plat::getLastError(), 5u);
    EXPECT_FALSE(fstest::exists(tmp.at("copy.txt")));
    EXPECT_EQ(fstest::readBytes(tmp.at("closed/kept.txt")), "k");
    chmod(tmp.at("closed").c_str(), 0755);   // so the folder can go
}

// Two handles may coexist only if each one's access is covered by the other's share mode, so each
// row depends on both. Code 32 is the Windows sharing violation.
TEST(FileApi, SharingAmongHandlesOfTheProcess) {
    TempDir tmp;
    const std::string path = tmp.win("shared.bin");
    fstest::writeBytes(tmp.at("shared.bin"), "keep me");
    struct Handle {
        uint32_t access, share;
    };
    const Handle readShared{plat::kGenericRead, plat::kShareRead};
    const Handle writeAlone{plat::kGenericWrite, plat::kShareNone};
    const Handle writeSharedRead{plat::kGenericWrite, plat::kShareRead};
    const Handle readWriteShareAll{plat::kGenericRead | plat::kGenericWrite, plat::kShareRead | plat::kShareWrite};
    struct Case {
        Handle first, second;
        bool allowed;
    };
    const Case cases[] = {
        {writeAlone, readShared, false},
        {readShared, readShared, true},
        {readShared, writeAlone, false},
        {readShared, writeSharedRead, false},   // the reader does not share writing
        {readWriteShareAll, readWriteShareAll, true},
        {readWriteShareAll, readShared, false},   // the second would not let the first write
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        plat::File* a = plat::createFile(path.c_str(), c.first.access, c.first.share, plat::kOpenExisting, 0);
        ASSERT_NE(a, nullptr) << i;
        // The second open is made while the first is still held; that overlap is what is being
        // tested.
        plat::File* b = plat::createFile(path.c_str(), c.second.access, c.second.share, plat::kOpenExisting, 0);
        EXPECT_EQ(b != nullptr, c.allowed) << i;
        if (!c.allowed) {
            EXPECT_EQ(plat::getLastError(), 32u) << i;
        }
        if (b) plat::closeFile(b);
        plat::closeFile(a);
    }
    // A refused create-always leaves the file whole; after the close it may truncate.
    plat::File* reader = openRead(path);
    ASSERT_NE(reader, nullptr);
    // The sharing check has to come before the truncation, or a refused call would already have
    // emptied the file.
    EXPECT_EQ(plat::createFile(path.c_str(), plat::kGenericWrite, 0, plat::kCreateAlways, 0), nullptr);
    EXPECT_EQ(plat::getLastError(), 32u);
    EXPECT_EQ(fstest::readBytes(tmp.at("shared.bin")), "keep me");
    plat::closeFile(reader);
    plat::File* w = plat::createFile(path.c_str(), plat::kGenericWrite, 0, plat::kCreateAlways, 0);
    ASSERT_NE(w, nullptr);
    plat::closeFile(w);
    EXPECT_EQ(fstest::readBytes(tmp.at("shared.bin")), "");
}

TEST(FileApi, ReadWriteSeekAndEnd) {
    TempDir tmp;
    const std::string path = tmp.win("rw.bin");
    plat::File* f = plat::createFile(path.c_str(), plat::kGenericRead | plat::kGenericWrite, 0, plat::kCreateAlways, 0);
    ASSERT_NE(f, nullptr);
    FileCloser closer{f};
    uint32_t done = 0;
    ASSERT_TRUE(plat::writeFile(f, "hello world", 11, &done));
    EXPECT_EQ(done, 11u);
    uint64_t pos = 0;
    EXPECT_TRUE(plat::setFilePointer(f, -5, plat::kFileEnd, &pos));
    // 11 bytes were written, and 5 back from the end is 6, where "world" starts.
    EXPECT_EQ(pos, 6u);
    char buf[16] = {};
    // Asks for 16 bytes with only 5 left: that is a success with a short count, not an error.
    EXPECT_TRUE(plat::readFile(f, buf, sizeof buf, &done));
    EXPECT_EQ(std::string(buf, done), "world") << "a read at the end returns what is there";
    EXPECT_TRUE(plat::setFilePointer(f, 10, plat::kFileEnd, &pos));
    // 11 + 10 = 21: a position past the end is allowed, whereas one before the start is refused
    // with 131.
    EXPECT_EQ(pos, 21u) << "from the end the distance is added to the size";
    EXPECT_FALSE(plat::setFilePointer(f, -1, plat::kFileBegin, &pos));
    EXPECT_EQ(plat::getLastError(), 131u);
    EXPECT_TRUE(plat::setFilePointer(f, 5, plat::kFileBegin, &pos));
    // Cuts the file at the current position, so the seek to 5 just before decides the new size.
    EXPECT_TRUE(plat::setEndOfFile(f));
    uint64_t size = 0;
    EXPECT_TRUE(plat::getFileSize(f, &size));
    EXPECT_EQ(size, 5u);
    EXPECT_TRUE(plat::flushFileBuffers(f));
    EXPECT_EQ(fstest::readBytes(tmp.at("rw.bin")), "hello");
    plat::closeFile(f);
    // The file was closed by hand, so the guard must not close it again.
    closer.f = nullptr;

    plat::File* r = openRead(path);
    ASSERT_NE(r, nullptr);
    FileCloser rc{r};
    // The handle was opened for reading only; writing and cutting are both refused with 5, access
    // denied.
    EXPECT_FALSE(plat::writeFile(r, "x", 1, &done));
    EXPECT_EQ(plat::getLastError(), 5u);
    EXPECT_FALSE(plat::setEndOfFile(r));
    EXPECT_EQ(plat::getLastError(), 5u);
}

// ---- overlapped reads ----

struct Completion {
    // Must stay the first member, because onDone turns the pointer to it back into a pointer to
    // the whole record.
    plat::Overlapped ov;
    // A plain int is enough, since the routine runs on the thread that issued the read, inside its
    // own wait.
    int calls = 0;
    // Starts at a value that is no success code, so a routine that never ran cannot look like a
    // read without error.
    uint32_t error = 0xFFFF, bytes = 0;
    std::thread::id thread;
};

// Completion routine for the overlapped reads here. The record's address is the only context it
// receives, so the results are stored around it.
void onDone(uint32_t error, uint32_t bytes, plat::Overlapped* ov) {
    Completion* c = reinterpret_cast<Completion*>(ov);   // ov is the first member
    ++c->calls;
    c->error = error;
    c->bytes = bytes;
    c->thread = std::this_thread::get_id();
}

// Waits until the routine for c has run, and returns at once if it already has. It loops because
// one alertable wait may end after running another read's routine. The caller must be the issuing
// thread and must have a read outstanding, since a wait with nothing to complete has no time
// limit.
void waitFor(Completion& c) {
    for (int i = 0; i < 1000 && c.calls == 0; ++i) plat::sleepEx(plat::kSleepInfinite, true);
}

TEST(FileApi, OverlappedReadCompletesInTheIssuersAlertableWait) {
    TempDir tmp;
    std::string data(100000, 0);
    // The content varies with the position, so data taken from a wrong offset would not compare
    // equal.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + i / 7);
    fstest::writeBytes(tmp.at("data.bin"), data);
    plat::File* f = plat::createFile(tmp.win("data.bin").c_str(), plat::kGenericRead, plat::kShareRead,
                                     plat::kOpenExisting, plat::kFileFlagOverlapped);
    ASSERT_NE(f, nullptr);
    FileCloser closer{f};
    std::vector<char> dest(60000);
    Completion c;
    // The position comes from the record, not from the file pointer.
    c.ov.offset = 30000;
    ASSERT_TRUE(plat::readFileEx(f, dest.data(), 60000, &c.ov, &onDone));
    // A record can serve one read at a time; using it again before its completion has been
    // delivered gives 87, invalid parameter.
    EXPECT_FALSE(plat::readFileEx(f, dest.data(), 10, &c.ov, &onDone)) << "the record is busy";
    EXPECT_EQ(plat::getLastError(), 87u);
    // Another thread's alertable wait runs nothing of this thread's.
    std::thread other([] { EXPECT_EQ(plat::sleepEx(20, true), 0u); });
    other.join();
    // An ordinary sleep is not alertable: the read may well finish meanwhile, but its routine must
    // not run.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(c.calls, 0) << "pending until this thread waits";
    EXPECT_EQ(plat::sleepEx(plat::kSleepInfinite, true), plat::kWaitIoCompletion);
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ(c.error, 0u);
    EXPECT_EQ(c.bytes, 60000u);
    EXPECT_EQ(c.thread, std::this_thread::get_id());
    EXPECT_EQ(std::string(dest.data(), 60000), data.substr(30000, 60000));

    // Past the end: fewer bytes, then the end-of-file status.
    Completion tail;
    // The file has 100000 bytes, so only 10 of the 100 requested remain from 99990, and that still
    // counts as success.
    tail.ov.offset = 99990;
    ASSERT_TRUE(plat::readFileEx(f, dest.data(), 100, &tail.ov, &onDone));
    waitFor(tail);
    EXPECT_EQ(tail.error, 0u);
    EXPECT_EQ(tail.bytes, 10u);
    Completion beyond;
    beyond.ov.offset = 200000;
    ASSERT_TRUE(plat::readFileEx(f, dest.data(), 100, &beyond.ov, &onDone));
    waitFor(beyond);
    // A read starting wholly past the end is accepted when issued; 38, end of file, arrives only
    // through the routine.
    EXPECT_EQ(beyond.error, 38u);
    EXPECT_EQ(beyond.bytes, 0u);
    EXPECT_EQ(plat::sleepEx(1, true), 0u) << "nothing left to complete";
}

TEST(FileApi, OverlappedReadRunsInTheBackground) {
    TempDir tmp;
    fstest::writeBytes(tmp.at("bg.bin"), std::string(4096, 'q'));
    plat::File* f = plat::createFile(tmp.win("bg.bin").c_str(), plat::kGenericRead, plat::kShareRead,
                                     plat::kOpenExisting, plat::kFileFlagOverlapped);
    ASSERT_NE(f, nullptr);
    FileCloser closer{f};
    std::vector<char> dest(4096, 0);
    Completion c;
    ASSERT_TRUE(plat::readFileEx(f, dest.data(), 4096, &c.ov, &onDone));
    // The data arrives without this thread waiting; only the routine waits.
    bool arrived = false;
    for (int i = 0; i < 2000 && !arrived; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Another thread fills the buffer, so the last byte is loaded atomically; a plain read in
        // the loop would be a data race.
        arrived = std::atomic_ref<char>(dest[4095]).load() == 'q';
    }
    EXPECT_TRUE(arrived);
    // The data is there, yet the routine has not run, because the sleeps above were not alertable.
    EXPECT_EQ(c.calls, 0);
    waitFor(c);
    EXPECT_EQ(c.bytes, 4096u);
}

TEST(FileApi, CloseCancelsReadsNotStarted) {
    TempDir tmp;
    fstest::writeBytes(tmp.at("c.bin"), std::string(8192, 'c'));
    std::vector<char> dest(8192);
    // Sized once and never grown: the reads hold pointers to these records, which a reallocation
    // would leave dangling.
    std::vector<Completion> reads(16);
    plat::File* f = plat::createFile(tmp.win("c.bin").c_str(), plat::kGenericRead, plat::kShareRead,
                                     plat::kOpenExisting, plat::kFileFlagOverlapped);
    ASSERT_NE(f, nullptr);
    // All sixteen reads fill the same buffer; only their status and count are checked, not the
    // data.
    for (Completion& c : reads) ASSERT_TRUE(plat::readFileEx(f, dest.data(), 8192, &c.ov, &onDone));
    // Closing happens before any wait, so no routine has run yet. Each read must still be reported
    // exactly once, either finished or cancelled with 995.
    EXPECT_TRUE(plat::closeFile(f));
    // Still needed after the close: the completions are delivered only in this thread's alertable
    // waits. One wait may run several routines, and waitFor then passes over the records already
    // done.
    for (Completion& c : reads) waitFor(c);
    for (const Completion& c : reads) {
        EXPECT_EQ(c.calls, 1);
        EXPECT_TRUE(c.error == 0 || c.error == 995u) << c.error;
        EXPECT_EQ(c.bytes, c.error ? 0u : 8192u);
    }
}

TEST(FileApi, ReadTraceRecordsRequests) {
    TempDir tmp;
    fstest::writeBytes(tmp.at("t.bin"), std::string(4096, 't'));
    plat::File* f = plat::createFile(tmp.win("t.bin").c_str(), plat::kGenericRead, plat::kShareRead,
                                     plat::kOpenExisting, plat::kFileFlagOverlapped);
    ASSERT_NE(f, nullptr);
    FileCloser closer{f};
    char dest[100];
    // Recording has to be on before the read is issued, and is stopped before the entries are
    // examined.
    plat::startReadTrace();
    Completion c;
    c.ov.offset = 2048;
    ASSERT_TRUE(plat::readFileEx(f, dest, 100, &c.ov, &onDone));
    waitFor(c);
    plat::stopReadTrace();
    ASSERT_EQ(plat::getReadTraceCount(), 1u);
    plat::ReadRequestRecord r;
    ASSERT_TRUE(plat::getReadTraceEntry(0, &r));
    EXPECT_EQ(r.offset, 2048u);
    EXPECT_EQ(r.count, 100u);
    // The entry keeps the address the caller passed, so a request can be traced to its
    // destination.
    EXPECT_EQ(r.buffer, dest);
    // One entry was recorded, so index 1 is the first one out of range.
    EXPECT_FALSE(plat::getReadTraceEntry(1, &r));
}

// ---- search and attributes ----

TEST(FileApi, WildcardRules) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // Matching ignores case and works on Shift-JIS characters, not bytes: a two-byte character
    // counts as one for "?", and its trail byte must not be case-folded, though 0x41 and 0x61 look
    // like A and a. The pattern with many stars against forty a's would take a naive backtracking
    // matcher exponentially long before it failed.
    const Case cases[] = {
        {"*", "abc", true},
        {"*.*", "abc", true},   // Windows: names without a dot too
        {"*.*", "a.b.c", true},
        {"a*.*", "abc", true},
        {"b*.*", "abc", false},
        {"*.txt", "READ.TXT", true},
        {"*.txt", "read.txt.bak", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"a?c", "abbc", false},
        {"?", "\x95\x5c", true},    // 表 is one character
        {"??", "\x95\x5c", false},
        {"\x83\x41", "\x83\x61", false},   // ア is not ヂ though its trail byte is 'A'
        {"\x83\x41*", "\x83\x41X", true},
        {"*x", "abc", false},
        {"ABC", "abc", true},
        {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"*.t?t", "x.txt", true},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::matchWildcard(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// Collects the matches in the order the search returns them, so callers can check the order as
// well. A search that finds nothing gives an empty list.
std::vector<std::string> listNames(const std::string& pattern) {
    std::vector<std::string> names;
    plat::FindData d;
    plat::FindHandle* h = plat::findFirstFile(pattern.c_str(), &d);
    if (!h) return names;
    // findFirstFile has already filled d with the first match, so the name is stored before the
    // search moves on.
    do names.push_back(d.name);
    while (plat::findNextFile(h, &d));
    // The loop must end because there are no more files, code 18, and not because of some other
    // error.
    EXPECT_EQ(plat::getLastError(), 18u);
    plat::findClose(h);
    return names;
}

TEST(FileApi, FindListsMatchesInByteOrder) {
    TempDir tmp;
    // The names make byte order visible: "." (0x2E) sorts before "A" (0x41), which sorts before
    // the lower-case letters.
    for (const char* n : {"b.txt", "A.txt", "c.dat", ".hidden"}) fstest::writeBytes(tmp.at(n), n);
    std::filesystem::create_directory(tmp.at("sub"));
    EXPECT_EQ(listNames(tmp.win("*.TXT")), (std::vector<std::string>{"A.txt", "b.txt"}));
    EXPECT_EQ(listNames(tmp.win("*")),
              (std::vector<std::string>{".", "..", ".hidden", "A.txt", "b.txt", "c.dat", "sub"}));
    // A pattern without wildcards finds the folder's own entry, not what is inside it.
    EXPECT_EQ(listNames(tmp.win("sub")), (std::vector<std::string>{"sub"}));
    // What the root holds depends on the machine, so only the two counts are compared.
    EXPECT_EQ(listNames("z:\\*").size(), listNames("z:\\*.*").size());
    for (const std::string& n : listNames("z:\\*")) EXPECT_TRUE(n != "." && n != "..") << "the root lists no dots";
    // Nor does the root of a mapped drive; its folders still do.
    fstest::ScopedEnv drive("QD7_DRIVE_Q", tmp.path().c_str());
    EXPECT_EQ(listNames("q:\\*"), (std::vector<std::string>{".hidden", "A.txt", "b.txt", "c.dat", "sub"}));
    EXPECT_EQ(listNames("Q:\\*.txt"), (std::vector<std::string>{"A.txt", "b.txt"}));
    EXPECT_EQ(listNames("q:\\sub\\*"), (std::vector<std::string>{".", ".."}));

    plat::FindData d;
    // The folder exists but nothing matches, which gives 2; a missing folder gives 3 below.
    EXPECT_EQ(plat::findFirstFile(tmp.win("*.none").c_str(), &d), nullptr);
    EXPECT_EQ(plat::getLastError(), 2u);
    EXPECT_EQ(plat::findFirstFile(tmp.win("nodir\\*").c_str(), &d), nullptr);
    EXPECT_EQ(plat::getLastError(), 3u);
    EXPECT_EQ(plat::findFirstFile((tmp.win() + "\\").c_str(), &d), nullptr);
}

TEST(FileApi, AttributesSizesAndTimes) {
    TempDir tmp;
    fstest::writeBytes(tmp.at("plain.bin"), std::string(1234, 'p'));
    fstest::writeBytes(tmp.at("locked.bin"), "l");
    chmod(tmp.at("locked.bin").c_str(), 0444);
    fstest::writeBytes(tmp.at(".dot"), "d");
    std::filesystem::create_directory(tmp.at("dir"));
    ASSERT_EQ(mkfifo(tmp.at("pipe").c_str(), 0644), 0);
    // The order is access time, then write time; they differ so that swapping them in the results
    // would be noticed.
    const timespec times[2] = {{1600000000, 0}, {1700000000, 0}};
    utimensat(AT_FDCWD, tmp.at("plain.bin").c_str(), times, 0);
    struct Case {
        const char* name;
        uint32_t attributes;
    };
    const Case cases[] = {
        {"plain.bin", plat::kAttributeArchive},
        {"locked.bin", plat::kAttributeArchive | plat::kAttributeReadOnly},
        {".dot", plat::kAttributeArchive | plat::kAttributeHidden},
        {"dir", plat::kAttributeDirectory},
        {"pipe", plat::kAttributeSystem},
    };
    for (const Case& c : cases) {
        // Attributes are obtained in two ways, by path and through a search, and both must give
        // the same answer.
        EXPECT_EQ(plat::getFileAttributes(tmp.win(c.name).c_str()), c.attributes) << c.name;
        plat::FindData d;
        plat::FindHandle* h = plat::findFirstFile(tmp.win(c.name).c_str(), &d);
        ASSERT_NE(h, nullptr) << c.name;
        EXPECT_EQ(d.attributes, c.attributes) << c.name;
        plat::findClose(h);
    }
    EXPECT_EQ(plat::getFileAttributes(tmp.win("missing").c_str()), plat::kInvalidFileAttributes);
    EXPECT_EQ(plat::getLastError(), 2u);

    plat::FindData d;
    plat::FindHandle* h = plat::findFirstFile(tmp.win("plain.bin").c_str(), &d);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(d.size, 1234u);
    EXPECT_EQ(d.lastWriteTime, 1700000000);
    EXPECT_EQ(d.lastAccessTime, 1600000000);
    EXPECT_GT(d.creationTime, 0);
    plat::findClose(h);

    // A file marked "no dump" needs no backup: no archive bit, so normal.
    const int fd = open(tmp.at("plain.bin").c_str(), O_RDONLY);
    int flags = 0;
    // Reads the flags, adds the no-dump bit and writes them back. File systems that do not support
    // these flags fail one of the calls, and the check below is then left out.
    const bool canMark = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                         (flags |= FS_NODUMP_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    close(fd);
    if (canMark) {
        EXPECT_EQ(plat::getFileAttributes(tmp.win("plain.bin").c_str()), plat::kAttributeNormal);
    }
}

// ---- path-level services ----

TEST(FileApi, CopyOverwritesAndKeepsTheWriteTime) {
    TempDir tmp;
    fstest::writeBytes(tmp.at("src"), "new content");
    // The old target is longer than the source, so a copy that failed to truncate would leave its
    // tail behind.
    fstest::writeBytes(tmp.at("dst"), "old content that is longer");
    const timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
    // The source is dated back, so a target that merely got the current time would fail the check.
    utimensat(AT_FDCWD, tmp.at("src").c_str(), times, 0);
    EXPECT_TRUE(plat::copyFile(tmp.win("src").c_str(), tmp.win("dst").c_str(), false));
    EXPECT_EQ(fstest::readBytes(tmp.at("dst")), "new content");
    struct stat st;
    stat(tmp.at("dst").c_str(), &st);
    EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
    // The last argument forbids overwriting an existing target, hence 80.
    EXPECT_FALSE(plat::copyFile(tmp.win("src").c_str(), tmp.win("dst").c_str(), true));
    EXPECT_EQ(plat::getLastError(), 80u);
    // Onto itself: refused before the target is truncated.
    EXPECT_FALSE(plat::copyFile(tmp.win("src").c_str(), tmp.win("SRC").c_str(), false));
    EXPECT_EQ(plat::getLastError(), 32u);
    EXPECT_EQ(fstest::readBytes(tmp.at("src")), "new content");
    EXPECT_FALSE(plat::copyFile(tmp.win("none").c_str(), tmp.win("x").c_str(), false));
    EXPECT_EQ(plat::getLastError(), 2u);
    EXPECT_FALSE(fstest::exists(tmp.at("x")));
}

// A FIFO in a file's place has no peer: neither an open nor a copy may wait
// for one.
TEST(FileApi, FifoWithoutPeerNeverBlocks) {
    TempDir tmp;
    ASSERT_EQ(mkfifo(tmp.at("pipe").c_str(), 0644), 0);
    const std::string pipe = tmp.win("pipe");
    const std::string copy = tmp.win("copy");
    // Runs in a child process because a blocked open would hang the whole suite; alarm(10) kills
    // the child instead. Each failed step sets its own bit in the exit code, so 6 would mean the
    // read and the write open. A reading open must succeed and see an immediate end of file, a
    // writing one must fail, and the copy must return true.
    EXPECT_EXIT(
        {
            alarm(10);
            int bad = 0;
            plat::File* r = openRead(pipe);
            if (!r) bad |= 1;
            char buf[4];
            uint32_t done = 9;
            if (r && (!plat::readFile(r, buf, sizeof buf, &done) || done != 0)) bad |= 2;
            if (r) plat::closeFile(r);
            plat::File* w = plat::createFile(pipe.c_str(), plat::kGenericWrite, plat::kShareNone, plat::kOpenExisting, 0);
            if (w) {
                bad |= 4;
                plat::closeFile(w);
            }
            if (!plat::copyFile(pipe.c_str(), copy.c_str(), false)) bad |= 8;
            std::error_code ec;
            std::filesystem::remove_all(tmp.path(), ec);   // the child runs no destructors
            std::exit(bad);
        },
        testing::ExitedWithCode(0), "");
}

TEST(FileApi, MoveNeverReplaces) {
    TempDir tmp;
    fstest::writeBytes(tmp.at("a"), "A");
    fstest::writeBytes(tmp.at("b"), "B");
    EXPECT_FALSE(plat::moveFile(tmp.win("a").c_str(), tmp.win("b").c_str()));
    // 183 is the Windows code for a target that already exists; both files must be untouched after
    // it.
    EXPECT_EQ(plat::getLastError(), 183u);
    EXPECT_EQ(fstest::readBytes(tmp.at("a")), "A");
    EXPECT_EQ(fstest::readBytes(tmp.at("b")), "B");
    EXPECT_TRUE(plat::moveFile(tmp.win("a").c_str(), tmp.win("c").c_str()));
    EXPECT_FALSE(fstest::exists(tmp.at("a")));
    EXPECT_EQ(fstest::readBytes(tmp.at("c")), "A");
    // The earlier move took a away, so now the source is missing, code 2; a missing target folder
    // gives 3 below.
    EXPECT_FALSE(plat::moveFile(tmp.win("a").c_str(), tmp.win("d").c_str()));
    EXPECT_EQ(plat::getLastError(), 2u);
    EXPECT_FALSE(plat::moveFile(tmp.win("c").c_str(), tmp.win("nodir\\d").c_str()));
    EXPECT_EQ(plat::getLastError(), 3u);
}

TEST(FileApi, MoveWithReplaceTakesTheTargetsPlaceInOneStep) {
    TempDir tmp;
    fstest::writeBytes(tmp.at("new"), "new");
    fstest::writeBytes(tmp.at("old"), "old");
    const uint32_t flags = plat::kMoveFileReplaceExisting | plat::kMoveFileWriteThrough;
    EXPECT_TRUE(plat::moveFileEx(tmp.win("new").c_str(), tmp.win("old").c_str(), flags));
    EXPECT_EQ(fstest::readBytes(tmp.at("old")), "new");
    EXPECT_FALSE(fstest::exists(tmp.at("new")));
    // No target yet; written through alone.
    fstest::writeBytes(tmp.at("a"), "A");
    EXPECT_TRUE(plat::moveFileEx(tmp.win("a").c_str(), tmp.win("b").c_str(), plat::kMoveFileWriteThrough));
    EXPECT_EQ(fstest::readBytes(tmp.at("b")), "A");
    // Without the flag it never replaces; a folder is never replaced.
    fstest::writeBytes(tmp.at("c"), "C");
    EXPECT_FALSE(plat::moveFileEx(tmp.win("c").c_str(), tmp.win("b").c_str(), 0));
    EXPECT_EQ(plat::getLastError(), 183u);
    std::filesystem::create_directories(tmp.at("dir"));
    // Even with the replace flag a folder as target is refused, with 5 rather than 183.
    EXPECT_FALSE(plat::moveFileEx(tmp.win("c").c_str(), tmp.win("dir").c_str(), flags));
    EXPECT_EQ(plat::getLastError(), 5u);
    EXPECT_FALSE(plat::moveFileEx(tmp.win("none").c_str(), tmp.win("b").c_str(), flags));
    EXPECT_EQ(plat::getLastError(), 2u);
    // After the three refused moves both files must still hold their own content.
    EXPECT_EQ(fstest::readBytes(tmp.at("b")), "A");
    EXPECT_EQ(fstest::readBytes(tmp.at("c")), "C");
}

TEST(FileApi, DriveTypesFollowTheDriveFoldersAndTheRemovableList) {
    TempDir tmp;
    std::filesystem::create_directories(tmp.at("e"));
    std::filesystem::create_directories(tmp.at("f"));
    fstest::ScopedEnv e("QD7_DRIVE_E", tmp.at("e").c_str());
    fstest::ScopedEnv f("QD7_DRIVE_F", tmp.at("f").c_str());
    // G is listed as removable below, yet its folder does not exist, and the missing root takes
    // precedence over the list.
    fstest::ScopedEnv g("QD7_DRIVE_G", tmp.at("g").c_str());   // no folder
    // The letters are given in mixed case, and E must be recognised all the same.
    fstest::ScopedEnv list("QD7_REMOVABLE", "e,G");
    const struct {
        const char* root;
        uint32_t type;
    } cases[] = {
        {"E:\\", plat::kDriveRemovable}, {"e:\\", plat::kDriveRemovable}, {"E:", plat::kDriveRemovable},
        {"F:\\", plat::kDriveFixed},     {"G:\\", plat::kDriveNoRootDir}, {"z:\\", plat::kDriveFixed},
        {"E:\\QD7", plat::kDriveNoRootDir}, {"E", plat::kDriveNoRootDir},  {"1:\\", plat::kDriveNoRootDir},
        {"", plat::kDriveNoRootDir},
    };
    // Only a root counts: a letter with a colon, with or without the backslash. A longer path, a
    // bare letter, a digit or an empty string has no root directory. Drive z is fixed without any
    // setting made here.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        EXPECT_EQ(plat::getDriveType(c.root), c.type);
    }
    EXPECT_EQ(plat::getDriveType(nullptr), plat::kDriveNoRootDir);
    fstest::ScopedEnv none("QD7_REMOVABLE", nullptr);
    // With the list gone, the same drive is an ordinary fixed one.
    EXPECT_EQ(plat::getDriveType("E:\\"), plat::kDriveFixed);
}

TEST(FileApi, DeleteAndCreateDirectory) {
    TempDir tmp;
    fstest::writeBytes(tmp.at("f"), "f");
    // The file was created as f: deletion finds it whatever the case.
    EXPECT_TRUE(plat::deleteFile(tmp.win("F").c_str()));
    EXPECT_FALSE(fstest::exists(tmp.at("f")));
    EXPECT_FALSE(plat::deleteFile(tmp.win("f").c_str()));
    EXPECT_EQ(plat::getLastError(), 2u);

    // The second byte of this character is 0x5C, the same as a backslash. Path handling that
    // splits byte by byte would cut the name in two.
    const std::string hyo = tmp.win("\x95\x5c");   // 表
    EXPECT_TRUE(plat::createDirectory(hyo.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(tmp.at("\x95\x5c")));
    EXPECT_FALSE(plat::createDirectory(hyo.c_str()));
    EXPECT_EQ(plat::getLastError(), 183u);
    // Deleting a folder as if it were a file is refused with 5, access denied.
    EXPECT_FALSE(plat::deleteFile(hyo.c_str()));
    EXPECT_EQ(plat::getLastError(), 5u);
    EXPECT_FALSE(plat::createDirectory(tmp.win("no\\dir").c_str()));
    EXPECT_EQ(plat::getLastError(), 3u);
    EXPECT_FALSE(plat::createDirectory("z:\\"));
    // The drive is mapped to a folder that was never made, and creating the drive's root must not
    // bring it into being.
    fstest::ScopedEnv drive("QD7_DRIVE_Q", tmp.at("q").c_str());
    EXPECT_FALSE(plat::createDirectory("q:\\")) << "a missing drive is not made";
    EXPECT_EQ(plat::getLastError(), 3u);
    EXPECT_FALSE(fstest::exists(tmp.at("q")));
}

TEST(FileApi, CurrentDirectoryReadsAsDriveZ) {
    TempDir tmp;
    // Declared after tmp and therefore destroyed before it, so the working directory is restored
    // before the temporary folder goes.
    fstest::ScopedCwd restore;
    std::filesystem::create_directory(tmp.at("\x95\x5c"));
    ASSERT_TRUE(plat::setCurrentDirectory(tmp.win("\x95\x5c").c_str()));
    char buf[plat::kMaxPosixPath];
    const uint32_t n = plat::getCurrentDirectory(buf, sizeof buf);
    EXPECT_EQ(std::string(buf), tmp.win("\x95\x5c"));
    EXPECT_EQ(n, std::string(buf).size());
    char small[4];
    // When the path fits, the result is its length without the terminator; when it does not, it is
    // the room needed including it, hence n + 1.
    EXPECT_EQ(plat::getCurrentDirectory(small, sizeof small), n + 1) << "the size needed";
    fstest::writeBytes(tmp.at("\x95\x5c/rel.txt"), "r");
    plat::File* f = openRead("rel.txt");
    EXPECT_NE(f, nullptr) << "relative paths start at the current directory";
    if (f) plat::closeFile(f);
    EXPECT_FALSE(plat::setCurrentDirectory(tmp.win("none").c_str()));
    EXPECT_EQ(plat::getLastError(), 2u);
}

TEST(FileApi, SectorSizeOfAVolume) {
    TempDir tmp;
    uint32_t bytes = 0;
    EXPECT_TRUE(plat::getDiskSectorSize(tmp.win().c_str(), &bytes));
    EXPECT_EQ(bytes, 512u);
    EXPECT_FALSE(plat::getDiskSectorSize(tmp.win("none").c_str(), &bytes));
    // Replaces the reported size for the calls that follow; another special value makes the query
    // itself fail.
    plat::setSectorSizeForTest(4096);
    EXPECT_TRUE(plat::getDiskSectorSize(tmp.win().c_str(), &bytes));
    EXPECT_EQ(bytes, 4096u);
    plat::setSectorSizeForTest(plat::kSectorQueryFails);
    EXPECT_FALSE(plat::getDiskSectorSize(tmp.win().c_str(), &bytes));
    // The override outlasts this test's objects, so it is reset by hand to keep it from reaching
    // later tests in the process.
    plat::setSectorSizeForTest(0);
}

} // namespace
