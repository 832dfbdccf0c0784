// The scene manager's per-draw selection: frame parameters, ambient light,
// local lights and the light group; tone map, fog, shadow groups and grass
// winds. Readers of the last update's registry and trees, without a lock.
#include "engine/collision/KxOverlapTest.h"
#include "engine/environment/uFog.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/environment/uGrassWind.h"
#include "engine/filter/uToneMapControl.h"
#include "engine/light/uLight.h"
#include "engine/light/uShadow.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/sScene.h"

#include <cstring>

namespace {

// Fills both function selectors of a light slot that setupLocalLights leaves empty: 1145 to 1152
// and 1153 to 1160, one of each per slot.
constexpr uint32_t kEmptyLightFunction = 1161;

// The mask limits the view to 0 to 31, so the shift in inView stays within a 32-bit word; a view
// at or past kViewCount is seen by no unit.
uint32_t viewOf(const cDraw* d) { return d->mS.mView & 0x1F; }
bool inView(const cUnit* u, uint32_t v) { return v < cUnit::kViewCount && ((u->getDrawView() >> v) & 1); }
// One shared bit is enough, and a unit whose draw mode is 0 matches no draw.
bool modeMatches(const cUnit* u, const cDraw* d) { return (u->mDrawMode & d->mS.mGroupMask) != 0; }

// A written block's word: the CRC-32 of its words, most significant byte
// first, from the block handle's name part.
void stampBlock(cDraw* d, uint32_t index, const uint32_t* words, uint32_t n) {
    // The name part is moved above the low 12 bits to seed the CRC. Bytes are cut out by shifts,
    // so 0x11223344 is fed as 11 22 33 44 whatever the byte order of the machine.
    uint32_t crc = d->nameHash(index) << 12;
    for (uint32_t k = 0; k < n; ++k) {
        const uint8_t b[4] = {uint8_t(words[k] >> 24), uint8_t(words[k] >> 16), uint8_t(words[k] >> 8), uint8_t(words[k])};
        crc = crc32UpdateBytes(b, 4, crc);
    }
    d->entry(index).mWord = crc;
    d->mS.mShaderFlags |= cDraw::SF_LOOKUP;
}

// Passes a missing resource on as a null texture, which lets callers bind it as it is or put their
// own fallback in its place.
nDraw::Texture* deviceTexture(const rTexture* r) { return r ? r->getTexture() : nullptr; }

// The values index the range pairs in setupLocalLights: class c owns elements 2c and 2c + 1.
// CLASS_NONE is negative and must be filtered out before that indexing.
enum LightClass { CLASS_NONE = -1, CLASS_POINT = 0, CLASS_INFINITE = 1, CLASS_SPOT = 2 };

constexpr uint32_t kInfinite[] = {0x5627248a, 0x705ce48b, 0x7253c48c, 0x4a0fb48d};
constexpr uint32_t kPoint[] = {0xc129348e, 0xcce5048f, 0xf6b65490, 0xceea2491,
                               0xbde34492, 0xfcde2493, 0x56a64494, 0x6eef2495};
constexpr uint32_t kSpot[] = {0xafb78496, 0x53349497, 0x6967c498, 0x513bb499,
                              0x2232d49a, 0x32cdf49b, 0x98b5949c, 0xa0fcf49d};

// Handles are compared whole against the three tables. One found in none of them gives CLASS_NONE;
// such a light still gets its slot and states but is counted in no class range, so a new shading
// function has to be entered in a table.
int lightClass(uint32_t handle) {
    for (uint32_t h : kPoint)
        if (h == handle) return CLASS_POINT;
    for (uint32_t h : kInfinite)
        if (h == handle) return CLASS_INFINITE;
    for (uint32_t h : kSpot)
        if (h == handle) return CLASS_SPOT;
    return CLASS_NONE;
}

} // namespace

