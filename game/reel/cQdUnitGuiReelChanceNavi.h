// The reel game's GUI units that play named animations in slots, each a
// small state machine its owner drives through a state or command number:
// the chance navigator with its three- and five-step level series, the
// fever enemy roulette, the fever counters, the ice-chance pop-up, the six
// symbol overlays of the reel window and the party and super-star
// announcements. Without their layout every wait passes at once.
#pragma once
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

// The members every unit of the family shares (no record of its own).
class cQdUnitGuiReelEx : public cUnitGuiEx {
public:
    virtual KxDTI* getParentDTI() { return &cUnitGuiEx::DTI; }

    int32_t m_iStation = 0;

protected:
    explicit cQdUnitGuiReelEx(int32_t station = 0) : m_iStation(station) {}
    // Layout (a missing one is bound as none), slots and play; a priority
    // of 0 keeps the owner's.
    void startLayout(const char* path, int32_t slots, uint32_t priority);
    bool slotEnded(int32_t slot) const;
    void playSe(uint32_t bank, int32_t request) const;
    // The station's reel game has its play blocked this frame.
    bool stationBlocked() const;
    float frameSeconds() const;
};

class cQdUnitGuiReelChanceNavi : public cQdUnitGuiReelEx {
    KX_DECLARE_CLASS(cQdUnitGuiReelChanceNavi, cQdUnitGuiReelEx)
public:
    static constexpr const char* kLayout = "QD/reel/gui/ch_navi";
    explicit cQdUnitGuiReelChanceNavi(int32_t station = 0) : cQdUnitGuiReelEx(station) {}
    void start() override;
    void move() override;
    // The owner's way in: the old state is kept for state 19.
    void setState(int32_t state) {
        m_iPrevState = m_iState;
        m_iState = state;
    }

    int32_t m_iState = 0;
    int32_t m_iPrevState = 0;
    bool m_bLevel2 = false, m_bLevel3 = false, m_bLevel4 = false, m_bLevel5 = false;

private:
    void closeLowLevels();
    static constexpr int32_t kSeries3 = 1, kSeries5 = 7;
    bool stepLowSeries(int32_t first, const char* series);
};

class cQdUnitGuiReelEnemyRoulette : public cQdUnitGuiReelEx {
    KX_DECLARE_CLASS(cQdUnitGuiReelEnemyRoulette, cQdUnitGuiReelEx)
public:
    static constexpr const char* kLayout = "QD/reel/gui/fever_rlt";
    enum : int32_t { CMD_NONE = 0, CMD_BEGIN = 1, CMD_SPIN = 2, CMD_STOP_0 = 3, CMD_LEAVE = 6 };
    explicit cQdUnitGuiReelEnemyRoulette(int32_t station = 0) : cQdUnitGuiReelEx(station) {}
    void start() override;
    void move() override;

    int32_t m_iCommand = CMD_NONE;
    int32_t m_iPhase = 0;
    int32_t m_iFace = 0;
    int32_t m_iTickCount = 0;
    float m_fTimer = 0.0f;

private:
    void tick();
};

class cQdUnitGuiReelFeverInfo : public cQdUnitGuiReelEx {
    KX_DECLARE_CLASS(cQdUnitGuiReelFeverInfo, cQdUnitGuiReelEx)
public:
    static constexpr const char* kLayoutLeft = "QD/reel/gui/fever_win_l";
    static constexpr const char* kLayoutRight = "QD/reel/gui/fever_win_r";
    // Takes the shown numbers from the station's fever record.
    explicit cQdUnitGuiReelFeverInfo(int32_t station = 0);
    void start() override;
    void move() override;

    int32_t m_iState = 0;
    int32_t m_iBonusNum = 0;
    int32_t m_iGameNum = 0;
    float m_fTimer = 0.0f;

private:
    int32_t recordByte(uint32_t at) const;
};

class cQdUnitGuiReelInstructionPengin : public cQdUnitGuiReelEx {
    KX_DECLARE_CLASS(cQdUnitGuiReelInstructionPengin, cQdUnitGuiReelEx)
public:
    static constexpr const char* kLayout = "QD/reel/gui/pop_re_pen";
    static constexpr float kShowSeconds = 4.0f;
    explicit cQdUnitGuiReelInstructionPengin(int32_t station = 0) : cQdUnitGuiReelEx(station) {}
    void start() override;
    void move() override;

    int32_t m_iState = 0;
    bool m_bFinished = false;
    float m_fTimer = 0.0f;
};

class cQdUnitGuiReelObj : public cQdUnitGuiReelEx {
    KX_DECLARE_CLASS(cQdUnitGuiReelObj, cQdUnitGuiReelEx)
public:
    static constexpr const char* kLayout = "QD/reel/gui/reel_obj";
    // Begin states of the seven kinds; loop and end follow at +1 and +2.
    enum : int32_t { ICE = 1, TARGET = 4, CHANCE = 7, MDL = 10, FEVER = 13, JPG = 16, JPS = 20 };
    enum : int32_t { STATE_ENDING = 19, STATE_STOP = 23, STATE_IDLE = 24 };
    explicit cQdUnitGuiReelObj(int32_t station = 0) : cQdUnitGuiReelEx(station) {}
    void start() override;
    void move() override;

    int32_t m_iState = 0;
    bool m_bInUse = false;
    bool m_bEndReq = false;
    int32_t m_iValue = 0;
};

// The party-step and super-star announcements: the same machine, their own names.
class cQdUnitGuiReelSysParty : public cQdUnitGuiReelEx {
    KX_DECLARE_CLASS(cQdUnitGuiReelSysParty, cQdUnitGuiReelEx)
public:
    static constexpr const char* kLayout = "QD/reel/gui/ann_sys_party";
    static constexpr uint32_t kShowMoves = 90;
    explicit cQdUnitGuiReelSysParty(int32_t station = 0) : cQdUnitGuiReelEx(station) {}
    void start() override;
    void move() override;

    int32_t m_iState = 0;
    bool m_bFinished = false;
    uint32_t m_uFrameCount = 0;

protected:
    const char* mBegin = "party_begin";
    const char* mEnd = "party_end";
    const char* mPath = kLayout;
};

class cQdUnitGuiSuperStarChance : public cQdUnitGuiReelSysParty {
    KX_DECLARE_CLASS(cQdUnitGuiSuperStarChance, cQdUnitGuiReelSysParty)
public:
    static constexpr const char* kLayout = "QD/reel/gui/ann_sys_star";
    explicit cQdUnitGuiSuperStarChance(int32_t station = 0) : cQdUnitGuiReelSysParty(station) {
        mBegin = "star_begin";
        mEnd = "star_end";
        mPath = kLayout;
    }
};
