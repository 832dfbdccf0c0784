// One slice of sorted primitives into draws: batching, and for each batch
// the shader functions, states, data and geometry its first command asks for.
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/sPrimitive.h"
#include "engine/scene/sScene.h"

#include <cstring>

namespace {

// The material word packs three fields: five bits of kind, eleven of technique, ten of texture
// handle. For 0x00030022 that gives kind 2, technique 1 and handle 3. The top six bits belong to
// none of them, and the batching test masks them off too.
constexpr uint32_t kind(const PrimCommand& c) { return c.mMaterial & 31; }
constexpr uint32_t technique(const PrimCommand& c) { return (c.mMaterial >> 5) & 0x7FF; }
constexpr uint32_t texHandle(const PrimCommand& c) { return (c.mMaterial >> 16) & 0x3FF; }
constexpr bool flag(const PrimCommand& c, uint32_t n) { return (c.mState >> n) & 1; }
// The sort key holds the pass in its top five bits and, below it, this 15-bit depth.
constexpr uint32_t depthOf(uint32_t key) { return (key >> 12) & 0x7FFF; }

uint32_t floatBits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}
// Zero gives zero, so an empty viewport or a screen size of zero puts no infinity into the shader
// blocks.
float inv(float v) { return v != 0.0f ? 1.0f / v : 0.0f; }

// Where the object equals the slot number, the slot goes back to its own entry. The branches below
// name the plain entry as well as the special one, so that a batch does not inherit the choice of
// an earlier one.
void bind(cDraw* d, uint32_t slot, uint32_t object) { d->selectDefault(slot, object); }

// Technique outputs 0-16; t + 17 repeats t.
constexpr uint8_t kOutputMode[17] = {2, 1, 3, 3, 3, 2, 2, 3, 3, 3, 1, 1, 3, 3, 3, 3, 1};

} // namespace

bool sPrimitive::isStripKind(uint32_t k) {
    switch (k) {
    case 2: case 3: case 4: case 10: case 11: case 12: case 13: case 17: case 18: return true;
    default: return false;
    }
}

// Every line-path kind counts the two copies and n + 2 indices the emitter
// writes, and strips count what their index rule writes, so that the
// emitter never passes what the batch reserved.
void sPrimitive::itemSize(const PrimCommand& c, bool first, uint32_t* vertices, uint32_t* indices) {
    // The size depends on the item's place in its batch, because a strip that follows another
    // needs one joining index. Five vertices take 6 + 1 = 7 indices at the head of a batch and 8
    // later on. A line of five takes 7 vertices and 7 indices in either place. Both counts are
    // zero for an item that cannot be drawn, and drawItems skips it on that sign.
    const uint32_t n = c.mVertexCount;
    if (n == 0 || !c.mpVertices || n > kMaxBatch) {
        *vertices = *indices = 0;
        return;
    }
    if (isStripKind(kind(c))) {
        *vertices = n;
        *indices = (first ? 0u : 1u) + ((n + 1) & ~1u) + 1u;
    } else {
        *vertices = n + 2;
        *indices = n + 2;
    }
}

// Technique numbers above 33 take the output mode of technique 1, as the
// technique table maps them to its entry 1.
uint32_t sPrimitive::outputModeOf(uint32_t t) {
    // Technique 20 takes entry 3, which is mode 3, and technique 40 becomes 1, also mode 3. The
    // table's values must stay within 0-3, because setupBatchShading adds them to 1828 and 1832 is
    // already another slot.
    if (t > 33) t = 1;
    return kOutputMode[t % 17];
}

