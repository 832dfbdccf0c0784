// Light shafts from one light: the settings record the single filter and
// the effect system's many-entry filter share, its targets, and the
// constants its passes read.
#pragma once
#include "engine/filter/uMultiFilter.h"

#include <cstddef>
#include <cstdint>

namespace nDraw {
class Texture;
}

struct GodRaysSetting {
    enum : uint32_t {
        kModeShift = 0, kQualityShift = 4, kIterShift = 8,
        kUsePoint = 1u << 16, kUseLDR = 1u << 17, kCutoff = 1u << 18, kUseShadow = 1u << 19, kUseGray = 1u << 20,
        kUseAngleFade = 1u << 24, kAngleFadeTwoSided = 1u << 25, kAngleFadeUseMin = 1u << 26, kUseEdgeFade = 1u << 27,
    };
    float mColor[4];
    float mDirection[4];
    float mPoint[4];
    uint32_t mFlags;
    float mMaskRadius;
    float mMaskWeight;
    float mDecay;
    float mThreshold;
    float mGamma;
    float mDirectionLength;
    nDraw::Texture* mpBlur[5];
    nDraw::Texture* mpFinal;
    nDraw::Texture* mpTempTexture;
    float mStartZ;
    float mEndZ;
    float mAngleFadeAxis[4];
    float mAngleFadeStart;
    float mAngleFadeEnd;
    float mAngleFadeFloor;
    float mShadowFactor;
    float mScale;
    float mShadowThreshold;
    float mEdgeFadeDistance;
    float mEdgeFadeFloor;

    uint32_t mode() const { return mFlags & 0xF; }
    uint32_t quality() const { return (mFlags >> kQualityShift) & 0xF; }
    uint32_t iterations() const { return (mFlags >> kIterShift) & 0xFF; }
    bool has(uint32_t bit) const { return (mFlags & bit) != 0; }
    void setField(uint32_t shift, uint32_t mask, uint32_t v) { mFlags = (mFlags & ~(mask << shift)) | ((v & mask) << shift); }
    void setBit(uint32_t bit, bool on) { mFlags = on ? mFlags | bit : mFlags & ~bit; }
};

// The defaults; the fade values of the effect system's entries stay.
void resetGodRaysSetting(GodRaysSetting& s);

// One target of a setting's mode: which member, its size, format, flags and
// pool name (null: a private texture).
struct GodRaysTarget {
    enum Slot : uint8_t { FINAL, TEMP, BLUR0 };   // BLUR0 + k for mpBlur k
    uint8_t slot;
    uint32_t width, height, format, misc;
    const char* name;
};
// The targets for a back buffer of W x H, in creation order; returns how
// many (at most 7; none for modes above 2).
uint32_t planGodRaysTargets(const GodRaysSetting& s, uint32_t W, uint32_t H, GodRaysTarget* out);
// Creates them under `group` (the owner's class name) for the renderer's
// back buffer; nothing without a renderer.
void createGodRaysTargets(GodRaysSetting& s, const char* group);
void releaseGodRaysTargets(GodRaysSetting& s);

// What the constants need of the camera: eye, view direction and the
// view-projection matrix (row vectors, translation in the fourth row).
struct GodRaysCamera {
    float eye[3] = {};
    float dir[3] = {0, 0, 1};
    float viewProj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
// The light's place and the factor of its distance and angle fades (the
// screen-edge fade, which needs the viewport, is the caller's `edgeFade`).
float godRaysLight(const GodRaysSetting& s, const float* eye, float edgeFade, float* light);
// Block 629's 17 floats.
void fillGodRaysBlock(const GodRaysSetting& s, const GodRaysCamera& c, float edgeFade, float* block);
// Block 628 for pass `index` of the radial blur of mode 1 (the counter and
// weight carry over: start them at 0 and 1 / (16 N)) and of mode 2 (pass d
// from N - 1 down); pairs (position, weight), 32 floats.
void fillGodRaysSamplesIterated(const GodRaysSetting& s, uint32_t& k, float& w, float* block);
void fillGodRaysSamplesGrowing(const GodRaysSetting& s, uint32_t d, float* block);
// An effect-system entry's weight: 0 unless the unit's and the entry's view
// masks share one of views 0-9; a point light's fades (a directional light
// weighs 1); 0 in modes 1 and 2 for a light within 2^-23 of the eye.
float godRaysEntryWeight(uint32_t unitViewMask, uint32_t entryViewMask, const GodRaysSetting& s, const float* eye,
                         float edgeFade);
// Records the whole effect for one setting.
void drawGodRays(cDraw* d, const uFilter& owner, const GodRaysSetting& s);
// The composite's program: 1719 for a gamma of 1, else 1720.
uint32_t godRaysCompositeObject(float gamma);

class uGodRaysFilter : public uFilter {
    KX_DECLARE_CLASS(uGodRaysFilter, uFilter)
public:
    uGodRaysFilter();
    ~uGodRaysFilter() override;
    void createPropertyList(KxPropertyList* list) override;
    void moveAfter() override;
    void draw(cDraw* d) override;

    uint32_t getMode() const { return mSetting.mode(); }
    void setMode(uint32_t v);
    uint32_t getQuality() const { return mSetting.quality(); }
    void setQuality(uint32_t v);
    bool getUseShadow() const { return mSetting.has(GodRaysSetting::kUseShadow); }
    void setUseShadow(bool v);
    bool getUsePoint() const { return mSetting.has(GodRaysSetting::kUsePoint); }
    void setUsePoint(bool v) { mSetting.setBit(GodRaysSetting::kUsePoint, v); }
    bool getUseLDR() const { return mSetting.has(GodRaysSetting::kUseLDR); }
    void setUseLDR(bool v) { mSetting.setBit(GodRaysSetting::kUseLDR, v); }
    bool getCutoff() const { return mSetting.has(GodRaysSetting::kCutoff); }
    void setCutoff(bool v) { mSetting.setBit(GodRaysSetting::kCutoff, v); }
    uint32_t getIterativeNum() const { return mSetting.iterations(); }
    void setIterativeNum(uint32_t v) { mSetting.setField(GodRaysSetting::kIterShift, 0xFF, v); }
    bool getUseGray() const { return mSetting.has(GodRaysSetting::kUseGray); }
    void setUseGray(bool v) { mSetting.setBit(GodRaysSetting::kUseGray, v); }

    GodRaysSetting mSetting;
    bool mTargetsDirty = true;
};

// The effect system's light shafts: many settings a frame, the best drawn.
class uMultiGodRaysFilter : public uMultiFilter {
    KX_DECLARE_CLASS(uMultiGodRaysFilter, uMultiFilter)
public:
    // A request is an entry; its texture references are never taken.
    struct Entry {
        EntryKeys mKeys;
        GodRaysSetting mSetting;
    };
    uMultiGodRaysFilter() = default;
    ~uMultiGodRaysFilter() override;

    uint32_t allocEntries(uint32_t count) override;
    void freeEntries() override;
    const void* getEntry(uint32_t index) const override;
    float getEntryWeight(cDraw* draw, const void* entry) override;
    int32_t getEntryDepth(const float* plane, uint32_t index) override;
    void drawEntry(cDraw* draw, uint32_t index) override;

    // False when every slot is taken or there is no storage. A slot keeps
    // its targets when the new setting asks for the same ones.
    bool addEntry(const Entry& entry);

private:
    Entry* entries() const { return static_cast<Entry*>(mpEntries); }
};

using GodRaysFilterRequest = uMultiGodRaysFilter::Entry;
