// The backup commit path of one frame as the game runs it, through the
// card unit's hand-over (stamp with the CRC-32 over 16,104 bytes, the copy
// into the transfer buffer, the post into the shadow, the writer thread's
// changed-word scan and its writes to the emulated card) against memcpy of
// the same bytes; our CRC-32 against zlib's crc32 on the same buffer; and
// the latency from a commit to "this image is on the card", in frames.
#include "bench/BenchSupport.h"
#include "engine/app/sUnit.h"
#include "game/hardware/QdBackupImage.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/hardware/cQdUnitBackupQuorv2.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <sched.h>
#include <unistd.h>
#include <vector>

namespace {

struct Buffers {
    QdBackupImage image;
    QdBackupImage transfer;
};

std::unique_ptr<Buffers> makeBuffers() {
    auto b = std::make_unique<Buffers>();
    cQdUnitBackup::initImage(&b->image);
    cQdUnitBackup::resetImage(&b->image);
    return b;
}

// A backup unit over the emulated card in a scratch folder, booted as the
// game boots it and committing every frame.
struct BootedBackup {
    std::string dir = bench::makeTempFolder();
    std::unique_ptr<sUnit> units;
    cQdUnitBackup* backup = nullptr;

    BootedBackup() {
        if (dir.empty()) return;
        setenv("QD7_CARD", (dir + "/card.sram").c_str(), 1);
        units.reset(new sUnit(32, 32));
        backup = new cQdUnitBackup;
        units->addUnit(31, backup, nullptr);
        for (int i = 0; i < 5000 && !backup->mLoaded; ++i) {
            frame();
            usleep(200);
        }
        if (!backup->mLoaded) return;
        backup->mGo = true;
        for (int i = 0; i < 3; ++i) frame();   // restore; the first images go out whole
        if (!waitWritten()) backup->mSerializing = false;
    }
    ~BootedBackup() {
        if (backup) {
            units->removeUnit(backup);
            delete backup;
        }
        units.reset();
        unsetenv("QD7_CARD");
        if (!dir.empty()) std::system(("rm -rf " + dir).c_str());
    }
    bool ready() const { return backup && backup->mSerializing; }
    void frame() {
        units->update();
        units->sync();
        units->moveAfter();
        cQdUnitBackup::commit(backup);
    }
    // Until the writer has taken and written the posted image: spins first
    // (the figure is the hand-over's latency), then yields so an idle-priority
    // writer still runs on a loaded machine; gives up after 10 s.
    bool waitWritten() const {
        const QdKrdState& k = qdKrdState();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (uint32_t i = 0;; ++i) {
            if (k.mWriterState.load(std::memory_order_acquire) == WRITER_IDLE) return true;
            if (i < 100000) continue;
            if (std::chrono::steady_clock::now() > deadline) return false;
            sched_yield();
        }
    }
};

// One frame's commit: a credit changes, the image is stamped, copied and
// handed over, and the writer brings the changed words to the card.
void BM_CommitPath(benchmark::State& state) {
    BootedBackup rig;
    if (!rig.ready()) {
        state.SkipWithError("the emulated card did not start");
        return;
    }
    uint16_t credit = 0;
    for (auto _ : state) {
        std::memcpy(rig.backup->mpImage->mBytes + 3200 + 2 * (credit % 4), &credit, 2);   // a station's credit
        ++credit;
        cQdUnitBackup::commit(rig.backup);
        if (!rig.waitWritten()) {
            state.SkipWithError("the writer did not finish");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBackupImageSize);
}

void BM_Memcpy(benchmark::State& state) {
    auto b = makeBuffers();
    for (auto _ : state) {
        std::memcpy(b->transfer.mBytes, b->image.mBytes, kBackupImageSize);
        benchmark::DoNotOptimize(b->transfer.mBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBackupImageSize);
}

void BM_OurCrc(benchmark::State& state) {
    auto b = makeBuffers();
    for (auto _ : state) benchmark::DoNotOptimize(backupImageCrc(&b->image));
    state.SetBytesProcessed(int64_t(state.iterations()) * qdimage::kCrcLength);
}

void BM_ZlibCrc(benchmark::State& state) {
    auto b = makeBuffers();
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0, b->image.mBytes + qdimage::kCrcBegin, qdimage::kCrcLength));
    state.SetBytesProcessed(int64_t(state.iterations()) * qdimage::kCrcLength);
}

BENCHMARK(BM_CommitPath)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Memcpy)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OurCrc)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ZlibCrc)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);

struct Latency {
    double frames = 0, maxFrames = 0, microseconds = 0;
    int commits = 0;
};

// Frames at the game's 30 per second, each committing a changed image; a
// commit's latency is the time until the writer reports it written.
bool measureLatency(Latency* out) {
    BootedBackup rig;
    if (!rig.ready()) return false;
    const QdKrdState& k = qdKrdState();
    const auto framePeriod = std::chrono::microseconds(33333);
    double sumUs = 0;
    int counted = 0;
    for (int f = 0; f < 90; ++f) {
        const auto start = std::chrono::steady_clock::now();
        rig.backup->mpSatellite->mCredit[f % 4] = static_cast<uint16_t>(f);
        const uint32_t before = k.mWrites.load();
        rig.frame();
        const auto posted = std::chrono::steady_clock::now();
        // Polls until the writer has finished this frame's image.
        while (k.mWrites.load() == before && std::chrono::steady_clock::now() - posted < std::chrono::seconds(2))
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - posted).count();
        if (k.mWrites.load() != before) {
            sumUs += us;
            if (us / 33333.0 > out->maxFrames) out->maxFrames = us / 33333.0;
            ++counted;
        }
        std::this_thread::sleep_until(start + framePeriod);
    }
    if (!counted) return false;
    out->microseconds = sumUs / counted;
    out->frames = out->microseconds / 33333.0;
    out->commits = counted;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;   // real time per iteration
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double commit = reporter.medians["BM_CommitPath"], copy = reporter.medians["BM_Memcpy"];
    const double ours = reporter.medians["BM_OurCrc"], zlib = reporter.medians["BM_ZlibCrc"];
    std::printf("processors: %u\n", std::thread::hardware_concurrency());
    if (commit > 0 && copy > 0)
        std::printf("commit path per frame: %.0f ns; memcpy of %u bytes: %.0f ns; ratio %.1fx\n", commit,
                    kBackupImageSize, copy, commit / copy);
    if (ours > 0 && zlib > 0)
        std::printf("CRC-32 over %u bytes: ours %.0f ns, zlib crc32 %.0f ns; ratio %.2fx\n", qdimage::kCrcLength,
                    ours, zlib, ours / zlib);
    Latency lat;
    if (measureLatency(&lat))
        std::printf("commit to on the card: %.4f frames on average (%.0f us), at most %.4f frames, over %d commits "
                    "at 30 frames per second\n",
                    lat.frames, lat.microseconds, lat.maxFrames, lat.commits);
    else
        std::printf("commit to on the card: not measured (the emulated card did not start)\n");
    benchmark::Shutdown();
    return 0;
}
