// The sound package ("spc"): the wave data of sound effects, with a table
// from a package request number and a key to one wave and its gain, pitch,
// envelope and retrigger guard. The file stays in memory while the resource
// lives; header images and samples are read from it in place.
#pragma once
#include "engine/app/cResource.h"

#include <cstdint>

class rSoundPackage : public cResource {
    KX_DECLARE_CLASS(rSoundPackage, cResource)
public:
    static constexpr uint32_t kVersion = 11;
    static constexpr uint32_t kHeaderSize = 32;
    static constexpr uint32_t kRequestSize = 20;
    static constexpr uint32_t kEntrySize = 44;
    // Mono ADPCM as the SE voices play it.
    static constexpr uint32_t kSampleRate = 48000;
    static constexpr uint32_t kBlockBytes = 70;
    static constexpr uint32_t kBlockSamples = 128;

    class cWaveData : public KxObject {
        KX_DECLARE_CLASS(cWaveData, KxObject)
    public:
        const uint8_t* getHeader() const { return mpHeader; }
        uint32_t getHeaderSize() const { return mHeaderSize; }
        const uint8_t* getSamples() const { return mpSamples; }
        uint32_t getSampleSize() const { return mSampleSize; }
        uint32_t getChannelCount() const { return mChannels; }
        // In samples; an end of 0 means the wave does not loop.
        uint32_t getLoopStart() const { return mLoopStart; }
        uint32_t getLoopEnd() const { return mLoopEnd; }
        bool isLooped() const { return mLoopEnd != 0; }
        // Samples held by the whole ADPCM blocks of the data.
        uint32_t getSampleCount() const { return mSampleSize / kBlockBytes * kBlockSamples; }

        const uint8_t* mpHeader = nullptr;   // null: no wave in this place
        uint32_t mHeaderSize = 0;
        const uint8_t* mpSamples = nullptr;
        uint32_t mSampleSize = 0;
        uint32_t mChannels = 0;
        uint32_t mLoopStart = 0;
        uint32_t mLoopEnd = 0;   // loop end plus one
    };

    struct Entry {
        uint32_t request;
        uint32_t key;
        float volumeDb;
        int32_t pitchCents;
        uint32_t attack;        // ms
        uint32_t decay;         // ms
        int32_t sustainSlope;   // ms: 0 holds, negative falls to silence, positive rises to full
        int32_t sustainLevel;   // percent minus 100: -100 silence, 0 full
        uint32_t release;       // ms
        uint32_t retrigger;     // ms
        cWaveData* wave;        // null: none
    };

    struct Request {
        uint32_t number;
        uint32_t entryCount;   // entries of the run from first, never past the table's end
        float volumeDb;
        int32_t pitchCents;
        const Entry* first;    // null: no entries
        uint32_t storedCount;  // the count as the file gave it, saved again
    };

    rSoundPackage();
    ~rSoundPackage() override;

    const char* getExtension() override { return "spc"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;

    const Request* findRequest(uint32_t number) const;
    const Entry* findEntry(uint32_t number, uint32_t key) const;

    uint32_t getWaveCount() const { return mWaveCount; }
    cWaveData* getWave(uint32_t i) const { return i < mWaveCount ? &mpWaves[i] : nullptr; }
    uint32_t getRequestCount() const { return mRequestCount; }
    const Request* getRequest(uint32_t i) const { return i < mRequestCount ? &mpRequests[i] : nullptr; }
    uint32_t getEntryCount() const { return mEntryCount; }
    const Entry* getEntry(uint32_t i) const { return i < mEntryCount ? &mpEntries[i] : nullptr; }
    uint32_t getLookupLength() const { return mLookupLength; }

private:
    void releaseData();
    bool parse();
    void buildLookup();

    uint8_t* mpBuffer = nullptr;
    uint32_t mBufferSize = 0;
    uint32_t mWaveCount = 0;
    uint32_t mRequestCount = 0;
    uint32_t mEntryCount = 0;
    cWaveData* mpWaves = nullptr;
    Request* mpRequests = nullptr;
    Entry* mpEntries = nullptr;
    uint16_t* mpLookup = nullptr;
    uint16_t mLookupLength = 0;
};
