// make run SCENARIO=softbody: the hanging strip (HangingStrip.h) drawn at
// 30 frames a second until a signal ends it, its frames going where the
// frame outputs put them (QD7_GFX_PNG), and a status line each second.
//   softbody_run <folder> [frames]
// The folder gets the renderer's config.ini; frames 0 (the default) runs
// until SIGINT or SIGTERM.
#include "sim/softbody/HangingStrip.h"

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
        std::fprintf(stderr, "softbody: cannot use the folder %s: %s\n", argv[1], ec.message().c_str());
        return 1;
    }
    std::ofstream("config.ini") << "[DISPLAY]\r\nFullScreen=OFF\r\n";
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    simsoft::HangingStrip strip;
    std::string why;
    if (!strip.start(&why)) {
        std::fprintf(stderr, "softbody: the scene could not start: %s\n", why.c_str());
        return 1;
    }
    std::printf("softbody: a 16 x 4 strip hanging from its top row, a gusting wind along +x, a sphere rolling under it\n");
    std::fflush(stdout);
    const auto period = std::chrono::microseconds(1000000 / 30);
    auto next = std::chrono::steady_clock::now();
    while (!gStop && (frames == 0 || strip.frame() < frames)) {
        strip.step();
        if (strip.frame() % 30 == 0) {
            // The bottom row's middle vertex, where the sphere and the wind move it most.
            const auto p = strip.position(simsoft::HangingStrip::kVertices - simsoft::HangingStrip::kCols / 2);
            std::printf("softbody: frame %u  wind %.0f  sphere x %.0f  strip bottom middle (%.1f, %.1f, %.1f)\n",
                        strip.frame(), strip.windStrength(), strip.sphereX(), p[0], p[1], p[2]);
            std::fflush(stdout);
        }
        next += period;
        const auto now = std::chrono::steady_clock::now();
        if (next > now) std::this_thread::sleep_until(next);
        else next = now;
    }
    std::printf("softbody: stopped after %u frames\n", strip.frame());
    return 0;
}