void sPrimitive::drawItems(cDraw* context, uint32_t slice, const PrimIndexEntry* items, uint32_t count,
                           uint32_t tagKind) {
    if (!context || !items || count == 0) return;
    context->selectSceneTargets(16);
    if (sScene* scene = IScene()) scene->applyFog(context, 1);
    // The distance is turned round because drawBatch compares it with a key that falls as depth
    // grows. With a distance of 1000 the threshold is 31767 << 12, so a batch at depth 998, whose
    // key starts from 31768, lies above it. A distance of 0 gives 32767 << 12, which no key
    // reaches.
    const uint32_t r = mReductionDist > 32767 ? 32767 : mReductionDist;
    const uint32_t threshold = (32767 - r) << 12;
    // Each recording thread has its own entry, so slices recorded side by side do not share cached
    // data. The mask works as a remainder as long as kRecorderCount is a power of two. Clearing
    // the entry makes the first batch of the slice write its data blocks whatever the previous
    // slice left behind.
    SliceCache& cache = mSlices[context->mThreadNo & (kRecorderCount - 1)];
    cache = {};
    // The scene view's depth and post textures, and its reduction buffer.
    nDraw::Texture* sceneColour = nullptr;
    if (nDraw::Scene* s = context->mpScene) {
        bindTexture(context, 842, s->mpRenderDepth);
        sceneColour = s->getSet(20).mpResult;
        bindTexture(context, 845, sceneColour);
        cache.mReduction = s->mpMainTargetReduction != nullptr;
    }
    // The viewport is read after selectSceneTargets, since it belongs to the target selected
    // there.
    const cDrawRect v = context->state().mTarget.mViewport;
    if (auto* b = static_cast<float*>(context->writeBlock(636))) {
        const float L = inv(float(v.right - v.left)), M = inv(float(v.bottom - v.top));
        b[0] = L, b[1] = -M, b[2] = -L, b[3] = M;
        // The viewport's edges as fractions of the colour texture: a left edge of 480 in a texture
        // 1920 wide gives 0.25. Without a usable texture all four are zero, which also avoids a
        // division by zero.
        if (sceneColour && sceneColour->getWidth() && sceneColour->getHeight()) {
            const float w = float(sceneColour->getWidth()), h = float(sceneColour->getHeight());
            b[4] = float(v.left) / w, b[5] = float(v.top) / h, b[6] = float(v.right) / w, b[7] = float(v.bottom) / h;
        } else {
            b[4] = b[5] = b[6] = b[7] = 0.0f;
        }
        b[8] = mSceneClampRange;
        b[12] = inv(float(mVirtualScrW)), b[13] = -inv(float(mVirtualScrH));
        b[14] = -inv(float(mVirtualScrW)), b[15] = inv(float(mVirtualScrH));
    }
    if (auto* b = static_cast<float*>(context->writeBlock(638))) {
        // Each range is stored as its start and the reciprocal of its length. A range that is
        // empty or reversed stores 0 for the reciprocal.
        b[0] = mNearStart;
        b[1] = mNearEnd - mNearStart > 0.0f ? 1.0f / (mNearEnd - mNearStart) : 0.0f;
        b[2] = mFarStart;
        b[3] = mFarEnd - mFarStart > 0.0f ? 1.0f / (mFarEnd - mFarStart) : 0.0f;
        b[4] = mVolumeScale;
        b[5] = mParallaxScale;
        b[6] = float(mParallaxMinLoop);
        b[7] = float(mParallaxMaxLoop);
        // The fade is stored as a factor and an offset. A start of 100 and an end of 300 give
        // 0.005 and -0.5, which take 100 to 0 and 300 to 1.
        const float span = mParallaxFadeEnd - mParallaxFadeStart;
        b[8] = span > 0.0f ? 1.0f / span : 0.0f;
        b[9] = span > 0.0f ? -mParallaxFadeStart / span : 0.0f;
        b[10] = mIntensityScale;
        b[11] = mRefractZThreshold;
        b[12] = mRefractZBlur;
        b[13] = mPrimAlphaClip;
        b[14] = mDepthCmpLimit;
    }
    bind(context, 1726, mSceneClampType == 1 ? 1727 : mSceneClampType == 2 ? 1728 : 1726);
    // Layouts 1 to 3 select 1873 to 1875, and just for a nonzero tagKind; everything else keeps
    // 1872.
    bind(context, 1872, tagKind != 0 && mScreenLayout >= 1 && mScreenLayout <= 3 ? 1872 + mScreenLayout : 1872);

    // Batching: consecutive items join while pass, data, material, flags
    // and depth bucket match and the batch stays within 16-bit indices.
    const uint32_t shift = mDepthDiv & 31;
    uint32_t start = 0, vertices = 0, indices = 0, n = 0;
    const PrimCommand* head = nullptr;
    PrimIndexEntry* run = nullptr;   // the batch's drawable items, in order
    PrimIndexEntry local[256];
    // Up to 256 items need no heap memory. If the larger array cannot be had, the slice draws no
    // batches.
    run = count <= 256 ? local : new (std::nothrow) PrimIndexEntry[count];
    if (!run) return;
    // The pending batch is the n entries of run from start onwards. Moving start past them lets
    // the next batch append to the same array, and with n at zero the call draws nothing, so the
    // final flush is harmless after an empty slice.
    auto flushBatch = [&] {
        if (n) drawBatch(context, slice, run + start, n, vertices, indices, threshold);
        start += n;
        n = 0;
        vertices = indices = 0;
        head = nullptr;
    };
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const PrimCommand* c = commandOf(items[i]);
        if (!c) continue;
        uint32_t cv, ci;
        // Sized as the head of a batch, because that is what the item becomes if it cannot join.
        // The index count is tested apart from the vertex count: an item whose vertices just fit
        // can still pass the limit with its extra indices.
        itemSize(*c, true, &cv, &ci);
        if (!cv || ci > kMaxBatch) continue;   // nothing to draw, or more than one draw holds
        if (head) {
            uint32_t jv, ji;
            itemSize(*c, false, &jv, &ji);
            // The comparison is with the head of the batch and not with the item before, because
            // drawBatch takes every state from the head. The sizes tested are the joined ones, so
            // the joining index is paid for before the item is accepted.
            const bool joins = (c->mSortKey >> 27) == (head->mSortKey >> 27) && c->mpConstants == head->mpConstants &&
                               (c->mMaterial & 0x3FFFFFF) == (head->mMaterial & 0x3FFFFFF) && c->mState == head->mState &&
                               (depthOf(c->mSortKey) >> shift) == (depthOf(head->mSortKey) >> shift) &&
                               vertices + jv <= kMaxBatch && indices + ji <= kMaxBatch;
            if (joins) {
                run[kept++] = items[i];
                ++n;
                vertices += jv;
                indices += ji;
                continue;
            }
            flushBatch();
        }
        // An item that did not join opens the next batch, and its size is the one without a
        // joining index. Using the joined size here would reserve one index too many.
        head = c;
        run[kept++] = items[i];
        n = 1;
        vertices = cv;
        indices = ci;
    }
    flushBatch();
    if (run != local) delete[] run;
}

