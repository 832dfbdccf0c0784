/*
 * Shares a small, fixed number of shadow map sets among many shadows, separately for each view.
 * update swaps the two slot buffers, takes a snapshot of each visible viewport and has rankView
 * rate the nodes, sort the best into slots and give these a map-set index, with last frame's
 * buffer showing who held what. prepareView then lets the shadows fetch their maps, and
 * findAssignment and getAttenuation answer from the current result. The sets live in two pools,
 * one for spot and one for point shadows. Shadows point into the pools without owning anything, so
 * dropManagedMaps must come before any set is released.
 */
#include "engine/light/sShadow.h"

#include "engine/core/KxMatrixOps.h"
#include "engine/core/KxPropertyList.h"
#include "engine/light/ShadowMath.h"
#include "engine/light/cShadowPriorityState.h"
#include "engine/light/uShadow.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/sCamera.h"

#include <algorithm>
#include <cmath>

KX_IMPLEMENT_CLASS(sShadow, cSystem)
KX_IMPLEMENT_CLASS_FLAGS(sShadow::Node, KxObject, "sShadow::Node", 0)
KX_IMPLEMENT_CLASS_FLAGS(sShadow::Resource, KxObject, "sShadow::Resource", 0)
KX_IMPLEMENT_CLASS_FLAGS(sShadow::ResourceGroup, KxObject, "sShadow::ResourceGroup", 0)

namespace {

constinit sShadow* gShadow = nullptr;

sShadow* asShadow(void* o) { return static_cast<sShadow*>(o); }
float propGetFade(void* o, uint32_t) { return asShadow(o)->mFadeDistance; }
void propSetFade(void* o, float v, uint32_t) { asShadow(o)->setFadeDistance(v); }
float propGetVisible(void* o, uint32_t) { return asShadow(o)->mVisibleDistance; }
void propSetVisible(void* o, float v, uint32_t) { asShadow(o)->setVisibleDistance(v); }
uint32_t propGetResourceNum(void* o, uint32_t) { return asShadow(o)->mResourceNum; }
void propSetResourceNum(void* o, uint32_t v, uint32_t) { asShadow(o)->setResourceNum(v); }
uint8_t propGetManagement(void* o, uint32_t) { return asShadow(o)->mManagementEnable; }
void propSetManagement(void* o, uint8_t v, uint32_t) { asShadow(o)->setManagementEnable(v != 0); }
// Pool 0 is the spot shadows' and pool 1 the point shadows', here as in the setters below.
uint32_t propGetSpotSize(void* o, uint32_t) { return asShadow(o)->mResourceGroup[0].mMapSize; }
void propSetSpotSize(void* o, uint32_t v, uint32_t) { asShadow(o)->setMapSize(0, v); }
uint32_t propGetSpotType(void* o, uint32_t) { return asShadow(o)->mResourceGroup[0].mMapType; }
void propSetSpotType(void* o, uint32_t v, uint32_t) { asShadow(o)->setMapType(0, v); }
uint32_t propGetPointSize(void* o, uint32_t) { return asShadow(o)->mResourceGroup[1].mMapSize; }
void propSetPointSize(void* o, uint32_t v, uint32_t) { asShadow(o)->setMapSize(1, v); }
uint32_t propGetPointType(void* o, uint32_t) { return asShadow(o)->mResourceGroup[1].mMapType; }
void propSetPointType(void* o, uint32_t v, uint32_t) { asShadow(o)->setMapType(1, v); }
sShadow::ResourceGroup* asGroup(void* o) { return static_cast<sShadow::ResourceGroup*>(o); }
KxObject* propGetResource(void* o, uint32_t i) { return i < sShadow::kSlots ? asGroup(o)->mpResource[i] : nullptr; }
uint32_t propCountResources(void* o) { return asGroup(o)->mCount; }
void propResizeResources(void* o, uint32_t n) {
    sShadow::ResourceGroup* g = asGroup(o);
    // Managed shadows still point at the old maps, so they let go before the group deletes its
    // sets.
    if (sShadow* system = IShadow()) system->dropManagedMaps();
    g->releaseResources();
    g->mCount = std::min(n, sShadow::kSlots);
    g->createResources();
}
KxObject* propGetNode(void* o, uint32_t i) { return asShadow(o)->mNodes.getElement(i); }
uint32_t propCountNodes(void* o) { return asShadow(o)->mNodes.getLength(); }
// Nodes past the new count go, as removeNode would drop them.
void propResizeNodes(void* o, uint32_t n) {
    sShadow* s = asShadow(o);
    while (s->mNodes.getLength() > n) {
        auto* node = static_cast<sShadow::Node*>(s->mNodes.getElement(s->mNodes.getLength() - 1));
        s->removeNode(node ? node->mpShadow : nullptr);
        // removeNode does nothing for a null shadow, so without this step a node that has none
        // would stay last and the loop would never end.
        if (s->mNodes.getLength() > n && s->mNodes.getElement(s->mNodes.getLength() - 1) == node)
            s->mNodes.removeAt(s->mNodes.getLength() - 1);   // a node without a shadow
    }
}


// Row vector times matrix, w = 1.
vector4 shadowTransform(const matrix44& m, float x, float y, float z) {
    vector4 r;
    r.x = x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0];
    r.y = x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1];
    r.z = x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2];
    r.w = x * m.m[0][3] + y * m.m[1][3] + z * m.m[2][3] + m.m[3][3];
    return r;
}

} // namespace

