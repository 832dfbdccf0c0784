/*
 * Draws the blades of one rGrass resource, thinned by view distance and moved by wind. Each move()
 * turns the fade distances into shader constants and advances the wind, whose samples are written
 * into the clusters of the shared resource. draw() and drawPointMap() then each fill a DrawList on
 * the stack: collect() walks the cluster tree into it, commonSetup() writes the state common to
 * the settings, and drawClusters() issues the draws for one setting at a time. Both read the fade
 * values that move() left behind, and the unit must be listed with the grass system before either
 * draws. The point map is held by a counted pair of acquire and release calls that start(), sync()
 * and the destructor keep balanced.
 */
#include "engine/environment/uGrass.h"

#include "engine/app/sMain.h"
#include "engine/core/KxPropertyList.h"
#include "engine/environment/rGrass.h"
#include "engine/environment/sGrass.h"
#include "engine/environment/uWind.h"
#include "engine/render/cDraw.h"
#include "engine/render/rTexture.h"
#include "engine/scene/sScene.h"
#include "engine/scene/sShader2.h"

#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(uGrass, cUnit)

namespace {

constexpr float kTwoPi = 6.2831853f;
// Lower bound for a vector length before dividing by it; shorter vectors are left as they are.
constexpr float kEps = 1.1920929e-7f;
constexpr ShaderHandle kTechniqueHandle = shaderHandle("TGrass", grassobj::kTechnique);
constexpr ShaderHandle kCompressedFormat = shaderHandle("ILGrassCompressed", grassobj::kCompressedLayout);
constexpr ShaderHandle kPlainFormat = shaderHandle("ILGrassPlain", grassobj::kPlainLayout);

// Reads the unit's state, so the pointer must still refer to readable memory; null counts as not
// alive.
bool unitAlive(const cUnit* u) {
    return u && (u->getBeFlag() == cUnit::BE_NEW || u->getBeFlag() == cUnit::BE_ACTIVE);
}

// Takes the new reference before dropping the old one. Setting a slot to the object it already
// holds would otherwise release the last reference and then store a dead pointer.
template <class R>
void hold(R*& slot, R* next) {
    if (next) next->addRef();
    R* old = slot;
    slot = next;
    if (old) old->release();
}

uGrass* asGrass(void* o) { return static_cast<uGrass*>(o); }
KxObject* propGetGrass(void* o, uint32_t) { return asGrass(o)->getGrass(); }
// Null clears the slot, while an object of another class is ignored and the current grass stays.
void propSetGrass(void* o, KxObject* v, uint32_t) {
    if (!v) asGrass(o)->setGrass(nullptr);
    else if (auto* r = kxCast<rGrass>(v)) asGrass(o)->setGrass(r);
}
KxObject* propGetDetail(void* o, uint32_t) { return asGrass(o)->getDetailNormalMap(); }
void propSetDetail(void* o, KxObject* v, uint32_t) {
    if (!v) asGrass(o)->setDetailNormalMap(nullptr);
    else if (auto* t = kxCast<rTexture>(v)) asGrass(o)->setDetailNormalMap(t);
}
uint32_t propGetMode(void* o, uint32_t) { return asGrass(o)->getShaderMode(); }
void propSetMode(void* o, uint32_t v, uint32_t) { asGrass(o)->setShaderMode(v); }

float clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

nDraw::Texture* textureOf(const rTexture* t) { return t ? t->getTexture() : nullptr; }

// The option slot takes its own default (on) or the value object's.
void option(cDraw* d, uint32_t slot, uint32_t value) { d->selectDefault(slot, value); }

} // namespace

// Working state of one draw call. It lives on the caller's stack, so nothing view dependent is
// stored in the unit or the resource.
struct uGrass::DrawList {
    cDraw* mpDraw = nullptr;
    float mFadeBegin = 0.0f, mFadeEnd = 0.0f;
    float mVisible = 1.0f;
    bool mPopping = false;
    bool mGlobalWind = false;
    // Defaults for blades of 4 vertices and 6 indices. The batch sizes are whole blades that keep
    // the index count below 65536: 10922 * 6 = 65532 indices and 10922 * 4 = 43688 vertices. The
    // callers replace all five together for the 8 vertex shape, so they must stay consistent.
    uint32_t mVertsPerBlade = 4, mIndicesPerBlade = 6, mIndicesPerBatch = 65532, mVertsPerBatch = 43688,
             mBladesPerBatch = 10922;
    uint32_t mWindCount = 0;
    float mCam[3] = {0, 0, 0}, mDir[3] = {0, 0, 1};
    // Both start at zero, so the range always includes distance 0 even when every cluster is far
    // away.
    float mNearest = 0.0f, mFarthest = 0.0f;
    uint32_t mNodeNum = 0;
    const rGrass::cClusterTree::Node* mNodes[kMaxVisibleNodes];
    // Distances stay in the list, not in the shared clusters: views may
    // record the same grass on parallel draw jobs.
    float mDistance[kMaxVisibleNodes];
};

