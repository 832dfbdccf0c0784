// A virtual X server for one test, on a display number it picks itself
// (-displayfd), ended with the object. Without Xvfb installed the test skips.
#pragma once
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

class Xvfb {
public:
    // Empty when Xvfb is not installed or did not come up.
    static std::string program() {
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        size_t at = 0;
        while (at <= dirs.size()) {
            const size_t end = dirs.find(':', at);
            const std::string dir = dirs.substr(at, end == std::string::npos ? std::string::npos : end - at);
            const std::string candidate = (dir.empty() ? "." : dir) + "/Xvfb";
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return {};
    }

    // `withoutShm`: a server that offers no shared-memory images.
    explicit Xvfb(const char* screen = "1920x1080x24", bool withoutShm = false) {
        const std::string exe = program();
        if (exe.empty()) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        mPid = fork();
        if (mPid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            if (withoutShm)
                execl(exe.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                      "-noreset", "-extension", "MIT-SHM", static_cast<char*>(nullptr));
            else
                execl(exe.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                      "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its number once it accepts clients.
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) mDisplay = ":" + number;
    }
    ~Xvfb() {
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            int status;
            waitpid(mPid, &status, 0);
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& display() const { return mDisplay; }
    bool up() const { return !mDisplay.empty(); }

private:
    pid_t mPid = -1;
    std::string mDisplay;
};

// Skips the test, with a message, when no virtual X server can be had.
#define QD7_NEED_XVFB(server)                                                                       \
    do {                                                                                            \
        if (Xvfb::program().empty()) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";       \
        if (!(server).up()) GTEST_FAIL() << "Xvfb is installed but did not come up";               \
    } while (0)
