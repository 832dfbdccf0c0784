/*
 * Draws a painted grass field by picking the cells in view, cutting each cell's blade range by
 * setting and distance, and issuing indexed batches for the main, shadow and point map passes.
 * move() prepares what the draws read: fade terms, colour blocks and generated blade sets. In
 * online mode a draw only claims a cache entry for a block it needs; a later move() fills the set,
 * and the block appears once the set is complete and settled. move() and the collecting draws
 * share the cache under mDrawLock. draw() stays idle until a field's move() has answered the grass
 * system's reset request.
 */
#include "engine/environment/uGrass2.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/environment/rGrass.h"
#include "engine/environment/rGrass2Setting.h"
#include "engine/environment/sGrass.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "engine/render/rTexture.h"
#include "engine/scene/sScene.h"
#include "engine/scene/sShader2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(uGrass2, cUnit)

namespace {

// Single-precision epsilon, the smallest ratio, fade or length still counted as nonzero. Tests of
// the form !(x >= kEps2) reject NaN as well as small values.
constexpr float kEps2 = 1.1920929e-7f;
constexpr ShaderHandle kTechnique2 = shaderHandle("TGrass2", grass2obj::kTechnique);
constexpr ShaderHandle kLayout2 = shaderHandle("ILGrass2", grass2obj::kLayout);

// Colour blocks are allocated and freed through this one heap, so both sides must keep using it.
KxAllocator* grass2Heap() { return uGrass2::DTI.getAllocator(); }

uGrass2* asGrass2(void* o) { return static_cast<uGrass2*>(o); }
KxObject* propGetGrass2(void* o, uint32_t) { return asGrass2(o)->getGrass(); }
// Null clears the resource, while an object of another class is ignored and leaves the current one
// in place.
void propSetGrass2(void* o, KxObject* v, uint32_t) {
    if (!v) asGrass2(o)->setGrass(nullptr);
    else if (auto* r = kxCast<rGrass2>(v)) asGrass2(o)->setGrass(r);
}

// Box distance from the eye: the centre's distance less the box's reach
// along that direction; 0 with the eye at the centre.
float g2BoxDistance(const float mn[3], const float mx[3], const vector3& offset, const float* eye) {
    float v[3], h[3];
    const float off[3] = {offset.x, offset.y, offset.z};
    for (int k = 0; k < 3; ++k) {
        const float c = (mn[k] + mx[k]) * 0.5f;
        h[k] = mx[k] - c;
        v[k] = off[k] + c - eye[k];
    }
    // With half extents of 10 and the eye 30 and 40 away on two axes, d is 50, the reach is 0.6 *
    // 10 + 0.8 * 10 = 14 and the result 36. This never exceeds the true distance, about 36.06
    // here. It goes negative with the eye inside the box, so callers must accept values below
    // zero.
    const float d = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(d > 0.0f)) return 0.0f;
    return d - (std::fabs(v[0] / d) * h[0] + std::fabs(v[1] / d) * h[1] + std::fabs(v[2] / d) * h[2]);
}

void g2OffsetBox(float out[8], const float mn[3], const float mx[3], const vector3& o, float grow = 0.0f) {
    out[0] = mn[0] + o.x - grow, out[1] = mn[1] + o.y - grow, out[2] = mn[2] + o.z - grow, out[3] = 0.0f;
    out[4] = mx[0] + o.x + grow, out[5] = mx[1] + o.y + grow, out[6] = mx[2] + o.z + grow, out[7] = 0.0f;
}

// The sphere passes through the box corners: half extents 3, 4 and 12 give a radius of 13.
sphere g2Sphere(const float box[8]) {
    const float hx = (box[4] - box[0]) * 0.5f, hy = (box[5] - box[1]) * 0.5f, hz = (box[6] - box[2]) * 0.5f;
    const sphere s{{box[0] + hx, box[1] + hy, box[2] + hz}, std::sqrt(hx * hx + hy * hy + hz * hz)};
    return s;
}

nDraw::Texture* textureOf2(const rTexture* t) { return t ? t->getTexture() : nullptr; }

