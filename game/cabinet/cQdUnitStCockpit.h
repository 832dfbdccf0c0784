// The head-up display of one station: the credit counter counting toward
// the requested credit, the paying counter, the JP gauge and the two JP
// step meters, the navigation prompts, the station's waiting JP entries,
// the medal count, the white flash over the station screen and the
// medal-use display. The station manager writes the requested values every
// frame; the cockpit moves its shown values toward them.
#pragma once
#include "game/cabinet/cQdUnitSatelliteObject.h"

#include <cstdint>

class cUnitGuiEx;

// One waiting JP entry: kind 0 is M, any other P; a negative value (and 0
// for positions 2 and 3) is an empty position.
struct JpWaitPair {
    int32_t kind = -1;
    int32_t value = -1;
};

class cQdUnitStCockpit : public cQdUnitSatelliteObject {
    KX_DECLARE_CLASS(cQdUnitStCockpit, cQdUnitSatelliteObject)
public:
    static constexpr int32_t kJpWaitPositions = 4;
    static constexpr int32_t kNaviPrompts = 5;
    // Navigation counters.
    enum : int32_t { NAVI_CREDIT_0, NAVI_CREDIT_MAX, NAVI_GAUGE, NAVI_STEP_M, NAVI_STEP_P };
    // Slots of the JP step layout.
    enum : int32_t {
        STEP_WIN, STEP_GAUGE_LEVEL, STEP_GAUGE_STATE, STEP_M, STEP_P, STEP_M_FULL, STEP_P_FULL, STEP_GAUGE_FULL,
        STEP_SLOTS
    };

    cQdUnitStCockpit() = default;
    ~cQdUnitStCockpit() override = default;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void kill() override;
    KxDTI* getParentDTI() override { return &cQdUnitSatelliteObject::DTI; }

    void setCredit(int32_t value);
    void setPaying(int32_t count);
    void setJpWait(const JpWaitPair* pairs, int32_t count);
    bool startClose();
    bool startOpen();
    bool beginMedalCount();

    int32_t m_nCredit = 0;
    int32_t m_nJpGauge = 0;
    int32_t m_nKeyM = 0;
    int32_t m_nKeyP = 0;
    int32_t m_nCreditReq = 0;
    int32_t m_nJpGaugeReq = 0;
    int32_t m_nKeyMReq = 0;
    int32_t m_nKeyPReq = 0;
    uint8_t m_bCreditMax = 0;
    JpWaitPair m_aJpWait[kJpWaitPositions];
    JpWaitPair m_aJpWaitReq[kJpWaitPositions];
    int32_t m_nJpWaitCount = 0;
    uint8_t m_bJpWaitLeave = 0;
    uint8_t m_bFlashClosed = 0;
    int32_t m_nMedalCountBegun = 0;
    int32_t m_nRewardMedalNum = 0;
    uint8_t m_bRewardClearance = 0;
    int32_t m_nNaviCount[kNaviPrompts] = {};
    cUnitGuiEx* mpCreditGui = nullptr;
    cUnitGuiEx* mpJpStepGui = nullptr;
    cUnitGuiEx* mpPayingGui = nullptr;
    cUnitGuiEx* mpMedalCountGui = nullptr;
    cUnitGuiEx* mpJpWaitGui = nullptr;
    cUnitGuiEx* mpFlashGui = nullptr;
    cUnitGuiEx* mpNaviGui = nullptr;
    cUnitGuiEx* mpMedalUseGui = nullptr;
    uint8_t m_bGaugeRising = 0;
    uint8_t m_bMedalUseShown = 0;
    int32_t m_nMedalAnimNumLow = 5;
    int32_t m_nMedalAnimFrameLow = 30;
    int32_t m_nMedalAnimNumHigh = 50;
    int32_t m_nMedalAnimFrameHigh = 10;
    float m_fCreditFraction = 0.0f;

private:
    int32_t countCredit(int32_t diff);
    void moveGauge();
    void moveStep(int32_t& shown, int32_t requested, int32_t slot, int32_t fullSlot, char kind);
    void moveNavigation();
    void moveJpWait();
};
