// Sway in the grass winds for things other than grass. cSwing names which
// winds (kinds and groups) act on its owner and scales them; cSwingModel
// adds the two swing resources of a swinging model and the per-draw and
// per-primitive state writes that make its shaders sway the vertices.
#pragma once
#include "engine/core/KxDTI.h"
#include "engine/core/KxMath.h"
#include "engine/environment/rSwing.h"

#include <cstdint>

class cDraw;
class KxPropertyList;

class cSwing : public KxObject {
    KX_DECLARE_CLASS(cSwing, KxObject)
public:
    cSwing() = default;
    ~cSwing() override = default;
    void createPropertyList(KxPropertyList* list) override;
    virtual float getFrequencyFactor() const { return mFrequencyFactor; }
    virtual float getWeight() const { return mWeight; }
    // Up to count winds reaching the box, by this swing's masks and factors.
    void setupWinds(cDraw* draw, const aabb& box, uint32_t count);

    uint32_t mWindMask = 0xFFFFFFFFu;
    uint32_t mWindGroup = 1;
    float mFrequencyFactor = 1.0f;
    float mWeight = 1.0f;
};

class cSwingModel : public cSwing {
    KX_DECLARE_CLASS(cSwingModel, cSwing)
public:
    // Shader objects by index, and the stream-format handles of the swing streams.
    enum : uint32_t {
        kSwitchFirst = 1318,
        kSwitchSecond = 1321,
        kStageCount = 1322,
        kSelector = 1323,
        kSwitchThird = 1327,
        kShadowSwitch = 1329,
        kRecordFirst = 1333,
        kRecordSecond = 1334,
        kSwingEnable = 1035,
        kNoSwingSlot = 1046,
        kBasisBlock = 544,
        kTwoRecordBlock = 542,
        kOneRecordBlock = 541,
    };
    static constexpr uint32_t kSelectorValue[5] = {0x668B452Bu, 0x0E35E52Cu, 0x8BD1252Du, 0xC26FD52Eu, 0x668B452Bu};
    static constexpr uint32_t kFormatMode1 = 0xF367F00Cu, kFormatMode2 = 0x2001E00Du;
    static constexpr uint32_t kFormatPlain1 = 0x1A6A100Au, kFormatPlain2 = 0x7335800Bu;

    // One model draw: for the swing side, then the after-swing side. A
    // primitive past a side's records selects none there.
    struct Side {
        nDraw::VertexBuffer* mpBuffer;
        const rSwing::Record* mpRecords;
        const rSwing::Record* mpCurrent;
        uint32_t mRecordNum;
        uint32_t mViewWord;
        uint8_t mPresent;
        uint8_t mMode;
    };
    struct DrawState {
        Side mSide[2];
    };

    cSwingModel() = default;
    ~cSwingModel() override;
    void createPropertyList(KxPropertyList* list) override;
    float getFrequencyFactor() const override;

    // The new one is referenced before the old one is released.
    void setSwing(rSwing* swing);
    void setAfterSwing(rSwing* swing);
    rSwing* getSwing() const { return mpSwing; }
    rSwing* getAfterSwing() const { return mpAfterSwing; }

    void setupDraw(cDraw* draw, const aabb& box);
    void setupBasis(cDraw* draw);
    void beginDraw(DrawState& out) const;
    static void selectPrimitive(DrawState& state, uint32_t n);
    void bindSwingTextures(cDraw* draw, DrawState& state) const;
    static void setRecordSwitches(cDraw* draw, bool enabled, bool first, bool second, bool notShadow);
    void setupPrimitive(cDraw* draw, const aabb& box, const DrawState& state) const;

    float mShadowZOffset = 1000.0f;

private:
    rSwing* mpSwing = nullptr;
    rSwing* mpAfterSwing = nullptr;
};
