// The boot chain: the medal-game layer's boot area base and the seven boot
// areas standing above it, each doing one step of bringing the cabinet up
// and then asking for the next: the archives and the screen units, the
// I/O, the backup check with its boot screen, the LCD test, the network,
// the settings, and the start-up area (cQdAreaStartUp.h).
#pragma once
#include "engine/app/cArea.h"

#include <cstdint>

class cQdUnitBackup;
class cQdUnitBootTest;
class cHvtUnitDispString;

class cHvtAreaBoot : public cArea {
    KX_DECLARE_CLASS(cHvtAreaBoot, cArea)
public:
    cHvtAreaBoot() = default;
};

// What the seven share: no package, listed above the boot base.
class QdBootStep : public cHvtAreaBoot {
public:
    bool loadPackage() override { return true; }
    KxDTI* getParentAreaDTI() override { return &cHvtAreaBoot::DTI; }
};

// Loads the five game archives one after the other, then creates the
// message log, sound, dialog and screen-draw units.
class cQdAreaSecurityCheck : public QdBootStep {
    KX_DECLARE_CLASS(cQdAreaSecurityCheck, cArea)
public:
    static constexpr uint32_t kLastStep = 12;
    void start() override { mStep = 0; }
    void move() override;
    uint32_t mStep = 0;
};

class cQdAreaIOBoot : public QdBootStep {
    KX_DECLARE_CLASS(cQdAreaIOBoot, cArea)
public:
    void start() override;
    void move() override;
};

// The boot screen and the backup check: waits for the image, clears image
// and message log when the operator holds the clear combination, lets the
// backup unit restore its records and holds the screen a while.
class cQdAreaBackupBoot : public QdBootStep {
    KX_DECLARE_CLASS(cQdAreaBackupBoot, cArea)
public:
    static constexpr uint32_t kScreenFrames = 133;
    static constexpr const char* kProductTitle = "RenzilDulks";

    void start() override;
    void move() override;

    // One frame of the steps before the records are ready, against a
    // backup unit, the input blocks of stations 0 and 1 (null: nothing
    // held) and the centre text display (null: nothing shown). True once
    // the backup unit may go on.
    bool advance(cQdUnitBackup* unit, const uint8_t* station0, const uint8_t* station1, cHvtUnitDispString* text);
    // What the check's line says: checking, done, or the card error.
    const char* getStatusText() const { return mpStatus; }
    bool wasCleared() const { return mCleared; }

    uint32_t mStep = 0;
    uint32_t mWaitFrames = 0;

private:
    void showStatus(cHvtUnitDispString* text, const char* status);

    const char* mpStatus = "バックアップＲＡＭ確認中";
    bool mCleared = false;
    int32_t mStatusLine = -1;   // the status line's index in the display's list
};

// Runs the LCD test when the test switch alone is held at station 0, then
// creates the game, centre and station managers.
class cQdAreaSpecialBootCheck : public QdBootStep {
    KX_DECLARE_CLASS(cQdAreaSpecialBootCheck, cArea)
public:
    static constexpr uint32_t kTestLine = 26;
    static constexpr uint32_t kTestMenuLine = 27;
    void start() override;
    void move() override;
    uint32_t mMode = 0;
    cQdUnitBootTest* mpBootTest = nullptr;
};

class cQdAreaNetConnect : public QdBootStep {
    KX_DECLARE_CLASS(cQdAreaNetConnect, cArea)
public:
    void start() override;
    void move() override;
};

// Allows the operator test mode and hands the stored volumes to the sound unit.
class cQdAreaConfigMod : public QdBootStep {
    KX_DECLARE_CLASS(cQdAreaConfigMod, cArea)
public:
    static constexpr uint32_t kTestModeAllowed = 0x20;
    void start() override;
    void move() override;
};

class cQdAreaIOInit : public QdBootStep {
    KX_DECLARE_CLASS(cQdAreaIOInit, cArea)
public:
    void move() override;
};