sShadow* IShadow() { return gShadow; }

// ---- the view snapshot ----

void sShadow::ViewInfo::setMatrices(const matrix44& view, const matrix44& proj) {
    mViewMatrix = view;
    mProjection = proj;
    mViewProjection = view * proj;
    matrix44 inv;
    inverseByCofactors(&inv.m[0][0], &proj.m[0][0]);
    const vector4 nearCentre = shadowTransform(inv, 0, 0, 0);   // clip (0, 0, 0, 1)
    // The clip point at depth 0 taken back into view space gives the near plane's z.
    // getScreenCoverage clips against this value.
    mNearDepth = nearCentre.w != 0.0f ? nearCentre.z / nearCentre.w : nearCentre.z;
    // A corner of the near plane in view space. Its absolute values become the half extents of
    // mNearBox.
    vector4 corner = shadowTransform(inv, 1, 1, 0);
    if (corner.w > 0.0f) {
        corner.x /= corner.w;
        corner.y /= corner.w;
        corner.z /= corner.w;
    }
    // The camera position: the view translation rotated back, negated.
    const float tx = view.m[3][0], ty = view.m[3][1], tz = view.m[3][2];
    mCameraPos = {-(tx * view.m[0][0] + ty * view.m[0][1] + tz * view.m[0][2]),
                  -(tx * view.m[1][0] + ty * view.m[1][1] + tz * view.m[1][2]),
                  -(tx * view.m[2][0] + ty * view.m[2][1] + tz * view.m[2][2]), 0.0f};
    // The box is centred on the camera, with the view's axes as its own. The rotation is copied
    // transposed, which is its inverse as long as the view matrix has no scale.
    mNearBox.coord = matrix44{};
    for (int a = 0; a < 3; ++a) {
        mNearBox.coord.m[a][0] = view.m[0][a];
        mNearBox.coord.m[a][1] = view.m[1][a];
        mNearBox.coord.m[a][2] = view.m[2][a];
        mNearBox.coord.m[a][3] = 0.0f;
    }
    mNearBox.coord.m[3][0] = mCameraPos.x;
    mNearBox.coord.m[3][1] = mCameraPos.y;
    mNearBox.coord.m[3][2] = mCameraPos.z;
    mNearBox.coord.m[3][3] = 1.0f;
    mNearBox.extent = {std::fabs(corner.x), std::fabs(corner.y), std::fabs(corner.z), 0.0f};
}

void sShadow::ViewInfo::build(uint32_t view) {
    // Cleared first, so that every early return leaves a snapshot which update will skip.
    mValid = false;
    sCamera* cam = ICamera();
    if (view >= kViews || !cam) return;
    const sCamera::Viewport& v = cam->mViewport[view];
    mView = view;
    mLeft = v.mRegion.left;
    mTop = v.mRegion.top;
    mRight = v.mRegion.right;
    mBottom = v.mRegion.bottom;
    for (int i = 0; i < 6; ++i) mPlanes[i] = v.mFrustumPlane[i];
    setMatrices(v.mView, v.mProjection);
    mValid = true;
}

bool sShadow::ViewInfo::isSphereOutside(const sphere& s) const {
    // The plane normals point into the frustum. A sphere that only touches a plane from outside
    // counts as outside: a signed distance of -5 with radius 5 returns true.
    for (const Plane& p : mPlanes)
        if (p.normal.x * s.pos.x + p.normal.y * s.pos.y + p.normal.z * s.pos.z + p.dist <= -s.r) return true;
    return false;
}

