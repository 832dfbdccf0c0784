// What the peer programs share: the stop signal and the options.
#pragma once
#include <atomic>
#include <csignal>
#include <cstring>
#include <string>

namespace sim {

inline std::atomic<bool> gStop{false};

inline void installStopSignals() {
    struct sigaction sa {};
    sa.sa_handler = [](int) { gStop = true; };
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

// "--name value" or "--name=value"; advances i past what it took.
inline bool option(int argc, char** argv, int& i, const char* name, std::string* value) {
    const size_t n = std::strlen(name);
    if (std::strncmp(argv[i], name, n) != 0) return false;
    if (argv[i][n] == '=') {
        *value = argv[i] + n + 1;
        return true;
    }
    if (argv[i][n] != 0 || i + 1 >= argc) return false;
    *value = argv[++i];
    return true;
}

} // namespace sim
