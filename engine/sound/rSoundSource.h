// Sound sources: one encoded sound file as a resource, an Ogg Vorbis file
// (music, environment) or an ADPCM WAVE file (sound effect). The bytes are
// kept in memory, or only the file's path when it came from a file on disk,
// so that long music is read piece by piece while it plays. The header is
// parsed once at load.
#pragma once
#include "engine/app/cResource.h"
#include "engine/core/KxFile.h"
#include "engine/core/KxStream.h"

#include <cstdint>

class rSoundSource : public cResource {
    KX_DECLARE_CLASS(rSoundSource, cResource)
public:
    static constexpr uint32_t kPathSize = 260;
    static constexpr uint32_t kCopyPiece = 0x100000;

    struct PeriodMark {
        uint32_t start;
        uint32_t length;
    };
    // What the decoder callbacks read through: a source and a position.
    struct DataSource {
        rSoundSource* source;
        uint32_t* position;
    };

    rSoundSource();
    ~rSoundSource() override;

    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;
    void unload() override;

    virtual void rewind(uint32_t* position);
    virtual bool parseHeader();

    void open();
    void close();
    // Bytes read at the position (none: the default position), which
    // advances by them.
    uint32_t read(void* buffer, uint32_t n, uint32_t* position = nullptr);
    void seek(uint32_t position, uint32_t* variable = nullptr);

    uint32_t getChannelCount() const { return mChannels; }
    uint32_t getSampleBits() const { return mSampleBits; }
    uint32_t getBitRate() const { return mBitRate; }
    float getDuration() const { return mDuration; }
    uint32_t getSize() const { return mFileSize; }
    uint32_t getTotalSamples() const { return mTotalSamples; }
    int32_t getLoopStart() const { return mLoopStart; }
    int32_t getLoopEnd() const { return mLoopEnd; }
    uint32_t getDataSize() const { return mDataSize; }
    const uint8_t* getData() const { return mpData; }
    uint32_t getPeriodCount() const { return mPeriodCount; }
    const PeriodMark* getPeriods() const { return mpPeriods; }
    const char* getFilePath() const { return mFilePath; }
    uint32_t getOpenCount() const { return mOpenCount; }
    bool isFileOpen() const { return mFile.isOpen(); }

    // Custom I/O of the Ogg Vorbis decoder over a DataSource.
    static size_t decoderRead(void* buffer, size_t size, size_t count, void* source);
    static int decoderSeek(void* source, int64_t offset, int origin);
    static int decoderClose(void* source);
    static long decoderTell(void* source);

protected:
    void freeData();

    uint32_t mChannels = 0;
    uint32_t mSampleBits = 0;
    uint32_t mBitRate = 0;
    float mDuration = 0.0f;
    uint32_t mReserved = 0;
    uint32_t mFileSize = 0;
    uint32_t mTotalSamples = 0;
    int32_t mLoopStart = -1;
    int32_t mLoopEnd = -1;
    uint32_t mDataSize = 0;
    uint32_t mPeriodCount = 0;
    PeriodMark* mpPeriods = nullptr;
    uint32_t mCachedPosition = 0;
    uint8_t* mpData = nullptr;
    uint32_t mDataBytes = 0;
    uint32_t mPosition = 0;
    char mFilePath[kPathSize] = {};
    KxFile mFile;
    KxFileStream mFileStream;
    uint32_t mOpenCount = 0;
    bool mOwnsData = false;
};

class rSoundSourceADPCM : public rSoundSource {
    KX_DECLARE_CLASS(rSoundSourceADPCM, rSoundSource)
public:
    static constexpr uint32_t kFormatBytes = 52;
    bool parseHeader() override;
    const uint8_t* getFormat() const { return mFormat; }

protected:
    uint8_t mFormat[kFormatBytes] = {};
};

class rSoundSourceSE : public rSoundSourceADPCM {
    KX_DECLARE_CLASS(rSoundSourceSE, rSoundSourceADPCM)
public:
    const char* getExtension() override { return "xsew"; }
};

class rSoundSourceSEInterMediate : public rSoundSourceSE {
    KX_DECLARE_CLASS(rSoundSourceSEInterMediate, rSoundSourceSE)
public:
    rSoundSourceSEInterMediate() { mAttr = 12; }
};

class rSoundSourceOggVorbis : public rSoundSource {
    KX_DECLARE_CLASS(rSoundSourceOggVorbis, rSoundSource)
public:
    static constexpr const char* kLoopStartKey = "LoopStart=";
    static constexpr const char* kLoopEndKey = "LoopEnd=";
    static constexpr const char* kPeriodNumKey = "PeriodNum=";
    bool parseHeader() override;
};

class rSoundSourceMusic : public rSoundSourceOggVorbis {
    KX_DECLARE_CLASS(rSoundSourceMusic, rSoundSourceOggVorbis)
public:
    const char* getExtension() override { return "sngw"; }
};

class rSoundSourceMusicInterMediate : public rSoundSourceMusic {
    KX_DECLARE_CLASS(rSoundSourceMusicInterMediate, rSoundSourceMusic)
public:
    rSoundSourceMusicInterMediate() { mAttr = 12; }
};

class rSoundSourceEnvironment : public rSoundSourceOggVorbis {
    KX_DECLARE_CLASS(rSoundSourceEnvironment, rSoundSourceOggVorbis)
public:
    const char* getExtension() override { return "envw"; }
};

class rSoundSourceEnvironmentInterMediate : public rSoundSourceEnvironment {
    KX_DECLARE_CLASS(rSoundSourceEnvironmentInterMediate, rSoundSourceEnvironment)
public:
    rSoundSourceEnvironmentInterMediate() { mAttr = 12; }
};

// The byte access the sources and the stream data share.
namespace nSoundIO {
// The decoders' seek: origin 0 from the start, 1 from the position, 2 from
// the end, any other the start itself; a target from 0 to the size is
// taken (0, as the decoder's interface wants), one beyond the size stops
// there and gives -1, one before the start gives -1.
int seekTarget(int64_t offset, int origin, uint32_t* position, uint32_t size);
uint32_t readMemory(const uint8_t* data, uint32_t size, void* buffer, uint32_t n, uint32_t* position);
// Reads at the position from an open file, seeking first when the file
// was left elsewhere; 0 when the file is not open.
uint32_t readFile(KxFile& file, KxFileStream& stream, uint32_t* cached, void* buffer, uint32_t n, uint32_t* position);
// False, instead of the fatal file error, when the file cannot be opened.
bool openForReading(KxFile& file, KxFileStream& stream, const char* path);
} // namespace nSoundIO

// Reads a decimal number (an optional sign, then digits) of a comment from
// offset at, within its length; 0 without digits, held at the 32-bit ends.
int32_t soundCommentNumber(const char* text, uint32_t length, uint32_t at, uint32_t* end = nullptr);
