// Chain collision shapes ("ccl"): 64-byte shape entries (spheres,
// capsules, boxes and turned boxes riding on joints of a collision model).
// The file's entries are kept as they are; the load also builds the same
// shapes in the chain unit's record layout, whose first point lies 4 bytes
// earlier. Each load that replaces the data bumps the change stamp.
//
// File: "CCL" and a zero byte, u32 version 1, u32 entry count, u32 0, then
// the entries: u32 flags, u16 joint A, u16 joint B, u8 kind, 11 bytes, three
// f32 first point at +20, three f32 second point at +32, f32 radius at +44,
// three f32 angles at +48, 4 bytes.
#pragma once
#include "engine/app/cResource.h"
#include "engine/physics/chain/ChainRecords.h"

#include <atomic>
#include <cstdint>

class rChainCollision : public cResource {
    KX_DECLARE_CLASS(rChainCollision, cResource)
public:
    static constexpr uint32_t kMagic = 0x004C4343u;   // 'C', 'C', 'L', 0
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kHeaderSize = 16;
    static constexpr uint32_t kEntrySize = 64;
    static constexpr uint32_t kMaxEntries = 65536;

    rChainCollision();
    ~rChainCollision() override;
    const char* getExtension() override { return "ccl"; }
    // False, with the data as it was, on a wrong header or fewer entry
    // bytes than the count needs.
    bool load(KxStream* stream) override;
    void unload() override;
    bool loadImage(const uint8_t* bytes, uint32_t size);

    uint32_t getShapeNum() const { return mShapeNum; }
    const ColShapeInfo* getShapes() const { return mpShapes; }
    const uint8_t* getEntries() const { return mpEntries; }   // the file's entries
    uint32_t getStamp() const { return std::atomic_ref<const uint32_t>(mStamp).load(std::memory_order_acquire); }

    uint32_t mShapeNum = 0;
    ColShapeInfo* mpShapes = nullptr;
    uint8_t* mpEntries = nullptr;
    uint32_t mStamp = 0;

private:
    void replace(uint8_t* entries, ColShapeInfo* shapes, uint32_t count);
};
