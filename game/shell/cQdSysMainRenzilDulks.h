// The game's main system: the framework's main system with the game's
// hooks filled in.
#pragma once
#include "game/shell/cHvtSysMainFramework.h"

class cQdSysSystem;
class cQdToolRenzilDulks;
struct QdWatchdogReopen;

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
    void createTool() override;
    void destroyTool() override;
    void resetTool() override;
    void preUpdateTool() override;
    void updateTool() override;
    void listTool(KxPropertyList* list) override;
    void toolMenu(KxPropertyList* list) override;
    void notifyTool(uintptr_t a) override;

    cQdToolRenzilDulks* mpTool = nullptr;   // "QD7 Tool"
    cQdSysSystem* mpGameSystem = nullptr;   // "QD7 System"
    uint8_t mWatchdogOpen = 0;
    // Opens a failed watchdog link again off the update thread; the
    // update thread logs each outage and its end once.
    QdWatchdogReopen* mpWatchdogReopen = nullptr;
    uint32_t watchdogOutages() const;      // failures of the link seen
    uint32_t watchdogRecoveries() const;   // times it was opened again
    uint32_t mWatchdogOutagesLogged = 0;
    uint32_t mWatchdogRecoveriesLogged = 0;
};
