// The simulated I/O board as a program: it makes its pseudo-terminal (and
// a link to it), follows a script and logs what the cabinet does.
#include "sim/common/SimMain.h"
#include "sim/ioboard/IoBoardPeer.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Goes to stderr, so that the text stays out of a piped stdout; main then returns 2, its code for
// a bad command line or script, where 1 means that something could not be opened.
void usage() {
    std::fprintf(stderr,
                 "usage: ioboard_sim [--link PATH] [--script TEXT | --script-file FILE] [--throttle]\n"
                 "                   [--hopper-rate MEDALS_PER_S] [--exit-after-script] [--quiet]\n"
                 "                   [--loader VERSION [--flash FILE]] [--selector-echo]\n"
                 "                   [--log FILE [--status-file FILE]] [--stats-every SECONDS]\n"
                 "The board speaks the protocol alone (a selector line's first value 0);\n"
                 "--selector-echo: its first value echoes the PC's last 'C' line instead.\n"
                 "--log: every line to FILE; stdout gets only the loader's and the player's\n"
                 "  steps and the payouts, behind the time of day.\n"
                 "--status-file: each station's medals paid and whether a fault is raised\n"
                 "  at it, rewritten when they change.\n"
                 "--loader: start in the firmware loader, reporting VERSION while the flash\n"
                 "  holds no firmware; --flash keeps the loader's flash in FILE.\n"
                 "--stats-every: print the request count every SECONDS of the board's time.\n"
                 "script: statements separated by ';', stations numbered 1-4, e.g.\n"
                 "  \"at 2 s insert 3 at station 1; press BET at station 1; hopper error 1 at station 2\"\n"
                 "  \"at 5 s silence for 4 s; whole counts on; hopper overpay 2 at station 1; satellite 3 off\"\n"
                 "  \"when the selector of station 1 is open, insert 3 at station 1;\n"
                 "   when the BET lamp of station 1 is on, press BET at station 1; after 1 s pull the lever at station 1\"\n");
}

// Board events a person watching the cabinet wants on the console: payouts
// and how they ended.
bool isConsoleEvent(const std::string& e) {
    // The match is on the wording of the board's own event text, anywhere in the line, since a
    // station's name may stand before it. Whoever rewords these events must change the patterns
    // too, or the payouts drop off the console when a log is open.
    return e.find(": hopper paid") != std::string::npos || e.find(": hopper over-paid") != std::string::npos ||
           e.find(": hopper ran away") != std::string::npos;
}

// The status file: what only the board knows, for the cabinet's status
// line (sim/monitor): each station's medals paid out by the hopper and
// whether a fault is raised at it (hopper, selector, door, satellite
// switch). Written whole under a temporary name and renamed.
std::string statusText(const sim::IoBoardStats& s) {
    // The layout is a contract: readBoardStatus in sim/monitor/CardMonitor.cpp scans for these two
    // words and four numbers after each. Medals of 3, 0, 0 and 12 with station 3's door open give
    // "paid 3 0 0 12", then "fault 0 0 1 0" on the second line.
    std::string t = "paid";
    for (const sim::IoStation& st : s.station) {
        t += ' ';
        t += std::to_string(st.paidTotal);
    }
    t += "\nfault";
    for (const sim::IoStation& st : s.station) {
        // Any one of the four conditions is enough. The satellite switch counts the other way
        // round: off is the fault.
        const bool fault = st.hopper == sim::IoStation::HOPPER_ERROR || st.selectorError || st.doorOpen || !st.satelliteOn;
        t += fault ? " 1" : " 0";
    }
    return t + "\n";
}

void writeStatus(const std::string& path, const std::string& text) {
    // The temporary lies beside the target, so the rename stays within one file system and puts
    // the new file in place in one step. A monitor polling the path finds the old text or the new,
    // not half of one.
    const std::string temporary = path + ".new";
    std::FILE* f = std::fopen(temporary.c_str(), "w");
    if (!f) return;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose is tested as well, because buffered bytes may fail to reach the disk only then. After
    // a failure the rename is skipped and the previous status file stays.
    if (std::fclose(f) == 0 && ok) std::rename(temporary.c_str(), path.c_str());
}

} // namespace

