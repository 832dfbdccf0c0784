// The occlusion system: the registered occluder quads (the occluder units
// and one occluder resource's quads) become, for every camera view a draw
// context sets up, volumes of five planes enclosing what the quad hides
// from that camera. The draw context skips objects wholly inside one.
#pragma once
#include "engine/app/cSystem.h"

#include <cstdint>

class rOccluder;
class uOccluder;

class sOccluder : public cSystem {
    KX_DECLARE_CLASS(sOccluder, cSystem)
public:
    static constexpr uint32_t kMaxViews = 320;
    static constexpr uint32_t kMaxPlanes = 2048;
    // Units and the resource's quads together; also the candidates of a view.
    static constexpr uint32_t kMaxOccluders = 32;
    // The draw context keeps a view in 7 bits.
    static constexpr uint32_t kMaxContextView = 127;

    struct Range {
        uint16_t mFirst;   // first plane
        uint16_t mEnd;     // end plane
    };

    sOccluder();
    ~sOccluder() override;

    // The draw context's view for this camera: setupView's answer, or 0
    // beyond what the context can hold.
    uint32_t selectOccluders(const float* viewProj, const float* invViewProj);
    // The volumes of one camera view; its number (1-320), or 0 without one.
    uint32_t setupView(const float* viewProj, const float* invViewProj);
    // Starts the frame's views again.
    void reset() override;
    void notify(uintptr_t, uintptr_t offset) override;
    void createPropertyList(KxPropertyList* list) override;

    bool addOccluder(uOccluder* unit);
    void removeOccluder(uOccluder* unit);
    void setMoverMatrix(const float* m16);

    // The quads of scene data's occluder file (one reference held; the new
    // one is taken before the old one goes).
    void setOccluder(rOccluder* occluder);
    rOccluder* getOccluder() const { return mpOccluder; }
    uint32_t resourceQuadCount() const;
    // Whether one more occluder unit may register: not with 32 units, nor
    // when the units and the resource's quads already reach 32.
    bool acceptsUnit() const;

    // Wholly inside the volume's five planes (n . p + extent <= d for each).
    static bool isSphereHidden(const float* sphere, const float* planes);
    static bool isOBBHidden(const float* obb, const float* planes);
    static bool isAABBHidden(const float* box, const float* planes);
    // quad: four corners of four floats.
    static bool isQuadInVolume(const float* quad, const float* planes);
    static uint32_t getQuadCornersInVolume(const float* quad, const float* planes);
    // The five planes hidden behind the quad; false (nothing written) for a
    // quad reaching in front of the near plane or seen edge-on.
    static bool buildQuadVolume(const float* quad, const float* viewProj, const float* invViewProj, float* planes);
    // Grows the copy and the side planes of volume i up to volume j's side
    // planes where mask corners of the copy lie behind j.
    static void inflateVolume(const float* planesJ, uint32_t mask, float* quad, float* planesI);

    // The last frame's figures, kept as reset starts the next one: the
    // views set up, their volumes, and the objects the draw contexts
    // found hidden (counted from job threads as they draw).
    struct Figures {
        uint32_t mViews = 0;
        uint32_t mVolumes = 0;
        uint32_t mHidden = 0;
    };
    const Figures& getLastFigures() const { return mLast; }
    void countHidden();

    bool mUseOccluder = true;
    bool mInflateOccluder = true;
    bool mDebug = false;
    float mDiv = 1000.0f;
    uint32_t mDrawMode = 0x1135;   // the draw context's mode bits that take part
    uint32_t mOccluderCount = 0;
    uOccluder* mpUnits[kMaxOccluders] = {};
    uint32_t mInfoCount = 0;
    Range mRanges[kMaxViews + 1] = {};
    float (*mpPlanes)[4] = nullptr;
    float mMover[16];
    float mOffset[16];
    rOccluder* mpOccluder = nullptr;

private:
    uint32_t mHidden = 0;
    Figures mLast;
};

sOccluder* IOccluder();
