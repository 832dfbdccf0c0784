// make run SCENARIO=pool: the water and sand patches (PoolScene.h) drawn at
// 30 frames a second until a signal ends it, its frames going where the
// frame outputs put them (QD7_GFX_PNG), and a status line each second.
//   pool_run <folder> [frames]
// The folder gets the renderer's config.ini; frames 0 (the default) runs
// until SIGINT or SIGTERM.
#include "sim/pool/PoolScene.h"
#include "engine/scenefx/uSimWater.h"

#include <algorithm>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {
std::atomic<bool> gStop{false};
void onSignal(int) { gStop = true; }
} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder> [frames]\n", argv[0]);
        return 2;
    }
    const unsigned long frames = argc > 2 ? std::strtoul(argv[2], nullptr, 0) : 0;
    std::error_code ec;
    std::filesystem::create_directories(argv[1], ec);
    std::filesystem::current_path(argv[1], ec);
    if (ec) {
        std::fprintf(stderr, "pool: cannot use the folder %s: %s\n", argv[1], ec.message().c_str());
        return 1;
    }
    std::ofstream("config.ini") << "[DISPLAY]\r\nFullScreen=OFF\r\n";
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    simpool::PoolScene pool;
    std::string why;
    if (!pool.start(&why)) {
        std::fprintf(stderr, "pool: the scene could not start: %s\n", why.c_str());
        return 1;
    }
    std::printf("pool: a water patch (left) rippling from a drop each second, a sand patch (right) heaped every "
                "three seconds and slumping\n");
    std::fflush(stdout);
    const auto period = std::chrono::microseconds(1000000 / 30);
    auto next = std::chrono::steady_clock::now();
    while (!gStop && (frames == 0 || pool.frame() < frames)) {
        pool.step();
        if (pool.frame() % 30 == 0) {
            const int16_t* w = pool.water().getGrid(uSimWater::GRID_NEWEST);
            const int16_t* s = pool.sand().getGrid(uSimWater::GRID_NEXT);
            int lo = 0, hi = 0, top = 0;
            for (uint32_t k = 0; k < pool.water().mTotalVertexNum; ++k) lo = std::min<int>(lo, w[k]), hi = std::max<int>(hi, w[k]);
            for (uint32_t k = 0; k < pool.sand().mTotalVertexNum; ++k) top = std::max<int>(top, s[k]);
            std::printf("pool: frame %u  water from %.1f to %.1f  sand peak %.1f\n", pool.frame(), lo / 16.0, hi / 16.0,
                        top / 16.0);
            std::fflush(stdout);
        }
        next += period;
        const auto now = std::chrono::steady_clock::now();
        if (next > now) std::this_thread::sleep_until(next);
        else next = now;
    }
    std::printf("pool: stopped after %u frames\n", pool.frame());
    return 0;
}
