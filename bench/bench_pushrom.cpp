// The firmware sender writing a 64 KiB image into the simulated board's
// loader, in seconds of real time, beside the bound that the line and the
// sender's 30 ms poll grid set: each frame's reply can be read at the first
// poll after the frame and its reply have crossed the line (at 115200 baud,
// 11,520 bytes a second), polls coming at the write and every 30 ms after,
// plus the 4 s after the start frame. Unthrottled, the same run beside the
// poll grid alone: one 30 ms step per frame.
#include "content/FirmwareImage.h"
#include "platform/base/System.h"
#include "sim/ioboard/IoBoardPeer.h"
#include "tools/PushRom/PushRom.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

constexpr double kPollSeconds = 0.030;
constexpr double kStartPause = 4.0;

double now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Result {
    double seconds = 0;
    double bound = 0;
    size_t frames = 0;
    long pages = 0;
    bool ok = false;
};

Result measure(bool throttled) {
    Result r;
    sim::IoBoardPeer board;
    if (!board.open() || !board.startInLoader("QD7-IOBOARD ROM Ver. 1.00")) return r;
    if (throttled) board.setThrottle(sim::IoBoardPeer::kLineRate115200);
    board.start();
    setenv("QD7_COM1", board.path().c_str(), 1);
    char name[] = "PushRom.exe";
    char* argv[] = {name, nullptr};
    const double t0 = now();
    const int code = pushRomMain(1, argv);
    r.seconds = now() - t0;
    board.stop();
    const std::vector<sim::LoaderExchange> ex = board.loader().exchanges();
    r.frames = ex.size();
    r.pages = board.loader().stats().pagesWritten;
    r.ok = code == 0 && r.pages == 256 && board.loader().stats().starts == 2;
    r.bound = kStartPause;
    for (const sim::LoaderExchange& e : ex) {
        const double wire = throttled ? double(e.frameBytes + e.replyBytes) / sim::IoBoardPeer::kLineRate115200 : 0;
        r.bound += std::max(1.0, std::ceil(wire / kPollSeconds - 1e-9)) * kPollSeconds;
    }
    return r;
}

} // namespace

int main() {
    char dir[] = "/tmp/qd7bench-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) return 1;
    if (!content::writeFirmwareImage(std::string(dir) + "/qd7io.bin", 65536, "QD7-IOBOARD ROM Ver. 1.02")) return 1;
    unsetenv("QD7_DEBUG_OUT");
    std::printf("processors: %u\n", plat::processorCount());
    const Result t = measure(true);
    std::printf("115200 baud:  %7.2f s   bound %7.2f s (%zu frames, %ld pages, wire time on the 30 ms grid)   ratio %.3f%s\n",
                t.seconds, t.bound, t.frames, t.pages, t.seconds / t.bound, t.ok ? "" : "   FAILED");
    const Result u = measure(false);
    std::printf("unthrottled:  %7.2f s   floor %7.2f s (%zu frames, one 30 ms step each)          ratio %.3f%s\n",
                u.seconds, u.bound, u.frames, u.seconds / u.bound, u.ok ? "" : "   FAILED");
    unlink("qd7io.bin");
    if (chdir("/") == 0) rmdir(dir);
    return t.ok && u.ok ? 0 : 1;
}