// Loads the state that doesn't depend on the object drawn: the test members, block 549 with its
// stamp, the default cube and the sRGB choice. setupAmbientLight later binds texture 803 again for
// its own draw.
void sScene::setupFrameParameters(cDraw* draw) {
    if (!draw) return;
    if (auto* w = static_cast<float*>(draw->writeBlock(320))) {
        // Three rows of four floats; the test type travels in the fourth component of the
        // direction row.
        const float v[12] = {mTestParam.x,     mTestParam.y,     mTestParam.z, mTestParam.w,
                             mTestDirection.x, mTestDirection.y, mTestDirection.z, mTestType,
                             mTestColor.x,     mTestColor.y,     mTestColor.z, mTestColor.w};
        std::memcpy(w, v, sizeof v);
    }
    bindTexture(draw, 745, deviceTexture(mpTestTexture));
    if (auto* w = static_cast<uint32_t*>(draw->writeBlock(549))) {
        w[0] = 0xFFFFFFFFu;
        // The stamp runs over the block's full size, not just the word set above. Without an
        // object table, or with a size of 0, it takes four words.
        const ShaderObject* o = draw->mpObjects ? &draw->mpObjects[549] : nullptr;
        stampBlock(draw, 549, w, o && o->mSize ? o->mSize : 4);
    }
    bindTexture(draw, 803, mpSystemTexture[TEX_DEFAULT_CUBE]);
    const sRender* r = IRender();
    // Selecting a slot's own index leaves the slot at itself; 909 is chosen only when a renderer
    // exists and has sRGB on.
    draw->selectDefault(908, r && r->mSRGB ? 909 : 908);
}