void sPrimitive::drawBatch(cDraw* context, uint32_t slice, const PrimIndexEntry* items, uint32_t count,
                           uint32_t vertices, uint32_t indices, uint32_t threshold) {
    const PrimCommand* c = commandOf(items[0]);
    if (!c) return;
    const uint32_t d = depthOf(c->mSortKey);
    // Depth is reversed so that a larger depth gives a smaller key, and the slice number fills the
    // low twelve bits. Depth 100 in slice 3 gives 32666 << 12 | 3. Limiting depth to 32766 keeps
    // the subtraction from wrapping, so 32766 and 32767 both give 0.
    uint32_t key = (32766 - (d < 32766 ? d : 32766)) << 12 | (slice & 0xFFF);
    uint32_t pass = c->mSortKey >> 27;
    const SliceCache& cache = mSlices[context->mThreadNo & (kRecorderCount - 1)];
    if (flag(*c, 0) || flag(*c, 21)) {
        pass = 20;
        // Pass 20 keeps the slice bits but just the upper eleven bits of the reversed depth, moved
        // down to bit 12. The 32666 of depth 100 becomes 2041, so sixteen neighbouring depths
        // share one key value.
        key = (key & 0xFFF) | ((key >> 4) & 0x7FF000);
    } else if (cache.mReduction && mAutoReduction && !flag(*c, 1) && technique(*c) <= 1 && pass != 18 && pass != 22 &&
               key > threshold) {
        pass = 18;
    }
    // The order matters from here on. The target and key come first so that what follows is
    // recorded under them. setupBatchShading and selectTechnique both call setTechnique, and the
    // technique looked up for the batch has to be the last one set. The geometry goes last, once
    // the whole state stands.
    context->selectSceneTargets(pass);
    context->mSortKey = key;
    const uint32_t mode = setupBatchShading(context, c, slice);
    selectTechnique(context, c, mode);
    selectDepthState(context, c);
    emitBatchGeometry(context, items, count, vertices, indices);
}

