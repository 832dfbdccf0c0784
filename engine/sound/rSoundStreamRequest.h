// The stream request table ("stq"): background music and other long
// sounds that game code plays by number. It lists the streams (Ogg Vorbis
// music sources with their lengths and loop points) and the requests, each
// naming one stream with its play parameters, fade times and kind. Every
// stream has one stream data object through which the voices that play it
// open their decoders, from memory or from the file on disk.
#pragma once
#include "engine/app/cResource.h"
#include "engine/core/KxFile.h"
#include "engine/core/KxStream.h"
#include "engine/sound/rSoundRequest.h"
#include "platform/base/Sync.h"

#include <cstdint>

class rSoundRandom;
class rSoundSourceMusic;
struct OggVorbis_File;

class rSoundStreamRequest : public cResource {
    KX_DECLARE_CLASS(rSoundStreamRequest, cResource)
public:
    static constexpr uint32_t kVersion = 26;
    static constexpr uint32_t kHeaderSize = 60;
    static constexpr uint32_t kStreamSize = 24;
    static constexpr uint32_t kRequestSize = 156;
    static constexpr uint32_t kNameSize = 260;

    enum Kind : uint32_t {
        KIND_PLAY = 1,
        KIND_STOP = 2,
        KIND_PAUSE = 3,
        KIND_RANDOM = 4,
        KIND_FADE_IN = 5,
        KIND_FADE_OUT = 6,
        KIND_FADE_TO = 7,
        KIND_FADE_RELATIVE = 8,
        KIND_FADE_PERCENT = 9,
        KIND_PREPARED = 10,
        KIND_RESUME = 11,
    };

    class cStreamData;

    struct Stream {
        uint32_t nameOffset;
        uint32_t size;
        uint32_t totalSamples;
        uint32_t channels;
        int32_t loopStart;
        int32_t loopEnd;
    };

    struct Request {
        uint16_t requestNo;
        uint16_t reserved0;
        uint32_t category;
        uint32_t kind;
        uint32_t storageKind;
        uint32_t loadVariant;
        uint8_t matchMode;
        uint8_t reserved1;
        int16_t groupKey0;
        int16_t groupKey1;
        int16_t groupKey2;
        uint8_t priority;
        uint8_t stealEqual;
        uint16_t reserved2;
        uint32_t instanceLimit;
        int16_t nextRequest;
        int16_t pan;
        float volumeDb;
        int32_t pitchCents;
        float sendDb;
        float lfeDb;
        uint32_t randomEntry;
        uint32_t delay;
        uint32_t blockTime;
        uint32_t centrePercent;
        int32_t volumeCurve;
        int32_t sendCurve;
        int32_t lfeCurve;
        int32_t directionalCurve;
        int16_t output;
        int16_t sendRoute;
        int16_t reverbGroup;
        uint16_t reserved3;
        float spreadDistance;
        float dopplerFactor;
        uint32_t fadeTime;
        uint32_t stealFadeTime;
        uint8_t reserved4[16];
        float randomVolumeMaxDb;
        float randomVolumeMinDb;
        int16_t randomPitchMax;
        int16_t randomPitchMin;
        int32_t streamIndex;
        int32_t emitterSet;
        // At load: the stream's data and the emitter set.
        cStreamData* stream;
        const nSoundEmitter::EmitterSet* emitters;
    };

    rSoundStreamRequest();
    ~rSoundStreamRequest() override;

