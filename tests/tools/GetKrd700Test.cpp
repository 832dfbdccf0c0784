// The backup dump tool over the emulated card and the drive folders: its
// log line for line (written from the tool's log table), where the files
// go, and that a dump or copy that cannot be made whole keeps the one
// before it.
#include "cardlib/KrdLap/KrdLap.h"
#include "tools/GetKrd700/GetKrd700.h"

#include "tests/support/BuildFile.h"
#include "tests/support/CardFolder.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <dlfcn.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the dump tool's entry point against a folder per test, where subfolders stand for drive
// letters and a plain file holds the card's SRAM. The fixture builds a working setup. Each test
// then changes one condition, calls the tool and compares the whole log, the target's bytes and
// usually the folder listing. The tool finds its drives through environment variables, so these
// must be set before the call. One test starts the built program in a child instead, because the
// limit it needs would bind the whole test process.
extern char** environ;

namespace {

// A read of the library that fails, which the library itself never gives
// once the card is open: the tool's own calls are bound to this one.
std::atomic<bool> gFailRead{false};

} // namespace

// The name and parameters must match the library's function, since both the tool's calls and the
// forwarding pointer rely on them. With the flag clear, each call goes through unchanged.
extern "C" int32_t KRD700_Read(uint32_t offset, uint32_t length, uint32_t* destination, uint32_t width) {
    using Read = int32_t (*)(uint32_t, uint32_t, uint32_t*, uint32_t);
    // RTLD_NEXT searches only the objects loaded after this one, so the lookup finds the library's
    // function and not this wrapper, which would call itself without end. The static keeps the
    // result of the first lookup.
    static const Read real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "KRD700_Read"));
    // Returns before the destination is touched, so the caller's buffer keeps what it held and
    // only the result tells of the failure.
    if (gFailRead.load()) return 5;
    return real(offset, length, destination, width);
}

namespace {

const std::string kStart = "KRD700 Backup Data Save Tool Ver.1.00\n";

// Drive D holds the message log and the tool's own log; drive E is the removable target. Both are
// subfolders of the test's folder.
struct Dump : CardFolderTest {
    // Guards for the variables set below, held until onLeave so that the settings last for the
    // whole test.
    std::vector<std::unique_ptr<fstest::ScopedEnv>> env;

    void onCardReady() override {
        // Cleared here as well as in onLeave, because the flag is global to the process and a test
        // may end with it still set.
        gFailRead = false;
        // Every drive letter points at nothing unless a test gives it a folder.
        for (char l = 'C'; l <= 'Y'; ++l) {
            const std::string name = std::string("QD7_DRIVE_") + l;
            env.push_back(std::make_unique<fstest::ScopedEnv>(name.c_str(), (std::string(dir) + "/none").c_str()));
        }
        env.push_back(std::make_unique<fstest::ScopedEnv>("QD7_REMOVABLE", "E"));
        drive('D');
        drive('E');
        std::filesystem::create_directories(at("d/QD7"));
        std::filesystem::create_directories(at("e/QD7"));
        // 33 + 3 * 52 = 189 bytes: the 11 characters of the heading, then 178 times 'a'.
        writeFile(at("d/QD7/messagelog.dat"), messageLog('a', 33 + 3 * 52));
        writeFile(sramPath(), pattern(32768, 1));
    }
    void onLeave() override {
        gFailRead = false;
        env.clear();
    }

    std::string at(const std::string& rel) const { return std::string(dir) + "/" + rel; }
    void drive(char letter) {
        // Setting bit 0x20 makes an ASCII capital small: 'D' (0x44) gives the folder "d" (0x64).
        const std::string folder = at(std::string(1, char(letter | 0x20)));
        std::filesystem::create_directories(folder);
        // Overwrites the "/none" value, so it has to come after the loop that sets up the guards.
        // Use only letters C to Y, which have a guard.
        setenv((std::string("QD7_DRIVE_") + letter).c_str(), folder.c_str(), 1);
    }
    // Adding i >> 8 makes every 256-byte block differ from the others up to 65536 bytes, so a
    // shifted or repeated block shows. With seed 1, byte 0 is 31 and byte 256 is 32. Another seed
    // moves each byte by the same amount.
    static std::string pattern(size_t n, uint32_t seed) {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + seed * 31 + (i >> 8)) & 0xFF);
        return s;
    }
    // n is the total length and must be at least 11; a smaller one would wrap the unsigned
    // subtraction.
    static std::string messageLog(char fill, size_t n) { return "HVT-LOGv004" + std::string(n - 11, fill); }
    std::string log() const { return readFile(at("d/QD7/GetKrd700.log")); }
    // Sorted because directory iteration has no fixed order. Comparing the full list also reveals
    // a leftover temporary. A missing folder throws.
    std::vector<std::string> entries(const std::string& rel) const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(at(rel))) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// The log of a run where each step works, for a card of 32768 bytes (8000H). The root is given as
