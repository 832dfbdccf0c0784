// The operation prompt of one station: shows which buttons the player may
// use now and, while a prompt is shown, turns the station's button and
// lever levels into edge-detected inputs with auto-repeat for game code.
// Without a prompt every input reads as released.
#pragma once
#include "game/cabinet/cQdUnitSatelliteObject.h"

#include <cstdint>

class cUnitGuiEx;

// One input level with its edges: a held level repeats 20 updates after the
// change and then every 5. For the lever trackers the level is the value.
template <class T>
struct QdInputTracker {
    static constexpr int32_t kFirstRepeat = 20;
    static constexpr int32_t kNextRepeat = 5;
    T level = 0;
    T trigger = 0;
    T release = 0;
    T repeat = 0;
    T previous = 0;
    int32_t repeatTimer = kFirstRepeat;

    void update(T v) {
        previous = level;
        if (v != level) {
            trigger = v;
            release = level;
            repeat = v;
            repeatTimer = kFirstRepeat;
        } else {
            trigger = release = repeat = 0;
            if (--repeatTimer <= 0) {
                repeat = v;
                repeatTimer = kNextRepeat;
            }
        }
        level = v;
    }
};
using ButtonTracker = QdInputTracker<uint8_t>;
using ValueTracker = QdInputTracker<int32_t>;

class cQdUnitStControlPanel : public cQdUnitSatelliteObject {
    KX_DECLARE_CLASS(cQdUnitStControlPanel, cQdUnitSatelliteObject)
public:
    static constexpr int32_t kLastKind = 29;
    static constexpr int32_t kInputsOnly = 18;

    cQdUnitStControlPanel() = default;
    ~cQdUnitStControlPanel() override = default;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void kill() override;
    KxDTI* getParentDTI() override { return &cQdUnitSatelliteObject::DTI; }

    void showPrompt(int32_t kind);
    void endPrompt();
    int32_t getMode() const { return m_nMode; }
    // Kinds that play a begin, then loop until their end animation.
    static bool isPushKind(int32_t kind);

    ButtonTracker mButtonA;
    ButtonTracker mButtonB;
    ButtonTracker mButtonAB;
    ValueTracker mHorizontal;
    ValueTracker mVertical;
    ValueTracker mDirection;
    int32_t m_nMode = 0;
    cUnitGuiEx* mpPromptGui = nullptr;
    cUnitGuiEx* mpCancelGui = nullptr;
};
