// The scene of the JP step panel game: the sixteen turnable panels, the
// character who walks before the wall and punches them, the picture over a
// panel on the station screen and the five-page explanation. They read the
// sub-area's fields and never call it.
#pragma once
#include "engine/collision/sCollision.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/model/cUnitModelEx.h"
#include "engine/model/uModel.h"
#include "game/chance/cQdUnitJpPayObjects.h"

#include <cstdint>

class KxGeomAABB;
class KxGeomSphere;
class cQdUnitSubAreaJpStep;

class cQdModelJpStepPanel : public uModel {
    KX_DECLARE_CLASS(cQdModelJpStepPanel, uModel)
public:
    static constexpr const char* kModel = "QD/step/mod/obj/pnl/obj_panel";
    enum State : int32_t { CLOSED = 0, TURNING = 1, FACE_UP = 2, MATCHED = 3 };

    cQdModelJpStepPanel() = default;
    cQdModelJpStepPanel(int32_t station, int32_t startState, int32_t cell, int32_t kind);
    // The node goes with the unit's memory: the frame's pass may hold it.
    ~cQdModelJpStepPanel() override;
    void start() override;
    void move() override;

    void requestTurn() { mTurnRequest = 1; }
    void requestMatchedLook() { mMatchedRequest = 1; }
    int32_t getState() const { return mState; }
    // Part bits of a face of the picture in the look (0 face, 1 matched).
    static uint64_t faceParts(int32_t mode, int32_t kind, int32_t look);
    static uint64_t closedParts(int32_t mode, bool touched);
    int32_t onContact(uint32_t kind, sCollision::Node* self, sCollision::Node* partner, KxHitInfo* hit,
                      uint32_t sendParam, uint32_t, int32_t selfEntry, int32_t partnerEntry, uint32_t);

    int32_t mStation = 0;
    int32_t mStartState = 0;
    int32_t mCell = 0;
    int32_t mKind = 0;
    int32_t mState = CLOSED;
    uint8_t mTurnRequest = 0;
    uint8_t mMatchedRequest = 0;
    float mTurnTime = 0.0f;
    uint8_t mQuarter = 0;
    uint8_t mTouched = 0;
    float mYaw = 0.0f;
    uint64_t mParts = 0;   // the part bits shown
    KxGeomAABB* mpBox = nullptr;
    sCollision::Node* mpNode = nullptr;

private:
    void showParts(uint64_t bits);
};

class cQdModelJpStepPlayer : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelJpStepPlayer, cUnitModelEx)
public:
    cQdModelJpStepPlayer() = default;
    cQdModelJpStepPlayer(int32_t station, int32_t variant);
    ~cQdModelJpStepPlayer() override;
    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;

    void requestIntro() { mRequest[0] = 1, mDone[0] = 0; }
    bool isIntroDone() const { return mDone[0] != 0; }
    void requestHitReaction() { mRequest[1] = 1, mDone[1] = 0; }
    bool isHitReactionDone() const { return mDone[1] != 0; }
    void requestFinish() { mRequest[2] = 1, mDone[2] = 0; }
    bool isFinishDone() const { return mDone[2] != 0; }
    void requestCelebration() { mRequest[3] = 1, mDone[3] = 0; }
    bool isCelebrationDone() const { return mDone[3] != 0; }
    int32_t getState() const { return mState; }
    int32_t getHitCell() const { return mHitCell; }
    void setInputLocked(bool on) { mLocked = on ? 1 : 0; }
    int32_t onContact(uint32_t kind, sCollision::Node* self, sCollision::Node* partner, KxHitInfo* hit,
                      uint32_t sendParam, uint32_t, int32_t selfEntry, int32_t partnerEntry, uint32_t);

    int32_t mStation = 0;
    int32_t mVariant = 0;
    int32_t mState = 0;
    uint8_t mLocked = 0;
    int32_t mFacing = 1;
    uint8_t mRequest[4] = {};
    uint8_t mDone[4] = {};
    int32_t mHitCell = -1;
    uint8_t mContact = 0;
    uint8_t mRepeat = 0;
    uint8_t mStepArmed[2] = {1, 1};
    float mFallSpeed = 0.0f;
    vector3 mFallVelocity = {};
    float mTurnTime = 0.0f;
    vector3 mHeld = {};
    float mYaw = 0.0f;
    // The motion played and its frame (the unit's own clock: a pack
    // without the motions still times the steps).
    QdJpPayClock mClock;
    int32_t mLeft = -155, mTop = 240, mRight = 155, mBottom = 5;
    float mSpeed = 2.0f, mGravity = 0.65f, mJumpM = 45.0f, mJumpB = 64.0f, mJumpDistance = 82.5f;
    float mRadius = 2.0f;
    KxGeomSphere* mpSphere = nullptr;
    sCollision::Node* mpNode = nullptr;

private:
    void motion(int32_t no, float frames, bool loop);
    void place();
    void requestContacts();
    bool hitPressed() const;
};

class cQdGuiJpStepPanel : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiJpStepPanel, cUnitGuiEx)
public:
    static constexpr const char* kLayout = "QD/step/gui/panel";
    cQdGuiJpStepPanel() = default;
    ~cQdGuiJpStepPanel() override = default;
    void start() override;
    void move() override;
    // The picture's animation once; a number outside 0-12 is ignored.
    void showKind(int32_t picture);
    bool isFinished() const { return mFinished != 0; }
    static const char* pictureAnimation(int32_t picture);

    uint8_t mFinished = 1;
    int32_t mPicture = -1;
};

class cQdGuiJpStepInstruction : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiJpStepInstruction, cUnitGuiEx)
public:
    static constexpr const char* kLayout = "QD/step/gui/rule_jps";
    cQdGuiJpStepInstruction() = default;
    explicit cQdGuiJpStepInstruction(int32_t station) : mStation(station) {}
    ~cQdGuiJpStepInstruction() override = default;
    void start() override;
    void move() override;
    bool isDone() const { return mDone != 0; }

    int32_t mStation = 0;
    int32_t mState = 0;
    uint8_t mDone = 0;
    float mTimer = 0.0f;
};

// The sub-area a scene unit of the station belongs to; null outside one.
cQdUnitSubAreaJpStep* jpStepOf(int32_t station);
