/*
 * Hands out per-frame vertex and index memory plus staging memory to particle contexts, and turns
 * their staged particles into recorded draws. Between beginFrame and endFrame one of two buffer
 * pairs is locked. A context's prepare reserves ranges in it along with staging blocks, particles
 * are written to staging, and draw sets the render state, copies staging into the locked ranges
 * and records the draw. Each context keeps one section per draw thread, so only the shared arenas
 * and the context list need the system lock. endFrame unlocks, switches to the other pair and
 * resets every context, after which old pointers are stale.
 */
#include "engine/effect/system/sGpuParticle.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/effect/EffectMath.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "engine/render/rTexture.h"
#include "engine/scene/ShaderObjects.h"

#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(sGpuParticle, cSystem)

namespace {

// Set by the constructor, so the newest system wins; the destructor clears it only while it still
// points to itself.
constinit sGpuParticle* gGpuParticle = nullptr;

// Corner codes of the four copies of a kind-1 particle (bytes 24-27).
constexpr int16_t kCorners[4][2] = {{-32767, -32767}, {32767, -32767}, {-32767, 32767}, {32767, 32767}};

// Shader-pair class of each blend mode.
constexpr uint8_t kBlendClass[28] = {2, 1, 3, 3, 3, 2, 2, 3, 3, 3, 1, 1, 3, 3,
                                     2, 1, 3, 3, 3, 2, 2, 3, 3, 3, 1, 1, 3, 3};

// Sizes are 64-bit so that a product with a 32-bit capacity cannot wrap before prepare compares it
// with the 32-bit limit.
struct KindSizes {
    uint64_t vertices;
    uint64_t indices;
};

// Worst-case bytes for a full context with 32-byte vertices and 2-byte indices. A quad takes four
// vertices; the first needs 5 indices and each further one 6, so 3 quads need 17 indices, or 34
// bytes = 3 x 12 - 2. A strip point takes two vertices and two indices, with 1024 spare indices on
// top. These must agree with what draw writes.
KindSizes sizesOf(uint32_t kind, uint32_t capacity) {
    const uint64_t c = capacity;
    switch (kind) {
    case sGpuParticle::KIND_QUAD: return {c * 128, c ? c * 12 - 2 : 0};
    case sGpuParticle::KIND_STRIP: return {c * 64, c * 4 + 2048};
    case sGpuParticle::KIND_LINE: return {c * 64, 0};
    default: return {c * 32, 0};
    }
}

uint32_t topologyOf(uint32_t kind) {
    switch (kind) {
    case sGpuParticle::KIND_LINE: return cDraw::TOPO_LINES;
    case sGpuParticle::KIND_POINT: return cDraw::TOPO_POINTS;
    default: return cDraw::TOPO_TRIANGLE_STRIP;
    }
}

// The values are dropped without a report when the draw context has no room for the block.
void writeFloats(cDraw* d, uint32_t block, const float* values, uint32_t count) {
    if (void* p = d->writeBlock(block)) std::memcpy(p, values, count * sizeof(float));
}

// The negated view-space z of a position (the view matrix takes row vectors).
float viewDepth(const float* view, const float* p) {
    return -(p[0] * view[2] + p[1] * view[6] + p[2] * view[10] + view[14]);
}

} // namespace

sGpuParticle* IGpuParticle() { return gGpuParticle; }

// ---- contexts ----

void sGpuParticle::Section::clearFrame() {
    // Staging pointers go together with their sizes because beginFrame rewinds the arenas and the
    // old blocks will be handed out again. The colour, luminance and number parameters survive;
    // the texture does not, so it has to be set again each frame.
    mCount = mDrawn = mState = 0;
    mpTexture = nullptr;
    mpVertexDest = mpIndexDest = nullptr;
    mpStagingVertices = mpStagingIndices = nullptr;
    mStagingVertexSize = mStagingIndexSize = 0;
}

uint32_t sGpuParticle::Context::clampCapacity(uint32_t kind, uint32_t capacity) {
    // Kind 1's four vertices a particle and kind 2's two a strip point are
    // addressed by 16-bit indices.
    if (kind == KIND_QUAD && capacity > kMaxQuads) return kMaxQuads;
    if (kind == KIND_STRIP && capacity > kMaxStripPoints) return kMaxStripPoints;
    // Lines and points are drawn without indices, so only the byte check in prepare limits them.
    return capacity;
}

sGpuParticle::Context::Context(uint32_t kind, uint32_t capacity, uint32_t serial)
    : mKind(kind), mCapacity(clampCapacity(kind, capacity)), mSerial(serial) {
    for (Section& s : mSection) {
        std::memset(&s, 0, sizeof s);
        s.mColor0 = 0.0f;
        s.mColor1 = 1.0f;
        s.mColorWord = 0;
        s.mLuminance[0] = 0.2126f;
        s.mLuminance[1] = 0.7152f;
        s.mLuminance[2] = 0.0722f;
    }
}

// Only the neighbours are relinked here. The system's first and last pointers must already have
// been moved on, which destroyContext does while this context's links are still intact.
sGpuParticle::Context::~Context() {
    if (mpNext) mpNext->mpPrev = mpPrev;
    if (mpPrev) mpPrev->mpNext = mpNext;
    mpNext = mpPrev = nullptr;
}