// Builds block 473 for one bounding sphere. Flag bit 0 sums the lights' ambient coefficients, bit
// 1 gathers shadow region intensities and bit 2 binds an environment cube. The flat ambient colour
// is looked up whatever the flags are.
void sScene::setupAmbientLight(cDraw* draw, uint32_t groupMask, uint32_t flags, const sphere& s) {
    if (!draw) return;
    const uint32_t v = viewOf(draw);
    const KdNode* leaves[kMaxLeaves];
    // Strongest region intensity for shadow group 0 (A) and for the other groups (B). Both stay 0
    // when no region touches the sphere. Taking a maximum means a region met in two leaves counts
    // once.
    float A = 0.0f, B = 0.0f;
    if ((flags & 2) && mpShadowRoot && testAABBSphere(mShadowBounds, s)) {
        const uint32_t n = querySphere(leaves, mpShadowRoot, s, leaves + kMaxLeaves);
        for (uint32_t l = 0; l < n; ++l)
            for (uint32_t k = 0; k < leaves[l]->count(); ++k) {
                // A leaf names a run of mpUnits, not the units themselves, so the tree is only
                // valid with the registry order it was built from.
                auto* r = static_cast<uShadowRegion*>(mpUnits[leaves[l]->first() + k]);
                if (!inView(r, v) || !r->isDrawable() || !testSphereSphere(r->mBoundingSphere, s)) continue;
                const float f = r->getIntensity(s);
                float& m = r->mShadowGroup ? B : A;
                if (f > m) m = f;
            }
    }
    // Three colour channels at a stride of 12, of which coefficients 0 to 8 are read below: red
    // starts at 0, green at 12, blue at 24.
    float sum[36] = {};
    bool summed = false;
    auto passes = [&](uLight* l) {
        return (l->mGroup & groupMask) && inView(l, v) && l->isDrawable() && (l->mAttrWord & uLight::ATTR_AMBIENT);
    };
    // Each light fills a zeroed array of its own, and one that returns false adds nothing. If none
    // returns true, summed stays false and the flat colour is used instead.
    auto ask = [&](uLight* l) {
        float c[36] = {};
        if (!l->getAmbient(draw, s, c)) return;
        for (int i = 0; i < 36; ++i) sum[i] += c[i];
        summed = true;
    };
    if (flags & 1) {
        const KindRun& g = mKinds[kGlobalLight];
        for (uint32_t i = g.mFirst; i < g.mFirst + g.mCount; ++i) {
            auto* l = static_cast<uLight*>(mpUnits[i]);
            if (passes(l)) ask(l);
        }
        if (mpLightRoot && testAABBSphere(mLightBounds, s)) {
            // Lights are collected before they are asked, because one met in two leaves would
            // otherwise be added twice. The list stops at 32 in leaf order; priority plays no
            // part.
            uLight* found[32];
            uint32_t count = 0;
            const uint32_t n = querySphere(leaves, mpLightRoot, s, leaves + kMaxLeaves);
            for (uint32_t l = 0; l < n && count < 32; ++l)
                for (uint32_t k = 0; k < leaves[l]->count() && count < 32; ++k) {
                    auto* u = static_cast<uLight*>(mpUnits[leaves[l]->first() + k]);
                    if (!passes(u) || !testSphereSphere(u->mBoundingSphere, s)) continue;
                    bool seen = false;
                    for (uint32_t j = 0; j < count && !seen; ++j) seen = found[j] == u;
                    if (!seen) found[count++] = u;
                }
            for (uint32_t j = 0; j < count; ++j) ask(found[j]);
        }
    }
    if (summed) draw->selectDefault(1124, 1124);
    else draw->selectDefault(1124, 1125);
    float colour[3] = {0, 0, 0}, lightMap = 1.0f, env = 1.0f;
    nDraw::Texture* cube = nullptr;
    const KindRun& am = mKinds[kAmbientLight];
    // The first ambient light that passes wins and the rest are ignored. With none, the colour
    // stays black and both attenuations stay 1.
    for (uint32_t i = am.mFirst; i < am.mFirst + am.mCount; ++i) {
        auto* a = static_cast<uAmbientLight*>(mpUnits[i]);
        if (!(a->mGroup & groupMask) || !inView(a, v) || !a->isDrawable()) continue;
        colour[0] = a->mColor.x, colour[1] = a->mColor.y, colour[2] = a->mColor.z;
        lightMap = a->mLightMapAtten;
        env = a->mEnvMapAtten;
        cube = deviceTexture(a->mpEnvCubeTexture);
        break;
    }
    // A draw that wants the cube but finds none gets the default cube; a draw without the flag
    // gets a null binding, which clears what an earlier draw left there.
    if (flags & 4) bindTexture(draw, 803, cube ? cube : mpSystemTexture[TEX_DEFAULT_CUBE]);
    else bindTexture(draw, 803, nullptr);
    // With no light sum, the flat colour becomes the constant coefficient L00 of each channel.
    // Otherwise it is not mixed into the sum and reaches the shader only through w[0] to w[2].
    if (!summed)
        for (int c = 0; c < 3; ++c) sum[12 * c] = colour[c];
    auto* w = static_cast<float*>(draw->writeBlock(473));
    if (!w) return;
    w[0] = colour[0], w[1] = colour[1], w[2] = colour[2];
    w[3] = lightMap, w[4] = env, w[5] = A, w[6] = B;
    // Spherical harmonic basis constants with the cosine lobe folded in: the linear band is scaled
    // by 2/3 and the quadratic band by 1/4. For example 0.488603 * 2/3 gives c1, and c4 is half of
    // c2.
    constexpr float c0 = 0.28209478f, c1 = 0.32573497f, c2 = 0.2731371f, c3 = 0.07884789f, c4 = 0.13656855f;
    // Coefficient order: L00, L1-1, L10, L11, L2-2, L2-1, L20, L21, L22.
    float* o = w + 8;
    // One row per channel, to be dotted with (x, y, z, 1) of a normal. The -c3 part is the
    // constant half of the 3z² - 1 term, whose other half is in the next rows. A flat colour of
    // 0.5 gives (0, 0, 0, 0.141).
    for (int c = 0; c < 3; ++c, o += 4) {
        const float* X = sum + 12 * c;
        o[0] = -c1 * X[3], o[1] = -c1 * X[1], o[2] = c1 * X[2], o[3] = c0 * X[0] - c3 * X[6];
    }
    // The quadratic terms per channel, in the order xy, yz, zz, xz.
    for (int c = 0; c < 3; ++c, o += 4) {
        const float* X = sum + 12 * c;
        o[0] = c2 * X[4], o[1] = -c2 * X[5], o[2] = 3.0f * c3 * X[6], o[3] = -c2 * X[7];
    }
    // The x² - y² term needs one number per channel, so the three share the last row, floats 32 to
    // 35 of the block.
    o[0] = c4 * sum[8], o[1] = c4 * sum[12 + 8], o[2] = c4 * sum[24 + 8], o[3] = 1.0f;
}

