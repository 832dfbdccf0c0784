/*
 * Casts a texture onto the scene already drawn, inside a box or a frustum given by a position, a
 * direction and extents. The move step may first copy these from a camera; the draw then checks
 * the volume, writes the shader constants, and finds the volume's eight corners in world space. If
 * the viewing camera is clear of the volume only the volume's faces are drawn, otherwise a
 * full-screen quad. The constants and the corners come from the same view-projection matrix, so
 * the drawn shape and the texture mapping agree. Targets, blending and shader variant are virtual
 * steps that a derived class can replace.
 */
#include "engine/scenefx/uProjectionTexture.h"

#include "engine/core/KxMatrixOps.h"
#include "engine/core/KxPropertyList.h"
#include "engine/filter/uFilter.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/nDrawState.h"
#include "engine/scene/uCamera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(uProjectionTexture, cUnit)

// Named: the folder is built as one unit, beside the other units' helpers.
namespace projtex {

constexpr uint32_t kBlock = 685, kRectBlock = 463, kVariantSlot = 1947;
constexpr uint32_t kVertexSlot = 1061, kVertexProgram = 1062, kPixelSlot = 1063, kPixelProgram = 1953;
constexpr uint32_t kVolumeLayout = 0x30D3B007;
constexpr uint32_t kColourSlot = 741, kDepthSlot = 743;
// These index the context's object table. stateOf checks such an index before the entry is used.
constexpr uint32_t kAlphaBlend = 340, kAddBlend = 344, kNoDepth = 386, kQuadRaster = 394, kVolumeRaster = 395;

uProjectionTexture* asProj(void* o) { return static_cast<uProjectionTexture*>(o); }
KxObject* getTex(void* o, uint32_t) { return reinterpret_cast<KxObject*>(asProj(o)->mpTexture); }
void setTex(void* o, KxObject* v, uint32_t) { asProj(o)->setTexture(kxCast<rTexture>(v)); }

// Returns null when the table is absent, the index is past its end or the entry is of another
// kind; callers then leave the current state as it is. The cast itself checks nothing, so T must
// be the type that belongs to kind.
template <class T>
const T* stateOf(cDraw* d, uint32_t o, uint32_t kind) {
    if (o >= d->mObjectCount || !d->mpObjects || d->mpObjects[o].mKind != kind) return nullptr;
    return static_cast<const T*>(d->entry(o).mpValue);
}

// Multiplies a row vector by a matrix stored row by row, so the translation sits in elements 12 to
// 14. The output must not overlap p, which is still read after out[0] is written.
void transform(const float* p, const float* m, float* out) {
    for (int j = 0; j < 4; ++j) out[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + p[3] * m[12 + j];
}

} // namespace projtex


uProjectionTexture::uProjectionTexture() { mDrawMode = 1; }

// Only the texture is counted. The camera is a borrowed pointer, which is why move checks its
// state before reading it.
uProjectionTexture::~uProjectionTexture() {
    if (mpTexture) mpTexture->release();
}

void uProjectionTexture::setTexture(rTexture* t) {
    // The new reference first: setting the held texture again keeps it.
    if (t) t->addRef();
    if (mpTexture) mpTexture->release();
    mpTexture = t;
}

// Most settings are exposed as bare fields and can take values of any range, which is why draw
// tests the volume again each time. The texture needs an accessor because replacing it must adjust
// the reference counts.
void uProjectionTexture::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "General", 6);
    list->addField(this, PT_U32, "mDrawPass", &mDrawPass);
    list->addField(this, PT_VECTOR4, "mColor", mColor);
    list->addField(this, PT_U32, "mBlendMode", &mBlendMode);
    KxPropertyNode tex;
    tex.initCustomAccessor(this, "mpTexture", "resource", kxPropFn(&projtex::getTex), kxPropFn(&projtex::setTex), 0x80, nullptr, nullptr);
    list->addProperty(tex);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Projection", 6);
    list->addClassRef<uCamera>(this, "mpCamera", &mpCamera);
    list->addField(this, PT_U32, "mProjectionMode", &mProjectionMode);
    list->addField(this, PT_VECTOR3, "mCameraPos", &mCameraPos);
    list->addField(this, PT_VECTOR3, "mCameraDir", &mCameraDir);
    list->addField(this, PT_VECTOR3, "mUpVector", &mUpVector);
    list->addField(this, PT_F32, "mNear", &mNear);
    list->addField(this, PT_F32, "mFar", &mFar);
    list->addField(this, PT_F32, "mWidth", &mWidth);
    list->addField(this, PT_F32, "mHeight", &mHeight);
    list->addField(this, PT_F32, "mFov", &mFov);
    list->addField(this, PT_F32, "mAspectRatio", &mAspectRatio);
    list->addField(this, PT_F32, "mUVWrap", &mUVWrap);
    list->addField(this, PT_FLOAT2, "mUVOffset", mUVOffset);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Envelope", 6);
    list->addField(this, PT_F32, "mFadeInEnd", &mFadeInEnd);
    list->addField(this, PT_F32, "mFadeOutStart", &mFadeOutStart);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

