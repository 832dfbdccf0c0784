// The soft body's draw step: the simulation state machine, the wind, and the
// order of the device passes with the rotation of the three state textures;
// and the drawing of the target with the simulated positions.
#include "engine/app/sMain.h"
#include "engine/environment/uGrassWind.h"
#include "engine/model/rModel.h"
#include "engine/model/uModel.h"
#include "engine/model/uModelDraw.h"
#include "engine/physics/softbody/rSoftBodyWeightMap.h"
#include "engine/physics/softbody/uSimSoftBody.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawState.h"
#include "engine/scene/sScene.h"
#include "platform/gfx/SoftBodyStages.h"

#include <cmath>
#include <utility>

namespace {

// The context's view word: view index in the low byte, the pass groups above.
uint32_t viewWord(const cDraw* ctx) {
    const cDraw::StateWords& s = ctx->state();
    return uint32_t(s.mView) | uint32_t(s.mPassNo) << 8 | uint32_t(s.mGroupMask) << 16;
}

constexpr uint32_t kQuadVertexFloats = 4;   // the screen-quad format: position, texture place
constexpr float kDamping = 0.02f;            // no weight map chooses one

template <class T>
const T* preset(cDraw* d, uint32_t index) {
    return static_cast<const T*>(d->entry(index).mpValue);
}

} // namespace

aabb uSimSoftBody::targetBox() const {
    const vector4& s = mpTargetUnit->mWorldSphere;
    return {{s.x - s.w, s.y - s.w, s.z - s.w, 0.0f}, {s.x + s.w, s.y + s.w, s.z + s.w, 0.0f}};
}

void uSimSoftBody::gatherWind(cDraw* ctx) {
    // The scene's winds reach the passes through the context's wind constants.
    if (mGrassWind && ctx)
        if (sScene* scene = IScene())
            scene->setupGrassWinds(ctx, kMaxPointWinds, targetBox(), 0xFFFFFFFFu, 0xFFFFFFFFu, 1.0f,
                                   mWindScaleDirection, mWindScalePoint);
    if (!mDetailedWind) return;
    cUnit* units[kMaxPointWinds] = {};
    const aabb box = targetBox();
    sScene* scene = IScene();
    const uint32_t n = scene ? scene->collectGrassWinds(kMaxPointWinds, box, units, 0xFFFFFFFFu, 0xFFFFFFFFu) : 0;
    sumWinds(units, n, box);
}

void uSimSoftBody::logPass(uint32_t pass, uint32_t target) {
    if (mPassNum < kMaxPassLog) mPassLog[mPassNum] = {pass, target};
    ++mPassNum;
}

nDraw::Texture* uSimSoftBody::passTarget(uint32_t target) const {
    if (target < 3) return mpState[target];
    if (target == kTargetAnchor) return mpAnchor;
    if (target == kTargetDisplay) return mpDisplay;
    return target >= kTargetView && target < kTargetView + kMaxViews ? mpTexDepthNorm[target - kTargetView] : nullptr;
}

// The joint palette in the anchor block's rows: the model's skin matrices are
// written as three columns a joint (the palette block's layout) and turned
// into four rows, the last column (0, 0, 0, 1).
uint32_t uSimSoftBody::writeAnchorPalette(float* rows, uint32_t room) const {
    const uModel* t = mpTargetUnit;
    if (!t || !t->mpModel || !t->mpModel->mpInvBindMatrices) return 0;
    const uint32_t n = t->mJointNum < room ? t->mJointNum : room;
    float columns[12 * plat::gfx::softbody::kPaletteJoints];
    if (n == 0 || n > plat::gfx::softbody::kPaletteJoints) return 0;
    JointSkeleton sk = t->skeleton();
    sk.mJointNum = n;
    sk.writeSkinMatrices(columns, t->mpModel->mpInvBindMatrices);
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t c = 0; c < 4; ++c)
                rows[16 * j + 4 * r + c] = c < 3 ? columns[12 * j + 4 * c + r] : (r == 3 ? 1.0f : 0.0f);
    return n;
}