// The slots of one sub-setting in a cell's channel range: first and count,
// kept inside the range and the blades the set holds.
void subRange(const rGrass2::Cell& cell, uint32_t channel, const rGrass::cSetting& st, float fraction,
              uint32_t blades, uint32_t& first, uint32_t& n) {
    // With start 100, count 200, begin 0.25, width 0.5 and fraction 0.5, skip is 50, first is 150
    // and n is 200 * 0.5 * 0.5 = 50. Thinning thus drops blades from the tail of the range and
    // first stays put, so the survivors are the same blades as the fraction changes.
    const uint32_t start = cell.mRange[channel][0], count = cell.mRange[channel][1];
    const float begin = std::clamp(st.mBegin, 0.0f, 1.0f);
    const float width = std::clamp(st.mWidth, 0.0f, 1.0f - begin);
    const uint32_t skip = std::min(count, uint32_t(float(count) * begin));
    first = start + skip;
    n = std::min(count - skip, uint32_t(float(count) * width * std::clamp(fraction, 0.0f, 1.0f)));
    // Continuing that example, a buffer of 180 blades cuts n to 30. A range starting past the
    // buffer gets end equal to first and so n = 0, which avoids an unsigned wrap.
    const uint32_t end = first < blades ? blades : first;
    n = std::min(n, end - first);
}

// n blades from blade `first`: batches below 65536 indices (or points).
void drawBlades(cDraw* d, uint32_t first, uint32_t n, bool points) {
    const uint32_t per = points ? 1 : uGrass2::kIndicesPerBlade;
    const uint32_t word = d->itemWord();
    // The base vertex advances eight per blade for triangles and points alike; only the index
    // count per blade differs. Each batch restarts at index 0 and moves the base instead, so one
    // shared index list serves a range of any length.
    int32_t base = int32_t(first * 8);
    while (n) {
        const uint32_t b = std::min(n, uGrass2::kBladesPerBatch);
        d->addIndexedDraw(b * per, 0, base, word);
        base += int32_t(uGrass2::kBladesPerBatch * 8);
        n -= b;
    }
}

} // namespace

// ---- the block cache ----

uGrass2::BlockCache::BlockCache() {
    // Sorting swaps these pointers and leaves the entries, with the blade sets they own, where
    // they are.
    for (uint32_t i = 0; i < kCacheSize; ++i) mOrder[i] = &mEntries[i];
}

// Finds the entry of a block or claims one for it. A claimed entry comes back with an empty set,
// so the caller must check the set before drawing; move() generates the blades later. The caller
// holds mDrawLock.
uGrass2::BlockCache::Entry* uGrass2::BlockCache::get(const rGrass2::Block* block) {
    for (Entry* e : mOrder)
        if (e->mpKey == block) {
            e->mStamp = mStamp;
            return e;
        }
    // Past 24 misses since the sort every entry is in use this frame.
    if (mVictim >= kCacheSize) return nullptr;
    // Victims are taken from the end of the order, least recently stamped first, walking towards
    // the front. After index 0 the marker becomes kCacheSize, which makes further misses return
    // null until the next sort().
    Entry* e = mOrder[mVictim];
    e->mStamp = mStamp;
    e->mpKey = block;
    e->mSet.reset();
    mVictim = mVictim ? mVictim - 1 : kCacheSize;
    return e;
}

// Orders the entries by stamp, newest first, then opens a new period: raising mStamp makes later
// hits outrank everything touched before, and the victim walk starts again at the oldest entry.
void uGrass2::BlockCache::sort() {
    for (uint32_t i = 0; i < kCacheSize; ++i)
        for (uint32_t j = i + 1; j < kCacheSize; ++j)
            if (mOrder[i]->mStamp < mOrder[j]->mStamp) std::swap(mOrder[i], mOrder[j]);
    ++mStamp;
    mVictim = kCacheSize - 1;
}

void uGrass2::BlockCache::clear() {
    for (Entry& e : mEntries) {
        e.mSet.reset();
        e.mpKey = nullptr;
        e.mStamp = 0;
    }
}

// ---- the unit ----