uint32_t sPrimitive::setupBatchShading(cDraw* context, const PrimCommand* c, uint32_t slice) {
    const uint32_t k = kind(*c);
    // 1. The technique pair (first: the depth variant; second: the word the
    // technique is looked up with).
    const bool alternate = (k == 17 || k == 18) && !flag(*c, 3);
    context->setTechnique(flag(*c, 3) ? 0xD26598DD : 0xDEA6D8DC, 0, 0x53E9B8C4);
    context->state().mAlternatePair = alternate;
    // 2. Pixel mode.
    uint32_t px;
    // The first matching flag wins, so the order of the tests is the priority: flags 5 and 9
    // together give mode 1. Flag 11 ends the search even when parallax is switched off; such a
    // batch gets mode 0 and its remaining flags are not looked at.
    if (flag(*c, 19)) px = 7;
    else if (flag(*c, 5) || flag(*c, 31)) px = 1;
    else if (flag(*c, 11)) px = mParallaxEnable ? 5 : 0;
    else if (flag(*c, 0) && flag(*c, 21)) px = 12;
    else if (flag(*c, 0)) px = flag(*c, 24) ? 10 : flag(*c, 25) ? 11 : 3;
    else if (flag(*c, 21)) px = 9;
    else if (flag(*c, 10)) px = 4;
    else if (flag(*c, 20)) px = 8;
    else if (flag(*c, 9)) px = 2;
    else px = 0;
    mPixelMode = px;
    if (px == 2) bind(context, 1820, 1821), bind(context, 1822, 1823), bind(context, 1826, 1826);
    else if (px == 4) bind(context, 1820, 1821), bind(context, 1822, 1825), bind(context, 1826, 1827);
    else if (px == 8) bind(context, 1820, 1821), bind(context, 1822, 1824), bind(context, 1826, 1826);
    else bind(context, 1820, 1820), bind(context, 1822, 1822), bind(context, 1826, 1826);
    if (px == 5) bind(context, 1837, 1838), bind(context, 1848, 1849), bind(context, 1850, 1851);
    else bind(context, 1837, 1837), bind(context, 1848, 1848), bind(context, 1850, 1850);
    if (px == 3 || px == 10 || px == 11) {
        bind(context, 1748, 1749), bind(context, 1751, 1751), bind(context, 1753, 1754);
        bind(context, 1757, px == 3 ? 1760 : px == 10 ? 1762 : 1763);
    } else if (px == 9) {
        bind(context, 1748, 1749), bind(context, 1751, 1751), bind(context, 1753, 1754), bind(context, 1757, 1758);
    } else if (px == 12) {
        bind(context, 1748, 1748), bind(context, 1751, 1751), bind(context, 1753, 1754), bind(context, 1757, 1766);
    } else {
        bind(context, 1748, 1749), bind(context, 1751, 1752), bind(context, 1753, 1753), bind(context, 1757, 1757);
    }
    // Flag 9 loses to flags 0 and 21 in the choice of pixel mode. Here it still gets the three
    // functions of mode 2 on top of modes 3, 9, 10 and 11. This has to follow the block above,
    // which has just reset those slots.
    if ((px == 3 || px == 9 || px == 10 || px == 11) && flag(*c, 9))
        bind(context, 1820, 1821), bind(context, 1822, 1823), bind(context, 1826, 1826);
    bind(context, 1883, flag(*c, 31) ? 1884 : 1883);
    // 3. Output mode.
    uint32_t m;
    // Bit 3 of the kind covers kinds 9, 10, 11 and 13, which get mode 0 whatever their technique
    // says. The pixel modes tied to flags 0 and 21 come next, and the technique table decides for
    // the rest.
    if ((k & 8) || flag(*c, 12)) m = 0;
    else if (px == 3 || (px >= 9 && px <= 12)) m = 2;
    else m = outputModeOf(technique(*c));
    bind(context, 1828, 1828 + m);
    bind(context, 1832, m == 1 ? 1833 : 1832);
    // 4. Fog.
    bind(context, 1818, flag(*c, 8) ? 1819 : 1818);
    // 5-6.
    bindBatchData(context, c, slice);
    // Runs after the pixel mode is bound, because it replaces some of those choices: 1757 and 1748
    // when there is no main texture, and 1837 when there is a third one.
    bindBatchTextures(context, c, px);
    // 7. Kind functions and the vertex layout.
    bind(context, 1768, flag(*c, 18) ? 1769 : 1768);
    bind(context, 1854, flag(*c, 26) ? 1855 : 1854);
    const bool f22 = flag(*c, 22);
    // Kinds 1 to 4 choose their functions through slots 1808 and 1812, while kinds 9 to 13 use
    // 1880 and 1876 for the same split. A new kind needs a case here and in the layout switch
    // below, and in isStripKind if it is drawn as a strip.
    switch (k) {
    case 1: case 3: bind(context, 1808, 1808), bind(context, 1812, 1812), bind(context, 1779, 1779); break;
    case 2: bind(context, 1808, f22 ? 1810 : 1809), bind(context, 1812, 1815), bind(context, 1779, 1779); break;
    case 4: bind(context, 1808, 1810), bind(context, 1812, f22 ? 1813 : 1814), bind(context, 1779, 1780); break;
    case 9: case 11: bind(context, 1880, 1880), bind(context, 1876, 1876), bind(context, 1779, 1779); break;
    case 10: bind(context, 1880, f22 ? 1882 : 1881), bind(context, 1876, 1877), bind(context, 1779, 1779); break;
    case 13:
        bind(context, 1880, 1882), bind(context, 1876, flag(*c, 31) ? 1879 : 1878), bind(context, 1779, 1780);
        break;
    case 17: case 18:
        bind(context, 1812, k == 17 ? 1816 : 1817), bind(context, 1779, 1780), bind(context, 1808, 1810);
        bind(context, 1856, 1857), bind(context, 1858, 1859);
        break;
    default: break;
    }
    // Zero stands for no change: a kind without a case keeps the stream format already set.
    uint32_t layout = 0;
    switch (k) {
    case 1: case 9: case 3: case 11: layout = 0x814BA049; break;
    case 2: case 10: layout = 0x55CE2048; break;
    case 4: layout = f22 ? 0xCCC74046 : 0x28185047; break;
    case 13: layout = 0xCCC74046; break;
    case 17: layout = 0x64435044; break;
    case 18: layout = 0xED029045; break;
    default: break;   // unchanged
    }
    if (layout) context->setStreamFormat(0, layout);
    if (k != 9 && k != 10 && k != 11 && k != 13) {
        const bool any = flag(*c, 0) || flag(*c, 11) || flag(*c, 21) || flag(*c, 24) || flag(*c, 25);
        bind(context, 1777, any ? 1778 : 1777);
    }
    // 8. Alpha test.
    if (mPrimAlphaClip > 0.0f) {
        // The reference is cut down to a whole number, so a clip of 0.5 gives 127. The comparison
        // is with the largest float below 2^32, since converting a greater value to uint32_t is
        // undefined in C++.
        const float r = mPrimAlphaClip * 255.0f;
        context->setAlphaTest(true, 7, r < 4294967040.0f ? uint32_t(r) & 0xFF : 0xFF);
    } else {
        context->setAlphaTest(false, 7, 0);
    }
    return m;
}

