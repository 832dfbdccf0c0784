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
    static constexpr uint32_t kBlendMode = 1;      // adds: text and pictures over black
    static constexpr uint32_t kCoverBlendMode = 0; // alpha blend: covers what lies below
    static constexpr uint32_t kQuadState = 12;     // the flat on-screen primitive's attribute word
    static constexpr int32_t kDefaultPriority = 32766;

    explicit cPrimDrawer(cPrim* recorder) : mpPrim(recorder) {}

    // Null draws untextured. With a mask the handle entry has setting 17
    // (slot C present), without it setting 1.
    void setTexture(const rTexture* texture, const rTexture* mask = nullptr);
    bool isTextured() const { return mTexHandle != 0; }
    uint32_t getTexHandle() const { return mTexHandle; }
    void setPriority(int32_t depth) { mPriority = depth; }
    // The blend mode of the quads that follow.
    void setBlendMode(uint32_t mode) { mBlendMode = mode & 0x7FF; }
    // Mirror the texel rectangle of the quads that follow.
    void setFlip(bool u, bool v) {
        mFlipU = u;
        mFlipV = v;
    }

    // Four records in strip order; texture coordinates are normalised.
    // False when the recorder dropped the quad.
    bool drawQuad(const PrimVertexRecord (&v)[4], bool textured);
    // One colour over the rectangle, untextured.
    bool drawRect(float x, float y, float w, float h, uint32_t colour) {
        return queueRect(x, y, w, h, colour, 0.0f, 0.0f, 0.0f, 0.0f, 0);
    }
    // The rectangle textured with a rectangle of texels of the drawer's texture.
    bool drawTexelRect(float x, float y, float w, float h, uint32_t colour, float u0, float v0, float u1, float v1) {
        if (mFlipU) {
            const float t = u0;
            u0 = u1;
            u1 = t;
        }
        if (mFlipV) {
            const float t = v0;
            v0 = v1;
            v1 = t;
        }
        return queueRect(x, y, w, h, colour, u0 * mInvWidth, v0 * mInvHeight, u1 * mInvWidth, v1 * mInvHeight,
                         mTexHandle);
    }

    cPrim* getRecorder() const { return mpPrim; }

    // The vertex colour (ARGB) of a game colour word.
    static uint32_t vertexColour(uint32_t gameColour) {
        return (gameColour & 0xFF00FF00u) | (gameColour & 0xFFu) << 16 | (gameColour >> 16 & 0xFFu);
    }

private:
    // Texture coordinates go out as value x 4096 in 16 bits; beyond that
    // range they are held at its ends rather than wrapped.
    // (NaN fails the first test and reads as the low end.)
    static int16_t fixed12(float t) {
        float v = t * 4096.0f;
        v = v > -32768.0f ? v : -32768.0f;
        v = v < 32767.0f ? v : 32767.0f;
        return int16_t(v);
    }
    // Inline with the rectangles: text draws one or two per character.
    [[gnu::always_inline]] static void putVertex(PrimBufferVertex& o, float x, float y, float z, uint32_t gameColour,
                                                 float u, float v) {
        o.mX = x;
        o.mY = y;
        o.mZ = z;
        o.mColor = vertexColour(gameColour);
        o.mU = fixed12(u);
        o.mV = fixed12(v);
        o.mWord0 = 0;
        o.mWord1 = 0x8100;
        o.mExtra[0] = o.mExtra[1] = 0;
    }
    template <class Fill>
    [[gnu::always_inline]] bool queueVertices(uint32_t handle, Fill&& fill) {
        if (!mpPrim) return false;
        return mpPrim->queueQuad(kQuadKind | mBlendMode << 5 | (handle & 0x3FF) << 16, kQuadState, mPriority, fill);
    }
    // The rectangle's four corners in strip order.
    [[gnu::always_inline]] bool queueRect(float x, float y, float w, float h, uint32_t colour, float u0, float v0,
                                          float u1, float v1, uint32_t handle) {
        return queueVertices(handle, [&](PrimBufferVertex* out) {
            putVertex(out[0], x, y, 0.0f, colour, u0, v0);
            putVertex(out[1], x + w, y, 0.0f, colour, u1, v0);
            putVertex(out[2], x, y + h, 0.0f, colour, u0, v1);
            putVertex(out[3], x + w, y + h, 0.0f, colour, u1, v1);
        });
    }

    cPrim* mpPrim;
    uint32_t mTexHandle = 0;
    float mInvWidth = 1.0f;
    float mInvHeight = 1.0f;
    int32_t mPriority = kDefaultPriority;
    uint32_t mBlendMode = kBlendMode;
    bool mFlipU = false;
    bool mFlipV = false;
};
