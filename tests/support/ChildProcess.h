// Programs run as children by a test: bounded waits, and the lock file that
// tells when the program's signal handlers are in place.
#pragma once
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

inline std::string readFile(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Waits, with a bound, for a child to end; kills it when it does not.
inline bool waitBounded(pid_t pid, int* status, int seconds) {
    for (int i = 0;; ++i) {
        if (waitpid(pid, status, WNOHANG) == pid) return true;
        if (i >= seconds * 100) break;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, status, 0);
    return false;
}

// Waits, with a bound, until `done()` holds while the child runs: true then;
// false when the child ends first (its status in *ended, the child left for
// the caller to reap) or the bound passes.
template <class Done> bool waitWhileRunning(pid_t pid, Done done, int seconds, int* ended = nullptr) {
    for (int i = 0; i < seconds * 1000; ++i) {
        if (done()) return true;
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
            if (ended) *ended = info.si_status;
            return false;
        }
        usleep(1000);
    }
    return done();
}

// True once the lock file in the current folder names `pid`: it holds the lock then.
inline bool waitForLockHolder(pid_t pid, int seconds, const char* lockFile = "cQdSysMainRenzilDulks.lock") {
    for (int i = 0; i < seconds * 100; ++i) {
        if (std::atoi(readFile(lockFile).c_str()) == pid) return true;
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return false;   // ended; left for the caller to reap
        usleep(10000);
    }
    return false;
}
