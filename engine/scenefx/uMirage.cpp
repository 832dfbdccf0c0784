/*
 * Draws heat haze over the scene with a quad that fills the viewport. move scrolls the noise
 * offset; draw first fills the unit's own maps, the heat model's depth and a refraction map made
 * by running the unit system's draw again, then copies the scene target and composites from that
 * copy. The maps come first because making them changes targets and viewport. Which maps exist
 * follows from mType and mQuality, whose setters rebuild them, and a pass returns early when a map
 * it needs is null. Refraction, noise and depth blend are switched by selecting shader defaults.
 */
#include "engine/scenefx/uMirage.h"

#include "engine/app/cResource.h"
#include "engine/app/sResource.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxPropertyNode.h"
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

KX_IMPLEMENT_CLASS(uMirage, cUnit)

namespace {

// The index given with this technique picks the job: 0 composites the haze, 1 fills the near plane
// map, 2 draws the heat model.
constexpr uint32_t kHazeTechnique = 0xA401C8E7;
constexpr uint32_t kHazeScreenTechnique = 0x316AD8C1;
constexpr uint32_t kHazeLayout = 0x02AA405A, kHazeBlurLayout = 0x43DAD008;
// The haze copy: the scene view's copy texture of the haze's own set.
constexpr uint32_t kHazeSet = 16;

uMirage* asMirage(void* o) { return static_cast<uMirage*>(o); }
uint32_t propGetType(void* o, uint32_t) { return asMirage(o)->getType(); }
void propSetType(void* o, uint32_t v, uint32_t) { asMirage(o)->setType(v); }
uint32_t propGetQuality(void* o, uint32_t) { return asMirage(o)->getQuality(); }
void propSetQuality(void* o, uint32_t v, uint32_t) { asMirage(o)->setQuality(v); }
KxObject* propGetHeat(void* o, uint32_t) { return asMirage(o)->getHeatModel(); }
void propSetHeat(void* o, KxObject* v, uint32_t) { asMirage(o)->setHeatModel(v ? kxCast<rModel>(v) : nullptr); }

// Keeps the low 12 bits, the number selectDefault is given: 0x42AFC824 becomes 0x824, which is
// 2084.
uint32_t hsel(uint32_t handle) { return handle & 0xFFF; }

// Clears the caller's pointer as well, so the passes see the map as missing and a second release
// does nothing.
void hazeRelease(nDraw::Texture*& t) {
    if (t) t->release();
    t = nullptr;
}

void hazeBlock(cDraw* d, uint32_t block, const float* v, uint32_t n, bool fromDefaults = true) {
    auto* b = static_cast<float*>(d->writeBlock(block));
    if (!b) return;
    // Clears up to a whole number of four-float vectors before the copy: for 6 values, 8 floats
    // are zeroed and the last two stay 0. With fromDefaults set, the floats after the n written
    // ones keep what writeBlock supplied.
    if (!fromDefaults) std::memset(b, 0, sizeof(float) * ((n + 3) & ~3u));
    std::memcpy(b, v, sizeof(float) * n);
}

template <class T>
const T* hazeObject(cDraw* d, uint32_t o, uint32_t kind) {
    // The kind must match before mpValue is cast to T; a slot out of range or of another kind
    // gives null, and hazeStates then sets nothing.
    if (o >= d->mObjectCount || !d->mpObjects || d->mpObjects[o].mKind != kind) return nullptr;
    return static_cast<const T*>(d->entry(o).mpValue);
}

void hazeStates(cDraw* d, uint32_t depth) {
    if (auto* s = hazeObject<nDraw::DepthStencilState>(d, depth, ShaderObject::KIND_DEPTH_STENCIL))
        d->setDepthStencilState(s, 0);
}

// R: the current viewport scaled to the target.
cDrawRect hazeViewport(const cDraw* d, const nDraw::Texture* t) {
    const cDraw::TargetState& s = d->state().mTarget;
    // Without a texture, or with a bound target of no size, the result is an empty rectangle
    // instead of a division by zero. Otherwise a viewport from 100 to 1180 on a 1280 wide target
    // becomes 50 to 590 on a 640 wide map; the products are formed in 64 bits so that they cannot
    // overflow.
    if (!t || !s.mWidth || !s.mHeight) return {0, 0, 0, 0};
    const cDrawRect& v = s.mViewport;
    const uint64_t tw = t->getWidth(), th = t->getHeight();
    return {int32_t(int64_t(v.left) * int64_t(tw) / s.mWidth), int32_t(int64_t(v.top) * int64_t(th) / s.mHeight),
            int32_t(int64_t(v.right) * int64_t(tw) / s.mWidth), int32_t(int64_t(v.bottom) * int64_t(th) / s.mHeight)};
}

void hazeQuad(cDraw* d, const float (*v)[5]) {
    // Four vertices of five floats, 20 bytes each. Stream format, strip topology and technique
    // have to be set by the caller beforehand.
    d->beginDraw();
    if (auto* p = static_cast<float*>(d->addPrimitive(4, 20))) std::memcpy(p, v, sizeof(float) * 20);
    d->endDraw();
}

void bindHazeTargets(cDraw* d, nDraw::Texture* colour, nDraw::Texture* depth, const cDrawRect& r, const float* c) {
    // The rectangle has to be worked out before this call, since hazeViewport reads the target
    // state that is replaced here. Depth is cleared to 1, so two passes can use the same depth
    // texture in turn.
    d->setRenderTargets(colour ? colour->getRenderTargetView(0) : nullptr,
                        depth ? depth->getDepthStencilView(0) : nullptr, 0, 0, 0);
    d->clear(63, c, 1.0f, 0);
    d->setViewport(r);
}

} // namespace

