// The joint-matrix palette: 64 rows of 28 blocks of 12 joints in three
// rotating float textures. The draws of a frame point at the rows they
// read; the render thread reads them after the frame end, so the rows are
// kept in three copies of our own, taken in turn by frame: the copy written
// in frame n is read by the draws of frames n and n + 1 and written again
// only in frame n + 3. The frame end uploads the copy into the texture.
#include "engine/app/sMain.h"
#include "engine/core/KxAllocator.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/sScene.h"

#include <atomic>
#include <cstring>

namespace {

bool frozenFrame() {
    const sMain* m = IMain();
    const sCamera* c = ICamera();
    return (m && m->isPausedNow()) || (c && c->mPause);
}

uint32_t handleRow(uint32_t h) { return h & 0xFFF; }
uint32_t handleStart(uint32_t h) { return (h >> 12) & 0xFFF; }
uint32_t handleCount(uint32_t h) { return (h >> 24) & 0x1F; }

} // namespace

sScene::JointBlockHandle sScene::allocJointBlocks(uint32_t jointCount) {
    const uint32_t n = (jointCount + 11) / 12;
    if (n > kBlocksPerRow) return kNoJointBlock;
    cSystemLock l(this);
    for (uint32_t row = 0; row < kPaletteRows; ++row) {
        const uint32_t word = mAllocBits[row];
        if (word == 0x0FFFFFFFu) continue;
        const uint32_t mask = n ? (n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1) : 0;
        for (uint32_t s = 0; s + n <= kBlocksPerRow; ++s)
            if (!(word & (mask << s))) {
                mAllocBits[row] = word | mask << s;
                return row | s << 12 | n << 24;
            }
    }
    return kNoJointBlock;
}

void sScene::freeBitRange(JointBlockHandle h) {
    if (h == kNoJointBlock) return;
    const uint32_t row = handleRow(h), s = handleStart(h), n = handleCount(h);
    if (row >= kPaletteRows || s >= 32) return;
    const uint32_t mask = n ? ((n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1) << s) : 0;
    cSystemLock l(this);
    mAllocBits[row] &= ~mask;
}

float* sScene::acquireJointBlock(JointBlockHandle h) {
    if (h == kNoJointBlock || !mpLocked) return nullptr;
    const uint32_t row = handleRow(h), s = handleStart(h);
    if (row >= kPaletteRows || s >= kBlocksPerRow) return nullptr;
    const uint32_t bit = 1u << s;
    // A unit drawn into two contexts at once (a shadow's casters beside the
    // main pass) asks on two job threads: one of them takes the block.
    if (std::atomic_ref<uint32_t>(mWrittenBits[row]).fetch_or(bit, std::memory_order_relaxed) & bit) return nullptr;
    return reinterpret_cast<float*>(mpLocked + row * mPitch + s * kBlockBytes);
}

void sScene::setupJointPalette(cDraw* draw, JointBlockHandle h) {
    if (!draw) return;
    bindTexture(draw, 763, mpPalette[0]);
    bindTexture(draw, 764, mpPalette[1]);
    const uint32_t row = handleRow(h), s = handleStart(h), n = handleCount(h);
    if (auto* b = static_cast<float*>(draw->writeBlock(469))) {
        b[0] = 3.0f / 1024.0f;
        b[1] = float(s * 12 * 3) / 1024.0f;
        b[2] = float(row) / 64.0f;
    }
    if ((h >> 24) >= 7) return;   // more than 72 joints: read from the textures only
    if (!mpLocked || row >= kPaletteRows) return;
    const uintptr_t k = (n * 36 + 15) >> 4;
    const uintptr_t p = reinterpret_cast<uintptr_t>(mpLocked + row * mPitch + s * kBlockBytes);
    draw->setEntry(470, reinterpret_cast<const void*>(p | k), 0);
    draw->setEntry(472, reinterpret_cast<const void*>(p | k), 0);
    if (mpPrevLocked) {
        const uintptr_t q = reinterpret_cast<uintptr_t>(mpPrevLocked + row * mPitch + s * kBlockBytes);
        draw->setEntry(471, reinterpret_cast<const void*>(q | k), 0);
    }
}

void sScene::beginFrame() {
    if (mpLocked) return;
    if (!frozenFrame()) {
        nDraw::Texture* spare = mpPalette[2];
        mpPalette[2] = mpPalette[1];
        mpPalette[1] = mpPalette[0];
        mpPalette[0] = spare;
    } else {
        std::swap(mpPalette[0], mpPalette[2]);
    }
    uint32_t rows = 0;
    for (uint32_t r = kPaletteRows; r-- > 0;)
        if (mAllocBits[r]) {
            rows = r + 1;
            break;
        }
    uint8_t* copy = mpCopy[mFrameNo % 3];
    ++mFrameNo;
    mLockedRows = 0;
    mpTextureLock = nullptr;
    mTexturePitch = 0;
    if (rows && copy && mpPalette[0]) {
        const int32_t rc[4] = {0, 0, int32_t(kPaletteWidth), int32_t(rows)};
        const nDraw::Texture::LockInfo li = mpPalette[0]->lock(0, 3, rc);
        mpTextureLock = li.pData;
        mTexturePitch = li.RowPitch;
    }
    if (rows && copy) {
        mpLocked = copy;
        mPitch = kRowBytes;
        mLockedRows = rows;
    } else {
        mpLocked = mpPrevLocked = nullptr;
        mPitch = 0;
    }
    std::memset(mWrittenBits, 0, sizeof mWrittenBits);
}

void sScene::reopenFrame() {
    std::memset(mWrittenBits, 0, sizeof mWrittenBits);
}

void sScene::endFrame() {
    if (!mpLocked) return;
    const sCamera* cam = ICamera();
    const float w = cam ? cam->mSceneBlend : 0.0f;
    if (w > 0.0f && mpPalette[1]) {
        const nDraw::Texture::LockInfo prev = mpPalette[1]->lock(0, 0, nullptr);
        if (prev.pData) {
            for (uint32_t r = 0; r < mLockedRows; ++r) {
                if (!mAllocBits[r]) continue;
                auto* cur = reinterpret_cast<float*>(mpLocked + r * mPitch);
                const auto* old = reinterpret_cast<const float*>(static_cast<const uint8_t*>(prev.pData) + r * prev.RowPitch);
                for (uint32_t i = 0; i < kPaletteWidth * 4; ++i) cur[i] = old[i] * w + cur[i] * (1.0f - w);
            }
            mpPalette[1]->unlock(0);
        }
    }
    if (mpTextureLock && mpPalette[0]) {
        const uint32_t bytes = mTexturePitch < kRowBytes ? mTexturePitch : kRowBytes;
        for (uint32_t r = 0; r < mLockedRows; ++r)
            std::memcpy(static_cast<uint8_t*>(mpTextureLock) + size_t(r) * mTexturePitch, mpLocked + r * mPitch, bytes);
        mpPalette[0]->unlock(0);
    }
    mpTextureLock = nullptr;
    mTexturePitch = 0;
    mpPrevLocked = mpLocked;
    mpLocked = nullptr;
    mPitch = 0;
}