// Returns the share of the viewport covered by the screen rectangle around a world-space box, from
// 0 to 1. In a 1000 by 500 viewport at the origin, a box spanning -0.5 to 0.5 in both clip axes
// covers 500 by 250 pixels, or 0.25.
float sShadow::ViewInfo::getScreenCoverage(const vector3& lo, const vector3& hi) const {
    const float area = float(mRight - mLeft) * float(mBottom - mTop);
    if (!(area > 0.0f)) return 0.0f;   // an empty viewport covers nothing
    const float hw = float(mRight - mLeft) * 0.5f, hh = float(mBottom - mTop) * 0.5f;
    // The limits start reversed, so the first point added sets all four.
    float minX = float(mRight), maxX = float(mLeft), minY = float(mBottom), maxY = float(mTop);
    // kEdge below refers to these corners by index, and each of its pairs differs in one axis
    // only. The two tables have to change together.
    static constexpr int kCorner[8][3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0},
                                          {0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}};
    vector4 vs[8];
    bool front[8];
    int inFront = 0;
    auto extend = [&](const vector4& clip) {
        if (clip.w == 0.0f) return;
        // Clip y points up and screen y down, hence the different signs.
        const float sx = (clip.x / clip.w + 1.0f) * hw, sy = (1.0f - clip.y / clip.w) * hh;
        minX = std::min(minX, sx);
        maxX = std::max(maxX, sx);
        minY = std::min(minY, sy);
        maxY = std::max(maxY, sy);
    };
    // The corners from the low one along the box's three edges, in the
    // view and in clip space (the transforms are linear in the corner).
    const vector4 v0 = shadowTransform(mViewMatrix, lo.x, lo.y, lo.z);
    const vector4 c0 = shadowTransform(mViewProjection, lo.x, lo.y, lo.z);
    const float d[3] = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
    vector4 ve[3], ce[3];
    for (int k = 0; k < 3; ++k) {
        const float* rv = mViewMatrix.m[k];
        const float* rc = mViewProjection.m[k];
        ve[k] = {rv[0] * d[k], rv[1] * d[k], rv[2] * d[k], rv[3] * d[k]};
        ce[k] = {rc[0] * d[k], rc[1] * d[k], rc[2] * d[k], rc[3] * d[k]};
    }
    const auto along = [](vector4 p, const vector4* e, const int* c) {
        for (int k = 0; k < 3; ++k)
            if (c[k]) p = {p.x + e[k].x, p.y + e[k].y, p.z + e[k].z, p.w + e[k].w};
        return p;
    };
    for (int i = 0; i < 8; ++i) {
        vector4 p = along(v0, ve, kCorner[i]);
        if (p.w != 1.0f) p = p.w != 0.0f ? vector4{p.x / p.w, p.y / p.w, p.z / p.w, 1.0f} : vector4{0, 0, 0, 1};
        vs[i] = p;
        // The view looks along negative z, so a corner is in front when its z is at or below the
        // near depth: -5 is, with the near plane at -0.1.
        front[i] = p.z <= mNearDepth;
        if (front[i]) {
            ++inFront;
            extend(along(c0, ce, kCorner[i]));
        }
    }
    if (inFront == 0) return 0.0f;
    // The box straddles the near plane. Corners behind it cannot be projected sensibly, so the
    // points where the box's edges cut the plane take their place.
    if (inFront < 8) {
        static constexpr int kEdge[12][2] = {{0, 3}, {1, 2}, {4, 7}, {5, 6}, {0, 4}, {1, 5},
                                             {2, 6}, {3, 7}, {0, 1}, {3, 2}, {4, 5}, {7, 6}};
        for (const auto& e : kEdge) {
            if (front[e[0]] == front[e[1]]) continue;
            const vector4& a = vs[e[0]];
            const vector4& b = vs[e[1]];
            // The ends are on different sides, so their z values differ and the division is sound.
            // With the near depth at -0.1, a.z = -3.1 and b.z = 0.9 give t = 3 / 4.
            const float t = (mNearDepth - a.z) / (b.z - a.z);
            extend(shadowTransform(mProjection, a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, mNearDepth));
        }
    }
    minX = std::clamp(minX, float(mLeft), float(mRight));
    maxX = std::clamp(maxX, float(mLeft), float(mRight));
    minY = std::clamp(minY, float(mTop), float(mBottom));
    maxY = std::clamp(maxY, float(mTop), float(mBottom));
    return std::clamp((maxX - minX) * (maxY - minY) / area, 0.0f, 1.0f);
}