// While a camera is set, its view and projection replace the hand-set values at each move. Without
// one, or once it has been dropped, the last values stay in force.
void uProjectionTexture::move() {
    if (!mpCamera) return;
    // A camera the scene deleted or killed is dropped before it is read.
    const uint32_t be = mpCamera->getBeFlag();
    if (be != BE_NEW && be != BE_ACTIVE) {
        mpCamera = nullptr;
        return;
    }
    matrix44 V, P;
    mpCamera->getViewMatrix(V);
    mpCamera->getProjectionMatrix(P);
    // Recovers the eye from the view matrix. The translation row is minus the eye times the
    // rotation, so multiplying it by the transposed rotation and negating gives the eye back; this
    // holds only for a view without scale. With no rotation and translation (0, 0, -10) the eye is
    // (0, 0, 10).
    for (int c = 0; c < 3; ++c)
        (&mCameraPos.x)[c] = -(V.m[3][0] * V.m[c][0] + V.m[3][1] * V.m[c][1] + V.m[3][2] * V.m[c][2]);
    mCameraPos.w = 0.0f;
    // In a right-handed view the third column points backwards, hence the minus signs; the second
    // column is up. An identity view gives direction (0, 0, -1) and up (0, 1, 0).
    mCameraDir = {-V.m[0][2], -V.m[1][2], -V.m[2][2], 0.0f};
    mUpVector = {V.m[0][1], V.m[1][1], V.m[2][1], 0.0f};
    mNear = mpCamera->mNearPlane;
    mFar = mpCamera->mFarPlane;
    // An orthographic matrix has 1 in this corner and a perspective one has 0, which tells the two
    // apart.
    if (P.m[3][3] != 0.0f) {
        mProjectionMode = 0;
        // A degenerate projection keeps the last extents.
        if (P.m[0][0] != 0.0f && P.m[1][1] != 0.0f) {
            // The orthographic scale is 2 divided by the extent, so it is inverted here: 0.002
            // gives a width of 1000.
            mWidth = 2.0f / P.m[0][0];
            mHeight = 2.0f / P.m[1][1];
        }
    } else {
        mProjectionMode = 1;
        mFov = mpCamera->mFov;
        mAspectRatio = mpCamera->mAspect;
    }
}

// Only the extents that the current mode uses are tested. Written as a negated comparison, the
// first test also rejects a NaN in near or far.
bool uProjectionTexture::volumeValid() const {
    if (!(mNear < mFar)) return false;
    if (mProjectionMode) return mFov > 0.0f && mAspectRatio > 0.0f;
    return mWidth > 0.0f && mHeight > 0.0f;
}

// Vectors are rows, so the view comes first in the product. The factor turns degrees into radians,
// 45 becoming about 0.785. The direction must be neither zero nor parallel to the up vector, or
// the look-at matrix breaks down.
void uProjectionTexture::computeViewProjection(matrix44& out) const {
    matrix44 view, proj;
    const vector3 at = {mCameraPos.x + mCameraDir.x, mCameraPos.y + mCameraDir.y, mCameraPos.z + mCameraDir.z, 0.0f};
    view.setLookAtRH(mCameraPos, at, mUpVector);
    if (mProjectionMode) proj.setPerspectiveFovRH(mNear, mFar, mFov * 0.017453292f, mAspectRatio);
    else proj.setOrthoRH(mWidth, mHeight, mNear, mFar);
    out = view * proj;
}

// Turns the two fade distances into shares of the depth from near to far. With near 10, far 10000,
// fade-in end 100 and fade-out start 9900 the results are 90 / 9990, about 0.009, and 9890 / 9990,
// about 0.99. The second is held at or above the first, so the fades cannot cross.
void uProjectionTexture::fades(float n, float f, float in, float out, float* f1, float* f2) {
    // A volume without depth fades nothing.
    if (!(f != n)) {
        *f1 = 0.0f, *f2 = 1.0f;
        return;
    }
    *f1 = std::clamp((in - n) / (f - n), 0.0f, 1.0f);
    *f2 = std::min(std::max((out - n) / (f - n), *f1), 1.0f);
}

