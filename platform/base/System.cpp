/*
 * Answers questions about the process and its surroundings: processors, environment settings,
 * starting directory and command line, and ends or parks it. The directory and the command line
 * are each captured once in a function-local static and served from that buffer afterwards.
 * Setting paths are built on the captured directory, so a later change of the current directory
 * does not move them.
 */
#include "platform/base/System.h"

#include "platform/base/TestClock.h"

#include <atomic>
#include <cpuid.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <unistd.h>

namespace plat {

static std::atomic<uint32_t> gProcessorOverride{0};

// The processors this process may run on: a taskset's, not the machine's,
// so that threads sized from the count do not crowd fewer processors.
uint32_t processorCount() {
    // Zero means no override, so the real count is looked up on each call.
    const uint32_t o = gProcessorOverride.load();
    if (o) return o;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<uint32_t>(CPU_COUNT(&set));
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<uint32_t>(n) : 1u;
}

void setProcessorCountForTest(uint32_t n) { gProcessorOverride.store(n); }

bool readProcessorId(uint32_t leaf, uint32_t subleaf, ProcessorId* out) {
    *out = {};
    // The top bit picks the range whose highest leaf is asked for: 0x80000002 is checked against
    // the maximum reported for 0x80000000, and leaf 7 against that for 0.
    const uint32_t highest = __get_cpuid_max(leaf & 0x80000000u, nullptr);
    if (leaf > highest) return false;
    __cpuid_count(leaf, subleaf, out->eax, out->ebx, out->ecx, out->edx);
    return true;
}

const char* getSetting(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

namespace {
struct StartDir {
    char path[4096];
    StartDir() {
        if (!getcwd(path, sizeof path)) std::strcpy(path, "/");
        const size_t n = std::strlen(path);
        // The root directory keeps its slash, as it is the whole path.
        if (n > 1 && path[n - 1] == '/') path[n - 1] = 0;
    }
};
StartDir& startDir() {
    static StartDir d;
    return d;
}
// Taken at load, before anything can change the current directory.
[[maybe_unused]] const char* gStartDirAtLoad = startDir().path;
} // namespace

const char* startDirectory() { return startDir().path; }

bool resolveSettingPath(const char* name, const char* defaultValue, char* out, size_t outSize) {
    const char* v = getSetting(name);
    if (!v) v = defaultValue;
    if (!v) v = "";
    int n;
    if (v[0] == '/') n = std::snprintf(out, outSize, "%s", v);
    else n = std::snprintf(out, outSize, "%s/%s", startDirectory(), v);
    // snprintf returns the length the full text needs without its terminator, so a result equal to
    // outSize is already cut: 16 characters need a buffer of 17.
    return n >= 0 && static_cast<size_t>(n) < outSize;
}

namespace {
// The process's arguments as one line, the program first, blank-separated.
struct CommandLine {
    char text[8192] = {};
    CommandLine() {
        FILE* f = std::fopen("/proc/self/cmdline", "rb");
        if (!f) return;
        const size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        // The kernel ends each argument with a zero byte, so "prog", "-a" arrives as two strings
        // and becomes "prog -a" once the last blank is trimmed. Blanks inside an argument can't be
        // told from separators afterwards.
        for (size_t i = 0; i < n; ++i)
            if (text[i] == 0) text[i] = ' ';
        size_t end = n;
        while (end > 0 && text[end - 1] == ' ') --end;
        text[end] = 0;
    }
};
CommandLine& commandLine() {
    static CommandLine c;
    return c;
}
} // namespace

const char* getCommandLine() { return commandLine().text; }

void setCommandLineForTest(const char* text) {
    CommandLine& c = commandLine();
    std::snprintf(c.text, sizeof c.text, "%s", text ? text : "");
}

void writeStderr(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

void exitProcess(int code) {
    // _exit runs no exit handlers or static destructors and flushes no stdio buffers, so the
    // output is flushed by hand first.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

void parkForever() {
    // pause returns after a handled signal, hence the loop.
    for (;;) pause();
}

} // namespace plat
