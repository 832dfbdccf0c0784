// Test entry: death tests re-run the binary (thread-safe style), since the
// code under test starts threads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// With QD7_TEST_CPU_LOG set, each run appends its processor seconds and
// its tests' filter and how many ran (none when it only listed them) to
// that file: where the suite's time goes, whatever the load.
void logProcessorTime(const char* path) {
    rusage self{}, kids{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &kids);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    const double cpu = seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(kids.ru_utime) + seconds(kids.ru_stime);
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%.3f %s %d\n", cpu, GTEST_FLAG_GET(filter).c_str(),
                     GTEST_FLAG_GET(list_tests) ? 0 : testing::UnitTest::GetInstance()->test_to_run_count());
        std::fclose(f);
    }
}

// The run's temporary folders, and those of every process it starts (death
// tests' children, forked lives that are killed), lie in one folder of the
// run's own, removed when the run ends: a process that ends without its
// destructors leaves nothing behind. A started process finds the variable
// set and uses the folder as it is.
class RunFolder {
public:
    RunFolder() {
        if (std::getenv("QD7_TEST_RUN_FOLDER")) return;
        const char* base = std::getenv("TMPDIR");
        std::string t = std::string(base && *base ? base : "/tmp") + "/qd7run-XXXXXX";
        if (!mkdtemp(t.data())) return;   // the tests then use TMPDIR as before
        chmod(t.c_str(), 01777);          // as /tmp: a child that drops its rights writes here too
        mPath = t;
        mOwner = getpid();
        setenv("QD7_TEST_RUN_FOLDER", t.c_str(), 1);
        setenv("TMPDIR", t.c_str(), 1);
    }
    ~RunFolder() {
        if (mPath.empty() || getpid() != mOwner) return;   // a forked copy leaves it to the run
        std::error_code ec;
        std::filesystem::remove_all(mPath, ec);
    }

private:
    std::string mPath;
    pid_t mOwner = 0;
};

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int rc = 0;
    {
        const RunFolder folder;
        rc = RUN_ALL_TESTS();
    }
    if (const char* log = std::getenv("QD7_TEST_CPU_LOG"); log && *log) logProcessorTime(log);
    return rc;
}