uGrass2::uGrass2() {
    // Bit 1 belongs to the main pass group, so a new field draws without casting shadows until
    // bits 0x4 or 0x100 are set.
    mDrawMode = 1;
    mCache.clear();
}

uGrass2::~uGrass2() {
    // The hold on the point map and the list entry are given back only if this unit took them,
    // which keeps the system's bookkeeping balanced.
    sGrass* g = IGrass();
    if (g && mPointMapHeld) g->releasePointMap();
    mPointMapHeld = false;
    for (uint32_t s = 0; s < 3; ++s) freeColourBlocks(s);
    if (g && mListed) g->removeGrass(this);
    mListed = false;
    if (mpGrass) mpGrass->release();
    mpGrass = nullptr;
    mCache.clear();
}

// Pointers are nulled after the free, so the call can be repeated and move() can tell that a slot
// needs new blocks.
void uGrass2::freeColourBlocks(uint32_t slot) {
    for (float*& b : mpColour[slot]) {
        if (b) grass2Heap()->free(b);
        b = nullptr;
    }
}

// The new reference is taken before the old one is dropped, so setting the same resource again
// cannot release it in between. Colour blocks are allocated for the settings present now; move()
// catches those that arrive later.
void uGrass2::setGrass(rGrass2* grass) {
    if (grass) grass->addRef();
    rGrass2* old = mpGrass;
    mpGrass = grass;
    if (old) old->release();
    if (!grass) return;
    for (uint32_t s = 0; s < 3; ++s)
        if (grass->getSetting(s)) allocColourBlocks(s);
}

void uGrass2::allocColourBlocks(uint32_t slot) {
    freeColourBlocks(slot);
    const sShader2* sh = IShader2();
    const ShaderObject* o = sh ? sh->getObject(grass2obj::kColourBlock) : nullptr;
    const uint32_t own = o && o->mKind == ShaderObject::KIND_CONSTANT_BUFFER ? o->mSize : 0u;
    // The block must hold at least kColourWords because drawCells() copies that many whatever size
    // the shader object reports. Sizes here count 4-byte words.
    const uint32_t words = std::max(own, grass2obj::kColourWords);
    const void* defaults = own ? sh->getEntry(grass2obj::kColourBlock).mpValue : nullptr;
    for (float*& b : mpColour[slot]) {
        b = static_cast<float*>(grass2Heap()->alloc(size_t(words) * 4, 16));
        if (!b) continue;
        // Zeroes cover any words past the shader's defaults. The defaults matter because move()
        // writes only words 0, 3 and 4 to 11 and leaves the others as they are here.
        std::memset(b, 0, size_t(words) * 4);
        if (defaults) std::memcpy(b, defaults, size_t(own) * 4);
    }
}

void uGrass2::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    KxPropertyNode res;
    // The resource goes through an accessor because a change must adjust references and allocate
    // colour blocks. The plain fields need no such step, since move(), sync() and the draws read
    // them afresh.
    res.initCustomAccessor(this, "mpGrass", "resource", kxPropFn(&propGetGrass2), kxPropFn(&propSetGrass2), PF_ACCESSOR,
                           nullptr, nullptr);
    list->addProperty(res);
    list->addMarker(PT_GROUP, "Fade", 6);
    list->addField(this, PT_F32, "mFadeBeginDistance", &mFadeBeginDistance);
    list->addField(this, PT_F32, "mFadeEndDistance", &mFadeEndDistance);
    list->addField(this, PT_F32, "mNearClipDistance", &mNearClipDistance);
    list->addField(this, PT_BOOL, "mForcedFade", &mForcedFade);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
    list->addMarker(PT_GROUP, "RenderOption", 6);
    list->addField(this, PT_F32, "mVisiblePercent", &mVisiblePercent);
    list->addField(this, PT_BOOL, "mPopping", &mPopping);
    list->addField(this, PT_U32, "mRenderMode", &mRenderMode);
    list->addField(this, PT_U32, "mTextureQuality", &mTextureQuality);
    list->addField(this, PT_U32, "mPCFType", &mPCFType);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
    list->addMarker(PT_GROUP, "Static Lighting", 6);
    list->addField(this, PT_F32, "AmbientOcclusionScale", &AmbientOcclusionScale);
    list->addField(this, PT_F32, "AmbientOcclusionOffset", &AmbientOcclusionOffset);
    list->addField(this, PT_F32, "LightMapScale", &LightMapScale);
    list->addField(this, PT_F32, "LightMapOffset", &LightMapOffset);
    list->addField(this, PT_VECTOR4, "mColorTweak", &mColorTweak);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
    list->addMarker(PT_GROUP, "Dynamic Lighting", 6);
    list->addField(this, PT_U32, "mLightGroup", &mLightGroup, 0x800);
    list->addField(this, PT_U32, "mMaxLightNum", &mMaxLightNum);
    list->addField(this, PT_BOOL, "mSH", &mSH);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
    list->addMarker(PT_GROUP, "Dynamic Wind", 6);
    list->addField(this, PT_U32, "mWindGroup", &mWindGroup, 0x800);
    list->addField(this, PT_U32, "mOneFrameTrial", &mOneFrameTrial);
    list->addField(this, PT_F32, "mCacheBeginDistance", &mCacheBeginDistance);
    list->addField(this, PT_BOOL, "mDebug", &mDebug);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
}

