// The development input-mapping unit: for each development pad, the
// station it stands for and the cabinet inputs it represents, with the
// colours of the debug menus; all of it lives in its property page. It
// does nothing per frame.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/core/KxString.h"

#include <cstdint>

class cQdUnitInput : public cUnit {
    KX_DECLARE_CLASS(cQdUnitInput, cUnit)
public:
    static constexpr uint32_t kPads = 4;
    static constexpr uint32_t kInputs = 10;

    // Edge, level and release of one input.
    struct Triple {
        uint8_t edge = 0, level = 0, release = 0;
    };
    // The inputs in their order: lever up, down, right, left; red, blue,
    // return, test, select and cancel buttons.
    enum : uint32_t { LEVER_UP, LEVER_DOWN, LEVER_RIGHT, LEVER_LEFT, RED, BLUE, RETURN, TEST, SELECT, CANCEL };
    struct PadInput {
        Triple mInput[kInputs];
        uint8_t mAdjustSwitch = 0;
        uint32_t mMedalInsert = 0;
        uint32_t mInsertCount = 1;
        uint8_t mReserved[16] = {};
    };

    cQdUnitInput();
    ~cQdUnitInput() override = default;

    void createPropertyList(KxPropertyList* list) override;

    // A pad is listed when the pad system has it enabled with a device
    // attached; without a pad system there is none.
    static bool isPadConnected(uint32_t pad);

    PadInput mPadInput[kPads];
    uint32_t mPadStation[kPads] = {};
    uint32_t mPadIndex[kPads] = {};
    float mPadValue[kPads] = {};
    uint8_t mPadFlag[kPads] = {};
    KxString mPadName[kPads];
    color mNormalTextColour;
    color mSelectedTextColour;
    color mSelectedBackColour;
    color mChangedTextColour;
};