// The new capacity waits for frameReset, because sections prepared this frame were given memory
// for the old one. A value of 0 means no change, which also keeps a quad context from ever
// reaching capacity 0.
void sGpuParticle::Context::setPendingCapacity(uint32_t capacity) { mPendingCapacity = clampCapacity(mKind, capacity); }

// Draw contexts with different thread numbers never share a section, which is why push and draw
// write to it without a lock. A null context or a number beyond the table gives null, and callers
// must handle that.
sGpuParticle::Section* sGpuParticle::Context::section(const cDraw* d) {
    if (!d || d->mThreadNo >= kSections) return nullptr;
    return &mSection[d->mThreadNo];
}

// The result is 0 whether or not the values were stored, so it tells the caller nothing. A null
// pair counts as 0, 0. For strips the pair does not shift the texture coordinates, as draw shows.
uint32_t sGpuParticle::Context::setDrawParams(cDraw* d, rTexture* texture, const int32_t* pair, uint32_t a,
                                              uint32_t b, uint32_t c) {
    if (mKind != KIND_QUAD && mKind != KIND_STRIP) return 0;
    Section* s = section(d);
    if (!s) return 0;
    s->mpTexture = texture;
    s->mParamS[0] = pair ? pair[0] : 0;
    s->mParamS[1] = pair ? pair[1] : 0;
    s->mParamU[0] = a;
    s->mParamU[1] = b;
    s->mParamU[2] = c;
    return 0;
}

// Must run before each batch of particles, since draw leaves the section unprepared. Every call
// takes a new range of frame memory, because the ranges of earlier draws are still referenced,
// while the staging blocks are reused within the frame if they are large enough.
uint32_t sGpuParticle::Context::prepare(cDraw* d) {
    Section* s = section(d);
    sGpuParticle* g = IGpuParticle();
    if (!s) return RESULT_FAILED;
    if (s->mState != STATE_UNPREPARED) return RESULT_FAILED;
    const KindSizes need = sizesOf(mKind, mCapacity);
    // Without this test the casts below could wrap: 67,108,864 lines need exactly 2^32 bytes,
    // which would become a request for 0 bytes that succeeds.
    const bool fits = need.vertices <= 0xFFFFFFFFu && need.indices <= 0xFFFFFFFFu;
    const uint32_t vBytes = uint32_t(need.vertices), iBytes = uint32_t(need.indices);
    const bool indexed = mKind == KIND_QUAD || mKind == KIND_STRIP;
    uint32_t result = RESULT_OK;
    if (indexed) {
        result = g && fits ? g->allocVerticesAndIndices(&s->mpVertexDest, vBytes, &s->mVertexOffset, &s->mpIndexDest,
                                                        iBytes, &s->mIndexOffset)
                           : RESULT_FAILED;
        // Either block being too small replaces both. The old ones are not returned to the arena;
        // that space comes back at the next beginFrame.
        if (result == RESULT_OK && (!s->mpStagingVertices || s->mStagingVertexSize < vBytes ||
                                    !s->mpStagingIndices || s->mStagingIndexSize < iBytes)) {
            result = g->allocStagingVerticesAndIndices(&s->mpStagingVertices, vBytes, &s->mpStagingIndices, iBytes);
            if (result == RESULT_OK) {
                s->mStagingVertexSize = vBytes;
                s->mStagingIndexSize = iBytes;
            } else {
                s->mpStagingVertices = s->mpStagingIndices = nullptr;
                s->mStagingVertexSize = s->mStagingIndexSize = 0;
            }
        }
    } else {
        // Here g is known to be non-null once the result is still OK, since a vertex range can
        // only have come from it. That is why the staging call below does not test it again.
        s->mpVertexDest = g && fits ? g->allocVertices(vBytes, &s->mVertexOffset) : nullptr;
        if (!s->mpVertexDest) result = RESULT_NO_ROOM;
        if (result == RESULT_OK && (!s->mpStagingVertices || s->mStagingVertexSize < vBytes)) {
            s->mpStagingVertices = g->allocStagingVertices(vBytes);
            s->mStagingVertexSize = s->mpStagingVertices ? vBytes : 0;
            if (!s->mpStagingVertices) result = RESULT_NO_ROOM;
        }
    }
    // The failed state lasts until clearFrame, so further prepares on this thread are refused for
    // the rest of the frame unless clearThread runs. Frame memory already taken by a half-finished
    // attempt stays used until beginFrame.
    if (result != RESULT_OK) {
        s->mState = STATE_FAILED;
        return result;
    }
    // A draw clears the strip room, so every prepare gives it again (not
    // only one that takes fresh staging blocks).
    if (StripSection* st = strip(d)) {
        // Matches the bytes sizesOf reserved: a capacity of 100 gives 1224 indices, or 2448 bytes
        // = 100 x 4 + 2048. Change both together, as draw trusts these limits when it copies.
        st->mIndexCapacity = 2 * mCapacity + 1024;
        st->mVertexCapacity = 2 * mCapacity;
    }
    // Writing restarts at the head of the staging block; the previous draw has already copied its
    // contents out.
    s->mpVertexCursor = s->mpStagingVertices;
    s->mpIndexCursor = indexed ? s->mpStagingIndices : nullptr;
    s->mState = STATE_PREPARED;
    s->mCount = 0;
    return RESULT_OK;
}

