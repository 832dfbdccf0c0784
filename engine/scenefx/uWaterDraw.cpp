// The water's drawing: the off-screen passes (received shadow, reflection,
// refraction, ripple map, caustics) and then the surface, all recorded into
// the context the unit manager hands over.
#include "engine/app/sUnit.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/filter/uFilter.h"
#include "engine/model/rModel.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/rShader2.h"
#include "engine/scene/sScene.h"
#include "engine/scenefx/uWater.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// This technique serves four kinds of draw, told apart by the second argument of setTechnique: 0
// is the surface, 1 the plain geometry draws around it and for the water depth, 2 the received
// shadow, 3 the ripple heights.
constexpr uint32_t kWaterTechnique = 0x2D87E8DE;
constexpr uint32_t kScreenTechnique = 0x316AD8C1;
constexpr uint32_t kPrepareTechnique = 0xA583B8BD;
constexpr uint32_t kShadowResolveTechnique = 0x66F2A8CA;
constexpr uint32_t kMipTechnique = 0xE8A143A0;
constexpr uint32_t kGridLayout = 0x4052104A, kBlurLayout = 0x43DAD008, kPrepareLayout = 0x7FA75002,
                   kRippleLayout = 0xC463C04C;
constexpr float kWaterRad = 0.017453292f;

// Keeps the low twelve bits of a handle as the index given to selectDefault. For example
// 0x3FBF476A gives 0x76A, which is 1898.
uint32_t sel(uint32_t handle) { return handle & 0xFFF; }

// A constant block's value: its low four bits may carry a count hint.
template <class T>
const T* blockValue(cDraw* d, uint32_t index) {
    // The mask drops the hint before the pointer is used, so 0x1003 becomes 0x1000. A null value
    // with a hint still comes out null, which the null tests in drawShadow depend on.
    return reinterpret_cast<const T*>(reinterpret_cast<uintptr_t>(d->entry(index).mpValue) & ~uintptr_t(15));
}

// The three output-state objects (blend, depth-stencil, raster); an object
// the package made of another kind is left alone.
void waterStates(cDraw* d, uint32_t blend, uint32_t depth, uint32_t raster) {
    // An index past the table, or a missing table, yields 0xFFFFFFFF instead of an out-of-bounds
    // read. The kind must be checked before the casts below, because an entry's value is an
    // untyped pointer.
    auto kindOf = [d](uint32_t o) {
        return o < d->mObjectCount && d->mpObjects ? d->mpObjects[o].mKind : 0xFFFFFFFFu;
    };
    if (kindOf(blend) == ShaderObject::KIND_BLEND)
        d->setBlendState(static_cast<const nDraw::BlendState*>(d->entry(blend).mpValue));
    if (kindOf(depth) == ShaderObject::KIND_DEPTH_STENCIL)
        d->setDepthStencilState(static_cast<const nDraw::DepthStencilState*>(d->entry(depth).mpValue), 0);
    if (kindOf(raster) == ShaderObject::KIND_RASTERIZER)
        d->setRasterizerState(static_cast<const nDraw::RasterizerState*>(d->entry(raster).mpValue));
    d->setBlendFactor(0xFFFFFFFFu);
}

// Copies n floats from the start of v to offset first in the block, and does nothing if the block
// cannot be written. Floats outside that range are not touched here, so two callers can fill
// different parts of one block, as they do with 659.
void writeWaterBlock(cDraw* d, uint32_t block, const float* v, uint32_t n, uint32_t first = 0) {
    if (auto* b = static_cast<float*>(d->writeBlock(block)))
        for (uint32_t i = 0; i < n; ++i) b[first + i] = v[i];
}

nDraw::Texture* texOf(const rTexture* r) { return r ? r->getTexture() : nullptr; }
bool isCube(const rTexture* r) {
    const nDraw::Texture* t = texOf(r);
    return t && t->getKind() == nDraw::Texture::TEXKIND_CUBE;
}

// Either image may be null, which binds nothing in its place. The ripple, blur and shadow band
// passes use this to draw without depth.
void bindTarget(cDraw* d, nDraw::Texture* colour, nDraw::Texture* depth) {
    d->setRenderTargets(colour ? colour->getRenderTargetView(0) : nullptr,
                        depth ? depth->getDepthStencilView(0) : nullptr, 0, 0, 0);
}

// Depth clears to 1 and stencil to 0. Callers here pass 0x3F when they bind a depth image too, and
// 15 when they bind colour alone.
void clearTo(cDraw* d, uint32_t flags, const float* c) { d->clear(flags, c, 1.0f, 0); }

// Maps bytes to the range 0 to 1, so 255 becomes 1.0. With alphaZero the colour's own alpha is
// dropped, as the reflection and refraction clears want.
void colourOf(const color& c, float* out, bool alphaZero) {
    out[0] = float(c.r) / 255.0f, out[1] = float(c.g) / 255.0f, out[2] = float(c.b) / 255.0f;
    out[3] = alphaZero ? 0.0f : float(c.a) / 255.0f;
}

// The current viewport scaled into an image: empty when the bound target has no size.
cDrawRect imageViewport(const cDraw* d, const nDraw::Texture* image) {
    // The result depends on the target bound at the moment of the call, so callers must take it
    // before they bind the image itself. With a 1280x720 target and a 640x360 image, a full
    // viewport becomes 0, 0, 640, 360. A null image also gives the empty rectangle.
    const cDraw::TargetState& t = d->state().mTarget;
    if (!image || !t.mWidth || !t.mHeight) return {0, 0, 0, 0};
    const float sx = float(image->getWidth()) / float(t.mWidth), sy = float(image->getHeight()) / float(t.mHeight);
    const cDrawRect& v = t.mViewport;
    return {int32_t(float(v.left) * sx), int32_t(float(v.top) * sy), int32_t(float(v.right) * sx),
            int32_t(float(v.bottom) * sy)};
}

// Returns a copy, not a view of the context's matrix, so the result outlives a later setCamera.
// Null gives the identity.
matrix44 asMatrix(const float* m) {
    matrix44 r;
    if (m) std::memcpy(r.m, m, 64);
    else r.setIdentity();
    return r;
}

