// The frame outputs: PNG encoding of a 1920 x 1080 cabinet frame beside
// zlib's compress2 at level 1 of the same unfiltered rows; and Present into
// a real window on a virtual X server beside a memcpy of the frame.
//
// The frame is run/frames/latest.png of a `make run` when there is one
// (QD7_BENCH_FRAME names another), else a boot-screen-like picture: black
// with lines of the system font sheet's glyphs in the four quarters. Last,
// the update's rate in the main area with drawing on, beside recording only.
#include "BenchSupport.h"
#include "bench/MainAreaBoot.h"
#include "engine/render/sRender.h"
#include "game/hardware/QdBackupImage.h"
#include "game/hardware/cQdUnitBackup.h"
#include "content/CabinetScreenTextures.h"
#include "platform/base/System.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Snapshots.h"
#include "platform/gfx/TestAdapter.h"
#include "platform/window/TestDesktop.h"
#include "platform/window/Window.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kW = 1920, kH = 1080;

std::vector<uint8_t> gRgb;   // the frame's RGB rows
std::string gSource;

bool readPng(const char* path, std::vector<uint8_t>* rgb) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path)) return false;
    img.format = PNG_FORMAT_RGB;
    if (img.width != kW || img.height != kH) {
        png_image_free(&img);
        return false;
    }
    rgb->resize(PNG_IMAGE_SIZE(img));
    return png_image_finish_read(&img, nullptr, rgb->data(), 0, nullptr) != 0;
}

// Lines of glyph cells from the font sheet, white on black, as the boot
// screen prints them in the centre and the four station quarters.
void bootLikeFrame(std::vector<uint8_t>* rgb) {
    rgb->assign(size_t(kW) * kH * 3, 0);
    for (uint32_t y = 0; y < kH; ++y) {
        const uint32_t line = (y % 540) / 12;
        if (line % 2 || line > 30) continue;
        for (uint32_t x = 0; x < kW; ++x) {
            const uint32_t col = (x % 960) / 6;
            if (col > 70) continue;
            const uint32_t sx = (col * 7 + line * 13) % 96 * 6 + x % 6, sy = y % 12;
            const uint8_t a = content::systemFontAlpha(sx, sy);
            uint8_t* p = &(*rgb)[(size_t(y) * kW + x) * 3];
            p[0] = p[1] = p[2] = a;
        }
    }
}