    const char* getExtension() override { return "stq"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;
    void unload() override;

    const Request* findRequest(uint32_t number) const;
    uint32_t getRequestCount() const { return mRequestCount; }
    const Request* getRequest(uint32_t i) const { return i < mRequestCount ? &mpRequests[i] : nullptr; }
    uint32_t getStreamCount() const { return mStreamCount; }
    const Stream* getStream(uint32_t i) const { return i < mStreamCount ? &mpStreams[i] : nullptr; }
    cStreamData* getStreamData(uint32_t i) const { return i < mStreamCount ? mppStreamData[i] : nullptr; }
    rSoundRandom* getRandom() const { return mpRandom; }
    const char* getRandomName() const { return mRandomName; }
    const nSoundEmitter::Tables& getEmitterTables() const { return mEmitters; }

private:
    void releaseData();
    bool parse();

    uint8_t* mpBuffer = nullptr;
    uint32_t mBufferSize = 0;
    uint32_t mRequestCount = 0;
    Request* mpRequests = nullptr;
    uint32_t mStreamCount = 0;
    Stream* mpStreams = nullptr;
    cStreamData** mppStreamData = nullptr;
    const char* mRandomName = nullptr;
    rSoundRandom* mpRandom = nullptr;
    nSoundEmitter::Tables mEmitters;
    uint16_t* mpLookup = nullptr;
    uint16_t mLookupLength = 0;
};

class rSoundStreamRequest::cStreamData : public KxObject {
    KX_DECLARE_CLASS(cStreamData, KxObject)
public:
    // What the decoder callbacks read through: the stream data and a
    // voice's own read position.
    struct DataSource {
        cStreamData* data;
        uint32_t* position;
    };

    cStreamData() = default;
    ~cStreamData() override;

    // Set once by the table's load.
    void setup(const char* name, const Stream& entry, uint32_t storageKind, uint32_t loadFlags);
    void setSource(rSoundSourceMusic* source);

    // True when the stream is prepared and, reading from its file, the
    // file is open; every true is paired with a close.
    bool open();
    void close();
    // Opens the stream and a decoder over it at the voice's position;
    // false (nothing open) when either fails.
    bool openDecoder(DataSource* source, OggVorbis_File* decoder);
    void closeDecoder(OggVorbis_File* decoder);
    bool seekSample(OggVorbis_File* decoder, uint32_t sample);
    bool seekLoopStart(OggVorbis_File* decoder);
    // Frames decoded into the buffer, channel by channel (the entry's
    // channels; a file with fewer gives silence on the rest).
    uint32_t decode(OggVorbis_File* decoder, float* buffer, uint32_t frames);

    uint32_t getTotalSamples() const { return mTotalSamples; }
    int32_t getLoopStart() const { return mLoopStart; }
    int32_t getLoopEnd() const { return mLoopEnd; }
    uint32_t getChannels() const { return mChannels; }
    uint32_t getStorageKind() const { return mStorageKind; }
    uint32_t getLoadFlags() const { return mLoadFlags; }
    uint32_t getOpenCount() const { return mOpenCount; }
    bool isPrepared() const { return mPrepared; }
    bool isFileOpen() const { return mFile.isOpen(); }
    const char* getName() const { return mName; }
    const char* getFilePath() const { return mFilePath; }
    rSoundSourceMusic* getSource() const { return mpSource; }

    static size_t decoderRead(void* buffer, size_t size, size_t count, void* source);
    static int decoderSeek(void* source, int64_t offset, int origin);
    static int decoderClose(void* source);
    static long decoderTell(void* source);

private:
    bool prepare();
    void releaseSource();

    char mName[kNameSize] = {};
    char mFilePath[kNameSize] = {};
    uint32_t mTotalSamples = 0;
    uint32_t mChannels = 0;
    uint32_t mSize = 0;
    int32_t mLoopStart = -1;
    int32_t mLoopEnd = -1;
    const uint8_t* mpData = nullptr;
    uint32_t* mpPosition = nullptr;
    uint32_t mCachedPosition = 0;
    uint32_t mPosition = 0;
    KxFile mFile;
    KxFileStream mFileStream;
    uint32_t mOpenCount = 0;
    uint32_t mStorageKind = 0;
    uint32_t mLoadFlags = 1;
    bool mOwnsData = false;
    bool mPrepared = false;
    rSoundSourceMusic* mpSource = nullptr;
    plat::CriticalSection mLock;
    int mBitstream = 0;
};