// Transposes the matrix into three rows of four and drops its last column. The translation in m[3]
// ends up as the fourth float of each row, so a move of 5 along x lands in rows[3].
void worldRows(cDraw* d, const matrix44& w) {
    float rows[12];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) rows[4 * i + j] = w.m[j][i];
    writeWaterBlock(d, 319, rows, 12);
}

// The five-tap blur quad of a pass (x, y, u, v, colour).
void blurQuad(cDraw* d, const float* q, uint32_t colour) {
    // The caller must already have set the blur layout and the triangle strip topology. The
    // corners run top left, bottom left, top right, bottom right, as the strip needs.
    d->beginDraw();
    if (auto* v = static_cast<float*>(d->addPrimitive(4, 20))) {
        const float pts[4][4] = {{-1, 1, q[0], q[1]}, {-1, -1, q[0], q[3]}, {1, 1, q[2], q[1]}, {1, -1, q[2], q[3]}};
        for (int i = 0; i < 4; ++i) {
            std::memcpy(v + 5 * i, pts[i], 16);
            // The colour is copied as raw bits into the fifth word; assigning it as a float would
            // convert the number and change those bits.
            std::memcpy(v + 5 * i + 4, &colour, 4);
        }
    }
    d->endDraw();
}

// Each offset and weight takes the first float of its own four-float row: offsets start at b[4],
// weights at b[48]. The taps are centred on the pixel, so with a texel of 1/256 they run from
// -2/256 to 2/256.
void blurBlock(cDraw* d, const float* rectUV, const float* weights, float texel) {
    if (auto* b = static_cast<float*>(d->writeBlock(463))) {
        std::memcpy(b, rectUV, 16);
        for (int j = 0; j < 5; ++j) b[4 * (1 + j)] = float(j - 2) * texel, b[4 * (12 + j)] = weights[j];
    }
}

// The count is written as an integer, not a float, and must agree with the five offsets and
// weights that blurBlock writes.
void tapBlock(cDraw* d) {
    if (auto* b = static_cast<uint32_t*>(d->writeBlock(600))) {
        b[0] = 5;
        d->sealBlock(600, 0xBC5C3000u, 4);
    }
}

void screenQuad(cDraw* d, const cDrawRect& v, uint32_t w, uint32_t h) {
    const rect r = {v.left, v.top, v.right, v.bottom};
    const size s = {int32_t(w), int32_t(h)};
    uFilter::drawScreenQuad(d, r, r, s);
}

} // namespace

// ---- blocks ----

void uWater::waveBlock(float* b) const {
    // The four waves are read as arrays through the address of x, so each of these vectors must
    // keep x, y, z and w next to one another.
    const float* dir = &mWaveDir.x;
    const float* hgt = &mWaveHeight.x;
    const float* ph = &mWavePhase.x;
    const float* sc = &mWaveScale.x;
    for (int i = 0; i < 4; ++i) {
        // Directions are in degrees. Each wave gets its own direction and the one a quarter turn
        // further on: 90 degrees gives (0, 1) and then (-1, 0).
        const float a = dir[i] * kWaterRad;
        b[i] = std::cos(a), b[4 + i] = std::sin(a);
        b[8 + i] = std::cos(a + 1.5707963f), b[12 + i] = std::sin(a + 1.5707963f);
        b[16 + i] = hgt[i], b[20 + i] = ph[i];
        // A wave of scale 0 has wave number 0.
        b[24 + i] = sc[i] != 0.0f && std::isfinite(6.2831853f / sc[i]) ? 6.2831853f / sc[i] : 0.0f;
    }
    // A model has no grid divisions to derive a spacing from, so it gets fixed values. For the
    // grid, a scale of 1 with 9 divisions gives 1000 / 10 = 100; the added 1 also keeps zero
    // divisions from dividing by zero.
    if (mpModel) {
        b[28] = 100.0f, b[29] = 100.0f;
    } else {
        b[28] = 1000.0f * mScale.x / float(mMeshDivX + 1);
        b[29] = 1000.0f * mScale.z / float(mMeshDivZ + 1);
    }
}

void uWater::detailBlock(float* b) const {
    // Two detail layers in the same four-float form: offset x and y, height, then the reciprocal
    // of the scale.
    const float v[8] = {mDetailOffset.x,  mDetailOffset.y,  mDetailHeight,  waterfx::reciprocal(mDetailScale),
                        mDetailOffset2.x, mDetailOffset2.y, mDetailHeight2, waterfx::reciprocal(mDetailScale2)};
    std::memcpy(b, v, sizeof v);
}

void uWater::fogBlock(bool water, float* b) const {
    const color& c = water ? mWaterFogColor : mAirFogColor;
    const float start = water ? mWaterFogStart : mAirFogStart, end = water ? mWaterFogEnd : mAirFogEnd;
    colourOf(c, b, false);
    // Start 10 and end 60 give 10 and 1/50 = 0.02. An empty or reversed range writes 0 for both,
    // which avoids a division by zero or a negative slope.
    b[4] = end > start ? start : 0.0f;
    b[5] = end > start ? 1.0f / (end - start) : 0.0f;
}

