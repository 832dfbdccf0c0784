// Object collision sets ("obc"): parts made of primitive shapes (spheres,
// capsules, boxes, oriented boxes, triangles), every part with shapes
// carrying a tree block over them. The resource writes itself in the same
// format.
#pragma once
#include "engine/app/cResource.h"
#include "engine/core/KxArray.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class KxDataReader;
class KxDataWriter;
class KxGeometry;
class cBVHCollision;

class rCollisionObj : public cResource {
    KX_DECLARE_CLASS(rCollisionObj, cResource)
public:
    static constexpr uint32_t kVersion = 0x77B15DD8u;
    static constexpr uint32_t kRecordBytes = 32;

    class cPartsData : public KxObject {
        KX_DECLARE_CLASS(cPartsData, KxObject)
    public:
        cPartsData();
        ~cPartsData() override;
        cPartsData(const cPartsData&) = delete;
        cPartsData& operator=(const cPartsData&) = delete;
        void clear();
        // False on a shape type other than 5, 6, 7, 8 and 11, on a stream
        // that ends early, and on a tree block that fails or names an item
        // past the shapes.
        bool read(KxDataReader& r);
        bool write(KxDataWriter& w) const;
        uint32_t getShapeNum() const { return mShapes.getLength(); }
        KxGeometry* getShape(uint32_t i) const;

        uint32_t mPartWord = 0;
        aabb mBox = {};
        KxArray mShapes;   // owns the shapes, in file order
        uint32_t* mpShapeWords = nullptr;
        cBVHCollision* mpBVH = nullptr;
    };

    rCollisionObj();
    ~rCollisionObj() override;
    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "obc"; }
    bool load(KxStream* stream) override;
    // False when saveData refuses or the stream takes less than it is given.
    bool save(KxStream* stream) override;
    // The loaded parts stay until the destructor.
    void unload() override {}
    // A failed load leaves the resource empty.
    virtual bool loadData(KxDataReader& r);
    virtual bool saveData(KxDataWriter& w);

    uint32_t getPartsNum() const { return mPartsNum; }
    cPartsData* getPart(uint32_t i) const { return i < mPartsNum ? &mpParts[i] : nullptr; }

    uint32_t mMagic = 0;
    uint32_t mVersion = 0;
    cPartsData* mpParts = nullptr;
    uint32_t mPartsNum = 0;
    uint8_t* mpRecords = nullptr;   // record count x 32 bytes, kept as read
    uint32_t mRecordNum = 0;

private:
    void freeAll();
};