// Fills 28 floats: colour in 0 to 3, the matrix in 4 to 19, the texture offset and wrap in 20 to
// 22, three constants, and the fades in 26 and 27. The order is shared with the shader.
void uProjectionTexture::projectionBlock(float* b) const {
    matrix44 vp;
    computeViewProjection(vp);
    matrix44 bias;
    bias.setIdentity();
    // Maps clip space to texture space: x from -1..1 to 0..1, and y flipped, so that 1 becomes 0
    // and -1 becomes 1. The offsets sit in the last row and are scaled by w, so they stay right
    // after a perspective divide.
    bias.m[0][0] = 0.5f, bias.m[1][1] = -0.5f, bias.m[3][0] = 0.5f, bias.m[3][1] = 0.5f;
    const matrix44 t = vp * bias;
    for (int i = 0; i < 4; ++i) b[i] = mColor[i];
    std::memcpy(b + 4, &t.m[0][0], 64);
    b[20] = mUVOffset[0], b[21] = mUVOffset[1], b[22] = mUVWrap;
    b[23] = 0.9f, b[24] = 0.0f, b[25] = 1.0f;
    fades(mNear, mFar, mFadeInEnd, mFadeOutStart, b + 26, b + 27);
}

// Refuses before it changes any state when the depth copy or the texture is missing. A true result
// therefore also promises draw that both can be bound.
bool uProjectionTexture::setupProjection(cDraw* d) {
    nDraw::Texture* depth = d && d->mpScene ? d->mpScene->mpDepthStencilCopy : nullptr;
    if (!depth || !mpTexture || !mpTexture->getTexture()) return false;
    if (auto* b = static_cast<float*>(d->writeBlock(projtex::kBlock))) projectionBlock(b);
    setupTargets(d);
    setupBlend(d);
    setupVariant(d);
    return true;
}

void uProjectionTexture::setupTargets(cDraw* d) {
    d->selectSceneTargets(mDrawPass);
    d->setPass(d->getPass(), 1);
}

// Mode 1 selects the additive state, any other value the alpha one.
void uProjectionTexture::setupBlend(cDraw* d) {
    if (auto* s = projtex::stateOf<nDraw::BlendState>(d, mBlendMode == 1 ? projtex::kAddBlend : projtex::kAlphaBlend, ShaderObject::KIND_BLEND))
        d->setBlendState(s);
    d->setBlendFactor(0xFFFFFFFFu);
}

void uProjectionTexture::setupVariant(cDraw* d) { d->selectDefault(projtex::kVariantSlot, projtex::kVariantSlot); }

