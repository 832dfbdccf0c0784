// The simulated watchdog as a program.
#include "sim/common/SimMain.h"
#include "sim/watchdog/WatchdogPeer.h"

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char** argv) {
    std::string link, logFile;
    for (int i = 1; i < argc; ++i) {
        if (sim::option(argc, argv, i, "--link", &link)) continue;
        if (sim::option(argc, argv, i, "--log", &logFile)) continue;
        std::fprintf(stderr, "usage: watchdog_sim [--link PATH] [--log FILE]\n"
                             "--log: every line to FILE; stdout gets only the watchdog's state\n"
                             "  changes, behind the time of day.\n");
        // Wrong usage exits with 2, a log or terminal that cannot be opened with 1.
        return 2;
    }
    sim::installStopSignals();
    sim::Output out;
    // Opened before the peer, so an unwritable log ends the program before any pseudo-terminal is
    // made.
    if (!logFile.empty() && !out.openLog(logFile)) {
        std::fprintf(stderr, "watchdog_sim: cannot write %s\n", logFile.c_str());
        return 1;
    }
    sim::WatchdogPeer dog;
    if (!dog.open(link)) {
        std::fprintf(stderr, "watchdog_sim: no pseudo-terminal\n");
        return 1;
    }
    out.log("watchdog on %s", dog.path().c_str());
    dog.start();
    // No status equals -1, so the first pass always reports.
    int shown = -1;
    while (!sim::gStop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // stats works out expiry itself, so a silent PC is noticed at the next poll. A state that
        // comes and goes between two polls is missed.
        const sim::WatchdogStats s = dog.stats();
        if (s.status != shown) {
            // Indexed by status; the modulo keeps the index inside the table. With a log file, the
            // time-out is named only once one has been set, as it is -1 until then.
            static const char* const kNames[] = {"stopped", "running", "expired"};
            // The console hears of changes, not of the stopped state it starts in.
            if (out.hasLog() && shown < 0 && s.status == 0)
                out.log("watchdog stopped");
            else if (out.hasLog() && s.timeout >= 0)
                out.console("watchdog %s (time-out %d ms)", kNames[s.status % 3], s.timeout);
            else if (out.hasLog())
                out.console("watchdog %s", kNames[s.status % 3]);
            else
                out.log("watchdog %s (time-out %d, refreshes %ld)", kNames[s.status % 3], s.timeout, s.kicks);
            shown = s.status;
        }
    }
    dog.stop();
    // Taken afresh after the stop, because the loop's last copy may lack frames that came after
    // its final poll.
    const sim::WatchdogStats s = dog.stats();
    out.log("frames %ld, refreshes %ld, bad frames %ld", s.frames, s.kicks, s.badFrames);
    return 0;
}