// Picks up to maxCount lights for the sphere, sorts them by shading function, sets their states
// slot by slot and writes the slot range of each light class. Slots left over are emptied.
void sScene::setupLocalLights(cDraw* draw, uint32_t groupMask, uint32_t maxCount, const sphere& s) {
    if (!draw) return;
    if (maxCount > 8) maxCount = 8;   // eight light slots: a ninth would be written past them
    const uint32_t v = viewOf(draw);
    uLight* list[8];
    uint32_t n = 0;
    auto passes = [&](uLight* l) {
        return (l->mGroup & groupMask) && inView(l, v) && l->isDrawable() && l->mShaderHandle != 0;
    };
    const KindRun& g = mKinds[kGlobalLight];
    // Global lights enter first, in run order and without a sphere test. They are not protected:
    // the insertion below compares against the whole list, so a local light of higher priority can
    // push one out.
    for (uint32_t i = g.mFirst; i < g.mFirst + g.mCount && n < maxCount; ++i) {
        auto* l = static_cast<uLight*>(mpUnits[i]);
        if (passes(l)) list[n++] = l;
    }
    if (maxCount && mpLightRoot && testAABBSphere(mLightBounds, s)) {
        const KdNode* leaves[kMaxLeaves];
        const uint32_t q = querySphere(leaves, mpLightRoot, s, leaves + kMaxLeaves);
        for (uint32_t lf = 0; lf < q; ++lf)
            for (uint32_t k = 0; k < leaves[lf]->count(); ++k) {
                auto* u = static_cast<uLight*>(mpUnits[leaves[lf]->first() + k]);
                if (!passes(u) || !testSphereSphere(u->mBoundingSphere, s)) continue;
                // A light may lie in several leaves; a second entry would light the object twice.
                bool seen = false;
                for (uint32_t j = 0; j < n && !seen; ++j) seen = list[j] == u;
                if (seen) continue;
                uint32_t at = 0;
                while (at < n && list[at]->mPriority >= u->mPriority) ++at;
                // No entry has a lower priority, so the light goes last, or is dropped when the
                // list is full. Equal priorities therefore favour the light found first.
                if (at == n) {
                    if (n < maxCount) list[n++] = u;
                    continue;
                }
                // With maxCount 4 and priorities 9, 7, 5, 3, a light of 6 gets at = 2 and last =
                // 3: the 5 moves to slot 3, the 3 falls off and the 6 takes slot 2.
                const uint32_t last = n < maxCount ? n : maxCount - 1;
                for (uint32_t j = last; j > at; --j) list[j] = list[j - 1];
                list[at] = u;
                if (n < maxCount) ++n;
            }
    }
    // By shading-function index, equal indices in their order.
    for (uint32_t i = 0; i + 1 < n; ++i) {
        uint32_t m = i;
        for (uint32_t j = i + 1; j < n; ++j)
            if (shaderIndex(list[j]->mShaderHandle) < shaderIndex(list[m]->mShaderHandle)) m = j;
        // The chosen light is rotated into place, not swapped, to keep equal indices in order: 3a,
        // 3b, 1 becomes 1, 3a, 3b, where a swap would give 1, 3b, 3a. The class ranges below hold
        // only a first and a last slot, so they rely on this sort.
        if (m != i) {
            uLight* t = list[m];
            for (uint32_t j = m; j > i; --j) list[j] = list[j - 1];
            list[i] = t;
        }
    }
    // First and last slot for point, infinite and spot lights. 8 lies past the last slot, so 8, 0
    // marks an empty class. Points in slots 0 and 1 and a spot in slot 2 give 0, 1, 8, 0, 2, 2.
    float range[6] = {8, 0, 8, 0, 8, 0};
    for (uint32_t i = 0; i < n; ++i) {
        list[i]->setLightStates(draw, i);
        const int c = lightClass(list[i]->mShaderHandle);
        if (c == CLASS_NONE) continue;
        if (range[2 * c] == 8.0f) range[2 * c] = float(i);
        range[2 * c + 1] = float(i);
    }
    if (auto* w = static_cast<float*>(draw->writeBlock(634))) std::memcpy(w, range, sizeof range);
    // The draw context carries state from one draw to the next, so unused slots are reset or an
    // earlier draw's lights would remain in them.
    for (uint32_t i = n; i < 8; ++i) {
        draw->selectDefault(1145 + i, kEmptyLightFunction);
        draw->selectDefault(1153 + i, kEmptyLightFunction);
        draw->setEntry(765 + i, nullptr, 0);
        draw->setEntry(773 + i, nullptr, 0);
    }
}