void uGrass2::start() {
    sGrass* g = IGrass();
    if (!g) {
        grassLog("painted grass unit: no grass system");
        return;
    }
    // The flag keeps a repeated start() from listing the unit twice and tells the destructor
    // whether to remove it.
    if (!mListed) g->addGrass(this);
    mListed = true;
}

// Takes the address of three floats as the field's new position. The offset enters the culling
// boxes and the cell constants at draw time, so moving the field does not touch the generated
// blades.
void uGrass2::notify(uintptr_t, uintptr_t point) {
    if (!point) return;
    const auto* p = reinterpret_cast<const float*>(point);
    mOffset = {p[0], p[1], p[2], 0.0f};
}

void uGrass2::move() {
    const uint32_t be = getBeFlag();
    if (be != BE_NEW && be != BE_ACTIVE) return;
    sGrass* g = IGrass();
    float b = mFadeBeginDistance, e = mFadeEndDistance;
    // The system's distances replace the field's own only when the system forces them and this
    // field does not; mForcedFade here means keeping its own.
    if (g && g->mForcedFade && !mForcedFade) b = g->mFadeBeginDistance, e = g->mFadeEndDistance;
    // The first two terms form a line over distance, mFade[0] + mFade[1] * D. For b = 1000 and e =
    // 5000 they are 1.75 and -0.00025, giving 1.5 at the begin distance and 0.5 at the end, which
    // is the fade of collectVisibleCells() plus 0.5. The two distances must differ, as both terms
    // divide by e - b.
    mFade[0] = e / (e - b) + 0.5f;
    mFade[1] = -1.0f / (e - b);
    mFade[2] = b, mFade[3] = e;
    if (mpGrass) {
        const vector4& T = mColorTweak;
        const float t = T.w;
        for (uint32_t s = 0; s < 3; ++s) {
            rGrass2Setting* file = mpGrass->getSetting(s);
            if (!file) continue;
            // A file that arrived after the resource was set (loaded later).
            if (!mpColour[s][0]) allocColourBlocks(s);
            for (uint32_t k = 0; k < rGrass2Setting::kSettings; ++k) {
                const rGrass::cSetting& st = file->getSetting(k);
                float* blk = mpColour[s][k];
                // Sub-settings without a ratio are skipped here and in drawCells() by the same
                // test, so every block drawn has been filled if it was allocated.
                if (!(st.mRatio >= kEps2) || !blk) continue;
                const float c1[4] = {st.mColorOneF.x, st.mColorOneF.y, st.mColorOneF.z, st.mColorOneF.w};
                const float c2[4] = {st.mColorDiff.x, st.mColorDiff.y, st.mColorDiff.z, st.mColorDiff.w};
                const float tw[4] = {T.x, T.y, T.z, T.w};
                blk[0] = st.mTranslucent;
                blk[3] = st.mSpecularPower;
                for (int i = 0; i < 4; ++i) {
                    // The tweak's w weighs the painted colour against the tweak: 1 keeps the
                    // setting's colour, 0 replaces it. With tweak 0.2, w 0.5, first colour 0.6 and
                    // difference 0.2, A is 0.4 and B is 0.5. The block stores A and the step B - A
                    // = 0.1, not the two end colours.
                    const float A = tw[i] + t * (c1[i] - tw[i]);
                    const float B = tw[i] + t * (c1[i] + c2[i] - tw[i]);
                    blk[4 + i] = A;
                    blk[8 + i] = B - A;
                }
            }
        }
    }
    // Held to the end of move(), so no draw can look up or claim cache entries while they are
    // sorted or filled.
    plat::ScopedLock<> l(mDrawLock);
    // The grass system asks for a reset from its construction on and has
    // no frame step to answer it: the first field to see it empties its
    // cache and answers it, so painted grass can draw from then on.
    bool reset = false;
    if (g) {
        // Reading and clearing the request under the system's lock makes it one step, so a single
        // field takes each request.
        cSystemLock sl(g);
        reset = g->mResetRequest;
        g->mResetRequest = false;
    }
    if (reset) {
        mCache.clear();
        return;
    }
    // Sorting first means the sets used most recently are generated first. Unclaimed entries have
    // no key and are passed over.
    mCache.sort();
    if (!mpGrass) return;
    for (BlockCache::Entry* entry : mCache.mOrder)
        if (entry->mpKey) mpGrass->generate(*const_cast<rGrass2::Block*>(entry->mpKey), entry->mSet, mOneFrameTrial, false);
}

