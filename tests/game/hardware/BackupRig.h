// A backup unit on its move line over the emulated card, stepped frame by
// frame as the main system would: unit passes, then the commit.
#pragma once
#include "engine/app/sUnit.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/hardware/cQdUnitBackupQuorv2.h"

#include "tests/support/CardFolder.h"

#include <gtest/gtest.h>

#include <cstring>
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
    // Boots until the image is loaded (the writer thread starts for real,
    // so this waits briefly, with a bound); go lets the records be restored.
    // Nothing is committed yet when it returns.
    bool boot(bool go) {
        backup = new cQdUnitBackup;
        units->addUnit(31, backup, nullptr);
        for (int i = 0; i < 5000 && !backup->mLoaded; ++i) {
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
        for (int i = 0; i < 20000; ++i) {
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