uGrass::uGrass(rGrass* grass) {
    mDrawMode = 1;
    const float t[8] = {0, 1, 1, 1, 1, 1, 1, 1}, v[8] = {0, 0, 1, 1, 1, 1, 1, 1};
    for (int i = 0; i < 8; ++i) mHorizontalReduction.t[i] = t[i], mHorizontalReduction.v[i] = v[i];
    hold(mpGrass, grass);
    // Without the grass system the unit stays unlisted and draws nothing.
    if (sGrass* g = IGrass()) {
        // mListed records that this call happened; the destructor and both draw methods depend on
        // it.
        g->addGrass(this);
        mListed = true;
    } else {
        grassLog("grass unit: no grass system");
    }
    // Goes through the setter so that the flags derived from the mode are filled in as well.
    setShaderMode(1);
}

// Leaves the grass system's list and gives back the point map before the resources are released,
// so the system does not list a unit whose grass is gone.
uGrass::~uGrass() {
    sGrass* g = IGrass();
    if (g && mListed) g->removeGrass(this);
    if (g && mPointMapHeld) g->releasePointMap();
    mPointMapHeld = false;
    hold<rGrass>(mpGrass, nullptr);
    hold<rTexture>(mpDetailNormalMap, nullptr);
}

void uGrass::setGrass(rGrass* grass) { hold(mpGrass, grass); }
void uGrass::setDetailNormalMap(rTexture* texture) { hold(mpDetailNormalMap, texture); }

// Derives the flags that the draw methods test. Modes 0 to 2 use the point map and technique pass
// 0, mode 3 goes without the map and uses pass 1. A mode above 3 is stored, but the flags keep the
// values of the previous mode. The point map itself is not acquired or released here; sync() does
// that later.
void uGrass::setShaderMode(uint32_t mode) {
    mShaderMode = mode;
    if (mode > 3) return;
    mPointMapUsed = mode != 3;
    mPointMapSet = mode <= 1;
    mModeZero = mode == 0;
    mModeSwitch = mode != 0;
    mMainPass = mode == 3 ? 1 : 0;
}

void uGrass::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Grass", 6);
    KxPropertyNode res;
    // The resources go through accessors because a plain field write would bypass the reference
    // counting in hold().
    res.initCustomAccessor(this, "mpGrass", "resource", kxPropFn(&propGetGrass), kxPropFn(&propSetGrass), PF_ACCESSOR,
                           nullptr, nullptr);
    list->addProperty(res);
    list->addField(this, PT_F32, "mVisiblePercent", &mVisiblePercent);
    list->addField(this, PT_BOOL, "mPoppingGrass", &mPoppingGrass);
    list->addField(this, PT_HERMITECURVE, "mHorizontalReduction", &mHorizontalReduction);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
    list->addMarker(PT_GROUP, "Fade", 6);
    list->addField(this, PT_F32, "mFadeBeginDistance", &mFadeBeginDistance);
    list->addField(this, PT_F32, "mFadeEndDistance", &mFadeEndDistance);
    list->addField(this, PT_F32, "mNearClipDistance", &mNearClipDistance);
    list->addField(this, PT_BOOL, "mForcedFade", &mForcedFade);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
    list->addMarker(PT_GROUP, "RenderOption", 6);
    // An accessor rather than a field, so that an edit also refreshes the flags in
    // setShaderMode().
    list->addAccessor(this, PT_U32, "mShaderMode", &propGetMode, &propSetMode, PF_ACCESSOR);
    list->addField(this, PT_U32, "mCurveMode", &mCurveMode);
    list->addField(this, PT_U32, "mPCFType", &mPCFType);
    list->addField(this, PT_BOOL, "mFixedBillboardEnable", &mFixedBillboardEnable);
    list->addField(this, PT_BOOL, "mBillboardSwingEnable", &mBillboardSwingEnable);
    list->addField(this, PT_F32, "mAlphaTestThreshold", &mAlphaTestThreshold);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
    list->addMarker(PT_GROUP, "Static Lighting", 6);
    list->addField(this, PT_F32, "AmbientOcclusionScale", &AmbientOcclusionScale);
    list->addField(this, PT_F32, "AmbientOcclusionOffset", &AmbientOcclusionOffset);
    list->addField(this, PT_F32, "LightMapScale", &LightMapScale);
    list->addField(this, PT_F32, "LightMapOffset", &LightMapOffset);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
    list->addMarker(PT_GROUP, "Dynamic Lighting", 6);
    list->addField(this, PT_U32, "mLightGroup", &mLightGroup);
    list->addField(this, PT_U32, "mMaxLightNum", &mMaxLightNum);
    list->addField(this, PT_BOOL, "mSH", &mSH);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
    list->addMarker(PT_GROUP, "GlobalWind", 6);
    list->addClassRef(this, "mpWind", &mpWind, 0x10);
    list->addField(this, PT_F32, "mPhase", &mPhase);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
    list->addMarker(PT_GROUP, "LocalWind", 6);
    list->addField(this, PT_U32, "mWindGroup", &mWindGroup);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
    list->addMarker(PT_GROUP, "Detail Normal", 6);
    KxPropertyNode det;
    det.initCustomAccessor(this, "mpDetailNormalMap", "resource", kxPropFn(&propGetDetail), kxPropFn(&propSetDetail),
                           PF_ACCESSOR, nullptr, nullptr);
    list->addProperty(det);
    list->addField(this, PT_F32, "mDetailNormalFactor", &mDetailNormalFactor);
    list->addField(this, PT_F32, "mDetailNormalWrap", &mDetailNormalWrap);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
}

