// Two small effect resources: rVertices ("vts"), the points a simple effect
// puts its particles on, and rNulls ("nls"), 240-byte null records kept and
// saved unchanged.
#pragma once
#include "engine/app/cResource.h"

#include <cstdint>

struct vector3;

class rVertices : public cResource {
    KX_DECLARE_CLASS(rVertices, cResource)
public:
    static constexpr uint32_t kMagic = 0x00535456;   // "VTS\0"
    static constexpr uint32_t kVersion = 0x20080811;
    static constexpr uint32_t kHeaderSize = 16;
    static constexpr uint32_t kRecordSize = 16;

    rVertices();
    ~rVertices() override;

    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "vts"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;
    void unload() override;

    bool allocData(uint32_t size);
    uint32_t getVertexCount() const { return mVertexNum; }
    uint32_t getDataSize() const { return mDataSize; }
    // The position of vertex i; false past the last.
    bool getVertex(uint32_t i, vector3* out) const;
    const uint8_t* getData() const { return mpData; }

    uint8_t* mpData = nullptr;
    uint32_t mDataSize = 0;
    uint32_t mVertexNum = 0;

private:
    void freeData();
};

class rNulls : public cResource {
    KX_DECLARE_CLASS(rNulls, cResource)
public:
    static constexpr uint32_t kMagic = 0x00534C4E;   // "NLS\0"
    static constexpr uint16_t kVersion = 5;
    static constexpr uint32_t kHeaderSize = 12;
    static constexpr uint32_t kRecordSize = 240;

    rNulls();
    ~rNulls() override;

    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "nls"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;
    void unload() override;

    const uint8_t* getRecord(uint32_t i) const {
        return mpRecords && i < mRecordNum && i < mHeldNum ? mpRecords + size_t(i) * kRecordSize : nullptr;
    }

    uint8_t* mpRecords = nullptr;
    uint32_t mRecordNum = 0;
    uint32_t mType = 1;
    bool mLoaded = false;   // records held from a load (none after unload)

private:
    void freeRecords();
    uint32_t mHeldNum = 0;   // records the block holds, whatever "NullsCount" is set to
};