void uGrass2::sync() {
    sGrass* g = IGrass();
    if (!g) return;
    // Bits 0x4 and 0x100 are the two shadow groups of drawPointMap(). A caster holds the point map
    // unless render mode bit 4 selects drawShadowPass() instead. Acquire and release happen only
    // when the wish differs from mPointMapHeld, so calling this each frame does not pile up holds.
    if (mDrawMode & 0x104) {
        const bool wanted = !(mRenderMode & 4);
        if (wanted != mPointMapHeld) {
            if (wanted) g->acquirePointMap();
            else g->releasePointMap();
            mPointMapHeld = wanted;
        }
    } else if (mPointMapHeld) {
        g->releasePointMap();
        mPointMapHeld = false;
    }
}

// Fills out, which must have room for kMaxCells entries, and returns how many were written. Blocks
// are tested before their cells, so a block that is far, hidden or not ready costs no cell tests.
uint32_t uGrass2::collectVisibleCells(cDraw* d, VisibleCell* out) {
    if (!d || !out || !mpGrass || !mpGrass->getBlockNum()) return 0;
    const float* eye = d->getCameraPosition();
    const float fb = mFade[2], fe = mFade[3];
    uint32_t n = 0;
    plat::ScopedLock<> l(mDrawLock);
    rGrass2::Block* blocks = mpGrass->getBlocks();
    for (uint32_t i = 0; i < mpGrass->getBlockNum(); ++i) {
        rGrass2::Block& b = blocks[i];
        // Only the cache distance is tested before the lookup. Blocks near the eye but outside the
        // view therefore claim their sets too and can be ready when the camera turns.
        if (!(g2BoxDistance(b.mMin, b.mMax, mOffset, eye) < mCacheBeginDistance)) continue;
        rGrass2::InstanceSet* set = nullptr;
        if (mpGrass->mOnlineMode) {
            BlockCache::Entry* e = mCache.get(&b);
            set = e ? &e->mSet : nullptr;
        } else {
            set = b.mpSet;
        }
        if (!set || !set->mInstanceNum || !set->mpBuffer || !set->mComplete) continue;
        // A completed set sits out as many collections as mSettle says: with 2 it is first
        // eligible on the third. The count falls per collection, not per frame, and point map and
        // shadow collections count as well.
        if (set->mSettle) {
            --set->mSettle;
            continue;
        }
        float box[8];
        g2OffsetBox(box, b.mMin, b.mMax, mOffset);
        if (!d->isAABBInFrustum(box) || d->isAABBOccluded(box)) continue;
        for (const rGrass2::Cell& c : b.mCells) {
            if (!c.mRange[0][1] && !c.mRange[1][1] && !c.mRange[2][1]) continue;
            g2OffsetBox(box, c.mMin, c.mMax, mOffset);
            if (!d->isAABBInFrustum(box) || d->isAABBOccluded(box)) continue;
            const float D = g2BoxDistance(c.mMin, c.mMax, mOffset, eye);
            // f is 1 at the begin distance, 0 at the end and above 1 nearer than the begin. Cells
            // at or past the end are dropped; a value above 1 is clamped later.
            const float f = 1.0f - (D - fb) / (fe - fb);
            if (!(f >= kEps2)) continue;
            // The list holds kMaxCells: further cells wait for a nearer view.
            if (n >= kMaxCells) return n;
            VisibleCell& v = out[n++];
            // With popping on, blade count shrinks with distance: 0.8 visible at f = 0.5 leaves
            // 0.4. Otherwise the count stays constant over distance and the fade constants alone
            // carry it to the shader.
            v.mFraction = mPopping ? std::clamp(mVisiblePercent * f, 0.0f, 1.0f) : mVisiblePercent;
            // The key grows with distance from 16 upward; half the cache distance gives 16 + 2048
            // = 2064. Clamping D keeps it at 16 when the eye is inside the cell.
            v.mKey = 16 + int32_t(std::max(D, 0.0f) / mCacheBeginDistance * 4096.0f);
            v.mpCell = &c;
            v.mpBuffer = set->mpBuffer;
        }
    }
    return n;
}

