// The water unit: one surface (a generated grid or a model's mesh) moved by
// four directional waves and two scrolling detail maps, reflecting an
// environment map or a mirrored image of the scene, refracting what lies
// beneath, fogged on either side, with caustics, bubbles, ripples and
// received shadow. The setters of the switches create and release the
// render targets the passes draw into.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/core/KxMath.h"
#include "engine/core/cFrameCounter.h"
#include "engine/environment/cSwing.h"

#include <cstddef>
#include <cstdint>

class cResource;
class rModel;
struct ModelPrimitive;
class rTexture;
class rEffectAnim;
struct cDrawRect;
namespace nDraw {
class Texture;
class VertexBuffer;
class IndexBuffer;
} // namespace nDraw

// The arithmetic of the water's blocks and matrices, apart from the unit so
// the tests can reach it.
namespace waterfx {
// Scale x RotZ x RotX x RotY x Translation, row vectors.
matrix44 worldMatrix(const vector3& pos, const vector3& angle, const vector3& scale);
// The box of the eight transformed corners (fourth components 0).
void worldBounds(const matrix44& world, const vector3& localMin, const vector3& localMax, vector3* outMin,
                 vector3* outMax);
// 1 / v, or 0 when v is not above 0 (or not finite).
float reciprocal(float v);
// (bias of a span) a = 1 / (end - start), b = -start x a, or (0, 0) when end is not above start.
void fade(float start, float end, float* a, float* b);
// The camera mirrored in the plane y = h: the rows of the mirrored view from the inverse view.
matrix44 mirroredView(const matrix44& invView, float h);
// A model primitive drawn by the water and the haze: not marked off (third
// word negative) and with its index and vertex ranges inside the buffers.
bool primitiveInBuffers(const rModel& model, const ModelPrimitive& p);
// Five normalised weights exp(-j^2 / (2 s^2)), j = -2..2; s not above 0: one centre tap.
void blurWeights(float dispersion, float* weights);
} // namespace waterfx

class uWater : public cUnit {
    KX_DECLARE_CLASS(uWater, cUnit)
public:
    struct Ripple {
        cFrameCounter mCounter;
        float mPosX = 0.0f, mPosZ = 0.0f;
        float mRateX = 0.0f, mRateZ = 0.0f;
        float mGrowth[3] = {0.0f, 0.0f, 0.0f};       // half size x, intensity, half size z; never below 0
        float mGrowthRate[3] = {0.0f, 0.0f, 0.0f};
        float mFrameSpeed = 0.0f;                     // frames per unit of elapsed time
        cResource* mpResource = nullptr;              // the frame rectangles (one reference); null: idle

        Ripple() = default;
        ~Ripple();
        Ripple(const Ripple&) = delete;
        Ripple& operator=(const Ripple&) = delete;

        // One step: the counter, then positions and growth; the ripple gives
        // its resource back the first time its counter reports the end.
        void update(float elapsed);

        static void* operator new(size_t n) noexcept;
        static void operator delete(void* p) noexcept;
        static void* operator new[](size_t n) noexcept;
        static void operator delete[](void* p) noexcept;
        static void* operator new(size_t, void* where) noexcept { return where; }
        static void operator delete(void*, void*) noexcept {}
    };
    // The ripple quads' vertices (four per ripple, 24 bytes), filled by the drawing.
    struct RippleVertex {
        float x, y, z, intensity, u, v;
    };
    static_assert(sizeof(RippleVertex) == 24);

    static constexpr uint32_t kMaxGridVertices = 65536;
    static constexpr uint32_t kMaxRippleMapSize = 4096;
    static constexpr uint32_t kMaxRipples = 0x4000;

    uWater();
    ~uWater() override;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void draw(cDraw* draw) override;
    // First argument: the world offset vector of an origin shift.
    void notify(uintptr_t offset, uintptr_t) override;

    // A new count replaces the array (and the quads' vertex and index
    // memory) with cleared ripples; false when no memory comes back, which
    // leaves no ripples.
    bool setRippleNum(uint32_t count);
    uint32_t getRippleNum() const { return mRippleNum; }
    Ripple* getRipples() const { return mpRipples; }
    const uint16_t* getRippleIndices() const { return mpRippleIndices; }
    const RippleVertex* getRippleVertices() const { return mpRippleVertices; }
    // Moves every running ripple with the water's own offset.
    void offset(float x, float z);
    // Switched on, every ripple gives its resource back and the ripple
    // targets are made; off, they go.
    void setRippleEnable(bool on);
    void setRippleMapSize(uint32_t size);
    void setRippleProjectionMode(uint32_t mode);

