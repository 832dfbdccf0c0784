// The error dialogs drawn over the screen: one for the centre in the middle
// of the screen and one in each station's quarter. A dialog shows the
// code's picture, chosen by the code and its sub-code, and the code number.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

class cQdGuiDialogCenter : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiDialogCenter, cUnitGuiEx)
public:
    static constexpr const char* kResource = "QD/error/gui/error";
    static constexpr uint32_t kRenderPriority = 0xD000;

    cQdGuiDialogCenter();
    void start() override;
    void move() override { cUnitGuiEx::move(); }

    // True when the code is in the dialog table (or already shown).
    bool showCode(uint32_t code, uint32_t subCode);
    // Stops the three slots; nothing when not showing.
    void hide();

    // The picture, variant and code layer of a table code; false otherwise.
    static bool lookupCode(uint32_t code, uint32_t subCode, const char** picture, const char** variant,
                           const char** layer);

    int32_t mCode = 0;
    int32_t mSubCode = 0;
    bool mShowing = false;
};

class cQdGuiDialogSatellite : public cQdGuiDialogCenter {
    KX_DECLARE_CLASS(cQdGuiDialogSatellite, cUnitGuiEx)
public:
    explicit cQdGuiDialogSatellite(int32_t station = 0);

    int32_t mStation = 0;
};

class cQdUnitDialog : public cUnit {
    KX_DECLARE_CLASS(cQdUnitDialog, cUnit)
public:
    static constexpr uint32_t kStations = 4;
    static constexpr uint32_t kDialogLine = 30;

    cQdUnitDialog();
    void createPropertyList(KxPropertyList* list) override;
    void start() override;

    void hideSatellite(uint32_t station);
    void hideCentre();
    // Shows a code on a dialog and keeps it in the unit's numbers.
    bool showSatellite(uint32_t station, uint32_t code, uint32_t subCode);
    bool showCentre(uint32_t code, uint32_t subCode);

    cQdGuiDialogSatellite* mpSatellite[kStations] = {};
    cQdGuiDialogCenter* mpCenter = nullptr;
    uint32_t mSatelliteCode[kStations] = {};
    uint32_t mSatelliteSubCode[kStations] = {};
    uint32_t mCenterCode = 0;
    uint32_t mCenterSubCode = 0;
};
