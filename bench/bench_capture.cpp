// The screen recorder's accumulation of one 1280 x 720 frame of engine
// format 40 through its memory stream, at full size (mScaling 0) and at a
// quarter (mScaling 2), beside memcpy of the same 3.5 MiB. Each measured
// update adds one sub-frame; the recording is long enough that no output
// frame is written while it is measured. A memcpy of the frame's cells
// (four 32-bit sums a pixel) is shown too: each sub-frame reads and writes
// them once through the stream, which bounds the accumulation from below.
#include "bench/BenchSupport.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/sound/sCapture.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWidth = 1280, kHeight = 720;
constexpr size_t kBytes = size_t(kWidth) * kHeight * 4;

std::unique_ptr<sRender> gRender;
nDraw::Texture* gPicture = nullptr;

bool prepare() {
    std::ofstream("config.ini") << "[DISPLAY]\r\nFullScreen=OFF\r\n";
    gRender = std::make_unique<sRender>(0x103, 0x600000, 0x200000, 0x80000, sRender::HDR_FLOAT, sRender::AA_NONE,
                                        0x23E);
    gPicture = nDraw::Texture::createEx(kWidth, kHeight, 1, 1, 40, nDraw::Buffer::USAGE_DYNAMIC, 0, nullptr, nullptr);
    if (!gPicture) return false;
    const nDraw::Texture::LockInfo l = gPicture->lock(0, 3, nullptr);
    if (!l.pData) return false;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint8_t* p = static_cast<uint8_t*>(l.pData) + size_t(y) * l.RowPitch + size_t(x) * 4;
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x ^ y), p[3] = 255;
        }
    gPicture->unlock(0);
    return true;
}

void BM_Accumulate(benchmark::State& state) {
    nDraw::Texture* saved = gRender->mpBackBuffer;
    gRender->mpBackBuffer = gPicture;
    sCapture capture;
    capture.mFilePath = ".";
    capture.mScaling = uint32_t(state.range(0));
    capture.mMotionBlur = 0x7FFF;   // one long output frame: nothing is written
    capture.startCapture();
    for (int i = 0; i < 4; ++i) capture.update();   // the two waiting updates, then the pipeline
    int32_t left = 0x7FFF - 8;
    for (auto _ : state) {
        if (--left == 0) {
            state.SkipWithError("the recording would write its frame");
            break;
        }
        capture.update();
    }
    capture.stop();
    gRender->mpBackBuffer = saved;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

// Bytes per iteration: the frame's (range 0) or its cells' (range 1).
void BM_Memcpy(benchmark::State& state) {
    const size_t bytes = state.range(0) ? kBytes * 4 : kBytes;
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const std::string start = std::filesystem::current_path().string();
    const std::string dir = bench::makeTempFolder();
    if (dir.empty()) return 1;
    std::filesystem::current_path(dir);
    if (!prepare()) {
        std::fprintf(stderr, "bench_capture: no picture\n");
        return 1;
    }
    benchmark::RegisterBenchmark("BM_Accumulate", &BM_Accumulate)
        ->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("BM_Memcpy", &BM_Memcpy)
        ->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    gPicture->release();
    gRender.reset();
    std::filesystem::current_path(start);
    std::filesystem::remove_all(dir);

    const double copy = reporter.rates["BM_Memcpy/0"], cells = reporter.rates["BM_Memcpy/1"];
    for (const char* n : {"BM_Accumulate/0", "BM_Accumulate/2"}) {
        const double r = reporter.rates[n];
        std::printf("%s: %8.1f MB/s of source pixels, memcpy %8.1f MB/s, memcpy is %.2f x faster\n", n, r / 1e6,
                    copy / 1e6, r > 0 ? copy / r : 0.0);
    }
    std::printf("memcpy of the cells (4 x the bytes): %.2f x the time of the frame's memcpy\n",
                cells > 0 ? copy / cells : 0.0);
    return 0;
}
