// Occluder quads from an "occ" file: each quad four world-space corners
// and an active flag; the occlusion system takes every quad as an occluder.
// File: "OCC" and a zero byte, u16 version 3411, two reserved bytes, u32
// count, then count records of 65 bytes: the flag byte and the four
// corners as x, y, z, w floats.
#pragma once
#include "engine/app/cResource.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class rOccluder : public cResource {
    KX_DECLARE_CLASS(rOccluder, cResource)
public:
    static constexpr uint32_t kMagic = 0x0043434Fu;   // 'O', 'C', 'C', 0
    static constexpr uint16_t kVersion = 3411;
    static constexpr uint32_t kHeaderSize = 12;
    static constexpr uint32_t kRecordSize = 65;
    // Without a stream size to check it against, a longer list is refused.
    static constexpr uint32_t kMaxUnsizedCount = 65536;

    class cQuad : public KxObject {
        KX_DECLARE_CLASS(cQuad, KxObject)
    public:
        cQuad() = default;
        ~cQuad() override = default;
        void createPropertyList(KxPropertyList* list) override;
        virtual void reserved5(uint32_t) {}
        // Moves the fourth corner along the first three's normal onto their plane.
        virtual void fit();

        vector3 mQuad[4] = {{100.0f, 100.0f, 0.0f, 0.0f},
                            {-100.0f, 100.0f, 0.0f, 0.0f},
                            {-100.0f, -100.0f, 0.0f, 0.0f},
                            {100.0f, -100.0f, 0.0f, 0.0f}};
        bool mActive = true;
    };

    rOccluder();
    ~rOccluder() override;

    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "occ"; }
    bool isQueryFlag() override { return false; }
    bool onLoaded() override { return true; }
    // False, with the list as it was, for a wrong magic or version, a
    // count whose records the stream does not hold, or a file ending early.
    bool load(KxStream* stream) override;
    // The stream's result: false when a write came up short.
    bool save(KxStream* stream) override;
    bool convertEx(uint32_t, uint32_t) override { return false; }
    void unload() override {}

    // Replaces the list with count default quads; false (list kept) without memory.
    bool resize(uint32_t count);

    uint32_t mOccluderCount = 0;
    cQuad* mpOccluder = nullptr;
};
