// Clouds: uCloud, one cloud whose elements (textured quads built from an
// rCloud) fade in, live, grow and drift and fade out, the cloud deleting
// itself when all have finished; and uCloudControl, which spawns clouds in
// a ring or a rotated box, chooses their kind by weight, and lends them the
// wind, scale and lighting they read.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/collision/KxRandom.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class rCloud;
class uCloudControl;

class uCloud : public uCoord {
    KX_DECLARE_CLASS(uCloud, uCoord)
public:
    enum State : uint32_t { WAITING = 0, FADE_IN = 1, LIVING = 2, FADE_OUT = 3, FINISHED = 4 };

    struct alignas(16) Element {
        vector4 mPos;
        vector4 mVelocity;
        uint32_t mState;
        float mSize;     // half height
        float mWidth;    // signed factor: half width = size x this
        float mAlpha;
        uint32_t mStart;
        uint16_t mRect[4];
        vector4 mAxis[3];   // orientation rows times the owner's scale
        vector4 mWorld;     // w 1
    };

    explicit uCloud(uCloudControl* owner = nullptr);
    ~uCloud() override;
    uCloud(const uCloud&) = delete;
    uCloud& operator=(const uCloud&) = delete;

    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void draw(cDraw* context) override;
    bool getBoundingSphere(sphere*) override { return false; }

    // Builds the element records from the resource; no elements without one.
    void buildElements();
    // The resource with one reference of its own (the old one released).
    void setResource(rCloud* resource);

    uCloudControl* getOwner() const { return mpOwner; }
    const Element* getElements() const { return mpElements; }
    uint32_t getElementCount() const { return mElementCount; }
    uint32_t getFinishedCount() const { return mFinishedCount; }
    uint32_t getLatestStart() const { return mLatestStart; }
    float getRadius() const { return mRadius; }

    // The 80-byte lighting block the cloud stage reads: sun direction,
    // the two light ranges, the two colours modulated by the ambient, and
    // the three sun weights times the sun colour.
    struct LightBlock {
        float mSunDir[3];
        float mRange0, mRange1;
        color mColor0, mColor1;
        uint32_t mUnused;
        float mSun2[4], mSun1[4], mSun0[4];
    };
    static_assert(sizeof(LightBlock) == 80);
    LightBlock makeLightBlock() const;
    // The billboard vertex's offset: three 16-bit components and a scale
    // word (x 256), coarser only past 32767.
    static void packOffset(const float offset[3], int16_t out[4]);
    // The elements as quads of one primitive batch, alpha times fade.
    void drawElements(cDraw* context, float fade);

    uCloudControl* mpOwner = nullptr;
    rCloud* mpResource = nullptr;
    float mTimer = 0.0f;
    bool mStandBy = true;

private:
    friend class uCloudControl;
    void freeElements();

    Element* mpElements = nullptr;
    KxRandom mRandom;
    uint32_t mElementCount = 0;
    uint32_t mFinishedCount = 0;
    uint32_t mLatestStart = 0;
    float mRadius = 1.0f;
    // The spawning control's list of its live clouds (update thread only).
    uCloudControl* mpListOwner = nullptr;
    uCloud* mpListPrev = nullptr;
    uCloud* mpListNext = nullptr;
};

class uCloudControl : public cUnit {
    KX_DECLARE_CLASS(uCloudControl, cUnit)
public:
    static constexpr uint32_t kResources = 4;
    static constexpr uint32_t kMaxSpawnsPerMove = 32;
    static constexpr uint32_t kMaxPreset = 1024;

    uCloudControl();
    ~uCloudControl() override;
    uCloudControl(const uCloudControl&) = delete;
    uCloudControl& operator=(const uCloudControl&) = delete;

    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void notify(uintptr_t a, uintptr_t b) override;

    void start() override {}
    void eventStart();
    void eventStop() { mGenerating = false; }
    // Places the cloud, chooses and gives it a resource (building its elements).
    void placeCloud(uCloud* cloud);
    // Up to count clouds at once (at most kMaxPreset); skip is not used.
    void spawnPreset(uint32_t count, uint32_t skip);
    void setResource(uint32_t slot, rCloud* resource);

    void setSunDirection(const vector4& d) { mSunDirection = {d.x, d.y, d.z, 0.0f}; }
    void setSunColor(const vector4& c) { mSunColor = {c.x, c.y, c.z, 0.0f}; }
    void setAmbientColor(color c) { mAmbientColor = c; }

    bool isGenerating() const { return mGenerating; }
    float getSpawnTimer() const { return mSpawnTimer; }
    uint32_t getLiveCloudCount() const;
    uCloud* getFirstCloud() const { return mpCloudHead; }

    uint32_t mMode = 0;
    vector3 mCenter = {0.0f, 200000.0f, 0.0f, 0.0f};
    float mInnerRadius = 0.0f;
    float mOuterRadius = 2000000.0f;
    float mAxis0 = 2000000.0f;
    float mAxis1 = 2000000.0f;
    float mAxisAngle = 0.0f;
    float mThickness = 50000.0f;
    float mScale = 1.0f;
    float mFreq = 10.0f;
    vector3 mWind = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mSunDirection = {0.0f, 1.0f, 0.0f, 0.0f};
    vector3 mSunColor = {0.0f, 0.0f, 0.0f, 0.0f};
    color mAmbientColor = {0, 0, 0, 255};
    rCloud* mpResourceArray[kResources] = {};
    float mAppearanceRatio[kResources] = {1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t mCloudLine = 10;
    float mPlaybackSpeed = 1.0f;
    float mFar = 1000000.0f;
    uint32_t mPresetNum = 100;
    uint32_t mPresetSkip = 1000;

private:
    friend class uCloud;
    // A new cloud placed and handed to the unit manager; false when none
    // could be made (the loops stop).
    bool spawnOne(bool preset);
    void link(uCloud* cloud);
    void unlink(uCloud* cloud);

    bool mGenerating = false;
    float mSpawnTimer = 0.0f;
    uCloud* mpCloudHead = nullptr;
};
