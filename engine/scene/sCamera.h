// The camera system as the renderer needs it so far: the screen rectangle
// its viewports are laid out in. Its accessor stays null until the camera
// system is created.
#pragma once
#include "engine/app/cSystem.h"
#include "engine/core/KxMath.h"

class sCamera : public cSystem {
    KX_DECLARE_CLASS(sCamera, cSystem)
public:
    sCamera();
    ~sCamera() override;

    // Under the camera system's lock.
    void setScreenRect(const rect& r);
    rect getScreenRect() const { return mScreenRect; }

private:
    rect mScreenRect{0, 0, 1280, 720};
};

sCamera* ICamera();
