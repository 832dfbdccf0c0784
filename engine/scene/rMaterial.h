// Material files ("mrl"): a table of textures (texture resources or curve
// textures computed at load) and a table of material entries, each built
// into one material with its handles resolved against the running shader
// object table.
#pragma once
#include "engine/app/cResource.h"

#include <cstdint>

namespace nDraw {
class Material;
class Texture;
} // namespace nDraw

class rMaterial : public cResource {
    KX_DECLARE_CLASS(rMaterial, cResource)
public:
    static constexpr uint32_t kMagic = 0x004C524D;   // "MRL"
    static constexpr uint32_t kVersion = 18;
    static constexpr uint32_t kHeaderSize = 28;
    static constexpr uint32_t kTextureEntrySize = 76;
    static constexpr uint32_t kMaterialEntrySize = 64;
    static constexpr uint32_t kParamSize = 12;
    static constexpr uint32_t kAnimSize = 28;
    static constexpr uint32_t kCurveMax = 512;   // floats in the curve buffer

    rMaterial();
    ~rMaterial() override;

    const char* getExtension() override { return "mrl"; }
    bool load(KxStream* stream) override;
    bool onLoaded() override;
    bool save(KxStream*) override { return false; }
    void unload() override;

    // Loads from bytes (what load does after reading the stream).
    bool loadImage(const uint8_t* bytes, uint32_t size);
    nDraw::Material* getMaterial(uint32_t index) const;
    // The shader system's null material when no entry has the name.
    nDraw::Material* findMaterial(const char* name) const;
    uint32_t getMaterialCount() const { return mMaterialCount; }

    // The curve samples and differences of a curve description (from offset
    // 12 of a texture entry): the number of floats written (2 x width / 2),
    // 0 when the format is not 14 (the buffer stays zero).
    static uint32_t computeCurve(const uint8_t* description, float* out, uint32_t capacity);

    struct TextureSlot {
        cResource* mpResource;
        nDraw::Texture* mpCurve;
    };

private:
    bool check() const;
    uint8_t* mpImage = nullptr;
    uint32_t mSize = 0;
    uint32_t mMaterialCount = 0;
    uint32_t mTextureCount = 0;
    TextureSlot* mpTextures = nullptr;
    nDraw::Material** mpMaterials = nullptr;
};
