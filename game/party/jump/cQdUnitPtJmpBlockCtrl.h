// A station's ring of up to twelve blocks that turns slowly past the jump
// player: places on a circle, turned a little every frame, and each place
// that leaves the visible arc comes back with the next block of a fixed
// sequence. Each occupied place holds a small block unit that carries the
// block's model (or the brick with its stand-by coin) and keeps it on the ring.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cQdUnitSubAreaPtJmp;
class cQdModelPtJmpBrick;
class cQdModelPtJmpCoin;
class cQdModelPtJmpChance;
class cQdModelPtJmpHatena;
class uCoord;

class cQdUnitPtJmpBlockBase : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtJmpBlockBase, cUnit)
public:
    enum Kind : int32_t { KIND_QUESTION = 1, KIND_BRICK = 2, KIND_CHANCE = 6 };
    cQdUnitPtJmpBlockBase() = default;
    cQdUnitPtJmpBlockBase(int32_t station, int32_t kind) : mStation(station), mKind(kind) {}
    void start() override { updatePosition(); }
    void move() override { updatePosition(); }
    virtual KxDTI* getParentDTI() { return &cUnit::DTI; }

    void updatePosition();
    // The model on the ring place: position and the radial turn.
    void place(uCoord* model) const;

    int32_t mStation = 0;
    int32_t mKind = 0;
    float mAngle = 0.0f;
    float mRadius = 0.0f;
    vector3 mPos = {0.0f, 0.0f, 0.0f, 0.0f};
};

class cQdUnitPtJmpBlockBrick : public cQdUnitPtJmpBlockBase {
    KX_DECLARE_CLASS(cQdUnitPtJmpBlockBrick, cQdUnitPtJmpBlockBase)
public:
    cQdUnitPtJmpBlockBrick() = default;
    explicit cQdUnitPtJmpBlockBrick(int32_t station) : cQdUnitPtJmpBlockBase(station, KIND_BRICK) {}
    void start() override;
    void move() override;
    void kill() override;

    cQdModelPtJmpBrick* mpBrick = nullptr;
    cQdModelPtJmpCoin* mpCoin = nullptr;
    int32_t mSwitch = 0;
};

class cQdUnitPtJmpBlockChance : public cQdUnitPtJmpBlockBase {
    KX_DECLARE_CLASS(cQdUnitPtJmpBlockChance, cQdUnitPtJmpBlockBase)
public:
    cQdUnitPtJmpBlockChance() = default;
    explicit cQdUnitPtJmpBlockChance(int32_t station) : cQdUnitPtJmpBlockBase(station, KIND_CHANCE) {}
    void start() override;
    void move() override;
    void kill() override;

    cQdModelPtJmpChance* mpModel = nullptr;
};

class cQdUnitPtJmpBlockHatena : public cQdUnitPtJmpBlockBase {
    KX_DECLARE_CLASS(cQdUnitPtJmpBlockHatena, cQdUnitPtJmpBlockBase)
public:
    cQdUnitPtJmpBlockHatena() = default;
    explicit cQdUnitPtJmpBlockHatena(int32_t station) : cQdUnitPtJmpBlockBase(station, KIND_QUESTION) {}
    void start() override;
    void move() override;
    void kill() override;

    cQdModelPtJmpHatena* mpModel = nullptr;
};

class cQdUnitPtJmpBlockCtrl : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtJmpBlockCtrl, cUnit)
public:
    static constexpr uint32_t kPlaces = 12;
    static constexpr uint32_t kTableSize = 56;
    static constexpr float kStep = 0.27f;
    // 0 empty, 1 brick, 2 question block, 3 chance block.
    static const uint8_t kRingTable[kTableSize];

    cQdUnitPtJmpBlockCtrl() = default;
    explicit cQdUnitPtJmpBlockCtrl(int32_t station);
    void start() override;
    void move() override;
    void kill() override;
    virtual KxDTI* getParentDTI() { return &cUnit::DTI; }

    // The angle a block of the place is given: mirrored on stations 0 and 2.
    float signedAngle(uint32_t place) const;

    cQdUnitSubAreaPtJmp* mpSubArea = nullptr;
    int32_t mStation = 0;
    uint8_t mStop = 0;
    uint8_t mSwitch = 0;
    float mRadius = 275.2939f;
    float mAngle[kPlaces] = {};
    int16_t mTableIndex = 11;
    cQdUnitPtJmpBlockBase* mpBlock[kPlaces] = {};

private:
    void createBlock(uint32_t place, uint32_t entry);
};
