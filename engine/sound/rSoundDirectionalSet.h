// Curves of the 3D level computation: the binary directional curve set
// ("sds") read at play time, and the distance ("scv.xml") and directional
// ("sdc.xml") curve files kept as editable data in the serialiser's XML.
#pragma once
#include "engine/app/cResource.h"
#include "engine/core/KxArray.h"

#include <cstdint>

class rSoundDirectionalSet : public cResource {
    KX_DECLARE_CLASS(rSoundDirectionalSet, cResource)
public:
    static constexpr uint32_t kVersion = 6;
    static constexpr uint32_t kHeaderSize = 16;
    static constexpr uint32_t kEntrySize = 8;
    static constexpr uint32_t kCurveSize = 16;
    static constexpr uint32_t kPointSize = 8;

    struct Curve {
        uint32_t pointCount;        // points readable at points (0 without an array)
        uint32_t storedCount;       // the count the file gave, saved as it was
        float zeroDb;               // at 0 radians
        float piDb;                 // at pi radians
        const uint8_t* points;      // pointCount x (f32 x, f32 dB) in the file image; null: none
    };
    struct Entry {
        uint32_t number;
        const Curve* curve;   // null: none
    };

    rSoundDirectionalSet();
    ~rSoundDirectionalSet() override;

    const char* getExtension() override { return "sds"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;

    // Linear gain of curve n at x (the angle over pi, 0 ahead, 1 behind);
    // 1.0 for a number the set does not hold or whose entry has no curve.
    float getValue(uint32_t n, float x) const;
    // x of a direction word (4096 a turn, 1024 straight ahead).
    static float directionToX(uint32_t direction);

    uint32_t getEntryCount() const { return mEntryCount; }
    const Entry* getEntry(uint32_t i) const { return i < mEntryCount ? &mpEntries[i] : nullptr; }
    uint32_t getCurveCount() const { return mCurveCount; }
    uint32_t getLookupLength() const { return mLookupLength; }

private:
    void releaseData();

    uint8_t* mpBuffer = nullptr;
    uint32_t mBufferSize = 0;
    Entry* mpEntries = nullptr;
    uint32_t mEntryCount = 0;
    Curve* mpCurves = nullptr;
    uint32_t mCurveCount = 0;
    uint16_t* mpLookup = nullptr;
    uint16_t mLookupLength = 0;
};

class rSoundCurveXml : public cResource {
    KX_DECLARE_CLASS(rSoundCurveXml, cResource)
public:
    class Element : public KxObject {
        KX_DECLARE_CLASS(Element, KxObject)
    public:
        void createPropertyList(KxPropertyList* list) override;
        float mDistance = 0.0f;
        float mValue = 0.0f;
    };
    class Curve : public KxObject {
        KX_DECLARE_CLASS(Curve, KxObject)
    public:
        struct Set {
            float zeroDistValue = 0.0f;
            float maxDistValue = -96.0f;
            KxArray points;   // of Element, owning
        };
        Curve();
        void createPropertyList(KxPropertyList* list) override;
        float mMaxDistance = 1000.0f;
        Set mElements[2];
    };

    rSoundCurveXml();
    ~rSoundCurveXml() override;
    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "scv.xml"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;
    void unload() override;

    Curve* getCurve(uint32_t i) const { return static_cast<Curve*>(mCurves.getElement(i)); }

    KxArray mCurves;   // of Curve, owning
    uint32_t mCurrent = 0;
    bool mEnable = false;
};

class rSoundDirectionalCurveXml : public cResource {
    KX_DECLARE_CLASS(rSoundDirectionalCurveXml, cResource)
public:
    class Element : public KxObject {
        KX_DECLARE_CLASS(Element, KxObject)
    public:
        void createPropertyList(KxPropertyList* list) override;
        float mAngle = 0.0f;
        float mValue = 0.0f;
    };
    class Curve : public KxObject {
        KX_DECLARE_CLASS(Curve, KxObject)
    public:
        Curve();
        void createPropertyList(KxPropertyList* list) override;
        KxArray mElements;   // of Element, owning
        float mZeroRadianValue = 0.0f;
        float mPiRadianValue = 0.0f;
        bool mEnable = false;
    };

    rSoundDirectionalCurveXml();
    ~rSoundDirectionalCurveXml() override;
    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "sdc.xml"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;
    void unload() override;

    Curve* getCurve(uint32_t i) const { return static_cast<Curve*>(mCurves.getElement(i)); }

    KxArray mCurves;   // of Curve, owning
    uint32_t mCurrent = 0;
};
