// The base of the party jump game's bumpable blocks and stage pieces: the
// station, the node of its hit volume, the place before the move, the ready
// flag of a finished bump, and where the conveyor put it (its entry of the
// centre controller's layout and the kind of piece).
#pragma once
#include "engine/collision/sCollision.h"
#include "engine/model/cUnitModelEx.h"

#include <cstdint>

class KxGeomAABB;
class cQdUnitSubAreaPtJmp;

class cQdModelPtJmpBlockBase : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelPtJmpBlockBase, cUnitModelEx)
public:
    cQdModelPtJmpBlockBase() = default;
    explicit cQdModelPtJmpBlockBase(int32_t station);
    ~cQdModelPtJmpBlockBase() override;

    virtual KxDTI* getParentDTI() { return &cQdModelPtJmpBlockBase::DTI; }
    // Bumped from below by a player of that power (0 small, else big or propeller).
    virtual void hit(int32_t) {}
    virtual void updateCollision() {}

    // The conveyor's layout entry of this piece := code (nothing off the conveyor).
    void writeLayout(int8_t code) const;
    // The 16-unit cube of a block round its place, at z 0.
    void makeBox(uint32_t kind);
    void updateBox(bool registered);
    void takePrevious() { mPrevPos = {mPos.x, mPos.y, mPos.z, 0.0f}; }
    void releaseCollision();
    // Looks through the parts bits 0, 1 and 16-31.
    void clearLooks();

    int32_t mStation = 0;
    sCollision::Node* mpNode = nullptr;
    vector3 mPrevPos = {0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t mReady = 1;
    uint16_t mLayoutIndex = 0;
    int32_t mConveyorKind = -1;
    cQdUnitSubAreaPtJmp* mpSubArea = nullptr;
    KxGeomAABB* mpBox = nullptr;
};
