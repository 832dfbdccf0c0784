/*
 * Holds what all grass shares: index buffers, the lists of live units and marks, and a counted
 * pair of point-map targets. The first instance built becomes the global one that IGrass returns,
 * and it builds the index buffers at once. Units and marks enter and leave the lists under the
 * system lock. For a draw, setupMarks picks from the mark list those that touch a box, orders them
 * by priority and kind, and fills the mark constants and shader switches.
 */
#include "engine/environment/sGrass.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/environment/rGrass.h"
#include "engine/environment/uGrassMark.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/nDrawVertexBuffer.h"

#include <cstring>

KX_IMPLEMENT_CLASS(sGrass, cSystem)

namespace {
constinit sGrass* gGrass = nullptr;
constinit GrassLogHook gLogHook = nullptr;

constexpr uint32_t kGrassTreeCategory = 1;

// Also nulls the pointer, so a second release does nothing.
template <class T>
void releaseObject(T*& p) {
    if (p) p->release();
    p = nullptr;
}

} // namespace

sGrass* IGrass() { return gGrass; }

void grassSetLogHook(GrassLogHook hook) { gLogHook = hook; }
void grassLog(const char* line) {
    // Without a hook the line is dropped.
    if (gLogHook && line) gLogHook(line);
}

sGrass::sGrass() {
    // A later instance does not replace the first, and the destructor clears the global only for
    // the instance that holds it.
    if (!gGrass) gGrass = this;
    rGrass::cClusterTree::setAllocator(kxGetAllocator(kGrassTreeCategory));
    createIndexBuffers();
}

sGrass::~sGrass() {
    releaseIndexBuffers();
    // The tree allocator stays: resources loaded meanwhile free their nodes into it.
    if (gGrass == this) gGrass = nullptr;
}

void sGrass::createPropertyList(KxPropertyList* list) {
    cSystem::createPropertyList(list);
    list->addMarker(PT_GROUP, "fade", 6);
    list->addField(this, PT_F32, "mFadeBeginDistance", &mFadeBeginDistance);
    list->addField(this, PT_F32, "mFadeEndDistance", &mFadeEndDistance);
    list->addField(this, PT_BOOL, "mForcedFade", &mForcedFade);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
    list->addField(this, PT_BOOL, "mUseAlphaToCoverage", &mUseAlphaToCoverage);
    list->addField(this, PT_U32, "mWindMask", &mWindMask);
    list->addMarker(PT_GROUP, "lightmask", 6);
    list->addField(this, PT_F32, "mLightMaskMargine", &mLightMaskMargine);
    list->addClassRef(this, "mpTarget", &mpTarget);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
    list->addMarker(PT_GROUP, "MISC", 6);
    list->addField(this, PT_STRING, "mOutputPath", &mOutputPath);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
}

cUnit* sGrass::getGrass(uint32_t i) const {
    return i < mGrassList.getLength() ? static_cast<cUnit*>(mGrassList.getElement(i)) : nullptr;
}

uGrassMark* sGrass::getMark(uint32_t i) const {
    return i < mMarkList.getLength() ? static_cast<uGrassMark*>(mMarkList.getElement(i)) : nullptr;
}

void sGrass::addGrass(cUnit* unit) {
    if (!unit) return;
    cSystemLock l(this);
    // The list grows by 16 places when full.
    if (mGrassList.getLength() == mGrassList.getCapacity()) mGrassList.setCapacity(mGrassList.getCapacity() + 16);
    mGrassList.add(unit);
}

void sGrass::removeGrass(cUnit* unit) {
    cSystemLock l(this);
    mGrassList.remove(unit);
}