// the tool prints it, such as E:\.
std::string fullRun(const std::string& root) {
    return kStart + "found removable drive < " + root +
           " >\nopen KRD700 driver\nSRAM size = 00008000H\nKRD700 backup data read ok\n"
           "backup data file save finish\nclose KRD700 driver\ncopy log file finish\n";
}

TEST_F(Dump, TheSramAndTheMessageLogGoToTheRemovableDrive) {
    EXPECT_EQ(getKrd700Main(), 0);
    EXPECT_EQ(log(), fullRun("E:\\"));
    // The dump is the card, byte for byte: 32768 bytes.
    EXPECT_EQ(readFile(at("e/QD7/backup.dat")), readFile(sramPath()));
    EXPECT_EQ(readFile(at("e/QD7/backup.dat")).size(), 32768u);
    EXPECT_EQ(readFile(at("e/QD7/messagelog.dat")), readFile(at("d/QD7/messagelog.dat")));
    EXPECT_EQ(entries("e/QD7"), (std::vector<std::string>{"backup.dat", "messagelog.dat"}));
    // The card is closed again: the game can open it.
    ASSERT_EQ(KRD700_Open(0), 0);
    EXPECT_EQ(KRD700_Close(), 0);
}

TEST_F(Dump, NoRemovableDriveWritesOnlyTheLog) {
    const struct {
        const char* removable;
        const char* why;
    } cases[] = {{nullptr, "no letter listed"}, {"F", "a letter without a folder"}, {"", "an empty list"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fstest::ScopedEnv removable("QD7_REMOVABLE", c.removable);
        EXPECT_EQ(getKrd700Main(), 0);
        // The cases share one folder, so an exact match also shows that the log does not grow from
        // run to run. The result is 0 here as well; only the log tells the outcome.
        EXPECT_EQ(log(), kStart + "not found removable drive\n");
        EXPECT_TRUE(entries("e/QD7").empty());
        EXPECT_EQ(entries("d/QD7"), (std::vector<std::string>{"GetKrd700.log", "messagelog.dat"}));
    }
}

TEST_F(Dump, OfTwoRemovableDrivesTheFirstInLetterOrderIsTaken) {
    drive('G');
    std::filesystem::create_directories(at("g/QD7"));
    // G is listed first and E is still taken: the order of the list does not count.
    fstest::ScopedEnv removable("QD7_REMOVABLE", "G,E");
    EXPECT_EQ(getKrd700Main(), 0);
    EXPECT_EQ(log(), fullRun("E:\\"));
    EXPECT_TRUE(entries("g/QD7").empty());
    // Fixed drives before it are passed over.
    fstest::ScopedEnv onlyG("QD7_REMOVABLE", "g");
    // The small letter in the list is accepted, and the log names the drive with a capital.
    EXPECT_EQ(getKrd700Main(), 0);
    EXPECT_EQ(log(), fullRun("G:\\"));
}

TEST_F(Dump, ACardHeldOpenByAnotherProcessIsNotDumpedButTheLogIsCopied) {
    writeFile(at("e/QD7/backup.dat"), "previous dump");
    // The child reports on "ready" that it holds the card; the parent ends the hold by closing its
    // end of "release".
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child must drop its own copy of the write end, or its read below would never see the
        // end of the pipe and the parent would wait for it forever.
        close(release[1]);
        char c = KRD700_Open(0) == 0 ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1) _exit(1);
        if (read(release[0], &c, 1) < 0) _exit(1);
        _exit(0);
    }
    char c = 0;
    // Blocks until the child has tried to open the card; without this the tool could get there
    // first.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_EQ(getKrd700Main(), 0);
    // Nothing is written: the closed pipe ends the child's read with 0. It has to come before
    // waitpid, or both processes would wait for each other.
    close(release[1]);
    int status = 0;
    waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], release[0]}) close(fd);
    EXPECT_EQ(log(), kStart + "found removable drive < E:\\ >\nnot open KRD700 driver\ncopy log file finish\n");
    EXPECT_EQ(readFile(at("e/QD7/backup.dat")), "previous dump");
    EXPECT_EQ(readFile(at("e/QD7/messagelog.dat")), readFile(at("d/QD7/messagelog.dat")));
}