// Writes block 474 only when the group changes. The low eight bits are stored as a fraction of
// 255, so 255 becomes 1.0.
void sScene::setLightGroupConstant(cDraw* draw, uint32_t value) {
    if (!draw) return;
    const uint32_t v = value & 0xFF;
    const void* cur = draw->entry(474).mpValue;
    uint32_t b = 0;
    // A block that is unset or still at its default counts as group 0, so asking for 0 there
    // writes nothing.
    if (cur && cur != draw->defaultValue(474)) b = uint32_t(int32_t(static_cast<const float*>(cur)[0] * 255.0f));
    if (b == v) return;
    if (auto* w = static_cast<float*>(draw->writeBlock(474))) w[0] = float(v) * (1.0f / 255.0f);
}

// ---- tone map, fog, shadows ----

void sScene::applyToneMap(cDraw* draw) {
    if (!draw) return;
    const uint32_t v = viewOf(draw);
    const KindRun& r = mKinds[kToneMapControl];
    // Walks the run from its end, so the last control that passes wins. The test comes before the
    // decrement's result is used, which makes an empty run starting at 0 end at once.
    for (uint32_t i = r.mFirst + r.mCount; i-- > r.mFirst;) {
        cUnit* u = mpUnits[i];
        if (u->isDrawable() && inView(u, v) && modeMatches(u, draw)) {
            static_cast<uToneMapControl*>(u)->applyToneMap(draw);
            return;
        }
    }
    // No control passed: fixed parameters are written and slot 920 is put back to itself, so an
    // earlier draw's tone map doesn't carry over.
    if (auto* w = static_cast<float*>(draw->writeBlock(324))) w[0] = 0.5f, w[1] = 2.0f, w[2] = 1.0f, w[3] = 1.0f;
    draw->selectDefault(920, 920);
}

// Searches backward like applyToneMap, with one more condition: the fog must share a bit with
// fogMask. A mask of 0 therefore always ends in the no-fog selection.
void sScene::applyFog(cDraw* draw, uint32_t fogMask) {
    if (!draw) return;
    const uint32_t v = viewOf(draw);
    const KindRun& r = mKinds[kFog];
    for (uint32_t i = r.mFirst + r.mCount; i-- > r.mFirst;) {
        auto* f = static_cast<uFog*>(mpUnits[i]);
        if (f->isDrawable() && inView(f, v) && modeMatches(f, draw) && (f->mFogMask & fogMask)) {
            f->apply(draw);
            return;
        }
    }
    draw->selectDefault(1084, 1085);
    draw->selectDefault(1092, 1085);
    draw->selectDefault(1069, 1070);
    // Nor does it keep the kinds an earlier draw's fog selected (the slots
    // hold themselves, as before any fog): the program a draw keys must not
    // hang on what was drawn before it.
    draw->selectDefault(shobj::kFogDistanceFunction, shobj::kFogDistanceFunction);
    draw->selectDefault(shobj::kFogHeightFunction, shobj::kFogHeightFunction);
}

