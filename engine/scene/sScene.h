// The scene system as the shell needs it so far: its construction and its
// texture configuration items.
#pragma once
#include "engine/app/cSystem.h"

class sScene : public cSystem {
    KX_DECLARE_CLASS(sScene, cSystem)
public:
    explicit sScene(uint32_t unitCapacity = 2048, uint32_t nodeCapacity = 2048);
    ~sScene() override;

    int32_t mTextureDetail = 0;
    int32_t mTextureMipLimite = 8;
    uint32_t mUnitCapacity;
    uint32_t mNodeCapacity;
};

sScene* IScene();

// The shader system: the shader set its packages are named after.
class sShader2 : public cSystem {
    KX_DECLARE_CLASS(sShader2, cSystem)
public:
    sShader2();
    ~sShader2() override;
    virtual const char* getPlatformName() const { return "DX9"; }
};

sShader2* IShader2();
