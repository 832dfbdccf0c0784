// The glow around bright parts: what lies above a threshold in the scene
// view's quarter-size copy, blurred over a four-level pyramid (1/4 to 1/32
// of the screen), summed into the finest level and added onto the target.
#pragma once
#include "engine/filter/uFilter.h"
#include "engine/core/KxMath.h"

#include <cstdint>

namespace nDraw {
class Texture;
}

class uBloomFilter : public uFilter {
    KX_DECLARE_CLASS(uBloomFilter, uFilter)
public:
    static constexpr uint32_t kLevels = 4, kTaps = 8;

    uBloomFilter();
    ~uBloomFilter() override;
    void createPropertyList(KxPropertyList* list) override;
    void draw(cDraw* d) override;
    void drawBloomChain(cDraw* d);

    // Level L's half kernel w_0 .. w_7 (the whole of 15 taps sums to 1). A
    // dispersion of 0 or below, or not finite, gives the centre tap alone.
    static void levelWeights(uint32_t level, float dispersion, float* w);
    // The quarter rectangle of a viewport shifted right by `level` bits.
    static rect levelRect(const rect& viewport, uint32_t level);

    nDraw::Texture* mpRTGlare[kLevels] = {};
    nDraw::Texture* mpRTBloom[kLevels] = {};
    float mBloomDispersion = 8.0f;
    float mBloomThrethold = 1.0f;
    float mBloomColor[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    bool mConeFilter = true;
};
