#include "engine/scene/cPrimDrawer.h"

#include "engine/render/rTexture.h"

namespace {

// Texture coordinates go out as value x 4096 in 16 bits; beyond that
// range they are held at its ends rather than wrapped.
int16_t fixed12(float t) {
    const float v = t * 4096.0f;
    if (!(v == v)) return 0;
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return int16_t(v);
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

bool cPrimDrawer::drawQuad(const PrimVertexRecord (&v)[4], bool textured) {
    if (!mpPrim) return false;
    PrimBufferVertex out[4] = {};
    for (int i = 0; i < 4; ++i) {
        PrimVertexRecord r;
        copyPrimVertex(&r, &v[i]);
        out[i].mX = r.mPos[0];
        out[i].mY = r.mPos[1];
        out[i].mZ = r.mPos[2];
        out[i].mColor = vertexColour(r.mColor);
        out[i].mU = fixed12(r.mTexCoordU);
        out[i].mV = fixed12(r.mTexCoordV);
        out[i].mWord0 = 0;
        out[i].mWord1 = 0x8100;
    }
    const uint32_t handle = textured ? mTexHandle : 0;
    const uint32_t material = kQuadKind | kBlendMode << 5 | (handle & 0x3FF) << 16;
    return mpPrim->queue(material, kQuadState, mPriority, out, 4, 6);
}

// Every member set: the record's constructor leaves most of them open.
PrimVertexRecord screenVertex(float x, float y, uint32_t colour, float u, float v) {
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

bool cPrimDrawer::drawRect(float x, float y, float w, float h, uint32_t colour) {
    const PrimVertexRecord v[4] = {screenVertex(x, y, colour, 0, 0), screenVertex(x + w, y, colour, 0, 0),
                                   screenVertex(x, y + h, colour, 0, 0), screenVertex(x + w, y + h, colour, 0, 0)};
    return drawQuad(v, false);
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
    u0 *= mInvWidth, u1 *= mInvWidth, v0 *= mInvHeight, v1 *= mInvHeight;
    const PrimVertexRecord v[4] = {screenVertex(x, y, colour, u0, v0), screenVertex(x + w, y, colour, u1, v0),
                                   screenVertex(x, y + h, colour, u0, v1), screenVertex(x + w, y + h, colour, u1, v1)};
    return drawQuad(v, true);
}