// mPointMapHeld makes the acquire happen once, even if sync() has already done it.
void uGrass::start() {
    sGrass* g = IGrass();
    if (g && mPointMapUsed && !mPointMapHeld) {
        g->acquirePointMap();
        mPointMapHeld = true;
    }
}

// Brings the held state in line with the mode after setShaderMode() has changed it. When both
// flags agree there is nothing to do, so each acquire is matched by one release.
void uGrass::sync() {
    sGrass* g = IGrass();
    if (!g || mPointMapUsed == mPointMapHeld) return;
    if (mPointMapUsed) g->acquirePointMap();
    else g->releasePointMap();
    mPointMapHeld = mPointMapUsed;
}

// Does nothing while paused or without grass, which leaves the last fade and wind values in place
// for drawing.
void uGrass::move() {
    const sMain* m = IMain();
    if ((m && m->isPausedNow()) || !mpGrass) return;
    const sGrass* g = IGrass();
    float b = mFadeBeginDistance, e = mFadeEndDistance;
    // The system's forced distances replace the unit's own, unless the unit forces its own fade.
    if (g && g->mForcedFade && !mForcedFade) b = g->mFadeBeginDistance, e = g->mFadeEndDistance;
    if (e - b > 0.0f) {
        // Offset and slope of a line over distance that falls from 1.5 at the begin distance to
        // 0.5 at the end. With 1000 and 3000 they are 3000 / 2000 + 0.5 = 2.0 and -0.0005, so
        // distance 2000 gives 1.0.
        mFade[0] = e / (e - b) + 0.5f;
        mFade[1] = -1.0f / (e - b);
    } else {
        // Equal (or crossed) distances: a step at the end distance.
        constexpr float kStep = 1000.0f;
        mFade[0] = e * kStep + 0.5f;
        mFade[1] = -kStep;
    }
    // The plain distances are kept too: the draw methods cull and thin with them on the CPU.
    mFade[2] = b, mFade[3] = e;
    if (!mpWind) return;
    // The wind unit is held without a reference, so the pointer is dropped as soon as the unit is
    // no longer new or active.
    if (!unitAlive(mpWind)) {
        mpWind = nullptr;
        return;
    }
    // Zero without a main system or a positive rate, so the wind stands still instead of dividing
    // by zero.
    const float step = (m && m->mFps > 0.0f) ? m->mDeltaTime / m->mFps : 0.0f;
    mWindTime += step;
    mWindPhase = std::fmod(mWindPhase + mPhase * step, kTwoPi);
    // fmod keeps the sign of its first argument, so a negative mPhase needs this to bring the
    // result back to the range from 0 to two pi.
    if (mWindPhase < 0.0f) mWindPhase += kTwoPi;
    if (mWindTime > 1.0f) {
        // Past 1 the clusters get a new sample. A time of 1.3 restarts at 0, while 2.6 becomes
        // 1.0, so after a long step the following moves sample again until the backlog is used up.
        mWindTime = mWindTime < 2.0f ? 0.0f : std::floor(mWindTime) - 1.0f;
        sampleWind(mpWind);
    }
    mShaderWindPhase = mWindPhase;
    // Sine ease of the wind time: 0 at time 0, 0.5 at 0.5 and 1 at 1, with a flat slope at both
    // ends so the change between samples has no kink.
    mShaderWindBlend = (std::sin((mWindTime - 0.5f) * 3.14159265f) + 1.0f) * 0.5f;
    // The settings belong to the resource, so units sharing one grass write the same phase and
    // blend fields.
    for (uint32_t i = 0; i < rGrass::kSettings; ++i) mpGrass->getSetting(i).setWind(mShaderWindPhase, mShaderWindBlend);
}

// The clusters' wind blocks are the resource's: units sharing it on
// parallel move lines sample under the grass system's lock.
void uGrass::sampleWind(uWind* wind) {
    cSystemLock l(IGrass());
    for (uint32_t i = 0; i < mpGrass->getClusterNum(); ++i) {
        rGrass::cCluster* c = mpGrass->getCluster(i);
        // Each cluster has two blocks of 8 vectors. The current one is read, the selector flips,
        // and the other is filled, so the previous block stays intact.
        const vector4* P = c->mParams[c->mSelector & 1];
        c->mSelector ^= 1;
        vector4* N = c->mParams[c->mSelector & 1];
        const vector4& o = c->mDequantizationCoordOffset;
        const vector4& s = c->mDequantizationCoordScale;
        // Offset is the centre and scale the half extent of the cluster, which gives its four
        // corners in x and z. The x sign changes fastest.
        const float cx[4] = {o.x - s.x, o.x + s.x, o.x - s.x, o.x + s.x};
        const float cz[4] = {o.z - s.z, o.z - s.z, o.z + s.z, o.z + s.z};
        for (int k = 0; k < 4; ++k) {
            // The old target winds become the new start values. Since the blend drops from 1 to 0
            // at the same moment, the interpolated wind continues without a jump.
            N[k] = P[4 + k];
            const vector3 w = wind->getWind({cx[k], 0.0f, cz[k], 0.0f});
            N[4 + k] = {w.x, w.y, w.z, 0.0f};
        }
    }
}

