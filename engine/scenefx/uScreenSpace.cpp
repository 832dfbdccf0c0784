/*
 * Draws selected units into a texture and then queues a quad that shows it. The texture is either
 * an assigned resource, held by reference, or a square one the unit makes itself; mpDepthTarget
 * goes with whichever is in use. draw calls renderScene, which takes its matrices from
 * cameraMatrices and its content from drawUnits, and only a picture rendered into that texture
 * goes on to the quad. Without a complete pair of targets the units are drawn into the scene's own
 * targets and no quad follows.
 */
#include "engine/scenefx/uScreenSpace.h"

#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/rRenderTargetTexture.h"
#include "engine/scene/sPrimitive.h"
#include "engine/scene/uCamera.h"

#include <algorithm>
#include <cstring>

KX_IMPLEMENT_CLASS(uScreenSpace, cUnit)

namespace screenspace {

constexpr uint32_t kCopyTechnique = 0xA583B8BD, kDepthToAlphaPass = 18, kDepthTexture = 743;
constexpr uint32_t kScreenQuadFormat = 0xABEE5001;
constexpr uint32_t kPrimKind = 11;

uScreenSpace* asSs(void* o) { return static_cast<uScreenSpace*>(o); }
uint32_t getSize(void* o, uint32_t) { return asSs(o)->mTextureSize; }
void setSize(void* o, uint32_t v, uint32_t) { asSs(o)->setTextureSize(v); }
KxObject* getTarget(void* o, uint32_t) { return reinterpret_cast<KxObject*>(asSs(o)->getRenderTarget()); }
void setTarget(void* o, KxObject* v, uint32_t) { asSs(o)->setRenderTarget(v); }

void dropTexture(nDraw::Texture*& t) {
    if (t) t->release();
    t = nullptr;
}
bool alive(const cUnit* u) {
    const uint32_t be = u->getBeFlag();
    return be == cUnit::BE_NEW || be == cUnit::BE_ACTIVE;
}
// u and v x 4096 held in the 16-bit range: a float beyond it would not convert.
int16_t fixed12(float t) {
    float v = t * 4096.0f;
    // 0.5 gives 2048 and 1.0 gives 4096, while 8.0 would be 32768 and is held at 32767. A NaN
    // fails the first comparison and becomes -32768.
    v = v > -32768.0f ? v : -32768.0f;
    v = v < 32767.0f ? v : 32767.0f;
    return int16_t(v);
}

} // namespace screenspace

