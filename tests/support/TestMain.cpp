// Test entry: death tests re-run the binary (thread-safe style), since the
// code under test starts threads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>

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

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int rc = RUN_ALL_TESTS();
    if (const char* log = std::getenv("QD7_TEST_CPU_LOG"); log && *log) logProcessorTime(log);
    return rc;
}
