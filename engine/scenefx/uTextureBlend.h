// Renders the blend of two source textures into a render-target texture,
// every level and (for cubes) every face, each time it is drawn; it shows
// nothing itself: other drawing samples the destination.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class rTexture;

class uTextureBlend : public cUnit {
    KX_DECLARE_CLASS(uTextureBlend, cUnit)
public:
    static constexpr uint32_t kTechnique = 0x781088E0, kLayout = 0xFA33504E;
    static constexpr uint32_t kFactorBlock = 686, kLevelBlock = 323;
    // The sources' texture parameters: the cube pass's and the plain pass's.
    static constexpr uint32_t kCubeSource0 = 0x8A20435E, kCubeSource1 = 0xF929235F;
    static constexpr uint32_t kPlainSource0 = 0x2267C360, kPlainSource1 = 0x516EA361;
    // The blend vertex: clip x, y; texture u, v; the cube direction.
    struct Vertex {
        float x, y, u, v, dx, dy, dz;
    };
    static_assert(sizeof(Vertex) == 28);

    uTextureBlend();
    ~uTextureBlend() override;

    void createPropertyList(KxPropertyList* list) override;
    void draw(cDraw* draw) override;

    // The four corners of a face's quad (face 0 for a plain texture).
    static void faceQuad(uint32_t face, Vertex out[4]);

    rTexture* mpDestTex = nullptr;
    rTexture* mpSrcTex0 = nullptr;
    rTexture* mpSrcTex1 = nullptr;
    uint32_t mBlendMode = 0;   // kept with the unit; every mode blends alike
    float mBlendFactor = 0.5f;
};