// Walks the tree depth first with its own stack instead of recursion. A node that fails a test
// drops its whole subtree; a node with cluster data is a leaf and goes into the list.
void uGrass::collect(DrawList& list) const {
    const rGrass::cClusterTree::Node* stack[kStackDepth];
    uint32_t top = 0;
    stack[top++] = mpGrass->getTree().getRoot();
    cDraw* d = list.mpDraw;
    while (top) {
        const rGrass::cClusterTree::Node* n = stack[--top];
        if (!n || !n->mpBox) continue;
        const aabb& b = n->mpBox->mAABB;
        const float box[8] = {b.minpos.x, b.minpos.y, b.minpos.z, 0.0f, b.maxpos.x, b.maxpos.y, b.maxpos.z, 0.0f};
        const float cx = (box[0] + box[4]) * 0.5f, cy = (box[1] + box[5]) * 0.5f, cz = (box[2] + box[6]) * 0.5f;
        const float hx = box[4] - cx, hy = box[5] - cy, hz = box[6] - cz;
        const float dx = cx - list.mCam[0], dy = cy - list.mCam[1], dz = cz - list.mCam[2];
        // Distance to the near side of the sphere around the box, negative when the camera is
        // inside it. It never exceeds the distance to anything in the box, so a partly visible
        // node is not culled too early.
        const float dist = std::sqrt(dx * dx + dy * dy + dz * dz) - std::sqrt(hx * hx + hy * hy + hz * hz);
        // Written as a negated comparison so that a NaN distance is rejected too. The cheap
        // distance test comes before the frustum and occlusion queries.
        if (!(list.mFadeEnd > dist) || !d->isAABBInFrustum(box) || d->isAABBOccluded(box)) continue;
        const rGrass::cCluster* c = n->mpBox->mpData;
        if (!c) {
            // Beyond the stack's depth nothing more is added.
            if (n->mpFirst && top < kStackDepth) stack[top++] = n->mpFirst;
            if (n->mpSecond && top < kStackDepth) stack[top++] = n->mpSecond;
            continue;
        }
        const vector4& o = c->mDequantizationCoordOffset;
        const vector4& s = c->mDequantizationCoordScale;
        const float ox = o.x - list.mCam[0], oz = o.z - list.mCam[2];
        // Fade and sort distance, measured on the ground plane and without height. A centre 50
        // away with half extents 3 and 4 gives 50 - 5 = 45; it is negative when the camera is
        // above the cluster.
        const float cd = std::sqrt(oz * oz + ox * ox) - std::sqrt(s.x * s.x + s.z * s.z);
        // A full list drops further clusters. The check precedes the range update, so mNearest and
        // mFarthest cover the stored entries and no others.
        if (list.mNodeNum >= kMaxVisibleNodes) continue;
        list.mNearest = std::fmin(list.mNearest, cd);
        list.mFarthest = std::fmax(list.mFarthest, cd);
        list.mDistance[list.mNodeNum] = cd;
        list.mNodes[list.mNodeNum++] = n;
    }
}