uMirage::uMirage() {
    mDrawMode = 1;
    mUnitFlags |= FLAG_DRAW;
    if (sResource* r = IResource())
        mpNoiseTexture = kxCast<rTexture>(r->getResource(&rTexture::DTI, "system\\filter\\VolumeNoise", 1));
}

uMirage::~uMirage() {
    releaseTargets();
    if (mpNoiseTexture) mpNoiseTexture->release();
    if (mpHeatModel) mpHeatModel->release();
    mpNoiseTexture = nullptr, mpHeatModel = nullptr;
}

void uMirage::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Common", 6);
    list->addField(this, PT_F32, "mMinAltitude", &mMinAltitude);
    list->addField(this, PT_F32, "mMinThresholdAltitude", &mMinThresholdAltitude);
    list->addField(this, PT_F32, "mMaxThresholdAltitude", &mMaxThresholdAltitude);
    list->addField(this, PT_F32, "mMaxAltitude", &mMaxAltitude);
    list->addField(this, PT_F32, "mNear", &mNear);
    list->addField(this, PT_F32, "mFar", &mFar);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addField(this, PT_BOOL, "mRefraction", &mRefraction);
    list->addMarker(PT_GROUP, "Refraction", 2);
    // Quality and type go through their setters, because a plain field write would leave targets
    // of the old size or kind in place.
    list->addAccessor(this, PT_U32, "mQuality", &propGetQuality, &propSetQuality, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mType", &propGetType, &propSetType, PF_ACCESSOR);
    list->addField(this, PT_F32, "mBlurDispersion", &mBlurDispersion);
    list->addField(this, PT_F32, "mRefractConst", &mRefractConst);
    list->addField(this, PT_F32, "mHeatHeight", &mHeatHeight);
    {
        KxPropertyNode n;
        n.initCustomAccessor(this, "mpHeatModel", "resource", kxPropFn(&propGetHeat), kxPropFn(&propSetHeat),
                             PF_ACCESSOR, nullptr, nullptr);
        list->addProperty(n);
    }
    list->addField(this, PT_VECTOR3, "mHeatModelScl", &mHeatModelScl);
    list->addField(this, PT_VECTOR3, "mHeatModelRot", &mHeatModelRot);
    list->addField(this, PT_VECTOR3, "mHeatModelPos", &mHeatModelPos);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addField(this, PT_BOOL, "mNoise", &mNoise);
    list->addMarker(PT_GROUP, "Noise parameter", 2);
    {
        KxPropertyNode n;
        n.initCustom(this, "mpNoiseTexture", "resource", &mpNoiseTexture, 0, 0);
        list->addProperty(n);
    }
    list->addField(this, PT_VECTOR3, "mNoiseOffset", &mNoiseOffset);
    list->addField(this, PT_VECTOR4, "mNoiseDir", &mNoiseDir);
    list->addField(this, PT_F32, "mNoiseSpeed", &mNoiseSpeed);
    list->addField(this, PT_F32, "mNoiseScale", &mNoiseScale);
    list->addField(this, PT_F32, "mBias", &mBias);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addField(this, PT_BOOL, "mDepthBlend", &mDepthBlend);
    list->addMarker(PT_GROUP, "Depth blend", 2);
    list->addField(this, PT_F32, "mDepth", &mDepth);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Debug", 2);
    list->addClassRef(this, "mpRefractionMap", &mpRefractionMap, 3);
    list->addClassRef(this, "mpHeatDepth", &mpHeatDepth, 3);
    list->addField(this, PT_VECTOR3, "mCurrentOffset", &mCurrentOffset, 3);
    list->addField(this, PT_BOOL, "mDebug", &mDebug, 2);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

// ---- targets ----

void uMirage::releaseTargets() {
    hazeRelease(mpRefractionMap);
    hazeRelease(mpRefractionDepth);
    hazeRelease(mpNearPlaneMap);
    hazeRelease(mpBlurTemp);
    hazeRelease(mpHeatDepth);
}

// Allocates without releasing, so releaseTargets has to run first. All maps get one size, which
// lets the passes share mpRefractionDepth. Quality 2 divides by 4: a 1280 by 720 back buffer gives
// 320 by 180.
void uMirage::createTargets() {
    const sRender* r = IRender();
    const size bb = r ? r->mBackBufferSize : size{1280, 720};
    const uint32_t div = mQuality == 1 ? 2 : mQuality == 2 ? 4 : 1;
    const uint32_t w = uint32_t(bb.width) / div, h = uint32_t(bb.height) / div;
    // A target of no size is not made; the passes then skip as for a failed creation.
    if (!w || !h) return;
    using nDraw::Buffer;
    using nDraw::Texture;
    mpRefractionMap = Texture::createEx(w, h, 1, 1, 39, Buffer::USAGE_RENDERTARGET, 2, nullptr, nullptr);
    mpRefractionDepth = Texture::createEx(w, h, 1, 1, 15, Buffer::USAGE_DEPTHSTENCIL, 2, nullptr, nullptr);
    mpNearPlaneMap = Texture::createEx(w, h, 1, 1, 39, Buffer::USAGE_RENDERTARGET, 0x10A002, nullptr, nullptr);
    if (mType == 2) mpBlurTemp = Texture::createEx(w, h, 1, 1, 39, Buffer::USAGE_RENDERTARGET, 2, nullptr, nullptr);
    if (mType == 3)
        mpHeatDepth = Texture::createEx(w, h, 1, 1, 39, Buffer::USAGE_RENDERTARGET, 0x10A002, nullptr, nullptr);
}

void uMirage::setType(uint32_t type) {
    if (type == mType) return;
    mType = type;
    // A type above 3 is stored while the present targets stay as they are. Type 0 releases them
    // and makes none.
    if (type > 3) return;
    releaseTargets();
    if (type) createTargets();
}

void uMirage::setQuality(uint32_t q) {
    if (q == mQuality) return;
    mQuality = q;
    // With type 0 there are no targets to rebuild; the stored quality takes effect when setType
    // next creates some.
    if (!mType) return;
    const uint32_t previous = mType;
    // Set to 0 so that setType sees a change; given the type already stored it would return at
    // once and create nothing.
    mType = 0;
    releaseTargets();
    setType(previous);
}

void uMirage::setHeatModel(rModel* model) {
    // The new reference is taken first, so setting the model already held cannot drop its last
    // reference.
    if (model) model->addRef();
    if (mpHeatModel) mpHeatModel->release();
    mpHeatModel = model;
}

uint32_t uMirage::sortPriority(float nearDistance) {
    // Not-a-number is replaced before the cast because clamp would let it through and converting
    // it to an integer is undefined.
    const float n = std::isnan(nearDistance) ? 0.0f : std::clamp(nearDistance, 0.0f, 32767.0f);
    // Nearer haze gets the higher priority: distance 0 gives 32767 * 4096 = 134213632, distance
    // 100 gives 133804032, and 32767 or more gives 0.
    return (32767u - uint32_t(n)) * 4096u;
}

matrix44 uMirage::heatModelMatrix() const { return waterfx::worldMatrix(mHeatModelPos, mHeatModelRot, mHeatModelScl); }

// ---- move ----

void uMirage::move() {
    if (!mNoise || !mpNoiseTexture) return;
    // A speed of zero, or one that is not a number, fails this test and uses the fixed offset.
    if (std::fabs(mNoiseSpeed) > 0.0f) {
        const float k = mNoiseSpeed * mDeltaTime;
        mCurrentOffset.x += mNoiseDir.x * k;
        mCurrentOffset.y += mNoiseDir.y * k;
        mCurrentOffset.z += mNoiseDir.z * k;
    } else {
        mCurrentOffset = mNoiseOffset;
    }
    mCurrentOffset.w = 0.0f;
    float* c = &mCurrentOffset.x;
    const float* fallback = &mNoiseOffset.x;
    for (int i = 0; i < 3; ++i) {
        // A scroll that is no longer finite starts again from the fixed offset.
        if (!std::isfinite(c[i])) c[i] = fallback[i];
        // Wraps by jumping to the opposite end, not by subtracting the range: 1.02 becomes -1 and
        // the excess is dropped. The fixed offset passes through here too, so a component of 1.5
        // also ends up as -1.
        if (c[i] > 1.0f) c[i] = -1.0f;
        else if (c[i] < -1.0f) c[i] = 1.0f;
    }
}

// ---- draw ----

void uMirage::drawHeatModel(cDraw* d) {
    // Needs a heat model; both callers test the pointer first.
    const matrix44 w = heatModelMatrix();
    // Three rows of four, transposed from the matrix: the translation in m[3] ends up as the last
    // element of each row.
    float rows[12];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) rows[4 * i + j] = w.m[j][i];
    hazeBlock(d, 319, rows, 12);
    d->setIndices(mpHeatModel->getIndexBuffer());
    d->setTopology(cDraw::TOPO_TRIANGLE_STRIP);
    d->selectDefault(1107, 1108);
    d->setTechnique(kHazeTechnique, 2);
    for (uint32_t i = 0; i < mpHeatModel->getPrimitiveCount(); ++i) {
        const ModelPrimitive* p = mpHeatModel->getPrimitive(i);
        // A primitive that does not pass the check against the model's buffers is left out, and
        // the others are still drawn.
        if (!waterfx::primitiveInBuffers(*mpHeatModel, *p)) continue;
        d->setStream(0, mpHeatModel->getVertexBuffer(), p->getVertexOffset(), p->getStride());
        d->setStreamFormat(0, p->getVertexFormat());
        d->beginDraw();
        d->addIndexedDraw(p->getIndexCount(), p->getStartIndex(), p->getBaseVertex(), d->itemWord());
        d->endDraw();
    }
}