uScreenSpace::uScreenSpace() {
    mDrawMode = 1;
    // Corners in strip order: top left, bottom left, top right, bottom right, a square 200 units
    // wide.
    static constexpr float kPos[4][2] = {{50, 50}, {50, 250}, {250, 50}, {250, 250}};
    static constexpr float kUv[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (uint32_t i = 0; i < 4; ++i) {
        nPrim::PrimVertex& p = mPoint[i];
        p.mPos[0] = kPos[i][0], p.mPos[1] = kPos[i][1], p.mPos[2] = 0.0f;
        p.mColor = 0xFFFFFFFFu;
        p.mTexCoordU = kUv[i][0], p.mTexCoordV = kUv[i][1];
        // The table stores the addresses of the embedded points, so an edit through the
        // mPointTable property reaches the vertices that primitiveVertices reads.
        mPointTable.add(&p);
    }
}

uScreenSpace::~uScreenSpace() {
    if (mpRenderTarget) mpRenderTarget->release();
    mpRenderTarget = nullptr;
    // Virtual, but within a destructor the call resolves to this class's version, so an override
    // does not run here.
    releaseTargets();
    // The table does not own the embedded points.
    mPointTable.setLength(0);
}

void uScreenSpace::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Screen Space", 6);
    // Set through an accessor because a new size has to remake the textures, not just change the
    // number.
    list->addAccessor(this, PT_U32, "mTextureSize", &screenspace::getSize, &screenspace::setSize, 0x80);
    list->addClassRef<uCamera>(this, "mpCamera", &mpCamera, 0x10);
    list->addField(this, PT_VECTOR3, "mCameraPos", &mCameraPos);
    list->addField(this, PT_VECTOR3, "mCameraUp", &mCameraUp);
    list->addField(this, PT_VECTOR3, "mCameraTarget", &mCameraTarget);
    list->addField(this, PT_F32, "mNearPlane", &mNearPlane);
    list->addField(this, PT_F32, "mFarPlane", &mFarPlane);
    list->addField(this, PT_F32, "mFOV", &mFOV);
    list->addField(this, PT_U32, "mSceneDrawMode", &mSceneDrawMode);
    list->addField(this, PT_U32, "mSceneView", &mSceneView);
    list->addField(this, PT_COLOR, "mClearColor", &mClearColor);
    list->addField(this, PT_BOOL, "mDepthToAlpha", &mDepthToAlpha);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Texture", 6);
    list->addClassRef<nDraw::Texture>(this, "mpColorTarget", &mpColorTarget, 0x3);
    KxPropertyNode target;
    target.initCustomAccessor(this, "mpRenderTarget", "resource", kxPropFn(&screenspace::getTarget),
                              kxPropFn(&screenspace::setTarget), 0x80, nullptr, nullptr);
    list->addProperty(target);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Primitive", 2);
    list->addField(this, PT_BOOL, "mDraw2D", &mDraw2D);
    list->addField(this, PT_U32, "mAttribute", &mAttribute);
    list->addField(this, PT_S32, "mDepth", &mDepth);
    list->addField(this, PT_U32, "mPass", &mPass);
    list->addField(this, PT_CLASS, "mPointTable", &mPointTable);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

void uScreenSpace::start() {
    // A resource assigned before the start has already made its depth target, and an earlier size
    // change its own pair; neither is replaced. Otherwise the default index 2 gives 512 by 512.
    if (!mpRenderTarget && !mpColorTarget) createTargets(mTextureSize);
}

// Gives up the textures at once rather than at destruction. The pointers are cleared, so the
// destructor finds nothing left to release.
void uScreenSpace::kill() {
    if (mpRenderTarget) mpRenderTarget->release();
    mpRenderTarget = nullptr;
    releaseTargets();
    cUnit::kill();
}

void uScreenSpace::createTargets(uint32_t sizeIndex) {
    releaseTargets();
    // Stored even when out of range. Index 3 makes 1024 by 1024 targets; 5 or more makes none,
    // which sends renderScene to the scene's own targets.
    mTextureSize = sizeIndex;
    if (sizeIndex >= 5) return;
    const uint32_t e = kSizes[sizeIndex];
    mpColorTarget = nDraw::Texture::createEx(e, e, 1, 1, 39, 2, 0, nullptr, nullptr);
    mpDepthTarget = nDraw::Texture::createEx(e, e, 1, 1, 15, 5, 0x80, nullptr, nullptr);
}

void uScreenSpace::releaseTargets() {
    screenspace::dropTexture(mpColorTarget);
    screenspace::dropTexture(mpDepthTarget);
}

// The depth has to match the size of the assigned texture it is bound with. Without a usable
// texture it stays null, and renderScene then treats the pair as incomplete.
void uScreenSpace::createDepthTarget(rRenderTargetTexture* resource) {
    screenspace::dropTexture(mpDepthTarget);
    const nDraw::Texture* t = resource ? resource->getTexture() : nullptr;
    if (!t || !t->getWidth() || !t->getHeight()) return;
    mpDepthTarget = nDraw::Texture::createEx(t->getWidth(), t->getHeight(), 1, 1, 15, 5, 0x80, nullptr, nullptr);
}

void uScreenSpace::setTextureSize(uint32_t i) {
    // While a resource is assigned its own size counts, so the request is dropped and the index
    // not even stored.
    if (i == mTextureSize || mpRenderTarget) return;
    createTargets(i);
}

void uScreenSpace::setRenderTarget(KxObject* resource) {
    rRenderTargetTexture* t = kxCast<rRenderTargetTexture>(resource);
    // Null passes through and means no resource; an object of another type changes nothing.
    if (resource && !t) return;
    // The new one is held before the old one goes: the same resource again stays alive.
    if (t) t->addRef();
    rRenderTargetTexture* held = mpRenderTarget;
    if (held) held->release();
    if (t) {
        // The unit's own colour texture goes too, since the resource replaces it. This must come
        // before createDepthTarget, or it would release the new depth target.
        releaseTargets();
        mpRenderTarget = t;
        createDepthTarget(t);
        return;
    }
    mpRenderTarget = nullptr;
    // held is only compared with null here, as its reference is already gone. The unit's own
    // textures come back only when a resource was really removed, so setting null twice does not
    // remake them.
    if (held) createTargets(mTextureSize);
}

void uScreenSpace::cameraMatrices(float aspect, matrix44& view, matrix44& proj) {
    // A camera that is no longer new or active is forgotten for good, and the unit falls back to
    // its own position, target and field of view.
    if (mpCamera && !screenspace::alive(mpCamera)) mpCamera = nullptr;
    if (mpCamera) {
        mpCamera->getViewMatrix(view);
        mpCamera->getProjectionMatrix(proj);
        return;
    }
    view.setLookAtRH(mCameraPos, mCameraTarget, mCameraUp);
    // The factor turns degrees into radians: the default 45 becomes about 0.785.
    proj.setPerspectiveFovRH(mNearPlane, mFarPlane, mFOV * 0.017453292f, aspect);
}

// Returns true only if the picture went into T, which is what tells draw there is something to
// show.
bool uScreenSpace::renderScene(cDraw* d, nDraw::Texture* T, nDraw::Texture* D) {
    nDraw::Scene* scene = d->mpScene;
    nDraw::Texture* S = scene ? scene->getSet(1).mpColor[0] : nullptr;
    nDraw::Texture* Z = scene ? scene->getSet(1).mpDepth : nullptr;
    // Copied now because the calls below replace the viewport. The fallback path needs the
    // original for its camera, and for the aspect when there is no texture: 1280 by 720 gives
    // about 1.78.
    const cDrawRect vp = d->mS.mTarget.mViewport;
    // A height of 0 gives the aspect 1, not a division by zero.
    const float w = T ? float(T->getWidth()) : float(vp.right - vp.left);
    const float h = T ? float(T->getHeight()) : float(vp.bottom - vp.top);
    const float aspect = h > 0.0f ? w / h : 1.0f;
    matrix44 view, proj;
    cameraMatrices(aspect, view, proj);
    const bool own = T && D;
    if (own) d->selectSceneTargets(0);
    else if (!S || !Z) return false;
    else d->selectSceneTargets(22);
    d->setPass(d->getPass(), 0);
    d->beginTag(mSceneDrawMode, "Screen Space");
    beginPrimitiveDraw(d, nullptr, false, 0);
    const float clear[4] = {mClearColor.r / 255.0f, mClearColor.g / 255.0f, mClearColor.b / 255.0f,
                            mClearColor.a / 255.0f};
    nDraw::Scene* outer = d->mpScene;
    if (own) {
        const cDrawRect viewport = {0, 0, int32_t(T->getWidth()), int32_t(T->getHeight())};
        d->setCamera(&view.m[0][0], &proj.m[0][0], viewport, 100.0f);
        d->selectSceneTargets(1);
        d->setPass(d->getPass(), 0);
        // Bound after the scene target selection above, so that these two are the targets in place
        // when the clear and the units come.
        d->setRenderTargets(T->getRenderTargetView(0), D->getDepthStencilView(0), 3, 0, 0);
        d->clear(0x3F, clear, 1.0f, 0);
        // The units draw into the own targets: with the scene view set
        // aside, their materials' choice of scene targets keeps them bound.
        d->mpScene = nullptr;
        drawUnits(d);
        // Must be restored before anything after the units relies on the scene view; there is no
        // return in between.
        d->mpScene = outer;
        d->selectSceneTargets(23);
        d->setPass(d->getPass(), 0);
    } else {
        d->selectSceneTargets(1);
        d->setPass(d->getPass(), 0);
        d->setRenderTargets(S->getRenderTargetView(0), Z->getDepthStencilView(0), 3, 0, 0);
        d->setCamera(&view.m[0][0], &proj.m[0][0], vp, 100.0f);
        d->clear(0x30, clear, 1.0f, 0);
        drawUnits(d);
    }
    endPrimitiveDraw(d, nullptr, 0);
    if (own && mDepthToAlpha) {
        // No depth target is bound for this pass, because D is read as a texture and cannot be
        // bound as the depth output as well. It runs after the units and primitives, when the
        // depth is complete.
        d->setRenderTargets(T->getRenderTargetView(0), nullptr, 0, 0, 0);
        d->setTechnique(screenspace::kCopyTechnique, screenspace::kDepthToAlphaPass);
        bindTexture(d, screenspace::kDepthTexture, D);
        d->setStreamFormat(0, screenspace::kScreenQuadFormat);
        d->setTopology(cDraw::TOPO_TRIANGLE_STRIP);
        static constexpr float kQuad[16] = {-1, 1, 0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1};
        d->beginDraw();
        // Four vertices of 16 bytes, position and texture coordinate only. If no room is given the
        // copy is skipped, but the draw is still closed.
        if (void* v = d->addPrimitive(4, 16)) std::memcpy(v, kQuad, sizeof kQuad);
        d->endDraw();
    }
    d->endTag();
    return own;
}

void uScreenSpace::drawUnits(cDraw* d) {
    sUnit* units = IUnit();
    if (!units || !d) return;
    // Direct draws nest like sUnit::draw's, on the same bound: two units
    // showing each other end there.
    if (d->mUnitDrawDepth >= sUnit::kMaxDrawNesting) return;
    ++d->mUnitDrawDepth;
    // Only the low ten bits select views.
    const uint32_t views = mSceneView & 0x3FF;
    for (uint32_t i = 0; i < units->getLineCount(); ++i) {
        sUnit::MoveLine* line = units->getMoveLine(i);
        if (!line || !line->isDrawn()) continue;
        const uint32_t n = units->getLineUnitCount(line);
        for (uint32_t k = 0; k < n; ++k) {
            cUnit* u = units->getLineUnit(line, k);
            if (!u) continue;
            // The unit skips itself, or it would draw itself again from within its own draw.
            if (u == this || !u->isDrawable()) continue;
            // A unit needs a common bit in both masks. With the defaults 128 and 1, a unit with
            // view 0x80 and mode 3 is drawn, one with view 0x80 and mode 2 is not.
            if (!(u->getDrawView() & views) || !(u->mDrawMode & mSceneDrawMode)) continue;
            u->draw(d);
        }
    }
    // Every path that raised the counter arrives here, since the loops only continue and never
    // return.
    --d->mUnitDrawDepth;
}

int32_t uScreenSpace::primitiveDepth() const {
    // The default 0x7FFF means depth 0. Other values are capped, so 40000 gives 32766, and
    // negative ones pass through for draw to reject.
    if (mDepth == 0x7FFF) return 0;
    return std::min(mDepth, 32766);
}

bool uScreenSpace::primitiveVertices(PrimBufferVertex (&out)[4]) const {
    // The last corner decides for the whole quad: its colour is used at all four, and an alpha of
    // 0 hides it. The other corners' colours have no effect.
    const uint32_t colour = mPoint[3].mColor;
    if (!(colour >> 24)) return false;
    for (uint32_t i = 0; i < 4; ++i) {
        const PrimVertexRecord r = mPoint[i].toRecord();
        PrimBufferVertex& o = out[i];
        o.mX = r.mPos[0], o.mY = r.mPos[1], o.mZ = r.mPos[2];
        o.mColor = colour;
        o.mU = screenspace::fixed12(r.mTexCoordU);
        o.mV = screenspace::fixed12(r.mTexCoordV);
        o.mWord0 = 0;
        o.mWord1 = 0x8100;
        o.mExtra[0] = o.mExtra[1] = 0;
    }
    return true;
}

void uScreenSpace::draw(cDraw* d) {
    if (!d) return;
    // An assigned resource takes precedence, even when it has no texture at the moment.
    nDraw::Texture* T = mpRenderTarget ? mpRenderTarget->getTexture() : mpColorTarget;
    // The scene is rendered before mDraw2D is looked at, so with the quad turned off the texture
    // is still kept up to date for other users.
    if (!renderScene(d, T, mpDepthTarget) || !mDraw2D) return;
    sPrimitive* prims = IPrimitive();
    cPrim* r = prims ? prims->beginPrim(d, mPass, this) : nullptr;
    if (!r) return;
    PrimBufferVertex v[4];
    if (!primitiveVertices(v)) return;
    const int32_t depth = primitiveDepth();
    if (depth < 0) return;
    PrimTexEntry e = {};
    e.mFlags = 2;
    e.mpRef[0] = T;
    // Looking first lets quads with the same texture share an entry; 0 means not found.
    uint32_t t = r->mTexBlock.find(e);
    if (!t) t = r->mTexBlock.add(e);
    // Bits 0 to 4 and 16 to 25 of the default word are cleared and refilled with the kind and the
    // texture entry. Entry 3 with kind 11 contributes 0x0003000B, and the remaining bits stay as
    // they were.
    const uint32_t material = (prims->mDefaultStateA & ~0x1Fu & ~(0x3FFu << 16)) | screenspace::kPrimKind | (t & 0x3FF) << 16;
    r->queueQuad(material, mAttribute, depth, [&](PrimBufferVertex* out) { std::memcpy(out, v, sizeof v); });
}