// Takes one 32-byte vertex for each quad or point; lines and strips are refused. The state test
// matters even with a non-null cursor, because clearFrame and draw leave the cursor pointing at
// old memory.
uint32_t sGpuParticle::Context::push(cDraw* d, const void* vertex) {
    if (mKind != KIND_QUAD && mKind != KIND_POINT) return RESULT_FAILED;
    Section* s = section(d);
    if (!s || !vertex || s->mState != STATE_PREPARED || s->mCount >= mCapacity || !s->mpVertexCursor)
        return RESULT_FAILED;
    if (mKind == KIND_QUAD) {
        // Read once: the particle may lie anywhere, even in the staging memory.
        uint8_t v[kVertexSize];
        std::memcpy(v, vertex, kVertexSize);
        uint8_t* out = s->mpVertexCursor;
        for (const auto& corner : kCorners) {
            std::memcpy(out, v, kVertexSize);
            std::memcpy(out + 24, corner, 4);
            out += kVertexSize;
        }
        s->mpVertexCursor = out;
    } else {
        std::memcpy(s->mpVertexCursor, vertex, kVertexSize);
        s->mpVertexCursor += kVertexSize;
    }
    ++s->mCount;
    return RESULT_OK;
}

// Picks an option in each of two shader slots. Without the flag both take option 1; blend mode 5
// has class 2 and gives options 3 and 1, while mode 30 lies past the table, falls back to mode 1
// and gives 2 and 2.
void sGpuParticle::Context::selectShader(cDraw* d, bool flag, uint32_t blend) {
    uint32_t first = 1, second = 1;
    if (flag) {
        // Modes beyond the table take the class of mode 1.
        switch (kBlendClass[blend < 28 ? blend : 1]) {
        case 1: first = 2, second = 2; break;
        case 2: first = 3, second = 1; break;
        default: first = 4, second = 1; break;
        }
    }
    d->selectDefault(shobj::kParticleShaderSlot1, shobj::kParticleShaderSlot1 + first);
    d->selectDefault(shobj::kParticleShaderSlot2, shobj::kParticleShaderSlot2 + second);
}

