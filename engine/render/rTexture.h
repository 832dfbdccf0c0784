// Texture resources: "tex" files hold the mip levels of a texture (plain,
// volume or cube) and load as an nDraw::Texture, with levels dropped by
// the texture-detail settings; "stex" files describe a scene view whose
// result texture the resource shows.
#pragma once
#include "engine/app/cResource.h"

#include <cstdint>

namespace nDraw {
class Texture;
class Scene;
} // namespace nDraw

class rTexture : public cResource {
    KX_DECLARE_CLASS(rTexture, cResource)
public:
    static constexpr uint32_t kMagic = 0x00584554;   // "TEX"
    static constexpr uint16_t kVersion = 0x98;       // with sRGB reads; 0x8098 without
    static constexpr uint32_t kHeaderSize = 16;
    static constexpr uint32_t kCubeBlockSize = 108;

    enum FileKind : uint32_t { KIND_2D_A = 1, KIND_2D = 2, KIND_VOLUME = 3, KIND_CUBE = 6 };

    rTexture();
    ~rTexture() override;

    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "tex"; }
    bool load(KxStream* stream) override;
    void unload() override;

    // Stores the pointer without touching references.
    void setTexture(nDraw::Texture* texture) { mpTexture = texture; }
    nDraw::Texture* getTexture() const { return mpTexture; }

    // The levels created from a file of N stored levels whose first level
    // is W x H x D: the first created level u and the count E.
    struct LevelChoice {
        uint32_t first;
        uint32_t count;
    };
    static LevelChoice chooseLevels(uint32_t width, uint32_t height, uint32_t depth, uint32_t stored, uint32_t shift,
                                    uint32_t detail, uint32_t quality, uint32_t mipLimit);

    float mCubeCoefficients[27] = {};
    nDraw::Texture* mpTexture = nullptr;
    float mInvWidth = 0.0f;
    float mInvHeight = 0.0f;
    uint32_t mFullWidth = 0;
    uint32_t mFullHeight = 0;
    uint32_t mFullDepth = 0;
    uint32_t mLevelOffset = 0;
};

class rSceneTexture : public rTexture {
    KX_DECLARE_CLASS(rSceneTexture, rTexture)
public:
    static constexpr uint32_t ATTR_SCREEN_RELATIVE = 0x100;

    rSceneTexture();
    ~rSceneTexture() override;

    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "stex"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;
    void unload() override;

    // False, with nothing made, when the size is 0 or beyond the device.
    bool createScene(uint32_t width, uint32_t height, int32_t hdr, int32_t antiAlias, uint32_t attributes,
                     uint32_t clearColor);
    nDraw::Scene* getScene() const { return mpScene; }

    int32_t mHDR = 0;
    int32_t mAntiAlias = 0;
    uint32_t mAttributes = 0;
    uint32_t mWidth = 1280;
    uint32_t mHeight = 720;
    float mWidthRate = 1.0f;
    float mHeightRate = 1.0f;
    uint32_t mReserved = 0;
    uint32_t mClearColor = 0xFF000000u;
    nDraw::Scene* mpScene = nullptr;
};