// Loads what all three passes share. It uploads mPointMapMatrix as it stands, so draw() has to
// update the matrix before the main pass comes here.
void uGrass2::setCommonConstants(cDraw* d) {
    d->setStreamFormat(0, kLayout2);
    if (auto* b = static_cast<float*>(d->writeBlock(grass2obj::kCommonBlock))) {
        const float v[9] = {AmbientOcclusionScale, AmbientOcclusionOffset, LightMapScale, LightMapOffset, mFade[0],
                            mFade[1], mFade[2], mFade[3], mNearClipDistance};
        std::memcpy(b, v, sizeof v);
    }
    const sGrass* g = IGrass();
    if (!g) return;
    if (auto* b = static_cast<float*>(d->writeBlock(grass2obj::kPointMapBlock))) {
        b[0] = g->mPointMapConstant, b[1] = g->mPointMapOffset.x, b[2] = g->mPointMapOffset.y, b[3] = 0.0f;
        std::memcpy(b + 4, &g->mPointMapScale, 16);
        std::memcpy(b + 8, mPointMapMatrix, 64);
    }
}

void uGrass2::setBladeShader(cDraw* d) {
    setCommonConstants(d);
    if (const sGrass* g = IGrass()) d->setIndices(g->getTriangleList(1));
    d->setTopology(cDraw::TOPO_TRIANGLES);
}

// Builds the view-projection matrix with a shift in front: world points first move by the light
// mask margin along the camera direction. Direction (0, 0, 2) and margin 10 give a shift of (0, 0,
// 10). Vectors are rows here, so the translation sits in row 3 and T is the leftmost factor.
void uGrass2::updatePointMapMatrix(cDraw* d) {
    const sGrass* g = IGrass();
    const float* dir = d->getCameraDirection();
    float n[3] = {dir[0], dir[1], dir[2]};
    const float nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (nl >= kEps2) n[0] /= nl, n[1] /= nl, n[2] /= nl;
    const float margin = g ? g->mLightMaskMargine : 0.0f;
    matrix44 T = kIdentityMatrix;
    T.m[3][0] = n[0] * margin, T.m[3][1] = n[1] * margin, T.m[3][2] = n[2] * margin;
    matrix44 V, P;
    std::memcpy(&V, d->getViewMatrix(), 64);
    std::memcpy(&P, d->getProjectionMatrix(), 64);
    const matrix44 M = T * V * P;
    std::memcpy(mPointMapMatrix, &M, 64);
}