void uMirage::drawHeatDepth(cDraw* d) {
    if (!mpHeatDepth || !mpHeatModel) return;
    // Taken before the target sets change below, because it scales the viewport that is bound now.
    const cDrawRect r = hazeViewport(d, mpHeatDepth);
    d->selectSceneTargets(0);
    d->setPass(d->getPass(), 1);
    d->beginTag(1, "Heat depth");
    d->selectSceneTargets(1);
    d->setPass(d->getPass(), 1);
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    // Uncovered pixels keep 1 in the red channel. The depth texture is borrowed from the
    // refraction pass, which clears it again before its own use.
    bindHazeTargets(d, mpHeatDepth, mpRefractionDepth, r, red);
    hazeStates(d, 389);
    drawHeatModel(d);
    d->endTag();
}

void uMirage::blurRefractionMap(cDraw* d) {
    if (!mpBlurTemp || !mpRefractionMap) return;
    const float W = float(mpRefractionMap->getWidth()), H = float(mpRefractionMap->getHeight());
    if (!(W > 0.0f) || !(H > 0.0f)) return;
    const cDrawRect& v = d->state().mTarget.mViewport;
    const float q[4] = {float(v.left) / W, float(v.top) / H, float(v.right) / W, float(v.bottom) / H};
    float w[5];
    waterfx::blurWeights(mBlurDispersion, w);
    if (auto* b = static_cast<uint32_t*>(d->writeBlock(600))) {
        // The number of taps, matching the five offsets and five weights written for each pass
        // below.
        b[0] = 5;
        d->sealBlock(600, 0xBC5C3000u, 4);
    }
    d->setStreamFormat(0, kHazeBlurLayout);
    d->setTopology(cDraw::TOPO_TRIANGLE_STRIP);
    d->setTechnique(kHazeScreenTechnique, 0);
    d->selectDefault(464, 326);
    uint32_t colour = 0x00FFFFFFu;
    float quad[4][5] = {{-1, 1, q[0], q[1], 0}, {-1, -1, q[0], q[3], 0}, {1, 1, q[2], q[1], 0}, {1, -1, q[2], q[3], 0}};
    // Copies the colour's bits into the float slot; an assignment would convert the integer to a
    // float value and change them.
    for (auto& row : quad) std::memcpy(&row[4], &colour, 4);
    // The blur is split by axis: the first pass goes from the refraction map into mpBlurTemp, the
    // second back again, so no pass reads the texture it writes and the result ends in
    // mpRefractionMap.
    for (int pass = 0; pass < 2; ++pass) {
        alignas(16) float block[68] = {};
        std::memcpy(block, q, 16);
        // Vectors 1 to 5 hold offsets of -2 to 2 texels and vectors 12 to 16 the weights, which
        // makes 17 vectors or 68 floats. On a 640 wide map the first offset is -2 / 640 =
        // -0.003125.
        for (int k = 0; k < 5; ++k) block[4 * (1 + k)] = float(k - 2) / (pass ? H : W), block[4 * (12 + k)] = w[k];
        hazeBlock(d, 463, block, 68, false);
        nDraw::Texture* target = pass ? mpRefractionMap : mpBlurTemp;
        d->setRenderTargets(target->getRenderTargetView(0), nullptr, 0, 0, 0);
        d->selectDefault(1063, pass ? hsel(0x0BE9C62F) : hsel(0xF83FF62E));
        bindTexture(d, 741, pass ? mpBlurTemp : mpRefractionMap);
        hazeQuad(d, quad);
    }
}

