// The party jump area (area code 6): the party game in which every seated
// player jumps for medals, one medal a jump, for 90 seconds. It conducts
// the stations' cQdUnitSubAreaPtJmp with the party conductor and owns the
// game's background manager and centre controller.
#pragma once
#include "game/party/QdPartyArea.h"
#include "game/party/jump/cQdUnitSubAreaPtJmp.h"

class cQdUnitPtJmpBgManager;
class cQdUnitPtJmpCenterCtrl;

class cQdAreaPtJump : public QdPartyArea {
    KX_DECLARE_CLASS(cQdAreaPtJump, QdPartyArea)
public:
    static constexpr uint32_t kAreaCode = 6;
    static constexpr uint32_t kStationCode = 18;

    cQdAreaPtJump();
    void finish() override;
    cQdUnitSubAreaBase* createSubArea(uint32_t station, uint32_t code) override;
    cQdUnitSubAreaBase* restoreSubArea(uint32_t station, uint32_t code, const uint8_t* bytes) override;

    cQdUnitPtJmpBgManager* mpBgManager = nullptr;
    cQdUnitPtJmpCenterCtrl* mpCenterCtrl = nullptr;
    QdPtJmpResult mResult[kStations];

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
};