// ---- nodes ----

sShadow::Node::~Node() {
    // The node owns its state for each view; the shadow it points to belongs to someone else.
    for (cShadowPriorityState*& s : mpState) {
        delete s;
        s = nullptr;
    }
}

void sShadow::Node::createPropertyList(KxPropertyList* list) {
    list->addClassRef(this, "mpShadow", &mpShadow, 3);
    list->addClassRef(this, "mpState", &mpState[0], 34, kViews);
}

// ---- map sets ----

sShadow::Resource::~Resource() {
    for (nDraw::Texture** t : {&mDepthMap, &mpTempMap, &mpDepthStencil}) {
        if (*t) (*t)->release();
        *t = nullptr;
    }
}

void sShadow::Resource::createPropertyList(KxPropertyList* list) {
    list->addClassRef(this, "mDepthMap", &mDepthMap, 3);
}

sShadow::ResourceGroup::~ResourceGroup() { releaseResources(); }

void sShadow::ResourceGroup::createResources() {
    for (uint32_t i = 0; i < mCount && i < kSlots; ++i) {
        // Existing sets are kept as they are, even if the size or type has changed since, so
        // callers release first to get new ones.
        if (mpResource[i] || mResourceType > 1) continue;
        Resource* r = new Resource;
        if (!r) continue;
        r->mSize = mMapSize;
        r->mType = mMapType;
        if (mResourceType == 0)
            uSpotShadow::createMapSet(mMapType, mMapSize, &r->mDepthMap, &r->mpTempMap, &r->mpDepthStencil);
        else
            uPointShadow::createMapSet(mMapType, mMapSize, &r->mDepthMap, &r->mpTempMap, &r->mpDepthStencil);
        mpResource[i] = r;
    }
}

void sShadow::ResourceGroup::releaseResources() {
    // Goes over every slot and not just mCount, so a lowered count cannot leave a set behind.
    for (Resource*& r : mpResource) {
        delete r;
        r = nullptr;
    }
}

void sShadow::ResourceGroup::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_U32, "mResourceType", &mResourceType, 1);
    list->addMarker(PT_PAGEBEGIN, "Resources", PF_NOSAVE);
    list->addAccessor(this, PT_CLASSREF, "resource", &propGetResource, nullptr, 0xA3, &propCountResources,
                      &propResizeResources);
    list->addMarker(PT_PAGEEND, nullptr, PF_NOSAVE);
}

float sShadow::Assignment::getAttenuation() const {
    const cShadowPriorityState* st = mpNode && mView < kViews ? mpNode->mpState[mView] : nullptr;
    if (!st) return 0.0f;
    // For managed type 1 the fade is left out and only the distance counts; otherwise a fade of
    // 0.5 and a distance value of 0.8 give 0.4. sShadow::getAttenuation applies the same rule, so
    // change both together.
    if (mpNode->mpShadow && mpNode->mpShadow->mManagedType == 1) return st->mAttenuationDistance;
    return st->mAttenuationFade * st->mAttenuationDistance;
}

bool sShadow::Assignment::isVisible() const {
    const cShadowPriorityState* st = mpNode && mView < kViews ? mpNode->mpState[mView] : nullptr;
    return st && st->isVisible();
}

// ---- the system ----

sShadow::sShadow() {
    if (!gShadow) gShadow = this;
    mNodes.setCapacity(128);
    // The group's index doubles as its resource type, which createResources uses to choose between
    // spot and point sets.
    mResourceGroup[0].mResourceType = 0;
    mResourceGroup[1].mResourceType = 1;
}

sShadow::~sShadow() {
    {
        cSystemLock lock(this);
        for (uint32_t i = 0; i < mNodes.getLength(); ++i) delete static_cast<Node*>(mNodes.getElement(i));
        mNodes.setLength(0);
    }
    for (ResourceGroup& g : mResourceGroup) g.releaseResources();
    if (gShadow == this) gShadow = nullptr;
}

void sShadow::reset() {
    cSystemLock lock(this);
    for (uint32_t i = 0; i < mNodes.getLength(); ++i) delete static_cast<Node*>(mNodes.getElement(i));
    mNodes.setLength(0);
    if (mNodes.getCapacity() < 128) mNodes.setCapacity(128);
    // The slots hold bare node pointers, so both buffers are emptied once the nodes are deleted.
    // The map sets stay.
    for (auto& table : mSlots)
        for (auto& view : table)
            for (Slot& s : view) s = Slot{};
}

