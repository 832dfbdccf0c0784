// Two units that place a resource into the unit system: a graph patch
// played and drawn at a chosen target set, and the shared scene-texture
// render target held loaded for everything that names its path.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class KxObject;
class rGraphPatch;
class rRenderTargetTexture;

class uGraphPatch : public cUnit {
    KX_DECLARE_CLASS(uGraphPatch, cUnit)
public:
    static constexpr const char* kPath = "test";

    uGraphPatch();
    ~uGraphPatch() override;

    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void draw(cDraw* draw) override;

    rGraphPatch* mpGraphPatch = nullptr;
    uint32_t mPass = 11;
    uint32_t mPriority = 0;
};

class uScreenMap : public cUnit {
    KX_DECLARE_CLASS(uScreenMap, cUnit)
public:
    static constexpr const char* kPath = "system\\filter\\ZvTempSceneTexture";

    uScreenMap();
    ~uScreenMap() override;

    void createPropertyList(KxPropertyList* list) override;

    rRenderTargetTexture* mpScreenMap = nullptr;
    // The filters' default: nothing reads it.
    uint16_t mPass = 5;
    int32_t mPriority = 0;
};