void sPrimitive::bindBatchTextures(cDraw* context, const PrimCommand* c, uint32_t px) {
    const uint32_t h = texHandle(*c);
    // Handle 0 means no texture. A missing table or a handle past its end is treated the same way,
    // and the batch is then drawn with the untextured functions.
    const PrimTexEntry* e = h && mpTexHandles && h < mpTexHandles->mTextureMax ? mpTexHandles->mpEntries + h : nullptr;
    nDraw::Texture* tex[4] = {};
    const rTexture* mainResource = nullptr;
    if (e) {
        // Bit 0 says that the first reference is an rTexture, bit 1 that it is a plain
        // nDraw::Texture; bit 0 wins if both are set. The cast depends on these bits being right.
        if (e->mFlags & 1) {
            mainResource = static_cast<const rTexture*>(e->mpRef[0]);
            tex[0] = mainResource ? mainResource->getTexture() : nullptr;
        } else if (e->mFlags & 2) {
            tex[0] = const_cast<nDraw::Texture*>(static_cast<const nDraw::Texture*>(e->mpRef[0]));
        }
        if ((e->mFlags & 4) && e->mpRef[1]) tex[1] = static_cast<const rTexture*>(e->mpRef[1])->getTexture();
        if ((e->mFlags & 8) && e->mpRef[2]) tex[2] = static_cast<const rTexture*>(e->mpRef[2])->getTexture();
        // The fourth texture needs bit 4 and bit 0 together, so it goes only with a main texture
        // given as an rTexture.
        if ((e->mFlags & 17) == 17 && e->mpRef[3]) tex[3] = static_cast<const rTexture*>(e->mpRef[3])->getTexture();
    }
    const bool f2 = flag(*c, 2);
    // Main texture.
    bindTexture(context, 741, tex[0]);
    bindTexture(context, 843, tex[1]);
    bindTexture(context, 844, tex[2]);
    bindTexture(context, 846, tex[3]);
    if (tex[0]) {
        if (auto* b = static_cast<float*>(context->writeBlock(637))) {
            // A resource carries its reciprocal size ready made; a plain texture has it worked out
            // here.
            if (mainResource) {
                b[0] = mainResource->mInvWidth, b[1] = mainResource->mInvHeight;
            } else {
                b[0] = inv(float(tex[0]->getWidth())), b[1] = inv(float(tex[0]->getHeight()));
            }
            b[2] = b[3] = 0.0f;
        }
        bind(context, 1729, f2 ? 1731 : 1733);
    } else {
        // Without a main texture, the modes that chose a special 1757 function swap it for its
        // untextured partner. Mode 12 leaves 1748 alone because setupBatchShading gave it a
        // different entry there.
        const uint32_t s1757 = px == 3 ? 1761 : px == 9 ? 1759 : px == 10 ? 1764 : px == 11 ? 1765 : px == 12 ? 1767 : 0;
        if (s1757) {
            bind(context, 1757, s1757);
            if (px != 12) bind(context, 1748, 1750);
        }
        bind(context, 1729, 1730);
    }
    // Second texture.
    const uint32_t k = kind(*c);
    if (tex[1]) {
        if (k == 2) bind(context, 1839, 1842), bind(context, 1844, 1845);
        else if (k == 3) bind(context, 1839, 1840), bind(context, 1844, 1845);
        else if (k == 4) bind(context, 1839, 1841), bind(context, 1844, 1845);
        else bind(context, 1839, 1839), bind(context, 1844, 1844);
        if (px == 5) {
            // In mode 5 this replaces the 1729 entry bound for the main texture a few lines above,
            // so it cannot be moved before that.
            bind(context, 1729, f2 ? 1732 : 1734);
            bind(context, 1773, 1775);
        } else {
            bind(context, 1773, 1774);
        }
    } else {
        bind(context, 1839, 1839), bind(context, 1844, 1844);
        bind(context, 1773, tex[2] ? 1776 : 1773);
    }
    // Third texture.
    if (tex[2]) {
        bind(context, 1837, 1838);
        bind(context, 1770, px == 5 ? 1772 : 1771);
        bind(context, 1755, 1756);
        bind(context, 1852, 1853);
    } else {
        // Mode 5 selected 1838 for this slot earlier. Resetting it without the test would undo
        // that choice for a batch with no third texture.
        if (px != 5 && !tex[1]) bind(context, 1837, 1837);
        bind(context, 1770, 1770), bind(context, 1852, 1852), bind(context, 1755, 1755);
    }
    // Fourth texture.
    if (tex[3]) bind(context, 1735, px == 5 ? (f2 ? 1737 : 1739) : (f2 ? 1736 : 1738));
    else bind(context, 1735, 1735);
}