// Consumes the prepared section. The early returns, including the one for particles being switched
// off, change nothing in it, so it stays prepared with its count until a later draw succeeds or
// the section is cleared.
uint32_t sGpuParticle::Context::draw(cDraw* d, uint32_t pass, uint32_t maxCount, const uint32_t flags[2],
                                     int32_t depth) {
    Section* s = section(d);
    sGpuParticle* g = IGpuParticle();
    if (!s || !g || !flags) return RESULT_FAILED;
    StripSection* st = strip(d);
    uint32_t n;
    if (mKind == KIND_STRIP) {
        // Strips ignore maxCount; cutting the count would not shorten the index list, whose length
        // is kept in the strip section.
        if (s->mCount < 1) return RESULT_FAILED;
        n = s->mCount;
    } else {
        n = maxCount < s->mCount ? maxCount : s->mCount;
    }
    if (!g->mDrawParticle) return RESULT_OK;
    if (s->mState != STATE_PREPARED) return RESULT_FAILED;
    if (mKind != KIND_STRIP) {
        if (n < 1) return RESULT_EMPTY;
        // Counts the draw routines set themselves never pass the capacity
        // the frame memory was taken for.
        if (n > mCapacity) n = mCapacity;
    }
    if (depth < 0) return RESULT_NEGATIVE_DEPTH;

    // Depth and sort key.
    uint32_t c;
    bool keyed = false;
    if (depth == int32_t(kAutoDepth)) {
        int32_t v = 0;
        const float* view = d->getViewMatrix();
        // The first staged vertex stands for the whole batch, which is sorted as one item. With no
        // view matrix or staging memory the distance stays 0, the nearest value.
        if (view && s->mpStagingVertices) {
            float p[3];
            std::memcpy(p, s->mpStagingVertices, sizeof p);
            v = effectTruncate(viewDepth(view, p));
            if (v < 0) v = 0;   // also NaN (INT32_MIN)
            if (v > 32767) v = 32767;
        }
        // Nearness is stored inverted in bits 12 to 26, so closer batches get larger values.
        // Distance 100 gives 32667 << 12.
        c = uint32_t(32767 - v) << 12;
        if (pass != 16 && pass != 18 && pass != 20) {
            d->selectSceneTargets(pass);
            // Inverting again makes this key grow with distance, unlike the key set further down:
            // distance 100 becomes 100 x 4096 + 4095 = 413695. The serial is not mixed in here.
            d->mSortKey = ~c & 0x7FFFFFFu;
            keyed = true;
        }
    } else {
        // An explicit depth is used as the already inverted value, so larger means nearer: 32000
        // ranks like an automatic distance of 767. Only 15 bits are kept, and 32768 wraps to 0.
        c = (uint32_t(depth) & 0x7FFF) << 12;
    }
    if (!keyed) {
        const uint32_t blend = (flags[0] >> 5) & 0x7FF;
        // Moves close batches from pass 16 to 18, for blend modes 0 and 1 only and unless bit 1 of
        // the second flag word opts out. With a reduction distance of 500, distance 499 moves and
        // 500 stays. Holding the distance to 32767 keeps the subtraction from wrapping. This has
        // to precede the target selection, which uses the final pass.
        if (pass == 16 && g->mAutoReduction && !(flags[1] & 2) && blend <= 1) {
            const uint32_t r = g->mReductionDist > 32767 ? 32767 : g->mReductionDist;
            if (((32767 - r) << 12) < c) pass = 18;
        }
        d->selectSceneTargets(pass);
        // Ties between contexts at one depth sort by the context's serial,
        // the same from run to run.
        d->mSortKey = ((c >> 12) << 12 | (mSerial & 0xFFF)) & 0x7FFFFFFu;
    }

    // Render state.
    d->setTechnique(shobj::kParticleTechnique, 0);
    d->setStreamFormat(0, shobj::kParticleFormat);
    d->setTopology(topologyOf(mKind));
    // Strips open their two vertices of a point sideways; the others as sprites.
    d->selectDefault(shobj::kParticleKindSlot, shobj::kParticleKindSlot + (mKind == KIND_STRIP ? 2 : 1));
    const float depthBlend[4] = {g->mNearStart, g->mNearEnd, g->mFarStart, g->mFarEnd};
    writeFloats(d, shobj::kParticleDepthBlend, depthBlend, 4);
    if (g->mAlphaClip > 0.0f) {
        // Truncated, not rounded: a clip of 0.5 gives a reference of 127.
        int32_t ref = effectTruncate(g->mAlphaClip * 255.0f);
        if (ref > 255) ref = 255;
        d->setAlphaTest(true, 7, uint32_t(ref));
    } else {
        d->setAlphaTest(false, 7, 0);
    }
    d->selectDefault(shobj::kParticleSourceSlot, shobj::kParticleSourceSlot + 1 + ((flags[1] >> 3) & 3));
    // Bits 5 to 15 of the first flag word hold the blend mode. The group offset added next applies
    // to the blend state and to selectShader alike, but not to the reduction test above, which
    // reads the plain mode.
    uint32_t b = (flags[0] >> 5) & 0x7FF;
    if (d->mGroupMask & 2) b += 17;
    d->setTechniqueBlendState(g->getBlendStates().get(b));
    const bool textured = (mKind == KIND_QUAD || mKind == KIND_STRIP) && s->mpTexture;
    if (mKind == KIND_QUAD || mKind == KIND_STRIP) {
        const rTexture* t = s->mpTexture;
        const float w = t ? float(t->mFullWidth) : 0.0f, h = t ? float(t->mFullHeight) : 0.0f;
        // A missing texture or one of zero size yields zero factors instead of a division by zero.
        const float iw = w > 0.0f ? 1.0f / w : 0.0f, ih = h > 0.0f ? 1.0f / h : 0.0f;
        const float side = float(s->mParamU[0]);
        // The last row maps a quad's unit square onto its texel square:
        // origin the pair, side the first word. Strip vertices carry texels
        // of their own, which it only scales to the texture.
        const bool strip = mKind == KIND_STRIP;
        // For a quad with pair (64, 32) and side 64 on a 256 x 128 texture, the last row is 0.25,
        // 0.5, 0.25, 0.25, so corner (1, 1) lands at (0.5, 0.75). A strip gets 1/256, 1/128, 0, 0.
        const float params[16] = {w, h, iw, ih,
                                  float(s->mParamS[0]), float(s->mParamS[1]), side,
                                  float(s->mParamU[1]), float(s->mParamU[2]), 0.0f, 0.0f, 0.0f,
                                  strip ? iw : side * iw, strip ? ih : side * ih,
                                  strip ? 0.0f : float(s->mParamS[0]) * iw, strip ? 0.0f : float(s->mParamS[1]) * ih};
        writeFloats(d, shobj::kParticleTextureParams, params, 16);
    }
    if (textured) {
        bindTexture(d, shobj::kParticleTexture, s->mpTexture->getTexture());
        d->selectDefault(shobj::kParticleTexFuncSlot, shobj::kParticleTexFuncSlot + 2);
        d->selectDefault(shobj::kParticleSecondSlot, shobj::kParticleSecondSlot + ((flags[1] & 4) ? 3 : 2));
    } else {
        d->selectDefault(shobj::kParticleTexFuncSlot, shobj::kParticleTexFuncSlot + 1);
        d->selectDefault(shobj::kParticleSecondSlot, shobj::kParticleSecondSlot + 1);
    }
    d->selectDefault(shobj::kParticleBit18Slot, shobj::kParticleBit18Slot + ((flags[1] >> 18) & 1 ? 2 : 1));
    d->selectDefault(shobj::kParticleBit8Slot, shobj::kParticleBit8Slot + ((flags[1] >> 8) & 1 ? 2 : 1));
    if (flags[1] & (1u << 29)) {
        // Only quads use two separate colour values; the other kinds repeat the first, which makes
        // the range empty.
        const float second = mKind == KIND_QUAD ? s->mColor1 : s->mColor0;
        const float colour[8] = {s->mLuminance[0], s->mLuminance[1], s->mLuminance[2], 0.0f,
                                 s->mColor0,       second,           float(s->mColorWord), 0.0f};
        writeFloats(d, shobj::kParticleColorParams, colour, 8);
        // The shader option follows the sign of the colour word: 2 for negative, 3 for zero, 4 for
        // positive.
        const uint32_t sign = s->mColorWord < 0 ? 2 : s->mColorWord == 0 ? 3 : 4;
        d->selectDefault(shobj::kParticleColorSlot, shobj::kParticleColorSlot + sign);
    } else {
        d->selectDefault(shobj::kParticleColorSlot, shobj::kParticleColorSlot + 1);
    }
    selectShader(d, !(flags[1] & (1u << 12)), b);

    // Copy the staged particles into the frame buffers and record the draw.
    uint32_t indexCount = 0, vertexCount = 0;
    switch (mKind) {
    case KIND_QUAD: {
        // Joins all quads into one triangle strip by repeating indices, which makes zero-area
        // triangles between them. Two quads give 0 1 2 3 3 4 4 5 6 7 7. Each later quad adds six
        // indices, an even number, so every quad starts on an even position and keeps the same
        // winding.
        auto* idx = reinterpret_cast<uint16_t*>(s->mpStagingIndices);
        uint32_t i = 0;
        for (uint16_t k = 0; k < 4; ++k) idx[i++] = k;
        idx[i++] = 3;
        for (uint32_t k = 1; k < n; ++k) {
            const uint16_t q = uint16_t(4 * k);
            idx[i++] = q;
            idx[i++] = q;
            idx[i++] = uint16_t(q + 1);
            idx[i++] = uint16_t(q + 2);
            idx[i++] = uint16_t(q + 3);
            idx[i++] = uint16_t(q + 3);
        }
        indexCount = i;
        std::memcpy(s->mpVertexDest, s->mpStagingVertices, size_t(n) * 128);
        std::memcpy(s->mpIndexDest, s->mpStagingIndices, size_t(indexCount) * 2);
        break;
    }
    // The strip section cannot be null here: createContext builds this kind only as a
    // StripContext, and the thread number was checked when the section was fetched.
    case KIND_STRIP:
        // The draw routines' counts, held to what the frame memory has room for.
        vertexCount = st->mVertexCount < st->mVertexCapacity ? st->mVertexCount : st->mVertexCapacity;
        indexCount = st->mIndexCount < st->mIndexCapacity ? st->mIndexCount : st->mIndexCapacity;
        std::memcpy(s->mpVertexDest, s->mpStagingVertices, size_t(vertexCount) * kVertexSize);
        std::memcpy(s->mpIndexDest, s->mpStagingIndices, size_t(indexCount) * 2);
        break;
    case KIND_LINE:
        // The count is in lines, each with two vertices, so the 64 bytes per line copied below
        // stay inside the range prepare took.
        vertexCount = 2 * n;
        std::memcpy(s->mpVertexDest, s->mpStagingVertices, size_t(n) * 64);
        break;
    default:
        vertexCount = n;
        std::memcpy(s->mpVertexDest, s->mpStagingVertices, size_t(n) * kVertexSize);
        break;
    }
    // The byte offset of the range goes into the stream binding, so indices can count from 0 in
    // every batch and stay within 16 bits.
    d->setStream(0, g->currentVertexBuffer(), s->mVertexOffset, kVertexSize);
    if (mKind == KIND_QUAD || mKind == KIND_STRIP) d->setIndices(g->currentIndexBuffer());
    d->beginDraw();
    if (mKind == KIND_QUAD || mKind == KIND_STRIP) {
        // The index offset is in bytes and is halved to count indices. It divides evenly because
        // prepare takes index ranges of even length only. An empty strip records no draw call.
        if (indexCount) d->addIndexedDraw(indexCount, s->mIndexOffset / 2, 0, d->itemWord());
    } else {
        d->drawStream(vertexCount, 0);
    }
    d->endDraw();

    // Closes the batch so that prepare can start another this frame. The drawn total builds up
    // over batches for endFrame, and the staging blocks are kept for reuse.
    s->mDrawn += n;
    s->mCount = 0;
    s->mpVertexDest = s->mpIndexDest = nullptr;
    s->mState = STATE_UNPREPARED;
    if (st) st->mIndexCount = st->mIndexCapacity = st->mVertexCount = st->mVertexCapacity = 0;
    return RESULT_OK;
}