// Draws the collected cells for pass 0 (main), 1 (shadow) or 2 (points). The nesting is setting
// slot, cell, sub-setting, so cell constants, lights and winds are set once per slot and cell and
// then shared by that cell's sub-settings.
void uGrass2::drawCells(cDraw* d, const VisibleCell* cells, uint32_t count, uint32_t pass) {
    sScene* scene = IScene();
    const uint32_t savedPass = d->getPass();
    const bool points = pass == 2;
    for (uint32_t s = 0; s < rGrass2::kSettingSlots; ++s) {
        rGrass2Setting* file = mpGrass->getSetting(s);
        if (!file) continue;
        for (uint32_t i = 0; i < count; ++i) {
            const VisibleCell& v = cells[i];
            const rGrass2::Cell& c = *v.mpCell;
            if (!c.mRange[s][1]) continue;
            if (auto* b = static_cast<float*>(d->writeBlock(grass2obj::kCellBlock))) {
                // Extent and minimum corner let cell-relative positions be scaled back to the
                // world; the field's offset is added to the corner only.
                for (int k = 0; k < 3; ++k) b[k] = c.mMax[k] - c.mMin[k];
                b[3] = 0.0f;
                b[4] = c.mMin[0] + mOffset.x, b[5] = c.mMin[1] + mOffset.y, b[6] = c.mMin[2] + mOffset.z;
                b[7] = 0.0f;
            }
            float box[8];
            // The slight growth keeps the box from being flat on any axis when lights and winds
            // are looked up.
            g2OffsetBox(box, c.mMin, c.mMax, mOffset, 0.001f);
            if (scene && pass == 0) scene->setupLocalLights(d, mLightGroup, mMaxLightNum, g2Sphere(box));
            if (scene && !points) {
                const aabb grown{{box[0], box[1], box[2], 0.0f}, {box[4], box[5], box[6], 0.0f}};
                scene->setupGrassWinds(d, 8, grown, 0xFFFFFFFFu, mWindGroup, 1.0f, 1.0f, 1.0f);
            }
            d->setPass(savedPass, uint32_t(v.mKey));
            d->setStream(0, v.mpBuffer, 0, 8);
            // The blade capacity comes from the buffer itself and bounds subRange(), so a cell
            // range cannot draw past its end.
            const uint32_t blades = v.mpBuffer ? v.mpBuffer->mByteSize / rGrass2::kInstanceSize : 0;
            for (uint32_t k = 0; k < rGrass2Setting::kSettings; ++k) {
                const rGrass::cSetting& st = file->getSetting(k);
                if (!(st.mRatio >= kEps2)) continue;
                uint32_t first = 0, n = 0;
                subRange(c, s, st, v.mFraction, blades, first, n);
                if (!n) continue;
                // The main pass needs all maps, the shadow pass only the albedo map, and points
                // bind none. Render mode bit 1 draws without the mask map.
                if (pass == 0) {
                    bindTexture(d, grass2obj::kAlbedoSlot, textureOf2(st.mpAlbedoMap));
                    bindTexture(d, grass2obj::kMaskSlot, (mRenderMode & 1) ? nullptr : textureOf2(st.mpMaskMap));
                    bindTexture(d, grass2obj::kNormalSlot, textureOf2(st.mpNormalMap));
                } else if (pass == 1) {
                    bindTexture(d, grass2obj::kAlbedoSlot, textureOf2(st.mpAlbedoMap));
                }
                if (!points)
                    if (auto* b = static_cast<float*>(d->writeBlock(grass2obj::kBladeBlock))) {
                        // Each table is 64 floats, so the four follow one another at word offsets
                        // 0, 64, 128 and 192.
                        std::memcpy(b, st.mPositions, 256);
                        std::memcpy(b + 64, st.mNormals, 256);
                        std::memcpy(b + 128, st.mSides, 256);
                        std::memcpy(b + 192, st.mTexCoords, 256);
                    }
                if (pass == 0)
                    if (auto* b = static_cast<float*>(d->writeBlock(grass2obj::kColourBlock))) {
                        if (const float* own = mpColour[s][k]) std::memcpy(b, own, grass2obj::kColourWords * 4);
                    }
                d->beginDraw();
                drawBlades(d, first, n, points);
                d->endDraw();
            }
        }
    }
    // Each cell set its own sort key on the pass, so the caller's pass is restored without one.
    d->setPass(savedPass);
}

