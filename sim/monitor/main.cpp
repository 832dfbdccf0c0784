// The cabinet monitor as a program: prints each station's accounting from
// the card file once a second.
#include "sim/common/SimMain.h"
#include "sim/monitor/CardMonitor.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    std::string card, log;
    std::string once;
    for (int i = 1; i < argc; ++i) {
        if (sim::option(argc, argv, i, "--card", &card)) continue;
        if (sim::option(argc, argv, i, "--log", &log)) continue;
        if (std::string(argv[i]) == "--once") {
            once = "1";
            continue;
        }
        std::fprintf(stderr, "usage: monitor_sim [--card PATH] [--log MESSAGELOG] [--once]\n");
        return 2;
    }
    if (card.empty()) {
        const char* env = std::getenv("QD7_CARD");
        card = env && *env ? env : "card.sram";
    }
    sim::installStopSignals();
    // The log's records from the start of the run on.
    size_t logged = log.empty() ? 0 : sim::readMessageLogFile(log).size();
    while (!sim::gStop) {
        std::fputs(sim::formatReading(sim::readCardFile(card)).c_str(), stdout);
        if (!log.empty())
            for (const sim::LogEntry& e : sim::readMessageLogFile(log, logged)) {
                std::printf("log %s\n", sim::formatLogEntry(e).c_str());
                ++logged;
            }
        std::fflush(stdout);
        if (!once.empty()) break;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return 0;
}
