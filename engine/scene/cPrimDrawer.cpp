#include "engine/scene/cPrimDrawer.h"

#include "engine/render/rTexture.h"

namespace {

// Texture coordinates go out as value x 4096 in 16 bits; beyond that
// range they are held at its ends rather than wrapped.
// (NaN fails the first test and reads as the low end.)
int16_t fixed12(float t) {
    float v = t * 4096.0f;
    v = v > -32768.0f ? v : -32768.0f;
    v = v < 32767.0f ? v : 32767.0f;
    return int16_t(v);
}

// One buffer vertex of the quads.
[[gnu::always_inline]] inline void put(PrimBufferVertex& o, float x, float y, float z, uint32_t gameColour, float u,
                                       float v) {
    o.mX = x;
    o.mY = y;
    o.mZ = z;
    o.mColor = cPrimDrawer::vertexColour(gameColour);
    o.mU = fixed12(u);
    o.mV = fixed12(v);
    o.mWord0 = 0;
    o.mWord1 = 0x8100;
    o.mExtra[0] = o.mExtra[1] = 0;
}

[[gnu::always_inline]] inline bool queueQuad(cPrim* prim, const PrimBufferVertex (&out)[4], uint32_t handle,
                                             int32_t depth) {
    if (!prim) return false;
    const uint32_t material = cPrimDrawer::kQuadKind | cPrimDrawer::kBlendMode << 5 | (handle & 0x3FF) << 16;
    return prim->queue(material, cPrimDrawer::kQuadState, depth, out, 4, 6);
}

// The rectangles' four corners straight into buffer vertices, in strip order.
[[gnu::always_inline]] inline bool queueRect(cPrim* prim, float x, float y, float w, float h, uint32_t colour, float u0,
                                             float v0, float u1, float v1, uint32_t handle, int32_t depth) {
    PrimBufferVertex out[4];
    put(out[0], x, y, 0.0f, colour, u0, v0);
    put(out[1], x + w, y, 0.0f, colour, u1, v0);
    put(out[2], x, y + h, 0.0f, colour, u0, v1);
    put(out[3], x + w, y + h, 0.0f, colour, u1, v1);
    return queueQuad(prim, out, handle, depth);
}

} // namespace

void cPrimDrawer::setTexture(const rTexture* texture, const rTexture* mask) {
    mTexHandle = 0;
    mInvWidth = mInvHeight = 1.0f;
    if (!mpPrim || !texture) return;
    mpPrim->setTexture(texture, nullptr, nullptr, mask);
    mTexHandle = mpPrim->mTexHandle;
    if (texture->mInvWidth > 0.0f) mInvWidth = texture->mInvWidth;
    if (texture->mInvHeight > 0.0f) mInvHeight = texture->mInvHeight;
}

// The records are read as the caller built them: a copy (copyPrimVertex)
// in between would only be read back at once.
bool cPrimDrawer::drawQuad(const PrimVertexRecord (&v)[4], bool textured) {
    PrimBufferVertex out[4];
    for (int i = 0; i < 4; ++i)
        put(out[i], v[i].mPos[0], v[i].mPos[1], v[i].mPos[2], v[i].mColor, v[i].mTexCoordU, v[i].mTexCoordV);
    return queueQuad(mpPrim, out, textured ? mTexHandle : 0, mPriority);
}

bool cPrimDrawer::drawRect(float x, float y, float w, float h, uint32_t colour) {
    return queueRect(mpPrim, x, y, w, h, colour, 0.0f, 0.0f, 0.0f, 0.0f, 0, mPriority);
}

bool cPrimDrawer::drawTexelRect(float x, float y, float w, float h, uint32_t colour, float u0, float v0, float u1,
                                float v1) {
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
    return queueRect(mpPrim, x, y, w, h, colour, u0 * mInvWidth, v0 * mInvHeight, u1 * mInvWidth, v1 * mInvHeight,
                     mTexHandle, mPriority);
}
