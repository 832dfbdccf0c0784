// The game's main system: the framework's main system with the game's
// hooks filled in.
#pragma once
#include "game/shell/cHvtSysMainFramework.h"

class cQdSysMainRenzilDulks : public cHvtSysMainFramework {
    KX_DECLARE_CLASS(cQdSysMainRenzilDulks, cHvtSysMainFramework)
public:
    cQdSysMainRenzilDulks();
    ~cQdSysMainRenzilDulks() override;

    void setupHeaps() override;
    void openWatchdog() override;
    void closeWatchdog() override;
    void kickWatchdog() override;
    void commitBackup() override;

    uint8_t mWatchdogOpen = 0;
};