void BM_EncodePng(benchmark::State& state) {
    std::vector<uint8_t> out;
    for (auto _ : state) {
        if (!plat::gfx::encodePng(gRgb.data(), kW, kH, &out)) state.SkipWithError("encoding failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_out"] = double(out.size());
}

void BM_Compress2Level1(benchmark::State& state) {
    // The rows as PNG holds them unfiltered: a zero filter byte before each.
    std::vector<uint8_t> rows(size_t(kH) * (kW * 3 + 1), 0);
    for (uint32_t y = 0; y < kH; ++y)
        std::memcpy(&rows[size_t(y) * (kW * 3 + 1) + 1], &gRgb[size_t(y) * kW * 3], kW * 3);
    std::vector<uint8_t> out(compressBound(uLong(rows.size())));
    uLongf n = 0;
    for (auto _ : state) {
        n = uLongf(out.size());
        compress2(out.data(), &n, rows.data(), uLong(rows.size()), 1);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_out"] = double(n);
}

// ---- Present into a real window ----

pid_t gXvfb = -1;
std::string gDisplay;

bool startXvfb() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    gXvfb = fork();
    if (gXvfb == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return false;
    gDisplay = ":" + number;
    return true;
}

intptr_t proc(plat::Window* w, uint32_t m, uintptr_t wp, intptr_t lp) { return plat::defWindowProc(w, m, wp, lp); }

struct Presenter {
    plat::Window* window = nullptr;
    plat::gfx::Direct3D* d3d = nullptr;
    plat::gfx::Device* dev = nullptr;
    bool ready = false;
    Presenter() {
        if (!plat::useWindowDisplayForTest(gDisplay.c_str())) return;
        plat::registerWindowClass("BenchFrames", &proc);
        window = plat::createWindow("BenchFrames", "bench", plat::WS_POPUP | plat::WS_VISIBLE, {0, 0, int(kW), int(kH)});
        d3d = plat::gfx::Direct3DCreate9(plat::gfx::D3D_SDK_VERSION);
        plat::gfx::PresentParameters p{};
        p.BackBufferWidth = kW;
        p.BackBufferHeight = kH;
        p.BackBufferFormat = plat::gfx::D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = plat::gfx::D3DSWAPEFFECT_DISCARD;
        p.Windowed = 1;
        p.PresentationInterval = plat::gfx::D3DPRESENT_INTERVAL_IMMEDIATE;
        ready = window && d3d &&
                d3d->CreateDevice(0, plat::gfx::D3DDEVTYPE_HAL, window, plat::gfx::D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                                  &dev) == plat::gfx::D3D_OK;
    }
    ~Presenter() {
        if (dev) dev->Release();
        if (d3d) d3d->Release();
        if (window) plat::destroyWindow(window);
        plat::useWindowDisplayForTest(nullptr);
    }
};
Presenter* gPresenter = nullptr;

void BM_PresentToWindow(benchmark::State& state) {
    if (!gPresenter || !gPresenter->ready) {
        state.SkipWithError("no virtual X server (package xvfb)");
        for (auto _ : state) {
        }
        return;
    }
    for (auto _ : state) gPresenter->dev->Present(nullptr, nullptr, nullptr, nullptr);
}

void BM_MemcpyFrame(benchmark::State& state) {
    std::vector<uint32_t> a(size_t(kW) * kH, 0x102030), b(size_t(kW) * kH);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * 4);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Compress2Level1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PresentToWindow)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The update's rate in real time with drawing on, as make run runs: the
// game on the sample pack booted to its main area (recording only), then
// 20 s with its frames drawn (frame skip on, as make run's settings) beside
// 20 s recording only, in the same run: update frames, the board's
// requests, the backup's commits and the frames presented, each a second.
void updateRates() {
    bench::MainAreaBoot boot(false);
    boot.drawnDevice = true;
    if (!boot.boot(2000)) {
        std::printf("Update rate with drawing on: not measured (%s)\n", boot.why.c_str());
        return;
    }
    sRender* r = IRender();
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    if (!r || !sys || !sys->mpBackup || !boot.board) {
        std::printf("Update rate with drawing on: not measured (no renderer or backup)\n");
        return;
    }
    r->mFrameSkip = true;
    struct Rates {
        double updates, requests, commits, presented;
    };
    const auto measure = [&](bool drawing, double seconds) {
        plat::gfx::setRasterising(drawing);
        for (int i = 0; i < 30; ++i) boot.frame();
        const auto start = std::chrono::steady_clock::now();
        const long requests = boot.board->stats().requests;
        const uint64_t commits = backupImageSequence(sys->mpBackup->mpImage);
        const uint64_t presented = plat::gfx::presentCount();
        uint32_t frames = 0;
        double elapsed = 0;
        while ((elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()) < seconds) {
            boot.frame();
            ++frames;
        }
        return Rates{frames / elapsed, double(boot.board->stats().requests - requests) / elapsed,
                     double(backupImageSequence(sys->mpBackup->mpImage) - commits) / elapsed,
                     double(plat::gfx::presentCount() - presented) / elapsed};
    };
    const Rates off = measure(false, 20), on = measure(true, 20);
    plat::gfx::setRasterising(false);
    std::printf("Update rate, main area at 1920x1080, 20 s each (%u processors):\n", plat::processorCount());
    for (const auto& [name, v] : {std::pair{"drawing on ", on}, std::pair{"recording  ", off}})
        std::printf("  %s updates %5.1f/s (%.3f of 30), board requests %5.1f/s, backup commits %5.1f/s, "
                    "frames presented %5.1f/s\n",
                    name, v.updates, v.updates / 30, v.requests, v.commits, v.presented);
}

} // namespace

int main(int argc, char** argv) {
    const char* named = std::getenv("QD7_BENCH_FRAME");
    const std::string path = named ? named : "run/frames/latest.png";
    if (readPng(path.c_str(), &gRgb)) {
        gSource = path;
    } else {
        bootLikeFrame(&gRgb);
        gSource = "a boot-screen-like frame (no 1920x1080 " + path + ")";
    }
    const bool x = startXvfb();
    if (x) gPresenter = new Presenter;
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double png = reporter.medians["BM_EncodePng"], z = reporter.medians["BM_Compress2Level1"];
    const double present = reporter.medians["BM_PresentToWindow"], copy = reporter.medians["BM_MemcpyFrame"];
    std::printf("\n%u processors. Frame: %s.\n", plat::processorCount(), gSource.c_str());
    std::printf("PNG snapshot encoding %.2f ms; compress2 level 1 of the unfiltered rows %.2f ms; ratio %.2f "
                "(compress2 / ours, aim 0.8 or more)\n",
                png, z, png > 0 ? z / png : 0.0);
    if (gPresenter && gPresenter->ready)
        std::printf("Present into the window under Xvfb %.2f ms a frame; memcpy of the frame %.2f ms; ratio %.2f "
                    "(ours / memcpy)\n",
                    present, copy, copy > 0 ? present / copy : 0.0);
    else
        std::printf("Present into the window: not measured (no virtual X server; package xvfb)\n");
    delete gPresenter;
    updateRates();
    if (gXvfb > 0) {
        kill(gXvfb, SIGTERM);
        int status;
        waitpid(gXvfb, &status, 0);
    }
    return 0;
}