TEST_F(Dump, ASecondRunReplacesBothFilesAndEmptiesTheLogFirst) {
    ASSERT_EQ(getKrd700Main(), 0);
    writeFile(sramPath(), pattern(32768, 2));
    // Shorter than the first log, 33 bytes against 189, so a copy that overwrote without
    // truncating would leave 156 old bytes at its end.
    writeFile(at("d/QD7/messagelog.dat"), messageLog('b', 33));
    EXPECT_EQ(getKrd700Main(), 0);
    EXPECT_EQ(log(), fullRun("E:\\"));
    EXPECT_EQ(readFile(at("e/QD7/backup.dat")), pattern(32768, 2));
    EXPECT_EQ(readFile(at("e/QD7/messagelog.dat")), messageLog('b', 33));
    EXPECT_EQ(entries("e/QD7"), (std::vector<std::string>{"backup.dat", "messagelog.dat"}));
}

TEST_F(Dump, WithoutTheQd7FolderBothFailuresAreLoggedWithTheirPaths) {
    // The drive's own folder stays, so the drive is still found and only the writes fail.
    std::filesystem::remove_all(at("e/QD7"));
    EXPECT_EQ(getKrd700Main(), 0);
    EXPECT_EQ(log(), kStart +
                         "found removable drive < E:\\ >\nopen KRD700 driver\nSRAM size = 00008000H\n"
                         "KRD700 backup data read ok\nnot make file < E:\\QD7\\backup.dat >\nclose KRD700 driver\n"
                         "not copy log file < E:\\QD7\\messagelog.dat >\n");
    EXPECT_TRUE(entries("e").empty());
}

TEST_F(Dump, AFailedReadKeepsThePreviousDump) {
    writeFile(at("e/QD7/backup.dat"), pattern(32768, 9));
    // The card fails the read of its SRAM: the library does not open.
    plat::card::failReads(1);
    EXPECT_EQ(getKrd700Main(), 0);
    EXPECT_EQ(log(), kStart + "found removable drive < E:\\ >\nnot open KRD700 driver\ncopy log file finish\n");
    EXPECT_EQ(readFile(at("e/QD7/backup.dat")), pattern(32768, 9));
    plat::card::clearFaults();
    // The library opens and the read fails: no zeroed dump replaces the old one.
    gFailRead = true;
    EXPECT_EQ(getKrd700Main(), 0);
    // A failed read has no line of its own: the log goes from the size straight to the close, and
    // the message log is still copied.
    EXPECT_EQ(log(), kStart +
                         "found removable drive < E:\\ >\nopen KRD700 driver\nSRAM size = 00008000H\n"
                         "close KRD700 driver\ncopy log file finish\n");
    EXPECT_EQ(readFile(at("e/QD7/backup.dat")), pattern(32768, 9));
    EXPECT_EQ(entries("e/QD7"), (std::vector<std::string>{"backup.dat", "messagelog.dat"}));
}

// A run killed while writing leaves its temporaries; the next run removes
// them at its start, also when it writes neither file itself.
TEST_F(Dump, TemporariesOfAKilledRunAreRemovedAtTheNextStart) {
    writeFile(at("e/QD7/backup.dat"), pattern(32768, 9));
    writeFile(at("e/QD7/backup.dat.tmp"), "half a dump");
    writeFile(at("e/QD7/messagelog.dat.tmp"), "half a log");
    // With the read failing and the source log removed below, this run writes neither file, so
    // only the cleanup at the start can remove the temporaries.
    gFailRead = true;
    std::filesystem::remove(at("d/QD7/messagelog.dat"));
    EXPECT_EQ(getKrd700Main(), 0);
    EXPECT_EQ(entries("e/QD7"), (std::vector<std::string>{"backup.dat"}));
    EXPECT_EQ(readFile(at("e/QD7/backup.dat")), pattern(32768, 9));
    // And beside a run that writes both.
    gFailRead = false;
    writeFile(at("d/QD7/messagelog.dat"), messageLog('b', 33 + 52));
    writeFile(at("e/QD7/backup.dat.tmp"), "half a dump");
    writeFile(at("e/QD7/messagelog.dat.tmp"), "half a log");
    EXPECT_EQ(getKrd700Main(), 0);
    EXPECT_EQ(log(), fullRun("E:\\"));
    EXPECT_EQ(entries("e/QD7"), (std::vector<std::string>{"backup.dat", "messagelog.dat"}));
    EXPECT_EQ(readFile(at("e/QD7/messagelog.dat")), messageLog('b', 33 + 52));
}

