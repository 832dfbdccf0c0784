// A station's window of the block conveyor that all stations share: 13
// consecutive entries of the centre controller's 48-entry layout moving
// along a path on the station's screen, at the centre's speed and in its
// direction. The four windows follow one another 12 entries apart, so an
// entry that leaves one station's window enters the next one's; what a
// station does to a block is written into the layout and seen by the next.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cQdUnitSubAreaPtJmp;
class cQdUnitPtJmpCenterCtrl;

class cQdUnitPtJmpCmnBlockCtrl : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtJmpCmnBlockCtrl, cUnit)
public:
    static constexpr uint32_t kEntries = 48;
    static constexpr uint32_t kSlots = 13;
    static constexpr float kSpacing = 34.0f;
    static constexpr float kPathLength = 442.0f;
    // Steps of one frame at most: a whole circulation.
    static constexpr uint32_t kMaxSteps = 48;

    cQdUnitPtJmpCmnBlockCtrl() = default;
    explicit cQdUnitPtJmpCmnBlockCtrl(int32_t station);
    void start() override;
    void move() override;
    void kill() override;
    virtual KxDTI* getParentDTI() { return &cUnit::DTI; }

    // The point (z 60) and the turn about z (radians) at path distance d.
    static void pathPoint(int32_t station, float d, vector3* pos, float* turn);
    // The entry shown at path distance d.
    uint32_t entryAt(float d) const;

    cQdUnitSubAreaPtJmp* mpSubArea = nullptr;
    int32_t mStation = 0;
    float mOffset = 0.0f;
    float mPhase = 0.0f;
    int16_t mHead = 0;
    cUnit* mpBlock[kEntries] = {};
    vector3 mSlotPos[kSlots] = {};

private:
    void createEntry(const cQdUnitPtJmpCenterCtrl* centre, uint32_t entry, uint32_t line);
    void removeEntry(uint32_t entry);
    void placeSlots();
};
