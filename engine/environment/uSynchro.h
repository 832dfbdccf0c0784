// The synchro units: ordinary scene units that a particle generator makes
// for its particles. Each carries a synchro link to the effect unit that
// owns it; in the move-after pass it ends itself when its owner is gone,
// takes the owner's visibility (the drawn kinds) and runs its base class's
// own frame steps after the generator has written the particle's values.
#pragma once
#include "engine/environment/cSynchro.h"
#include "engine/environment/uGrassWind.h"
#include "engine/light/uLight.h"
#include "engine/model/uModelVariants.h"
#include "engine/scenefx/uLightShaft.h"

class uSynchroModel : public uModelSymmetry {
    KX_DECLARE_CLASS(uSynchroModel, uModelSymmetry)
public:
    uSynchroModel() = default;
    explicit uSynchroModel(cUnit* owner) { mLink.mpOwner = owner; }
    void move() override {}
    void moveAfter() override;
    void sync() override {}
    // The mirrored primitive states only with the symmetric-draw flag.
    void setDrawStates(cDraw* draw, const ModelPrimitive& primitive) override;
    void setDrawInfo(uint16_t drawMode, uint16_t viewMask) { mLink.mDrawMode = drawMode, mLink.mViewMask = viewMask; }

    cSynchroLink mLink;
    bool mSymmetricDraw = false;
};

class uSynchroPointLight : public uPointLight {
    KX_DECLARE_CLASS(uSynchroPointLight, uPointLight)
public:
    uSynchroPointLight() = default;
    explicit uSynchroPointLight(cUnit* owner) { mLink.mpOwner = owner; }
    void move() override {}
    void moveAfter() override;
    void sync() override {}
    void setDrawInfo(uint16_t drawMode, uint16_t viewMask) { mLink.mDrawMode = drawMode, mLink.mViewMask = viewMask; }

    cSynchroLink mLink;
};

class uSynchroSpotLight : public uSpotLight {
    KX_DECLARE_CLASS(uSynchroSpotLight, uSpotLight)
public:
    uSynchroSpotLight() = default;
    explicit uSynchroSpotLight(cUnit* owner) { mLink.mpOwner = owner; }
    void move() override {}
    void moveAfter() override;
    void sync() override {}
    void setDrawInfo(uint16_t drawMode, uint16_t viewMask) { mLink.mDrawMode = drawMode, mLink.mViewMask = viewMask; }

    cSynchroLink mLink;
};

class uSynchroLightShaft : public uLightShaft {
    KX_DECLARE_CLASS(uSynchroLightShaft, uLightShaft)
public:
    uSynchroLightShaft() = default;
    explicit uSynchroLightShaft(cUnit* owner) { mLink.mpOwner = owner; }
    void move() override {}
    void moveAfter() override;
    void sync() override {}
    void setDrawInfo(uint16_t drawMode, uint16_t viewMask) { mLink.mDrawMode = drawMode, mLink.mViewMask = viewMask; }

    cSynchroLink mLink;
};

class uSynchroGrassWindPoint : public uGrassWindPoint {
    KX_DECLARE_CLASS(uSynchroGrassWindPoint, uGrassWindPoint)
public:
    uSynchroGrassWindPoint() = default;
    explicit uSynchroGrassWindPoint(cUnit* owner) { mLink.mpOwner = owner; }
    void move() override {}
    void moveAfter() override;
    void sync() override {}

    cSynchroLink mLink;
};

class uSynchroGrassWindDirection : public uGrassWindDirection {
    KX_DECLARE_CLASS(uSynchroGrassWindDirection, uGrassWindDirection)
public:
    uSynchroGrassWindDirection() = default;
    explicit uSynchroGrassWindDirection(cUnit* owner) { mLink.mpOwner = owner; }
    void move() override {}
    void moveAfter() override;
    void sync() override {}

    cSynchroLink mLink;
};

class uSynchroGrassWindLine : public uGrassWindLine {
    KX_DECLARE_CLASS(uSynchroGrassWindLine, uGrassWindLine)
public:
    uSynchroGrassWindLine() = default;
    explicit uSynchroGrassWindLine(cUnit* owner) { mLink.mpOwner = owner; }
    void move() override {}
    void moveAfter() override;
    void sync() override {}

    cSynchroLink mLink;
};
