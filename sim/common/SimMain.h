// What the peer programs share: the stop signal, the options and their
// output.
#pragma once
#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

// A whole decimal number within [low, high]; false (out untouched) otherwise.
inline bool number(const std::string& text, long low, long high, long* out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != 0 || v < low || v > high) return false;
    *out = v;
    return true;
}

// A program's output when it runs beside others (make run): every line goes
// to its log, or to stdout without one; console lines, the few a person
// watching the cabinet wants, also go to stdout behind the time of day.
class Output {
public:
    ~Output() {
        if (mLog) std::fclose(mLog);
    }
    bool openLog(const std::string& path) {
        mLog = std::fopen(path.c_str(), "w");
        return mLog != nullptr;
    }
    bool hasLog() const { return mLog != nullptr; }

    __attribute__((format(printf, 2, 3))) void log(const char* format, ...) {
        va_list a;
        va_start(a, format);
        write(mLog ? mLog : stdout, "", format, a);
        va_end(a);
    }
    __attribute__((format(printf, 2, 3))) void console(const char* format, ...) {
        va_list a, b;
        va_start(a, format);
        va_copy(b, a);
        if (mLog) write(mLog, "", format, b);
        write(stdout, clock().c_str(), format, a);
        va_end(b);
        va_end(a);
    }
    // "12:03:04  ": the prefix of the console lines of every program.
    static std::string clock() {
        const std::time_t now = std::time(nullptr);
        std::tm t{};
        localtime_r(&now, &t);
        char text[16];
        std::strftime(text, sizeof text, "%H:%M:%S  ", &t);
        return text;
    }

private:
    static void write(std::FILE* f, const char* prefix, const char* format, va_list a) {
        std::fputs(prefix, f);
        std::vfprintf(f, format, a);
        std::fputc('\n', f);
        std::fflush(f);
    }
    std::FILE* mLog = nullptr;
};

} // namespace sim