void uProjectionTexture::draw(cDraw* d) {
    mLastPath = 0;
    if (!d) return;
    // A volume of no extent, or inverted, covers nothing.
    if (!volumeValid()) return;
    // Pushed only after the early exits; both ways out below pop it again.
    d->pushState(false);
    if (!setupProjection(d)) {
        d->popState(false);
        return;
    }
    matrix44 vp, inv;
    computeViewProjection(vp);
    // The inverse takes corners of clip space back to the world.
    inverseByCofactors(&inv.m[0][0], &vp.m[0][0]);
    float world[8][4];
    for (int i = 0; i < 8; ++i) {
        // The bits of i name the corner: bit 0 is right, bit 1 bottom, bit 2 far. Corner 5 is thus
        // (1, 1, 1), far top right. Depth runs from 0 to 1. The strip indices further down rely on
        // this numbering.
        const float c[4] = {(i & 1) ? 1.0f : -1.0f, (i & 2) ? -1.0f : 1.0f, i < 4 ? 0.0f : 1.0f, 1.0f};
        float p[4];
        projtex::transform(c, &inv.m[0][0], p);
        const float w = p[3] != 0.0f ? p[3] : 1.0f;
        for (int k = 0; k < 3; ++k) world[i][k] = p[k] / w;
        world[i][3] = 1.0f;
    }
    // The camera's near plane: a corner behind it puts the camera inside the volume.
    const float* n = d->getCameraDirection();
    const float* e = d->getCameraPosition();
    float dn = 0.0f;
    if (const float* ip = d->getInvProjectionMatrix()) {
        // The clip-space point (0, 0, 0) lies on the near plane. Taken back to view space its z is
        // minus the near distance, so a near plane at 1 gives dn = 1. Without a matrix dn stays 0
        // and the plane passes through the eye.
        const float o[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        float q[4];
        projtex::transform(o, ip, q);
        dn = q[3] != 0.0f ? -q[2] / q[3] : 0.0f;
    }
    // With the eye at z = 10 looking along -z and dn = 1, the plane lies at z = 9 and planeD is
    // -9. A corner at z = 0 gives 9, in front; one at z = 20 gives -11, behind.
    const float planeD = n[0] * (e[0] + dn * n[0]) + n[1] * (e[1] + dn * n[1]) + n[2] * (e[2] + dn * n[2]);
    bool inside = false;
    // One corner behind is enough, as its projection could not be trusted for drawing the faces. A
    // volume entirely behind the camera takes the full-screen path as well.
    for (const auto& p : world)
        if (n[0] * p[0] + n[1] * p[1] + n[2] * p[2] - planeD < 0.0f) inside = true;
    if (auto* s = projtex::stateOf<nDraw::DepthStencilState>(d, projtex::kNoDepth, ShaderObject::KIND_DEPTH_STENCIL))
        d->setDepthStencilState(s, 0);
    d->setTechnique(shobj::kFilterScreenTechnique, 0);
    d->selectDefault(projtex::kVertexSlot, projtex::kVertexProgram);
    d->selectDefault(projtex::kPixelSlot, projtex::kPixelProgram);
    // The rectangle is opened to the whole float range, so it cuts nothing off.
    if (auto* r = static_cast<float*>(d->writeBlock(projtex::kRectBlock))) {
        r[0] = r[1] = -3.4028235e38f;
        r[2] = r[3] = 3.4028235e38f;
    }
    bindTexture(d, projtex::kColourSlot, mpTexture->getTexture());
    bindTexture(d, projtex::kDepthSlot, d->mpScene->mpDepthStencilCopy);
    if (inside) {
        if (auto* s = projtex::stateOf<nDraw::RasterizerState>(d, projtex::kQuadRaster, ShaderObject::KIND_RASTERIZER))
            d->setRasterizerState(s);
        // Source and destination are both the current viewport, so the quad covers exactly the
        // area being drawn.
        const cDrawRect& v = d->state().mTarget.mViewport;
        const rect r = {v.left, v.top, v.right, v.bottom};
        const size sz = {v.right - v.left, v.bottom - v.top};
        uFilter::drawScreenQuad(d, r, r, sz);
        mLastPath = 1;
    } else {
        const float* cvp = d->getViewProjMatrix();
        if (auto* s = projtex::stateOf<nDraw::RasterizerState>(d, projtex::kVolumeRaster, ShaderObject::KIND_RASTERIZER))
            d->setRasterizerState(s);
        d->setStreamFormat(0, projtex::kVolumeLayout);
        d->setTopology(cDraw::TOPO_TRIANGLE_STRIP);
        d->beginDraw();
        uint16_t* idx = nullptr;
        // Eight corners and 18 indices, with 16 bytes to a vertex, which is the four floats
        // stepped over below. When no buffer is given nothing is written.
        if (auto* v = static_cast<float*>(d->addIndexedPrimitive(0, 8, 18, 16, &idx))) {
            for (int i = 0; i < 8; ++i) {
                float q[4] = {world[i][0], world[i][1], world[i][2], 1.0f};
                if (cvp) projtex::transform(world[i], cvp, q);
                // The divide by w is done here because the vertices carry only x and y. That works
                // since the test above has sent volumes reaching behind the near plane down the
                // other path.
                const float w = q[3] != 0.0f ? q[3] : 1.0f;
                const float xy[2] = {q[0] / w, q[1] / w};
                // The colour is copied as raw bits into a float's place; an assignment would
                // convert the number instead.
                const uint32_t white = 0xFFFFFFFFu;
                std::memcpy(v + 4 * i, xy, 8);
                std::memcpy(v + 4 * i + 2, &white, 4);
                v[4 * i + 3] = 0.0f;
            }
            // One strip covers the six faces in the order far, bottom, near, left, top, right. The
            // doubled 1 and 6 make four triangles without area that carry the strip from the near
            // face to the left one, leaving 12 real triangles of 16.
            static const uint16_t kStrip[18] = {4, 5, 6, 7, 2, 3, 0, 1, 1, 6, 6, 2, 4, 0, 5, 1, 7, 3};
            if (idx) std::memcpy(idx, kStrip, sizeof kStrip);
        }
        d->endDraw();
        mLastPath = 2;
    }
    d->popState(false);
}
