// The party shooting area (area code 5): the party game in which every
// seated player shoots for medals, one medal a shot, for 60 seconds, the
// centre screen showing the shared field. It conducts the stations'
// cQdUnitSubAreaPtStg (game mode 0) with the party conductor and owns the
// game's background manager, foreground and centre controller. The party
// jump area comes with it, so that one header names both party areas.
#pragma once
#include "game/party/QdPartyArea.h"
#include "game/party/cQdAreaPtJump.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"

class cQdUnitPtStgBgManager;
class cQdUnitPtStgFg;
class cQdUnitPtStgCenterCtrl;

class cQdAreaPtShooting : public QdPartyArea {
    KX_DECLARE_CLASS(cQdAreaPtShooting, QdPartyArea)
public:
    static constexpr uint32_t kAreaCode = 5;
    static constexpr uint32_t kStationCode = 17;
    static constexpr int32_t kFgView = 2;

    cQdAreaPtShooting();
    void finish() override;
    cQdUnitSubAreaBase* createSubArea(uint32_t station, uint32_t code) override;
    cQdUnitSubAreaBase* restoreSubArea(uint32_t station, uint32_t code, const uint8_t* bytes) override;

    cQdUnitPtStgBgManager* mpBgManager = nullptr;
    cQdUnitPtStgFg* mpFg = nullptr;
    cQdUnitPtStgCenterCtrl* mpCenterCtrl = nullptr;
    QdPtStgResult mResult[kStations];

protected:
    bool isPartySubArea(const cQdUnitSubAreaBase* sub) const override;
    QdPartyCommand* partyCommand(cQdUnitSubAreaBase* sub) const override;
    int32_t progressOf(cQdUnitSubAreaBase* sub) const override;
    void createSharedUnits() override;
    bool sharedUnitsReady() override;
    void beginGame() override;
    uint16_t* exclusionMask() override;
    uint8_t* centreFinished() override;
    bool playersRemain() override;
    void requestSharedFinish() override;
    bool sharedUnitsFinished() override;
    void killSharedUnits() override;
    void takeResult(uint32_t station, cQdUnitSubAreaBase* sub) override;
    void recordResult(uint32_t station) override;

private:
    uint8_t mViewApplied = 0;
};
