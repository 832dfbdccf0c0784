// The reel game's GUI units that keep their layout's own sequence program
// running and steer it through two integer layout variables: 1 says what
// to show, 2 whether to show it. The layout's branch commands pick the
// sequence; the units only watch the program's jumps to restart or place
// the instances of the commands it jumps to. The bet-line display, the
// chance announcement, the side chance announcement, the symbol picture
// layer of the reel pictures and the push announcement.
#pragma once
#include "engine/gui/uGUI.h"

#include <cstdint>

// The shared steps of these units, on any GUI unit.
namespace nQdReelGui {
// Sets an integer layout variable; nothing when the layout lacks it or
// defines it with another type.
void setVariable(uGUI* gui, int32_t id, int32_t value);
// Loads the layout and binds it; false (the unit stays empty) when it is missing.
bool bindLayout(uGUI* gui, const char* path);
// Restarts animation instance id: invalidated and at frame 0; nothing for
// a missing instance or one of another kind.
void restartInstance(uGUI* gui, uint32_t id);
// The number of a sequence command: its first word.
inline int32_t commandNumber(const uGUI::SequenceCommand* c) { return c ? int32_t(c->mKeyTime) : -1; }
} // namespace nQdReelGui

class cQdUnitGuiReelBase : public uGUI {
    KX_DECLARE_CLASS(cQdUnitGuiReelBase, uGUI)
public:
    cQdUnitGuiReelBase() = default;
    void start() override {}
    void onSequenceJump(const SequenceCommand*, const SequenceCommand*) override {}
    virtual KxDTI* getParentDTI() { return &uGUI::DTI; }

    void setVariable(int32_t id, int32_t value) { nQdReelGui::setVariable(this, id, value); }

    vector4 m_vPos = {0.0f, 0.0f, 0.0f, 0.0f};
};

class cQdUnitGuiBetLine : public uGUI {
    KX_DECLARE_CLASS(cQdUnitGuiBetLine, uGUI)
public:
    static constexpr const char* kLayout = "QD/reel/gui/bet";
    cQdUnitGuiBetLine() = default;
    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void onSequenceJump(const SequenceCommand* target, const SequenceCommand* current) override;
    virtual KxDTI* getParentDTI() { return &uGUI::DTI; }

    void setVariable(int32_t id, int32_t value) { nQdReelGui::setVariable(this, id, value); }

    vector4 m_vPos = {0.0f, 0.0f, 0.0f, 0.0f};
};

class cQdUnitGuiReelChance : public cQdUnitGuiReelBase {
    KX_DECLARE_CLASS(cQdUnitGuiReelChance, cQdUnitGuiReelBase)
public:
    static constexpr const char* kLayout = "QD/reel/gui/ann_chance";
    cQdUnitGuiReelChance() = default;
    void start() override;
    void onSequenceJump(const SequenceCommand* target, const SequenceCommand* current) override;
    // Kinds 0-15; any other does nothing.
    void setState(int32_t kind);
};

class cQdUnitGuiReelChanceLR : public cQdUnitGuiReelBase {
    KX_DECLARE_CLASS(cQdUnitGuiReelChanceLR, cQdUnitGuiReelBase)
public:
    static constexpr const char* kLayoutLeft = "QD/reel/gui/ann_chance_l";
    static constexpr const char* kLayoutRight = "QD/reel/gui/ann_chance_r";
    explicit cQdUnitGuiReelChanceLR(int32_t station = 0) : m_iStation(station) {}
    void start() override;
    void onSequenceJump(const SequenceCommand* target, const SequenceCommand* current) override;
    // Kinds -1 to 12; any other does nothing.
    void setState(int32_t kind);
    // Stations 1 and 3 show the left layout.
    bool isLeft() const { return m_iStation == 1 || m_iStation == 3; }

    int32_t m_iStation = 0;
};

class cQdUnitGuiReelPicture : public uGUI {
    KX_DECLARE_CLASS(cQdUnitGuiReelPicture, uGUI)
public:
    static constexpr const char* kLayout = "QD/reel/gui/reel";
    cQdUnitGuiReelPicture() = default;
    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void onSequenceJump(const SequenceCommand* target, const SequenceCommand* current) override;
    virtual KxDTI* getParentDTI() { return &uGUI::DTI; }
    // The instance a command places, -1 for a command without one.
    static int32_t instanceOf(int32_t command);

    void setVariable(int32_t id, int32_t value) { nQdReelGui::setVariable(this, id, value); }

    vector4 m_vPos = {0.0f, 0.0f, 0.0f, 0.0f};
};

class cQdUnitGuiReelSysPush : public cQdUnitGuiReelBase {
    KX_DECLARE_CLASS(cQdUnitGuiReelSysPush, cQdUnitGuiReelBase)
public:
    static constexpr const char* kLayout = "QD/reel/gui/ann_sys_push";
    cQdUnitGuiReelSysPush() = default;
    void start() override;
    void move() override;
    void onSequenceJump(const SequenceCommand* target, const SequenceCommand* current) override;
};
