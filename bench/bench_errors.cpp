// An error burst: four stations and the centre raise and clear errors every
// frame for 300 frames, and the message log saves and flushes the frame's
// records each frame. The save of a frame is timed and set beside the same
// bytes written at the same places with write() and one fdatasync, in the
// same run on the same file system, and beside the 33.3 ms frame.
#include "bench/BenchSupport.h"
#include "engine/app/sUnit.h"
#include "game/cabinet/cQdUnitCenterManager.h"
#include "game/cabinet/cQdUnitError.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/hardware/cQdUnitIo.h"
#include "game/hardware/cQdUnitQuorv2IO.h"
#include "game/shell/cHvtUnitMessageLog.h"
#include "game/shell/cQdSysSystem.h"
#include "sim/cabinet/StationCabinet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFrames = 300;
constexpr uint32_t kHeaderSize = 33;
constexpr uint32_t kRecordSize = 52;
std::string gDir;
std::vector<double> gOurs, gReference;   // microseconds per frame
uint32_t gRecordsPerFrame = 0;

double nowUs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

void BM_ErrorBurstSave(benchmark::State& state) {
    setenv("QD7_DRIVE_D", gDir.c_str(), 1);
    setenv("QD7_COM1", (gDir + "/no-line").c_str(), 1);
    for (auto _ : state) {
        std::remove((gDir + "/qd7/messagelog.dat").c_str());
        sUnit units(32, 32);
        cQdSysSystem sys;
        sys.mpBackup = new cQdUnitBackup;
        cQdUnitBackup::resetImage(sys.mpBackup->mpImage);
        sys.mpBackup->deserializeRecords();
        // The log is saved here, not on its line, so that its save alone is timed.
        sys.mpMessageLog = new cHvtUnitMessageLog(cHvtUnitMessageLog::kDefaultPath);
        sys.mpMessageLog->start();
        sim::createAccountingUnits(sys, false);
        auto step = [&] {
            units.update();
            units.sync();
            units.moveAfter();
        };
        step();
        step();
        for (int f = 0; f < kFrames; ++f) {
            for (uint32_t s = 0; s < 4; ++s) {
                cQdUnitSatelliteManager* m = sys.mpSatelliteManager[s];
                m->raiseError(int32_t(2101 + s), f & 1);
                if (m->mErrorUnit) m->mErrorUnit->clear(2101 + s, uint32_t((f + 1) & 1));
            }
            // The board is silent: each cancel lets the centre raise 7201 again.
            sys.mpCenterManager->cancelCentreError(2, cQdUnitCenterManager::ERROR_LINK);
            step();
            const uint32_t pending = sys.mpMessageLog->mPendingRecords.getLength();
            const double t0 = nowUs();
            sys.mpMessageLog->save();
            gOurs.push_back(nowUs() - t0);
            gRecordsPerFrame = std::max(gRecordsPerFrame, pending);
        }
    }
}

// The same bytes at the same places: the records after the last, the
// count and the newest time in the header, then one fdatasync.
void BM_WriteFdatasync(benchmark::State& state) {
    const std::string path = gDir + "/reference.dat";
    const uint32_t records = gRecordsPerFrame ? gRecordsPerFrame : 5;
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            state.SkipWithError("no file");
            return;
        }
        uint8_t header[kHeaderSize] = {};
        std::memcpy(header, "HVT-LOGv004", 11);
        benchmark::DoNotOptimize(write(fd, header, sizeof header));
        fdatasync(fd);
        std::vector<uint8_t> block(records * kRecordSize);
        uint32_t count = 0;
        int64_t t = 1767225600;
        for (int f = 0; f < kFrames; ++f) {
            for (uint32_t i = 0; i < records; ++i) {
                block[i * kRecordSize] = uint8_t(20 + (i & 3));
                std::memcpy(&block[i * kRecordSize + 4], &++t, 8);
            }
            const double t0 = nowUs();
            lseek(fd, off_t(kHeaderSize + count * kRecordSize), SEEK_SET);
            benchmark::DoNotOptimize(write(fd, block.data(), block.size()));
            count += records;
            lseek(fd, 11, SEEK_SET);
            benchmark::DoNotOptimize(write(fd, &count, 4));
            lseek(fd, 24, SEEK_SET);
            benchmark::DoNotOptimize(write(fd, &t, 8));
            fdatasync(fd);
            gReference.push_back(nowUs() - t0);
        }
        close(fd);
    }
    std::remove(path.c_str());
}

BENCHMARK(BM_ErrorBurstSave)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteFdatasync)->Iterations(5)->Unit(benchmark::kMillisecond);

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

} // namespace

int main(int argc, char** argv) {
    gDir = bench::makeTempFolder();
    if (gDir.empty()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("processors: %u\n", std::thread::hardware_concurrency());
    const double frameUs = 1e6 / 30.0;
    const double o50 = percentile(gOurs, 0.50), o99 = percentile(gOurs, 0.99);
    const double r50 = percentile(gReference, 0.50), r99 = percentile(gReference, 0.99);
    std::printf("error burst, %u records a frame, %zu frames: message log save p50 %.1f us, p99 %.1f us\n",
                gRecordsPerFrame, gOurs.size(), o50, o99);
    std::printf("write() + fdatasync of the same bytes: p50 %.1f us, p99 %.1f us; ratio p50 %.2fx, p99 %.2fx\n", r50, r99,
                r50 > 0 ? o50 / r50 : 0.0, r99 > 0 ? o99 / r99 : 0.0);
    std::printf("save p99 is %.2f %% of the 33.3 ms frame (aim below 10 %%)\n", 100.0 * o99 / frameUs);
    benchmark::Shutdown();
    std::system(("rm -rf " + gDir).c_str());
    return 0;
}
