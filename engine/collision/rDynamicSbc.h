// The collision mesh of a skinned model ("dsc"): triangles whose vertices
// are bound to the model's joints, split into parts that the model's part
// display switches on and off. A dynamic static body skins it every frame.
#pragma once
#include "engine/app/cResource.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class rDynamicSbc : public cResource {
    KX_DECLARE_CLASS(rDynamicSbc, cResource)
public:
    static constexpr uint32_t kMagic = 0x63627364u;   // 'd', 's', 'b', 'c'
    static constexpr uint32_t kVersion = 0x77BF60F4u;
    static constexpr uint32_t kJointTableSize = 256;
    static constexpr uint8_t kNoRecord = 0xFF;

    struct SkinRecord {
        uint8_t weight[4];
        uint8_t matrix[4];   // bind-record (skin-matrix) indices
    };
    struct Triangle {
        uint16_t vertex[3];
        uint16_t attribute;   // attribute-record index
    };
    struct BindRecord {
        matrix44 matrix;   // times the owner joint's world matrix: the skin matrix
        uint8_t rest[16];
    };
    struct AttributeRecord {
        uint32_t mAttribute;
        uint8_t mRest[28];
    };
    struct Part {
        uint32_t id;   // below 256: it indexes the body's part flags
        uint32_t* mpTriangles;
        uint32_t count;
    };

    rDynamicSbc();
    ~rDynamicSbc() override;
    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "dsc"; }
    // Refuses a wrong magic or version, a stream that ends early and any
    // index outside its table; a refused file leaves the resource empty.
    bool load(KxStream* stream) override;
    // False when the stream takes less than it is given.
    bool save(KxStream* stream) override;
    void unload() override;

    SkinRecord* mpSkin = nullptr;
    Triangle* mpTriangles = nullptr;
    vector4* mpRestPositions = nullptr;
    uint32_t mVertexNum = 0;
    uint32_t mTriListNum = 0;
    BindRecord* mpBindRecords = nullptr;
    uint32_t mBindRecordNum = 0;
    AttributeRecord* mpAttributes = nullptr;
    uint32_t mAttributeNum = 0;
    Part* mpParts = nullptr;
    uint32_t mPartNum = 0;
    uint8_t mJointTable[kJointTableSize];

private:
    bool checkIndices() const;
};
