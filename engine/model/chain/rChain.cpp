/*
 * Loads a chain resource into one owned block that is used in place. load() passes the rest of the
 * stream through a temporary buffer to loadImage(), which checks the header, then every record,
 * and only then copies what follows the header into a new block. replace() is the single point
 * where the block changes hands, for loading and unloading alike. A refused image or failed
 * allocation returns before it, so the earlier block stays.
 */
#include "engine/model/chain/rChain.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxStream.h"
#include "engine/model/chain/ChainFileRead.h"

#include <cstddef>

KX_IMPLEMENT_CLASS(rChain, cResource)

namespace {

uint8_t* chainBlockAlloc(uint32_t n) {
    // A size of 0 still asks for 16 bytes, so an image that is only a header gets a block and null
    // keeps meaning failure in loadImage().
    return static_cast<uint8_t*>(rChain::DTI.getAllocator()->alloc(n ? n : 16, 16));
}

void chainBlockFree(uint8_t* p) {
    if (p) rChain::DTI.getAllocator()->free(p);
}

// Every record of the block inside it, node records 4-byte aligned (they
// are read in place), at most 4 links a node, every link the joint of
// another node of the same chain.
bool chainBlockValid(const uint8_t* b, uint32_t size, uint32_t chains) {
    if (uint64_t(chains) * sizeof(ChainInfo) > size) return false;
    for (uint32_t c = 0; c < chains; ++c) {
        const uint8_t* info = b + size_t(c) * sizeof(ChainInfo);
        const uint32_t nodes = info[offsetof(ChainInfo, mNodeNum)];
        // The offset counts from the chain's own record, not from the block's start. The signed
        // 64-bit sum lets a negative or huge offset reach the range test without wrapping.
        const int64_t at = int64_t(c) * int64_t(sizeof(ChainInfo)) +
                           loadLE<int32_t>(info + offsetof(ChainInfo, mNodeInfoOffset));
        // The offset of an empty chain goes unchecked, so it must not be followed when the node
        // count is 0.
        if (nodes == 0) continue;
        if (at < 0 || (at & 3) != 0 || at + int64_t(nodes) * int64_t(sizeof(ChainNodeInfo)) > int64_t(size))
            return false;
        const uint8_t* first = b + at;
        for (uint32_t i = 0; i < nodes; ++i) {
            const uint8_t* n = first + size_t(i) * sizeof(ChainNodeInfo);
            const uint32_t links = n[offsetof(ChainNodeInfo, mLinkNum)];
            if (links > nChain::kMaxLinks) return false;
            for (uint32_t l = 0; l < links; ++l) {
                const uint32_t joint = n[offsetof(ChainNodeInfo, mLinkJointNo) + l];
                bool named = false;
                // With node joints 3 and 4, node 0 may link to 4 but not to its own 3. A link is
                // one byte, so a joint above 255 cannot be linked to.
                for (uint32_t k = 0; k < nodes && !named; ++k)
                    named = k != i && loadLE<uint16_t>(first + size_t(k) * sizeof(ChainNodeInfo) +
                                                       offsetof(ChainNodeInfo, mJointNo)) == joint;
                if (!named) return false;
            }
        }
    }
    return true;
}

} // namespace

rChain::rChain() { mAttr = 18; }

rChain::~rChain() {
    chainBlockFree(mpBlock);
    mpBlock = nullptr;
}

void rChain::replace(uint8_t* block, uint32_t size, uint32_t chains) {
    chainBlockFree(mpBlock);
    mpBlock = block;
    mBlockSize = size;
    mChainNum = uint8_t(chains);
    // Raised on every swap, unloading included: a changed stamp means pointers into the earlier
    // block are dead.
    std::atomic_ref<uint32_t>(mStamp).fetch_add(1, std::memory_order_acq_rel);
}

void rChain::unload() { replace(nullptr, 0, 0); }

bool rChain::loadImage(const uint8_t* bytes, uint32_t size) {
    if (!bytes || size < kHeaderSize) return false;
    if (loadLE<uint32_t>(bytes) != kMagic || loadLE<uint32_t>(bytes + 4) != kVersion) return false;
    const uint32_t chains = loadLE<uint32_t>(bytes + 8);
    // Cannot wrap, since sizes below the header's were refused above.
    const uint32_t blockSize = size - kHeaderSize;
    if (chains > kMaxChains || blockSize > kMaxBlock) return false;
    if (!chainBlockValid(bytes + kHeaderSize, blockSize, chains)) return false;
    uint8_t* block = chainBlockAlloc(blockSize);
    if (!block) return false;
    __builtin_memcpy(block, bytes + kHeaderSize, blockSize);
    replace(block, blockSize, chains);
    return true;
}

bool rChain::load(KxStream* stream) {
    return loadChainStream(stream, DTI.getAllocator(), kHeaderSize, uint64_t(kHeaderSize) + kMaxBlock,
                           [this](const uint8_t* b, uint32_t n) { return loadImage(b, n); });
}
