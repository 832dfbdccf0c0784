// A placed occluder quad, registered with the occlusion system for its
// whole life, and the mover whose world matrix carries every occluder.
#pragma once
#include "engine/app/cUnit.h"

class uOccluder : public cUnit {
    KX_DECLARE_CLASS(uOccluder, cUnit)
public:
    // Registers; a unit the system refuses asks for its own deletion.
    uOccluder();
    ~uOccluder() override;
    void createPropertyList(KxPropertyList* list) override;

    // Moves corner 3 onto the plane of corners 0-2; a quad whose first
    // three corners give no normal stays as it is.
    void fitting();

    vector3 mQuad[4] = {{100.0f, 100.0f, 0.0f, 0.0f},
                        {-100.0f, 100.0f, 0.0f, 0.0f},
                        {-100.0f, -100.0f, 0.0f, 0.0f},
                        {100.0f, -100.0f, 0.0f, 0.0f}};
};

class uOccluderMover : public uCoord {
    KX_DECLARE_CLASS(uOccluderMover, uCoord)
public:
    uOccluderMover() = default;
    // The occluders are world coordinates again.
    ~uOccluderMover() override;
    void moveAfter() override;
};
