// The grass system: a scene may create one; the main system deletes it at
// the end through its global pointer. The grass itself arrives with the
// environment.
#pragma once
#include "engine/app/cSystem.h"

class sGrass : public cSystem {
    KX_DECLARE_CLASS(sGrass, cSystem)
public:
    sGrass();
    ~sGrass() override;
};

sGrass* IGrass();