bool uWater::causticsBlock(uint32_t side, float* b) const {
    const Caustics& c = side == 1 ? mBelowCaustics : mAboveCaustics;
    // A disabled side leaves b untouched and returns false; setCausticsConstants uses that result
    // to skip the write.
    if (!c.mEnable) return false;
    b[0] = c.mColor.x, b[1] = c.mColor.y, b[2] = c.mColor.z, b[3] = c.mColor.w;
    b[4] = (mBoundsMin.x + mBoundsMax.x) * 0.5f, b[5] = waterHeight(), b[6] = (mBoundsMin.z + mBoundsMax.z) * 0.5f;
    b[7] = waterfx::reciprocal(c.mRange), b[8] = waterfx::reciprocal(c.mScale);
    // Fades over no distance write 0, as the fog does.
    // The fade-out runs from DecStart (1) to DecEnd (0), usually the nearer first.
    waterfx::fade(c.mIncStart, c.mIncEnd, &b[12], &b[13]);
    waterfx::fade(c.mDecEnd, c.mDecStart, &b[14], &b[15]);
    const float d[3] = {c.mDir.x, c.mDir.y, c.mDir.z};
    b[16] = d[0], b[17] = d[1], b[18] = d[2];
    // Builds two axes across the light direction. This one is perpendicular to d because -d1*d0 +
    // d0*d1 is 0; a light pointing straight down, (0, -1, 0), gives (1, 0, 0).
    float t[3] = {-d[1], d[0], 0.0f};
    const float l = std::sqrt(t[0] * t[0] + t[1] * t[1]);
    // A direction along z leaves t with almost no length, so the test avoids dividing by it.
    if (l >= 1.1920929e-7f) t[0] /= l, t[1] /= l;
    b[20] = t[0], b[21] = t[1], b[22] = t[2];
    // The second axis is the cross product of t and d. For the downward light above it is (0, 0,
    // -1).
    b[24] = t[1] * d[2] - t[2] * d[1], b[25] = t[2] * d[0] - t[0] * d[2], b[26] = t[0] * d[1] - t[1] * d[0];
    b[28] = -0.0001f, b[29] = 3.0f;
    return true;
}

void uWater::bubbleBlock(float* b) const {
    b[0] = waterfx::reciprocal(mBubbleScale.x), b[1] = waterfx::reciprocal(mBubbleScale.y);
    b[2] = waterfx::reciprocal(mBubblePhase.x), b[3] = waterfx::reciprocal(mBubblePhase.y);
    // Scale and bias of a ramp that is 0 at the start and 1 at the end: from 2 to 6 they are 0.25
    // and -0.5. Unlike the fog, a reversed range is accepted and gives a falling ramp; only equal
    // ends are turned into zeros.
    if (mBubbleEnd != mBubbleStart) {
        b[4] = 1.0f / (mBubbleEnd - mBubbleStart);
        b[5] = -mBubbleStart * b[4];
    } else {
        b[4] = 0.0f, b[5] = 0.0f;
    }
}

void uWater::surfaceBlock(const cDraw* d, float* b) const {
    b[0] = mReflectionScale * 5.0f, b[1] = mRefractionScale * 5.0f;
    // The same kind of ramp as for the bubbles, but an empty or reversed range gives scale 0 and
    // bias 1, so the ramp is a constant 1 rather than 0.
    if (mFluctuationEnd > mFluctuationStart) {
        b[2] = 1.0f / (mFluctuationEnd - mFluctuationStart);
        b[3] = -mFluctuationStart * b[2];
    } else {
        b[2] = 0.0f, b[3] = 1.0f;
    }
    // The viewport goes out as fractions of the bound target, so the scene target must be bound
    // when this runs. A target without a size divides by 1 instead of 0.
    const cDraw::TargetState& t = d->state().mTarget;
    const float w = t.mWidth ? float(t.mWidth) : 1.0f, h = t.mHeight ? float(t.mHeight) : 1.0f;
    b[4] = float(t.mViewport.left) / w, b[5] = float(t.mViewport.top) / h;
    b[6] = float(t.mViewport.right) / w, b[7] = float(t.mViewport.bottom) / h;
    b[8] = float(mReflectionColor.r) / 255.0f, b[9] = float(mReflectionColor.g) / 255.0f;
    b[10] = float(mReflectionColor.b) / 255.0f;
    const bool below = mPlace == 1;
    b[11] = below ? mBelowFresnelExp : mAboveFresnelExp;
    b[12] = below ? mBelowFresnelFactor : mAboveFresnelFactor;
    b[13] = below ? mBelowFresnelBias : mAboveFresnelBias;
    b[14] = -mFluctuationBase;
}

matrix44 uWater::rippleProjection(const cDraw* d) const {
    // The ripple map is drawn with this matrix and the surface is given it again to look the map
    // up, so both uses must go through this method. A nonzero mode follows the camera.
    if (mRippleProjectionMode != 0) return asMatrix(d ? d->getViewProjMatrix() : nullptr);
    matrix44 view, proj;
    // Mode 0 looks straight down from 1000 above the ripple centre. The up vector is +z because y
    // is parallel to the view and would give no usable basis. Near 16 and far 2000 cover heights
    // from 984 above the centre to 1000 below it.
    const vector3 eye = {mRippleCenter.x, mRippleCenter.y + 1000.0f, mRippleCenter.z, 0.0f};
    view.setLookAtRH(eye, mRippleCenter, {0.0f, 0.0f, 1.0f, 0.0f});
    proj.setOrthoRH(mRippleScale, mRippleScale, 16.0f, 2000.0f);
    return view * proj;
}

uint32_t uWater::buildRippleVertices() {
    uint32_t n = 0;
    // Returns the number of vertices written, four for each ripple that can be drawn. Without the
    // animation texture or the vertex storage the count is 0, and drawRippleMap then clears the
    // map to flat.
    if (!mpRippleAnimationTexture || !mpRippleVertices) return 0;
    const float y0 = mPos.y;
    for (uint32_t i = 0; i < mRippleNum; ++i) {
        const Ripple& r = mpRipples[i];
        const auto* anim = kxCast<rEffectAnim>(r.mpResource);
        if (!anim) continue;
        // The table comes from a file: a pattern or frame it lacks draws nothing.
        const float f = std::trunc(r.mCounter.mFrame);
        rEffectAnim::Cell c;
        // The range test must precede the cast, since converting a negative or too large float to
        // an unsigned integer is undefined. Written as a negated condition, it also rejects NaN. A
        // frame of 3.7 was truncated to 3 above.
        if (!(f >= 0.0f && f < 65536.0f) || !anim->getCell(r.mCounter.mUser, uint32_t(f), &c)) continue;
        // The first and third growth values are half extents along x and z; the second goes into
        // all four vertices unchanged.
        const float cx = r.mPosX, cz = r.mPosZ, sx = r.mGrowth[0], I = r.mGrowth[1], sz = r.mGrowth[2];
        RippleVertex* v = mpRippleVertices + 4 * n;
        v[0] = {cx - sx, y0, cz - sz, I, float(c.x), float(c.y)};
        v[1] = {cx + sx, y0, cz - sz, I, float(c.x + c.width), float(c.y)};
        v[2] = {cx - sx, y0, cz + sz, I, float(c.x), float(c.y + c.height)};
        v[3] = {cx + sx, y0, cz + sz, I, float(c.x + c.width), float(c.y + c.height)};
        // The count moves on only after a full quad, so skipped ripples leave no gaps. Three
        // ripples of which one has no animation give 8 vertices, packed at the front.
        ++n;
    }
    return 4 * n;
}