TEST_F(Dump, ACardLargerThanTheBufferGivesItsFirst32768Bytes) {
    writeFile(sramPath(), pattern(65536, 3));
    ASSERT_TRUE(plat::card::setMemorySpaceSize(65536));
    EXPECT_EQ(getKrd700Main(), 0);
    EXPECT_EQ(log(), kStart +
                         "found removable drive < E:\\ >\nopen KRD700 driver\nSRAM size = 00010000H\n"
                         "KRD700 backup data read ok\nbackup data file save finish\nclose KRD700 driver\n"
                         "copy log file finish\n");
    // The halves of the pattern differ, so a dump of the wrong half would fail: with seed 3, byte
    // 0 is 93 and byte 32768 is 221.
    EXPECT_EQ(readFile(at("e/QD7/backup.dat")), pattern(65536, 3).substr(0, 32768));
    // A smaller card is dumped whole.
    writeFile(sramPath(), pattern(8192, 4));
    ASSERT_TRUE(plat::card::setMemorySpaceSize(8192));
    EXPECT_EQ(getKrd700Main(), 0);
    EXPECT_EQ(readFile(at("e/QD7/backup.dat")), pattern(8192, 4));
    EXPECT_NE(log().find("SRAM size = 00002000H\n"), std::string::npos);
}

TEST_F(Dump, ACloseThatFailsIsLogged) {
    plat::card::failCloses(true);
    EXPECT_EQ(getKrd700Main(), 0);
    // Switched off before the checks, so that no later close is made to fail.
    plat::card::failCloses(false);
    EXPECT_EQ(log(), kStart +
                         "found removable drive < E:\\ >\nopen KRD700 driver\nSRAM size = 00008000H\n"
                         "KRD700 backup data read ok\nbackup data file save finish\nnot close KRD700 driver\n"
                         "copy log file finish\n");
}

// The program itself, in a child whose files may not grow past 16 KiB: the
// 32 KiB dump and the 20 KB message log cannot be written whole.
TEST_F(Dump, AFullTargetKeepsThePreviousDumpAndCopy) {
    ASSERT_EQ(getKrd700Main(), 0);
    const std::string oldDump = readFile(at("e/QD7/backup.dat"));
    const std::string oldCopy = readFile(at("e/QD7/messagelog.dat"));
    // Both sources change after the good run, so an old file on the target can be told from a new
    // one.
    writeFile(sramPath(), pattern(32768, 5));
    writeFile(at("d/QD7/messagelog.dat"), messageLog('c', 20000));
    const std::string program = buildFile(QD7_GETKRD700_BINARY);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit limit{16384, 16384};
        signal(SIGXFSZ, SIG_IGN);   // a write past the limit then fails instead of killing
        // The limit is set in the child because a lowered hard limit cannot be raised again
        // without privilege. Exit codes 90 and 91 tell a failed setrlimit from a failed execve.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(90);
        char* argv[] = {const_cast<char*>("GetKrd700.exe"), nullptr};
        // The ignored signal and the limit both survive execve, and environ hands the drive
        // settings to the program.
        execve(program.c_str(), argv, environ);
        _exit(91);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(log(), kStart +
                         "found removable drive < E:\\ >\nopen KRD700 driver\nSRAM size = 00008000H\n"
                         "KRD700 backup data read ok\nnot make file < E:\\QD7\\backup.dat >\nclose KRD700 driver\n"
                         "not copy log file < E:\\QD7\\messagelog.dat >\n");
    EXPECT_EQ(readFile(at("e/QD7/backup.dat")), oldDump);
    EXPECT_EQ(readFile(at("e/QD7/messagelog.dat")), oldCopy);
    // The partial temporaries are gone by the end of the same run, without waiting for the next
    // start.
    EXPECT_EQ(entries("e/QD7"), (std::vector<std::string>{"backup.dat", "messagelog.dat"}));
}

TEST_F(Dump, WithoutTheLogFolderTheRunGoesOnUnlogged) {
    std::filesystem::remove(at("d/QD7/messagelog.dat"));
    std::filesystem::remove_all(at("d/QD7"));
    EXPECT_EQ(getKrd700Main(), 0);
    EXPECT_EQ(readFile(at("e/QD7/backup.dat")), readFile(sramPath()));
    EXPECT_FALSE(fstest::exists(at("d/QD7/GetKrd700.log")));
    // With no source log there is nothing to copy, and no empty file is left in its place.
    EXPECT_EQ(entries("e/QD7"), (std::vector<std::string>{"backup.dat"}));
}

} // namespace
