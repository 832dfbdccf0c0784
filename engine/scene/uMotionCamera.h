// The motion camera: plays the cuts of a camera list (keys of eye, target,
// orientation and field of view), offset, attached to a parent's joint,
// tracked in its own axes, zoomed and rolled.
#pragma once
#include "engine/app/cResource.h"
#include "engine/scene/uCamera.h"

// One cut: n keys of positions (3 floats), targets (3), rotations (unit
// quaternions x, y, z, w) and fields of view (degrees).
struct CameraCut {
    uint32_t mKeyCount;
    uint32_t mFovType;
    uint32_t mReserved;
    const float* mpPositions;
    const float* mpTargets;
    const float* mpRotations;
    const float* mpFovs;
};

// A camera list held in memory: its cut table holds native pointers (no
// file format exists for it; null slots are empty cuts).
class rCameraList : public cResource {
    KX_DECLARE_CLASS(rCameraList, cResource)
public:
    rCameraList() = default;
    ~rCameraList() override = default;
    const char* getExtension() override { return "cam"; }

    uint16_t mCutCount = 0;
    const CameraCut* const* mppCuts = nullptr;
};

class uMotionCamera : public uCamera {
    KX_DECLARE_CLASS(uMotionCamera, uCamera)
public:
    uMotionCamera() = default;
    ~uMotionCamera() override;

    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void notify(uintptr_t a, uintptr_t b) override;
    matrix44& getViewMatrix(matrix44& out) override;
    matrix44& getProjectionMatrix(matrix44& out) override;

    const CameraCut* getCut(uint32_t i) const;
    void setCameraList(rCameraList* list);
    rCameraList* getCameraList() const { return mpCameraList; }

    vector3 mOffsetPos = {0, 0, 0, 0};
    vector3 mTrackPos = {0, 0, 0, 0};
    vector3 mTrackTarget = {0, 0, 0, 0};
    float mZoom = 0.0f;
    float mRoll = 0.0f;
    uint32_t mCut = 0;
    float mFrame = 0.0f;
    float mSpeed = 1.0f;
    uint32_t mFovType = 0;
    bool mTrackLink = false;
    bool mRepeat = false;
    bool mCutRepeat = false;
    bool mShowPath = false;
    rCameraList* mpCameraList = nullptr;
    uCoord* mpParent = nullptr;
    int32_t mParentNo = -1;
};