// The first shadow in the run with exactly this group number is applied; group is a value here,
// not a mask. Shadows mapped to a light are passed over, as findDedicatedShadow serves those. On
// false the draw is unchanged.
bool sScene::applyShadowGroup(cDraw* draw, uint32_t group) {
    if (!draw) return false;
    const uint32_t v = viewOf(draw);
    const KindRun& r = mKinds[kShadow];
    for (uint32_t i = r.mFirst; i < r.mFirst + r.mCount; ++i) {
        auto* s = static_cast<uShadow*>(mpUnits[i]);
        if (s->isDrawable() && inView(s, v) && !s->mMappedToLight && s->mShadowGroup == group) {
            s->setShadowStates(draw);
            s->setReceiveTechnique(draw, true);
            return true;
        }
    }
    return false;
}

// Matches by address only and does not test the view, unlike applyShadowGroup; the object is never
// dereferenced.
cUnit* sScene::findDedicatedShadow(const void* object) const {
    if (!object) return nullptr;
    const KindRun& r = mKinds[kShadow];
    for (uint32_t i = r.mFirst; i < r.mFirst + r.mCount; ++i) {
        auto* s = static_cast<uShadow*>(mpUnits[i]);
        if (s->isDrawable() && s->mMappedToLight && s->mpTargetLight == object) return s;
    }
    return nullptr;
}

void sScene::forgetShadowTarget(const void* light) {
    if (!light) return;
    cSystemLock l(this);
    // Goes through the whole registry and tests the class, since the kind runs only describe the
    // last sort and could miss a shadow registered after it. The lock keeps the registry still
    // meanwhile; the light is compared by address and not read.
    for (uint32_t i = 0; i < mUnitNum; ++i) {
        cUnit* u = mpUnits[i];
        if (!u->isKindOf(&uShadow::DTI)) continue;
        auto* s = static_cast<uShadow*>(u);
        if (static_cast<const void*>(s->mpTargetLight) == light) s->mpTargetLight = nullptr;
    }
}

// True when group 0 or group 1 holds at least two drawable shadows that aren't mapped to a light.
// One in each group gives false. The test for < 2 also keeps the index inside count.
bool sScene::hasSharedShadowGroup() const {
    uint32_t count[2] = {0, 0};
    const KindRun& r = mKinds[kShadow];
    for (uint32_t i = r.mFirst; i < r.mFirst + r.mCount; ++i) {
        auto* s = static_cast<uShadow*>(mpUnits[i]);
        if (s->isDrawable() && !s->mMappedToLight && s->mShadowGroup < 2) ++count[s->mShadowGroup];
    }
    return (count[0] > count[1] ? count[0] : count[1]) > 1;
}

// ---- grass winds ----