// Runs from endFrame, when no section holds memory sized for the old capacity any more. All
// threads' sections are cleared, so no thread may still be filling one.
void sGpuParticle::Context::frameReset() {
    if (mPendingCapacity) {
        mCapacity = mPendingCapacity;
        mPendingCapacity = 0;
    }
    for (Section& s : mSection) s.clearFrame();
}

// Clears just the calling thread's section. Its drawn total goes too, so earlier draws of that
// thread drop out of the frame's statistic.
void sGpuParticle::Context::clearThread(cDraw* d) {
    if (Section* s = section(d)) s->clearFrame();
}

// Each strip section is tied to the plain section with the same thread index, so routines given
// the strip part can reach the staging memory and counts.
sGpuParticle::StripContext::StripContext(uint32_t capacity, uint32_t serial) : Context(KIND_STRIP, capacity, serial) {
    for (uint32_t i = 0; i < kSections; ++i) {
        mStrip[i].clear();
        mStrip[i].mpSection = &mSection[i];
    }
}

void sGpuParticle::StripContext::frameReset() {
    Context::frameReset();
    for (StripSection& s : mStrip) s.clear();
}

void sGpuParticle::StripContext::clearThread(cDraw* d) {
    Context::clearThread(d);
    if (StripSection* s = strip(d)) s->clear();
}