void uGrass2::drawMain(cDraw* d) {
    sScene* scene = IScene();
    if (scene) {
        const aabb& a = mpGrass->mAABB;
        const float box[8] = {a.minpos.x + mOffset.x, a.minpos.y + mOffset.y, a.minpos.z + mOffset.z, 0.0f,
                              a.maxpos.x + mOffset.x, a.maxpos.y + mOffset.y, a.maxpos.z + mOffset.z, 0.0f};
        scene->setupAmbientLight(d, mLightGroup, mSH ? 3 : 0, g2Sphere(box));
    }
    // Shadows are received only by a field that casts them, and not in groups 0x2 and 0x10. With
    // render mode bit 8 the field must also hold the point map itself.
    const bool receive = !(d->mGroupMask & (0x2 | 0x10)) && (mDrawMode & 0x104);
    setBladeShader(d);
    d->selectSceneTargets(12);
    const uint32_t quality = mTextureQuality <= 2 ? mTextureQuality : 0;
    d->setTechnique(kTechnique2, (mRenderMode & 2) ? 1 : 0, quality);
    const sGrass* g = IGrass();
    if (receive && g && (!(mRenderMode & 8) || mPointMapHeld)) bindTexture(d, grass2obj::kPointMapSlot, g->mpTarget);
    else bindTexture(d, grass2obj::kPointMapSlot, nullptr);
    VisibleCell cells[kMaxCells];
    const uint32_t n = collectVisibleCells(d, cells);
    drawCells(d, cells, n, 0);
}

void uGrass2::drawShadowPass(cDraw* d) {
    setBladeShader(d);
    d->selectSceneTargets(6);
    // Technique 2 serves shadow group 0x4, technique 3 the other one, 0x100.
    d->setTechnique(kTechnique2, (d->mGroupMask & 0x4) ? 2 : 3);
    VisibleCell cells[kMaxCells];
    const uint32_t n = collectVisibleCells(d, cells);
    drawCells(d, cells, n, 1);
}

void uGrass2::draw(cDraw* d) {
    if (!d) return;
    const uint32_t passes = d->mGroupMask & mDrawMode;
    if (!passes || !mpGrass || !mpGrass->getBlockNum()) return;
    const sGrass* g = IGrass();
    if (!g || g->mResetRequest) return;
    d->pushState(false);
    // Main groups take precedence over shadow groups. A shadow group draws here only with render
    // mode bit 4; otherwise the field's shadow comes through drawPointMap(). Bit 16 suppresses the
    // main draw but still refreshes the matrix.
    if (passes & 0x13) {
        if (!(mRenderMode & 4)) updatePointMapMatrix(d);
        if (!(mRenderMode & 16)) drawMain(d);
    } else if ((passes & 0x104) && (mRenderMode & 4)) {
        drawShadowPass(d);
    }
    d->popState(false);
}

void uGrass2::drawPointMap(cDraw* d) {
    if (!d || !mpGrass) return;
    setCommonConstants(d);
    if (const sGrass* g = IGrass()) d->setIndices(g->getPointList(1));
    d->setTopology(cDraw::TOPO_POINTS);
    VisibleCell cells[kMaxCells];
    // One collection serves both groups, so they show the same cells and settling sets count down
    // once.
    const uint32_t n = collectVisibleCells(d, cells);
    sScene* scene = IScene();
    for (uint32_t group = 0; group < 2; ++group) {
        if (!(mDrawMode & (group ? 0x100u : 0x4u))) continue;
        if (scene) scene->applyShadowGroup(d, group);
        // Filter types outside 1 to 5 fall back to variant 0.
        d->setTechnique(kTechnique2, group ? 6 : 5, mPCFType >= 1 && mPCFType <= 5 ? mPCFType : 0);
        drawCells(d, cells, n, 2);
    }
}
