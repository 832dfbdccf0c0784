/*
 * Builds the field's fixed pieces, four rows of blocks and two pipes, and gives them collision.
 * The visible models are units of their own, while the control unit owns one collision node with a
 * box for each row and pipe. start() creates models, node and boxes; move() writes the boxes'
 * bounds and registers the node again each frame. kill() takes the models down and frees the
 * shapes, which the destructor does as well.
 */
#include "game/party/shooting/cQdModelPtStgBlockCtrl.h"

#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/sCollisionNode.h"
#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/cHvtSysUtility.h"

KX_IMPLEMENT_CLASS_RECORD(cQdModelPtStgBlock, cUnitModelEx)
KX_IMPLEMENT_CLASS_RECORD(cqdModelPtStgDokan, cUnitModelEx)
KX_IMPLEMENT_CLASS_RECORD(cQdModelPtStgBlockCtrl, cUnitModelEx)

namespace {

// The field pieces' screen bit: 0x40000 shifted by the station, bit 25 otherwise.
uint32_t pieceView(int32_t station) { return station >= 0 && station < 4 ? 0x40000u << station : 1u << 25; }

// Draws the piece for its own station's screen only: station 2 gets 0x40000 shifted by 2, which is
// 0x100000.
void showModel(cUnitModelEx* u, const char* path, int32_t station) {
    nQdPtStg::loadModel(u, path, nullptr, nullptr);
    u->setDrawView(pieceView(station));
}

vector3 v3(float x, float y, float z) { return {x, y, z, 0.0f}; }

} // namespace

void cQdModelPtStgBlock::start() {
    showModel(this, "QD/p_stg/mod/obj/ashiba/obj_stg_ashi", mStation);
    cUnitModelEx::start();
}

void cqdModelPtStgDokan::start() {
    showModel(this, "QD/reel/mod/obj/dokan/st01dokan", mStation);
    cUnitModelEx::start();
}

cQdModelPtStgBlockCtrl::cQdModelPtStgBlockCtrl(int32_t station)
    : mSubArea(nQdPtStg::subArea(station)), mStation(station) {}

cQdModelPtStgBlockCtrl::~cQdModelPtStgBlockCtrl() { releaseShapes(); }

void cQdModelPtStgBlockCtrl::releaseShapes() {
    // The node goes first, because it was given pointers to the boxes deleted below.
    nQdParty::deleteNode(mNode);
    for (KxGeomAABB*& b : mBoxes) {
        delete b;
        b = nullptr;
    }
}

uint32_t cQdModelPtStgBlockCtrl::boxCount() const {
    // The four row boxes come first in the arrays, so a count of 4 leaves out just the two pipes.
    // Without a sub-area all are used.
    return mSubArea && mSubArea->mGameMode == cQdUnitSubAreaPtStg::MODE_JACKPOT_BONUS ? 4u : kBoxes;
}

void cQdModelPtStgBlockCtrl::start() {
    if (!mSubArea) mSubArea = nQdPtStg::subArea(mStation);
    const float x = mPos.x;
    static constexpr float kRowX[kRows] = {-220.0f, -220.0f, 76.0f, 76.0f};
    static constexpr float kRowY[kRows] = {170.0f, 90.0f, 170.0f, 90.0f};
    for (uint32_t r = 0; r < kRows; ++r)
        for (uint32_t i = 0; i < kBlocksPerRow; ++i) {
            auto* b = new cQdModelPtStgBlock(mStation);
            // Blocks stand 16.5 apart: with x 0, the third block of the first row is at -220 + 33
            // = -187.
            if (b) b->mPos = v3(x + kRowX[r] + 16.5f * float(i), kRowY[r], 0.0f);
            mBlocks[r][i] = b ? nQdPtStg::addTo(mSubArea, b, cQdUnitSubAreaPtStg::kFieldLine) : nullptr;
        }
    // Kept for move(), which builds the pipes' boxes from the same values.
    mPipeX[0] = x - 169.0f;
    mPipeX[1] = x + 170.0f;
    // Pipe models appear only when their boxes are used too, so what is seen and what is hit
    // agree.
    if (boxCount() == kBoxes)
        for (uint32_t side = 0; side < 2; ++side) {
            auto* p = new cqdModelPtStgDokan(mStation);
            if (!p) continue;
            p->mPos = v3(mPipeX[side], 12.0f, 690.0f);
            // The left pipe shows the model's part 1, the right one part 0.
            p->setAllParts(0);
            p->setPartsDisp(true, side == 0 ? 1u : 0u);
            mPipes[side] = nQdPtStg::addTo(mSubArea, p, cQdUnitSubAreaPtStg::kFieldLine);
        }
    if (!mNode) mNode = nQdParty::makeNode(nullptr, nullptr, nQdPtStg::KIND_STATIC, mStation);
    // The boxes join the node without bounds; move() fills them in before it first registers the
    // node.
    for (uint32_t i = 0; i < boxCount() && mNode; ++i) {
        if (!mBoxes[i]) mBoxes[i] = new KxGeomAABB;
        if (mBoxes[i]) mNode->addGeometryWithParam(mBoxes[i], 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
    }
    cUnitModelEx::start();
}

// The boxes follow the field's centre. The node goes into the pass once a
// frame with all its boxes: a registration per box would report every
// contact once per box, and a ball counts its side contacts.
void cQdModelPtStgBlockCtrl::move() {
    cUnitModelEx::move();
    const float x = mPos.x;
    // The lower edges of the upper and lower rows, about 167.3 and 87.3. With tops at 178 and 98,
    // each box reaches about 2.7 below and 8 above its blocks' y of 170 or 90.
    const float lo = 502.0f / 3.0f, lo2 = 262.0f / 3.0f;
    const vector3 mins[kBoxes] = {v3(x - 228.0f, lo, -4.0f),  v3(x - 228.0f, lo2, -4.0f),
                                  v3(x + 68.0f, lo, -4.0f),   v3(x + 68.0f, lo2, -4.0f),
                                  v3(mPipeX[0], 12.0f, -4.0f), v3(mPipeX[1] - 47.0f, 12.0f, -4.0f)};
    // The pipe boxes are 47 wide and lie on the inner side of each pipe's x: with a centre of 0 at
    // start they span -169 to -122 and 123 to 170.
    const vector3 maxs[kBoxes] = {v3(x - 68.0f, 178.0f, 4.0f),        v3(x - 68.0f, 98.0f, 4.0f),
                                  v3(x + 228.0f, 178.0f, 4.0f),       v3(x + 228.0f, 98.0f, 4.0f),
                                  v3(mPipeX[0] + 47.0f, 27.0f, 4.0f), v3(mPipeX[1], 27.0f, 4.0f)};
    for (uint32_t i = 0; i < boxCount(); ++i)
        if (mBoxes[i]) mBoxes[i]->mAABB = {mins[i], maxs[i]};
    if (!mNode) return;
    // The pieces stand still, so the node carries no movement into the pass.
    mNode->setMoveVector(v3(0.0f, 0.0f, 0.0f));
    nQdParty::registerNode(mNode, nQdPtStg::kBodyChannel);
}

void cQdModelPtStgBlockCtrl::kill() {
    if (!(mUnitFlags & FLAG_FIX) && isValid()) cUnitModelEx::kill();
    // Blocks, pipes and shapes are released even when the base kill above is held back.
    for (auto& row : mBlocks)
        for (cQdModelPtStgBlock*& b : row) nQdParty::killAndClear(b);
    for (cqdModelPtStgDokan*& p : mPipes) nQdParty::killAndClear(p);
    releaseShapes();
}