// Draws one setting's share of every collected cluster. Pass 2 is the point map, with one point
// per blade; passes 0 and 1 draw indexed triangles. Local lights are set for pass 0 alone.
void uGrass::drawClusters(DrawList& list, uint32_t setting, uint32_t pass) {
    cDraw* d = list.mpDraw;
    rGrass::cSetting& st = mpGrass->getSetting(setting);
    const bool pointMap = pass == 2;
    // The curve is read at 0 when looking straight up or down and at 1 when looking level. The
    // point map ignores the result, so its blade count does not change with the camera's pitch.
    const float r = mHorizontalReduction.evaluate(1.0f - std::fabs(list.mDir[1]));
    // From the file: kept inside the cluster.
    const float begin = clamp(st.mBegin, 0.0f, 1.0f);
    // Limited by what is left after begin, so start plus count cannot run past the cluster's
    // blades.
    const float width = clamp(st.mWidth, 0.0f, 1.0f - begin);
    const float range = list.mFadeEnd - list.mFadeBegin;
    const float spread = list.mFarthest - list.mNearest;
    // Key ranges per setting. The distance adds at most 128 and the settings are at least 256
    // apart, so their keys do not overlap.
    const uint32_t base = pointMap ? 12288 + 4096 * setting : 1001 + 256 * setting;
    sScene* scene = IScene();
    sGrass* g = IGrass();
    const uint32_t savedPass = d->getPass();
    for (uint32_t i = 0; i < list.mNodeNum; ++i) {
        const rGrass::cClusterTree::Node* n = list.mNodes[i];
        const rGrass::cCluster* c = n->mpBox->mpData;
        const float dist = list.mDistance[i];
        float f = list.mVisible;
        if (list.mPopping) {
            const float keep = pointMap ? 1.0f : 1.0f - r;
            // Equal fade distances: a step at the end distance.
            const float t = range > 0.0f ? (dist - list.mFadeBegin) / range : (dist < list.mFadeEnd ? 0.0f : 1.0f);
            // With popping, blades are removed by distance instead of drawing a fixed share. For
            // fade 1000 to 3000, distance 2000, full visibility and a reduction of 0.2, t is 0.5
            // and f is 0.5 * 0.8 = 0.4.
            f = clamp((1.0f - t) * list.mVisible * keep, 0.0f, list.mVisible);
        }
        if (!(f > 0.0f)) continue;
        const uint32_t blades = c->mVertexCount / list.mVertsPerBlade;
        // First vertex of the setting, rounded down to a whole blade. With 1000 blades, begin 0.25
        // and 4 vertices each it is 250 * 4 = 1000.
        const uint32_t start = uint32_t(std::floor(float(blades) * begin)) * list.mVertsPerBlade;
        uint32_t total;
        // A count of blades for points, but of indices for triangles. 1000 blades at width 0.5 and
        // f 0.4 give 200 points, or 200 * 6 = 1200 indices. The floor comes before the
        // multiplication so that no blade is cut in half.
        if (pointMap) total = uint32_t(std::floor(f * float(blades) * width));
        else total = uint32_t(std::floor(float(c->mIndexCount / list.mIndicesPerBlade) * f * width)) * list.mIndicesPerBlade;
        if (!total) continue;
        // Nearer clusters get smaller keys. In setting 1 with a range of 0 to 100, distance 50
        // gives 64 + 1257 = 1321. Without any spread the base is used, which avoids a division by
        // zero.
        const uint32_t key = spread > 0.0f ? uint32_t(128.0f * (dist - list.mNearest) / spread + float(base)) : base;
        const aabb& box = n->mpBox->mAABB;
        if (auto* b = static_cast<float*>(d->writeBlock(grassobj::kClusterBlock))) {
            std::memcpy(b, &c->mDequantizationCoordScale, 16);
            std::memcpy(b + 4, &c->mDequantizationCoordOffset, 16);
        }
        if (pointMap) {
            const float fb[8] = {box.minpos.x, box.minpos.y, box.minpos.z, 0, box.maxpos.x, box.maxpos.y, box.maxpos.z, 0};
            // The list was collected before the shadow group was applied, so the box is tested
            // again for the group being drawn.
            if (!d->isAABBInFrustum(fb)) continue;
        } else {
            // 128 bytes are the 8 vectors filled by sampleWind(): four corner winds to blend from
            // and four to blend to.
            if (list.mGlobalWind)
                if (auto* b = static_cast<float*>(d->writeBlock(grassobj::kWindBlock))) std::memcpy(b, c->getParams(), 128);
            if (g) g->setupMarks(d, box);
            if (scene) {
                if (pass == 0) {
                    const float cx = (box.minpos.x + box.maxpos.x) * 0.5f, cy = (box.minpos.y + box.maxpos.y) * 0.5f,
                                cz = (box.minpos.z + box.maxpos.z) * 0.5f;
                    const float hx = box.maxpos.x - cx, hy = box.maxpos.y - cy, hz = box.maxpos.z - cz;
                    const sphere s{{cx, cy, cz}, std::sqrt(hx * hx + hy * hy + hz * hz)};
                    // Chooses lights by the cluster's own bounding sphere, narrower than the
                    // whole-grass sphere used in draw().
                    scene->setupLocalLights(d, mLightGroup, mMaxLightNum, s);
                }
                scene->setupGrassWinds(d, list.mWindCount, box, 0xFF, pass == 0 ? mWindGroup : 1, 1.0f, 1.0f, 1.0f);
            }
        }
        d->setPass(savedPass, key);
        d->beginDraw();
        c->draw(d, total, pointMap ? list.mBladesPerBatch : list.mIndicesPerBatch, start, list.mVertsPerBatch);
        d->endDraw();
    }
    // Puts back the caller's pass, since the loop has attached a sort key for each cluster.
    d->setPass(savedPass);
}