void sPrimitive::selectTechnique(cDraw* context, const PrimCommand* c, uint32_t) {
    uint32_t t = technique(*c);
    // The second set of techniques lies 17 entries after the first, so technique 3 becomes 20. The
    // test for 14 and 15 below sees the moved number, so a moved 14, now 31, keeps 1781.
    if ((context->mGroupMask & 2) || flag(*c, 6)) t += 17;
    bind(context, 1781, t == 14 || t == 15 ? 1782 : 1781);
    context->setTechnique(mTechniqueTable.get(t), 0, context->state().mTechniqueArg);
}

void sPrimitive::selectDepthState(cDraw* context, const PrimCommand* c) {
    const bool f3 = flag(*c, 3), f4 = flag(*c, 4);
    // The two flags give four states: both 389, flag 3 alone 386, flag 4 alone 387, neither 388.
    const uint32_t first = f3 && f4 ? 389 : f3 ? 386 : f4 ? 387 : 388;
    context->setDepthStencilState(static_cast<const nDraw::DepthStencilState*>(context->entry(first).mpValue),
                                  context->state().mRender.mRenderFlags & 0xFF);
    context->setRasterizerState(
        static_cast<const nDraw::RasterizerState*>(context->entry(flag(*c, 17) ? 395 : 398).mpValue));
}

