// The station accounting of the cabinet outside the game program: the
// backup unit over the emulated card, stepped frame by frame as the main
// system steps it, the units the boot creates for the accounting, and the
// simulated board answering the I/O unit's requests in board time. The
// tests and the station test rig share it.
#pragma once
#include "engine/app/sUnit.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/shell/cQdSysSystem.h"
#include "sim/ioboard/IoBoardPeer.h"

#include <cstdint>
#include <memory>

class qdRs232C;

namespace sim {

// The units of the accounting in the boot's order: I/O unit, sound unit
// (optional), game, centre and satellite managers.
void createAccountingUnits(cQdSysSystem& sys, bool withSound = true);

// Waits (for real, at most this many polls 100 µs apart) until the reply
// to the request just sent is in the link's port: bytes have come and no
// more come between two polls. False when none came.
bool waitForReply(qdRs232C* io, int polls = 200);

// Answers the request of the frame and waits (bounded, for real: a
// pseudo-terminal hands bytes over asynchronously) until its reply is in
// the port before the next frame reads it. Board time moves a frame's
// length per call.
struct BoardPump {
    IoBoardPeer& board;
    long answered = 0;
    double time = 0;
    explicit BoardPump(IoBoardPeer& b) : board(b) {}
    void operator()(qdRs232C* io);
};

// A backup unit on its move line over the emulated card (QD7_CARD).
struct CardBackup {
    std::unique_ptr<sUnit> units{new sUnit(32, 32)};
    cQdUnitBackup* backup = nullptr;

    CardBackup() = default;
    ~CardBackup() { stop(); }
    CardBackup(const CardBackup&) = delete;
    CardBackup& operator=(const CardBackup&) = delete;

    // Unit passes, then the commit.
    void frame(bool commit = true);
    // The writer runs at idle priority: on a loaded machine it may wait
    // long for a processor, so the waits for it are bounded generously.
    static uint64_t realMs();
    static uint64_t deadline() { return realMs() + 60000; }
    static bool before(uint64_t deadline) { return realMs() < deadline; }
    // Boots until the image is loaded (the writer thread starts for real,
    // so this waits, with a bound); go lets the records be restored.
    // Nothing is committed yet when it returns.
    bool boot(bool go);
    // Waits (for real, bounded) until the writer has taken and written
    // every posted image.
    bool settle();
    // One frame whose image is on the card when it returns.
    bool commitFrame();
    void stop();
};

} // namespace sim
