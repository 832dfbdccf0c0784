// The scene system as the shell and the renderer need it so far: its
// construction, its texture configuration items and its frame begin and end.
#pragma once
#include "engine/app/cSystem.h"

class sScene : public cSystem {
    KX_DECLARE_CLASS(sScene, cSystem)
public:
    explicit sScene(uint32_t unitCapacity = 2048, uint32_t nodeCapacity = 2048);
    ~sScene() override;

    // Called by the renderer at its frame kick and after the render thread
    // has finished the frame.
    virtual void beginFrame() {}
    virtual void endFrame() {}
    // Read by the texture loader for every texture; the texture is not used.
    virtual uint32_t getTextureDetail(const void* texture) const;
    virtual uint32_t getTextureMipLimit(const void* texture) const;

    int32_t mTextureDetail = 0;
    int32_t mTextureMipLimite = 1;
    uint32_t mUnitCapacity;
    uint32_t mNodeCapacity;
};

sScene* IScene();

#include "engine/scene/sShader2.h"
