// The firmware sender against the simulated board's loader, in virtual
// time: every wait of the sender moves the clock and lets the loader take
// what the sender wrote and answer it, so a poll after a wait sees the
// reply, and a test of minutes of time-outs runs in milliseconds.
#pragma once
#include "content/FirmwareImage.h"
#include "platform/base/TestClock.h"
#include "platform/serial/Faults.h"
#include "sim/ioboard/IoBoardPeer.h"
#include "tools/PushRom/PushRom.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace pushrom {

inline constexpr const char* kFileVersion = "QD7-IOBOARD ROM Ver. 1.02";
inline constexpr const char* kOlderVersion = "QD7-IOBOARD ROM Ver. 1.00";

// Real time, for the bounded waits on the pseudo-terminal.
inline double realMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

class LoaderClock final : public plat::ClockSource {
public:
    LoaderClock(sim::IoBoardPeer& board, uint32_t com) : mBoard(board), mCom(com) {
        mWatch = ::open(board.path().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        mWritten0 = plat::serialBytesWritten(com);
    }
    ~LoaderClock() override {
        if (mWatch >= 0) ::close(mWatch);
    }
    uint64_t monotonicNs() override { return mNs.load(); }
    int64_t wallSeconds() override { return 1767225600 + int64_t(mNs.load() / 1000000000ull); }
    void sleepNs(uint64_t ns) override {
        mNs.fetch_add(ns ? ns : 1);
        settle();
    }
    void spinPause() override { mNs.fetch_add(100000); }
    double elapsedMs() const { return double(mNs.load() - kStart) / 1e6; }

private:
    // The loader takes every byte written so far and answers; its replies
    // are then waiting on the sender's side of the line.
    void settle() {
        const uint64_t sentBefore = mBoard.loader().stats().bytesOut;
        const double deadline = realMs() + 2000;
        while (mBoard.inLoader() &&
               mBoard.loader().stats().bytesIn < plat::serialBytesWritten(mCom) - mWritten0 && realMs() < deadline)
            mBoard.pump(1);
        mBoard.pump(0);
        const uint64_t sent = mBoard.loader().stats().bytesOut - sentBefore;
        // The terminal holds at most 4 KiB until the sender reads.
        const int want = int(sent < 4095 ? sent : 4095);
        while (want > 0 && realMs() < deadline) {
            int queued = 0;
            if (ioctl(mWatch, FIONREAD, &queued) != 0 || queued >= want) break;
            usleep(100);
        }
    }

    static constexpr uint64_t kStart = 1000000000ull;
    sim::IoBoardPeer& mBoard;
    uint32_t mCom;
    int mWatch = -1;
    uint64_t mWritten0 = 0;
    std::atomic<uint64_t> mNs{kStart};
};

// A folder of its own as the current directory, the board on COM1 in its
// loader, the trace in the folder, and the clock.
struct Rig : TempFolderTest {
    std::unique_ptr<sim::IoBoardPeer> board;
    std::unique_ptr<LoaderClock> clock;
    std::unique_ptr<plat::ScopedClock> clockGuard;
    std::vector<std::unique_ptr<fstest::ScopedEnv>> env;
    uint32_t com = 1;

    void onEnter() override {
        env.push_back(std::make_unique<fstest::ScopedEnv>("QD7_DEBUG_OUT", trace().c_str()));
        // Restored after the test.
        for (uint32_t n = 1; n <= 8; ++n)
            env.push_back(std::make_unique<fstest::ScopedEnv>(("QD7_COM" + std::to_string(n)).c_str(), nullptr));
        attachBoard(1, kOlderVersion);
    }
    void TearDown() override {
        clockGuard.reset();
        clock.reset();
        board.reset();
        env.clear();
        TempFolderTest::TearDown();
    }

    // A fresh board in its loader on COMn.
    void attachBoard(uint32_t n, const std::string& version, const std::string& flashFile = std::string()) {
        clockGuard.reset();
        clock.reset();
        board = std::make_unique<sim::IoBoardPeer>();
        ASSERT_TRUE(board->open());
        ASSERT_TRUE(board->startInLoader(version, flashFile));
        com = n;
        for (uint32_t k = 1; k <= 8; ++k) setenv(("QD7_COM" + std::to_string(k)).c_str(), "/nonexistent/qd7-no-line", 1);
        setenv(("QD7_COM" + std::to_string(n)).c_str(), board->path().c_str(), 1);
        clock = std::make_unique<LoaderClock>(*board, n);
        clockGuard = std::make_unique<plat::ScopedClock>(clock.get());
    }

    std::string trace() const { return std::string(dir) + "/trace.txt"; }

    static std::vector<uint8_t> image(size_t size, const std::string& version = kFileVersion) {
        std::vector<uint8_t> b;
        EXPECT_TRUE(content::buildFirmwareImage(size, version, &b));
        return b;
    }
    void writeImage(size_t size, const std::string& name = "qd7io.bin", const std::string& version = kFileVersion) {
        ASSERT_TRUE(content::writeFirmwareImage(std::string(dir) + "/" + name, size, version));
    }

    int run(std::vector<std::string> args = {}) {
        args.insert(args.begin(), "PushRom.exe");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        return pushRomMain(int(args.size()), argv.data());
    }

    std::vector<std::string> frames() const { return board->loader().frames(); }
    // The first line of every frame the loader took, with its command line.
    std::vector<std::string> commands() const {
        std::vector<std::string> out;
        for (const std::string& f : frames()) {
            std::string c = f.substr(0, 2);
            const size_t a = f.find("a:");
            if (a != std::string::npos) {
                const size_t cmd = f.find('\n', a) + 1;
                c += " " + f.substr(a, f.find('\n', a) - a) + " " + f.substr(cmd, 1);
            } else if (f.find("d:") != std::string::npos) {
                c += " data";
            }
            out.push_back(c);
        }
        return out;
    }
};

} // namespace pushrom
