// The station test rig: the real station managers and accounting units on
// the emulated card (QD7_CARD), with the simulated board in this process on
// a pseudo-terminal. A scripted scenario plays at station 1 (the monitor's
// numbering): medals in become credit, the selector closes at the ceiling
// of 50 and the hopper pays the excess, then the payout button pays the
// credit out. Kill it with kill -9 while the hopper pays and start it again
// with --resume on the same card: the pending payout is back in the credit.
// Every frame's image is on the card before the next frame runs.
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/hardware/cQdUnitIo.h"
#include "game/hardware/cQdUnitQuorv2IO.h"
#include "platform/base/TestClock.h"
#include "sim/cabinet/StationCabinet.h"
#include "sim/common/SimMain.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

constexpr uint32_t kStation = 0;   // "station 1"
constexpr int32_t kCeilingCode = 1;   // 50 medals
constexpr int kFirstMedals = 30, kMoreMedals = 25;

void say(const char* fmt, auto... args) {
    std::printf("rig  ");
    std::printf(fmt, args...);
    std::printf("\n");
    std::fflush(stdout);
}

void sleepMs(long ms) {
    if (ms <= 0) return;
    timespec t{ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&t, nullptr);
}

int usage() {
    std::fprintf(stderr,
                 "usage: station_rig [--card PATH] [--link PATH] [--resume] [--fast] [--hold-at PAID]\n"
                 "                   [--frames N] [--hopper-rate MEDALS_PER_S]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string card, link, holdAt, frames, rate = "10";
    bool resume = false, fast = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--resume") resume = true;
        else if (a == "--fast") fast = true;
        else if (sim::option(argc, argv, i, "--card", &card) || sim::option(argc, argv, i, "--link", &link) ||
                 sim::option(argc, argv, i, "--hold-at", &holdAt) || sim::option(argc, argv, i, "--frames", &frames) ||
                 sim::option(argc, argv, i, "--hopper-rate", &rate))
            continue;
        else return usage();
    }
    if (!card.empty()) setenv("QD7_CARD", card.c_str(), 1);
    if (!std::getenv("QD7_CARD")) setenv("QD7_CARD", "card.sram", 1);
    if (link.empty()) link = "/tmp/station-rig-" + std::to_string(getpid()) + ".pty";
    const long holdPaid = holdAt.empty() ? -1 : std::atol(holdAt.c_str());
    const long maxFrames = frames.empty() ? -1 : std::atol(frames.c_str());
    sim::installStopSignals();
    // The card's writer keeps its idle priority as a hint only: on a loaded
    // machine an idle thread may not run for seconds.
    plat::keepLowPrioritiesAsHintsForTest(true);

    sim::IoBoardPeer board;
    if (!board.open(link)) {
        std::fprintf(stderr, "station_rig: cannot open the board's line %s\n", link.c_str());
        return 1;
    }
    board.setManualTime(0);
    board.setHopperRate(std::atof(rate.c_str()));
    setenv("QD7_COM1", link.c_str(), 1);

    sim::CardBackup rig;
    if (!rig.boot(true)) {
        std::fprintf(stderr, "station_rig: the card's image did not load\n");
        return 1;
    }
    cQdBackupDataSatellite& sat = *rig.backup->mpSatellite;
    const uint32_t cardCredit = sat.mCredit[kStation], cardPending = sat.mPendingPayout[kStation];
    say("pid %d, card %s: station 1 credit %u, pending payout %u", int(getpid()), std::getenv("QD7_CARD"), cardCredit,
        cardPending);

    int exitCode = 0;
    {
        cQdSysSystem sys;
        sys.mpBackup = rig.backup;
        rig.backup->mpSystem->mMaxCreditCode = kCeilingCode;
        rig.backup->mpSystem->mContinuousPayoutCode = 0;   // no payout limit
        sim::createAccountingUnits(sys);
        sim::BoardPump pump(board);
        auto paid = [&] { return board.stats().station[kStation].paidTotal; };
        auto selector = [&] { return board.stats().station[kStation].selectorCommand; };

        enum Step { LINK, FIRST, CEILING, SHOW, PRESS, PAYING, DONE } step = resume ? DONE : LINK;
        long stepFrame = 0, paidAtPress = 0, lastShown = -1;
        uint32_t payout = 0;
        bool started = false;
        for (long f = 0; !sim::gStop && (maxFrames < 0 || f < maxFrames); ++f) {
            const uint64_t begin = sim::CardBackup::realMs();
            if (!rig.commitFrame()) {
                std::fprintf(stderr, "station_rig: the card's writer did not finish a frame\n");
                exitCode = 1;
                break;
            }
            pump(sys.mpIo->mpSerial);
            if (!started) {
                started = true;
                say("managers started: station 1 credit %u, pending payout %u", sat.mCredit[kStation],
                    sat.mPendingPayout[kStation]);
                if (cardPending != 0)
                    say("the pending payout of %u is back in the credit: %u + %u = %u", cardPending, cardCredit,
                        cardPending, sat.mCredit[kStation]);
            }
            const uint32_t credit = sat.mCredit[kStation], pending = sat.mPendingPayout[kStation];
            switch (step) {
            case LINK:
                if (sys.mpIo->isSelectorAccepting(kStation)) {
                    say("link up, selector at station 1 open; inserting %d medals", kFirstMedals);
                    board.insertMedals(int(kStation), kFirstMedals);
                    step = FIRST;
                }
                break;
            case FIRST:
                // The station closes the selector a moment while its card
                // books medals the board holds: the next ones wait for it.
                if (credit >= uint32_t(kFirstMedals) && selector() == 'R' &&
                    sys.mpSatelliteManager[kStation]->mCountState == cQdUnitSatelliteManager::COUNT_OPEN) {
                    say("credit %u; inserting %d more medals (ceiling %d)", credit, kMoreMedals,
                        sys.mpSatelliteManager[kStation]->getCreditCeiling());
                    board.insertMedals(int(kStation), kMoreMedals);
                    step = CEILING;
                }
                break;
            case CEILING:
                if (pending == 0 && paid() >= 5 && selector() == 'S' && !sys.mpIo->isHopperBusy(kStation)) {
                    say("ceiling reached: credit %u, selector closed, the hopper paid the excess %ld", credit, paid());
                    step = SHOW;
                    stepFrame = f;
                }
                break;
            case SHOW:
                if (f - stepFrame >= 60) {
                    paidAtPress = paid();
                    say("payout button pressed at station 1 (credit %u)", credit);
                    board.press(int(kStation), sim::Button::Payout, 0);
                    step = PRESS;
                }
                break;
            case PRESS:
                if (pending != 0) {
                    payout = pending;
                    say("hopper paying: credit %u, pending payout %u", credit, pending);
                    step = PAYING;
                }
                break;
            case PAYING: {
                const long out = paid() - paidAtPress;
                if (out / 10 != lastShown / 10) {
                    lastShown = out;
                    say("hopper paying: paid %ld, pending payout %u", out, pending);
                }
                // Held on the managers' count of paid medals (the board's
                // runs a reply ahead): the image of this frame is on the
                // card, and nothing moves any more until the kill.
                const long counted = long(payout) - long(pending);
                if (holdPaid >= 0 && counted >= holdPaid && pending != 0) {
                    say("holding with %ld paid and a pending payout of %u on the card: kill -9 %d now", counted,
                        pending, int(getpid()));
                    while (!sim::gStop) sleepMs(100);
                    break;
                }
                if (pending == 0 && !sys.mpIo->isHopperBusy(kStation)) {
                    say("payout done: the hopper paid %ld, credit %u", out, credit);
                    step = DONE;
                }
                break;
            }
            case DONE:
                break;
            }
            if (!fast) sleepMs(33 - long(sim::CardBackup::realMs() - begin));
        }
        sys.mpBackup = nullptr;
    }
    rig.stop();
    rig.units->reset();   // the units the managers left
    say("stopped");
    return exitCode;
}