// Writes the state that does not depend on the setting. For triangles it copies mPointMapMatrix,
// so any rebuild of that matrix has to come first.
void uGrass::commonSetup(cDraw* d, bool pointMap) {
    const sGrass* g = IGrass();
    if (g) d->setIndices(pointMap ? g->getPointList(mpGrass->mShapeType) : g->getTriangleList(mpGrass->mShapeType));
    d->setStream(0, mpGrass->getVertices(), 0, mpGrass->mVertexStride);
    d->setStreamFormat(0, mpGrass->mUseComp ? kCompressedFormat : kPlainFormat);
    d->setTopology(pointMap ? cDraw::TOPO_POINTS : cDraw::TOPO_TRIANGLES);
    if (auto* b = static_cast<float*>(d->writeBlock(grassobj::kFadeBlock))) {
        // The near clip distance is zeroed for the point map.
        const float v[12] = {AmbientOcclusionScale, AmbientOcclusionOffset, LightMapScale, LightMapOffset, mFade[0],
                             mFade[1], mFade[2], mFade[3], pointMap ? 0.0f : mNearClipDistance, 0, 0, 0};
        std::memcpy(b, v, sizeof v);
    }
    if (!pointMap && g)
        if (auto* b = static_cast<float*>(d->writeBlock(grassobj::kPointMapBlock))) {
            b[0] = g->mPointMapConstant, b[1] = g->mPointMapOffset.x, b[2] = g->mPointMapOffset.y, b[3] = 0.0f;
            std::memcpy(b + 4, &g->mPointMapScale, 16);
            std::memcpy(b + 8, mPointMapMatrix, 64);
        }
    const bool blades = mpGrass->mShapeType == 1;
    option(d, grassobj::kFormOption, blades ? grassobj::kFormOption + 1 : grassobj::kFormOption);
    option(d, grassobj::kModeOption,
           !mModeSwitch ? grassobj::kModeOption : (blades ? grassobj::kModeOption + 2 : grassobj::kModeOption + 1));
    option(d, grassobj::kCompressedOption, mpGrass->mUseComp ? grassobj::kCompressedOption + 1 : grassobj::kCompressedOption);
    option(d, grassobj::kFixedOption, mFixedBillboardEnable ? grassobj::kFixedOption + 1 : grassobj::kFixedOption);
    // Swing gives way to the fixed billboard when both are enabled.
    const bool swing = mBillboardSwingEnable && !mFixedBillboardEnable;
    option(d, grassobj::kSwingOption, swing ? grassobj::kSwingOption + 1 : grassobj::kSwingOption);
    const bool wind = mpWind && !pointMap;
    option(d, grassobj::kGlobalWindOption, wind ? grassobj::kGlobalWindOption + 1 : grassobj::kGlobalWindOption);
    option(d, grassobj::kConstantOption, grassobj::kConstantOption);
}

// Fills the blade geometry of one setting. Shape type 1 copies four prepared tables of 64 floats
// each; other types build one quad whose corners carry the bottom or top weight in w.
void uGrass::shapeBlock(cDraw* d, uint32_t setting) {
    rGrass::cSetting& st = mpGrass->getSetting(setting);
    auto* b = static_cast<float*>(d->writeBlock(grassobj::kShapeBlock));
    if (!b) return;
    if (mpGrass->mShapeType == 1) {
        std::memcpy(b, st.mPositions, 256);
        std::memcpy(b + 64, st.mNormals, 256);
        std::memcpy(b + 128, st.mSides, 256);
        std::memcpy(b + 192, st.mTexCoords, 256);
        return;
    }
    // Scale is half the width, and the height is aspect times the full width: scale 5 and aspect 2
    // give a quad 10 wide and 20 high.
    const float w = st.mScale, l = 2.0f * st.mAspect * st.mScale, a = st.mWeightAt0, bb = st.mWeightAt1;
    float c[4][4];
    if (mFixedBillboardEnable) {
        const float q[4][4] = {{-w, 0, 0, a}, {w, 0, 0, a}, {-w, l, 0, bb}, {w, l, 0, bb}};
        std::memcpy(c, q, sizeof q);
    } else {
        // The inner clamp keeps rounding errors out of asin's invalid range. The outer one stops
        // the tilt at 1.2 radians, about 69 degrees, so a steep view does not see the quad fully
        // edge on.
        const float t = clamp(-std::asin(clamp(d->getCameraDirection()[1], -1.0f, 1.0f)), -1.2f, 1.2f);
        const float* iv = d->getInvViewMatrix();
        const float right[3] = {iv[0], iv[1], iv[2]};
        const float up[3] = {std::cos(t) * iv[4] + std::sin(t) * iv[8], std::cos(t) * iv[5] + std::sin(t) * iv[9],
                             std::cos(t) * iv[6] + std::sin(t) * iv[10]};
        for (int k = 0; k < 3; ++k) {
            c[0][k] = -w * right[k];
            c[1][k] = w * right[k];
            c[2][k] = -w * right[k] + l * up[k];
            c[3][k] = w * right[k] + l * up[k];
        }
        c[0][3] = c[1][3] = a, c[2][3] = c[3][3] = bb;
    }
    // Unit vector along the bottom edge. At zero scale the edge has no length and stays zero.
    float e[3] = {c[0][0] - c[1][0], c[0][1] - c[1][1], c[0][2] - c[1][2]};
    const float el = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    if (el >= kEps) e[0] /= el, e[1] /= el, e[2] /= el;
    b[0] = e[0], b[1] = e[1], b[2] = e[2], b[3] = 0.0f;
    std::memcpy(b + 4, c, sizeof c);
}

