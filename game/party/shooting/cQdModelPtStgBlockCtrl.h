// The floors and the two pipes of a station's shooting field: forty
// foothold blocks in four rows, the pipes at the bottom corners (none in
// the jackpot bonus game), and the static boxes of floors and pipes that
// the fireballs bounce on.
#pragma once
#include "engine/collision/sCollision.h"
#include "engine/model/cUnitModelEx.h"

#include <cstdint>

class KxGeomAABB;
class cQdUnitSubAreaPtStg;

// One foothold block of a floor.
class cQdModelPtStgBlock : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelPtStgBlock, cUnitModelEx)
public:
    explicit cQdModelPtStgBlock(int32_t station = 0) : mStation(station) {}
    void start() override;
    int32_t mStation = 0;
};

// One pipe; the name keeps its lower-case prefix, as its class id depends on it.
class cqdModelPtStgDokan : public cUnitModelEx {
    KX_DECLARE_CLASS(cqdModelPtStgDokan, cUnitModelEx)
public:
    explicit cqdModelPtStgDokan(int32_t station = 0) : mStation(station) {}
    void start() override;
    int32_t mStation = 0;
};

class cQdModelPtStgBlockCtrl : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelPtStgBlockCtrl, cUnitModelEx)
public:
    static constexpr uint32_t kRows = 4, kBlocksPerRow = 10, kBoxes = 6;
    explicit cQdModelPtStgBlockCtrl(int32_t station = 0);
    ~cQdModelPtStgBlockCtrl() override;
    void start() override;
    void move() override;
    void kill() override;
    // The boxes in this frame's pass: four floors, and both pipes but in game mode 2.
    uint32_t boxCount() const;

    cQdUnitSubAreaPtStg* mSubArea = nullptr;
    int32_t mStation = 0;
    KxGeomAABB* mBoxes[kBoxes] = {};
    sCollision::Node* mNode = nullptr;
    cQdModelPtStgBlock* mBlocks[kRows][kBlocksPerRow] = {};
    cqdModelPtStgDokan* mPipes[2] = {};
    float mPipeX[2] = {};   // left, right

private:
    void releaseShapes();
};
