// The cabinet monitor as a program: prints each station's accounting from
// the card file once a second; with --status, the cabinet's status line
// whenever it changes and the events the card and the message log show.
#include "sim/common/SimMain.h"
#include "sim/monitor/CardMonitor.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: monitor_sim [--card PATH] [--message-log MESSAGELOG] [--once]\n"
                 "                   [--status [--board STATUS_FILE] [--log FILE]]\n"
                 "--status: one line for the whole cabinet (area; per station credit, bet, win,\n"
                 "  paid and error), printed when it changes, and the events (area and sub-area\n"
                 "  changes, the message log's errors) as their own lines, behind the time of\n"
                 "  day; --board reads paid and the faults from ioboard_sim's status file;\n"
                 "  --log takes the full readings.\n");
}

// The status mode's memory between two looks at the card.
struct Watch {
    bool seen = false;
    sim::CardState state = sim::CardState::Missing;
    sim::CardReading last;
    std::string line, reading;
    uint32_t errors[4] = {};
    size_t logged = 0;
};

void lookOnce(Watch& w, sim::Output& out, const std::string& card, const std::string& log, const std::string& board) {
    const sim::CardReading r = sim::readCardFile(card);
    const std::string reading = sim::formatReading(r);
    if (out.hasLog() && reading != w.reading) {
        w.reading = reading;
        out.log("%s%s", sim::Output::clock().c_str(), reading.substr(0, reading.size() - 1).c_str());
    }
    if (!r.ok) {
        // One line for a card without a valid copy, not one a second.
        if (!w.seen || r.state != w.state) out.console("%s", reading.substr(0, reading.size() - 1).c_str());
    } else {
        if (!w.seen || w.state != sim::CardState::Valid || r.area != w.last.area)
            out.console("area: %s", sim::areaName(r.area).c_str());
        bool moved = false;
        std::string where = "sub-areas:";
        for (int s = 0; s < 4; ++s) {
            moved = moved || r.subArea[s] != w.last.subArea[s];
            where += ' ';
            where += std::to_string(s + 1);
            where += ' ';
            where += sim::subAreaName(r.subArea[s]);
            if (s < 3) where += ',';
        }
        // The first valid reading says where every station is: a card that
        // starts a station in a game, the others on their reels, would
        // otherwise show nothing until one of them moves.
        if (!w.seen || w.state != sim::CardState::Valid || moved) out.console("%s", where.c_str());
        w.last = r;
    }
    w.seen = true;
    w.state = r.state;
    if (!log.empty())
        for (const sim::LogEntry& e : sim::readMessageLogFile(log, w.logged)) {
            out.console("%s", sim::formatLogEntry(e).c_str());
            if (e.kind >= 20 && e.kind < 24) w.errors[e.kind - 20] = e.code;
            ++w.logged;
        }
    if (!r.ok) return;
    const sim::BoardStatus b = board.empty() ? sim::BoardStatus{} : sim::readBoardStatusFile(board);
    // An error stays on the line while the board still has a fault there.
    for (int s = 0; s < 4; ++s)
        if (b.ok && !b.fault[s]) w.errors[s] = 0;
    const std::string line = sim::formatStatus(r, b, w.errors);
    if (line != w.line) out.console("%s", (w.line = line).c_str());
}

} // namespace

int main(int argc, char** argv) {
    std::string card, log, board, logFile;
    bool once = false, status = false;
    for (int i = 1; i < argc; ++i) {
        if (sim::option(argc, argv, i, "--card", &card)) continue;
        if (sim::option(argc, argv, i, "--message-log", &log)) continue;
        if (sim::option(argc, argv, i, "--board", &board)) continue;
        if (sim::option(argc, argv, i, "--log", &logFile)) continue;
        if (std::string(argv[i]) == "--once") once = true;
        else if (std::string(argv[i]) == "--status") status = true;
        else {
            usage();
            return 2;
        }
    }
    if (card.empty()) {
        const char* env = std::getenv("QD7_CARD");
        card = env && *env ? env : "card.sram";
    }
    sim::installStopSignals();
    sim::Output out;
    if (!logFile.empty() && !out.openLog(logFile)) {
        std::fprintf(stderr, "monitor_sim: cannot write %s\n", logFile.c_str());
        return 1;
    }
    Watch w;
    // The log's records from the start of the run on.
    w.logged = log.empty() ? 0 : sim::readMessageLogFile(log).size();
    for (;;) {
        if (status) {
            lookOnce(w, out, card, log, board);
        } else {
            std::fputs(sim::formatReading(sim::readCardFile(card)).c_str(), stdout);
            if (!log.empty())
                for (const sim::LogEntry& e : sim::readMessageLogFile(log, w.logged)) {
                    std::printf("log %s\n", sim::formatLogEntry(e).c_str());
                    ++w.logged;
                }
            std::fflush(stdout);
        }
        // Stopped, it looks once more: the cabinet stops first, so the last
        // line shows the card as the cabinet left it.
        if (once || sim::gStop) break;
        for (int k = 0; k < 10 && !sim::gStop; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}