sGpuParticle::StripSection* sGpuParticle::StripContext::strip(const cDraw* d) {
    if (!d || d->mThreadNo >= kSections) return nullptr;
    return &mStrip[d->mThreadNo];
}

// ---- the system ----

sGpuParticle::sGpuParticle(uint32_t vertexBudget, uint32_t indexBudget) {
    // Registered before the early exits, so the system exists even without buffers. In that case
    // every allocation returns null and prepare reports failure.
    gGpuParticle = this;
    if (!vertexBudget && !indexBudget) return;
    KxAllocator* a = DTI.getAllocator();
    auto* set = a ? static_cast<BufferSet*>(a->alloc(sizeof(BufferSet), 16, DTI.getClassId())) : nullptr;
    if (!set) return;
    new (set) BufferSet();
    // Each of the two frame buffers gets two thirds of the budget and the staging arena one third:
    // 3,000,000 bytes give 2,000,000 per buffer and 1,000,000 of staging. Dividing first keeps a
    // large budget from overflowing 32 bits.
    set->mVBSize = vertexBudget / 3 * 2;
    set->mIBSize = indexBudget / 3 * 2;
    set->mStageVSize = vertexBudget / 3;
    set->mStageISize = indexBudget / 3;
    for (int i = 0; i < 2; ++i) {
        set->mpVB[i] = new nDraw::VertexBuffer(set->mVBSize, nDraw::Buffer::USAGE_DYNAMIC);
        set->mpIB[i] = new nDraw::IndexBuffer(set->mIBSize, nDraw::Buffer::USAGE_DYNAMIC);
    }
    set->mpStageV = set->mStageVSize ? static_cast<uint8_t*>(a->alloc(set->mStageVSize, 16, DTI.getClassId())) : nullptr;
    set->mpStageI = set->mStageISize ? static_cast<uint8_t*>(a->alloc(set->mStageISize, 16, DTI.getClassId())) : nullptr;
    // A missing arena hands out nothing.
    if (!set->mpStageV) set->mStageVSize = 0;
    if (!set->mpStageI) set->mStageISize = 0;
    set->mpStageVCursor = set->mpStageV;
    set->mpStageICursor = set->mpStageI;
    mpBuffers = set;
    // These members are copies for the property list; the allocation code reads the sizes in the
    // buffer set.
    mVBSize = set->mVBSize;
    mIBSize = set->mIBSize;
    mTotalVBSize = mVBSize * 2;
    mTotalIBSize = mIBSize * 2;
    mTempVBSize = set->mStageVSize;
    mTempIBSize = set->mStageISize;
}

// The system owns its contexts and destroys any that remain, so pointers from createContext must
// not outlive it.
sGpuParticle::~sGpuParticle() {
    while (mpFirst) destroyContext(mpFirst);
    releaseBuffers();
    if (gGpuParticle == this) gGpuParticle = nullptr;
}

void sGpuParticle::releaseBuffers() {
    BufferSet* set = mpBuffers;
    if (!set) return;
    // Detached first, so that takeFrame and takeStaging find no set while its parts are being
    // released. Buffers still locked are unlocked before their release.
    mpBuffers = nullptr;
    for (int i = 0; i < 2; ++i) {
        if (set->mVBLocked[i] && set->mpVB[i]) set->mpVB[i]->unlock();
        if (set->mIBLocked[i] && set->mpIB[i]) set->mpIB[i]->unlock();
        if (set->mpVB[i]) set->mpVB[i]->release();
        if (set->mpIB[i]) set->mpIB[i]->release();
    }
    KxAllocator* a = DTI.getAllocator();
    if (a) {
        if (set->mpStageV) a->free(set->mpStageV);
        if (set->mpStageI) a->free(set->mpStageI);
    }
    // The set was built with placement new in allocator memory, so its destructor is called by
    // hand before the block is freed.
    set->~BufferSet();
    if (a) a->free(set);
}

