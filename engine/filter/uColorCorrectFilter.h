// The colour grade: up to sixteen linear correctors folded into one colour
// matrix (row vectors, c x M, corrector 1 acting first), three tone curves,
// a gamma per channel, faded by distance, a viewing cone and the screen
// edge. The filter unit, the multi filter's entries and the particles share
// the state record.
#pragma once
#include "engine/core/KxMath.h"
#include "engine/filter/uMultiFilter.h"

#include <cstdint>

namespace nDraw {
class Texture;
}

// The particles fill this field by field: keep the order and the widths.
struct ColorCorrectEntry {
    uint8_t mEnable;
    uint32_t mType;
    float mFactor[4];
    float mFactor2[4];
};

struct ColorCorrectState {
    static constexpr uint32_t kCorrectors = 16;
    ColorCorrectEntry mEntry[kCorrectors];
    float mPos[4];
    float mMatrix[16];
    hermitecurve mToneCurveR, mToneCurveG, mToneCurveB;
    float mGamma[4];
    nDraw::Texture* mpToneMap;
    float mStartZ, mEndZ;
    uint32_t mAttenuationEnable;
    float mConeAxis[4];
    float mConeStart, mConeEnd, mConeFloor;
    uint8_t mConeEnable, mConeTwoSided, mConeUseMinimum;
    uint8_t mEdgeFadeEnable;
    float mEdgeDistance, mEdgeFloor;

    // The defaults; the tone map reference is the owner's and stays.
    void reset();
    // Attenuation is on when either value has any bit set (-0.0 too).
    void setDepthRange(float start, float end);
};
using ColorCorrectParams = ColorCorrectState;

// What the grade's pass needs, worked out before anything is recorded.
struct ColorCorrectPass {
    bool needsMatrix = false, needsGamma = false, needsCurves = false;
    bool draws = false;          // false: nothing is recorded
    float block607[16] = {};     // the matrix row by row, when needed
    float block608[3] = {1, 1, 1};   // reciprocal gammas, when needed
    float weight = 1.0f;         // block 609's fourth element with the fade on
};

// The identity tone curve every state starts with.
extern const hermitecurve kIdentityToneCurve;

void buildCorrectorMatrix(bool enable, uint32_t type, const float* f, const float* g, float* m);
// Identity, then each enabled corrector of a type other than 0 on the right.
void composeColorMatrix(ColorCorrectState* state, const ColorCorrectEntry* correctors);
void composeEntryMatrix(ColorCorrectState* state);
void initColorCorrectState(ColorCorrectState* state);
void setAttenuationRange(ColorCorrectState* state, float start, float end);
// The distance fade alone (computed whatever mAttenuationEnable says).
float colorCorrectDistanceWeight(const ColorCorrectState& s, float distance);
// Distance, cone and edge fades for the draw context's camera.
float colorCorrectWeight(const cDraw* draw, const ColorCorrectState& s);
// The gamma a component stands for: 0 or below, or not finite, counts as 1.
float usableGamma(float g);
ColorCorrectPass computeColorCorrection(const ColorCorrectState& s, float weight);
// The tone curves' one-row lookup texture (256 x 1, or 1024 x 1 in the
// alternate format when the device asks for it); false when none could be had.
bool createToneCurveTexture(ColorCorrectState* state);
void releaseToneCurveTexture(ColorCorrectState* state);
// The grade's passes over the draw context's view: the lookup row when a
// curve is not the identity, then the screen pass in the owner's place.
void drawColorCorrection(cDraw* draw, const uFilter* owner, const ColorCorrectState& state);

class uColorCorrectFilter : public uFilter {
    KX_DECLARE_CLASS(uColorCorrectFilter, uFilter)
public:
    class Corrector : public KxObject {
        KX_DECLARE_CLASS(Corrector, KxObject)
    public:
        Corrector() = default;
        bool isValid() override { return true; }
        void createPropertyList(KxPropertyList* list) override;

        bool mEnable = true;
        uint32_t mType = 0;
        float mFactor[4] = {0.5f, 0.5f, 0.5f, 0.0f};
        float mFactor2[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    };

    uColorCorrectFilter();
    ~uColorCorrectFilter() override;
    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void draw(cDraw* draw) override;

    void setStartZ(float z);
    void setEndZ(float z);

    Corrector mCorrector[ColorCorrectState::kCorrectors];
    ColorCorrectState mState;
};

class uMultiColorCorrectFilter : public uMultiFilter {
    KX_DECLARE_CLASS(uMultiColorCorrectFilter, uMultiFilter)
public:
    // A request is an entry, copied whole; the slot keeps its lookup texture.
    struct Entry {
        EntryKeys mKeys;
        ColorCorrectState mState;
    };

    uMultiColorCorrectFilter() = default;
    ~uMultiColorCorrectFilter() override;
    void moveAfter() override;

    uint32_t allocEntries(uint32_t count) override;
    void freeEntries() override;
    const void* getEntry(uint32_t index) const override;
    float getEntryWeight(cDraw* draw, const void* entry) override;
    int32_t getEntryDepth(const float* plane, uint32_t index) override;
    void drawEntry(cDraw* draw, uint32_t index) override;

    // False when every slot is taken or there is no storage.
    bool addEntry(const Entry& entry);

private:
    Entry* entries() const { return static_cast<Entry*>(mpEntries); }
};

using ColorCorrectFilterRequest = uMultiColorCorrectFilter::Entry;