// Marks come and go on the move lines, which may run in parallel: the
// list changes under the lock (the grass draws read it while nothing moves).
void sGrass::addMark(uGrassMark* mark) {
    if (!mark) return;
    cSystemLock l(this);
    // At the limit the mark at the front makes way: with 512 marks, one is removed and the new one
    // brings the count back to 512.
    while (mMarkList.getLength() >= kMaxMarks) {
        auto* oldest = static_cast<KxObject*>(mMarkList.getElement(0));
        // The type is checked before the cast to cUnit. The entry is removed below whether or not
        // it was killed, so the loop always gets shorter.
        if (oldest && oldest->getDTI()->isKindOf(&cUnit::DTI)) static_cast<cUnit*>(oldest)->kill();
        mMarkList.removeAt(0);
    }
    mMarkList.add(mark);
}

void sGrass::removeMark(uGrassMark* mark) {
    cSystemLock l(this);
    mMarkList.remove(mark);
}

// The first user creates the targets and holds their first reference; later users add one each.
// Every call therefore needs one releasePointMap.
void sGrass::acquirePointMap() {
    cSystemLock l(this);
    const uint32_t n = mPointMapSize;
    if (mpTarget)
        mpTarget->addRef();
    else
        mpTarget = nDraw::Texture::createEx(n, n, 1, 1, 39, 2, 0, nullptr, nullptr);
    if (mpDepthTarget)
        mpDepthTarget->addRef();
    else
        mpDepthTarget = nDraw::Texture::createEx(n, n, 1, 1, 15, 5, 0, nullptr, nullptr);
    // For a size of 512 the scale is (256, 256, 1/256, 1/256) and the offset is -1/512 in x and y.
    const float h = float(n) * 0.5f;
    mPointMapScale = {h, h, 1.0f / h, 1.0f / h};
    mPointMapOffset = {-1.0f / float(n), -1.0f / float(n), 0.0f, 0.0f};
}

void sGrass::releasePointMap() {
    cSystemLock l(this);
    for (nDraw::Texture** t : {&mpTarget, &mpDepthTarget}) {
        if (!*t) continue;
        // Read before the release, because the texture may be gone after it. Clearing the pointer
        // makes the next acquire create a new target.
        const bool last = (*t)->RefCount == 1;
        (*t)->release();
        if (last) *t = nullptr;
    }
}

void sGrass::setupMarks(cDraw* draw, const aabb& box) {
    if (!draw) return;
    // The chosen marks, kept sorted by falling priority; equal priorities stay in list order.
    uGrassMark* held[8];
    uint32_t n = 0;
    for (uint32_t i = 0; i < mMarkList.getLength(); ++i) {
        uGrassMark* m = getMark(i);
        if (!m || !m->isDrawable()) continue;
        aabb b;
        m->getAABB(b);
        // Boxes that only touch still count as overlapping.
        if (b.minpos.x > box.maxpos.x || b.minpos.y > box.maxpos.y || b.minpos.z > box.maxpos.z ||
            box.minpos.x > b.maxpos.x || box.minpos.y > b.maxpos.y || box.minpos.z > b.maxpos.z)
            continue;
        // Before the first held mark of strictly smaller priority.
        uint32_t at = 0;
        while (at < n && held[at]->getPriority() >= m->getPriority()) ++at;
        // All eight held marks rank at least as high, so this one is left out.
        if (at >= 8) continue;
        // The count stops at 8, and the shift below then overwrites the last, lowest mark. With
        // priorities 5, 3, 3 held, a new 4 goes to place 1 and gives 5, 4, 3, 3.
        if (n < 8) ++n;
        for (uint32_t k = n - 1; k > at; --k) held[k] = held[k - 1];
        held[at] = m;
    }
    // Point marks come first, highest priority first; the others follow in reverse, lowest
    // priority first. Places 0 to p - 1 are thus the point marks and p to t - 1 the rest, with t
    // equal to n.
    uGrassMark* order[8];
    uint32_t p = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (held[i]->mEffectKind == (uGrassEffect::KIND_MARK | uGrassEffect::KIND_POINT)) order[p++] = held[i];
    uint32_t t = p;
    for (uint32_t i = n; i-- > 0;)
        if (held[i]->mEffectKind != (uGrassEffect::KIND_MARK | uGrassEffect::KIND_POINT)) order[t++] = held[i];
    if (auto* b = static_cast<float*>(draw->writeBlock(kMarkBlock))) {
        // Block layout in floats: this header at 0, then three arrays of eight vectors at 4, 36
        // and 68, 100 floats in all. The header carries the bounds 0, p and t of the two ranges.
        b[0] = 0.0f, b[1] = float(p), b[2] = float(t), b[3] = 0.0f;
        for (uint32_t i = 0; i < t; ++i) {
            uGrassMark* m = order[i];
            float* w = b + 4 + 4 * i;
            w[0] = m->mMark, w[1] = m->mFreeze, w[2] = m->mColorTeak, w[3] = 0.0f;
            vector4 v0, v1;
            m->getShapeParam0(v0);
            m->getShapeParam1(v1);
            std::memcpy(b + 36 + 4 * i, &v0, 16);
            std::memcpy(b + 68 + 4 * i, &v1, 16);
        }
    }
    // Set even when the block could not be written. Each switch is on only if its range has a
    // mark: p = 2 and t = 2 turns the line switch off.
    draw->selectDefault(kPointMarkSwitch, p ? kPointMarkSwitch : kMarkSwitchOff);
    draw->selectDefault(kLineMarkSwitch, p != t ? kLineMarkSwitch : kMarkSwitchOff);
}

