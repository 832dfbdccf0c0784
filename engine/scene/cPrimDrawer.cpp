#include "engine/scene/cPrimDrawer.h"

#include "engine/render/rTexture.h"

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
    return queueVertices(textured ? mTexHandle : 0, [&](PrimBufferVertex* out) {
        for (int i = 0; i < 4; ++i)
            putVertex(out[i], v[i].mPos[0], v[i].mPos[1], v[i].mPos[2], v[i].mColor, v[i].mTexCoordU,
                      v[i].mTexCoordV);
    });
}
