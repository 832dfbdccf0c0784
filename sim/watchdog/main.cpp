// The simulated watchdog as a program.
#include "sim/common/SimMain.h"
#include "sim/watchdog/WatchdogPeer.h"

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char** argv) {
    std::string link;
    for (int i = 1; i < argc; ++i) {
        if (sim::option(argc, argv, i, "--link", &link)) continue;
        std::fprintf(stderr, "usage: watchdog_sim [--link PATH]\n");
        return 2;
    }
    sim::installStopSignals();
    sim::WatchdogPeer dog;
    if (!dog.open(link)) {
        std::fprintf(stderr, "watchdog_sim: no pseudo-terminal\n");
        return 1;
    }
    std::printf("watchdog on %s\n", dog.path().c_str());
    std::fflush(stdout);
    dog.start();
    int shown = -1;
    while (!sim::gStop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const sim::WatchdogStats s = dog.stats();
        if (s.status != shown) {
            static const char* const kNames[] = {"stopped", "running", "expired"};
            std::printf("watchdog %s (time-out %d, refreshes %ld)\n", kNames[s.status % 3], s.timeout, s.kicks);
            std::fflush(stdout);
            shown = s.status;
        }
    }
    dog.stop();
    const sim::WatchdogStats s = dog.stats();
    std::printf("frames %ld, refreshes %ld, bad frames %ld\n", s.frames, s.kicks, s.badFrames);
    return 0;
}