    void setDynamicReflection(bool on);
    void setDynamicRefraction(bool on);
    void setResolution(uint32_t resolution);
    void setShadowReceiveEnable(bool on);
    void setModel(rModel* model);
    // Refused (false, grid kept) when the grid would pass 65,536 vertices.
    bool setMeshDivX(uint32_t div);
    bool setMeshDivZ(uint32_t div);
    uint32_t getMeshDivX() const { return mMeshDivX; }
    uint32_t getMeshDivZ() const { return mMeshDivZ; }

    void presetSimple();
    void presetOcean();
    void presetRiver();

    // The image size of the reflection and refraction images for the screen.
    static size imageSize(uint32_t resolution, const size& screen);
    // The grid's vertices (16 bytes each) and strip indices into the given
    // memory (null: sizes only).
    static uint32_t gridVertexCount(uint32_t divX, uint32_t divZ) { return (divX + 2) * (divZ + 2); }
    static uint32_t gridIndexCount(uint32_t divX, uint32_t divZ) { return 2 * (divX + 3) * (divZ + 1); }
    static void fillGrid(uint32_t divX, uint32_t divZ, uint8_t* vertices, uint16_t* indices);

    // Blocks the draw writes (floats), from the members.
    void waveBlock(float* out30) const;
    void detailBlock(float* out8) const;
    void fogBlock(bool water, float* out6) const;
    // False when the side's caustics are off; the 30 floats otherwise.
    bool causticsBlock(uint32_t side, float* out30) const;
    void bubbleBlock(float* out6) const;
    void surfaceBlock(const cDraw* draw, float* out15) const;
    // The ripple quads of the active ripples whose pattern and frame the
    // animation has; the vertex count.
    uint32_t buildRippleVertices();
    matrix44 rippleProjection(const cDraw* draw) const;
    float waterHeight() const { return (mBoundsMin.y + mBoundsMax.y) * 0.5f; }