// ---- constants ----

void uWater::setWaveConstants(cDraw* d) {
    float b[30];
    waveBlock(b);
    writeWaterBlock(d, 653, b, 30);
}

void uWater::setCausticsConstants(cDraw* d, uint32_t side) {
    alignas(16) float b[32];
    // The block's present contents are loaded first because causticsBlock leaves floats 9 to 11,
    // 19, 23 and 27 unwritten; without this, stray stack values would be sent for them.
    if (auto* w = static_cast<float*>(d->writeBlock(657))) std::memcpy(b, w, sizeof(float) * 30);
    else std::memset(b, 0, sizeof b);
    if (!causticsBlock(side, b)) {
        // For a disabled side only the selection changes, and block 657 is not given new values.
        d->selectDefault(1900, 1901);
        return;
    }
    writeWaterBlock(d, 657, b, 30);
}

void uWater::setFogConstants(cDraw* d) {
    // Both the caustics and the fog are taken from the far side of the surface: seen from above,
    // the eye looks through it into the water, so the below caustics and the water fog apply.
    setCausticsConstants(d, mPlace == 0 ? 1 : 0);
    float b[6];
    fogBlock(mPlace != 1, b);
    writeWaterBlock(d, 656, b, 6);
}

void uWater::setPassFogConstants(cDraw* d, bool water) {
    const color& c = water ? mWaterFogColor : mAirFogColor;
    // A fog colour with alpha 0 has the scene apply its own fog first. Block 466 is still filled
    // afterwards.
    if (c.a == 0)
        if (sScene* s = IScene()) s->applyFog(d, 0);
    float f[6];
    fogBlock(water, f);
    if (auto* b = static_cast<float*>(d->writeBlock(466))) {
        // Only the colour sits where fogBlock puts it. The water height takes float 4, so the fog
        // start and reciprocal range move to floats 6 and 7, and float 5 is not written.
        std::memcpy(b, f, 16);
        b[4] = waterHeight();
        b[6] = f[4], b[7] = f[5];
    }
}

// ---- geometry ----

void uWater::drawGrid(cDraw* d) {
    if (!mpGridVertexBuffer || !mpGridIndexBuffer || (d->mRecordFlags & cDraw::REC_SUSPENDED)) return;
    d->setStream(0, mpGridVertexBuffer, 0, 16);
    d->setIndices(mpGridIndexBuffer);
    d->setStreamFormat(0, kGridLayout);
    d->setTopology(cDraw::TOPO_TRIANGLE_STRIP);
    // The grid's vertices are placed by the world rows alone: slot 1107 at
    // its own default, whatever the unit drawn before left in it. The draw
    // setup finds the program and records the grid's buffers.
    d->selectDefault(1107, 1107);
    d->beginDraw();
    d->addIndexedDraw(gridIndexCount(mMeshDivX, mMeshDivZ), 0, 0, d->itemWord());
    d->endDraw();
}

void uWater::drawGeometry(cDraw* d) {
    // Shared by the surface, water depth and shadow draws, which set technique, states and targets
    // beforehand. The grid path writes no world rows, so block 319 must already hold them; the
    // model path writes its own.
    if (!mpModel) {
        drawGrid(d);
        return;
    }
    worldRows(d, mWorldMatrix);
    // Models select 1108 where the grid selects 1107. Each path sets the slot itself, so neither
    // inherits the other's choice.
    d->selectDefault(1107, 1108);
    d->setIndices(mpModel->getIndexBuffer());
    for (uint32_t i = 0; i < mpModel->getPrimitiveCount(); ++i) {
        const ModelPrimitive* p = mpModel->getPrimitive(i);
        // A primitive whose ranges do not fit the model's buffers is skipped and the rest are
        // still drawn. The stream is set again for each primitive because offset and stride can
        // differ, while the index buffer is shared.
        if (!waterfx::primitiveInBuffers(*mpModel, *p)) continue;
        d->setStream(0, mpModel->getVertexBuffer(), p->getVertexOffset(), p->getStride());
        d->setStreamFormat(0, p->getVertexFormat());
        d->setTopology(cDraw::TOPO_TRIANGLE_STRIP);
        d->beginDraw();
        d->addIndexedDraw(p->getIndexCount(), p->getStartIndex(), p->getBaseVertex(), d->itemWord());
        d->endDraw();
    }
}

// ---- the surface ----

