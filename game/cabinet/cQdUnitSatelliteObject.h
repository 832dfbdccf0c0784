// The base of every unit that draws on one station's screen area (cockpit,
// control panel, frame, score, telop, timer, notices, sync items). It holds
// the station, the left/right layout side and the station's character
// derived from it, and builds the unit's on-screen parts as child layouts
// that inherit its view bits, so that they draw only in its viewport.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cUnitGuiEx;

class cQdUnitSatelliteObject : public cUnit {
    KX_DECLARE_CLASS(cQdUnitSatelliteObject, cUnit)
public:
    static constexpr uint32_t kNoChara = 4;
    // Child layouts move on this line; the station manager's units on 7.
    static constexpr uint32_t kChildLine = 16;
    static constexpr uint32_t kStationLine = 7;

    ~cQdUnitSatelliteObject() override = default;

    void start() override;
    void createPropertyList(KxPropertyList* list) override;
    // The record of the class's parent in this hierarchy.
    virtual KxDTI* getParentDTI();

    void setSatelliteNo(int32_t station);
    void playSe(uint32_t bank, int32_t no);

    // The station's view value: 4, 8, 16, 32 for stations 0-3, else 512 (the centre).
    static uint32_t stationViewMask(int32_t station);
    // "_l" layouts for an even layout number, "_r" for an odd one (and -1).
    const char* sidePath(const char* left, const char* right) const {
        return (m_nLayoutNo & 1) == 0 ? left : right;
    }
    // The character's name in animation names; null for character 4.
    const char* getCharaName() const;

    uint8_t m_bStarted = 0;
    int32_t m_nSatelliteNo = 0;
    int32_t m_nLayoutNo = -1;
    int32_t m_nCharaNo = int32_t(kNoChara);

protected:
    cQdUnitSatelliteObject() = default;
};

// The child-layout procedure of the screen units: a game GUI unit showing
// the layout at path (forward slashes, under "QD"), with the owner's view
// bits, the slots allocated, its sequence started and the draw priority
// set, added on line 16. A layout that is not loaded still gives a unit
// (it draws nothing); null only when no unit could be made or added.
cUnitGuiEx* qdCreateChildLayout(const cUnit& owner, const char* path, int32_t slots, uint32_t priority);
// A slot counts as ended when the layout, its resource or the slot is missing.
bool qdSlotEnded(const cUnitGuiEx* layout, int32_t slot);
// Kills the child layout and clears the pointer.
void qdKillChild(cUnitGuiEx*& layout);
