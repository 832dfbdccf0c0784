// The cabinet's accounting units as the boot creates them (I/O unit,
// sound unit, game, centre and satellite managers) over a backup unit's
// records, stepped frame by frame. Without a board the node records are
// written by the test; with one the simulated board answers every request
// on a pseudo-terminal, pumped here, in board time that moves a frame's
// length per frame.
#pragma once
#include "engine/app/sUnit.h"
#include "engine/collision/sCollision.h"
#include "engine/sound/SoundTest.h"
#include "engine/sound/sSound.h"
#include "game/cabinet/QdMainAreaState.h"
#include "game/cabinet/cQdCenterData.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitCenterManager.h"
#include "game/cabinet/cQdUnitGameManager.h"
#include "game/cabinet/cQdUnitPayoutSatellite.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/hardware/cQdUnitIo.h"
#include "game/hardware/cQdUnitQuorv2IO.h"
#include "game/shell/cQdSysSystem.h"
#include "game/testmenu/cQdUnitTest.h"
#include "platform/base/TestClock.h"
#include "sim/cabinet/StationCabinet.h"
#include "sim/ioboard/IoBoardPeer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace cabrig {

// A main area that says what the test tells it.
struct FakeMainArea : QdMainAreaState {
    int32_t phase[4] = {};
    int32_t bets[4] = {};
    int32_t getPlayPhase(uint32_t s) const override { return phase[s & 3]; }
    int32_t getBetCount(uint32_t s) const override { return bets[s & 3]; }
    cUnit* getSubArea(uint32_t) const override { return nullptr; }
    int32_t jpPay = -1;
    int32_t getJpPayStation() const override { return jpPay; }
    bool allBlocked = false;
    bool isAllStationsBlocked() const override { return allBlocked; }
};

struct Cabinet {
    std::string link;
    std::unique_ptr<sim::IoBoardPeer> board;
    std::unique_ptr<sim::BoardPump> pump;
    // The sound's stream thread ends before the test's clock goes in: its
    // 50 ms sleeps, looping, would move that clock on by whole seconds.
    sSound sound;
    bool streamStopped = (SoundQueueAccess::stopStreamThread(sound), true);
    // Only the test's thread moves the clock (its frames, its sleeps): the
    // seed the system takes from it, and so every draw, is the same in
    // every run, however late the machine runs the other threads.
    plat::OwnerClock clock;
    plat::ScopedClock useClock{&clock};
    sUnit units{32, 32};
    std::unique_ptr<cQdSysSystem> sys{new cQdSysSystem};

    // Records without a card: the backup unit is made but never started.
    // from: the image the records start from (a restart), else a fresh one.
    explicit Cabinet(bool withBoard, const QdBackupImage* from = nullptr) {
        if (withBoard) {
            link = "/tmp/qd7cab-" + std::to_string(getpid()) + ".pty";
            board.reset(new sim::IoBoardPeer);
            EXPECT_TRUE(board->open(link));
            board->setManualTime(0);
            board->setHopperRate(90);
            pump.reset(new sim::BoardPump(*board));
            setenv("QD7_COM1", link.c_str(), 1);
        } else {
            setenv("QD7_COM1", "/nonexistent/qd7-no-line", 1);
        }
        sys->mpBackup = new cQdUnitBackup;
        cQdUnitBackup::resetImage(sys->mpBackup->mpImage);
        if (from) std::memcpy(sys->mpBackup->mpImage->mBytes, from->mBytes, kBackupImageSize);
        sys->mpBackup->deserializeRecords();
        sim::createAccountingUnits(*sys);
        if (!withBoard) closeDoors();
    }
    // Without a board the node records keep their power-on level, which
    // reads every door as open: the test's board has them closed.
    void closeDoors() {
        sys->mpIo->start();
        if (!serial()) return;
        for (uint32_t s = 0; s < 4; ++s) node(s).mLevel &= ~(1u << 9);
    }
    ~Cabinet() {
        delete sys->mpBackup;
        sys->mpBackup = nullptr;
        sys.reset();
        units.reset();
        pump.reset();
        board.reset();
        unsetenv("QD7_COM1");
    }

    cQdUnitSatelliteManager& mgr(uint32_t s) { return *sys->mpSatelliteManager[s]; }
    cQdSatelliteData& data(uint32_t s) { return *mgr(s).getData(); }
    cQdBackupDataSatellite& sat() { return *sys->mpBackup->mpSatellite; }
    cQdBackupDataSystem& settings() { return *sys->mpBackup->mpSystem; }
    cQdBackupDataCenter& centre() { return *sys->mpBackup->mpCenter; }
    cQdCenterData& centreData() { return *sys->mpCenterManager->getData(); }
    qdRs232C* serial() { return sys->mpIo->mpSerial; }
    QdIoStationRecord& node(uint32_t s) { return serial()->mNode[s + 1]; }

    // Without a board the test plays the board: the link reads as up unless
    // the test takes it down.
    bool linkUp = true;

    // The contact pass between move and sync, as the game's frame runs it,
    // when a test gives the cabinet a collision system.
    sCollision* collision = nullptr;

    void frame() {
        if (!board && serial()) serial()->m_bConnected = linkUp;
        if (collision) collision->beginFrame();
        units.update();
        if (collision) collision->update();
        units.sync();
        units.moveAfter();
        if (collision) collision->finishContacts();
        clock.advanceMs(33);
        if (board && (!lateEvery || ++boardFrames % lateEvery != 0)) answer();
    }
    // The board's reply misses every lateEvery-th frame (0: none), as a
    // board process a loaded machine runs late does: the game reads no
    // reply that frame and sends no request.
    uint32_t lateEvery = 0;
    uint64_t boardFrames = 0;
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Frames until the condition holds.
    template <class F>
    bool until(F done, int maxFrames = 3000) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            frame();
        }
        return done();
    }
    // The request of this frame is answered and its reply is in the port
    // before the next frame reads it.
    void answer() { (*pump)(serial()); }
    // Boots the link: the board armed the devices and reports all four stations.
    bool connect() {
        return until([&] { return serial() && serial()->m_bConnected; }, 600) && (frames(5), true);
    }
    // Sound commands asked for since the last call.
    std::vector<sSound::RequestCommand> takeSe() { return SoundQueueAccess::takeSe(sound); }
};

} // namespace cabrig
