/*
 * Steps the backup unit and the simulated I/O board frame by frame, while the card writer and the
 * serial link run in real time. The waits between them therefore poll with a bound. boot creates
 * the unit that frame commits, so it comes first; stop takes the unit away again.
 */
#include "sim/cabinet/StationCabinet.h"

#include "game/hardware/cQdUnitBackupQuorv2.h"
#include "game/hardware/cQdUnitIo.h"
#include "game/hardware/qdRs232C.h"
#include "platform/serial/Serial.h"

#include <ctime>
#include <unistd.h>

namespace sim {

void createAccountingUnits(cQdSysSystem& sys, bool withSound) {
    sys.createIo();
    if (withSound) sys.createSound();
    sys.createGameManager();
    sys.createCenterManager();
    sys.createSatelliteManagers();
}

void BoardPump::operator()(qdRs232C* io) {
    time += 1.0 / 30.0;
    board.setManualTime(time);
    if (!io || !io->isOpen()) return;
    const long sent = long(io->mRequestCount);
    // Both counts are running totals, so a frame without a new request returns here without
    // waiting.
    if (answered >= sent) return;
    for (int i = 0; i < 4000 && answered < sent; ++i) answered += board.pump(5);
    waitForReply(io);
}

bool waitForReply(qdRs232C* io, int polls) {
    uint32_t last = 0;
    for (int i = 0; i < polls; ++i) {
        uint32_t errors = 0;
        plat::SerialStatus st;
        if (!plat::serialClearErrors(io->mpHandle, &errors, &st)) return false;
        // Two equal non-zero counts in a row end the wait: polls of 0, 3, 8, 8 return true at the
        // fourth.
        if (st.inQueue != 0 && st.inQueue == last) return true;
        last = st.inQueue;
        usleep(100);
    }
    return last != 0;
}

void CardBackup::frame(bool commit) {
    units->update();
    units->sync();
    units->moveAfter();
    if (commit) cQdUnitBackup::commit(backup);
}

// (<chrono> does not build with the product's execution character set.)
uint64_t CardBackup::realMs() {
    // The monotonic clock keeps deadlines unaffected when the system time is set.
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000u + uint64_t(t.tv_nsec) / 1000000u;
}

bool CardBackup::boot(bool go) {
    backup = new cQdUnitBackup;
    units->addUnit(31, backup, nullptr);
    for (const auto until = deadline(); !backup->mLoaded && before(until);) {
        frame();
        if (!backup->mLoaded) usleep(200);
    }
    if (!backup->mLoaded) return false;
    if (go) {
        backup->mGo = true;
        frame(false);
        frame(false);
    }
    return !go || backup->mSerializing;
}

bool CardBackup::settle() {
    const QdKrdState& k = qdKrdState();
    for (const auto until = deadline(); before(until);) {
        if (k.mWriterState.load() == WRITER_IDLE) return true;
        usleep(100);
    }
    return false;
}

bool CardBackup::commitFrame() {
    // An image still being written is waited out first, so the second settle concerns this frame's
    // commit.
    if (!settle()) return false;
    frame();
    return settle() && !backup->mPending;
}

void CardBackup::stop() {
    if (!backup) return;
    // Removed before the delete, so units is not left holding a freed unit.
    units->removeUnit(backup);
    delete backup;
    backup = nullptr;
}

} // namespace sim
