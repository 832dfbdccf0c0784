// A development camera that a game pad flies through the scene: the left
// stick moves it, the right stick turns it, the shoulder buttons speed it
// up. Its eye can hang on a joint of one unit and its look-at point can
// follow a joint of another.
#pragma once
#include "engine/scene/uCamera.h"

class uFreeCamera : public uCamera {
    KX_DECLARE_CLASS(uFreeCamera, uCamera)
public:
    uFreeCamera() = default;
    ~uFreeCamera() override = default;

    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    // World shift: the eye moves unless it hangs on a parent, the look-at
    // point unless it follows a target.
    void notify(uintptr_t a, uintptr_t b) override;
    matrix44& getViewMatrix(matrix44& out) override;
    matrix44& getProjectionMatrix(matrix44& out) override;

    uCoord* mpParent = nullptr;
    int32_t mParentNo = -1;
    uCoord* mpTarget = nullptr;
    int32_t mTargetNo = -1;
    int32_t mControlPad = -1;
    vector3 mControlSpeed = {1.0f, 1.0f, 1.0f, 0.0f};
};
