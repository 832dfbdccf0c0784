// A run forked at a frame: the copy holds the very state of the run that
// far and plays on from there, while the run goes on without replaying the
// frames before it.
#pragma once
#include "platform/audio/Trace.h"

#include <cstddef>
#include <cstdio>
#include <dirent.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace runcopy {

// The names of this process's threads.
inline std::vector<std::string> threadNames() {
    std::vector<std::string> names;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            char name[64] = {};
            const std::string path = std::string("/proc/self/task/") + e->d_name + "/comm";
            if (FILE* f = std::fopen(path.c_str(), "r")) {
                if (!std::fgets(name, sizeof name, f)) name[0] = 0;
                std::fclose(f);
            }
            names.emplace_back(name);
        }
        closedir(d);
    }
    return names;
}

// The sound engine of the lotteries made while it lives mixes nothing by
// itself (nothing here listens): without its mixing thread such a run has
// one thread, and can be copied.
struct SteppedSound {
    bool was = plat::audio::isStepped();
    SteppedSound() { plat::audio::setStepped(true); }
    ~SteppedSound() { plat::audio::setStepped(was); }
    SteppedSound(const SteppedSound&) = delete;
    SteppedSound& operator=(const SteppedSound&) = delete;
};

// Runs check in a copy of this process and waits for it: a cut test
// forks its run at each frame it cuts, and the copy, which holds the very
// state of a run that long, is killed and restarted there and plays the
// cut out, while the run goes on to its next cut without replaying the
// frames before it. The copy prints its failures as it finds them and
// ends with whether it found any. A copy takes only the calling thread,
// so the run must have no other but the `parked` ones: threads that wait
// all the copy's life for work it never gives them, as a renderer's
// thread does with no frame kicked.
inline void inCopy(const std::function<void()>& check, const std::string& what, size_t parked = 0) {
    const std::vector<std::string> threads = threadNames();
    ASSERT_EQ(threads.size(), 1 + parked) << "a copy of a threaded run would miss its threads: "
                                          << testing::PrintToString(threads);
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const testing::TestResult* r = testing::UnitTest::GetInstance()->current_test_info()->result();
        auto failures = [r] {
            int n = 0;
            for (int i = 0; i < r->total_part_count(); ++i) n += r->GetTestPartResult(i).failed() ? 1 : 0;
            return n;
        };
        const int before = failures();
        check();
        const bool failed = failures() > before;
        std::fflush(nullptr);
        _exit(failed ? 1 : 0);   // no destructors, no leak check: the run has them
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << " failed (its messages above), status " << status;
}

} // namespace runcopy