void uMirage::drawRefraction(cDraw* d) {
    if (!mpRefractionMap || !mpRefractionDepth || !mpNearPlaneMap) return;
    const cDrawRect r = hazeViewport(d, mpRefractionMap);
    d->selectSceneTargets(0);
    d->setPass(d->getPass(), 1);
    d->beginTag(0x800, "Mirage Section");
    d->selectSceneTargets(1);
    d->setPass(d->getPass(), 1);
    if (sScene* s = IScene()) s->applyFog(d, 1);
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    // The near plane map is filled first, since it is bound as a texture for the unit draw further
    // down.
    bindHazeTargets(d, mpNearPlaneMap, mpRefractionDepth, r, red);
    hazeStates(d, 389);
    d->setStreamFormat(0, kHazeLayout);
    d->setTopology(cDraw::TOPO_TRIANGLE_STRIP);
    d->selectDefault(1107, 1107);   // a quad in clip space, as the main pass's
    d->setTechnique(kHazeTechnique, 1);
    const float n = mNear;
    const float plane[4][5] = {{-1, 1, n, 0, 0}, {-1, -1, n, 0, 0}, {1, 1, n, 0, 0}, {1, -1, n, 0, 0}};
    hazeQuad(d, plane);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Taking the near plane map off as the target lets it be bound for reading below. The clear
    // also resets the depth the plane pass shared, and leaves white wherever no unit draws.
    bindHazeTargets(d, mpRefractionMap, mpRefractionDepth, r, white);
    d->selectDefault(1304, hsel(0xCE45A829));
    bindTexture(d, 870, mpNearPlaneMap);
    // The tag draws without a scene view: the heat sources' materials would
    // otherwise choose the scene's targets and the map would stay cleared.
    nDraw::Scene* scene = d->mpScene;
    d->mpScene = nullptr;
    if (sUnit* u = IUnit()) u->draw(d);
    // Put back before the next target set is selected, and before draw goes on to use the same
    // scene view.
    d->mpScene = scene;
    d->selectSceneTargets(21);
    d->setPass(d->getPass(), 1);
    // Runs after the units have drawn, because it reads the finished map and writes the blurred
    // result over it.
    if (mType == 2) blurRefractionMap(d);
    d->endTag();
}

