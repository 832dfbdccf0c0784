// The party shooting game's foreground for the centre screen: a model and
// a camera of its own, which becomes the centre viewport's camera; shown
// once the area's preparation is complete.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class uModel;
class uOrthoCamera;

class cQdUnitPtStgFg : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtStgFg, cUnit)
public:
    explicit cQdUnitPtStgFg(int32_t view = 2);
    void start() override;
    void move() override;
    virtual KxDTI* getParentDTI() { return &cUnit::DTI; }
    // The area's preparation is complete: the foreground is shown.
    void applyView();

    uModel* mpModel = nullptr;
    uOrthoCamera* mpCamera = nullptr;
    int32_t mView = 2;
    uint8_t mFinishRequest = 0;
    uint8_t mReady = 0;
    uint8_t mFinished = 0;
    uint8_t mShown = 0;
};