void sShadow::addNode(uShadow* shadow) {
    if (!shadow) return;
    Node* node = new Node;
    if (!node) return;
    node->mpShadow = shadow;
    // The node is complete before the lock is taken, so only the append happens under it. The list
    // owns the node from here on.
    cSystemLock lock(this);
    mNodes.add(node);
}

// Both buffers are searched, because the next rankView reads the current one as its previous
// frame.
void sShadow::clearSlotsOf(const Node* node) {
    for (auto& table : mSlots)
        for (auto& view : table)
            for (Slot& s : view)
                if (s.mpNode == node) s = Slot{};
}

void sShadow::removeNode(uShadow* shadow) {
    if (!shadow) return;
    cSystemLock lock(this);
    for (uint32_t i = 0; i < mNodes.getLength(); ++i) {
        auto* node = static_cast<Node*>(mNodes.getElement(i));
        if (node && node->mpShadow == shadow) {
            mNodes.removeAt(i);
            // The slots must forget the node before it is deleted, or the next ranking would
            // follow a dangling pointer.
            clearSlotsOf(node);
            delete node;
            return;
        }
    }
}

sShadow::Node* sShadow::findNode(const uShadow* shadow) const {
    if (!shadow) return nullptr;
    for (uint32_t i = 0; i < mNodes.getLength(); ++i) {
        auto* node = static_cast<Node*>(mNodes.getElement(i));
        if (node && node->mpShadow == shadow) return node;
    }
    return nullptr;
}

void sShadow::update() {
    if (!mManagementEnable) return;
    // The slots filled last time become the previous frame, and the other buffer is refilled. With
    // management off the buffers stay as they are.
    mBufferIndex ^= 1;
    sCamera* cam = ICamera();
    for (uint32_t v = 0; v < kViews; ++v) {
        // Emptied even for a view that is not visible, so findAssignment finds nothing there and
        // its former holders have no claim when the view returns.
        for (Slot& s : mSlots[mBufferIndex][v]) s = Slot{};
        if (!cam || !cam->mViewport[v].mVisible) continue;
        // One snapshot is shared by all views, so each view must be ranked before the next one is
        // built.
        mViewInfo.build(v);
        if (!mViewInfo.mValid) continue;
        rankView(v, mViewInfo);
    }
}