void uWater::draw(cDraw* d) {
    // Rejects what cannot be drawn, renders the off-screen images, returns to the scene targets,
    // then draws the surface from those images. Every early return comes before a successful
    // pushState, so the popState at the end always has its match.
    if (!d) return;
    if (!mDynamicReflection && !mpEnvMap) return;
    const float box[8] = {mBoundsMin.x, mBoundsMin.y, mBoundsMin.z, 0.0f, mBoundsMax.x, mBoundsMax.y, mBoundsMax.z, 0.0f};
    // The negated comparison rejects bounds that are still empty, with the minimum above the
    // maximum, and also NaN.
    if (!(mBoundsMin.x <= mBoundsMax.x) || !d->isAABBInFrustum(box)) return;
    nDraw::Scene* scene = d->mpScene;
    // Without dynamic refraction the surface reads a copy of the scene image, and that copy comes
    // from the scene view.
    if (!scene && !mDynamicRefraction) return;
    if (!(d->mGroupMask & 1)) return;
    if (!d->pushState(false)) return;
    worldRows(d, mWorldMatrix);
    setWaveConstants(d);
    if (mShadowReceiveEnable) drawShadow(d);
    if (mDynamicReflection) drawReflection(d);
    if (mDynamicRefraction) drawRefraction(d);
    if (mRippleEnable) drawRippleMap(d);
    // The passes above leave their own images bound. The scene targets must be back before the
    // caustics, the copy and the surface, which all use the bound target.
    d->selectSceneTargets(15);
    drawCaustics(d);
    nDraw::Texture* copy = scene ? scene->ensureCopyTexture(d->getPass()) : nullptr;
    // Here the surface refracts a copy of the target it is drawn into, so the copy has to be taken
    // before the surface draw below.
    if (!mDynamicRefraction) {
        waterStates(d, 358, 386, 394);
        d->setTechnique(kPrepareTechnique, 1);
        d->setStreamFormat(0, kPrepareLayout);
        d->setTopology(cDraw::TOPO_TRIANGLE_STRIP);
        {
            d->beginDraw();
            if (auto* v = static_cast<float*>(d->addPrimitive(4, 28))) {
                // The corners span clip space from -1 to 1, so the strip covers the whole
                // viewport.
                const float xy[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
                for (int i = 0; i < 4; ++i) {
                    const float row[7] = {xy[i][0], xy[i][1], 0.0f, 1.0f, 1.0f, 1.0f, 1.0f};
                    std::memcpy(v + 7 * i, row, sizeof row);
                }
            }
            d->endDraw();
        }
        waterStates(d, 358, 388, 394);
        d->setTechnique(kWaterTechnique, 1);
        drawGeometry(d);
        // A copy the bound target cannot fill (another size or format) is refused by the device.
        const cDraw::TargetState& t = d->state().mTarget;
        const nDraw::RenderTargetView* v = t.mpColor[0];
        if (copy && v && v->mpTexture && copy->getWidth() == t.mWidth && copy->getHeight() == t.mHeight &&
            copy->getGPUFormat() == v->mpTexture->getGPUFormat())
            d->copyTargetToTextureFull(copy, 0, 0);
    }
    float detail[8];
    detailBlock(detail);
    writeWaterBlock(d, 655, detail, 8);
    const bool ripples = mRippleEnable && mpRippleAnimationTexture;
    if (ripples) {
        const matrix44 m = rippleProjection(d);
        // drawRippleMap used this block for the ripple height, detail scale and texel size. It is
        // refilled here because the surface needs the water level in the first float; the matrix
        // is the same projection.
        if (auto* b = static_cast<float*>(d->writeBlock(660))) {
            b[0] = mPos.y;
            std::memcpy(b + 4, m.m, 64);
        }
    }
    bindTexture(d, 856, ripples ? mpRippleMap : nullptr);
    if (auto* b = static_cast<uint32_t*>(d->writeBlock(654))) {
        b[0] = mPlace == 1 ? 1u : 0u;
        d->sealBlock(654, 0xCFBEB000u, 4);
    }
    // With dynamic refraction the far side's fog and caustics were already set for the pass that
    // drew the refraction image.
    if (!mDynamicRefraction) setFogConstants(d);
    if (mBubbleEnable) {
        float b[6];
        bubbleBlock(b);
        writeWaterBlock(d, 658, b, 6);
    }
    float shadowFog[4];
    colourOf(mShadowFogColor, shadowFog, false);
    // Only the first three floats are written; drawShadow uses floats 3 and 4 of this block for
    // its bands.
    writeWaterBlock(d, 659, shadowFog, 3);
    float surface[15];
    surfaceBlock(d, surface);
    writeWaterBlock(d, 661, surface, 15);

    const bool cube = isCube(mpEnvMap);
    // Flat and cube reflections have separate slots and at most one receives a texture. The
    // dynamic image wins over the environment map, and the selection in slot 1903 follows the same
    // test.
    bindTexture(d, 848, mDynamicReflection ? mpReflectionMap : cube ? nullptr : texOf(mpEnvMap));
    bindTexture(d, 849, cube && !mDynamicReflection ? texOf(mpEnvMap) : nullptr);
    bindTexture(d, 847, mDynamicRefraction ? mpRefractionMap : copy);
    bindTexture(d, 857, scene ? scene->mpDepthStencil : nullptr);
    bindTexture(d, 850, texOf(mpDetailMap));
    bindTexture(d, 851, texOf(mpDetailMap2));
    bindTexture(d, 852, texOf(mpCausticsTexture));
    bindTexture(d, 853, texOf(mpBubbleTexture));
    bindTexture(d, 854, texOf(mpBubbleTexture2 ? mpBubbleTexture2 : mpBubbleTexture));
    bindTexture(d, 855, mPlace == 0 ? mpShadowMap : nullptr);
    // Three choices: 1896 for no detail, 0x769 = 1897 for the first layer alone, 0x76A = 1898 for
    // both. The second layer counts only when the first is present with a height above 0.
    if (!mpDetailMap || !(mDetailHeight > 0.0f)) d->selectDefault(1896, 1896);
    else d->selectDefault(1896, mpDetailMap2 && mDetailHeight2 > 0.0f ? sel(0x3FBF476A) : sel(0x61D5B769));
    d->selectDefault(1890, mDetailCoordinate == 0 ? sel(0xAC6E2763) : sel(0xAD3A8764));
    d->selectDefault(1903, !mDynamicReflection && cube ? sel(0xD7AE5770) : 1903);
    d->selectDefault(1905, mDynamicRefraction ? 1905 : sel(0x82073772));
    d->selectDefault(1915, mpShadowMap ? 1915 : sel(0x39EC577C));
    if (mBubbleEnable) {
        d->selectDefault(1911, mBubbleMode ? sel(0x5EE55779) : sel(0x080CD778));
        d->selectDefault(1907, mBubbleCoordinate ? sel(0xF42AF775) : sel(0xB6C72774));
    } else {
        d->selectDefault(1911, sel(0xC628777A));
    }
    d->selectDefault(1893, ripples ? (mRippleProjectionMode ? sel(0x2AFC0766) : 1893) : sel(0xCD8ED767));
    // 0x76D is 1901, the value setCausticsConstants picks for a disabled side. Setting it here
    // makes the surface draw use it whatever the passes before have selected.
    d->selectDefault(1900, sel(0x1B30076D));
    waterStates(d, 340, 387, 398);
    if (sScene* s = IScene()) s->applyFog(d, 1);
    // Without wind the slot must still be set, or a choice made by an earlier draw could remain.
    if (mWindEnable && mMaxWindNum > 0) {
        aabb b;
        b.minpos = mBoundsMin, b.maxpos = mBoundsMax;
        mSwing.setupWinds(d, b, mMaxWindNum);
    } else {
        d->selectDefault(1046, sel(0xFD9F6417));
    }
    d->setTechnique(kWaterTechnique, 0);
    drawGeometry(d);
    // The geometry is drawn a second time after the surface, into the first colour image alone
    // with the scene's depth. Without a scene the current targets stay bound.
    if (scene) {
        const nDraw::Scene::TargetSet& set = scene->getSet(d->getPass());
        bindTarget(d, set.mpColor[0], scene->mpDepthStencil);
    }
    waterStates(d, 337, 387, 394);
    const float zero[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    writeWaterBlock(d, 325, zero, 4);
    d->setTechnique(kWaterTechnique, 1);
    drawGeometry(d);
    d->popState(false);
}

// ---- off-screen passes ----

void uWater::drawWaterDepth(cDraw* d, nDraw::Texture* target, const matrix44& view, const matrix44& projection,
                            const cDrawRect& viewport) {
    d->beginTag(2, "WaterDepth");
    d->selectSceneTargets(1);
    d->setCamera(&view.m[0][0], &projection.m[0][0], viewport, 100.0f);
    // The depth image is shared with the reflection and refraction passes, which clear it again
    // before drawing the scene. Target and camera are left changed on return.
    bindTarget(d, target, mpDepthStencil);
    // Pixels the water does not cover keep the value 1.
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    clearTo(d, 0x3F, white);
    waterStates(d, 337, 387, 394);
    d->setTechnique(kWaterTechnique, 1);
    drawGeometry(d);
    d->endTag();
}

void uWater::blurTarget(cDraw* d, nDraw::Texture* t) {
    if (!t || !mpFilterTempMap) return;
    const float w = float(t->getWidth()), h = float(t->getHeight());
    if (!(w > 0.0f) || !(h > 0.0f)) return;
    const cDrawRect& v = d->state().mTarget.mViewport;
    // Taken before any target is bound, because v refers to the live state. The fractions limit
    // the blur to the part of the image in use.
    const float q[4] = {float(v.left) / w, float(v.top) / h, float(v.right) / w, float(v.bottom) / h};
    float weights[5];
    waterfx::blurWeights(mBlurDispersion, weights);
    tapBlock(d);
    d->setStreamFormat(0, kBlurLayout);
    d->setTopology(cDraw::TOPO_TRIANGLE_STRIP);
    waterStates(d, 337, 386, 394);
    d->setTechnique(kScreenTechnique, 0);
    // An image cannot be read while it is the target, so the horizontal pass goes to the temporary
    // image and the vertical pass brings the result back. The steps are 1/w and then 1/h.
    bindTarget(d, mpFilterTempMap, nullptr);
    bindTexture(d, 741, t);
    d->selectDefault(1063, sel(0xF83FF62E));
    blurBlock(d, q, weights, 1.0f / w);
    blurQuad(d, q, 0xFFFFFFFFu);
    bindTarget(d, t, nullptr);
    bindTexture(d, 741, mpFilterTempMap);
    d->selectDefault(1063, sel(0x0BE9C62F));
    blurBlock(d, q, weights, 1.0f / h);
    blurQuad(d, q, 0xFFFFFFFFu);
}

void uWater::drawReflection(cDraw* d) {
    d->selectSceneTargets(11);
    // The viewport is scaled from the targets selected just before, so this must run before the
    // image is bound.
    const cDrawRect r = imageViewport(d, mpReflectionMap);
    d->selectSceneTargets(0);
    const float h = waterHeight();
    const matrix44 mirrored = waterfx::mirroredView(asMatrix(d->getInvViewMatrix()), h);
    const matrix44 proj = asMatrix(d->getProjectionMatrix());
    matrix44 clip;
    clip.setIdentity();
    // Shifts the water in world space before the mirrored view is applied. An offset of 2 puts the
    // clipping surface 2 units below the drawn one; the refraction pass shifts it upwards instead.
    clip.m[3][1] = -mReflectionClipOffset;
    if (mpWaterDepth) drawWaterDepth(d, mpWaterDepth, clip * mirrored, proj, r);
    d->beginTag(2, "WaterReflection");
    d->selectSceneTargets(1);
    bindTarget(d, mpReflectionMap, mpDepthStencil);
    d->setCamera(&mirrored.m[0][0], &proj.m[0][0], r, 100.0f);
    setCausticsConstants(d, mPlace);
    if (sScene* s = IScene()) s->applyFog(d, 0);
    // A reflection shows the viewer's own side, so from above it takes the air fog. The refraction
    // pass takes the opposite side.
    const bool above = mPlace == 0;
    setPassFogConstants(d, !above);
    float c[4];
    colourOf(above ? mAirFogColor : mWaterFogColor, c, true);
    // Where no unit draws, the image keeps the fog colour with alpha 0.
    clearTo(d, 0x3F, c);
    drawSceneIntoImage(d, mpReflectionMap);
}

// The scene into a reflection or refraction image, clipped by the water
// depth, then blurred when asked; closes the pass's tag.
void uWater::drawSceneIntoImage(cDraw* d, nDraw::Texture* image) {
    d->selectDefault(1304, sel(0xDAC77781));
    bindTexture(d, 857, mpWaterDepth);
    bindTexture(d, 852, texOf(mpCausticsTexture));
    // The units draw into the image: with the scene view set aside, their
    // materials' choice of scene targets keeps the image bound.
    nDraw::Scene* scene = d->mpScene;
    d->mpScene = nullptr;
    if (sUnit* u = IUnit()) u->draw(d);
    // The scene view must be put back before returning, since the rest of the water's drawing
    // reads it for depth, copy and targets.
    d->mpScene = scene;
    d->selectSceneTargets(21);
    if (mBlurEnable) blurTarget(d, image);
    d->endTag();
}

void uWater::drawRefraction(cDraw* d) {
    d->selectSceneTargets(11);
    const cDrawRect r = imageViewport(d, mpRefractionMap);
    d->selectSceneTargets(0);
    const matrix44 view = asMatrix(d->getViewMatrix());
    const matrix44 proj = asMatrix(d->getProjectionMatrix());
    matrix44 clip;
    clip.setIdentity();
    clip.m[3][1] = mRefractionClipOffset;
    if (mpWaterDepth) drawWaterDepth(d, mpWaterDepth, clip * view, proj, r);
    d->beginTag(2048, "WaterRefraction");
    d->selectSceneTargets(1);
    bindTarget(d, mpRefractionMap, mpDepthStencil);
    d->setViewport(r);
    if (sScene* s = IScene()) s->applyFog(d, 0);
    // The far side is seen here: from below the image gets the air fog and the above caustics,
    // from above the water fog and the below caustics.
    const bool below = mPlace != 0;
    setPassFogConstants(d, !below);
    float c[4];
    colourOf(below ? mAirFogColor : mWaterFogColor, c, true);
    setCausticsConstants(d, below ? 0 : 1);
    clearTo(d, 0x3F, c);
    drawSceneIntoImage(d, mpRefractionMap);
}

void uWater::drawCaustics(cDraw* d) {
    const Caustics& c = mPlace == 1 ? mBelowCaustics : mAboveCaustics;
    if (!c.mEnable || !mpCausticsTexture) return;
    // The caustics add light through blend state 344; where the package made
    // that object another kind they would paint over the scene instead.
    if (344 >= d->mObjectCount || !d->mpObjects || d->mpObjects[344].mKind != ShaderObject::KIND_BLEND) return;
    setCausticsConstants(d, mPlace);
    const float unit[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // Resets the rectangle at the start of the block to the full image, since blurBlock may have
    // left a partial one there.
    writeWaterBlock(d, 463, unit, 4);
    d->setTechnique(kScreenTechnique, 0);
    d->selectDefault(1063, sel(0xF446876E));
    d->selectDefault(1061, 1061);
    bindTexture(d, 857, d->mpScene ? d->mpScene->mpDepthStencil : nullptr);
    bindTexture(d, 852, texOf(mpCausticsTexture));
    waterStates(d, 344, 386, 394);
    const cDraw::TargetState& t = d->state().mTarget;
    screenQuad(d, t.mViewport, t.mWidth, t.mHeight);
}

void uWater::drawRippleMap(cDraw* d) {
    // The vertices are built before any target is touched, because their count decides between
    // drawing ripples and clearing to flat.
    const uint32_t V = buildRippleVertices();
    mLastRippleVertexCount = V;
    d->selectSceneTargets(0);
    d->beginTag(2, "Ripple");
    d->selectSceneTargets(1);
    const int32_t s = int32_t(mRippleMapSize);
    const cDrawRect full = {0, 0, s, s};
    if (!mpRippleMap) {
        d->endTag();
        return;
    }
    if (V > 0 && mpRippleHeightMap) {
        const matrix44 m = rippleProjection(d);
        const nDraw::Texture* at = texOf(mpRippleAnimationTexture);
        if (auto* b = static_cast<float*>(d->writeBlock(660))) {
            b[0] = mRippleHeight, b[1] = mRippleDetailScale;
            // A missing or empty texture gives 0 instead of dividing by zero. The vertices carry
            // cell positions as they stand in the table, so the reciprocal size goes along with
            // them.
            b[2] = at && at->getWidth() ? 1.0f / float(at->getWidth()) : 0.0f;
            b[3] = at && at->getHeight() ? 1.0f / float(at->getHeight()) : 0.0f;
            std::memcpy(b + 4, m.m, 64);
        }
        bindTarget(d, mpRippleHeightMap, nullptr);
        d->setViewport(full);
        const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        clearTo(d, 15, zero);
        d->setTechnique(kWaterTechnique, 3);
        d->setStreamFormat(0, kRippleLayout);
        d->setTopology(cDraw::TOPO_TRIANGLES);
        bindTexture(d, 741, texOf(mpRippleAnimationTexture));
        uint16_t* idx = nullptr;
        {
            d->beginDraw();
            // Each quad has 4 vertices and 6 indices, so 8 vertices need 8 / 2 * 3 = 12 indices.
            // The 24 bytes are the six floats of a ripple vertex and must change together with
            // that type.
            if (auto* v = static_cast<uint8_t*>(d->addIndexedPrimitive(0, V, V / 2 * 3, 24, &idx))) {
                std::memcpy(v, mpRippleVertices, size_t(V) * 24);
                if (idx) std::memcpy(idx, mpRippleIndices, size_t(V / 2 * 3) * 2);
            }
            d->endDraw();
        }
        // The second step reads the height image and writes the ripple map, so the two must be
        // different images.
        bindTarget(d, mpRippleMap, nullptr);
        d->setTechnique(kScreenTechnique, 0);
        d->selectDefault(1061, 1061);
        d->selectDefault(1063, sel(0x148DF78C));
        waterStates(d, 337, 386, 394);
        bindTexture(d, 741, mpRippleHeightMap);
        screenQuad(d, full, uint32_t(s), uint32_t(s));
    } else {
        bindTarget(d, mpRippleMap, nullptr);
        d->setViewport(full);
        // 128/255 is about 0.5, so under the usual packing this colour is a normal pointing
        // straight out: a surface with no ripples.
        const float flat[4] = {128.0f / 255.0f, 128.0f / 255.0f, 1.0f, 1.0f};
        clearTo(d, 15, flat);
    }
    // Runs for the drawn and the flat map alike, but only with the fixed top-down projection.
    if (mRippleProjectionMode == 0 && mpHeightTempMap) {
        const float b403[5] = {0.0f, 0.0f, 1.0f, 1.0f, 0.1f};
        writeWaterBlock(d, 403, b403, 5);
        if (sRender* r = IRender()) r->drawMipmaps(d, mpRippleMap, mpHeightTempMap, kMipTechnique, false);
    }
    d->endTag();
}

void uWater::drawShadow(cDraw* d) {
    if (!mpShadowMap || mPlace != 0) return;
    const cDrawRect r = imageViewport(d, mpShadowMap);
    // Copies are needed because the band loop replaces the camera; they are set again for the
    // final draw.
    const matrix44 keptView = asMatrix(d->getViewMatrix()), keptProj = asMatrix(d->getProjectionMatrix());
    d->beginTag(4, "WaterShadow");
    sScene* scene = IScene();
    if (scene) scene->applyShadowGroup(d, 0);
    const auto* kind = blockValue<uint32_t>(d, 558);
    nDraw::Texture* shadow = static_cast<nDraw::Texture*>(const_cast<void*>(d->entry(815).mpValue));
    if (!scene || !shadow || !kind || kind[0] > 3) {
        // The tag is already open, so every early exit from here on has to close it.
        d->endTag();
        return;
    }
    // Only the bands the cascade block and the 768-row target hold: 1 to 3; 0 skips.
    const uint32_t n = kind[1];
    const auto* cascades = blockValue<float>(d, 564);
    if (n < 1 || n > 3 || !cascades) {
        d->endTag();
        return;
    }
    d->selectSceneTargets(1);
    setWaveConstants(d);
    worldRows(d, mWorldMatrix);
    // A single band is blurred back into the image it was drawn in. Several bands are drawn one at
    // a time into that same image and gathered in the cascade image.
    nDraw::Texture* work = n < 2 ? mpTempShadowMap : mpTempCascadeShadowMap;
    float weights[5];
    waterfx::blurWeights(2.0f, weights);
    tapBlock(d);
    for (uint32_t c = 0; c < n; ++c) {
        const float f[5] = {0.0f, 0.0f, 0.0f, float(c) / float(n), 1.0f / float(n)};
        // Writes c/n and 1/n to floats 3 and 4, leaving the first three alone. Band 1 of 3 gets
        // 0.333 for both.
        writeWaterBlock(d, 659, f + 3, 2, 3);
        bindTarget(d, mpTempShadowMap, nullptr);
        // The matrices follow a four-float header, so band 0 starts at float 4, band 1 at 20 and
        // band 2 at 36.
        matrix44 proj = asMatrix(cascades + 4 * (1 + 4 * c));
        // (u, v) to clip: x = 2u - 1, y = 1 - 2v, with v = n v - c for several cascades.
        matrix44 toClip;
        toClip.setIdentity();
        const float sv = n > 1 ? float(n) : 1.0f, ov = n > 1 ? -float(c) : 0.0f;
        toClip.m[0][0] = 2.0f, toClip.m[3][0] = -1.0f;
        // For band 1 of 2 the scale is -4 and the offset 3: v = 0.5 maps to 1, the top edge, and v
        // = 1 maps to -1, the bottom edge.
        toClip.m[1][1] = -2.0f * sv, toClip.m[3][1] = 1.0f - 2.0f * ov;
        proj = proj * toClip;
        matrix44 id;
        id.setIdentity();
        // The view is the identity because the cascade matrix already holds the whole transform.
        d->setCamera(&id.m[0][0], &proj.m[0][0], {0, 0, 256, 256}, 100.0f);
        const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        clearTo(d, 15, zero);
        bindTexture(d, 857, shadow);
        d->setTechnique(kWaterTechnique, 2);
        drawGeometry(d);
        // Without the copy image the blur is skipped, and the band stays as drawn in the temporary
        // image.
        if (!mpTempShadowCopy || !work) continue;
        const float q[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        d->setStreamFormat(0, kBlurLayout);
        d->setTopology(cDraw::TOPO_TRIANGLE_STRIP);
        d->setTechnique(kScreenTechnique, 0);
        bindTarget(d, mpTempShadowCopy, nullptr);
        bindTexture(d, 741, mpTempShadowMap);
        d->selectDefault(1063, sel(0xF83FF62E));
        blurBlock(d, q, weights, 1.0f / float(work->getWidth()));
        blurQuad(d, q, 0xFFFFFFFFu);
        bindTarget(d, work, nullptr);
        // Each band gets its own strip of 256 rows: band 2 fills rows 512 to 768.
        if (n > 1) d->setViewport({0, int32_t(256 * c), 256, int32_t(256 * c + 256)});
        bindTexture(d, 741, mpTempShadowCopy);
        d->selectDefault(1063, sel(0x0BE9C62F));
        blurBlock(d, q, weights, 1.0f / float(work->getHeight()));
        blurQuad(d, q, 0xFFFFFFFFu);
    }
    bindTarget(d, mpShadowMap, mpShadowDepth);
    // Back to the viewer's camera, so the shadow is resolved as seen on the screen, into the
    // viewport scaled at the top.
    d->setCamera(&keptView.m[0][0], &keptProj.m[0][0], r, 100.0f);
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    clearTo(d, 0x3F, zero);
    // Entry 815 supplied the scene's shadow texture above; for the resolve it is replaced by the
    // water's own result.
    bindTexture(d, 815, work);
    waterStates(d, 337, 387, 394);
    d->setTechnique(kShadowResolveTechnique, 0);
    d->selectDefault(1107, 1108);
    d->selectDefault(1475, sel(0x6710C784));
    d->selectDefault(1439, 1439);
    // Kinds 2 and 3 select 0x787 = 1927 whatever the band count. Kinds 0 and 1 select 1926 for one
    // band and 1925 for several.
    d->selectDefault(1478, kind[0] >= 2 ? sel(0x0229B787) : n < 2 ? sel(0x281F1786) : sel(0x9A9FB785));
    drawGeometry(d);
    d->endTag();
}
