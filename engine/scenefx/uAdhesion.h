// Decals: a pool of texture projections cut out of scene triangles and
// drawn as immediate primitives. The unit does no frame work of its own;
// its owner (the particles' adhesion type) fills the pools each frame.
// uSynchroAdhesion follows a target unit's life and visibility so that the
// decals end with the effect that made them.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/core/KxMath.h"
#include "engine/environment/cSynchro.h"

#include <cstdint>

class rTexture;
struct PrimBufferVertex;

class uAdhesion : public cUnit {
    KX_DECLARE_CLASS(uAdhesion, cUnit)
public:
    static constexpr uint32_t kPolygonPoints = 16;

    struct Decal {
        matrix44 mTexMatrix;
        rTexture* mpBaseTexture;
        rTexture* mpSecondTexture;
        rTexture* mpThirdTexture;
        uint32_t mColor;
        vector2 mUv0;
        vector2 mUv1;
        float mThirdParams[3];
        uint32_t mFlags;   // bit 5 normal marker, 6 tangent flip, 8-15 shader byte, 16-31 shader value
        int32_t mShaderWord;
        uint32_t mStateWord0;
        uint32_t mStateWord1;
        // Kept with the decal; the drawing does not read them.
        float mThirdScale;
        uint32_t mThirdMode;
        int32_t mThirdSteps;

        uint32_t shaderByte() const { return (mFlags >> 8) & 0xFF; }
        uint32_t shaderValue() const { return mFlags >> 16; }
    };

    struct Triangle {
        Triangle* mpPrev;
        Triangle* mpNext;
        Decal* mpDecal;
        vector4 mVertex[3];   // w 0, pushed out along the normal
        vector3 mNormal;
        vector3 mTangent;
    };

    uAdhesion();
    ~uAdhesion() override;
    void createPropertyList(KxPropertyList* list) override;
    void draw(cDraw* context) override;

    // ---- pools ----
    bool allocBuffers(uint32_t decals, uint32_t triangles);
    void freeBuffers();
    uint32_t resetAll();
    uint32_t resetTriangles();
    int32_t allocDecal();
    int32_t allocTriangle(int32_t decal);

    // ---- decal setters (an index outside the pool changes nothing) ----
    void setUvRect(int32_t decal, const vector2& uv0, const vector2& uv1);
    void setTextures(int32_t decal, rTexture* base, rTexture* second, rTexture* third);
    void setColor(int32_t decal, uint32_t color);
    void setNormalMapFlags(int32_t decal, uint32_t normalMarker, uint32_t tangentFlip);
    void setThirdTextureParams(int32_t decal, float scale, uint32_t mode, float steps, float p0, float p1, float p2);
    void setStateWords(int32_t decal, uint32_t word0, uint32_t word1);
    void setShaderValue(int32_t decal, uint16_t value);
    void setShaderByte(int32_t decal, uint8_t value);
    void setShaderWord(int32_t decal, int32_t value);
    void setProjection(int32_t decal, const matrix44& viewProjection, const vector3& direction);

    // ---- geometry ----
    // Cuts one triangle to the decal's volume (x and y in [-1, 1] of the
    // projected space) and adds the fan; false when the free triangles
    // cannot take the polygon.
    bool clipTriangle(int32_t decal, const matrix44& viewProjection, const vector4& v0, const vector4& v1,
                      const vector4& v2, const vector3& normal, float pushOut);
    // P folded about the line where planes A and B meet onto plane A.
    static void foldPoint(vector4* out, const vector4& planeA, const vector3& normalB, const vector3& p);
    // The working polygon of clipTriangle before its fan (for the tests):
    // false when the decal is invalid; count 0 when nothing lies inside.
    static uint32_t clipPolygon(const matrix44& viewProjection, const vector4& v0, const vector4& v1,
                                const vector4& v2, vector3* out16, matrix44* inverse);
    // One decal vertex in the primitive layout (32 bytes).
    static void writeVertex(PrimBufferVertex* out, const Decal& d, const Triangle& t, uint32_t corner);

    const Decal* getDecal(int32_t i) const { return validDecal(i) ? &mpDecals[i] : nullptr; }
    const Triangle* getTriangleHead() const { return mpTriangleHead; }
    uint32_t getDecalCapacity() const { return mDecalCapacity; }
    uint32_t getTriangleCapacity() const { return mTriangleCapacity; }
    uint32_t getFreeTriangleCount() const { return uint32_t(mppTriangleTop - mppTriangleFree); }
    uint32_t getFreeDecalCount() const { return uint32_t(mppDecalTop - mppDecalFree); }

    Decal* mpDecals = nullptr;
    Decal** mppDecalFree = nullptr;
    Decal** mppDecalTop = nullptr;
    Triangle* mpTriangles = nullptr;
    Triangle** mppTriangleFree = nullptr;
    Triangle** mppTriangleTop = nullptr;
    Triangle* mpTriangleHead = nullptr;
    uint32_t mDecalCapacity = 0;
    uint32_t mTriangleCapacity = 0;
    uint32_t mLightGroup = 3;
    bool mColorParamEnabled = false;
    uint32_t mColorParamWord = 0;
    float mColorParamX = 0.0f;
    float mColorParamY = 1.0f;
    vector3 mColorParamWeights = {0.2126f, 0.7152f, 0.0722f, 0.0f};

    // Primitives the last draw queued (for the tests).
    uint32_t mLastDrawn = 0;

protected:
    bool validDecal(int32_t i) const { return i >= 0 && uint32_t(i) < mDecalCapacity && mpDecals; }
};

class uSynchroAdhesion : public uAdhesion {
    KX_DECLARE_CLASS(uSynchroAdhesion, uAdhesion)
public:
    uSynchroAdhesion() = default;
    explicit uSynchroAdhesion(cUnit* target) { mLink.mpOwner = target; }
    void moveAfter() override;
    // The source's draw mode without bit 4 and its ten view bits.
    void copyDrawState(const cUnit* source);
    void setDrawInfo(uint16_t drawMode, uint16_t viewMask) { mLink.mDrawMode = drawMode, mLink.mViewMask = viewMask; }

    cSynchroLink mLink;
};
