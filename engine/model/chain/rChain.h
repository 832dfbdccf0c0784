// Chain descriptions ("chn"): per chain a 32-byte ChainInfo and, at its
// node offset, its 92-byte ChainNodeInfo records, kept as the file's block
// and read in place by the chain simulations. Each load that replaces the
// data bumps the change stamp.
//
// File: "CHN" and a zero byte, u32 version 1, u32 chain count (at most
// 255), u32 0, then the block: the ChainInfo table first, node records at
// each chain's offset from its own record.
#pragma once
#include "engine/app/cResource.h"
#include "engine/physics/chain/ChainRecords.h"

#include <atomic>
#include <cstdint>

class rChain : public cResource {
    KX_DECLARE_CLASS(rChain, cResource)
public:
    static constexpr uint32_t kMagic = 0x004E4843u;   // 'C', 'H', 'N', 0
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kHeaderSize = 16;
    static constexpr uint32_t kMaxChains = 255;
    static constexpr uint32_t kMaxBlock = 16u << 20;

    rChain();
    ~rChain() override;
    const char* getExtension() override { return "chn"; }
    // False, with the data as it was, on a header, table or node record the
    // block cannot hold, a misaligned node offset, more than 4 links or a
    // link naming no other node of its chain.
    bool load(KxStream* stream) override;
    void unload() override;

    // The file's bytes (as load reads them).
    bool loadImage(const uint8_t* bytes, uint32_t size);

    uint32_t getChainNum() const { return mChainNum; }
    const ChainInfo* getChainInfo(uint32_t i) const {
        return i < mChainNum ? reinterpret_cast<const ChainInfo*>(mpBlock + size_t(i) * sizeof(ChainInfo)) : nullptr;
    }
    // The chain's first node record; valid for its mNodeNum records.
    const ChainNodeInfo* getNodeInfo(uint32_t i) const {
        const ChainInfo* c = getChainInfo(i);
        return c ? reinterpret_cast<const ChainNodeInfo*>(reinterpret_cast<const uint8_t*>(c) + c->mNodeInfoOffset)
                 : nullptr;
    }
    uint32_t getStamp() const { return std::atomic_ref<const uint32_t>(mStamp).load(std::memory_order_acquire); }
    const uint8_t* getBlock() const { return mpBlock; }
    uint32_t getBlockSize() const { return mBlockSize; }

    uint8_t mChainNum = 0;
    uint8_t* mpBlock = nullptr;   // 16-byte aligned
    uint32_t mBlockSize = 0;
    uint32_t mStamp = 0;

private:
    void replace(uint8_t* block, uint32_t size, uint32_t chains);
};
