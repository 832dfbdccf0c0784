/*
 * Keeps a registry of scene units and, from it, trees over the boxes of local lights, shadow
 * regions and grass winds. Each update sorts the registry by a key that groups units by kind,
 * notes where each kind's run begins, and builds one tree per spatial kind. Units and leaf lists
 * share one array: units fill it from the bottom, and lists are written down from the top. Box and
 * sphere queries walk a tree and return pointers to its leaves, which hold until the next update
 * rebuilds the nodes. Registration changes the array that leaf lists were built from, so new units
 * appear in the trees after an update.
 */
#include "engine/scene/sScene.h"

#include "engine/app/cUnit.h"
#include "engine/app/sApp.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/environment/uFog.h"
#include "engine/environment/uGrassWind.h"
#include "engine/filter/uToneMapControl.h"
#include "engine/light/uLight.h"
#include "engine/light/uShadow.h"
#include "engine/render/rTexture.h"
#include "engine/scene/sShader2.h"

#include <cstring>

KX_IMPLEMENT_CLASS_FLAGS(sScene, cSystem, "sScene", 0)
KX_IMPLEMENT_CLASS_FLAGS(sScene::TextureInfo, KxObject, "sScene::TextureInfo", 0)

namespace {
constinit sScene* gScene = nullptr;

// The largest finite float. Boxes start with it as minimum and its negative as maximum, so the
// first unit added sets both corners.
constexpr float kBig = 3.4028235e38f;

const sApp::EnumValue kDetail[] = {{"HIGHEST", 0}, {"HIGH", 1}, {"MEDIUM", 2}, {"LOW", 3}, {"LOWEST", 4}, {nullptr, 0}};
const sApp::EnumValue kMip[] = {{"1", 0},  {"2", 1},  {"4", 2},   {"8", 3},   {"16", 4},
                                {"32", 5}, {"64", 6}, {"128", 7}, {"256", 8}, {nullptr, 0}};

// KX_GROUP(3) gives the name "GROUP_3" with the bit value 8. The entry with a null name ends each
// list.
#define KX_GROUP(n) {"GROUP_" #n, 1u << n}
constexpr sScene::GroupName kGroups32[] = {
    KX_GROUP(0),  KX_GROUP(1),  KX_GROUP(2),  KX_GROUP(3),  KX_GROUP(4),  KX_GROUP(5),  KX_GROUP(6),
    KX_GROUP(7),  KX_GROUP(8),  KX_GROUP(9),  KX_GROUP(10), KX_GROUP(11), KX_GROUP(12), KX_GROUP(13),
    KX_GROUP(14), KX_GROUP(15), KX_GROUP(16), KX_GROUP(17), KX_GROUP(18), KX_GROUP(19), KX_GROUP(20),
    KX_GROUP(21), KX_GROUP(22), KX_GROUP(23), KX_GROUP(24), KX_GROUP(25), KX_GROUP(26), KX_GROUP(27),
    KX_GROUP(28), KX_GROUP(29), KX_GROUP(30), KX_GROUP(31), {nullptr, 0}};
constexpr sScene::GroupName kGroups8[] = {KX_GROUP(0), KX_GROUP(1), KX_GROUP(2), KX_GROUP(3), KX_GROUP(4),
                                          KX_GROUP(5), KX_GROUP(6), KX_GROUP(7), {nullptr, 0}};
#undef KX_GROUP

uint32_t fbits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

bool boxesOverlap(const aabb& a, const aabb& b) {
    // The comparisons are strict, so boxes that merely touch count as overlapping, and a unit
    // lying on a split plane goes to both sides.
    return !(a.minpos.x > b.maxpos.x || b.minpos.x > a.maxpos.x || a.minpos.y > b.maxpos.y ||
             b.minpos.y > a.maxpos.y || a.minpos.z > b.maxpos.z || b.minpos.z > a.maxpos.z);
}

float& comp(vector3& v, uint32_t axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
float comp(const vector3& v, uint32_t axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
float comp(const float3& v, uint32_t axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

} // namespace

sScene* IScene() { return gScene; }

bool sScene::overlaps(const aabb& a, const aabb& b) { return boxesOverlap(a, b); }

float sScene::KdNode::split() const {
    // The word holds a float in an inner node alone; in a leaf the same word packs the list's
    // count and position. Check isLeaf first.
    float f;
    std::memcpy(&f, &mWord1, 4);
    return f;
}

void sScene::TextureInfo::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_BOOL, "mEnable", &mEnable);
    list->addField(this, PT_CSTRING, "mName", &mName, PF_READONLY);
}

sScene::sScene(uint32_t unitCapacity, uint32_t nodeCapacity) : mUnitCapacity(unitCapacity), mNodeCapacity(nodeCapacity) {
    gScene = this;
    KxAllocator* a = kxGetAllocator(DTI.getCategory());
    // A capacity of zero still allocates one element, so a null pointer here means that the
    // allocation failed.
    mpUnits = static_cast<cUnit**>(a->alloc(size_t(unitCapacity ? unitCapacity : 1) * sizeof(cUnit*), 16));
    mpKeys = static_cast<uint32_t*>(a->alloc(size_t(unitCapacity ? unitCapacity : 1) * 4, 16));
    mpNodes = static_cast<KdNode*>(a->alloc(size_t(nodeCapacity ? nodeCapacity : 1) * sizeof(KdNode), 16));
    if (!mpUnits || !mpKeys || !mpNodes) mUnitCapacity = mNodeCapacity = 0;   // registers nothing
    mUnitPoolPt = mUnitCapacity ? mUnitCapacity - 1 : 0;
    mLightBounds = mShadowBounds = mWindBounds = {{kBig, kBig, kBig, 0}, {-kBig, -kBig, -kBig, 0}};
    createSystemTextures();
    createMeshes();
    fillTextureInfos();
    if (sApp* app = IApp()) {
        KxPropertyNode n;
        n.initField(this, PT_S32, "TextureDetail", &mTextureDetail, 0);
        app->addEnumItem(sApp::GROUP_GRAPHICS, n, kDetail, nullptr, nullptr);
        n.initField(this, PT_S32, "TextureMipLimite", &mTextureMipLimite, 0);
        app->addEnumItem(sApp::GROUP_GRAPHICS, n, kMip, nullptr, nullptr);
    }
}

sScene::~sScene() {
    std::memset(mAllocBits, 0, sizeof mAllocBits);
    std::memset(mWrittenBits, 0, sizeof mWrittenBits);
    mUnitNum = mKdEntityPt = 0;
    KxAllocator* a = kxGetAllocator(DTI.getCategory());
    if (mpUnits) a->free(mpUnits);
    if (mpKeys) a->free(mpKeys);
    if (mpNodes) a->free(mpNodes);
    mpUnits = nullptr;
    mpNodes = nullptr;
    releaseSystemObjects();
    if (mpTestTexture) mpTestTexture->release();
    mpTestTexture = nullptr;
    // Cleared only while it still points here, so destroying an older scene does not take away a
    // newer one.
    if (gScene == this) gScene = nullptr;
    for (TextureInfo& t : mTextureInfos) t = TextureInfo();
    mTextureInfoCount = 0;
}

void sScene::fillTextureInfos() {
    const sShader2* sh = IShader2();
    if (!sh) return;
    for (uint32_t i = 0; i < sh->getObjectCount(); ++i) {
        const ShaderObject* o = sh->getObject(i);
        if (!o || o->mKind != ShaderObject::KIND_TEXTURE || !o->mpName || !o->mpName[0]) continue;
        // The table keeps the first 128 named texture slots.
        if (mTextureInfoCount >= kMaxTextureInfos) break;
        TextureInfo& t = mTextureInfos[mTextureInfoCount++];
        t.mEnable = true;
        t.mName = o->mpName;
        // Other objects are skipped, so a slot's place in this table differs from its shader
        // index, which is why the index is kept.
        t.mIndex = i;
    }
}

void sScene::createPropertyList(KxPropertyList* list) {
    cSystem::createPropertyList(list);
    list->addMarker(PT_GROUP, "Objects");
    list->addField(this, PT_BOOL, "mShowLightTree", &mShowLightTree);
    list->addField(this, PT_BOOL, "mShowShadowTree", &mShowShadowTree);
    list->addField(this, PT_BOOL, "mShowWindTree", &mShowWindTree);
    list->addField(this, PT_U32, "mUnitNum", &mUnitNum, PF_READONLY);
    list->addField(this, PT_U32, "mUnitPoolPt", &mUnitPoolPt, PF_READONLY);
    list->addField(this, PT_U32, "mKdEntityPt", &mKdEntityPt, PF_READONLY);
    list->addField(this, PT_U32, "mLightSearchNum", &mLightSearchNum, PF_READONLY);
    list->addField(this, PT_U32, "mLightSearchAvg", &mLightSearchAvg, PF_READONLY);
    list->addMarker(PT_GROUP, "Test");
    list->addField(this, PT_S32, "mDebugView", &mDebugView);
    list->addField(this, PT_VECTOR4, "mTestParam", &mTestParam);
    list->addField(this, PT_VECTOR3, "mTestPosition", &mTestPosition);
    list->addField(this, PT_VECTOR3, "mTestDirection", &mTestDirection);
    list->addField(this, PT_VECTOR4, "mTestColor", &mTestColor);
    list->addField(this, PT_F32, "mTestType", &mTestType);
    list->addClassRef(this, "mpTestTexture", &mpTestTexture);
    list->addField(this, PT_BOOL, "mWireFrame", &mWireFrame);
    list->addMarker(PT_GROUP, "TextureInfos");
    for (uint32_t i = 0; i < mTextureInfoCount; ++i) mTextureInfos[i].createPropertyList(list);
}

void sScene::reset() {
    // Units are forgotten, not released, and the arrays stay allocated for reuse.
    std::memset(mAllocBits, 0, sizeof mAllocBits);
    std::memset(mWrittenBits, 0, sizeof mWrittenBits);
    mUnitNum = 0;
    mKdEntityPt = 0;
}

const sScene::GroupName* sScene::getGroupNames32() const { return kGroups32; }
const sScene::GroupName* sScene::getGroupNames8() const { return kGroups8; }

uint32_t sScene::getTextureDetail(const void*) const {
    // Values from outside are brought into the range of the option list: -1 gives 0 and 9 gives 4.
    return mTextureDetail < 0 ? 0u : mTextureDetail > 4 ? 4u : uint32_t(mTextureDetail);
}

uint32_t sScene::getTextureMipLimit(const void*) const {
    return mTextureMipLimite < 0 ? 0u : mTextureMipLimite > 8 ? 8u : uint32_t(mTextureMipLimite);
}

// ---- registry ----

void sScene::registerUnit(cUnit* unit) {
    if (!unit) return;
    cSystemLock l(this);
    // Units may use just the lower half of the array, because the trees write their lists into the
    // rest. With room for 1000, the 501st unit is dropped without notice. Duplicates are not
    // looked for.
    if (mUnitNum < mUnitCapacity / 2) mpUnits[mUnitNum++] = unit;
}

uint32_t sScene::unregisterUnit(cUnit* unit) {
    cSystemLock l(this);
    for (uint32_t i = 0; i < mUnitNum; ++i)
        if (mpUnits[i] == unit) {
            --mUnitNum;
            // The last unit fills the gap, which breaks the sorted order until the next update.
            // The result is the index where the unit was, or the unit count if it was not found.
            mpUnits[i] = mpUnits[mUnitNum];
            return i;
        }
    return mUnitNum;
}

uint32_t sScene::kindOf(cUnit* u) {
    const uint32_t state = u->getBeFlag();
    // Units in any other state become kOther, which keeps them out of the trees without
    // unregistering them.
    if (state != cUnit::BE_NEW && state != cUnit::BE_ACTIVE) return kOther;
    if (u->isKindOf(&uLight::DTI)) {
        // isKindOf also holds for base classes, so the ambient light has to be tested before the
        // general light answer. The same goes for the wind direction further down.
        if (u->isKindOf(&uAmbientLight::DTI)) return kAmbientLight;
        return static_cast<uLight*>(u)->isLocal() ? kLocalLight : kGlobalLight;
    }
    if (u->isKindOf(&uShadow::DTI)) return kShadow;
    if (u->isKindOf(&uShadowRegion::DTI)) return kShadowRegion;
    if (u->isKindOf(&uFog::DTI)) return kFog;
    if (u->isKindOf(&uToneMapControl::DTI)) return kToneMapControl;
    if (u->isKindOf(&uGrassWind::DTI)) return u->isKindOf(&uGrassWindDirection::DTI) ? kGrassWindDirection : kGrassWind;
    return kOther;
}

uint32_t sScene::sortKey(cUnit* u) {
    const uint32_t kind = kindOf(u);
    uint32_t sub = 0;
    if (kind == kLocalLight || kind == kGlobalLight || kind == kAmbientLight)
        sub = 255 - (static_cast<uLight*>(u)->mPriority & 0xFF);
    else if (kind == kGrassWind || kind == kGrassWindDirection)
        sub = 255 - (static_cast<uGrassWind*>(u)->Priority & 0xFF);
    // Four bits of kind, eight of priority and twenty of address. Priority is turned round so that
    // higher ones come first: 200 gives 55 and 10 gives 245. The address bits settle most ties the
    // same way every frame, so equal units do not change places.
    return kind << 28 | sub << 20 | uint32_t((reinterpret_cast<uintptr_t>(u) >> 4) & 0xFFFFF);
}

namespace {

// A quick sort of the registry by key, the pointers moving with their keys.
void quickSort(uint32_t* keys, cUnit** units, int32_t lo, int32_t hi) {
    while (lo < hi) {
        // Ranges of up to twelve elements are finished by insertion, which is cheaper than
        // splitting them further.
        if (hi - lo < 12) {
            for (int32_t i = lo + 1; i <= hi; ++i) {
                const uint32_t k = keys[i];
                cUnit* u = units[i];
                int32_t j = i - 1;
                for (; j >= lo && keys[j] > k; --j) keys[j + 1] = keys[j], units[j + 1] = units[j];
                keys[j + 1] = k, units[j + 1] = u;
            }
            return;
        }
        const int32_t mid = lo + (hi - lo) / 2;
        auto swap = [&](int32_t a, int32_t b) {
            std::swap(keys[a], keys[b]);
            std::swap(units[a], units[b]);
        };
        // Ordering the three samples gives a middle pivot and also leaves a key at each end that
        // stops the scans below, which have no bounds check of their own.
        if (keys[mid] < keys[lo]) swap(mid, lo);
        if (keys[hi] < keys[lo]) swap(hi, lo);
        if (keys[hi] < keys[mid]) swap(hi, mid);
        const uint32_t pivot = keys[mid];
        int32_t i = lo, j = hi;
        while (i <= j) {
            while (keys[i] < pivot) ++i;
            while (keys[j] > pivot) --j;
            if (i <= j) swap(i++, j--);
        }
        // The smaller side recursively, the larger in the loop.
        if (j - lo < hi - i) {
            quickSort(keys, units, lo, j);
            lo = i;
        } else {
            quickSort(keys, units, i, hi);
            hi = j;
        }
    }
}

} // namespace

void sScene::sortRegistry() {
    // Keys are worked out anew each time, as a unit's state and priority may have changed since
    // the last sort.
    for (uint32_t i = 0; i < mUnitNum; ++i) mpKeys[i] = sortKey(mpUnits[i]);
    if (mUnitNum > 1) quickSort(mpKeys, mpUnits, 0, int32_t(mUnitNum) - 1);
}

// ---- per-frame update and the trees ----

void sScene::update() {
    if (!mpNodes || !mNodeCapacity) return;
    // Node 0 is an empty leaf. buildKdTree returns 0 when it runs out of nodes, so a child that
    // could not be built leads to a leaf with nothing in it.
    mpNodes[0] = {1, 0};
    mKdEntityPt = 1;
    mUnitPoolPt = mUnitCapacity - 1;
    sortRegistry();
    std::memset(mKinds, 0, sizeof mKinds);
    uint32_t prev = kKindCount;
    for (uint32_t i = 0; i < mUnitNum; ++i) {
        const uint32_t kind = mpKeys[i] >> 28;
        if (kind != prev) {
            // Sorting has made each kind contiguous, so a run starts where the one before it
            // ended. Three units of one kind followed by two of another give the second run a
            // first index of 3. kKindCount serves as the mark for no run yet.
            mKinds[kind].mFirst = prev == kKindCount ? 0 : mKinds[prev].mFirst + mKinds[prev].mCount;
            prev = kind;
        }
        ++mKinds[kind].mCount;
    }
    // The three trees draw on the same nodes and the same list space, so the earlier ones are
    // served first when room runs short.
    buildTree(kLocalLight, mpLightRoot, mLightBounds);
    buildTree(kShadowRegion, mpShadowRoot, mShadowBounds);
    buildTree(kGrassWind, mpWindRoot, mWindBounds);
}

bool sScene::unitBox(cUnit* u, uint32_t kind, aabb& out) const {
    switch (kind) {
    case kLocalLight:
        out = static_cast<uLight*>(u)->mVolume;
        return true;
    case kShadowRegion:
        out = static_cast<uShadowRegion*>(u)->mBox;
        return true;
    case kGrassWind:
        static_cast<uGrassWind*>(u)->getAABB(out);
        return true;
    default:
        return false;
    }
}

void sScene::buildTree(uint32_t kind, const KdNode*& root, aabb& bounds) {
    bounds = {{kBig, kBig, kBig, 0}, {-kBig, -kBig, -kBig, 0}};
    root = nullptr;
    const KindRun& run = mKinds[kind];
    // A kind without units leaves the root null, which the queries answer with zero leaves.
    if (!run.mCount) return;
    for (uint32_t i = run.mFirst; i < run.mFirst + run.mCount; ++i) {
        aabb b;
        unitBox(mpUnits[i], kind, b);
        for (uint32_t a = 0; a < 3; ++a) {
            if (comp(b.minpos, a) < comp(bounds.minpos, a)) comp(bounds.minpos, a) = comp(b.minpos, a);
            if (comp(b.maxpos, a) > comp(bounds.maxpos, a)) comp(bounds.maxpos, a) = comp(b.maxpos, a);
        }
    }
    root = &mpNodes[buildKdTree(bounds, kind, 0)];
}

uint32_t sScene::buildKdTree(const aabb& box, uint32_t kind, uint32_t depth) {
    if (mKdEntityPt >= mNodeCapacity) return 0;
    const uint32_t n = mKdEntityPt++;
    float best = 0.0f;
    uint32_t axis = 0;
    for (uint32_t a = 0; a < 3; ++a) {
        const float e = comp(box.maxpos, a) - comp(box.minpos, a);
        // With extents of 10.7 in x and 10.3 in y, x sets best to 10 and y then wins with 10.3.
        // The split point uses the whole-number extent too, so it can lie slightly below the true
        // middle.
        if (e > best) {
            axis = a;
            best = float(int64_t(e));   // the integer extent: a later axis wins over its fraction
        }
    }
    const float split = comp(box.minpos, axis) + 0.5f * best;
    aabb lowBox = box, highBox = box;
    comp(lowBox.maxpos, axis) = split;
    comp(highBox.minpos, axis) = split;

    // The node's own list, written downward below the pool pointer. Writing
    // stops above the registry: a node out of room keeps what it wrote.
    const KindRun& run = mKinds[kind];
    uint32_t c = 0, cl = 0, ch = 0;
    bool full = false;
    for (uint32_t i = run.mFirst; i < run.mFirst + run.mCount; ++i) {
        cUnit* u = mpUnits[i];
        if (!u->isDrawable()) continue;
        aabb b;
        unitBox(u, kind, b);
        if (!boxesOverlap(b, box)) continue;
        // The first test keeps the unsigned subtraction in the second from wrapping; the second
        // stops the list before it overwrites registered units.
        if (mUnitPoolPt < 1 + c || mUnitPoolPt - 1 - c < mUnitNum) {
            full = true;
            ++mLeafOverflows;
            break;
        }
        // The list is provisional, since the pool pointer does not move yet. If the node is split,
        // its children write over it, and only a final leaf claims the space.
        mpUnits[mUnitPoolPt - 1 - c] = u;
        ++c;
        if (boxesOverlap(b, lowBox)) ++cl;
        if (boxesOverlap(b, highBox)) ++ch;
    }
    KdNode& node = mpNodes[n];
    node.mWord1 = fbits(split);
    // A child index must fit its 10 bits: a node whose children would not
    // becomes a leaf.
    if (!full && c >= 2 && best >= 1000.0f && cl + ch < 2 * c && depth <= 8 && mKdEntityPt <= 1023) {
        const uint32_t savedNodes = mKdEntityPt, savedPool = mUnitPoolPt;
        const uint32_t low = buildKdTree(lowBox, kind, depth + 1);
        if (mKdEntityPt <= 1023) {
            const uint32_t high = buildKdTree(highBox, kind, depth + 1);
            if (high <= 1023) {
                // Bit 0 stays clear to mark an inner node; the axis starts at bit 1, the low child
                // at bit 3 and the high child at bit 13. Axis 1 with children 5 and 9 gives 2 + 40
                // + 73728 = 73770.
                mpNodes[n].mWord0 = axis << 1 | (low & 0x3FF) << 3 | (high & 0x3FF) << 13;
                mpNodes[n].mWord1 = fbits(split);
                return n;
            }
        }
        // Undo the children and write the node's list again.
        mKdEntityPt = savedNodes;
        mUnitPoolPt = savedPool;
        // The children have written over this node's list, so it is collected again from the
        // registry with the same tests.
        c = 0;
        for (uint32_t i = run.mFirst; i < run.mFirst + run.mCount; ++i) {
            cUnit* u = mpUnits[i];
            aabb b;
            if (!u->isDrawable() || !unitBox(u, kind, b) || !boxesOverlap(b, box)) continue;
            if (mUnitPoolPt < 1 + c || mUnitPoolPt - 1 - c < mUnitNum) {
                ++mLeafOverflows;
                break;
            }
            mpUnits[mUnitPoolPt - 1 - c] = u;
            ++c;
        }
    }
    // The list was written downwards, so its lowest place is its start. With the pool pointer at
    // 99 and three units, places 98, 97 and 96 are filled and first is 96. The next list continues
    // below it.
    const uint32_t first = mUnitPoolPt - c;
    mUnitPoolPt = first;
    KdNode& leaf = mpNodes[n];
    leaf.mWord0 = 1;
    leaf.mWord1 = (c & 0xFFFF) | (first & 0xFFFF) << 16;
    return n;
}

uint32_t sScene::queryBox(const KdNode** out, const KdNode* node, const aabb& box, const KdNode** outEnd) const {
    if (!node || !out) return 0;
    if (node->isLeaf()) {
        // Empty leaves are left out. Once the output is full, further leaves are dropped and not
        // counted, so a result equal to the capacity may be incomplete.
        if (node->count() && out < outEnd) {
            *out = node;
            return 1;
        }
        return 0;
    }
    const uint32_t a = node->axis();
    const float s = node->split();
    uint32_t n = 0;
    // Both sides are visited when the box crosses the plane, the second writing behind the first
    // one's results. A unit that crosses a plane is listed on both sides, so callers can meet it
    // more than once.
    if (s > comp(box.minpos, a)) n += queryBox(out, &mpNodes[node->low()], box, outEnd);
    if (comp(box.maxpos, a) > s) n += queryBox(out + n, &mpNodes[node->high()], box, outEnd);
    return n;
}

uint32_t sScene::querySphere(const KdNode** out, const KdNode* node, const sphere& sp, const KdNode** outEnd) const {
    if (!node || !out) return 0;
    if (node->isLeaf()) {
        if (node->count() && out < outEnd) {
            *out = node;
            return 1;
        }
        return 0;
    }
    const uint32_t a = node->axis();
    const float s = node->split(), c = comp(sp.pos, a);
    uint32_t n = 0;
    // The sphere is tested by its reach along the split axis. With a plane at 500, a centre at 480
    // and a radius of 30, both sides are visited. The true distance is not checked, so a returned
    // leaf may hold units that the sphere does not touch.
    if (s > c - sp.r) n += querySphere(out, &mpNodes[node->low()], sp, outEnd);
    if (s < c + sp.r) n += querySphere(out + n, &mpNodes[node->high()], sp, outEnd);
    return n;
}