void sPrimitive::bindBatchData(cDraw* context, const PrimCommand* c, uint32_t) {
    SliceCache& cache = mSlices[context->mThreadNo & (kRecorderCount - 1)];
    const auto* data = static_cast<const PrimBatchData*>(c->mpConstants);
    // Records are compared by address and not by content, so a record must not be rewritten in
    // place while a slice is being recorded. mHasPoint also marks the cache as filled; without it,
    // a first batch with no data would match the cleared null pointer and skip its blocks.
    const bool changed = !cache.mHasPoint || data != cache.mpData;
    const uint32_t k = kind(*c);
    auto words = [&](uint32_t block, uint32_t n, const uint32_t* values, const uint32_t* defaults) {
        auto* b = static_cast<uint32_t*>(context->writeBlock(block));
        if (!b) return b;
        for (uint32_t i = 0; i < n; ++i) b[i] = values ? values[i] : defaults ? defaults[i] : 0;
        return b;
    };
    // Flag 7: the scene's lights for the lighting point, when it moved.
    if (flag(*c, 7) && data) {
        // The light group's bits travel in the fourth float, so one 16-byte comparison covers both
        // the point and the group. Setting up lights again for an unchanged point would be wasted
        // work.
        float p[4] = {data->mPoint[0], data->mPoint[1], data->mPoint[2], 0};
        std::memcpy(&p[3], &data->mLightGroup, 4);
        if (!cache.mHasPoint || std::memcmp(p, cache.mPoint, sizeof p) != 0) {
            std::memcpy(cache.mPoint, p, sizeof p);
            if (sScene* scene = IScene()) {
                const sphere at = {{p[0], p[1], p[2]}, 10.0f};
                scene->setupAmbientLight(context, data->mLightGroup, 7, at);
                scene->setupLocalLights(context, data->mLightGroup, 0, at);
            }
        }
    }
    if (changed) {
        cache.mpData = data;
        cache.mHasPoint = true;
        // Flag 7's lighting point is read by the scene's light set-up.
        if ((k == 17 || k == 18) && data && data->mpRecord17) {
            // The record holds at least twenty words, and word 7 is not copied. The gaps in the
            // block keep each group on a four-word boundary. The two ARGB colours are spread into
            // red, green, blue, alpha floats: 0x80FF0000 becomes 1, 0, 0 and about 0.502.
            const uint32_t* r = data->mpRecord17;
            if (auto* b = static_cast<uint32_t*>(context->writeBlock(646))) {
                b[0] = r[0], b[1] = r[1], b[2] = r[2], b[4] = r[3], b[5] = r[4];
                for (int col = 0; col < 2; ++col) {
                    const uint32_t argb = r[5 + col];
                    float* f = reinterpret_cast<float*>(b + 8 + 4 * col);
                    f[0] = float((argb >> 16) & 0xFF) / 255.0f;
                    f[1] = float((argb >> 8) & 0xFF) / 255.0f;
                    f[2] = float(argb & 0xFF) / 255.0f;
                    f[3] = float(argb >> 24) / 255.0f;
                }
                for (int i = 0; i < 12; ++i) b[16 + i] = r[8 + i];
            }
        }
        if (flag(*c, 5)) {
            uint32_t v[4] = {};
            if (data && data->mpVector5) std::memcpy(v, data->mpVector5, 16);
            words(643, 4, v, nullptr);
        }
        if (flag(*c, 16)) {
            uint32_t v[4] = {};
            // The fourth component is 16 when the record has a vector and 0 when it has none.
            if (data && data->mpVector16) std::memcpy(v, data->mpVector16, 12), v[3] = floatBits(16.0f);
            words(640, 4, v, nullptr);
        }
        if (flag(*c, 19)) {
            const void* t[4] = {};
            if (data && data->mpTextures19) std::memcpy(t, data->mpTextures19, sizeof t);
            if (auto* b = static_cast<const void**>(context->writeBlock(641))) std::memcpy(b, t, sizeof t);
        }
        if (flag(*c, 23)) {
            const uint32_t* r = data ? data->mpRecord23 : nullptr;
            // Words 8 and 9 become the fourth components of the two vectors; words 3 and 7 are
            // left out. Word 10 is not written here but picks the 1834 function further down.
            const uint32_t v[8] = {r ? r[0] : 0, r ? r[1] : 0, r ? r[2] : 0, r ? r[8] : 0,
                                   r ? r[4] : 0, r ? r[5] : 0, r ? r[6] : 0, r ? r[9] : 0};
            words(642, 8, v, nullptr);
        }
        if (flag(*c, 29) || flag(*c, 30)) {
            const uint32_t* r = data ? data->mpRecord29 : nullptr;
            if (auto* b = static_cast<uint32_t*>(context->writeBlock(644))) {
                // The two halves change places: words 3 to 5 go first and words 0 to 2 second.
                b[0] = r ? r[3] : 0, b[1] = r ? r[4] : 0, b[2] = r ? r[5] : 0;
                b[4] = r ? r[0] : 0, b[5] = r ? r[1] : 0, b[6] = r ? r[2] : 0;
            }
        }
        if (flag(*c, 31)) {
            const uint32_t one = floatBits(1.0f);
            const uint32_t defaults[8] = {0, 0, 0, 0, one, 0, one, one};
            words(645, 8, data ? data->mpRecord31 : nullptr, defaults);
        }
    }
    // From here on the choices depend on the flags as well as the record, so they are made for
    // every batch, including those whose data has not changed.
    if (!flag(*c, 5) && !flag(*c, 31)) {
        bind(context, 1742, 1742), bind(context, 1746, 1746);
    } else {
        bind(context, 1740, flag(*c, 5) ? 1740 : 1741);
        if (mOcclusionVTF) bind(context, 1742, 1743), bind(context, 1746, 1746);
        else bind(context, 1742, 1745), bind(context, 1746, 1747);
    }
    bind(context, 1846, flag(*c, 19) ? 1847 : 1846);
    const uint32_t mode23 = flag(*c, 23) && data && data->mpRecord23 ? data->mpRecord23[10] & 15 : 0;
    bind(context, 1834, mode23 == 1 ? 1835 : mode23 == 2 ? 1836 : 1834);
    // Word 2 counts here by its sign alone. A negative value picks the first entry, zero or a
    // missing record the second, a positive one the third. Flag 29 goes before flag 30.
    const int32_t sel = data && data->mpRecord29 ? int32_t(data->mpRecord29[2]) : 0;
    const uint32_t pick = sel < 0 ? 0 : sel == 0 ? 1 : 2;
    static constexpr uint32_t k29[3] = {1797, 1796, 1798}, k30[3] = {1800, 1799, 1801};
    bind(context, 1795, flag(*c, 29) ? k29[pick] : flag(*c, 30) ? k30[pick] : 1795);
}