// Works in four steps: sort the rated nodes into slots, let nodes that had a map set keep it, hand
// the remaining sets to the others, then advance the fades. A slot's position is its rank and its
// mResource the index of the set, -1 for none; the two are independent.
void sShadow::rankView(uint32_t v, const ViewInfo& info) {
    if (v >= kViews) return;
    Slot* cur = mSlots[mBufferIndex][v];
    const Slot* prev = mSlots[mBufferIndex ^ 1][v];
    const uint32_t n = std::min(mResourceNum, kSlots);
    for (uint32_t k = 0; k < kSlots; ++k) cur[k] = Slot{};

    // Rating and ranking, in descending priority; equal ones keep list order.
    for (uint32_t i = 0; i < mNodes.getLength(); ++i) {
        auto* node = static_cast<Node*>(mNodes.getElement(i));
        if (!node) continue;
        // States are made on first need for each view, and only for shadow kinds 3 and 4, the two
        // that have a pool.
        if (!node->mpState[v] && node->mpShadow &&
            (node->mpShadow->mShadowKind == 3 || node->mpShadow->mShadowKind == 4))
            node->mpState[v] = new cShadowPriorityState;
        cShadowPriorityState* st = node->mpState[v];
        if (!st) continue;
        st->updatePriority(*this, info, node->mpShadow, v);
        if (!(st->mPriority > 0.0f)) continue;
        Slot carry{st->mPriority, node, -1};
        // Insertion from the top: the node takes the first slot that is empty or of lower
        // priority, and whatever it pushes out moves on down. With two slots at 0.9 and 0.5, a new
        // 0.7 takes the second and 0.5 falls off the end.
        for (uint32_t k = 0; k < n; ++k) {
            if (carry.mpNode && (!cur[k].mpNode ? true : cur[k].mPriority < carry.mPriority)) std::swap(cur[k], carry);
            if (!carry.mpNode) break;
        }
    }

    // Previous holders of each map-set index.
    const Slot* holder[kSlots] = {};
    // An index at or above n is ignored, since the number of sets may have been lowered since the
    // last frame.
    for (uint32_t k = 0; k < kSlots; ++k)
        if (prev[k].mResource >= 0 && uint32_t(prev[k].mResource) < n && !holder[prev[k].mResource])
            holder[prev[k].mResource] = &prev[k];
    bool used[kSlots] = {};

    // Keep the sets of those that held one.
    for (uint32_t i = 0; i < n; ++i) {
        if (!cur[i].mpNode) continue;
        for (uint32_t k = 0; k < kSlots; ++k) {
            if (prev[k].mpNode != cur[i].mpNode) continue;
            if (prev[k].mResource >= 0 && uint32_t(prev[k].mResource) < n && !used[prev[k].mResource]) {
                cur[i].mResource = prev[k].mResource;
                used[prev[k].mResource] = true;
                if (cShadowPriorityState* st = cur[i].mpNode->mpState[v]) st->mAssigned = true;
            }
            break;
        }
    }

    // Hand out the free ones.
    auto holderPriority = [&](uint32_t k) {
        const cShadowPriorityState* hs = holder[k]->mpNode ? holder[k]->mpNode->mpState[v] : nullptr;
        return hs ? hs->mPriority : 0.0f;
    };
    for (uint32_t i = 0; i < n; ++i) {
        if (!cur[i].mpNode || cur[i].mResource >= 0) continue;
        int32_t pick = -1;
        // A set that nobody held last frame comes first, as taking it disturbs no one.
        for (uint32_t k = 0; k < n && pick < 0; ++k)
            if (!used[k] && !holder[k]) pick = int32_t(k);
        // Every unused set now has a former holder that did not keep it, and the one with the
        // lowest current priority is picked.
        if (pick < 0)
            for (uint32_t k = 0; k < n; ++k)
                if (!used[k] && (pick < 0 || holderPriority(k) < holderPriority(uint32_t(pick)))) pick = int32_t(k);
        cShadowPriorityState* st = cur[i].mpNode->mpState[v];
        if (pick < 0) {
            cur[i] = Slot{};
            continue;
        }
        Node* holderNode = holder[pick] ? holder[pick]->mpNode : nullptr;
        cShadowPriorityState* hs = holderNode ? holderNode->mpState[v] : nullptr;
        // Nobody has a claim on the set, so it changes hands at once.
        if (!hs) {
            cur[i].mResource = pick;
            used[pick] = true;
            if (st) st->mAssigned = true;
        } else if ((st ? st->mPriority : 0.0f) - hs->mPriority < mThresholdPriorityDelta) {
            cur[i] = {0.0f, holderNode, pick};
            // The holder has already faded to nothing, so its set can go to the newcomer without a
            // visible jump.
            used[pick] = true;
        } else if (hs->mAttenuationDistance * hs->mAttenuationFade <= 0.0f) {
            hs->mAttenuationFade = 0.0f;
            hs->mState = cShadowPriorityState::STATE_OFF;
            hs->mAssigned = false;
            cur[i].mResource = pick;
            used[pick] = true;
            if (st) st->mAssigned = true;
        } else {
            // The holder can still be seen, so it is asked to let go and keeps the set for now.
            // Writing it into the slot lets the next frame find it as the holder again, and the
            // newcomer waits until the fade has reached zero.
            hs->mReleaseRequest = true;
            cur[i] = {0.0f, holderNode, pick};
            used[pick] = true;
        }
    }

    // Runs last because the fades depend on the assignments and release requests made above. Nodes
    // that got no slot are included.
    for (uint32_t i = 0; i < mNodes.getLength(); ++i) {
        auto* node = static_cast<Node*>(mNodes.getElement(i));
        if (node && node->mpState[v]) node->mpState[v]->updateFade(*this, node->mpShadow);
    }
}

void sShadow::prepareView(cDraw* context) {
    if (!mManagementEnable || !context) return;
    const uint32_t view = context->mS.mView;
    sCamera* cam = ICamera();
    if (view >= kViews || !cam || !cam->mViewport[view].mVisible) return;
    // Every managed or unmanaged shadow is asked, for this context's view alone.
    for (uint32_t i = 0; i < mNodes.getLength(); ++i) {
        auto* node = static_cast<Node*>(mNodes.getElement(i));
        if (node && node->mpShadow) node->mpShadow->acquireManagedMaps(view);
    }
}