void sGrass::createIndexBuffers() {
    cSystemLock l(this);
    // 18 indices of two bytes per blade. The largest vertex number is 3640 * 8 - 1 = 29119, which
    // fits 16 bits; the quads reach 10922 * 4 - 1 = 43687.
    mpBladeList = new nDraw::IndexBuffer(kBlades * 18 * 2);
    if (mpBladeList)
        if (auto* x = static_cast<uint16_t*>(mpBladeList->lock(1))) {
            // Eight vertices are four rows of two, joined by six triangles. Blade 1 adds 8 to each
            // entry, so its first triangle is 9, 8, 11.
            static constexpr uint16_t kTri[18] = {1, 0, 3, 0, 2, 3, 4, 3, 2, 3, 4, 5, 5, 4, 7, 4, 6, 7};
            for (uint32_t k = 0; k < kBlades; ++k)
                for (uint32_t j = 0; j < 18; ++j) x[18 * k + j] = uint16_t(8 * k + kTri[j]);
            mpBladeList->unlock();
        }
    mpBladePointList = new nDraw::IndexBuffer(kBlades * 2);
    if (mpBladePointList)
        if (auto* x = static_cast<uint16_t*>(mpBladePointList->lock(1))) {
            // One index per blade, its first vertex: 0, 8, 16 and so on.
            for (uint32_t k = 0; k < kBlades; ++k) x[k] = uint16_t(8 * k);
            mpBladePointList->unlock();
        }
    mpQuadList = new nDraw::IndexBuffer(kQuads * 6 * 2);
    if (mpQuadList)
        if (auto* x = static_cast<uint16_t*>(mpQuadList->lock(1))) {
            static constexpr uint16_t kTri[6] = {1, 0, 3, 0, 2, 3};
            for (uint32_t q = 0; q < kQuads; ++q)
                for (uint32_t j = 0; j < 6; ++j) x[6 * q + j] = uint16_t(4 * q + kTri[j]);
            mpQuadList->unlock();
        }
    mpQuadPointList = new nDraw::IndexBuffer(kQuads * 2);
    if (mpQuadPointList)
        if (auto* x = static_cast<uint16_t*>(mpQuadPointList->lock(1))) {
            // The same for quads, in steps of four: 0, 4, 8.
            for (uint32_t q = 0; q < kQuads; ++q) x[q] = uint16_t(4 * q);
            mpQuadPointList->unlock();
        }
}

void sGrass::releaseIndexBuffers() {
    cSystemLock l(this);
    releaseObject(mpBladeList);
    releaseObject(mpBladePointList);
    releaseObject(mpQuadList);
    releaseObject(mpQuadPointList);
}