void sPrimitive::writeBatchGeometry(const PrimCommand* pool, const PrimIndexEntry* items, uint32_t itemCount,
                                    PrimBufferVertex* vertices, uint16_t* indices, uint32_t* vertexCount,
                                    uint32_t* indexCount) {
    uint32_t v = 0, w = 0;
    for (uint32_t i = 0; i < itemCount; ++i) {
        const PrimCommand& c = pool[items[i].mCommand];
        const uint32_t n = c.mVertexCount;
        if (!n || !c.mpVertices) continue;
        if (!isStripKind(kind(c))) {
            // Lines are written as one strip, so neighbouring items are connected. Each item has a
            // copy of its first and last vertex with colour 0, and the connecting segment runs
            // between two such copies. Three points A B C become A0 A B C C0, five vertices and
            // five indices.
            for (uint32_t j = 0; j < n + 2; ++j) indices[w++] = uint16_t(v + j);
            PrimBufferVertex* out = vertices + v;
            out[0] = c.mpVertices[0];
            out[0].mColor = 0;   // the fourth float of the copy
            std::memcpy(static_cast<void*>(out + 1), c.mpVertices, sizeof(PrimBufferVertex) * n);
            out[n + 1] = c.mpVertices[n - 1];
            out[n + 1].mColor = 0;
            v += n + 2;
        } else if (n == 4) {
            // Quads, the common case: join, four corners, end.
            uint16_t* o = indices + w;
            const uint16_t b = uint16_t(v);
            // Two quads give 0 1 2 3 3 4 4 5 6 7 7. The repeated indices make triangles without
            // area between them, and the second quad starts at position 6. An even start keeps its
            // winding the same as the first quad's.
            if (v > 0) *o++ = b;
            o[0] = b, o[1] = uint16_t(b + 1), o[2] = uint16_t(b + 2), o[3] = uint16_t(b + 3), o[4] = uint16_t(b + 3);
            w = uint32_t(o + 5 - indices);
            std::memcpy(static_cast<void*>(vertices + v), c.mpVertices, sizeof(PrimBufferVertex) * 4);
            v += 4;
        } else {
            if (v > 0) indices[w++] = uint16_t(v);
            // An odd strip repeats its last vertex to reach an even length, for the same winding
            // reason. Five vertices at the start of the batch give 0 1 2 3 4 4 4. These counts
            // must match itemSize, which decided how much room was reserved.
            const uint32_t even = (n + 1) & ~1u;
            for (uint32_t j = 0; j < even; ++j) indices[w++] = uint16_t(v + (j < n ? j : n - 1));
            indices[w++] = uint16_t(v + n - 1);
            std::memcpy(static_cast<void*>(vertices + v), c.mpVertices, sizeof(PrimBufferVertex) * n);
            v += n;
        }
    }
    *vertexCount = v;
    *indexCount = w;
}

uint32_t sPrimitive::emitBatchGeometry(cDraw* context, const PrimIndexEntry* items, uint32_t itemCount,
                                       uint32_t vertexCount, uint32_t indexCount) {
    if (!itemCount || !vertexCount || !indexCount || !mDrawPrimitive || !mpCommandPool) return 0;
    const PrimCommand* first = commandOf(items[0]);
    if (!first) return 0;
    // One item can speak for all, because drawItems joins only items of the same kind.
    context->setTopology(isStripKind(kind(*first)) ? cDraw::TOPO_TRIANGLE_STRIP : cDraw::TOPO_LINE_STRIP);
    context->beginDraw();
    uint16_t* idx = nullptr;
    auto* out = static_cast<PrimBufferVertex*>(
        context->addIndexedPrimitive(0, vertexCount, indexCount, sizeof(PrimBufferVertex), &idx));
    // Without both buffers nothing is written, but endDraw still has to close the beginDraw above.
    // The result is then 0 if the vertex buffer is missing.
    if (out && idx) {
        uint32_t v = 0, w = 0;
        writeBatchGeometry(mpCommandPool->mpCommands, items, itemCount, out, idx, &v, &w);
        // The sizing counts exactly what is written; anything short is padded
        // with the last index so that no reserved index is left undefined.
        for (; w < indexCount; ++w) idx[w] = uint16_t(v ? v - 1 : 0);
    }
    context->endDraw();
    return out ? itemCount : 0;
}
