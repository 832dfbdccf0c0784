// Swing data of a model ("swg"): one 64-byte record per primitive of the
// model, in primitive order, and the vertex data the records point into
// (bound as an extra vertex stream while the primitive draws), with the
// settings the swing shaders take for the whole model.
//
// File: "SWG" and a zero byte, u32 version 1, u32 record count, u8 mode
// flag, three u8 switch flags, u32 switch selector (0-4), f32 frequency
// factor, u32 vertex data size, then the records and the vertex data.
// Record: vector A at +0, stream offset at +16, vector B at +32, flag
// word at +48 (bits 16-23 the stride, 0: no swing data; 24 no wind, 25
// record switches, 26 and 27 their variants).
#pragma once
#include "engine/app/cResource.h"

#include <atomic>
#include <cstdint>

namespace nDraw {
class VertexBuffer;
}

class rSwing : public cResource {
    KX_DECLARE_CLASS(rSwing, cResource)
public:
    static constexpr uint32_t kMagic = 0x00475753u;   // 'S', 'W', 'G', 0
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kHeaderSize = 28;
    static constexpr uint32_t kRecordSize = 64;
    static constexpr uint32_t kMaxRecords = 4096;
    static constexpr uint32_t kMaxData = 16u << 20;

    struct Record {
        float mA[3];
        uint32_t mPad0;
        uint32_t mViewWord;
        uint32_t mPad1[3];
        float mB[3];
        uint32_t mPad2;
        uint32_t mFlags;
        uint32_t mPad3[3];
        uint8_t present() const { return uint8_t(mFlags >> 16); }
        bool noWind() const { return (mFlags >> 24 & 1) != 0; }
    };
    static_assert(sizeof(Record) == kRecordSize);

    rSwing();
    ~rSwing() override;
    const char* getExtension() override { return "swg"; }
    // False, with the data as it was, on a bad header, a selector above 4,
    // a table or data leaving the file, or a record whose stream offset
    // lies outside the vertex data.
    bool load(KxStream* stream) override;
    void unload() override;
    bool loadImage(const uint8_t* bytes, uint32_t size);
    // Filled by code (records copied; data uploaded to a new buffer).
    bool setData(const Record* records, uint32_t count, const void* vertexData, uint32_t dataSize);

    const Record* getRecords() const { return mpRecords; }
    uint32_t getRecordNum() const { return mRecordNum; }
    nDraw::VertexBuffer* getBuffer() const { return mpBuffer; }
    uint32_t getStamp() const { return std::atomic_ref<const uint32_t>(mStamp).load(std::memory_order_acquire); }

    uint8_t mMode = 0;
    uint8_t mSwitch[3] = {0, 0, 0};
    uint32_t mSwitchSelector = 0;
    float mFrequencyFactor = 1.0f;

private:
    void replace(Record* records, uint32_t count, nDraw::VertexBuffer* buffer);
    Record* mpRecords = nullptr;
    uint32_t mRecordNum = 0;
    nDraw::VertexBuffer* mpBuffer = nullptr;
    uint32_t mStamp = 0;
};
