// Camera units: the abstract camera with its placement and lens, and the
// orthographic camera of the two-dimensional layers. The camera system
// reads their members and asks for the two matrices once per frame.
#pragma once
#include "engine/app/cUnit.h"

class uCamera : public cUnit {
    KX_DECLARE_CLASS(uCamera, cUnit)
public:
    uCamera() = default;
    ~uCamera() override = default;

    void createPropertyList(KxPropertyList* list) override;
    void move() override {}
    // World shift: a is the address of the vector3 offset added to eye and target.
    void notify(uintptr_t a, uintptr_t b) override;

    virtual matrix44& getViewMatrix(matrix44& out) = 0;
    virtual matrix44& getProjectionMatrix(matrix44& out) = 0;

    float mFarPlane = 4000000.0f;
    float mNearPlane = 16.0f;
    float mAspect = 1.0f;
    float mFov = 40.0f;
    vector3 mCameraPos = {0.0f, 200.0f, -700.0f, 0.0f};
    vector3 mCameraUp = {0.0f, 1.0f, 0.0f, 0.0f};
    vector3 mTargetPos = {0.0f, 200.0f, 0.0f, 0.0f};
};

class uOrthoCamera : public uCamera {
    KX_DECLARE_CLASS(uOrthoCamera, uCamera)
public:
    uOrthoCamera();
    ~uOrthoCamera() override = default;

    void createPropertyList(KxPropertyList* list) override;
    matrix44& getViewMatrix(matrix44& out) override;
    matrix44& getProjectionMatrix(matrix44& out) override;

    float mViewHeight = 500.0f;
    float mScale = 1.0f;
};
