/*
 * Turns one station's wheel and keeps a sphere node at its centre for the contact pass. Starting
 * loads the model for the station's side and builds the sphere and node once. Each move then poses
 * joint 0, advances the angle unless stopped, and registers the node again with its change of
 * place.
 */
#include "game/party/jump/cQdModelPtJmpGround.h"

#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/sCollisionNode.h"
#include "game/party/jump/QdPtJmpShared.h"

#include <cmath>

KX_IMPLEMENT_ABSTRACT_RECORD(cQdModelPtJmpGround, uModel)

cQdModelPtJmpGround::~cQdModelPtJmpGround() { release(); }

// Runs from both kill() and the destructor, so the sphere pointer is cleared to make a second pass
// harmless. The node goes first because it was made over the sphere.
void cQdModelPtJmpGround::release() {
    nQdPtJmp::deleteNode(mpNode);
    delete mpSphere;
    mpSphere = nullptr;
}

void cQdModelPtJmpGround::start() {
    uModel::start();
    nQdPtJmp::loadModel(this, nQdPtJmp::mirrored(mStation) ? "QD/p_jmp/mod/obj/obj_pj_yuka/obj_pj_yuka_b"
                                                           : "QD/p_jmp/mod/obj/obj_pj_yuka/obj_pj_yuka_a",
                        nullptr, nullptr);
    mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    mQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    nQdPtJmp::setStationView(this, mStation);
    if (!mpSphere) {
        mpSphere = new KxGeomSphere;
        if (mpSphere) mpSphere->mSphere = {{0.0f, 0.0f, 0.0f}, mRadius};
        mpNode = nQdPtJmp::makeNode(mpSphere, this, nQdPtJmp::KIND_WHEEL, mStation);
    }
}

void cQdModelPtJmpGround::move() {
    // mAngle grows on both stations and only the shown turn changes sign: 90 is posed as -90 when
    // mirrored.
    const float shown = nQdPtJmp::mirrored(mStation) ? -mAngle : mAngle;
    if (Joint* j = getJointByNo(0)) j->setQuat(nQdPtJmp::turnZ(shown * nQdPtJmp::kDegree));
    if (!mStopped) {
        mAngle += mSpeed * mDeltaTime;
        // One subtraction is enough while a step stays under a full turn: 359.9 + 0.27 wraps to
        // about 0.17.
        if (mAngle >= 360.0f) mAngle -= 360.0f;
    }
    updateCollision();
    uModel::move();
}

void cQdModelPtJmpGround::updateCollision() {
    if (!mpSphere || !mpNode) return;
    // Without its model the rim still lies round the stage centre.
    vector3 c = {nQdPtJmp::mirrored(mStation) ? nQdPtJmp::kStageX : -nQdPtJmp::kStageX, nQdPtJmp::kStageY, 0.0f, 0.0f};
    if (const Joint* j = getJointByNo(0)) {
        const matrix44& w = j->getWorldMatrix();
        c = {w.m[3][0], w.m[3][1], 0.0f, 0.0f};
    }
    mpSphere->mSphere.pos = {c.x, c.y, 0.0f};
    // The wheel turns in place: its move vector is its change of place
    // since the previous frame, as for the other stage pieces, not the
    // joint's world position.
    if (!mHasPrev) mPrevCentre = c;
    mpNode->setMoveVector({c.x - mPrevCentre.x, c.y - mPrevCentre.y, 0.0f, 0.0f});
    mPrevCentre = c;
    mHasPrev = 1;
    nQdPtJmp::registerNode(mpNode, nQdPtJmp::kStageChannel);
}

void cQdModelPtJmpGround::kill() {
    release();
    uModel::kill();
}