// Builds the matrix that leads from world space into the point map. The translation comes first in
// the product, so positions move along the view direction by the margin before view and projection
// apply. Without a grass system the margin is 0.
void uGrass::rebuildPointMapMatrix(cDraw* d) {
    const sGrass* g = IGrass();
    const float* dir = d->getCameraDirection();
    float n[3] = {dir[0], dir[1], dir[2]};
    const float nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (nl >= kEps) n[0] /= nl, n[1] /= nl, n[2] /= nl;
    const float margin = g ? g->mLightMaskMargine : 0.0f;
    matrix44 T = kIdentityMatrix;
    T.m[3][0] = n[0] * margin, T.m[3][1] = n[1] * margin, T.m[3][2] = n[2] * margin;
    matrix44 V, P;
    std::memcpy(&V, d->getViewMatrix(), 64);
    std::memcpy(&P, d->getProjectionMatrix(), 64);
    const matrix44 M = T * V * P;
    std::memcpy(mPointMapMatrix, &M, 64);
}

void uGrass::draw(cDraw* d) {
    if (!d || !mListed || !mpGrass || !mpGrass->getTree().getRoot()) return;
    // The draw's group must be among those the unit takes part in, and the overlap decides which
    // branch below runs.
    const uint32_t bits = d->mGroupMask & mDrawMode;
    if (!bits) return;
    sGrass* g = IGrass();
    sScene* scene = IScene();
    DrawList list;
    list.mpDraw = d;
    list.mFadeBegin = mFade[2], list.mFadeEnd = mFade[3];
    list.mVisible = mVisiblePercent;
    list.mPopping = mPoppingGrass;
    list.mGlobalWind = mpWind != nullptr;
    if (mpGrass->mShapeType == 1) {
        list.mVertsPerBlade = 8, list.mIndicesPerBlade = 18, list.mIndicesPerBatch = 65520, list.mVertsPerBatch = 29120;
        list.mBladesPerBatch = 3640;
    }
    // One bit per view, with the view number wrapped to 32; a set bit allows 8 local winds, a
    // clear one none.
    list.mWindCount = g && (g->mWindMask >> (d->mView & 31) & 1) ? 8 : 0;
    const float* cp = d->getCameraPosition();
    const float* cd = d->getCameraDirection();
    for (int k = 0; k < 3; ++k) list.mCam[k] = cp[k], list.mDir[k] = cd[k];
    const float dl = std::sqrt(cd[0] * cd[0] + cd[1] * cd[1] + cd[2] * cd[2]);
    // drawClusters() takes 1 - |y| of this direction, which stays within 0 to 1 for a unit vector.
    if (dl >= kEps)
        for (float& v : list.mDir) v /= dl;
    collect(list);
    const uint32_t passBit = d->mGroupMask;
    if (bits & (0x1 | 0x2 | 0x10)) {
        // Must run before commonSetup(), which copies the matrix into its constant block.
        if ((bits & 0x1) && mPointMapUsed) rebuildPointMapMatrix(d);
        d->setTechnique(kTechniqueHandle, mMainPass);
        commonSetup(d, false);
        // Shadows are received in draws without bits 0x2 and 0x10, and by units whose draw mode
        // includes one of the two shadow groups.
        const bool receives = !(passBit & (0x2 | 0x10)) && (mDrawMode & (0x4 | 0x100));
        for (uint32_t k = 0; k < 3; ++k)
            option(d, grassobj::kShadingOption + k, mPointMapSet ? grassobj::kShadingOption + k : grassobj::kShadingOption + 3 + k);
        option(d, grassobj::kFurtherOption, mShaderMode == 2 ? grassobj::kFurtherOption + 1 : grassobj::kFurtherOption);
        for (uint32_t k = 0; k < 2; ++k)
            option(d, grassobj::kModeZeroOption + k, mModeZero ? grassobj::kModeZeroOption + 2 + k : grassobj::kModeZeroOption + k);
        if (receives && mPointMapUsed) {
            option(d, grassobj::kShadowSourceOption, grassobj::kShadowSourceOption + 1);
            bindTexture(d, grassobj::kShadowSlot, g ? g->mpTarget : nullptr);
        } else if (receives) {
            option(d, grassobj::kShadowSourceOption, grassobj::kShadowSourceOption + 2);
        } else {
            option(d, grassobj::kShadowSourceOption, grassobj::kShadowSourceOption);
            bindTexture(d, grassobj::kShadowSlot, nullptr);
        }
        // The threshold is scaled to 0 to 255 and truncated: 0.5 becomes 127.
        d->setAlphaTest(true, 7, uint32_t(mAlphaTestThreshold * 255.0f));
        if (scene) {
            const aabb& rb = mpGrass->getTree().getRoot()->mpBox->mAABB;
            const float cx = (rb.minpos.x + rb.maxpos.x) * 0.5f, cy = (rb.minpos.y + rb.maxpos.y) * 0.5f,
                        cz = (rb.minpos.z + rb.maxpos.z) * 0.5f;
            const float hx = rb.maxpos.x - cx, hy = rb.maxpos.y - cy, hz = rb.maxpos.z - cz;
            const sphere s{{cx, cy, cz}, std::sqrt(hx * hx + hy * hy + hz * hz)};
            scene->setupAmbientLight(d, mLightGroup, mSH ? 3 : 0, s);
            scene->applyFog(d, 1);
            scene->setupLocalLights(d, mLightGroup, mMaxLightNum, s);
        }
        for (uint32_t i = 0; i < rGrass::kSettings; ++i) {
            rGrass::cSetting& st = mpGrass->getSetting(i);
            if (st.mRatio == 0.0f) continue;
            d->selectSceneTargets(12);
            bindTexture(d, grassobj::kAlbedoSlot, textureOf(st.mpAlbedoMap));
            bindTexture(d, grassobj::kMaskSlot, textureOf(st.mpMaskMap));
            option(d, grassobj::kMaskOption, st.mpMaskMap ? grassobj::kMaskOption + 1 : grassobj::kMaskOption);
            if (mShaderMode == 2 || mShaderMode == 3) bindTexture(d, grassobj::kNormalSlot, textureOf(st.mpNormalMap));
            bindTexture(d, grassobj::kDetailSlot, textureOf(mpDetailNormalMap));
            shapeBlock(d, i);
            if (auto* b = static_cast<float*>(d->writeBlock(grassobj::kMaterialBlock))) {
                b[0] = st.mTranslucent, b[1] = mDetailNormalFactor, b[2] = mDetailNormalWrap, b[3] = st.mSpecularPower;
                std::memcpy(b + 4, &st.mColorOneF, 16);
                std::memcpy(b + 8, &st.mColorDiff, 16);
            }
            if (auto* b = static_cast<float*>(d->writeBlock(grassobj::kActionBlock))) st.getAction(b);
            drawClusters(list, i, 0);
        }
        // Returns these slots to their defaults, so the last setting's mask and the mode's shading
        // choice do not stay selected for later draws.
        option(d, grassobj::kMaskOption, grassobj::kMaskOption);
        option(d, grassobj::kShadingOption + 2, grassobj::kShadingOption + 2);
        return;
    }
    // Units using the point map skip this branch; drawPointMap() handles both of their shadow
    // groups.
    if ((bits & (0x4 | 0x100)) && !mPointMapUsed) {
        commonSetup(d, false);
        d->setAlphaTest(true, 7, uint32_t(mAlphaTestThreshold * 255.0f));
        d->setTechnique(kTechniqueHandle, (passBit & 0x4) ? 2 : 3);
        for (uint32_t i = 0; i < rGrass::kSettings; ++i) {
            rGrass::cSetting& st = mpGrass->getSetting(i);
            if (st.mRatio == 0.0f) continue;
            d->selectSceneTargets(6);
            bindTexture(d, grassobj::kAlbedoSlot, textureOf(st.mpAlbedoMap));
            shapeBlock(d, i);
            if (auto* b = static_cast<float*>(d->writeBlock(grassobj::kActionBlock))) st.getAction(b);
            drawClusters(list, i, 1);
        }
    }
}