// One stage pass on the device: the output texture(s) as targets over the
// 64 x H viewport, the pass's inputs by sampler register and its block
// filled from the frame's state; a quad names the pass (the stage runs over
// the whole target).
void uSimSoftBody::devicePass(cDraw* ctx, uint32_t pass, uint32_t target, uint32_t a, uint32_t b, uint32_t link) {
    namespace sb = plat::gfx::softbody;
    const uint32_t stage = sb::stageOfPass(pass);
    nDraw::Texture* out = passTarget(target);
    if (!ctx || !stage || !out || !mpResWeightMap) return;
    const rSoftBodyWeightMap& res = *mpResWeightMap;
    nDraw::Texture* tex[16] = {};
    auto state = [&](uint32_t i) { return i < 3 ? mpState[i] : nullptr; };
    tex[0] = state(a), tex[1] = state(b), tex[2] = mpAnchor, tex[3] = mpAnchorSide;
    const uint32_t parity = mFrameParity & 1;
    switch (stage) {
    case sb::STAGE_INIT: tex[0] = res.getInitialPositions(); break;
    case sb::STAGE_ANCHOR:
        for (uint32_t k = 0; k < 4; ++k) tex[k == 0 ? 0 : 3 + k] = res.getSkinTexture(k);
        tex[2] = tex[3] = nullptr;
        break;
    case sb::STAGE_INTEGRATE: tex[4] = res.getWindWeight(); break;
    case sb::STAGE_CONSTRAIN: tex[4] = res.getLinkTexture(link % rSoftBodyWeightMap::kLinkTextures); break;
    case sb::STAGE_COLLIDE:
        tex[4] = mMap.mBuilt ? mpMapTex : nullptr;
        for (uint32_t k = 0; k < 4; ++k) tex[5 + k] = mpListTex[parity][k];
        break;
    case sb::STAGE_IMAGE:
        for (uint32_t v = 0; v < mViewCount; ++v) tex[8 + v] = mpTexDepthNorm[mViewTexture[v]];
        break;
    default: break;
    }
    ctx->pushState(false);
    if (stage == sb::STAGE_ANCHOR && mpAnchorSide) {
        nDraw::RenderTargetView* views[2] = {out->getRenderTargetView(0), mpAnchorSide->getRenderTargetView(0)};
        ctx->setRenderTargetsEx(2, views, nullptr, 0, 0, 0);
    } else {
        ctx->setRenderTargets(out->getRenderTargetView(0), nullptr, 0, 0, 0);
    }
    ctx->setViewport({0, 0, int32_t(kWidth), int32_t(out->getHeight())});
    ctx->setTechnique(shobj::kSoftBodyTechnique, pass);
    ctx->setStreamFormat(0, shobj::kScreenQuadFormat);
    ctx->setTopology(cDraw::TOPO_TRIANGLE_STRIP);
    ctx->setRasterizerState(preset<nDraw::RasterizerState>(ctx, shobj::kRasterQuad));
    ctx->setBlendState(preset<nDraw::BlendState>(ctx, shobj::kBlendOpaque));
    ctx->setBlendFactor(0xFFFFFFFFu);
    ctx->setDepthStencilState(preset<nDraw::DepthStencilState>(ctx, shobj::kDepthNone), 0);
    const uint32_t read = sb::samplersRead(stage);
    for (uint32_t r = 0; r < 16; ++r)
        if (read >> r & 1) bindTexture(ctx, shobj::kSoftBodyTexture + r, tex[r]);
    if (auto* k = static_cast<float*>(ctx->writeBlock(shobj::kSoftBodyConstants + stage)))
        fillPassBlock(stage, k);
    ctx->beginDraw();
    if (auto* v = static_cast<float*>(ctx->addPrimitive(4, kQuadVertexFloats * 4))) {
        static constexpr float kXY[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        for (uint32_t i = 0; i < 4; ++i) {
            float* p = v + kQuadVertexFloats * i;
            p[0] = kXY[i][0], p[1] = kXY[i][1];
            p[2] = 0.5f * (kXY[i][0] + 1.0f), p[3] = 0.5f * (1.0f - kXY[i][1]);
        }
    }
    ctx->endDraw();
    ctx->popState(false);
    // The pass's lookups changed entries that a partial pop keeps.
    ctx->state().mShaderFlags |= cDraw::SF_REBUILD | cDraw::SF_LOOKUP;
    ++mDevicePassNum;
}

// A stage's constants in the registers the device reads (SoftBodyStages.h).
void uSimSoftBody::fillPassBlock(uint32_t stage, float* k) const {
    namespace sb = plat::gfx::softbody;
    const float vertices = float(mpResWeightMap->getVertexNum());
    auto row = [&](uint32_t r, float x, float y, float z, float w) {
        k[4 * r] = x, k[4 * r + 1] = y, k[4 * r + 2] = z, k[4 * r + 3] = w;
    };
    switch (stage) {
    case sb::STAGE_WARP: row(0, mWarp.x, mWarp.y, mWarp.z, 0.0f); break;
    case sb::STAGE_DISPLAY: {
        const float t = mDisplayAccumulator < 1.0f ? mDisplayAccumulator : 1.0f;
        const float radius = mpTargetUnit ? mpTargetUnit->mWorldSphere.w : 0.0f;
        row(0, t > 0.0f ? t : 0.0f, 2.0f * radius, 0.0f, 0.0f);
        break;
    }
    case sb::STAGE_ANCHOR: k[0] = float(writeAnchorPalette(k + 4, sb::kPaletteJoints)); break;
    case sb::STAGE_INTEGRATE: {
        const WindSums& w = mWind;
        const uint32_t points = mDetailedWind ? w.mPointNum : 0;
        row(0, mGrassWind ? 1.0f : 0.0f, vertices, mDetailedWind ? 1.0f : 0.0f, float(points));
        row(1, w.mDirection.x, w.mDirection.y, w.mDirection.z, w.mStrength);
        row(2, mGravity[0], mGravity[1], mGravity[2], kDamping);
        row(3, getTimeStep(), 0.0f, 0.0f, 0.0f);
        for (uint32_t i = 0; i < kMaxPointWinds; ++i) {
            const bool on = i < points;
            row(4 + i, on ? w.mPoint[i].x : 0.0f, on ? w.mPoint[i].y : 0.0f, on ? w.mPoint[i].z : 0.0f,
                on ? w.mPoint[i].w : 0.0f);
            k[48 + i] = on ? w.mPointStrength[i] : 0.0f;
        }
        break;
    }
    case sb::STAGE_CONSTRAIN: row(0, mAlpha, mWeightOffset, 1.0f, 0.0f); break;
    case sb::STAGE_COLLIDE:
        row(0, float(mLists[LIST_SPHERE].mCount), float(mLists[LIST_SCROLL].mCount), float(mLists[LIST_BOX].mCount),
            float(mLists[LIST_CAPSULE].mCount));
        row(1, vertices, mMap.mBuilt && mpMapTex ? 1.0f : 0.0f, mVtxColSize, mAvoidZFight);
        row(2, mMap.mX0, mMap.mZ0, mMap.mDX, mMap.mDZ);
        row(3, mNCollision ? 1.0f : 0.0f, mNCGlobalWeight, 0.0f, 0.0f);
        break;
    case sb::STAGE_IMAGE:
        row(0, float(mViewCount), 0.0f, 0.0f, 0.0f);
        for (uint32_t v = 0; v < kMaxViews; ++v) {
            const bool on = v < mViewCount;
            for (uint32_t i = 0; i < 16; ++i) k[4 * (1 + 4 * v) + i] = on ? mViewMatrix[v][i] : 0.0f;
            for (uint32_t i = 0; i < 4; ++i) k[4 * (33 + v) + i] = on ? mViewVector[v][i] : 0.0f;
        }
        break;
    default: break;
    }
}

// A view record's camera: the eye at the target's centre plus the offset,
// looking along dir with up as near as it can be; x and y over the half
// extents to [-1, 1], the depth from near to far to [0, 1]. The push
// scale turns a depth difference back into world units, times the
// record's factor. A record without a usable direction gives no view.
void uSimSoftBody::buildViews() {
    mViewCount = 0;
    const rSoftBodyWeightMap* res = mpResWeightMap;
    if (!res || !mpTargetUnit || !mpTexDepthNorm[0]) return;
    const uint32_t n = res->getViewNum() < kMaxViews ? res->getViewNum() : kMaxViews;
    const vector4& c = mpTargetUnit->mWorldSphere;
    auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    auto unit = [&](float* a) {
        const float l = std::sqrt(dot(a, a));
        if (!(l > 1.0f / 8388608.0f) || !std::isfinite(l)) return false;
        for (int i = 0; i < 3; ++i) a[i] /= l;
        return true;
    };
    for (uint32_t v = 0; v < n; ++v) {
        const rSoftBodyWeightMap::ViewRecord* r = res->getView(v);
        float* m = mViewMatrix[v];
        for (int i = 0; i < 16; ++i) m[i] = 0.0f;
        for (int i = 0; i < 4; ++i) mViewVector[v][i] = 0.0f;
        if (!r) continue;
        float f[3] = {r->mDir.x, r->mDir.y, r->mDir.z}, up[3] = {r->mUp.x, r->mUp.y, r->mUp.z};
        // right = f x up, then up again = right x f.
        float x[3] = {f[1] * up[2] - f[2] * up[1], f[2] * up[0] - f[0] * up[2], f[0] * up[1] - f[1] * up[0]};
        const float depth = r->mFar - r->mNear;
        const bool usable = unit(f) && r->mHalfWidth > 0.0f && r->mHalfHeight > 0.0f && depth > 0.0f &&
                            std::isfinite(depth) && unit(x);
        if (!usable) continue;
        const float y[3] = {x[1] * f[2] - x[2] * f[1], x[2] * f[0] - x[0] * f[2], x[0] * f[1] - x[1] * f[0]};
        const float eye[3] = {c.x + r->mOffset.x, c.y + r->mOffset.y, c.z + r->mOffset.z};
        const float sx = 1.0f / r->mHalfWidth, sy = 1.0f / r->mHalfHeight, sz = 1.0f / depth;
        for (int i = 0; i < 3; ++i) m[4 * i] = x[i] * sx, m[4 * i + 1] = y[i] * sy, m[4 * i + 2] = f[i] * sz;
        m[12] = -dot(eye, x) * sx, m[13] = -dot(eye, y) * sy, m[14] = (-dot(eye, f) - r->mNear) * sz;
        m[15] = 1.0f;
        mViewVector[v][0] = f[0], mViewVector[v][1] = f[1], mViewVector[v][2] = f[2];
        mViewVector[v][3] = r->mVectorScale * depth;
        mViewTexture[v] = r->mTexture < n && mpTexDepthNorm[r->mTexture] ? r->mTexture : v;
        mViewCount = v + 1;
    }
}

// Each view: its texture and the shared depth target cleared to nothing
// drawn, then the target's primitives with pass 0 and again with pass 1.
void uSimSoftBody::renderDepthNormalMaps(cDraw* ctx) {
    buildViews();
    const uint32_t views = mpResWeightMap->getViewNum();
    for (uint32_t v = 0; v < views && mpTexDepthNorm[0]; ++v) {
        logPass(0, kTargetView + v);
        logPass(1, kTargetView + v);
        if (ctx && v < mViewCount) drawView(ctx, v);
    }
}

void uSimSoftBody::drawView(cDraw* ctx, uint32_t v) {
    uModel* t = mpTargetUnit;
    nDraw::Texture* out = mpTexDepthNorm[mViewTexture[v]];
    if (!t || !t->mpModel || !out || !mpDepthTarget) return;
    rModel* m = t->mpModel;
    ctx->pushState(false);
    ctx->setRenderTargets(out->getRenderTargetView(0), mpDepthTarget->getDepthStencilView(0), 0, 0, 0);
    ctx->setViewport({0, 0, 64, 64});
    static constexpr float kNothing[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    ctx->clear(0x3F, kNothing, 1.0f, 0);   // colour, depth and stencil
    t->setupObjectDraw(ctx);
    ctx->setRasterizerState(preset<nDraw::RasterizerState>(ctx, shobj::kRasterQuad));
    ctx->setBlendState(preset<nDraw::BlendState>(ctx, shobj::kBlendOpaque));
    ctx->setBlendFactor(0xFFFFFFFFu);
    ctx->setDepthStencilState(preset<nDraw::DepthStencilState>(ctx, shobj::kSoftBodyViewDepth), 0);
    if (auto* k = static_cast<float*>(ctx->writeBlock(shobj::kSoftBodyConstants)))
        for (uint32_t i = 0; i < 16; ++i) k[i] = mViewMatrix[v][i];
    const vector4 c = t->getSortCenter();
    const uint32_t lod = t->selectLOD(ctx, c);
    ctx->setIndices(m->getIndexBuffer());
    for (uint32_t pass = 0; pass < 2; ++pass)
        for (uint32_t i = 0; i < m->getPrimitiveCount(); ++i) {
            const ModelPrimitive& p = m->mpPrimitives[i];
            if (!p.isEnabled() || !(p.getLODMask() & lod) || !t->getPartsDisp(p.getPartId())) continue;
            t->setDrawStates(ctx, p);
            ctx->setStream(0, m->getVertexBuffer(), p.getVertexOffset(), p.getStride());
            ctx->setTechnique(shobj::kSoftBodyTechnique, pass);
            ctx->beginDraw();
            ctx->addIndexedDraw(p.getIndexCount(), p.getStartIndex(), p.getBaseVertex(), ctx->itemWord());
            ctx->endDraw();
            ++mDevicePassNum;
        }
    t->finishObjectDraw(ctx);
    ctx->popState(false);
    ctx->state().mShaderFlags |= cDraw::SF_REBUILD | cDraw::SF_LOOKUP;
}

bool uSimSoftBody::frameQualifies() const {
    if (!mpTargetUnit || !mpResWeightMap || !mBound) return false;
    const sMain* m = IMain();
    if (m && m->isPausedNow()) return false;
    if (mSimCulling && mVisibility[0] < 0 && mVisibility[1] < 0 && mVisibility[2] < 0 && mVisibility[3] < 0)
        return false;
    return true;
}

void uSimSoftBody::draw(cDraw* ctx) {
    if (!ctx) return;
    dropDeadTarget();
    const uint32_t word = viewWord(ctx);
    if (mpTargetUnit && (word & 0x10000) && (word & 0xFF) < 4)
        mVisibility[word & 0xFF] = mpTargetUnit->testVisibility(ctx);
    if (!(word & 0x10000) || !(word & 0x9)) return;
    runFrame(ctx);
}

void uSimSoftBody::runFrame(cDraw* ctx) {
    mPassNum = 0;
    mDevicePassNum = 0;
    mDisplayDrawn = false;
    if (!mEnableVTF || !frameQualifies()) {
        mSimState = 0;
        return;
    }
    if (mSimState == 0) {
        // The first frame after a pause or a cull draws nothing; the state
        // restarts from the initial positions when asked to.
        mSimState = 2;
        if (mResetRestart) mInitialised = 0;
        return;
    }
    mSimState = 1;
    if (mImageSpaceCollision && mStepsDue) renderDepthNormalMaps(ctx);
    logPass(3, kTargetAnchor);
    devicePass(ctx, 3, kTargetAnchor, kNoState, kNoState);
    if (mWarpRequest) {
        logPass(7, mRing[2]);   // B moved into C
        devicePass(ctx, 7, mRing[2], mRing[1], kNoState);
        std::swap(mRing[1], mRing[2]);
        logPass(7, mRing[2]);   // A moved into C
        devicePass(ctx, 7, mRing[2], mRing[0], kNoState);
        std::swap(mRing[2], mRing[0]);
        mWarp = {0.0f, 0.0f, 0.0f, 0.0f};
        mWarpRequest = false;
        mStepsDue = 0;
    }
    if (mInitialised == 0) {
        for (uint32_t i = 0; i < 3; ++i) {
            logPass(9, i);
            devicePass(ctx, 9, i, kNoState, kNoState);
        }
        ++mInitialised;
        mStepsDue = 2;
        mRing[0] = 0, mRing[1] = 1, mRing[2] = 2;
    }
    gatherWind(ctx);
    if (!mStepsDue) {
        mDisplayAccumulator += mFrameStepFactor;
        logPass(5, kTargetDisplay);
        devicePass(ctx, 5, kTargetDisplay, mRing[0], mRing[1]);
        mDisplayDrawn = true;
    }
    const uint32_t iterations = getIterations();
    for (uint32_t s = 0; s < mStepsDue; ++s) {
        mDisplayAccumulator = 0.0f;
        logPass(17, mRing[2]);
        devicePass(ctx, 17, mRing[2], mRing[0], mRing[1]);
        const uint32_t a = mRing[0];
        mRing[0] = mRing[1], mRing[1] = mRing[2], mRing[2] = a;
        for (uint32_t i = 0; i < 8 * iterations; ++i) {
            logPass(11, mRing[2]);
            devicePass(ctx, 11, mRing[2], kNoState, mRing[1], i);
            std::swap(mRing[1], mRing[2]);
        }
        logPass(15, mRing[2]);
        devicePass(ctx, 15, mRing[2], kNoState, mRing[1]);
        std::swap(mRing[1], mRing[2]);
        if (mImageSpaceCollision) {
            logPass(13, mRing[2]);
            devicePass(ctx, 13, mRing[2], kNoState, mRing[1]);
            std::swap(mRing[1], mRing[2]);
        }
    }
    // The state the draw left newest: move-after's forecast misses the
    // steps an initialisation adds.
    if (mStepsDue) mNewestState = mRing[1];
    mDrawnSteps = mStepsDue;
}

namespace {

// Binds the simulated positions before each primitive's draw.
class SoftPositions final : public modeldraw::PrimitiveHook {
public:
    explicit SoftPositions(uSimSoftBody& sim) : mSim(sim) {}
    void beforeDraw(cDraw* ctx, const ModelPrimitive&) override { mSim.bindDrawTextures(ctx); }

private:
    uSimSoftBody& mSim;
};

} // namespace

// The state the target draws with: the newest after a frame that stepped,
// the display blend after one that only interpolated; none before the
// device state exists.
nDraw::Texture* uSimSoftBody::drawPositions() const {
    if (!mInitialised || !mpResWeightMap || !mBound) return nullptr;
    if (mDrawnSteps == 0 && mDisplayDrawn && mpDisplay) return mpDisplay;
    return mNewestState < 3 ? mpState[mNewestState] : nullptr;
}

void uSimSoftBody::bindDrawTextures(cDraw* ctx) {
    nDraw::Texture* newest = drawPositions();
    if (!ctx || !newest) return;
    bindTexture(ctx, shobj::kSoftBodyDrawState, newest);
    bindTexture(ctx, shobj::kSoftBodyDrawPrevious, mpState[mRing[0] < 3 ? mRing[0] : 0]);
    if (auto* k = static_cast<float*>(ctx->writeBlock(shobj::kSoftBodyDrawSize)))
        k[0] = float(kWidth), k[1] = float(mpResWeightMap->getRows()), k[2] = k[3] = 0.0f;
}

void uSimSoftBody::drawTarget(cDraw* ctx) {
    uModel* t = mpTargetUnit;
    if (!ctx || !t || !t->mpModel) return;
    // Until the device state exists the target draws as its model does.
    if (!drawPositions()) {
        t->uBaseModel::draw(ctx);
        return;
    }
    if (t->mTransparency == 0.0f) return;
    const int32_t v = t->testVisibility(ctx);
    if (v < 0) return;
    const vector4 c = t->getSortCenter();
    t->setupObjectDraw(ctx);
    drawTargetPrimitives(ctx, c, v);
    t->finishObjectDraw(ctx);
}

void uSimSoftBody::drawTargetPrimitives(cDraw* ctx, const vector4& centre, int32_t visibility) {
    SoftPositions hook(*this);
    mpTargetUnit->drawPrimitivesWith(ctx, centre, visibility, &hook);
    // The next model's draw keys its own positions.
    for (uint32_t slot : {shobj::kSoftBodyDrawState, shobj::kSoftBodyDrawPrevious})
        if (ctx->entry(slot).mpValue || ctx->entry(slot).mWord) ctx->setEntry(slot, nullptr, 0);
}
