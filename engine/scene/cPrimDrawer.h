// The primitive drawer: screen-space quads through a primitive recorder.
// Positions are pixels from the top-left of the draw context's viewport;
// each quad is four vertex records in strip order (top-left, top-right,
// bottom-left, bottom-right), textured with the drawer's texture (and a
// second mask texture) or untextured. Colours are the game's words: alpha
// in the top byte, then blue, green, red.
#pragma once
#include "engine/render/cPrim.h"

#include <cstdint>

class rTexture;

// A record of a screen-space vertex with every member set (the record's
// constructor leaves most of them open).
inline PrimVertexRecord screenVertex(float x, float y, uint32_t colour, float u, float v) {
    PrimVertexRecord r;
    r.mPos[0] = x, r.mPos[1] = y, r.mPos[2] = 0.0f;
    r.mColor = colour;
    r.mScale = 1.0f;
    r.mHdrIntensity = 256;
    r.mBinormal = 0;
    r.mSpare = 0;
    r.mTexCoordU = u, r.mTexCoordV = v;
    for (int i = 0; i < 3; ++i) r.mNormal[i] = r.mTangent[i] = 0.0f;
    return r;
}

class cPrimDrawer {
public:
    static constexpr uint32_t kQuadKind = 11;      // screen-space strip
    static constexpr uint32_t kBlendMode = 1;      // alpha blend
    static constexpr uint32_t kQuadState = 12;     // the flat on-screen primitive's attribute word
    static constexpr int32_t kDefaultPriority = 32766;

    explicit cPrimDrawer(cPrim* recorder) : mpPrim(recorder) {}

    // Null draws untextured. With a mask the handle entry has setting 17
    // (slot C present), without it setting 1.
    void setTexture(const rTexture* texture, const rTexture* mask = nullptr);
    bool isTextured() const { return mTexHandle != 0; }
    uint32_t getTexHandle() const { return mTexHandle; }
    void setPriority(int32_t depth) { mPriority = depth; }
    // Mirror the texel rectangle of the quads that follow.
    void setFlip(bool u, bool v) {
        mFlipU = u;
        mFlipV = v;
    }

    // Four records in strip order; texture coordinates are normalised.
    // False when the recorder dropped the quad.
    bool drawQuad(const PrimVertexRecord (&v)[4], bool textured);
    // One colour over the rectangle, untextured.
    bool drawRect(float x, float y, float w, float h, uint32_t colour);
    // The rectangle textured with a rectangle of texels of the drawer's texture.
    bool drawTexelRect(float x, float y, float w, float h, uint32_t colour, float u0, float v0, float u1, float v1);

    cPrim* getRecorder() const { return mpPrim; }

    // The vertex colour (ARGB) of a game colour word.
    static uint32_t vertexColour(uint32_t gameColour) {
        return (gameColour & 0xFF00FF00u) | (gameColour & 0xFFu) << 16 | (gameColour >> 16 & 0xFFu);
    }

private:
    cPrim* mpPrim;
    uint32_t mTexHandle = 0;
    float mInvWidth = 1.0f;
    float mInvHeight = 1.0f;
    int32_t mPriority = kDefaultPriority;
    bool mFlipU = false;
    bool mFlipV = false;
};