    // ---- members (defaults of the property table) ----
    rModel* mpModel = nullptr;
    rTexture* mpDetailMap = nullptr;
    rTexture* mpDetailMap2 = nullptr;
    rTexture* mpEnvMap = nullptr;
    rTexture* mpCausticsTexture = nullptr;
    rTexture* mpRippleAnimationTexture = nullptr;
    rTexture* mpBubbleTexture = nullptr;
    rTexture* mpBubbleTexture2 = nullptr;
    nDraw::Texture* mpReflectionMap = nullptr;
    nDraw::Texture* mpRefractionMap = nullptr;
    nDraw::Texture* mpRippleMap = nullptr;
    nDraw::Texture* mpRippleHeightMap = nullptr;
    nDraw::Texture* mpHeightTempMap = nullptr;
    nDraw::Texture* mpShadowMap = nullptr;
    nDraw::Texture* mpShadowDepth = nullptr;
    nDraw::Texture* mpTempShadowMap = nullptr;
    nDraw::Texture* mpTempCascadeShadowMap = nullptr;
    nDraw::Texture* mpTempShadowCopy = nullptr;
    cResource* mpTestAnimation = nullptr;
    nDraw::Texture* mpFilterTempMap = nullptr;
    nDraw::Texture* mpDepthStencil = nullptr;
    nDraw::Texture* mpWaterDepth = nullptr;
    matrix44 mWorldMatrix{};
    vector3 mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mAngle = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mScale = {1.0f, 1.0f, 1.0f, 0.0f};
    vector3 mBoundsMin{};
    vector3 mBoundsMax{};
    vector4 mWaveDir = {0.0f, 0.0f, 0.0f, 0.0f};
    vector4 mWaveHeight = {20.0f, 0.0f, 0.0f, 0.0f};
    vector4 mWaveSpeed = {0.1f, 0.1f, 0.1f, 0.1f};
    vector4 mWavePhase = {0.0f, 0.0f, 0.0f, 0.0f};
    vector4 mWaveScale = {1000.0f, 1.0f, 1.0f, 1.0f};
    vector2 mDetailSpeed = {0.0f, 0.0f};
    vector2 mDetailOffset = {0.0f, 0.0f};
    float mDetailHeight = 1.0f;
    float mDetailScale = 100.0f;
    vector2 mDetailSpeed2 = {0.0f, 0.0f};
    vector2 mDetailOffset2 = {0.0f, 0.0f};
    float mDetailHeight2 = 0.33f;
    float mDetailScale2 = 77.0f;
    vector3 mRippleCenter = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t mDetailCoordinate = 0;
    float mRippleHeight = 64.0f;
    float mRippleDetailScale = 1.0f;
    float mRippleScale = 5000.0f;
    uint32_t mBubbleMode = 0;
    uint32_t mBubbleCoordinate = 0;
    float mBubbleStart = 0.0f;
    float mBubbleEnd = 50.0f;
    vector2 mBubbleScale = {100.0f, 500.0f};
    vector2 mBubblePhase = {100.0f, 100.0f};
    float mReflectionClipOffset = 0.0f;
    float mRefractionClipOffset = 0.0f;
    uint32_t mPlace = 0;
    bool mAutoFog = true;
    bool mDynamicReflection = false;
    bool mDynamicRefraction = false;
    bool mRippleEnable = false;
    bool mBubbleEnable = false;
    uint8_t mShadowReceiveEnable = 0;
    uint32_t mResolution = 1;
    bool mBlurEnable = false;
    float mBlurDispersion = 5.0f;
    uint32_t mRippleMapSize = 512;
    color mReflectionColor = {0xFF, 0xFF, 0xFF, 0xFF};
    color mWaterFogColor = {154, 245, 255, 255};
    float mWaterFogStart = 0.0f;
    float mWaterFogEnd = 1000.0f;
    color mAirFogColor = {128, 128, 128, 255};
    float mAirFogStart = 100000.0f;
    float mAirFogEnd = 150000.0f;
    color mShadowFogColor = {77, 123, 128, 255};
    float mFluctuationStart = 0.0f;
    float mFluctuationEnd = 0.0001f;
    float mFluctuationBase = 16.0f;
    float mAboveFresnelExp = 0.87f, mAboveFresnelBias = 0.0f, mAboveFresnelFactor = 1.0f;
    float mBelowFresnelExp = 0.87f, mBelowFresnelBias = 0.0f, mBelowFresnelFactor = 1.0f;
    float mReflectionScale = 0.0f;
    float mRefractionScale = 0.0f;
    struct Caustics {
        bool mEnable = false;
        vector4 mColor = {1.0f, 1.0f, 1.0f, 1.0f};
        vector3 mDir = {0.0f, 1.0f, 0.0f, 0.0f};
        float mRange = 1000.0f;
        float mScale = 100.0f;
        float mIncStart = 0.0f, mIncEnd = 50.0f, mDecStart = 1000.0f, mDecEnd = 1500.0f;
    };
    Caustics mAboveCaustics;   // side 0
    Caustics mBelowCaustics;   // side 1; its direction defaults to (0, -1, 0)
    uint32_t mRippleProjectionMode = 1;
    nDraw::VertexBuffer* mpGridVertexBuffer = nullptr;
    nDraw::IndexBuffer* mpGridIndexBuffer = nullptr;
    bool mWindEnable = false;
    cSwing mSwing;
    uint32_t mMaxWindNum = 0;

    // Drawing in the off-screen passes (for the tests: what the last draw took).
    uint32_t mLastRippleVertexCount = 0;

private:
    void freeRipples();
    void buildGridMesh();
    void createRippleTargets();
    void releaseRippleTargets();
    void createSharedImageTargets();
    void releaseSharedImageTargets();
    void switchReflectionOff();
    void applyPresetCommon();
    void updatePlace();

    // The passes, in the order the surface draw records them.
    void drawShadow(cDraw* draw);
    void drawReflection(cDraw* draw);
    void drawRefraction(cDraw* draw);
    void drawRippleMap(cDraw* draw);
    void drawCaustics(cDraw* draw);
    void drawWaterDepth(cDraw* draw, nDraw::Texture* target, const matrix44& view, const matrix44& projection,
                        const cDrawRect& viewport);
    void blurTarget(cDraw* draw, nDraw::Texture* texture);
    void drawSceneIntoImage(cDraw* draw, nDraw::Texture* image);
    void drawGeometry(cDraw* draw);
    void drawGrid(cDraw* draw);
    void setWaveConstants(cDraw* draw);
    void setCausticsConstants(cDraw* draw, uint32_t side);
    void setFogConstants(cDraw* draw);
    void setPassFogConstants(cDraw* draw, bool water);

    uint32_t mRippleNum = 0;
    Ripple* mpRipples = nullptr;
    RippleVertex* mpRippleVertices = nullptr;
    uint16_t* mpRippleIndices = nullptr;
    uint32_t mMeshDivX = 10;
    uint32_t mMeshDivZ = 10;
};
