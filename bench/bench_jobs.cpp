// Job-run latency of the main system beside a plain thread pool, and the
// pacing jitter of frames at 30 per second.
#include "engine/app/sMain.h"
#include "platform/base/System.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <time.h>
#include <vector>

namespace {

// Both pools run this same small job, so the timings differ by how jobs are handed out. Relaxed
// order is enough, as nothing else is published through the counter.
std::atomic<uint64_t> gSink{0};
void trivialJob(void*) { gSink.fetch_add(1, std::memory_order_relaxed); }

// The reference: workers sleeping on one condition variable, jobs claimed
// by an atomic counter, the caller taking part.
class PlainPool {
public:
    // Starts one worker fewer than asked, because the caller of run takes jobs too: 16 gives 15
    // threads. With 1 there are no workers, busy stays 0 and run does all the jobs itself.
    explicit PlainPool(unsigned threads) {
        for (unsigned i = 1; i < threads; ++i) workers.emplace_back([this] { loop(); });
    }
    ~PlainPool() {
        {
            std::lock_guard<std::mutex> l(m);
            quit = true;
            // The workers' wait looks only at generation, so without this step quit would never be
            // noticed and join would hang.
            ++generation;
        }
        cv.notify_all();
        for (auto& t : workers) t.join();
    }
    // Takes one caller at a time. count and next may be written before the lock because the
    // previous run returned only after every worker had checked out; the generation step under the
    // mutex then makes them visible to the workers.
    void run(unsigned jobs) {
        count = jobs;
        next = 0;
        {
            std::lock_guard<std::mutex> l(m);
            // Counts workers, not jobs: each one must wake and check out for this generation, even
            // if it finds no job left.
            busy = static_cast<unsigned>(workers.size());
            ++generation;
        }
        cv.notify_all();
        work();
        std::unique_lock<std::mutex> l(m);
        doneCv.wait(l, [this] { return busy == 0; });
    }

private:
    void work() {
        for (;;) {
            // Each thread ends on one claim past the end, so 16 jobs on 4 threads leave next at
            // 20; the next run sets it back to 0.
            const unsigned c = next.fetch_add(1);
            if (c >= count) break;
            trivialJob(nullptr);
        }
    }
    void loop() {
        // The last generation this worker handled. A worker that was not yet waiting when the
        // notify came still sees the difference and does not sleep through a run.
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> l(m);
                cv.wait(l, [&] { return generation != seen; });
                seen = generation;
                if (quit) return;
            }
            work();
            std::lock_guard<std::mutex> l(m);
            // The caller tests busy under the same mutex, so a notify sent before it waits loses
            // nothing.
            if (--busy == 0) doneCv.notify_one();
        }
    }
    std::vector<std::thread> workers;
    std::mutex m;
    std::condition_variable cv, doneCv;
    uint64_t generation = 0;
    unsigned busy = 0;
    bool quit = false;
    std::atomic<unsigned> next{0};
    unsigned count = 0;
};

unsigned threadCount() { return std::min(16u, plat::processorCount()); }

sMain* mainSystem() {
    static sMain* m = [] {
        auto* s = new sMain;
        s->setJobThreadNum(threadCount());
        s->update();
        return s;
    }();
    return m;
}

void BM_RunJobs(benchmark::State& state) {
    sMain* m = mainSystem();
    const auto jobs = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        // Queueing is timed too: 4096 jobs mean 4096 addJob calls, where the plain pool only
        // stores a count.
        for (uint32_t i = 0; i < jobs; ++i) m->addJob(nullptr, &trivialJob);
        m->runJobs(sMain::JOB_PLAIN);
    }
}

void BM_PlainPool(benchmark::State& state) {
    // Static, so its threads start once and not again for each argument or repeated call.
    static PlainPool pool(threadCount());
    const auto jobs = static_cast<unsigned>(state.range(0));
    for (auto _ : state) pool.run(jobs);
}

BENCHMARK(BM_RunJobs)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096)->UseRealTime();
BENCHMARK(BM_PlainPool)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096)->UseRealTime();

double nowSeconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Frame intervals of the paced frame at 30 per second, 300 frames.
void pacingJitter() {
    sMain* m = mainSystem();
    m->mFps = 30.0f;
    m->setFrameWait(true);
    m->update();
    std::vector<double> intervals;
    double last = nowSeconds();
    for (int i = 0; i < 300; ++i) {
        m->update();
        const double t = nowSeconds();
        intervals.push_back(t - last);
        last = t;
    }
    double mean = 0;
    for (double v : intervals) mean += v;
    mean /= double(intervals.size());
    double var = 0;
    for (double v : intervals) var += (v - mean) * (v - mean);
    const double sd = std::sqrt(var / double(intervals.size()));
    std::printf("pacing at 30 fps over 300 frames: mean interval %.3f ms (target %.3f), standard deviation %.3f ms, "
                "max %.3f ms\n",
                mean * 1e3, 1e3 / 30.0, sd * 1e3, *std::max_element(intervals.begin(), intervals.end()) * 1e3);
}

// Side by side in one table: microseconds per run and the ratio.
void jobTable() {
    sMain* m = mainSystem();
    static PlainPool pool(threadCount());
    std::printf("%8s %14s %14s %8s\n", "jobs", "runJobs us", "plain pool us", "ratio");
    for (uint32_t jobs : {16u, 64u, 256u, 1024u, 4096u}) {
        // Fewer runs for the large counts keep the table short.
        const int runs = jobs >= 1024 ? 1000 : 5000;
        double t0 = nowSeconds();
        for (int r = 0; r < runs; ++r) {
            for (uint32_t i = 0; i < jobs; ++i) m->addJob(nullptr, &trivialJob);
            m->runJobs(sMain::JOB_PLAIN);
        }
        // Seconds over all runs become microseconds per run: 0.05 s over 5000 runs is 10 us. A
        // ratio above 1 means runJobs took longer.
        const double ours = (nowSeconds() - t0) / runs * 1e6;
        t0 = nowSeconds();
        for (int r = 0; r < runs; ++r) pool.run(jobs);
        const double plain = (nowSeconds() - t0) / runs * 1e6;
        std::printf("%8u %14.2f %14.2f %8.3f\n", jobs, ours, plain, ours / plain);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::printf("processors: %u, job threads taking part: %u\n", plat::processorCount(), threadCount());
    benchmark::RunSpecifiedBenchmarks();
    jobTable();
    pacingJitter();
    return 0;
}
