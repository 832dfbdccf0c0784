// The 2D GUIs of the two reach games: the instruction pop-ups (how to
// play, skippable with A once their loop runs, closing by themselves after
// four seconds of it) and the propeller reach's windows that open and close
// on request.
#pragma once
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

class cQdGuiFireRchInstruction : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiFireRchInstruction, cUnitGuiEx)
public:
    static constexpr const char* kLayout = "QD/reel/gui/pop_re_fire";
    static constexpr uint32_t kPriority = 0x6000;
    explicit cQdGuiFireRchInstruction(int32_t station = 0) : m_iStation(station) {}
    ~cQdGuiFireRchInstruction() override = default;
    void start() override;
    void move() override;

    int32_t m_iStation = 0;
    int32_t m_iState = 0;
    uint8_t m_bDone = 0;
    float m_fWaitTime = 0.0f;
};

class cQdGuiPropeRchInstruction : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiPropeRchInstruction, cUnitGuiEx)
public:
    static constexpr const char* kLayout = "QD/reel/gui/pop_re_pro";
    static constexpr uint32_t kPriority = 0x6020;
    explicit cQdGuiPropeRchInstruction(int32_t station = 0) : m_iStation(station) {}
    ~cQdGuiPropeRchInstruction() override = default;
    void start() override;
    void move() override;

    int32_t m_iStation = 0;
    int32_t m_iState = 0;
    uint8_t m_bDone = 0;
    float m_fWaitTime = 0.0f;
};

class cQdGuiPropeRchInfomation : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiPropeRchInfomation, cUnitGuiEx)
public:
    static constexpr const char* kLayout = "QD/reel/gui/re_pro_ann";
    static constexpr uint32_t kPriority = 0x6020;
    explicit cQdGuiPropeRchInfomation(int32_t station = 0) : m_iStation(station) {}
    ~cQdGuiPropeRchInfomation() override = default;
    void start() override;
    void move() override;

    int32_t m_iStation = 0;
    int32_t m_iState = 4;
    uint8_t m_bCloseRequest = 0;
    uint8_t m_bOpenRequest = 0;
};

class cQdGuiPropeRchPopWin : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiPropeRchPopWin, cUnitGuiEx)
public:
    static constexpr const char* kLayout = "QD/reel/gui/re_pro_win";
    static constexpr uint32_t kPriority = 0x6000;
    explicit cQdGuiPropeRchPopWin(int32_t station = 0) : m_iStation(station) {}
    ~cQdGuiPropeRchPopWin() override = default;
    void start() override;
    void move() override;

    int32_t m_iStation = 0;
    int32_t m_iState = 4;
    uint8_t m_bCloseRequest = 0;
    uint8_t m_bOpenRequest = 0;
};

namespace nQdReach {
// A station GUI of the reach games: its layout bound, the station's view
// bit, the priority, one slot, playing.
void startReachGui(cUnitGuiEx* gui, const char* layout, int32_t station, uint32_t priority);
// The slot has ended (a missing layout or slot counts as ended).
bool slotEnded(const cUnitGuiEx* gui);
// Plays the animation in slot 0 from its first frame.
void playFromStart(cUnitGuiEx* gui, const char* name, int32_t loops);
} // namespace nQdReach
