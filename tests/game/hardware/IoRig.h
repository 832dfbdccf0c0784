// What the tests of the serial links share: a unit manager without a main
// system (the lines run in order on the test's thread), ports bound to
// pseudo-terminals through QD7_COM<n>, a fixed wall clock in UTC, and
// frames stepped by hand.
#pragma once
#include "engine/app/sUnit.h"
#include "game/hardware/qdRs232C.h"
#include "platform/base/TestClock.h"
#include "sim/common/SimPty.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace iorig {

// Binds COM<n> to a fresh pseudo-terminal for the lifetime of the object.
struct BoundLine {
    sim::PtyPair pty;
    std::string setting;
    explicit BoundLine(uint32_t com) : setting("QD7_COM" + std::to_string(com)) {
        EXPECT_TRUE(pty.open());
        setenv(setting.c_str(), pty.path().c_str(), 1);
    }
    ~BoundLine() { unsetenv(setting.c_str()); }
    void send(const std::string& bytes) { ASSERT_TRUE(sim::writeAll(pty.master(), bytes.data(), bytes.size())); }
    // What the program wrote; waits (bounded) for at least `want` bytes.
    std::string take(size_t want = 0, int waitMs = 300) {
        std::string out;
        for (int waited = 0;; waited += 1) {
            char buf[4096];
            ssize_t n;
            while ((n = read(pty.master(), buf, sizeof buf)) > 0) out.append(buf, size_t(n));
            if (out.size() >= want || waited >= waitMs) break;
            pollfd p{pty.master(), POLLIN, 0};
            poll(&p, 1, 1);
        }
        return out;
    }
};

// Points COM<n> at nothing, so that no test opens a real port by chance.
struct NoLine {
    std::string setting;
    explicit NoLine(uint32_t com) : setting("QD7_COM" + std::to_string(com)) {
        setenv(setting.c_str(), "/nonexistent/qd7-no-line", 1);
    }
    ~NoLine() { unsetenv(setting.c_str()); }
};

struct Utc {
    std::string saved;
    bool had = false;
    Utc() {
        if (const char* tz = getenv("TZ")) had = true, saved = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~Utc() {
        if (had) setenv("TZ", saved.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
};

// One frame of the unit passes.
inline void frame(sUnit& units) {
    units.update();
    units.sync();
    units.moveAfter();
}

// Real time, briefly: the pseudo-terminal hands bytes over asynchronously.
inline void settle(int us = 300) { usleep(us); }

// Steps frames until the protocol has taken another reply, at most maxFrames.
inline bool frameUntilReply(sUnit& units, const qdRs232C& io, int maxFrames = 400) {
    const uint32_t before = io.mReplyCount;
    for (int i = 0; i < maxFrames; ++i) {
        frame(units);
        if (io.mReplyCount != before) return true;
        settle(200);
    }
    return false;
}

// Waits (for real, bounded) until the line's port holds at least n unread
// bytes: a pty can hand a write over in pieces.
inline bool waitForBytes(const cRs232C& line, uint32_t n, int tries, int pauseUs) {
    for (int i = 0; i < tries; ++i) {
        uint32_t errors = 0;
        plat::SerialStatus st;
        if (plat::serialClearErrors(line.mpHandle, &errors, &st) && st.inQueue >= n) return true;
        usleep(pauseUs);
    }
    return false;
}

// Puts a reply into the line unit's ring as if the port had read it.
inline void intoRing(uRs232CBase& line, const std::string& bytes) {
    for (char c : bytes) {
        line.mRing[line.mRingWrite] = static_cast<uint8_t>(c);
        line.mRingWrite = (line.mRingWrite + 1) % uRs232CBase::kRingSize;
    }
}

} // namespace iorig
