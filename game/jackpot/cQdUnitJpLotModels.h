// The lottery stage's models, camera, light and announce unit as far as
// the lottery's directors drive them so far: each takes its owner's mode
// requests (written only while pending is 0) and has done a mode at its
// next move; they show nothing yet. Their pictures and motions come with
// the models of the lottery.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class uOrthoCamera;
class uPointLight;
class cQdUnitJpBonusGuiItemMedal;

// A camera's settings (position, target and the further camera values)
// into another camera.
void copyCameraParams(const uOrthoCamera* from, uOrthoCamera* to);

class QdJpLotStageUnit : public cUnit {
    KX_DECLARE_CLASS(QdJpLotStageUnit, cUnit)
public:
    explicit QdJpLotStageUnit(int32_t station = 0);
    void move() override;
    bool requestMode(int32_t mode);
    bool isModeDone(int32_t mode) const { return !mPending && mMode == mode; }

    int32_t mStation = 0;
    int32_t mMode = 0;
    uint8_t mPending = 0;
    uint8_t mPaused = 0;
    uint8_t mAbort = 0;

protected:
    // The request is carried out.
    virtual void modeDone() {}
};

#define QD_JPLOT_STAGE_UNIT(Class, Members)                       \
    class Class : public QdJpLotStageUnit {                       \
        KX_DECLARE_CLASS(Class, QdJpLotStageUnit)                 \
    public:                                                       \
        explicit Class(int32_t station = 0) : QdJpLotStageUnit(station) {} \
        Members                                                   \
    };

// The stage camera's shaker: a shake is its mode, with a length (0: endless).
class cQdUnitJpLotCamera : public QdJpLotStageUnit {
    KX_DECLARE_CLASS(cQdUnitJpLotCamera, QdJpLotStageUnit)
public:
    explicit cQdUnitJpLotCamera(int32_t station = 0) : QdJpLotStageUnit(station) {}
    bool requestShake(float seconds, int32_t mode);
    bool isIdleIn(int32_t mode) const { return isModeDone(mode); }
    void attachCamera(uOrthoCamera* camera) { mpCamera = camera; }

    uOrthoCamera* mpCamera = nullptr;
    float mShakeTime = 0.0f;
};

QD_JPLOT_STAGE_UNIT(cQdUnitJpLotLight, uPointLight* mpLight = nullptr; uint8_t mReady = 0; uint8_t mOn = 1;)
QD_JPLOT_STAGE_UNIT(cQdUnitJpLotModelRoulette, float mBaseSpeed = 0.0f;)
QD_JPLOT_STAGE_UNIT(cQdUnitJpLotModelAxis, )
QD_JPLOT_STAGE_UNIT(cQdUnitJpLotModelAim, float mAngle = 0.0f;)
QD_JPLOT_STAGE_UNIT(cQdUnitJpLotModelPlayer, cUnit* mpOpponent = nullptr;)
QD_JPLOT_STAGE_UNIT(cQdUnitJpLotModelBridge, )
QD_JPLOT_STAGE_UNIT(cQdUnitJpLotModelVesna, uint8_t mCageAbort = 0;)
QD_JPLOT_STAGE_UNIT(cQdUnitJpLotAnnounce, uint8_t mWindowAbort[2] = {};)

// The disc: each wheel step turns it by the step's angle.
class cQdUnitJpLotModelRot : public QdJpLotStageUnit {
    KX_DECLARE_CLASS(cQdUnitJpLotModelRot, QdJpLotStageUnit)
public:
    explicit cQdUnitJpLotModelRot(int32_t station = 0) : QdJpLotStageUnit(station) {}
    void setSpin(float speed, float angle) {
        mSpeed = speed;
        mStepAngle = angle;
    }
    // Action 18 turns the disc by the speed (degrees a frame) until a speed
    // of 0 sets the end angle and ends it.
    void move() override;
    float mSpeed = 0.0f;
    float mStepAngle = 0.0f;
    float mAngle = 0.0f;

protected:
    void modeDone() override { mAngle += mStepAngle; }
};

class cQdUnitJpLotModelTarget : public QdJpLotStageUnit {
    KX_DECLARE_CLASS(cQdUnitJpLotModelTarget, QdJpLotStageUnit)
public:
    explicit cQdUnitJpLotModelTarget(int32_t station = 0, int32_t index = 0, int32_t kind = 0)
        : QdJpLotStageUnit(station), mIndex(index), mKind(kind) {}
    int32_t mIndex = 0;
    int32_t mKind = 0;
    float mTransparency = 1.0f;
};

// The star signals its frame 131 when its mode 2 is over.
class cQdUnitJpLotModelStar : public QdJpLotStageUnit {
    KX_DECLARE_CLASS(cQdUnitJpLotModelStar, QdJpLotStageUnit)
public:
    explicit cQdUnitJpLotModelStar(int32_t station = 0) : QdJpLotStageUnit(station) {}
    uint8_t mFrame131 = 0;

protected:
    void modeDone() override {
        if (mMode == 2) mFrame131 = 1;
    }
};

// The boss: its cue reaches 2 with every action done; it hits and pays
// nothing yet.
class cQdUnitJpLotModelDraxo : public QdJpLotStageUnit {
    KX_DECLARE_CLASS(cQdUnitJpLotModelDraxo, QdJpLotStageUnit)
public:
    explicit cQdUnitJpLotModelDraxo(int32_t station = 0) : QdJpLotStageUnit(station) {}
    bool requestAction(int32_t action);
    uint32_t paidTotal() const { return mPaid[0] + mPaid[1] + mPaid[2] + mPaid[3]; }

    int32_t mCue = 0;
    uint8_t mStomp = 0;
    int32_t mPayingHits = 0;
    uint32_t mPaid[4] = {};
    cUnit* mpOpponent = nullptr;
    cQdUnitJpBonusGuiItemMedal* mpCounter = nullptr;

protected:
    void modeDone() override { mCue = 2; }
};
