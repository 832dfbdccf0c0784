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

void usage() {
    std::fprintf(stderr,
                 "usage: ioboard_sim [--link PATH] [--script TEXT | --script-file FILE] [--throttle]\n"
                 "                   [--hopper-rate MEDALS_PER_S] [--exit-after-script] [--quiet]\n"
                 "                   [--loader VERSION [--flash FILE]] [--selector-echo]\n"
                 "The board speaks the protocol alone (a selector line's first value 0);\n"
                 "--selector-echo: its first value echoes the PC's last 'C' line instead.\n"
                 "--loader: start in the firmware loader, reporting VERSION while the flash\n"
                 "  holds no firmware; --flash keeps the loader's flash in FILE.\n"
                 "script: statements separated by ';', e.g.\n"
                 "  \"at 2 s insert 3 at station 1; press BET at station 1; hopper error 1 at station 2\"\n"
                 "  \"at 5 s silence for 4 s; whole counts on; hopper overpay 2 at station 0; satellite 3 off\"\n"
                 "  \"when the selector of station 1 is open, insert 3 at station 1;\n"
                 "   when the BET lamp of station 1 is on, press BET at station 1; after 1 s pull the lever at station 1\"\n");
}

} // namespace

int main(int argc, char** argv) {
    std::string link, script, value, loaderVersion, flashFile;
    bool loader = false;
    bool throttle = false, exitAfter = false, quiet = false, echo = false;
    double hopperRate = 0;
    for (int i = 1; i < argc; ++i) {
        if (sim::option(argc, argv, i, "--link", &link)) continue;
        if (sim::option(argc, argv, i, "--script", &value)) {
            script += value + ";";
            continue;
        }
        if (sim::option(argc, argv, i, "--script-file", &value)) {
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
    sim::installStopSignals();
    sim::IoBoardPeer board;
    if (!board.open(link)) {
        std::fprintf(stderr, "ioboard_sim: no pseudo-terminal%s%s\n", link.empty() ? "" : " or link ", link.c_str());
        return 1;
    }
    if (loader && !board.startInLoader(loaderVersion, flashFile)) {
        std::fprintf(stderr, "ioboard_sim: cannot keep the flash in %s\n", flashFile.c_str());
        return 1;
    }
    if (throttle) board.setThrottle(sim::IoBoardPeer::kLineRate115200);
    if (hopperRate > 0) board.setHopperRate(hopperRate);
    board.setSelectorEcho(echo);
    std::string error;
    if (!script.empty() && !board.addScript(script, &error)) {
        std::fprintf(stderr, "ioboard_sim: %s\n", error.c_str());
        return 2;
    }
    std::printf("I/O board on %s%s\n", board.path().c_str(), loader ? " (in its firmware loader)" : "");
    std::fflush(stdout);
    board.start();
    long lastRequests = 0;
    bool linkUp = false;
    while (!sim::gStop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const sim::IoBoardStats s = board.stats();
        // The loader's few steps are shown even when quiet.
        for (const std::string& e : board.loader().takeEvents()) std::printf("%8.2f s  %s\n", board.now(), e.c_str());
        // So are the player's steps.
        for (const std::string& e : board.takeScriptLog()) std::printf("%s  (script)\n", e.c_str());
        std::fflush(stdout);
        if (!quiet) {
            for (const std::string& e : board.takeEvents()) std::printf("%8.2f s  %s\n", board.now(), e.c_str());
            const bool up = s.requests != lastRequests;
            if (up != linkUp) std::printf("%8.2f s  link %s\n", board.now(), up ? "up" : "quiet");
            linkUp = up;
            std::fflush(stdout);
        }
        lastRequests = s.requests;
        if (exitAfter && board.scriptPending() == 0) break;
    }
    board.stop();
    const sim::IoBoardStats s = board.stats();
    std::printf("requests %ld, replies %ld, complaints %ld\n", s.requests, s.replies, s.badSeen);
    for (int st = 0; st < 4; ++st)
        std::printf("station %d: medals counted %ld (acknowledged %ld), paid %ld in %d payouts\n", st,
                    s.station[st].counted, s.station[st].acknowledged, s.station[st].paidTotal, s.station[st].payouts);
    return 0;
}
