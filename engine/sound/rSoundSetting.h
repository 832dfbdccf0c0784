// Tuning data of the sound system: numbered EQ ("equ") and reverb
// ("rev_win") settings, distance curves ("scs") and the speaker layout
// ("sss.xml", editable data only).
#pragma once
#include "engine/app/cResource.h"
#include "engine/core/KxArray.h"
#include "engine/core/KxMath.h"
#include "engine/core/KxString.h"

#include <cstdint>

// The id table both settings files share: u16 indexes by id, 0xFFFF none.
struct SoundIdTable {
    uint16_t* mpTable = nullptr;
    uint16_t mLength = 0;
    ~SoundIdTable();
    // Ids of 65535 and more (-1 among them) stay out of the table.
    void build(const KxArray& records, uint32_t (*idOf)(KxObject*));
    KxObject* find(const KxArray& records, int32_t id, uint32_t (*idOf)(KxObject*)) const;
};

class rSoundEQ : public cResource {
    KX_DECLARE_CLASS(rSoundEQ, cResource)
public:
    static constexpr uint32_t kRecordSize = 72;
    static constexpr uint32_t kParamBytes = 68;

    class cEQData : public KxObject {
        KX_DECLARE_CLASS(cEQData, KxObject)
    public:
        void createPropertyList(KxPropertyList* list) override;
        // Stores the id, the 68 parameter bytes and the name; a null source
        // leaves the record as it was.
        virtual void set(const void* params, uint32_t id, const char* name);

        uint32_t mId = 0xFFFFFFFFu;
        uint32_t mEffectType = 1;
        uint32_t mCategory = 0;
        uint32_t mEnable = 0;   // bit 0 low, 1 mid-low, 2 mid-high, 3 high
        uint32_t mLowType = 0;
        uint32_t mHighType = 0;
        float mLowFreq = 100.0f, mLowGain = 0.0f, mLowQ = 0.70710677f;
        float mMidLowFreq = 400.0f, mMidLowGain = 0.0f, mMidLowQ = 0.70710677f;
        float mMidHighFreq = 1000.0f, mMidHighGain = 0.0f, mMidHighQ = 0.70710677f;
        float mHighFreq = 4000.0f, mHighGain = 0.0f, mHighQ = 0.70710677f;
        KxString mName = "NONE";
    };

    rSoundEQ();
    ~rSoundEQ() override;
    const char* getExtension() override { return "equ"; }
    bool load(KxStream* stream) override;
    bool save(KxStream*) override { return false; }
    void unload() override {}

    cEQData* find(int32_t id) const;
    uint32_t getCount() const { return mRecords.getLength(); }
    cEQData* getRecord(uint32_t i) const { return static_cast<cEQData*>(mRecords.getElement(i)); }
    uint16_t getIdTableLength() const { return mIds.mLength; }

    uint8_t mHeader[12];
    KxArray mRecords;   // of cEQData, owning
    SoundIdTable mIds;
};

class rSoundReverb : public cResource {
    KX_DECLARE_CLASS(rSoundReverb, cResource)
public:
    static constexpr uint32_t kRecordSize = 68;
    static constexpr uint32_t kParamBytes = 64;

    class cSoundReverbData : public KxObject {
        KX_DECLARE_CLASS(cSoundReverbData, KxObject)
    public:
        void createPropertyList(KxPropertyList* list) override;
        virtual void set(const void* params, uint32_t id, const char* name);

        uint32_t mId = 0xFFFFFFFFu;
        uint32_t mKind = 0;    // 0 = reverb settings
        uint32_t mGroup = 0;   // replaced by the settings step's own slot group
        float mOutputLevel = 1.0f;
        float flWetDryMix = 100.0f;
        int32_t lRoom = -10000;
        int32_t lRoomHF = 0;
        float flRoomRolloffFactor = 0.0f;
        float flDecayTime = 1.0f;
        float flDecayHFRatio = 0.5f;
        int32_t lReflections = -10000;
        float flReflectionsDelay = 0.02f;
        int32_t lReverb = -10000;
        float flReverbDelay = 0.04f;
        float flDiffusion = 100.0f;
        float flDensity = 100.0f;
        float flHFReference = 5000.0f;
        KxString mName = "NONE";
    };

    rSoundReverb();
    ~rSoundReverb() override;
    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "rev_win"; }
    bool load(KxStream* stream) override;
    bool save(KxStream*) override { return false; }
    void unload() override {}

    cSoundReverbData* find(int32_t id) const;
    uint32_t getCount() const { return mRecords.getLength(); }
    cSoundReverbData* getRecord(uint32_t i) const { return static_cast<cSoundReverbData*>(mRecords.getElement(i)); }
    uint16_t getIdTableLength() const { return mIds.mLength; }

    uint8_t mHeader[12];
    KxArray mRecords;   // of cSoundReverbData, owning
    SoundIdTable mIds;
};

class rSoundCurveSet : public cResource {
    KX_DECLARE_CLASS(rSoundCurveSet, cResource)
public:
    static constexpr uint32_t kVersion = 7;
    static constexpr uint32_t kHeaderSize = 16;
    static constexpr uint32_t kEntrySize = 8;
    static constexpr uint32_t kCurveHeaderSize = 28;

    enum Kind : uint32_t { KIND_VOLUME = 0, KIND_SEND = 1, KIND_LFE = 2 };

    struct Curve {
        uint32_t points[2];   // point counts of sets 0 and 1
        float maxDistance;
        float startDb[2];
        float endDb[2];
        const uint8_t* data[2];   // each points[k] x (f32 position, f32 dB) in the image
    };

    rSoundCurveSet();
    ~rSoundCurveSet() override;
    const char* getExtension() override { return "scs"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;
    void unload() override {}

    // Linear level of entry n at distance d and listener angle a (4096 a
    // turn); 1.0 without an image, an entry or a curve.
    float getLevel(uint32_t kind, uint32_t n, float d, uint32_t a) const;
    float getVolume(uint32_t n, float d, uint32_t a) const { return getLevel(KIND_VOLUME, n, d, a); }
    float getSend(uint32_t n, float d, uint32_t a) const { return getLevel(KIND_SEND, n, d, a); }
    float getLfe(uint32_t n, float d, uint32_t a) const { return getLevel(KIND_LFE, n, d, a); }

    uint32_t getEntryCount() const { return mEntryCount; }
    uint32_t getCurveCount() const { return mCurveCount; }
    const Curve* getCurve(uint32_t i) const { return i < mCurveCount ? &mpCurves[i] : nullptr; }

private:
    void releaseData();

    uint8_t* mpImage = nullptr;
    uint32_t mImageSize = 0;
    uint32_t mEntryCount = 0;
    uint32_t mCurveCount = 0;
    Curve* mpCurves = nullptr;
};

class rSoundSpeakerSetXml : public cResource {
    KX_DECLARE_CLASS(rSoundSpeakerSetXml, cResource)
public:
    static constexpr uint32_t kSpeakers = 6;

    rSoundSpeakerSetXml();
    ~rSoundSpeakerSetXml() override;
    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "sss.xml"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;

    uint32_t mCoordinate = 0;
    uint32_t mSpeakerSetting = 0;
    vector3 mSpeakerPosition[kSpeakers] = {};
    vector3 mSpeakerOrientation[kSpeakers] = {};
    cResource* mpDirectionalCurve[kSpeakers] = {};
};
