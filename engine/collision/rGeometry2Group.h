// Groups of geometry sets ("geog"): complete "geo2" images one after the
// other; the sets built from them belong to the group.
#pragma once
#include "engine/app/cResource.h"
#include "engine/core/KxArray.h"

#include <cstdint>

class rGeometry2;

class rGeometry2Group : public cResource {
    KX_DECLARE_CLASS(rGeometry2Group, cResource)
public:
    static constexpr uint32_t kMagic = 0x676F6567u;   // "geog"
    static constexpr uint32_t kVersion = 0x0BFB7B00u;

    rGeometry2Group();
    ~rGeometry2Group() override;
    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "geog"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;
    void unload() override;

    uint32_t getGeometryNum() const { return mGeometryResourceArray.getLength(); }
    rGeometry2* getGeometry(uint32_t index) const;

    uint32_t mMagic = 0;
    uint32_t mVersion = 0;
    KxArray mGeometryResourceArray;

private:
    bool loadImages(KxStream* stream);
};