int main(int argc, char** argv) {
    std::string link, script, value, loaderVersion, flashFile, logFile, statusFile;
    bool loader = false;
    bool throttle = false, exitAfter = false, quiet = false, echo = false;
    double hopperRate = 0, statsEvery = 0;
    for (int i = 1; i < argc; ++i) {
        if (sim::option(argc, argv, i, "--link", &link)) continue;
        if (sim::option(argc, argv, i, "--log", &logFile)) continue;
        if (sim::option(argc, argv, i, "--status-file", &statusFile)) continue;
        if (sim::option(argc, argv, i, "--script", &value)) {
            // The added ';' ends the last statement, so several --script options join into one
            // script in the order given: "a" and "b" become "a;b;".
            script += value + ";";
            continue;
        }
        if (sim::option(argc, argv, i, "--script-file", &value)) {
            // Read while the options are parsed, so its text lands between the --script texts
            // around it, and an unreadable file ends the program before a board exists.
            std::ifstream in(value);
            if (!in) {
                std::fprintf(stderr, "ioboard_sim: cannot read %s\n", value.c_str());
                return 2;
            }
            std::stringstream ss;
            ss << in.rdbuf();
            script += ss.str() + "\n";
            continue;
        }
        if (sim::option(argc, argv, i, "--loader", &loaderVersion)) {
            loader = true;
            continue;
        }
        if (sim::option(argc, argv, i, "--flash", &flashFile)) continue;
        if (sim::option(argc, argv, i, "--stats-every", &value)) {
            // atof gives 0 for text that is no number, and 0 leaves the statistics off; the hopper
            // rate below works alike and then keeps the board's own rate.
            statsEvery = std::atof(value.c_str());
            continue;
        }
        if (sim::option(argc, argv, i, "--hopper-rate", &value)) {
            hopperRate = std::atof(value.c_str());
            continue;
        }
        if (!std::strcmp(argv[i], "--throttle")) throttle = true;
        else if (!std::strcmp(argv[i], "--exit-after-script")) exitAfter = true;
        else if (!std::strcmp(argv[i], "--quiet")) quiet = true;
        else if (!std::strcmp(argv[i], "--selector-echo")) echo = true;
        else {
            usage();
            return 2;
        }
    }
    // The main loop polls sim::gStop instead of ending at once, so a stopped run still stops the
    // board and logs its totals.
    sim::installStopSignals();
    sim::Output out;
    if (!logFile.empty() && !out.openLog(logFile)) {
        std::fprintf(stderr, "ioboard_sim: cannot write %s\n", logFile.c_str());
        return 1;
    }
    sim::IoBoardPeer board;
    if (!board.open(link)) {
        std::fprintf(stderr, "ioboard_sim: no pseudo-terminal%s%s\n", link.empty() ? "" : " or link ", link.c_str());
        return 1;
    }
    // Loader, throttle, hopper rate, echo and script are all set between open() and start(), so
    // the board has its whole configuration before it runs.
    if (loader && !board.startInLoader(loaderVersion, flashFile)) {
        std::fprintf(stderr, "ioboard_sim: cannot keep the flash in %s\n", flashFile.c_str());
        return 1;
    }
    if (throttle) board.setThrottle(sim::IoBoardPeer::kLineRate115200);
    if (hopperRate > 0) board.setHopperRate(hopperRate);
    board.setSelectorEcho(echo);
    std::string error;
    // A script that does not parse counts as a usage error (2), with the parser's own message. An
    // empty script is not handed over at all.
    if (!script.empty() && !board.addScript(script, &error)) {
        std::fprintf(stderr, "ioboard_sim: %s\n", error.c_str());
        return 2;
    }
    out.log("I/O board on %s%s", board.path().c_str(), loader ? " (in its firmware loader)" : "");
    board.start();
    long lastRequests = 0;
    // Starts as down, so the first link line appears when requests arrive and not as a "quiet" at
    // start-up.
    bool linkUp = false;
    double nextStats = statsEvery;
    // Empty, which statusText does not return, so the first pass writes the status file even if
    // nothing has happened yet.
    std::string status;
    // With a log the console gets the loader's steps, the player's steps
    // and the payouts; without one stdout gets everything, as before.
    auto event = [&](bool console, const char* text) {
        if (console && out.hasLog()) out.console("%s", text);
        else out.log("%8.2f s  %s", board.now(), text);
    };
    while (!sim::gStop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // One snapshot serves the whole pass. Requests that arrive after it count towards the next
        // pass, because lastRequests is taken from this same snapshot.
        const sim::IoBoardStats s = board.stats();
        // The loader's few steps are shown even when quiet.
        for (const std::string& e : board.loader().takeEvents()) event(true, e.c_str());
        // So are the player's steps (their board time is cut off on the console).
        for (const std::string& e : board.takeScriptLog()) {
            // Skips the board time and the four characters " s  " behind it: in "2.00 s  insert"
            // the match is at 4, so the text starts at 8. A line without that mark is shown whole.
            const size_t at = e.find(" s  ");
            if (out.hasLog()) out.console("script: %s", at == std::string::npos ? e.c_str() : e.c_str() + at + 4);
            else out.log("%s  (script)", e.c_str());
        }
        if (!quiet) {
            for (const std::string& e : board.takeEvents()) event(isConsoleEvent(e), e.c_str());
            // The link is up if the request count moved since the last pass, about 100 ms ago.
            // Counts of 40, 55 and 55 in three passes log "up" once and then "quiet"; a steady
            // state logs nothing.
            const bool up = s.requests != lastRequests;
            if (up != linkUp) out.log("%8.2f s  link %s", board.now(), up ? "up" : "quiet");
            linkUp = up;
        }
        // Compared as text, so a change in any station's figure causes one write, and the
        // assignment in the call remembers what was written.
        if (!statusFile.empty() && statusText(s) != status) writeStatus(statusFile, status = statusText(s));
        // stdout is fully buffered when it is a pipe or a file; without the flush a reader would
        // get the lines late and in blocks.
        std::fflush(stdout);
        lastRequests = s.requests;
        if (statsEvery > 0 && board.now() >= nextStats) {
            event(true, ("requests " + std::to_string(s.requests)).c_str());
            std::fflush(stdout);
            // Steps from the time that was due, not from now, so the polling delay does not add
            // up: with 5 s, a print at 5.08 is followed by one due at 10.
            nextStats += statsEvery;
        }
        // Tested at the end of the pass, so a script that finishes at once still gets one round of
        // output.
        if (exitAfter && board.scriptPending() == 0) break;
    }
    board.stop();
    // Read again after stop(), so that the totals include what the board did since the last pass.
    const sim::IoBoardStats s = board.stats();
    out.log("requests %ld, replies %ld, complaints %ld", s.requests, s.replies, s.badSeen);
    for (int st = 0; st < 4; ++st)
        out.log("station %d: medals counted %ld (acknowledged %ld), paid %ld in %d payouts", st + 1,
                s.station[st].counted, s.station[st].acknowledged, s.station[st].paidTotal, s.station[st].payouts);
    return 0;
}