// Draws the blades as points for the shadow groups. It does not look at the draw's group mask, and
// it leaves mGlobalWind off, so no cluster wind block is written.
void uGrass::drawPointMap(cDraw* d) {
    if (!d || !mListed || !mpGrass || !mpGrass->getTree().getRoot()) return;
    DrawList list;
    list.mpDraw = d;
    list.mFadeBegin = mFade[2], list.mFadeEnd = mFade[3];
    list.mVisible = mVisiblePercent;
    list.mPopping = mPoppingGrass;
    if (mpGrass->mShapeType == 1) {
        list.mVertsPerBlade = 8, list.mIndicesPerBlade = 18, list.mIndicesPerBatch = 65520, list.mVertsPerBatch = 29120;
        list.mBladesPerBatch = 3640;
    }
    list.mWindCount = 8;
    const float* cp = d->getCameraPosition();
    const float* cd = d->getCameraDirection();
    // The direction is not normalized here, because the value derived from it is not used for the
    // point map.
    for (int k = 0; k < 3; ++k) list.mCam[k] = cp[k], list.mDir[k] = cd[k];
    collect(list);
    commonSetup(d, true);
    if (mPCFType >= 1 && mPCFType <= 5) option(d, grassobj::kFilterOption, grassobj::kFilterOption + mPCFType);
    sScene* scene = IScene();
    for (uint32_t group = 0; group < 2; ++group) {
        // Group 0 needs bit 0x4 of the draw mode and group 1 bit 0x100. A unit with both is drawn
        // twice from the one collected list.
        if (!(mDrawMode & (group ? 0x100u : 0x4u))) continue;
        if (scene) scene->applyShadowGroup(d, group);
        d->setTechnique(kTechniqueHandle, group ? 6 : 5);
        for (uint32_t i = 0; i < rGrass::kSettings; ++i) {
            rGrass::cSetting& st = mpGrass->getSetting(i);
            if (!st.mpAlbedoMap || st.mRatio == 0.0f) continue;
            drawClusters(list, i, 2);
        }
    }
}