namespace {

// Inserts u among list[from..n) before the first entry of a lower key; a
// full list drops its last entry.
template <class Key>
void insertByKey(uGrassWind** list, uint32_t& n, uint32_t from, uint32_t maxCount, uGrassWind* u, Key key) {
    // Entries before from are neither searched nor moved, so directional winds placed there can't
    // be displaced. A wind met again in another leaf is ignored.
    for (uint32_t j = from; j < n; ++j)
        if (list[j] == u) return;
    uint32_t at = from;
    while (at < n && key(list[at]) >= key(u)) ++at;
    if (at == n) {
        if (n < maxCount) list[n++] = u;
        return;
    }
    const uint32_t last = n < maxCount ? n : maxCount - 1;
    for (uint32_t j = last; j > at; --j) list[j] = list[j - 1];
    list[at] = u;
    if (n < maxCount) ++n;
}

// Directional winds first, then the point winds in their order, then the
// others from the end backward.
template <class IsPoint>
uint32_t orderWinds(uGrassWind** list, uint32_t d, uint32_t n, IsPoint isPoint) {
    // Holds eight, so n must not exceed 8; both callers clamp maxCount to that.
    uGrassWind* out[8];
    // p climbs from the directional winds while back falls from the end, and they meet when all
    // are placed. With d = 1, the list D P1 O1 P2 O2 becomes D P1 P2 O2 O1 and p is returned as 3.
    uint32_t p = d, back = n;
    for (uint32_t i = 0; i < d; ++i) out[i] = list[i];
    for (uint32_t i = d; i < n; ++i) {
        if (isPoint(list[i])) out[p++] = list[i];
        else out[--back] = list[i];
    }
    for (uint32_t i = 0; i < n; ++i) list[i] = out[i];
    return p;
}

} // namespace

void sScene::setupGrassWinds(cDraw* draw, uint32_t maxCount, const aabb& box, uint32_t typeMask, uint32_t groupMask,
                             float phaseScale, float directionalScale, float otherScale) {
    if (!draw) return;
    if (!maxCount || !typeMask || !groupMask) {
        // Grass wind is switched off through slot 1046 alone. The normal path sets that slot back
        // to itself at its end, even when no wind was found and the counts are 0.
        draw->selectDefault(1046, 1047);
        return;
    }
    if (maxCount > 8) maxCount = 8;   // eight wind entries: a ninth would be written past them
    uGrassWind* list[8];
    uint32_t n = 0;
    auto masks = [&](uGrassWind* w) { return (w->mEffectKind & typeMask) && (w->mWindGroup & groupMask); };
    // Directional winds are taken from their run without a box test, in run order until maxCount
    // is reached.
    const KindRun& dr = mKinds[kGrassWindDirection];
    for (uint32_t i = dr.mFirst; i < dr.mFirst + dr.mCount && n < maxCount; ++i) {
        auto* w = static_cast<uGrassWind*>(mpUnits[i]);
        if (w->isDrawable() && masks(w) && w->mEffectKind == uGrassWind::SHAPE_DIRECTION) list[n++] = w;
    }
    // From here d is fixed: slots below it belong to directional winds. If they already fill
    // maxCount, no wind from the tree can enter.
    const uint32_t d = n;
    if (mpWindRoot && sScene::overlaps(mWindBounds, box)) {
        const KdNode* leaves[kMaxLeaves];
        const uint32_t q = queryBox(leaves, mpWindRoot, box, leaves + kMaxLeaves);
        for (uint32_t lf = 0; lf < q; ++lf)
            for (uint32_t k = 0; k < leaves[lf]->count(); ++k) {
                auto* w = static_cast<uGrassWind*>(mpUnits[leaves[lf]->first() + k]);
                // Leaves are only a coarse choice, so each wind's own sphere is tested against the
                // box before it may take a slot.
                sphere bs{};
                w->getBoundingSphere(&bs);
                if (!w->isDrawable() || !masks(w) || !testAABBSphere(box, bs)) continue;
                insertByKey(list, n, d, maxCount, w, [](uGrassWind* x) { return x->Priority; });
            }
    }
    const uint32_t p = orderWinds(list, d, n, [](uGrassWind* w) { return w->mEffectKind == uGrassWind::SHAPE_POINT; });
    if (auto* b = static_cast<float*>(draw->writeBlock(462))) {
        // The three counts split the list: 0 to d directional, d to p point, p to n the others.
        // This holds only because orderWinds ran first.
        b[0] = float(d), b[1] = float(p), b[2] = float(n), b[3] = 0.0f;
        for (uint32_t i = 0; i < n; ++i) {
            uGrassWind* w = list[i];
            const float s = i < d ? directionalScale : otherScale;
            // The block has four header floats and then three tables of eight rows of four: wave
            // values from 4, first shape parameters from 36, second from 68. Wind 7 writes 32 to
            // 35, 64 to 67 and 96 to 99.
            float* A = b + 4 + 4 * i;
            A[0] = w->mAmplification * s, A[1] = w->mFrequency * phaseScale, A[2] = w->mElapsedPhase, A[3] = 0.0f;
            vector4 v0, v1;
            w->getShapeParam0(v0);
            w->getShapeParam1(v1);
            std::memcpy(b + 36 + 4 * i, &v0, 16);
            std::memcpy(b + 68 + 4 * i, &v1, 16);
        }
    }
    // Each of the three groups has a selector that is switched over only when the group has a
    // wind; otherwise it is set back to itself, clearing an earlier draw's choice.
    if (d > 0) draw->selectDefault(1042, 1039);
    else draw->selectDefault(1042, 1042);
    if (p > d) draw->selectDefault(1043, 1040);
    else draw->selectDefault(1043, 1043);
    if (n > p) draw->selectDefault(1044, 1041);
    else draw->selectDefault(1044, 1044);
    draw->selectDefault(1046, 1046);
}

