/*
 * Gives the blocks their shared hit volume, layout entry and part switches. A block calls
 * makeBox() at start, then in each move takePrevious(), the base move and updateBox(), in that
 * order, since the box's move vector is the new place minus the saved one.
 */
#include "game/party/jump/cQdModelPtJmpBlockBase.h"

#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/sCollisionNode.h"
#include "game/party/cQdUnitPtJmpCenterCtrl.h"
#include "game/party/jump/QdPtJmpShared.h"

KX_IMPLEMENT_ABSTRACT_RECORD(cQdModelPtJmpBlockBase, cUnitModelEx)

cQdModelPtJmpBlockBase::cQdModelPtJmpBlockBase(int32_t station) : mStation(station), mpSubArea(nQdPtJmp::subArea(station)) {}

cQdModelPtJmpBlockBase::~cQdModelPtJmpBlockBase() { releaseCollision(); }

void cQdModelPtJmpBlockBase::releaseCollision() {
    // The node was made on the box, so it goes first. Clearing mpBox lets the destructor call this
    // again after a block's kill().
    nQdPtJmp::deleteNode(mpNode);
    delete mpBox;
    mpBox = nullptr;
}

void cQdModelPtJmpBlockBase::writeLayout(int8_t code) const {
    cQdUnitPtJmpCenterCtrl* c = nQdPtJmp::centre();
    if (c && mConveyorKind >= 0 && mLayoutIndex < cQdUnitPtJmpCenterCtrl::kLayoutSize) c->mLayout[mLayoutIndex] = code;
}

void cQdModelPtJmpBlockBase::makeBox(uint32_t kind) {
    if (mpBox) return;
    mpBox = new KxGeomAABB;
    mpNode = nQdPtJmp::makeNode(mpBox, this, kind, mStation);
}

void cQdModelPtJmpBlockBase::updateBox(bool registered) {
    if (!mpBox || !mpNode) return;
    mpBox->mAABB = {{mPos.x - 8.0f, mPos.y - 8.0f, -8.0f, 0.0f}, {mPos.x + 8.0f, mPos.y + 8.0f, 8.0f, 0.0f}};
    mpNode->setMoveVector({mPos.x - mPrevPos.x, mPos.y - mPrevPos.y, mPos.z - mPrevPos.z, 0.0f});
    // With false the box still follows the block but is not entered in the stage channel.
    if (registered) nQdPtJmp::registerNode(mpNode, nQdPtJmp::kStageChannel);
}

void cQdModelPtJmpBlockBase::clearLooks() {
    setPartsDisp(false, 0);
    setPartsDisp(false, 1);
    for (uint32_t b = 16; b < 32; ++b) setPartsDisp(false, b);
}