void sShadow::drawOcclusionQuery(cDraw* context, uShadow* shadow) {
    if (!mManagementEnable || !mQueryEnable || !context || !shadow || !(context->mGroupMask & 1)) return;
    if (shadow->mShadowKind != 3 && shadow->mShadowKind != 4) return;
    Node* node = findNode(shadow);
    const uint32_t view = context->mS.mView;
    // The state is created by rankView, so a shadow not yet ranked in this view draws no query.
    if (!node || view >= kViews || !node->mpState[view]) return;
    node->mpState[view]->drawQuery(*this, context, shadow);
}

bool sShadow::getAttenuation(uint32_t view, uShadow* shadow, float* out) const {
    float a = 0.0f;
    bool visible = false;
    if (mManagementEnable && shadow && view < kViews) {
        if (const Node* node = findNode(shadow)) {
            if (const cShadowPriorityState* st = node->mpState[view]) {
                a = shadow->mManagedType == 1 ? st->mAttenuationDistance
                                              : st->mAttenuationFade * st->mAttenuationDistance;
                visible = st->isVisible();
            }
        }
    }
    // The output is written on every path, and is 0 when management is off or the shadow has no
    // state in this view. The return value is the visibility, not success.
    if (out) *out = a;
    return visible;
}

void sShadow::setFadeDistance(float distance) {
    // The fade distance always ends up below the visible distance: with the latter at 50, a
    // request for 60 gives 49.
    mFadeDistance = distance >= mVisibleDistance ? mVisibleDistance - 1.0f : distance;
}

void sShadow::setVisibleDistance(float distance) {
    // Clamped against the fade distance in force, so the order of the two calls matters. To go
    // from 10 and 20 to 30 and 40, set this one first; the other way round the fade distance stops
    // at 19.
    mVisibleDistance = distance <= mFadeDistance ? mFadeDistance + 1.0f : distance;
}

bool sShadow::findAssignment(uint32_t view, uShadow* shadow, Assignment* out) const {
    if (!mManagementEnable || !shadow || view >= kViews) return false;
    const uint32_t n = std::min(mResourceNum, kSlots);
    for (uint32_t k = 0; k < n; ++k) {
        // Only the buffer filled by the last update is read. The slot may belong to a former
        // holder that is still fading out.
        const Slot& slot = mSlots[mBufferIndex][view][k];
        if (!slot.mpNode || slot.mpNode->mpShadow != shadow) continue;
        Resource* r = getSlotResource(slot);
        if (!r) return false;
        if (out) *out = {view, slot.mpNode, r};
        return true;
    }
    return false;
}

// One range of indexes serves both pools: the kind only selects the pool in which the index is
// looked up. So spot and point shadows together share mResourceNum places in a view, and the same
// index in two views names the same set.
sShadow::Resource* sShadow::getSlotResource(const Slot& slot) const {
    if (!slot.mpNode || !slot.mpNode->mpShadow || slot.mResource < 0) return nullptr;
    const uint32_t kind = slot.mpNode->mpShadow->mShadowKind;
    if (kind != 3 && kind != 4) return nullptr;
    const ResourceGroup& g = mResourceGroup[kind == 3 ? 0 : 1];
    const uint32_t k = uint32_t(slot.mResource);
    // A group can be resized by itself through its property, so the index is checked against its
    // own count too.
    return k < g.mCount && k < kSlots ? g.mpResource[k] : nullptr;
}

void sShadow::dropManagedMaps() {
    for (uint32_t i = 0; i < mNodes.getLength(); ++i) {
        auto* node = static_cast<Node*>(mNodes.getElement(i));
        uShadow* s = node ? node->mpShadow : nullptr;
        // Only managed type 2 borrows its maps from the pools. The pointers are cleared without a
        // release because these shadows hold no reference, and drawing stays off until maps are
        // acquired again.
        if (!s || s->mManagedType != 2) continue;
        s->mpDepthMap = s->mpTempMap = s->mpDepthStencil = nullptr;
        s->mDrawEnable = false;
        s->mShadowAttn = 0.0f;
    }
}

void sShadow::setResourceNum(uint32_t n) {
    cSystemLock lock(this);
    // Clamped before the comparison, so asking for more than kSlots when already at the limit
    // rebuilds nothing.
    n = std::min(n, kSlots);
    if (n == mResourceNum) return;
    mResourceNum = n;
    // Shadows let go first, then the old sets are deleted and new ones made at the new count, in
    // both pools.
    dropManagedMaps();
    for (ResourceGroup& g : mResourceGroup) {
        g.releaseResources();
        g.mCount = n;
        g.createResources();
    }
}

