// The game's main system: the framework's main system with the game's
// hooks filled in.
#pragma once
#include "game/shell/cHvtSysMainFramework.h"

class cQdSysSystem;

class cQdSysMainRenzilDulks : public cHvtSysMainFramework {
    KX_DECLARE_CLASS(cQdSysMainRenzilDulks, cHvtSysMainFramework)
public:
    cQdSysMainRenzilDulks();
    ~cQdSysMainRenzilDulks() override;

    void setupHeaps() override;
    void createGameSystem() override;
    void destroyGameSystem() override;
    void updateGameSystem() override;
    void listGameSystem(KxPropertyList* list) override;
    void gameSystemMenu(KxPropertyList* list) override;
    void notifyGameSystem(uintptr_t a) override;
    void openWatchdog() override;
    void closeWatchdog() override;
    void kickWatchdog() override;
    void commitBackup() override;
    void startBoot() override;

    cQdSysSystem* mpGameSystem = nullptr;   // "QD7 System"
    uint8_t mWatchdogOpen = 0;
};
