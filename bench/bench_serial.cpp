// Request-reply cycles of the I/O board link against the simulated board
// held to the byte rate of 115200 baud, beside the wire limit (the bytes of
// a request and its reply over 11,520 bytes per second): with the frames
// running free, and at the game's 30 frames per second.
#include "engine/app/sUnit.h"
#include "game/hardware/cQdUnitQuorv2IO.h"
#include "platform/base/System.h"
#include "sim/ioboard/IoBoardPeer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

void frame(sUnit& units) {
    units.update();
    units.sync();
    units.moveAfter();
}

struct Run {
    double cycles = 0;
    double seconds = 0;
    double requestBytes = 0;
    double replyBytes = 0;
};

// Cycles completed in the given time; paced: one frame every 1/fps seconds.
Run measure(sUnit& units, cQdUnitQuorv2IO& io, double seconds, double fps) {
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(fps > 0 ? 1.0 / fps : 0));
    auto next = Clock::now();
    // Start at a cycle's beginning, right after a reply was taken, with the
    // frames already at their pace (free frames would count time-outs in
    // microseconds and flood the board with resent requests).
    const uint32_t first = io.mReplyCount;
    while (io.mReplyCount == first) {
        if (fps > 0) {
            next += period;
            std::this_thread::sleep_until(next);
        }
        frame(units);
    }
    const uint32_t replies0 = io.mReplyCount;
    const uint32_t bytes0 = io.mReceivedBytes;
    const auto t0 = Clock::now();
    uint32_t lastReplies = replies0;
    auto lastReplyAt = t0;
    double requestBytes = 0;
    while (Clock::now() - t0 < std::chrono::duration<double>(seconds)) {
        if (fps > 0) {
            next += period;
            std::this_thread::sleep_until(next);
        }
        frame(units);
        if (io.mTxDone) requestBytes = io.mTxDone;
        if (io.mReplyCount != lastReplies) {
            lastReplies = io.mReplyCount;
            lastReplyAt = Clock::now();
        }
    }
    Run r;
    r.cycles = lastReplies - replies0;
    r.seconds = std::chrono::duration<double>(lastReplyAt - t0).count();
    r.requestBytes = requestBytes;
    r.replyBytes = r.cycles ? double(io.mReceivedBytes - bytes0) / r.cycles : 0;
    return r;
}

} // namespace

int main() {
    sim::IoBoardPeer board;
    if (!board.open()) {
        std::fprintf(stderr, "bench_serial: no pseudo-terminal\n");
        return 1;
    }
    board.setThrottle(sim::IoBoardPeer::kLineRate115200);
    board.start();
    setenv("QD7_COM1", board.path().c_str(), 1);

    sUnit units(32, 32);
    auto* io = new cQdUnitQuorv2IO;
    units.addUnit(0, io, nullptr);
    frame(units);
    if (!io->isOpen()) {
        std::fprintf(stderr, "bench_serial: COM1 did not open\n");
        return 1;
    }
    // Frames that run free are far shorter than the line: the time-out in
    // frames would resend long before a reply could come.
    io->m_bRun = false;
    for (int i = 0; i < 5; ++i) measure(units, *io, 0.05, 0);   // warm-up

    std::printf("processors: %u\n", plat::processorCount());
    const Run free = measure(units, *io, 3.0, 0);
    const double wire = double(sim::IoBoardPeer::kLineRate115200) / (free.requestBytes + free.replyBytes);
    const double freeRate = free.cycles / free.seconds;
    std::printf("frames free:  %8.2f cycles/s   wire limit %8.2f cycles/s (request %.0f + reply %.0f bytes)   ratio %.3f\n",
                freeRate, wire, free.requestBytes, free.replyBytes, freeRate / wire);

    io->m_bRun = true;
    const Run paced = measure(units, *io, 4.0, 30.0);
    const double pacedRate = paced.cycles / paced.seconds;
    const double rule = 30.0 / 2.0;   // one request per reply, one frame to send after the reply's frame
    std::printf("30 frames/s:  %8.2f cycles/s   one cycle per two frames %5.2f cycles/s   ratio %.3f   "
                "(wire limit %.2f)\n",
                pacedRate, rule, pacedRate / rule, wire);

    units.reset();
    board.stop();
    return 0;
}
