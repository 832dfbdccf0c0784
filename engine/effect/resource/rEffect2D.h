// rEffect2D ("e2d"): one screen-space particle effect. A header, then one
// body: draw settings, render-target and background texture paths, a
// camera-distance fade, an entry table (one entry per generator) and the
// parameter blocks the entries name. The body is kept as read; the unit
// reads the blocks in place, so the loader proves every block, curve,
// sub-block and path the unit will read lies whole inside the body.
#pragma once
#include "engine/app/cResource.h"

#include <cstdint>

class rTexture;
class rRenderTargetTexture;

class rEffect2D : public cResource {
    KX_DECLARE_CLASS(rEffect2D, cResource)
public:
    static constexpr uint32_t kMagic = 0x00443245;   // "E2D\0"
    static constexpr uint32_t kVersion = 0x20100806;
    static constexpr uint32_t kHeaderSize = 32;
    static constexpr uint32_t kEntryTable = 432;
    static constexpr uint32_t kEntrySize = 16;
    static constexpr uint32_t kPathSize = 64;
    // Bytes of each block kind the unit reads (the move block's by type).
    static constexpr uint32_t kEmitBlockSize = 112;
    static constexpr uint32_t kFadeBlockSize = 20;
    static constexpr uint32_t kDirBlockSize = 56;
    static constexpr uint32_t kScrollBlockSize = 48;
    static uint32_t moveBlockSize(uint32_t moveType);

    enum : uint32_t {
        FAIL_TEXTURE0 = 0x1,
        FAIL_TEXTURE1 = 0x2,
        FAIL_TEXTURE2 = 0x4,
        FAIL_ANIM = 0x8,
        FAIL_MODEL = 0x10,
        FAIL_NO_ANIM_PATH = 0x1000,
        FAIL_NO_MODEL_PATH = 0x2000,
        FAIL_NO_TEXTURE = 0x4000,
    };

    struct EntryRes {
        uint32_t mFailure = 0;
        rTexture* mpTexture[3] = {};
        cResource* mpAnimOrModel = nullptr;   // rEffectAnim (move types 0-2) or rModel (4)
        // 1 / size of the first texture present; 0 without one.
        float getInvWidth() const;
        float getInvHeight() const;
        bool isUsable() const { return (mFailure & 0xFFFF) == 0; }
        void release();
    };

    rEffect2D();
    ~rEffect2D() override;

    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "e2d"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;
    void unload() override;

    const uint8_t* getBody() const { return mpBody; }
    uint32_t getBodySize() const { return mBodySize; }
    uint32_t getEntryCount() const { return mEntryCount; }
    float getBaseFps() const { return mBaseFps; }
    EntryRes* getEntryRes(uint32_t i) { return i < mEntryResNum ? &mpEntryRes[i] : nullptr; }
    const EntryRes* getEntryRes(uint32_t i) const { return i < mEntryResNum ? &mpEntryRes[i] : nullptr; }
    rRenderTargetTexture* getRenderTarget(uint32_t i) const { return i < 3 ? mpRenderTarget[i] : nullptr; }
    uint32_t getRenderTargetCount() const { return mRenderTargetNum; }
    rTexture* getTexture(uint32_t i) const { return i < 3 ? mpTexture[i] : nullptr; }
    // Map i's render target and background in place of the ones its paths
    // name (a reference each is taken; null drops it).
    void setRenderTarget(uint32_t i, rRenderTargetTexture* target);
    void setBackground(uint32_t i, rTexture* texture);
    // Entry i's word w (0 emit, 1 move, 2 fade, 3 direction).
    uint32_t getEntryWord(uint32_t i, uint32_t w) const;
    // The block an entry word names, or null.
    const uint8_t* getBlock(uint32_t word) const { return word >= 256 ? mpBody + (word >> 8) : nullptr; }
    uint32_t getResourceSize() const;

    // Whether a body of this size and entry count names only what lies in it.
    static bool checkBody(const uint8_t* body, uint32_t size, uint32_t entries);

private:
    void resolveReferences();
    void releaseReferences();

    float mBaseFps = 60.0f;
    uint8_t* mpBody = nullptr;
    uint32_t mBodySize = 0;
    uint32_t mEntryCount = 0;
    EntryRes* mpEntryRes = nullptr;
    uint32_t mEntryResNum = 0;
    rRenderTargetTexture* mpRenderTarget[3] = {};
    uint32_t mRenderTargetNum = 0;
    rTexture* mpTexture[3] = {};
};