void sGpuParticle::createPropertyList(KxPropertyList* list) {
    cSystem::createPropertyList(list);
    // Status values are shown but neither edited nor saved. Most are measured results, but
    // mContextCount is working state: destroyContext does nothing while it is 0.
    constexpr uint16_t STATUS = PF_NOSAVE | PF_READONLY;
    list->addMarker(PT_GROUP, "Context Info");
    list->addField(this, PT_U32, "mContextCount", &mContextCount, STATUS);
    list->addField(this, PT_U32, "mContextDrawNum", &mContextDrawNum, STATUS);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Vertex buffer");
    list->addField(this, PT_U32, "mVBSize", &mVBSize, STATUS);
    list->addField(this, PT_U32, "mTotalVBSize", &mTotalVBSize, STATUS);
    list->addField(this, PT_U32, "mUsedVBSize", &mUsedVBSize, STATUS);
    list->addField(this, PT_U32, "mTempVBSize", &mTempVBSize, STATUS);
    list->addField(this, PT_U32, "mUsedTempVBSize", &mUsedTempVBSize, STATUS);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Index buffer");
    list->addField(this, PT_U32, "mIBSize", &mIBSize, STATUS);
    list->addField(this, PT_U32, "mTotalIBSize", &mTotalIBSize, STATUS);
    list->addField(this, PT_U32, "mUsedIBSize", &mUsedIBSize, STATUS);
    list->addField(this, PT_U32, "mTempIBSize", &mTempIBSize, STATUS);
    list->addField(this, PT_U32, "mUsedTempIBSize", &mUsedTempIBSize, STATUS);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Reduction Buffer");
    list->addField(this, PT_U32, "mReductionDist", &mReductionDist);
    list->addField(this, PT_BOOL, "mAutoReduction", &mAutoReduction);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Depth Blend");
    list->addField(this, PT_F32, "mNearStart", &mNearStart);
    list->addField(this, PT_F32, "mNearEnd", &mNearEnd);
    list->addField(this, PT_F32, "mFarStart", &mFarStart);
    list->addField(this, PT_F32, "mFarEnd", &mFarEnd);
    list->addField(this, PT_F32, "mAlphaClip", &mAlphaClip);
    list->addField(this, PT_BOOL, "mDrawParticle", &mDrawParticle);
    list->addMarker(PT_GROUPEND, nullptr);
}

// Returns a context owned by the system, or null for an unknown kind or when memory runs out. The
// lock covers both the serial and the list, so contexts may be created from several threads.
sGpuParticle::Context* sGpuParticle::createContext(uint32_t kind, uint32_t capacity) {
    if (kind < KIND_QUAD || kind > KIND_POINT) return nullptr;
    // A quad context without room has no index list to build (12 x 0 - 2 bytes).
    if (kind == KIND_QUAD && capacity == 0) return nullptr;
    cSystemLock lock(this);
    KxAllocator* a = DTI.getAllocator();
    const size_t bytes = kind == KIND_STRIP ? sizeof(StripContext) : sizeof(Context);
    void* p = a ? a->alloc(bytes, 16, DTI.getClassId()) : nullptr;
    if (!p) return nullptr;
    // Taken only after the allocation succeeded, so failures leave no gaps. Draw uses the low 12
    // bits, which means serials 0 and 4096 tie.
    const uint32_t serial = mNextSerial++;
    Context* c = kind == KIND_STRIP ? static_cast<Context*>(new (p) StripContext(capacity, serial))
                                    : new (p) Context(kind, capacity, serial);
    c->mpPrev = mpLast;
    if (mpLast) mpLast->mpNext = c;
    else mpFirst = c;
    mpLast = c;
    ++mContextCount;
    return c;
}

// The pointer must come from createContext and is dead afterwards. First and last are moved on
// before the destructor runs, because it clears the links they are read from.
void sGpuParticle::destroyContext(Context* context) {
    if (!context) return;
    cSystemLock lock(this);
    if (mContextCount == 0) return;
    if (mpFirst == context) mpFirst = context->mpNext;
    if (mpLast == context) mpLast = context->mpPrev;
    context->~Context();
    if (KxAllocator* a = DTI.getAllocator()) a->free(context);
    --mContextCount;
}

// Takes the next bytes of the locked buffer and reports their offset for binding. It takes no lock
// itself. Outside beginFrame and endFrame the write pointer is null, so nothing is handed out; on
// failure the offset is 0 and nothing is consumed.
uint8_t* sGpuParticle::takeFrame(uint32_t bytes, uint32_t* offset, bool vertices) {
    if (offset) *offset = 0;
    BufferSet* set = mpBuffers;
    if (!set) return nullptr;
    uint8_t*& write = vertices ? set->mpVBWrite : set->mpIBWrite;
    uint32_t& at = vertices ? set->mVBOffset : set->mIBOffset;
    uint32_t& used = vertices ? set->mVBUsed : set->mIBUsed;
    const uint32_t size = vertices ? set->mVBSize : set->mIBSize;
    // The sum is formed in 64 bits, since a huge request could wrap in 32 and appear to fit.
    if (!write || uint64_t(at) + bytes > size) return nullptr;
    uint8_t* p = write;
    if (offset) *offset = at;
    write += bytes;
    at += bytes;
    used += bytes;
    return p;
}

uint8_t* sGpuParticle::takeStaging(uint32_t bytes, bool vertices) {
    BufferSet* set = mpBuffers;
    if (!set) return nullptr;
    uint8_t*& cursor = vertices ? set->mpStageVCursor : set->mpStageICursor;
    uint32_t& used = vertices ? set->mStageVUsed : set->mStageIUsed;
    const uint32_t size = vertices ? set->mStageVSize : set->mStageISize;
    if (!cursor || uint64_t(used) + bytes > size) return nullptr;
    uint8_t* p = cursor;
    // Blocks stay 16-byte aligned for the draw routines' vector stores.
    const uint64_t step = (uint64_t(bytes) + 15) & ~uint64_t(15);
    // The fit test uses the unpadded size, so the padding is cut at the arena's end: 34 bytes
    // normally advance 48, but only 40 when 40 are left. This keeps the used count from passing
    // the size, which the subtraction relies on.
    const uint32_t advance = uint32_t(step < size - used ? step : size - used);
    cursor += advance;
    used += advance;
    return p;
}

