// A backup unit on its move line over the emulated card, stepped frame by
// frame as the main system would: unit passes, then the commit.
#pragma once
#include "engine/app/sUnit.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/hardware/cQdUnitBackupQuorv2.h"

#include "tests/support/CardFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <unistd.h>

struct BackupRig {
    std::unique_ptr<sUnit> units{new sUnit(32, 32)};
    cQdUnitBackup* backup = nullptr;

    BackupRig() = default;
    ~BackupRig() { stop(); }

    void frame(bool commit = true) {
        units->update();
        units->sync();
        units->moveAfter();
        if (commit) cQdUnitBackup::commit(backup);
    }
    // The writer runs at idle priority: on a loaded machine it may wait
    // long for a processor, so the waits for it are bounded generously.
    // (<chrono> does not build with these targets' execution character set.)
    static uint64_t realMs() {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return uint64_t(t.tv_sec) * 1000u + uint64_t(t.tv_nsec) / 1000000u;
    }
    static uint64_t deadline() { return realMs() + 60000; }
    static bool before(uint64_t deadline) { return realMs() < deadline; }
    // Boots until the image is loaded (the writer thread starts for real,
    // so this waits, with a bound); go lets the records be restored.
    // Nothing is committed yet when it returns.
    bool boot(bool go) {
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
    // Waits (for real, bounded) until the writer has taken and written
    // every posted image.
    bool settle() {
        const QdKrdState& k = qdKrdState();
        for (const auto until = deadline(); before(until);) {
            if (k.mWriterState.load() == WRITER_IDLE) return true;
            usleep(100);
        }
        return false;
    }
    // One frame whose image is on the card when it returns.
    bool commitFrame() {
        if (!settle()) return false;
        frame();
        return settle() && !backup->mPending;
    }
    void stop() {
        if (!backup) return;
        units->removeUnit(backup);
        delete backup;
        backup = nullptr;
    }
};
