// uEffectEmitter: a scene unit that plays an effect list without drawing.
// With its emit flag on it creates a uEffect on the effect move line and
// places it at a position, on a parent or joint, or before a camera. In
// one-shot mode it fires one effect per raising of the flag; in controlled
// mode it holds one effect and forwards chosen settings to it each frame.
// Scenes and the editor set it through its property list.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class rEffectList;
class uEffect;
class uCamera;

class uEffectEmitter : public cUnit {
    KX_DECLARE_CLASS(uEffectEmitter, cUnit)
public:
    // mControlFlag bits.
    enum : uint32_t {
        CTRL_END_ON_CLEAR = 0x1,
        CTRL_CHAIN_RESET = 0x2,
        CTRL_TRANS = 0x4,
        CTRL_DRAW_MODE = 0x8,
        CTRL_PARENT_NO = 0x10,
        CTRL_CHILD_LOOP = 0x20,
        CTRL_CHILD_LIFE = 0x40,
        CTRL_CHILD_WAIT = 0x80,
        CTRL_SPEED = 0x100,
        CTRL_TIMER = 0x200,
        CTRL_PARTICLE_SCALE = 0x400,
        CTRL_SCALE = 0x800,
        CTRL_PLACEMENT = 0x1000,
    };

    uEffectEmitter();
    ~uEffectEmitter() override;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void notify(uintptr_t a, uintptr_t b) override;
    void kill() override;

    void setEffectList(rEffectList* list);
    void setEffectMoveLine(uint32_t n);
    uEffect* getHeldEffect() const { return mpEffect; }

    bool mEmitFlag = false;
    bool mEventMode = true;
    bool mSyncUpdateMode = false;
    bool mTimerControlMode = false;
    bool mUGInvalidMode = false;
    bool mEffectTrans = true;
    bool mChainResetFlag = false;
    bool mShowMatrix = false;
    uint32_t mControlFlag = 0;
    uint16_t mKillNo = 0;
    uint16_t mEffectMoveLine = 8;
    rEffectList* mpEffectList = nullptr;
    uint32_t mGroupMask = 0xFFFFFFFFu;
    uint32_t mMaterialMask = 0xFFFFFFFFu;
    uCoord* mpParent = nullptr;
    uCamera* mpCamera = nullptr;
    uint8_t mParentConstType = 0;
    uint8_t mCameraConstType = 0;
    uint8_t mEffectDrawMode = 1;
    uEffect* mpEffect = nullptr;
    float mShowSize = 20.0f;
    int32_t mParentNo = -1;
    uint8_t mOrder = 4;
    uint8_t mAxisType = 6;
    uint8_t mRelationType = 0;
    uint8_t mEndType = 0;
    uint16_t mLoopFrame = 1;
    uint16_t mLifeFrame = 0;
    uint16_t mWaitFrame = 0;
    uint16_t mChildLoopFrame = 1;
    uint16_t mChildLifeFrame = 0;
    uint16_t mChildWaitFrame = 0;
    float mPlaySpeed = 1.0f;
    uint32_t mTimer = 0;
    float mParticleScale = 1.0f;
    vector3 mParticle3DScale = {1.0f, 1.0f, 1.0f, 0.0f};
    vector3 mGeneratorScale = {1.0f, 1.0f, 1.0f, 0.0f};
    vector3 mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mOfs = {0.0f, 0.0f, 0.0f, 0.0f};
    quaternion mQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    vector3 mDir = {0.0f, 0.0f, 1.0f, 0.0f};

    // The local matrix (mQuat with translation mOfs) on the parent frame n.
    matrix44 parentMatrix(int32_t joint) const;
    matrix44 cameraMatrix() const;

private:
    void endHeldEffect();
    void create();
    void updateHeld();
    void place();
    void dropDeadUnits();
    uint32_t clampLine(uint32_t n) const;
};
