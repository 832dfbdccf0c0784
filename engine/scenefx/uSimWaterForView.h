// Distant water summed from up to twelve analytic waves read from 16-bit
// sine tables: no simulation, the heights are rebuilt every mCycle of main
// time and the mesh is copied into the frame's vertex memory at each draw.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class cDraw;
class rTexture;
class uSimWaterForView;

struct WaterVertex {
    float pos[4];
    float color[4];
    float uv[2];
    uint32_t unused[2];
};
static_assert(sizeof(WaterVertex) == 48);

// Draws the water: keeps the technique, target set and texture.
class cSimWaterDraw : public KxObject {
    KX_DECLARE_CLASS(cSimWaterDraw, KxObject)
public:
    cSimWaterDraw() = default;
    ~cSimWaterDraw() override;
    void createPropertyList(KxPropertyList* list) override;
    // The states of the draw, the world block and the sort key by position.
    virtual void drawSetup(cDraw* draw, const vector3* pos);

    rTexture* getTex(uint32_t i) const { return i < mTexNum ? mpTex[i] : nullptr; }
    // Takes the new reference before dropping the old one.
    void setTex(uint32_t i, rTexture* t);
    void resizeTex(uint32_t n);
    uint32_t getTexNum() const { return mTexNum; }

    uint32_t mDrawPass = 16;
    uint32_t mMaxNum = 0;
    cDraw* mpDraw = nullptr;
    void* mpWrite = nullptr;

private:
    static constexpr uint32_t kTexSlots = 8;
    rTexture* mpTex[kTexSlots] = {};
    uint32_t mTexNum = 1;
};

class uSimWaterForView : public cUnit {
    KX_DECLARE_CLASS(uSimWaterForView, cUnit)
public:
    class cWaveBase : public KxObject {
        KX_DECLARE_CLASS(cWaveBase, KxObject)
    public:
        cWaveBase();
        ~cWaveBase() override;
        void createPropertyList(KxPropertyList* list) override;
        virtual void makeTable() {}
        virtual void updateWave() {}

        void setAmplitude(float a);
        void setX(int32_t v) { x = v, makeTable(); }
        void setZ(int32_t v) { z = v, makeTable(); }
        // Zero keeps the old value (its reciprocal would be infinite).
        void setPerid(float p);
        void setLamda(float l);
        // Advances the wave time by mTimeMul / delta, wrapped by whole periods.
        void advance(float delta);
        // The time over which the wave's picture repeats.
        virtual double period() const;
        void buildSine();

        uSimWaterForView* mpOwner = nullptr;
        int32_t x = 0, z = 0;
        float mPerid = 1.0f, mPeridInv = 1.0f;
        float mTime = 0.0f;
        float mTimeMul = 2.0f;
        float mLamda = 1.0f, mLamdaInv = 1.0f;
        float mAmplitude = 3.0f;
        float mPhase = 0.0f;
        int16_t mSine[4096];

    protected:
        // Sized to the owner's grid; reallocated only when the size changes.
        static float* sized(float* p, uint32_t& have, uint32_t want);
    };

    class cWaveCircle : public cWaveBase {
        KX_DECLARE_CLASS(cWaveCircle, cWaveBase)
    public:
        cWaveCircle();
        ~cWaveCircle() override;
        void makeTable() override;
        void updateWave() override { makeTable(); }
        double period() const override { return mPerid; }
        float* mpAttenuation = nullptr;
        float* mpDistance = nullptr;
        uint32_t mTableNum = 0;
    };

    class cWaveLiner : public cWaveBase {
        KX_DECLARE_CLASS(cWaveLiner, cWaveBase)
    public:
        cWaveLiner();
        ~cWaveLiner() override;
        void createPropertyList(KxPropertyList* list) override;
        void makeTable() override;
        void updateWave() override;
        void setTheta(float t) { mTheta = t, updateWave(); }
        float* mpPhaseTable = nullptr;
        uint32_t mTableNum = 0;
        float kx = 0.0f, kz = 0.0f;
        float mTheta = 0.63281f;

    protected:
        bool mMirrored = false;
    };

    class cWaveLiner4 : public cWaveLiner {
        KX_DECLARE_CLASS(cWaveLiner4, cWaveLiner)
    public:
        cWaveLiner4();
    };

    uSimWaterForView();
    ~uSimWaterForView() override;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void draw(cDraw* draw) override;
    bool getBoundingSphere(sphere*) override { return false; }

    void build();
    void reset();
    void stepReset();
    // One rebuild of the heights and vertices, with the frame delta given.
    void step(float delta);
    // Whether the grid settings can be drawn (at least 3 cells a side and
    // 16-bit indices).
    bool usable() const;

    const int16_t* getHeights() const { return mpHeight; }
    const WaterVertex* getVertices() const { return mpVertex; }
    const uint16_t* getIndices() const { return mpIndex; }

    cWaveCircle mCircle[4];
    int32_t mWaveCircleNum = 1;
    cWaveLiner mLiner[4];
    int32_t mWaveLinerNum = 1;
    cWaveLiner4 mLiner4[4];
    int32_t mWaveLiner4Num = 2;
    vector3 mPos{0.0f, 0.0f, 0.0f};
    int16_t mHeightOffset = 0;
    cSimWaterDraw* mpSimpleDraw = nullptr;
    float mMeshWidth = 8192.0f, mMeshDepth = 8192.0f;
    uint32_t mXsubdivision = 32, mZsubdivision = 32;
    float mXrecip = 1.0f / 32, mZrecip = 1.0f / 32;
    uint32_t mWidth = 0, mDepth = 0;
    int32_t mWidthS = 0, mDepthS = 0, mWidthMinus1 = 0, mDepthMinus1 = 0;
    uint32_t mGridNum = 0;
    int32_t mDepthMinus1VID = 0;
    uint32_t mTotalVertexNum = 0, mTotalIndexNum = 0;
    float mStrain = 0.00048828125f;
    float mCycle = 2.0f;
    float mStepTime = 0.0f;
    bool mFlgUpdateUV = false;

private:
    void freeArrays();
    WaterVertex* mpVertex = nullptr;
    int16_t* mpHeight = nullptr;
    uint16_t* mpIndex = nullptr;
};