void uMirage::drawDebugVolume(cDraw* d) {
    if (!mpHeatModel) return;
    d->selectSceneTargets(11);
    // Lies above every value sortPriority can return: 0x7FFFFFF is 134217727, against a maximum of
    // 134213632.
    d->setPass(d->getPass(), 0x7FFFFFFu);
    hazeStates(d, 388);
    drawHeatModel(d);
}

void uMirage::draw(cDraw* d) {
    // 0x800 is the value drawRefraction opens its tag with. Returning here keeps the haze from
    // starting its own passes again inside that nested unit draw.
    if (!d || (d->mGroupMask & 0x800) || !d->mpScene) return;
    nDraw::Texture* copy = d->mpScene->ensureCopyTexture(kHazeSet);
    if (!copy) return;
    // Does nothing unless both the heat depth map and a model exist; it does not depend on
    // mRefraction.
    drawHeatDepth(d);
    if (mRefraction && mType != 0) drawRefraction(d);
    d->selectSceneTargets(kHazeSet);
    // A copy the bound target cannot fill (another size or format) is refused by the device: no haze then.
    const cDraw::TargetState& t = d->state().mTarget;
    const nDraw::RenderTargetView* bound = t.mpColor[0];
    if (!bound || !bound->mpTexture || copy->getWidth() != t.mWidth || copy->getHeight() != t.mHeight ||
        copy->getGPUFormat() != bound->mpTexture->getGPUFormat())
        return;
    d->setPass(d->getPass(), sortPriority(mNear));
    // The quad reads the scene while writing to the same target, so it samples this copy, which
    // has to be taken before the quad is drawn.
    d->copyTargetToTextureFull(copy, 0, 0);
    hazeStates(d, 388);
    const float common[6] = {mNear, mFar, mMinAltitude, mMinThresholdAltitude, mMaxThresholdAltitude, mMaxAltitude};
    hazeBlock(d, 711, common, 6, false);
    bool refractionMap = false;
    // Each option is a pair of selections: a slot given its own number goes back to its default, a
    // handle's number picks the variant. Both branches have to select, or a choice left by an
    // earlier draw would remain.
    if (mRefraction) {
        const float b[2] = {mRefractConst, mHeatHeight};
        hazeBlock(d, 713, b, 2, false);
        d->selectDefault(2083, hsel(0x42AFC824));
        // The map can be missing even with refraction on, for instance with type 0, so its slot is
        // chosen separately and falls back to the default below.
        if (mpRefractionMap) d->selectDefault(2081, hsel(0xEA2D4822)), refractionMap = true;
    } else {
        d->selectDefault(2083, 2083);
    }
    if (!refractionMap) d->selectDefault(2081, 2081);
    if (mNoise && mpNoiseTexture) {
        const float b[5] = {mCurrentOffset.x, mCurrentOffset.y, mCurrentOffset.z, mNoiseScale, mBias};
        hazeBlock(d, 712, b, 5, false);
        bindTexture(d, 873, mpNoiseTexture->getTexture());
        d->selectDefault(2085, hsel(0x23CFC826));
    } else {
        d->selectDefault(2085, 2085);
    }
    if (mDepthBlend) {
        hazeBlock(d, 714, &mDepth, 1, false);
        d->selectDefault(2087, hsel(0x2A9C9828));
    } else {
        d->selectDefault(2087, 2087);
    }
    d->selectDefault(2079, mDebug ? hsel(0xB0C3E820) : 2079);
    nDraw::Texture* depth = mpRefractionDepth;
    // Type 3 reads the heat model's own depth map, the other types the depth left by the
    // refraction pass, which is null when no targets were made.
    if (mType == 3) {
        d->selectDefault(2090, 2090);
        depth = mpHeatDepth;
    } else {
        d->selectDefault(2090, hsel(0x6459282B));
    }
    bindTexture(d, 870, depth);
    bindTexture(d, 871, copy);
    if (mType != 0) bindTexture(d, 872, mpRefractionMap);
    d->setStreamFormat(0, kHazeLayout);
    d->setTopology(cDraw::TOPO_TRIANGLE_STRIP);
    // The quad is placed by its clip corners alone: slot 1107 at its own
    // default, whatever the unit drawn before left in it.
    d->selectDefault(1107, 1107);
    d->setTechnique(kHazeTechnique, 0);
    const float W = float(copy->getWidth()), H = float(copy->getHeight());
    const cDrawRect& v = d->state().mTarget.mViewport;
    // The viewport as a part of the copy: 0 to 640 on a 1280 wide copy gives 0 to 0.5. A copy of
    // no size gives 0 instead of a division by zero.
    const float x0 = W > 0.0f ? float(v.left) / W : 0.0f, x1 = W > 0.0f ? float(v.right) / W : 0.0f;
    const float y0 = H > 0.0f ? float(v.top) / H : 0.0f, y1 = H > 0.0f ? float(v.bottom) / H : 0.0f;
    const float n = mNear;
    // Strip order is top left, bottom left, top right, bottom right. Clip y = 1 goes with y0,
    // because texture rows count downwards, and mNear is passed as the third coordinate.
    const float quad[4][5] = {{-1, 1, n, x0, y0}, {-1, -1, n, x0, y1}, {1, 1, n, x1, y0}, {1, -1, n, x1, y1}};
    hazeQuad(d, quad);
    if (mDebug && mType == 3) drawDebugVolume(d);
}
