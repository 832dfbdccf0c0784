// Face patterns ("fpt"): for a set of face joints a base pose and shapes
// (poses of the same joints), kept as the file's block and read in place
// by the facial unit. Each load that replaces the data bumps the stamp.
//
// File: "FPT" and a zero byte, u32 version 1, then the block: u16 entry
// count at +6, 16-byte entries at +24. Entry: +0 value mode, +1 channel
// (0 rotation, 1 translation, 2 scale, others inert), +3 joint number,
// +4 u16 value count, +12 u32 offset of the values from the block's start
// (16 bytes a value for rotation, 12 for translation and scale; value 0
// the base, value k shape k).
#pragma once
#include "engine/app/cResource.h"

#include <atomic>
#include <cstdint>

class rFacialPattern : public cResource {
    KX_DECLARE_CLASS(rFacialPattern, cResource)
public:
    static constexpr uint32_t kMagic = 0x00545046u;   // 'F', 'P', 'T', 0
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kHeaderSize = 8;
    static constexpr uint32_t kEntryTable = 24;
    static constexpr uint32_t kEntrySize = 16;
    static constexpr uint32_t kMaxBlock = 16u << 20;
    enum : uint8_t { CHANNEL_ROTATION = 0, CHANNEL_TRANSLATION = 1, CHANNEL_SCALE = 2 };

    struct Entry {
        uint8_t mMode;
        uint8_t mChannel;
        uint8_t mJointNo;
        uint16_t mValueNum;
        const float* mpValues;   // null for an inert entry
        // One value a shape (else every shape reads the base).
        bool perShape() const { return mChannel == CHANNEL_ROTATION ? mMode == 3 : mMode == 1; }
        uint32_t valueFloats() const { return mChannel == CHANNEL_ROTATION ? 4 : 3; }
        const float* value(uint32_t k) const { return mpValues + size_t(k) * valueFloats(); }
    };

    rFacialPattern();
    ~rFacialPattern() override;
    const char* getExtension() override { return "fpt"; }
    // False, with the data as it was, on a block shorter than its entry
    // table, or an entry of a known channel without a base value or with
    // values outside the block or misaligned.
    bool load(KxStream* stream) override;
    void unload() override;
    bool loadImage(const uint8_t* bytes, uint32_t size);

    uint32_t getEntryNum() const { return mEntryNum; }
    Entry getEntry(uint32_t i) const;
    uint32_t getStamp() const { return std::atomic_ref<const uint32_t>(mStamp).load(std::memory_order_acquire); }
    const uint8_t* getBlock() const { return mpBlock; }

    uint8_t* mpBlock = nullptr;   // 16-byte aligned
    uint32_t mBlockSize = 0;
    uint32_t mEntryNum = 0;
    uint32_t mStamp = 0;

private:
    void replace(uint8_t* block, uint32_t size, uint32_t entries);
};