// Makes the same kind of choice as setupGrassWinds but hands back the units instead of writing to
// a draw. out needs room for maxCount entries, at most 8, and the return value tells how many were
// filled.
uint32_t sScene::collectGrassWinds(uint32_t maxCount, const aabb& box, cUnit** out, uint32_t typeMask,
                                   uint32_t groupMask) {
    if (!out) return 0;
    if (maxCount > 8) maxCount = 8;
    uGrassWind* list[8];
    uint32_t n = 0;
    auto masks = [&](uGrassWind* w) { return (w->mEffectKind & typeMask) && (w->mWindGroup & groupMask); };
    const KindRun& dr = mKinds[kGrassWindDirection];
    for (uint32_t i = dr.mFirst; i < dr.mFirst + dr.mCount && n < maxCount; ++i) {
        auto* w = static_cast<uGrassWind*>(mpUnits[i]);
        // Here the class decides what counts as directional, where setupGrassWinds goes by the
        // effect kind; the point test below differs in the same way.
        if (w->isDrawable() && masks(w) && w->isKindOf(&uGrassWindDirection::DTI)) list[n++] = w;
    }
    const uint32_t d = n;
    if (maxCount && mpWindRoot && sScene::overlaps(mWindBounds, box)) {
        const KdNode* leaves[kMaxLeaves];
        const uint32_t q = queryBox(leaves, mpWindRoot, box, leaves + kMaxLeaves);
        for (uint32_t lf = 0; lf < q; ++lf)
            for (uint32_t k = 0; k < leaves[lf]->count(); ++k) {
                auto* w = static_cast<uGrassWind*>(mpUnits[leaves[lf]->first() + k]);
                sphere bs{};
                w->getBoundingSphere(&bs);
                if (!w->isDrawable() || !masks(w) || !testAABBSphere(box, bs)) continue;
                insertByKey(list, n, d, maxCount, w, [](uGrassWind* x) {
                    // Priority sits above 20 bits taken from the address, so winds of equal
                    // priority are ordered by address instead of by the order in which the leaves
                    // yield them.
                    return uint64_t(x->Priority) << 20 | ((reinterpret_cast<uintptr_t>(x) >> 4) & 0xFFFFF);
                });
            }
    }
    // The point boundary it returns is not needed; the caller receives only the ordered list and
    // its length.
    orderWinds(list, d, n, [](uGrassWind* w) { return w->isKindOf(&uGrassWindPoint::DTI); });
    for (uint32_t i = 0; i < n; ++i) out[i] = list[i];
    return n;
}
