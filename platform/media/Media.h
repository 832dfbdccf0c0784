// Windows Media (the synchronous reader that movies play through, the
// writer with its profiles that capture records through) and Video for
// Windows (AVI files), as far as they can be had here. There is no Windows
// Media decoder or encoder: a reader fails OpenStream with
// kUnsupportedFormat (after reading the stream's head through the caller's
// stream), and a writer takes its profile and settings but fails
// BeginWriting with kNoEncoder. The AVI calls write real uncompressed RIFF
// AVI files; the compressor choice has no dialog and answers uncompressed
// frames ("DIB "). Test control: MediaTest.h.
#pragma once
#include <cstdint>

namespace plat {
// Declared only so that icCompressorChoose can take a pointer to it; its definition is not needed
// here.
struct Window;
}

namespace plat::media {

using Result = int32_t;

// A code of 0x80000000 or above turns negative in the cast to int32_t, which is what marks a
// failure: E_FAIL becomes -2147467259.
constexpr Result S_OK = 0;
// Passes succeeded() but differs from S_OK, so a chain of steps guarded by r == S_OK stops on it.
constexpr Result S_FALSE = 1;
constexpr Result E_NOTIMPL = static_cast<Result>(0x80004001u);
constexpr Result E_NOINTERFACE = static_cast<Result>(0x80004002u);
constexpr Result E_POINTER = static_cast<Result>(0x80004003u);
constexpr Result E_FAIL = static_cast<Result>(0x80004005u);
constexpr Result E_UNEXPECTED = static_cast<Result>(0x8000FFFFu);
constexpr Result E_OUTOFMEMORY = static_cast<Result>(0x8007000Eu);
constexpr Result E_INVALIDARG = static_cast<Result>(0x80070057u);
// The end of the samples is a negative code too, so a reading loop must test for this value before
// it treats failed() as an error.
constexpr Result NS_E_NO_MORE_SAMPLES = static_cast<Result>(0xC00D0BCFu);
constexpr Result NS_E_INVALID_REQUEST = static_cast<Result>(0xC00D002Bu);
// The reader's answer to every stream: no decoder here.
constexpr Result kUnsupportedFormat = static_cast<Result>(0xC00D0BB8u);
// The writer's answer to BeginWriting: no encoder here.
constexpr Result kNoEncoder = static_cast<Result>(0xC00D0BC3u);

constexpr bool succeeded(Result r) { return r >= 0; }
constexpr bool failed(Result r) { return r < 0; }

// The first character lands in the lowest byte, so makeFourCC('Y', 'V', '1', '2') is 0x32315659
// and reads in order in little-endian memory. The uint8_t casts keep a negative char from
// spreading its sign into the higher bytes.
constexpr uint32_t makeFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// COM for the threads that use these services: nothing to set up here.
Result coInitialize();
void coUninitialize();

// ---- objects ----

enum Iid : uint32_t {
    // An Iid is a small number counted from 0 rather than a 128-bit GUID, so QueryInterface can
    // compare it with a plain ==.
    IID_IUnknown,
    IID_ISequentialStream,
    IID_IStream,
    IID_IWMHeaderInfo,
    IID_IWMVideoMediaProps,
    IID_IWMPropertyVault,
};

class Unknown {
public:
    // On success *out carries a reference of its own, which the caller must give back with
    // Release.
    virtual Result QueryInterface(Iid iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    // Protected so that a delete through an interface pointer does not compile; an object goes
    // away through its last Release.
    virtual ~Unknown() = default;
};

// ---- the caller's stream ----

enum : uint32_t { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
// The reader passes STATFLAG_NONAME because it wants the size only. In COM, a name returned by
// Stat would be memory for the caller to free.
enum : uint32_t { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1 };
enum : uint32_t { STGTY_STREAM = 2 };

// The reader zeroes this before Stat and takes nothing but cbSize from it.
struct StatStg {
    const char* pwcsName;
    uint32_t type;
    uint64_t cbSize;
    uint64_t mtime, ctime, atime;
    uint32_t grfMode, grfLocksSupported;
    uint32_t clsid[4];
    uint32_t grfStateBits, reserved;
};

// Implemented by the caller. OpenStream calls Stat, then Seek to 0, then Read, and goes on to Seek
// or Read only if the step before returned S_OK. It keeps no reference, so the stream need not
// outlive that call.
class Stream : public Unknown {
public:
    virtual Result Read(void* buffer, uint32_t count, uint32_t* read) = 0;
    virtual Result Write(const void* buffer, uint32_t count, uint32_t* written) = 0;
    virtual Result Seek(int64_t move, uint32_t origin, uint64_t* newPosition) = 0;
    virtual Result SetSize(uint64_t size) = 0;
    virtual Result CopyTo(Stream* to, uint64_t count, uint64_t* read, uint64_t* written) = 0;
    virtual Result Commit(uint32_t flags) = 0;
    virtual Result Revert() = 0;
    virtual Result LockRegion(uint64_t offset, uint64_t count, uint32_t type) = 0;
    virtual Result UnlockRegion(uint64_t offset, uint64_t count, uint32_t type) = 0;
    virtual Result Stat(StatStg* out, uint32_t flags) = 0;
    virtual Result Clone(Stream** out) = 0;
};

// ---- media types ----

enum : uint32_t { MEDIATYPE_Video = makeFourCC('v', 'i', 'd', 's'), MEDIATYPE_Audio = makeFourCC('a', 'u', 'd', 's') };
// The video subtypes are four-character codes, while PCM is the bare number 1, equal to
// WAVE_FORMAT_PCM.
enum : uint32_t {
    MEDIASUBTYPE_YV12 = makeFourCC('Y', 'V', '1', '2'),
    MEDIASUBTYPE_IYUV = makeFourCC('I', 'Y', 'U', 'V'),
    MEDIASUBTYPE_RGB24 = makeFourCC('R', 'G', 'B', '3'),
    MEDIASUBTYPE_WMV3 = makeFourCC('W', 'M', 'V', '3'),
    MEDIASUBTYPE_WVC1 = makeFourCC('W', 'V', 'C', '1'),
    MEDIASUBTYPE_PCM = 0x0001,
};
// The value in MediaType::formattype says which of its two format members counts.
enum : uint32_t { FORMAT_None = 0, FORMAT_VideoInfo = 1, FORMAT_WaveFormatEx = 2 };
enum : uint16_t { WAVE_FORMAT_PCM = 1 };

struct Rect {
    int32_t left, top, right, bottom;
};

struct BitmapInfoHeader {
    uint32_t biSize;
    int32_t biWidth, biHeight;
    uint16_t biPlanes, biBitCount;
    uint32_t biCompression, biSizeImage;
    int32_t biXPelsPerMeter, biYPelsPerMeter;
    uint32_t biClrUsed, biClrImportant;
};

// AvgTimePerFrame is 10,000,000 divided by the frame rate: 25 frames per second give 400,000.
struct VideoInfoHeader {
    Rect rcSource, rcTarget;
    uint32_t dwBitRate, dwBitErrorRate;
    int64_t AvgTimePerFrame;   // 100 ns units
    BitmapInfoHeader bmiHeader;
};

// The fields take 18 bytes, but 4-byte alignment rounds sizeof up to 20. Code that lays this out
// in a file must count the fields and not rely on sizeof.
struct WaveFormatEx {
    uint16_t wFormatTag, nChannels;
    uint32_t nSamplesPerSec, nAvgBytesPerSec;
    uint16_t nBlockAlign, wBitsPerSample, cbSize;
};

// Both formats are held by value, side by side, so a plain assignment copies the whole type and
// there is no format block to allocate or free.
struct MediaType {
    uint32_t majortype;
    uint32_t subtype;
    bool bFixedSizeSamples;
    bool bTemporalCompression;
    uint32_t lSampleSize;
    uint32_t formattype;
    VideoInfoHeader video;   // FORMAT_VideoInfo
    WaveFormatEx wave;       // FORMAT_WaveFormatEx
};

// Attribute and setting value types.
enum AttrType : uint32_t {
    WMT_TYPE_DWORD = 0,
    WMT_TYPE_STRING = 1,
    WMT_TYPE_BINARY = 2,
    WMT_TYPE_BOOL = 3,
    WMT_TYPE_QWORD = 4,
    WMT_TYPE_WORD = 5,
};

// A holder for one media type. The reader hands out copies, so SetMediaType on such an object
// changes nothing in the reader until the object is passed to SetOutputProps.
class MediaProps : public Unknown {
public:
    virtual Result GetType(uint32_t* major) = 0;
    virtual Result GetMediaType(MediaType* out) = 0;
    virtual Result SetMediaType(const MediaType* type) = 0;
};

// The pointer from GetBuffer leads into memory that the object owns, so keep a reference for as
// long as the bytes are used.
class NssBuffer : public Unknown {
public:
    virtual Result GetBuffer(uint8_t** out) = 0;
    virtual Result GetBufferAndLength(uint8_t** out, uint32_t* length) = 0;
    virtual Result GetLength(uint32_t* length) = 0;
    virtual Result SetLength(uint32_t length) = 0;
    virtual Result GetMaxLength(uint32_t* length) = 0;
};

// ---- the synchronous reader ----

enum : uint32_t { WM_SF_CLEANPOINT = 0x1, WM_SF_DISCONTINUITY = 0x2, WM_SF_DATALOSS = 0x4 };
enum : uint32_t { WMT_RIGHT_PLAYBACK = 0x1 };

// Reached from an open SyncReader through QueryInterface with IID_IWMHeaderInfo. A caller can ask
// for the size first and then for the value; "Duration" takes 8 bytes.
class HeaderInfo : public Unknown {
public:
    // With value null, *length receives the size of the value.
    virtual Result GetAttributeByName(uint16_t* stream, const char* name, AttrType* type, void* value,
                                      uint16_t* length) = 0;
};

// OpenStream must succeed before outputs, formats, ranges or samples can be asked for; until then
// those calls return NS_E_INVALID_REQUEST. Outputs are indexes from 0, whereas stream numbers come
// from the source, so use GetStreamNumberForOutput to get from one to the other.
class SyncReader : public Unknown {
public:
    virtual Result OpenStream(Stream* stream) = 0;
    virtual Result Close() = 0;
    virtual Result GetOutputCount(uint32_t* count) = 0;
    virtual Result GetOutputProps(uint32_t output, MediaProps** out) = 0;
    // The type has to match one that GetOutputFormat lists for this output, otherwise the answer
    // is E_INVALIDARG and the old choice stays.
    virtual Result SetOutputProps(uint32_t output, MediaProps* props) = 0;
    virtual Result GetOutputFormatCount(uint32_t output, uint32_t* count) = 0;
    virtual Result GetOutputFormat(uint32_t output, uint32_t format, MediaProps** out) = 0;
    virtual Result GetStreamNumberForOutput(uint32_t output, uint16_t* stream) = 0;
    virtual Result SetOutputSetting(uint32_t output, const char* name, AttrType type, const void* value,
                                    uint16_t length) = 0;
    virtual Result SetReadStreamSamples(uint16_t stream, bool compressed) = 0;
    // Times in 100 ns units; a duration of 0 reads to the end.
    virtual Result SetRange(uint64_t start, int64_t duration) = 0;
    // Stream 0: the next sample of any stream.
    virtual Result GetNextSample(uint16_t stream, NssBuffer** sample, uint64_t* time, uint64_t* duration,
                                 uint32_t* flags, uint32_t* output, uint16_t* streamNumber) = 0;
};

Result createSyncReader(void* certificate, uint32_t rights, SyncReader** out);

// ---- the writer and its profiles ----

class PropertyVault : public Unknown {
public:
    virtual Result SetProperty(const char* name, AttrType type, const void* value, uint32_t size) = 0;
};

class VideoMediaProps : public MediaProps {
public:
    virtual Result SetMaxKeyFrameSpacing(int64_t spacing) = 0;
    virtual Result SetQuality(uint32_t quality) = 0;
};

class StreamConfig : public Unknown {
public:
    virtual Result SetBitrate(uint32_t bitrate) = 0;
    virtual Result SetBufferWindow(uint32_t ms) = 0;
    virtual Result SetStreamNumber(uint16_t number) = 0;
    virtual Result SetStreamName(const char16_t* name) = 0;
    virtual Result SetLanguage(const char16_t* language) = 0;
    virtual Result SetTransportType(uint32_t type) = 0;
};

// CreateNewStream hands out a configuration and AddStream takes it back, so the stream's settings
// are made between the two calls.
class Profile : public Unknown {
public:
    virtual Result SetName(const char16_t* name) = 0;
    virtual Result CreateNewStream(uint32_t major, StreamConfig** out) = 0;
    virtual Result AddStream(StreamConfig* config) = 0;
};

class ProfileManager : public Unknown {
public:
    virtual Result CreateEmptyProfile(uint32_t version, Profile** out) = 0;
};

// The order of use is profile, file name, input types, BeginWriting, then samples, and EndWriting
// last. Check the result of BeginWriting before any sample is allocated.
class Writer : public Unknown {
public:
    virtual Result SetProfile(Profile* profile) = 0;
    virtual Result SetOutputFilename(const char16_t* name) = 0;
    virtual Result GetInputProps(uint32_t input, MediaProps** out) = 0;
    virtual Result SetInputProps(uint32_t input, MediaProps* props) = 0;
    virtual Result BeginWriting() = 0;
    virtual Result EndWriting() = 0;
    virtual Result AllocateSample(uint32_t size, NssBuffer** out) = 0;
    virtual Result WriteSample(uint32_t input, uint64_t time, uint32_t flags, NssBuffer* sample) = 0;
};

enum : uint32_t { WMT_VER_9_0 = 0x00090000 };

Result createWriter(void* reserved, Writer** out);
Result createProfileManager(ProfileManager** out);

// ---- Video for Windows ----

struct AviFile;
// Opaque handles, not Unknown objects: they are given back with aviStreamRelease and
// aviFileRelease.
struct AviStream;

constexpr Result AVIERR_OK = 0;
// The number is ORed into the low bits, so 101 (0x65) gives 0x80044065, which is negative and
// satisfies failed(). It must stay below 0x4000 to keep clear of the fixed bits.
constexpr Result makeAviError(uint32_t n) { return static_cast<Result>(0x80044000u | n); }
constexpr Result AVIERR_UNSUPPORTED = makeAviError(101);
constexpr Result AVIERR_BADFORMAT = makeAviError(102);
constexpr Result AVIERR_MEMORY = makeAviError(103);
constexpr Result AVIERR_BADPARAM = makeAviError(106);
constexpr Result AVIERR_BADHANDLE = makeAviError(108);
constexpr Result AVIERR_FILEWRITE = makeAviError(110);
constexpr Result AVIERR_FILEOPEN = makeAviError(111);

// Open modes are ORed together; OF_CREATE with OF_WRITE is 0x1001.
enum : uint32_t { OF_WRITE = 0x1, OF_SHARE_DENY_NONE = 0x40, OF_CREATE = 0x1000 };
enum : uint32_t { AVIIF_KEYFRAME = 0x10 };
enum : uint32_t { streamtypeVIDEO = makeFourCC('v', 'i', 'd', 's') };
enum : uint32_t { ICMF_COMPVARS_VALID = 0x1 };
enum : uint32_t { ICMF_CHOOSE_KEYFRAME = 0x1, ICMF_CHOOSE_DATARATE = 0x2 };
// These bits of AviCompressOptions::dwFlags say which limits apply: dwBytesPerSecond for the data
// rate, dwKeyFrameEvery for the key frames.
enum : uint32_t { AVICOMPRESSF_DATARATE = 0x2, AVICOMPRESSF_KEYFRAMES = 0x4 };
// With all bits set, this reads as -1 in the signed CompVars::lQ.
constexpr uint32_t ICQUALITY_DEFAULT = 0xFFFFFFFFu;

// The rate in samples per second is dwRate divided by dwScale, which allows fractions: 30000 over
// 1001 is about 29.97 frames.
struct AviStreamInfo {
    uint32_t fccType, fccHandler, dwFlags, dwCaps;
    uint16_t wPriority, wLanguage;
    uint32_t dwScale, dwRate, dwStart, dwLength, dwInitialFrames, dwSuggestedBufferSize, dwQuality, dwSampleSize;
    Rect rcFrame;
    uint32_t dwEditCount, dwFormatChangeCount;
    char szName[64];
};

// Filled by icCompressorChoose and handed to icCompressorFree once the choice is no longer needed.
struct CompVars {
    int32_t cbSize;
    uint32_t dwFlags;
    void* hic;
    uint32_t fccType, fccHandler;
    void* lpbiIn;
    void* lpbiOut;
    void* lpBitsOut;
    void* lpBitsPrev;
    int32_t lFrame, lKey, lDataRate, lQ, lKeyCount;
    void* lpState;
    int32_t cbState;
};

// cbFormat and cbParms give the byte sizes of the blocks behind lpFormat and lpParms.
struct AviCompressOptions {
    uint32_t fccType, fccHandler, dwKeyFrameEvery, dwQuality, dwBytesPerSecond, dwFlags;
    void* lpFormat;
    uint32_t cbFormat;
    void* lpParms;
    uint32_t cbParms;
    uint32_t dwInterleaveEvery;
};

void aviFileInit();
void aviFileExit();
// False when the choice was cancelled; otherwise vars holds the handler.
bool icCompressorChoose(Window* window, uint32_t flags, const void* input, const void* data, CompVars* vars,
                        const char* title);
void icCompressorFree(CompVars* vars);
Result aviFileOpen(AviFile** out, const char* path, uint32_t mode, const void* handler);
Result aviFileCreateStream(AviFile* file, AviStream** out, const AviStreamInfo* info);
Result aviMakeCompressedStream(AviStream** out, AviStream* source, const AviCompressOptions* options,
                               const void* handler);
// Comes before the first aviStreamWrite, since the format says how the bytes of the frames are
// laid out.
Result aviStreamSetFormat(AviStream* stream, int32_t position, const void* format, int32_t size);
// start and samples count samples while bytes counts bytes; in a video stream a sample is one
// frame, so start is a frame number. Pass AVIIF_KEYFRAME in flags for a frame that stands on its
// own.
Result aviStreamWrite(AviStream* stream, int32_t start, int32_t samples, const void* data, int32_t bytes,
                      uint32_t flags, int32_t* samplesWritten, int32_t* bytesWritten);
uint32_t aviStreamRelease(AviStream* stream);
// The last release of the file writes its headers and index and closes it.
uint32_t aviFileRelease(AviFile* file);

} // namespace plat::media
