// The program around a scene drawn in code (make run SCENARIO=pool,
// softbody): the scene drawn at 30 frames a second until a signal ends it,
// its frames going where the frame outputs put them (QD7_GFX_PNG), and a
// status line each second.
//   <name>_run <folder> [frames]
// The folder gets the renderer's config.ini; frames 0 (the default) runs
// until SIGINT or SIGTERM.
#pragma once
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace sim {

inline std::atomic<bool> gSceneStop{false};

// Scene: start(std::string*), step(), frame(); status(scene) prints the
// line each second.
template <class Scene, class Status>
int runScene(int argc, char** argv, const char* name, const char* banner, Status status) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder> [frames]\n", argv[0]);
        return 2;
    }
    const unsigned long frames = argc > 2 ? std::strtoul(argv[2], nullptr, 0) : 0;
    std::error_code ec;
    std::filesystem::create_directories(argv[1], ec);
    std::filesystem::current_path(argv[1], ec);
    if (ec) {
        std::fprintf(stderr, "%s: cannot use the folder %s: %s\n", name, argv[1], ec.message().c_str());
        return 1;
    }
    std::ofstream("config.ini") << "[DISPLAY]\r\nFullScreen=OFF\r\n";
    const auto onSignal = [](int) { gSceneStop = true; };
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    Scene scene;
    std::string why;
    if (!scene.start(&why)) {
        std::fprintf(stderr, "%s: the scene could not start: %s\n", name, why.c_str());
        return 1;
    }
    std::printf("%s: %s\n", name, banner);
    std::fflush(stdout);
    const auto period = std::chrono::microseconds(1000000 / 30);
    auto next = std::chrono::steady_clock::now();
    while (!gSceneStop && (frames == 0 || scene.frame() < frames)) {
        scene.step();
        if (scene.frame() % 30 == 0) {
            status(scene);
            std::fflush(stdout);
        }
        next += period;
        const auto now = std::chrono::steady_clock::now();
        if (next > now) std::this_thread::sleep_until(next);
        else next = now;
    }
    std::printf("%s: stopped after %u frames\n", name, scene.frame());
    return 0;
}

} // namespace sim