uint8_t* sGpuParticle::allocVertices(uint32_t bytes, uint32_t* offset) {
    cSystemLock lock(this);
    return takeFrame(bytes, offset, true);
}

uint8_t* sGpuParticle::allocIndices(uint32_t bytes, uint32_t* offset) { return takeFrame(bytes, offset, false); }

uint8_t* sGpuParticle::allocStagingVertices(uint32_t bytes) {
    cSystemLock lock(this);
    return takeStaging(bytes, true);
}

uint8_t* sGpuParticle::allocStagingIndices(uint32_t bytes) {
    cSystemLock lock(this);
    return takeStaging(bytes, false);
}

// Both ranges are taken under one lock. If the indices do not fit, the vertex range stays consumed
// and its pointer is still stored, so callers must go by the result and not by the vertex pointer.
uint32_t sGpuParticle::allocVerticesAndIndices(uint8_t** vertices, uint32_t vertexBytes, uint32_t* vertexOffset,
                                               uint8_t** indices, uint32_t indexBytes, uint32_t* indexOffset) {
    cSystemLock lock(this);
    uint8_t* v = takeFrame(vertexBytes, vertexOffset, true);
    uint8_t* i = v ? takeFrame(indexBytes, indexOffset, false) : nullptr;
    if (vertices) *vertices = v;
    if (indices) *indices = i;
    return v && i ? RESULT_OK : RESULT_FAILED;
}

// As with frame memory, a failure can leave a vertex pointer behind; prepare therefore clears both
// pointers and sizes.
uint32_t sGpuParticle::allocStagingVerticesAndIndices(uint8_t** vertices, uint32_t vertexBytes, uint8_t** indices,
                                                      uint32_t indexBytes) {
    cSystemLock lock(this);
    uint8_t* v = takeStaging(vertexBytes, true);
    uint8_t* i = v ? takeStaging(indexBytes, false) : nullptr;
    if (vertices) *vertices = v;
    if (indices) *indices = i;
    return v && i ? RESULT_OK : RESULT_FAILED;
}

// Offsets from takeFrame belong to this buffer only until endFrame switches the index, so a draw
// has to bind it within the same frame.
nDraw::VertexBuffer* sGpuParticle::currentVertexBuffer() const {
    return mpBuffers ? mpBuffers->mpVB[mpBuffers->mVBIndex] : nullptr;
}

nDraw::IndexBuffer* sGpuParticle::currentIndexBuffer() const {
    return mpBuffers ? mpBuffers->mpIB[mpBuffers->mIBIndex] : nullptr;
}

// Must come before any prepare of the frame. A buffer that fails to lock leaves its write pointer
// null, and allocations from it then fail instead of writing through a bad address. Rewinding
// staging makes all earlier blocks invalid, which the context reset in endFrame has prepared for.
void sGpuParticle::beginFrame() {
    BufferSet* set = mpBuffers;
    if (!set) return;
    cSystemLock lock(this);
    const uint32_t v = set->mVBIndex, i = set->mIBIndex;
    set->mpVBWrite = set->mpVB[v] ? static_cast<uint8_t*>(set->mpVB[v]->lock(3)) : nullptr;
    set->mVBLocked[v] = set->mpVBWrite != nullptr;
    set->mpIBWrite = set->mpIB[i] ? static_cast<uint8_t*>(set->mpIB[i]->lock(3)) : nullptr;
    set->mIBLocked[i] = set->mpIBWrite != nullptr;
    set->mVBOffset = set->mIBOffset = 0;
    set->mVBUsed = set->mIBUsed = 0;
    set->mpStageVCursor = set->mpStageV;
    set->mpStageICursor = set->mpStageI;
    set->mStageVUsed = set->mStageIUsed = 0;
}

// Call it once all threads have finished drawing: sections are reset without regard to work in
// progress, and the locked memory is given up.
void sGpuParticle::endFrame() {
    BufferSet* set = mpBuffers;
    if (!set) return;
    cSystemLock lock(this);
    // Saved for the property list now, because the next beginFrame sets these counts back to 0.
    mUsedVBSize = set->mVBUsed;
    mUsedIBSize = set->mIBUsed;
    mUsedTempVBSize = set->mStageVUsed;
    mUsedTempIBSize = set->mStageIUsed;
    for (int k = 0; k < 2; ++k) {
        if (set->mVBLocked[k]) set->mpVB[k]->unlock();
        if (set->mIBLocked[k]) set->mpIB[k]->unlock();
        set->mVBLocked[k] = set->mIBLocked[k] = false;
    }
    // Nothing is handed out of an unlocked buffer.
    set->mpVBWrite = set->mpIBWrite = nullptr;
    // Switches between pair 0 and pair 1, so the next frame does not write into the buffers this
    // frame's draws refer to.
    set->mVBIndex ^= 1;
    set->mIBIndex ^= 1;
    uint32_t drawn = 0;
    for (Context* c = mpFirst; c; c = c->mpNext)
        for (uint32_t t = 0; t < kSections; ++t) drawn += c->sectionAt(t).mDrawn;
    mContextDrawNum = drawn;
    // Has to follow the summing loop, as the reset clears each section's drawn total.
    for (Context* c = mpFirst; c; c = c->mpNext) c->frameReset();
}