void sShadow::setMapSize(uint32_t pool, uint32_t size) {
    if (pool > 1) return;
    // The point atlas is three maps across and two down.
    size = shadowmath::roundMapSize(size, uShadow::largestMapEdge(), pool == 0 ? 1u : 3u);
    ResourceGroup& g = mResourceGroup[pool];
    // Compared after rounding, so a request that rounds to the present size keeps the maps.
    if (size == g.mMapSize) return;
    g.mMapSize = size;
    dropManagedMaps();
    // createResources skips filled slots, so without this release the sets would keep their old
    // size.
    g.releaseResources();
    g.createResources();
}

void sShadow::setMapType(uint32_t pool, uint32_t type) {
    if (pool > 1) return;
    ResourceGroup& g = mResourceGroup[pool];
    if (type == g.mMapType) return;
    g.mMapType = type;
    // The same order as in setMapSize: pointers, old sets, new sets.
    dropManagedMaps();
    g.releaseResources();
    g.createResources();
}

void sShadow::setManagementEnable(bool on) {
    if (on == mManagementEnable) return;
    mManagementEnable = on;
    // The sets themselves stay allocated. Switching on again needs no work here, as the next
    // update ranks and assigns anew.
    if (!on) dropManagedMaps();
}

void sShadow::createPropertyList(KxPropertyList* list) {
    cSystem::createPropertyList(list);
    list->addMarker(PT_PAGEBEGIN, "ShadowManagement", PF_NOSAVE);
    // Settings that must be clamped, or that replace or drop maps when they change, go through
    // accessors to reach their setters. Plain tuning values are bound directly to the fields.
    list->addAccessor(this, PT_BOOL, "mManagementEnable", &propGetManagement, &propSetManagement, 0x80);
    list->addMarker(PT_GROUP, "SpotShadow");
    list->addAccessor(this, PT_U32, "SpotShadowMapSize", &propGetSpotSize, &propSetSpotSize, 0x80);
    list->addAccessor(this, PT_U32, "SpotShadowMapType", &propGetSpotType, &propSetSpotType, 0x80);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "PointShadow");
    list->addAccessor(this, PT_U32, "PointShadowMapSize", &propGetPointSize, &propSetPointSize, 0x80);
    list->addAccessor(this, PT_U32, "PointShadowMapType", &propGetPointType, &propSetPointType, 0x80);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addField(this, PT_BOOL, "mQueryEnable", &mQueryEnable);
    list->addField(this, PT_BOOL, "mQueryDispEnable", &mQueryDispEnable);
    list->addField(this, PT_U32, "mQueryFrameLatencyTolerance", &mQueryFrameLatencyTolerance);
    list->addField(this, PT_U32, "mQueryVisibleThresholdPixelNumber", &mQueryVisibleThresholdPixelNumber);
    list->addAccessor(this, PT_F32, "mFadeDistance", &propGetFade, &propSetFade, 0x80);
    list->addAccessor(this, PT_F32, "mVisibleDistance", &propGetVisible, &propSetVisible, 0x80);
    list->addAccessor(this, PT_U32, "mResourceNum", &propGetResourceNum, &propSetResourceNum, 0x80);
    list->addMarker(PT_GROUP, "PriorityManagement");
    list->addField(this, PT_F32, "mAttenuationDelta", &mAttenuationDelta);
    list->addField(this, PT_F32, "mBlendWeightPriority", &mBlendWeightPriority);
    list->addField(this, PT_F32, "mThresholdPriorityDelta", &mThresholdPriorityDelta);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_PAGEBEGIN, "ManagedResourceList", PF_NOSAVE);
    list->addField(this, PT_CLASS, "mResourceGroup", &mResourceGroup[0], PF_ARRAY, 2);
    list->addMarker(PT_PAGEEND, nullptr, PF_NOSAVE);
    list->addMarker(PT_PAGEBEGIN, "ManagedNodeList", PF_NOSAVE);
    list->addAccessor(this, PT_CLASSREF, "Nodes", &propGetNode, nullptr, 0xA3, &propCountNodes, &propResizeNodes);
    list->addMarker(PT_PAGEEND, nullptr, PF_NOSAVE);
    list->addMarker(PT_PAGEEND, nullptr, PF_NOSAVE);
}
