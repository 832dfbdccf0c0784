#include "tests/support/ShaderTable.h"
// The backup through the main system: the game system creates the backup
// unit on move line 31 and each frame's commit step hands its image to the
// card.
#include "engine/app/sApp.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/shell/cQdSysMainRenzilDulks.h"
#include "game/shell/cQdSysSystem.h"

#include "tests/game/hardware/BackupRig.h"
#include "tests/support/CardFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

struct BackupMain : CardFolderTest {
    void onCardReady() override {
        writeSystemShaderTable();
        // No peers here: the links find nothing, whatever the machine has as serial ports.
        for (const char* port : {"QD7_COM1", "QD7_COM2", "QD7_COM3"})
            setenv(port, (std::string(dir) + "/no-" + port).c_str(), 1);
        // The frames run the boot, whose message log is on drive D.
        std::filesystem::create_directories(std::string(dir) + "/d");
        setenv("QD7_DRIVE_D", (std::string(dir) + "/d").c_str(), 1);
    }
    void onLeave() override { unsetenv("QD7_DRIVE_D"); }
};

TEST_F(BackupMain, AFrameOfTheMainSystemCommitsTheBackupImage) {
    sApp app;
    ASSERT_TRUE(app.init("t", "ShellVelkor", &cQdSysMainRenzilDulks::DTI, nullptr, "", 1));
    auto* main = static_cast<cQdSysMainRenzilDulks*>(app.getMain());
    main->setFrameWait(false);
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    ASSERT_NE(sys, nullptr);
    sys->createBackup();
    cQdUnitBackup* b = sys->mpBackup;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getMoveLine(), 31u);
    // The writer thread starts for real: wait for the load, with a bound.
    for (const auto until = BackupRig::deadline(); !b->mLoaded && BackupRig::before(until);) {
        main->update();
        if (!b->mLoaded) usleep(200);
    }
    ASSERT_TRUE(b->mLoaded);
    b->mGo = true;
    main->update();
    main->update();
    ASSERT_TRUE(b->mSerializing);
    auto settle = [] {
        for (const auto until = BackupRig::deadline();
             qdKrdState().mWriterState.load() != WRITER_IDLE && BackupRig::before(until);)
            usleep(100);
        return qdKrdState().mWriterState.load() == WRITER_IDLE;
    };
    ASSERT_TRUE(settle());
    // One frame: the records are serialised and the image reaches the card.
    const uint32_t writes = qdKrdState().mWrites.load();
    const std::string before = readFile(sramPath());
    b->mpSatellite->mCredit[1] = 4321;
    main->update();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(b->mPending);
    EXPECT_EQ(qdKrdState().mWrites.load(), writes + 1);
    const std::string card = readFile(sramPath());
    EXPECT_NE(card, before);
    const uint32_t copy = b->mNextCopy ^ 1;   // the copy just written
    const std::string written = card.substr(copy * kBackupImageSize, kBackupImageSize);
    EXPECT_EQ(std::memcmp(written.data(), b->mpTransfer->mBytes, kBackupImageSize), 0);
    EXPECT_TRUE(isBackupImageValid(b->mpTransfer));
    uint16_t credit = 0;
    std::memcpy(&credit, written.data() + 3202, 2);
    EXPECT_EQ(credit, 4321);
}

} // namespace
