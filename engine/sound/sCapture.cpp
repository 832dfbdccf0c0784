/*
 * Records the rendered picture either as numbered BMP or TGA files or as one AVI or WMV film, and
 * builds each output frame from one or more sub-frames. start() fixes the output size, saves the
 * engine state it changes and opens the output. Each later update() adds the picture set up two
 * calls earlier to per-cell sums, then sets camera and pause for the next sub-frame. When an
 * output frame's last sub-frame is in, writeFrame() divides the sums and writes them out. stop()
 * closes the output, restores the saved state and frees the buffers, also after a start that
 * failed halfway.
 */
#include "engine/sound/sCapture.h"

#include "engine/app/sApp.h"
#include "engine/app/sMain.h"
#include "engine/app/sResource.h"
#include "engine/collision/KxRandom.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxDataReader.h"
#include "engine/core/KxFile.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/core/KxTextEncoding.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/sShader2.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(sCapture, cSystem)

namespace pm = plat::media;

namespace {

// The object constructed last; the destructor clears it only if it still points to the object
// being destroyed.
sCapture* gInstance = nullptr;

// Bytes of one accumulation cell, the unit in which row sizes and stream positions are computed.
constexpr uint32_t kCellBytes = sizeof(sCapture::Cell);
constexpr uint32_t kDIB = pm::makeFourCC('D', 'I', 'B', ' ');

// Bytes of one 24-bit row, rounded up to a multiple of 4 as bitmaps require. Width 5 needs 15
// bytes and takes 16.
uint32_t rowBytes24(int32_t width) { return (uint32_t(width) * 3 + 3) & ~3u; }

float halfToFloat(uint16_t h) {
    const uint32_t sign = uint32_t(h >> 15) << 31;
    uint32_t exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    uint32_t bits;
    // Infinity and NaN keep their mantissa, so a NaN stays a NaN and halfChannel() can turn it
    // into 255.
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000u | mantissa << 13;
    } else if (exponent == 0) {
        if (!mantissa) bits = sign;
        else {
            // A subnormal half has no implicit leading one, so the mantissa is shifted until bit
            // 10 is set and the exponent drops with each further shift. For mantissa 0x200 one
            // shift is enough, e is 0 and the float exponent becomes 112, which gives 2^-15.
            int e = -1;
            do {
                ++e;
                mantissa <<= 1;
            } while (!(mantissa & 0x400));
            bits = sign | uint32_t(127 - 15 - e) << 23 | (mantissa & 0x3FF) << 13;
        }
    } else {
        // Moves the exponent from the half's bias of 15 to the float's 127. 0x3C00 has exponent
        // 15, which becomes 127, so the result is 1.0.
        bits = sign | (exponent + 127 - 15) << 23 | mantissa << 13;
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// A half-precision channel as a byte sum: x 255, truncated; what lies above
// 255, below 0 or is no number counts as 255.
uint32_t halfChannel(uint16_t h, bool absolute) {
    float v = halfToFloat(h) * 255.0f;
    if (absolute) v = std::fabs(v);
    // Written as a negated range test because a NaN fails both comparisons and must land here too;
    // converting it to an integer would be undefined.
    if (!(v >= 0.0f && v <= 255.0f)) return 255;
    return uint32_t(v);
}

uint16_t read16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// The top byte is widened to unsigned before its shift, since a value of 128 or more shifted by 24
// would not fit a signed int.
uint32_t read32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16) | uint32_t(p[3]) << 24; }

// The formats accumulate() takes. The list has to match the cases of its row switch: a format
// missing here is ignored, and one missing there would mark rows as sampled without adding
// anything.
bool isKnownFormat(uint32_t f) { return f == 2 || f == 6 || f == 46 || f == 7 || f == 9 || f == 38 || f == 39 || f == 40 || f == 45; }

} // namespace

sCapture* ICapture() { return gInstance; }

sCapture::sCapture() {
    gInstance = this;
    // The defaults are taken only from systems that already exist when this object is made.
    if (sResource* r = IResource()) mFilePath = r->mRootDirectory;
    mFileName = "capture";
    if (sMain* m = IMain()) mFps = m->mFps;
}

sCapture::~sCapture() {
    // stop() already frees the buffers. The second call is for an object that is not recording,
    // and it finds null pointers after a stop.
    if (mCapturing) stop();
    freeBuffers();
    if (gInstance == this) gInstance = nullptr;
}

// ---- properties ----

void sCapture::setAlpha(uint32_t value) {
    mAlpha = value;
    sRender* r = IRender();
    if (!r) return;
    // Scene attribute bit 0x800 follows the value being zero or not, and the attribute is set only
    // when that bit has to change.
    const uint32_t a = r->mSceneAttribute;
    if (value && !(a & 0x800)) r->setSceneAttribute(a | 0x800);
    else if (!value && (a & 0x800)) r->setSceneAttribute(a & ~0x800u);
}

void sCapture::createPropertyList(KxPropertyList* list) {
    cSystem::createPropertyList(list);
    list->addAccessor(
        this, PT_STRING, "mFilePath", +[](void* o, uint32_t) -> const char* { return static_cast<sCapture*>(o)->mFilePath.c_str(); },
        +[](void* o, KxString* v, uint32_t) { static_cast<sCapture*>(o)->mFilePath = v ? *v : KxString(); }, 384);
    list->addField(this, PT_STRING, "mFileName", &mFileName, 256);
    list->addMarker(PT_GROUP, "Desc", 6);
    list->addField(this, PT_U32, "mTarget", &mTarget, 256);
    list->addField(this, PT_U32, "mFormat", &mFormat, 256);
    list->addField(this, PT_U32, "mScaling", &mScaling, 256);
    list->addField(this, PT_U32, "mAntiAliasing", &mAntiAliasing, 256);
    // Goes through setAlpha() so that a change made in the property list reaches the render
    // system's scene attribute as well; a plain field would change the number alone.
    list->addAccessor(
        this, PT_U32, "mAlpha", +[](void* o, uint32_t) -> uint32_t { return static_cast<sCapture*>(o)->mAlpha; },
        +[](void* o, uint32_t v, uint32_t) { static_cast<sCapture*>(o)->setAlpha(v); }, 384);
    list->addField(this, PT_U32, "mMotionBlur", &mMotionBlur, 256);
    list->addField(this, PT_F32, "mViewBlurPower", &mViewBlurPower, 256);
    list->addField(this, PT_F32, "mWorldBlurPower", &mWorldBlurPower, 256);
    list->addField(this, PT_F32, "mFps", &mFps, 256);
    list->addField(this, PT_BOOL, "mUseTempFile", &mUseTempFile, 256);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addField(this, PT_COLOR, "mBGColor", &mBGColor, 256);
    list->addMarker(PT_GROUP, "WMV Format", 6);
    list->addField(this, PT_U32, "VideoFormat", &mVideoFormat, 256);
    list->addField(this, PT_U32, "mVbrQuality", &mVbrQuality, 256);
    list->addField(this, PT_BOOL, "mUsePredictedFrame", &mUsePredictedFrame, 256);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Capture", 6);
    // Shown in output frames but stored in sub-frames. With 16 samples, sub-frame 35 reads as
    // frame 2, and writing 2 puts the counter at 32, the first sub-frame of that frame.
    list->addAccessor(
        this, PT_U32, "mCurrentFrame",
        +[](void* o, uint32_t) -> uint32_t {
            auto* c = static_cast<sCapture*>(o);
            return uint32_t(c->mSubFrame / c->mSamples);
        },
        +[](void* o, uint32_t v, uint32_t) {
            auto* c = static_cast<sCapture*>(o);
            c->mSubFrame = int32_t(v) * c->mSamples;
        },
        129);
    list->addField(this, PT_S32, "mCaptureFrame", &mCaptureFrame, 0);
    list->addAccessor(this, PT_EVENT, "Start Capture", +[](void* o) { static_cast<sCapture*>(o)->startCapture(); },
                      nullptr, 10);
}

// ---- start and stop ----

uint32_t sCapture::samplerDescriptor(uint32_t scaling, uint32_t antiAliasing) {
    // Rows: scaling 0, 3, 4, 5, 6; other values take descriptor 0.
    static const uint8_t table[5][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 4}};
    // Maps scaling 3 to 6 onto rows 1 to 4 and marks the rest with -1. Scaling 4 with
    // anti-aliasing reads row 2, column 1, and so picks descriptor 4.
    int row = scaling == 0 ? 0 : scaling >= 3 && scaling <= 6 ? int(scaling) - 2 : -1;
    return kSamplerDescriptors[row < 0 ? 0 : table[row][antiAliasing ? 1 : 0]];
}

// Films carry only the file number, since one file holds the whole recording. Images add the frame
// number, as in capture0003-00012.tga. A name longer than the buffer is cut off.
void sCapture::buildName(char* out, uint32_t size, int32_t fileNumber, int32_t frameNumber) const {
    const char* path = mFilePath.c_str();
    const char* name = mFileName.c_str();
    switch (mFormat) {
    case FORMAT_AVI: std::snprintf(out, size, "%s\\%s%04d.avi", path, name, int(fileNumber)); break;
    case FORMAT_TGA: std::snprintf(out, size, "%s\\%s%04d-%05d.tga", path, name, int(fileNumber), int(frameNumber)); break;
    case FORMAT_WMV: std::snprintf(out, size, "%s\\%s%04d.wmv", path, name, int(fileNumber)); break;
    default: std::snprintf(out, size, "%s\\%s%04d-%05d.bmp", path, name, int(fileNumber), int(frameNumber)); break;
    }
}

void sCapture::startCapture() {
    // A second start would lose the running recording's files and buffers.
    if (mCapturing) return;
    // A refused start has changed no engine state and needs no undoing. A failed one has already
    // set the camera and may hold files and buffers, so it goes through stop().
    if (start() == FAILED) stop();
}

sCapture::StartResult sCapture::start() {
    sRender* render = IRender();
    nDraw::Texture* capture = render ? render->getCaptureTexture() : nullptr;
    if (!capture) return REFUSED;
    mSourceWidth = int32_t(capture->getWidth());
    mSourceHeight = int32_t(capture->getHeight());
    // Either count at 0 takes one sub-frame.
    mSamples = int32_t(antiAliasing() * motionBlur());
    mOutputWidth = mSourceWidth;
    mOutputHeight = mSourceHeight;
    // Scaling 1 halves both sides and 2 quarters them. A tile shift k enlarges both sides by 2^k
    // instead and needs 4^k tiles to fill the larger picture. With k = 1 and 8 samples per tile, a
    // frame takes 32 sub-frames.
    if (mScaling == 1 || mScaling == 2) {
        const int32_t d = mScaling == 1 ? 2 : 4;
        mOutputWidth /= d;
        mOutputHeight /= d;
    } else if (const uint32_t k = tileShift()) {
        mOutputWidth <<= k;
        mOutputHeight <<= k;
        mSamples <<= 2 * k;
    }

    // The camera and main loop values are saved before the first return of FAILED, because stop()
    // then writes them back whatever step failed.
    if (sCamera* cam = ICamera()) {
        mSavedBGColor = cam->mBGColor;
        cam->mBGColor = mBGColor;
        cam->mBGColor.a = 255;
        cam->mSubPixelOffsetX = cam->mSubPixelOffsetY = 0.0f;
        cam->mCameraBlend = cam->mSceneBlend = 0.0f;
    }
    // The first two calls of update() only count this up to 0, before any sub-frame is set up or
    // read.
    mSubFrame = -2;
    mCapturing = true;
    sMain* main = IMain();
    if (main) {
        mSavedPause = main->isPausedNow();
        mSavedFrameWait = main->mFrameWait;
    }
    mFileNumber = mFrameNumber = 0;

    // Without its folder every frame's file would fail to open.
    if (!mFilePath.length() || !fileExists(mFilePath.c_str())) return FAILED;
    char name[512];
    // Takes the first file number whose name is free, so earlier recordings are not overwritten.
    // For images only frame 0 of each number is tested.
    for (;; ++mFileNumber) {
        buildName(name, sizeof name, mFileNumber, 0);
        if (!fileExists(name)) break;
    }

    if (main) {
        // Done only after the folder test and the name search have passed. From here on update()
        // decides when the game is paused.
        main->setFrameWait(true);
        main->mPause = true;
    }

    KxAllocator* a = DTI.getAllocator();
    // One output row of cells is the working buffer through which sums go in and out of the
    // stream. The row flags tell whether a row has received samples in the current output frame.
    mpLineBuffer = static_cast<Cell*>(a->alloc(size_t(mOutputWidth) * kCellBytes, 16));
    mpRowFlags = static_cast<uint8_t*>(a->alloc(size_t(mOutputHeight), 16));
    if (!mpLineBuffer || !mpRowFlags) return FAILED;
    std::memset(mpRowFlags, 0, size_t(mOutputHeight));
    // Computed in 64 bits, as a tiled picture's cells can exceed 32 bits. The sums live either in
    // a temporary file or in one memory block of at most kMaxBlock bytes. Both are reached through
    // mpStream, so the later code does not care which it is. update() and writeFrame() test
    // mpStream before they use it.
    const uint64_t bytes = uint64_t(mOutputWidth) * uint64_t(mOutputHeight) * kCellBytes;
    if (mUseTempFile) {
        char temp[512];
        const sResource* res = IResource();
        std::snprintf(temp, sizeof temp, "%s\\acctemp.bin", res ? res->mRootDirectory.c_str() : ".");
        mpTempFile = new KxFile();
        if (mpTempFile && mpTempFile->openWith(temp, KxFile::MODE_READ_WRITE, true)) mpStream = new KxFileStream(mpTempFile);
    } else if (bytes <= KxAllocator::kMaxBlock) {
        mpAccumulation = static_cast<Cell*>(a->alloc(size_t(bytes), 16));
        if (mpAccumulation)
            mpStream = new KxMemoryStream(mpAccumulation, uint32_t(bytes), KxMemoryStream::FLAG_READ | KxMemoryStream::FLAG_WRITE);
    }

    if (mFormat == FORMAT_AVI && !openAvi()) return FAILED;
    if (mFormat == FORMAT_WMV && !openWmv()) return FAILED;

    if (sShader2* sh = IShader2()) {
        // Chosen once for the whole recording and given to each slot in kSamplerSlots; stop() puts
        // the slots back.
        const uint32_t descriptor = samplerDescriptor(mScaling, mAntiAliasing);
        for (uint32_t slot : kSamplerSlots) sh->resetSamplerState(slot, descriptor);
    }
    return STARTED;
}

bool sCapture::openAvi() {
    pm::AviStreamInfo info{};
    info.fccType = pm::streamtypeVIDEO;
    info.fccHandler = kDIB;
    // Rate divided by scale is the frame rate, so a scale of 1000 keeps three decimals: 29.97
    // frames per second is stored as 29970 over 1000.
    info.dwScale = 1000;
    info.dwRate = uint32_t(mFps * 1000.0f);
    info.dwLength = uint32_t(mCaptureFrame);
    info.dwQuality = 0xFFFFFFFFu;
    info.rcFrame = {0, 0, mOutputWidth, mOutputHeight};
    std::snprintf(info.szName, sizeof info.szName, "Video #1");
    pm::BitmapInfoHeader format{};
    format.biSize = 40;
    // A positive height means the rows are stored bottom first, which is the order in which
    // writeFrame() fills its buffer.
    format.biWidth = mOutputWidth;
    format.biHeight = mOutputHeight;
    format.biPlanes = 1;
    format.biBitCount = 24;
    format.biSizeImage = rowBytes24(mOutputWidth) * uint32_t(mOutputHeight);
    // Filled in before the dialog opens and marked valid, so the dialog starts from these values.
    // It returns false when the user cancels, and the start then fails.
    mCompVars = {};
    mCompVars.cbSize = 64;
    mCompVars.dwFlags = pm::ICMF_COMPVARS_VALID;
    mCompVars.fccHandler = kDIB;
    mCompVars.lQ = int32_t(pm::ICQUALITY_DEFAULT);
    sApp* app = IApp();
    if (!pm::icCompressorChoose(app ? app->getWindowHandle() : nullptr,
                                pm::ICMF_CHOOSE_KEYFRAME | pm::ICMF_CHOOSE_DATARATE, nullptr, nullptr, &mCompVars,
                                nullptr))
        return false;
    pm::AviCompressOptions options{};
    options.fccType = pm::streamtypeVIDEO;
    options.fccHandler = mCompVars.fccHandler;
    options.dwKeyFrameEvery = uint32_t(mCompVars.lKey);
    options.dwQuality = uint32_t(mCompVars.lQ);
    options.dwBytesPerSecond = uint32_t(mCompVars.lDataRate);
    // A data rate or key frame interval of zero leaves its flag out, so the compressor does not
    // take the zero as a demand.
    options.dwFlags = (mCompVars.lDataRate > 0 ? uint32_t(pm::AVICOMPRESSF_DATARATE) : 0u) |
                      (mCompVars.lKey > 0 ? uint32_t(pm::AVICOMPRESSF_KEYFRAMES) : 0u);
    // Points at state owned by mCompVars, which therefore has to stay alive here; stop() frees it.
    options.lpParms = mCompVars.lpState;
    options.cbParms = uint32_t(mCompVars.cbState);
    pm::aviFileInit();
    char name[512];
    buildName(name, sizeof name, mFileNumber, 0);
    if (pm::aviFileOpen(&mpAviFile, name, pm::OF_CREATE | pm::OF_WRITE | pm::OF_SHARE_DENY_NONE, nullptr) != pm::AVIERR_OK)
        return false;
    // Stream 0 is the one in the file, and stream 1 compresses into it. The format is set on
    // stream 1, and frames are written there too.
    if (pm::aviFileCreateStream(mpAviFile, &mpAviStream[0], &info) != pm::AVIERR_OK) return false;
    if (pm::aviMakeCompressedStream(&mpAviStream[1], mpAviStream[0], &options, nullptr) != pm::AVIERR_OK) return false;
    return pm::aviStreamSetFormat(mpAviStream[1], 0, &format, sizeof format) == pm::AVIERR_OK;
}

namespace {

// The name as UTF-16, through UTF-8 (code points above the basic plane as
// surrogate pairs).
void toWide(const char* text, char16_t* out, uint32_t capacity) {
    char utf8[1024];
    // A conversion that yields nothing gives an empty name, since a count of zero or less is
    // passed on as 0.
    const int32_t n = sjisToUtf8(-1, utf8, text, int32_t(sizeof utf8));
    uint32_t points[512];
    const int32_t count = utf8Decode(utf8, n > 0 ? n : 0, points, 512);
    uint32_t at = 0;
    // The bound leaves room for a surrogate pair and the terminator in each round; a longer name
    // is cut between characters, not inside a pair.
    for (int32_t i = 0; i < count && at + 2 < capacity; ++i) {
        const uint32_t c = points[i];
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600 after the subtraction, which splits into 0xD83D and 0xDE00.
            out[at++] = char16_t(0xD800 + ((c - 0x10000) >> 10));
            out[at++] = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out[at++] = char16_t(c);
        }
    }
    out[at] = 0;
}

} // namespace

// Builds a one-stream profile, gives it to the writer, describes the input pictures and begins
// writing. Each step is skipped when the object it needs is null, and the result depends on
// BeginWriting() alone. The writer stays in mpWMWriter for writeFrame(), and stop() ends and
// releases it.
bool sCapture::openWmv() {
    pm::ProfileManager* manager = nullptr;
    pm::Profile* profile = nullptr;
    pm::StreamConfig* config = nullptr;
    pm::createWriter(nullptr, &mpWMWriter);
    pm::createProfileManager(&manager);
    if (manager) manager->CreateEmptyProfile(pm::WMT_VER_9_0, &profile);
    if (profile) {
        profile->SetName(u"Custom Profile");
        profile->CreateNewStream(pm::MEDIATYPE_Video, &config);
    }
    // The three helper objects are needed only while the writer is set up, so both ways out of the
    // function release them here.
    auto release = [&] {
        if (config) config->Release();
        if (profile) profile->Release();
        if (manager) manager->Release();
        config = nullptr;
        profile = nullptr;
        manager = nullptr;
    };
    const uint32_t w = uint32_t(mOutputWidth), h = uint32_t(mOutputHeight);
    uint32_t subtype, bits, bitrate, sampleSize = 0, window;
    bool temporal = false;
    // Formats 0 and 1 are uncompressed: their sample size is fixed and the bit rate follows from
    // picture size and frame rate. 640 by 480 at 24 bits and 30 frames per second gives 221184000.
    // Formats 2 and 3 are compressed, have no fixed sample size and get the variable bit rate
    // properties further down.
    switch (mVideoFormat) {
    case 0:
        subtype = pm::MEDIASUBTYPE_RGB24;
        bits = 24;
        bitrate = uint32_t(float(w * h * 24) * mFps);
        sampleSize = w * h * 3;
        window = 1000;
        break;
    case 1:
        subtype = pm::MEDIASUBTYPE_IYUV;
        bits = 12;
        bitrate = uint32_t(float(w * h * 12) * mFps);
        sampleSize = w * h * 12 / 8;
        window = 1000;
        break;
    case 2:
    case 3:
        subtype = mVideoFormat == 2 ? pm::MEDIASUBTYPE_WMV3 : pm::MEDIASUBTYPE_WVC1;
        bits = 24;
        bitrate = 100000;
        temporal = true;
        window = 0xFFFFFFFFu;
        break;
    default:
        release();
        if (mpWMWriter) mpWMWriter->Release();
        mpWMWriter = nullptr;
        return false;
    }
    pm::MediaType type{};
    type.majortype = pm::MEDIATYPE_Video;
    type.subtype = subtype;
    type.bFixedSizeSamples = !temporal;
    type.bTemporalCompression = temporal;
    type.lSampleSize = sampleSize;
    type.formattype = pm::FORMAT_VideoInfo;
    pm::VideoInfoHeader& v = type.video;
    v.rcSource = v.rcTarget = {0, 0, int32_t(w), int32_t(h)};
    v.dwBitRate = bitrate;
    // In units of 100 nanoseconds; 30 frames per second give 333333.
    v.AvgTimePerFrame = int64_t(10000000.0f / mFps);
    v.bmiHeader.biSize = 40;
    v.bmiHeader.biWidth = int32_t(w);
    v.bmiHeader.biHeight = int32_t(h);
    v.bmiHeader.biPlanes = 1;
    v.bmiHeader.biBitCount = uint16_t(bits);
    v.bmiHeader.biCompression = mVideoFormat == 0 ? 0 : subtype;
    v.bmiHeader.biSizeImage = sampleSize;
    if (config) {
        pm::VideoMediaProps* props = nullptr;
        config->QueryInterface(pm::IID_IWMVideoMediaProps, reinterpret_cast<void**>(&props));
        if (props) {
            props->SetQuality(100);
            // Also in units of 100 nanoseconds, so 30000000 allows three seconds between key
            // frames.
            props->SetMaxKeyFrameSpacing(mUsePredictedFrame ? 30000000 : 0);
            props->SetMediaType(&type);
            props->Release();
        }
        config->SetBitrate(bitrate);
        config->SetBufferWindow(window);
        config->SetStreamNumber(1);
        config->SetStreamName(u"Video Stream");
        config->SetLanguage(u"ja");
        config->SetTransportType(0);
        if (temporal) {
            pm::PropertyVault* vault = nullptr;
            config->QueryInterface(pm::IID_IWMPropertyVault, reinterpret_cast<void**>(&vault));
            if (vault) {
                const uint32_t on = 1, zero = 0;
                vault->SetProperty("_VBRENABLED", pm::WMT_TYPE_BOOL, &on, 4);
                vault->SetProperty("_VBRQUALITY", pm::WMT_TYPE_DWORD, &mVbrQuality, 4);
                vault->SetProperty("_RMAX", pm::WMT_TYPE_DWORD, &zero, 4);
                vault->SetProperty("_BMAX", pm::WMT_TYPE_DWORD, &zero, 4);
                vault->Release();
            }
        }
        // Added only after the configuration is complete, because the profile takes the stream as
        // it is described at this call.
        profile->AddStream(config);
    }
    bool begun = false;
    if (mpWMWriter) {
        // The profile goes in before the input is asked for, since the writer derives its inputs
        // from the profile's streams.
        if (profile) mpWMWriter->SetProfile(profile);
        char name[512];
        buildName(name, sizeof name, mFileNumber, 0);
        char16_t wide[512];
        toWide(name, wide, 512);
        mpWMWriter->SetOutputFilename(wide);
        pm::MediaProps* input = nullptr;
        mpWMWriter->GetInputProps(0, &input);
        if (input) {
            // The size with padded rows, equal to the buffer writeFrame() hands over for each
            // sample, not the w * h * 3 used for the uncompressed stream.
            const uint32_t image = rowBytes24(int32_t(w)) * h;
            pm::MediaType in{};
            in.majortype = pm::MEDIATYPE_Video;
            in.subtype = pm::MEDIASUBTYPE_RGB24;
            in.bFixedSizeSamples = true;
            in.lSampleSize = image;
            in.formattype = pm::FORMAT_VideoInfo;
            in.video.rcSource = in.video.rcTarget = {0, 0, int32_t(w), int32_t(h)};
            in.video.dwBitRate = uint32_t(float(image) * mFps * 8.0f);
            in.video.AvgTimePerFrame = int64_t(10000000.0f / mFps);
            in.video.bmiHeader.biSize = 40;
            in.video.bmiHeader.biWidth = int32_t(w);
            in.video.bmiHeader.biHeight = int32_t(h);
            in.video.bmiHeader.biPlanes = 1;
            in.video.bmiHeader.biBitCount = 24;
            in.video.bmiHeader.biSizeImage = image;
            input->SetMediaType(&in);
            mpWMWriter->SetInputProps(0, input);
            input->Release();
        }
        begun = pm::succeeded(mpWMWriter->BeginWriting());
    }
    release();
    return begun;
}

// Sets each pointer to null after freeing it, so it can run more than once and after a start that
// allocated only some of them.
void sCapture::freeBuffers() {
    KxAllocator* a = DTI.getAllocator();
    a->free(mpLineBuffer);
    a->free(mpAccumulation);
    a->free(mpRowFlags);
    mpLineBuffer = mpAccumulation = nullptr;
    mpRowFlags = nullptr;
    // The stream can work through mpTempFile, so it is deleted before that file is closed.
    delete mpStream;
    mpStream = nullptr;
    if (mpTempFile) {
        char temp[512];
        // The name is copied first because it is needed for the deletion after the file object is
        // gone. An empty name means there is nothing to delete.
        std::snprintf(temp, sizeof temp, "%s", mpTempFile->getName());
        const bool opened = mpTempFile->getName()[0] != 0;
        mpTempFile->close();
        delete mpTempFile;
        mpTempFile = nullptr;
        if (opened) deleteFile(temp);
    }
}

void sCapture::stop() {
    if (mpAviFile || mpAviStream[0] || mpAviStream[1]) {
        // Released from the outside in: the compressing stream, the stream it writes to, then the
        // file.
        pm::aviStreamRelease(mpAviStream[1]);
        pm::aviStreamRelease(mpAviStream[0]);
        pm::aviFileRelease(mpAviFile);
        mpAviStream[0] = mpAviStream[1] = nullptr;
        mpAviFile = nullptr;
    }
    if (mFormat == FORMAT_AVI) {
        pm::icCompressorFree(&mCompVars);
        pm::aviFileExit();
    }
    if (mpWMWriter) {
        // Ending the writing completes the film's file and has to come before the writer is
        // released.
        mpWMWriter->EndWriting();
        mpWMWriter->Release();
        mpWMWriter = nullptr;
    }
    mCapturing = false;
    if (sMain* main = IMain()) {
        main->setFrameWait(mSavedFrameWait);
        main->mPause = mSavedPause;
    }
    // Brings the camera back to the middle of its pixel and to no blending, besides restoring the
    // background colour.
    if (sCamera* cam = ICamera()) {
        cam->mSubPixelOffsetX = cam->mSubPixelOffsetY = 0.0f;
        cam->mCameraBlend = cam->mSceneBlend = 0.0f;
        cam->mBGColor = mSavedBGColor;
    }
    freeBuffers();
    if (sShader2* sh = IShader2())
        for (uint32_t slot : kSamplerSlots) sh->resetSamplerState(slot, slot);
}

// ---- recording ----

void sCapture::update() {
    if (!mCapturing) return;
    int32_t& c = mSubFrame;
    if (c < 0) {
        ++c;
        return;
    }
    const uint32_t aa = antiAliasing(), bl = motionBlur();
    // The captured picture lags two calls behind the camera settings, so at counter c it shows
    // sub-frame c - 2. The first two sub-frames are set up without reading anything.
    if (c - 2 >= 0) {
        const int32_t sub = (c - 2) % mSamples;
        sRender* render = IRender();
        nDraw::Texture* capture = render ? render->getCaptureTexture() : nullptr;
        if (capture && mpStream) {
            const nDraw::Texture::LockInfo lock = capture->lock(0, 0, nullptr);
            if (lock.pData) accumulate(static_cast<const uint8_t*>(lock.pData), lock.RowPitch, capture->Format, sub);
            capture->unlock(0);
        }
        // A frame file that cannot be made ends the recording.
        if (sub == mSamples - 1 && !writeFrame()) {
            // The return matters: going on would overwrite the camera and pause values that stop()
            // has just restored.
            stop();
            return;
        }
    }
    const uint32_t s = uint32_t(c % mSamples);
    // Splits the sub-frame into tile t, anti-aliasing sample a and blur step b, with a changing
    // fastest and t slowest. With aa 4, bl 2 and four tiles, s = 13 gives t = 1, a = 1 and b = 1.
    const uint32_t t = s / (aa * bl), a = s % aa, b = (s / aa) % bl;
    float x = 0.0f, y = 0.0f, scale = 1.0f;
    if (const uint32_t k = tileShift()) {
        // Tiles divide a source pixel evenly: with k = 1, tile 1 starts at x = 0.5, y = 0 and tile
        // 2 at x = 0, y = 0.5. accumulate() splits t the same way to find the target cells, so the
        // two must agree.
        scale = 1.0f / float(1u << k);
        x = float(t % (1u << k)) * scale;
        y = float(t >> k) * scale;
    }
    if (aa > 1) {
        // Jittered grid: the pixel, or the tile's part of it, is cut into n by n squares, and each
        // sample falls at a random point of its own square. With aa 16, n is 4 and a = 6 takes
        // column 2, row 1. The factor is 2^-32 and brings a 32-bit random number into the range 0
        // to 1.
        const uint32_t n = uint32_t(std::sqrt(float(aa)));
        const float r1 = float(gRandom.next()) * 2.3283064e-10f;
        const float r2 = float(gRandom.next()) * 2.3283064e-10f;
        x += scale * ((r1 + float(a % n)) / float(n));
        y += scale * ((r2 + float(a / n)) / float(n));
    }
    if (sCamera* cam = ICamera()) {
        // The blend weight falls to zero over the blur steps: 0.75, 0.5, 0.25 and 0 for four. With
        // a single step it is 0, so nothing is blended.
        const float fade = 1.0f - float(b + 1) / float(bl);
        cam->mSubPixelOffsetX = 1.0f - x;
        cam->mSubPixelOffsetY = y;
        cam->mCameraBlend = fade * mViewBlurPower;
        cam->mSceneBlend = fade * mWorldBlurPower;
    }
    // Sub-frame 0 is an exception and stays paused, so the first output frame shows the scene as
    // it was when recording began.
    sMain* main = IMain();
    // Game time runs only at the first sub-frame of each output frame.
    if (main) main->mPause = !(c != 0 && c % mSamples == 0);
    ++c;
    // With 2 frames of 4 sub-frames, end is 8. The frames are written when c is 5 and 9, and
    // stop() follows once c reaches 10. The two extra calls read the pictures still under way; the
    // earlier pause state returns one call before that, when no sub-frame is left to set up.
    const int32_t end = mCaptureFrame * mSamples;
    if (main && c >= end + 1) main->mPause = mSavedPause;
    if (c >= end + 2) stop();
}

// Stream positions are 32-bit, seek distances signed: a far row is reached
// in two steps.
void sCapture::seekRow(int32_t row) {
    // For example, position 0xC0000000 is reached by 0x7FFFFFFF from the beginning and 0x40000001
    // from there.
    const uint64_t at = uint64_t(row) * uint64_t(mOutputWidth) * kCellBytes;
    if (at <= 0x7FFFFFFFu) {
        mpStream->seek(int32_t(at), KxStream::ORIGIN_BEGIN);
    } else {
        mpStream->seek(0x7FFFFFFF, KxStream::ORIGIN_BEGIN);
        mpStream->seek(int32_t(at - 0x7FFFFFFFu), KxStream::ORIGIN_CURRENT);
    }
}

namespace {

// What addRow() needs for one source row. x0 and xStep are fixed point with 8 fraction bits: a
// step of 256 moves one cell per pixel, 128 puts two pixels into a cell, and 512 leaves every
// other cell to another tile.
struct Span {
    sCapture::Cell* cells;
    const uint8_t* pixels;
    int32_t width;
    uint32_t x0, xStep, outWidth;
    const uint8_t* gamma;
};

// One source pixel of format F added into its cell.
template <uint32_t F>
inline void addPixel(sCapture::Cell& cell, const uint8_t* p, const uint8_t* gamma) {
    if constexpr (F == 2 || F == 38) {
        // Format 38 takes absolute channel values and counts alpha as full, without reading the
        // fourth channel.
        constexpr bool abs = F == 38;
        cell.r += halfChannel(read16(p), abs);
        cell.g += halfChannel(read16(p + 2), abs);
        cell.b += halfChannel(read16(p + 4), abs);
        cell.a += abs ? 255 : halfChannel(read16(p + 6), false);
    } else if constexpr (F == 6) {
        // Three channels of 10 bits and an alpha of 2 bits, scaled to 0 to 255 and truncated. A
        // channel of 512 adds 127, and an alpha of 1 adds 85.
        const uint32_t v = read32(p);
        cell.r += uint32_t(float(v & 0x3FF) * (1.0f / 1023.0f) * 255.0f);
        cell.g += uint32_t(float((v >> 10) & 0x3FF) * (1.0f / 1023.0f) * 255.0f);
        cell.b += uint32_t(float((v >> 20) & 0x3FF) * (1.0f / 1023.0f) * 255.0f);
        cell.a += uint32_t(float(v >> 30) * (1.0f / 3.0f) * 255.0f);
    } else if constexpr (F == 7) {
        cell.r += p[0];
        cell.g += p[1];
        cell.b += p[2];
        cell.a += p[3];
    } else if constexpr (F == 40) {
        cell.r += p[2];
        cell.g += p[1];
        cell.b += p[0];
        cell.a += p[3];
    } else {
        // Alpha comes first in this layout. It is the one format whose colours pass through the
        // gamma table; alpha does not.
        cell.a += p[0];
        cell.r += gamma[p[1]];
        cell.g += gamma[p[2]];
        cell.b += gamma[p[3]];
    }
}

// A source row into its cells; the format is chosen once per row, and the
// one-to-one mapping (full size, no tiles) gets a loop of its own.
template <uint32_t F>
void addRow(const Span& s) {
    constexpr uint32_t bpp = F == 2 || F == 38 ? 8 : 4;
    const uint8_t* p = s.pixels;
    if (s.x0 == 0 && s.xStep == 256) {
        // The smaller width bounds the loop, so neither the source row nor the cell row is
        // overrun.
        const int32_t n = s.width < int32_t(s.outWidth) ? s.width : int32_t(s.outWidth);
        for (int32_t x = 0; x < n; ++x) addPixel<F>(s.cells[x], p + size_t(x) * bpp, s.gamma);
        return;
    }
    for (int32_t sx = 0; sx < s.width; ++sx, p += bpp) {
        // With x0 = 256 and xStep = 512, pixel 3 lands in column 7; with x0 = 0 it lands in column
        // 6. The pixels of neighbouring tiles thus interleave.
        const uint32_t col = (s.x0 + uint32_t(sx) * s.xStep) / 256;
        if (col < s.outWidth) addPixel<F>(s.cells[col], p, s.gamma);
    }
}

} // namespace

void sCapture::accumulate(const uint8_t* pixels, uint32_t pitch, uint32_t format, int32_t subFrame) {
    if (!isKnownFormat(format) || mOutputWidth <= 0 || mOutputHeight <= 0) return;
    uint8_t gamma[256];
    const sRender* render = IRender();
    // Built once per call, so a pixel costs a lookup instead of a power. Without gamma correction
    // the table returns its index.
    const bool correct = render && render->isGammaCorrecting();
    for (uint32_t i = 0; i < 256; ++i)
        gamma[i] = correct ? uint8_t(std::pow(float(i) * (1.0f / 255.0f), 0.45454544f) * 255.0f) : uint8_t(i);
    // Whole-number steps, rounded down. Halving 1080 rows gives 128, so source rows 6 and 7 both
    // go to output row 3.
    const uint32_t xStep = uint32_t(mOutputWidth) * 256 / uint32_t(mSourceWidth);
    const uint32_t yStep = uint32_t(mOutputHeight) * 256 / uint32_t(mSourceHeight);
    uint32_t x0 = 0, y0 = 0;
    if (const uint32_t k = tileShift()) {
        const uint32_t t = uint32_t(subFrame) / (antiAliasing() * motionBlur());
        x0 = (t % (1u << k)) * 256;
        y0 = (t >> k) * 256;
    }
    const uint32_t rowBytes = uint32_t(mOutputWidth) * kCellBytes;
    for (int32_t sy = 0; sy < mSourceHeight; ++sy) {
        const int32_t row = int32_t((y0 + uint32_t(sy) * yStep) / 256);
        if (row >= mOutputHeight) continue;
        seekRow(row);
        // The stream still holds the previous output frame's sums, so the first visit to a row
        // starts from zero instead of reading. This saves clearing the whole stream for each
        // frame. Later visits, from other source rows or sub-frames, add to what is there.
        if (mpRowFlags[row]) {
            mpStream->read(mpLineBuffer, rowBytes);
        } else {
            mpRowFlags[row] = 1;
            std::memset(mpLineBuffer, 0, rowBytes);
        }
        const uint8_t* p = pixels + size_t(sy) * pitch;
        const Span span{mpLineBuffer, p, mSourceWidth, x0, xStep, uint32_t(mOutputWidth), gamma};
        switch (format) {
        case 2: addRow<2>(span); break;
        case 38: addRow<38>(span); break;
        case 6:
        case 46: addRow<6>(span); break;
        case 7:
        case 9: addRow<7>(span); break;
        case 39:
        case 40: addRow<40>(span); break;
        case 45: addRow<45>(span); break;
        default: break;
        }
        // Reading has moved the position past the row, so it is sought again before the sums are
        // written back.
        seekRow(row);
        mpStream->write(mpLineBuffer, rowBytes);
    }
}

namespace {

uint8_t average(uint32_t sum, uint32_t divisor) {
    // The cap is needed because a rounded-down step can put more pixels into a cell than the
    // divisor counts. From 1366 to 341 columns the step is 63, and column 0 takes 5 pixels where 4
    // are expected.
    const uint32_t v = sum / divisor;
    return uint8_t(v > 255 ? 255 : v);
}

// Un-premultiplies one pixel for a TGA with alpha (bytes blue, green, red,
// alpha out).
void unpremultiply(const uint8_t rgba[4], bool gammaCorrect, uint8_t out[4]) {
    float c[3] = {rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f};
    // Alpha here counts transparency: 0 is opaque and 255 fully clear. Colours are divided by 1 -
    // a, and the file gets 1 - a as its alpha. A fully clear pixel skips the division, which would
    // be by zero.
    const float a = rgba[3] / 255.0f;
    if (gammaCorrect)
        for (float& v : c) v = std::pow(v, 2.2f);
    if (a < 1.0f) {
        const float m = 1.0f / (1.0f - a);
        // If the division lifts a channel above 1, all three are divided by the largest, which
        // keeps their proportions. Without gamma, red 100 and green 50 at alpha 191 become 1.5625
        // and 0.78125, and end as 255 and 127.
        float top = 1.0f;
        for (float& v : c) {
            v *= m;
            if (v > top) top = v;
        }
        for (float& v : c) v /= top;
    }
    if (gammaCorrect)
        for (float& v : c) v = std::pow(v, 0.45454544f);
    out[0] = uint8_t(c[2] * 255.0f);
    out[1] = uint8_t(c[1] * 255.0f);
    out[2] = uint8_t(c[0] * 255.0f);
    out[3] = uint8_t((1.0f - a) * 255.0f);
}

} // namespace

// Returns false only when an image file cannot be opened. A film frame whose buffer cannot be
// allocated is dropped and the recording goes on.
bool sCapture::writeFrame() {
    bool ok = true;
    if (mpStream) {
        if (mFormat == FORMAT_BMP || mFormat == FORMAT_TGA) {
            ok = writeImageFile();
        } else {
            const uint32_t rowBytes = rowBytes24(mOutputWidth);
            const uint32_t bytes = rowBytes * uint32_t(mOutputHeight);
            KxAllocator* a = kxGetAllocator(5);
            auto* frame = static_cast<uint8_t*>(a->alloc(bytes, 16));
            if (frame) {
                std::memset(frame, 0, bytes);   // row padding is zero
                // Samples per cell: the sub-frames of one tile, times the 4 or 16 source pixels a
                // reduced cell covers. Tiles add no factor, as a cell belongs to a single tile.
                const uint32_t d = antiAliasing() * motionBlur() * (mScaling == 1 ? 4 : mScaling == 2 ? 16 : 1);
                // Bottom row first, to match the positive height given in the film's format.
                for (int32_t y = mOutputHeight - 1, n = 0; y >= 0; --y, ++n) {
                    uint8_t* out = frame + size_t(n) * rowBytes;
                    if (!mpRowFlags[y]) continue;   // a row without a sample is black
                    seekRow(y);
                    mpStream->read(mpLineBuffer, uint32_t(mOutputWidth) * kCellBytes);
                    for (int32_t x = 0; x < mOutputWidth; ++x, out += 3) {
                        out[0] = average(mpLineBuffer[x].b, d);
                        out[1] = average(mpLineBuffer[x].g, d);
                        out[2] = average(mpLineBuffer[x].r, d);
                    }
                }
                if (mFormat == FORMAT_AVI && mpAviStream[1]) {
                    pm::aviStreamWrite(mpAviStream[1], mFrameNumber, 1, frame, int32_t(bytes), pm::AVIIF_KEYFRAME,
                                       nullptr, nullptr);
                } else if (mFormat == FORMAT_WMV && mpWMWriter) {
                    pm::NssBuffer* sample = nullptr;
                    mpWMWriter->AllocateSample(bytes, &sample);
                    uint8_t* at = nullptr;
                    if (sample && sample->GetBuffer(&at) == pm::S_OK) {
                        std::memcpy(at, frame, bytes);
                        sample->SetLength(bytes);
                        // In units of 100 nanoseconds. The integer division gives whole output
                        // frames, so 3 at 30 frames per second is 1000000.
                        const uint64_t time = uint64_t(double(mSubFrame / mSamples) * 10000000.0 / double(mFps));
                        mpWMWriter->WriteSample(0, time, 0, sample);
                    }
                    if (sample) sample->Release();
                }
                a->free(frame);
            }
        }
    }
    // The number advances even if nothing was written, which keeps later frames at their place in
    // the film. Clearing the flags makes the next frame's rows start from zero.
    ++mFrameNumber;
    if (mpRowFlags) std::memset(mpRowFlags, 0, size_t(mOutputHeight));
    return ok;
}

bool sCapture::writeImageFile() {
    char name[512];
    buildName(name, sizeof name, mFileNumber, mFrameNumber);
    KxFile file;
    if (!file.openWith(name, KxFile::MODE_WRITE, true)) return false;
    KxFileStream stream(&file);
    {
        KxDataWriter w(&stream, 4096);
        const uint32_t width = uint32_t(mOutputWidth), height = uint32_t(mOutputHeight);
        const bool tga = mFormat == FORMAT_TGA;
        const uint32_t rowBytes = tga ? width * 4 : rowBytes24(mOutputWidth);
        if (tga) {
            // An 18-byte header: type 2 is uncompressed true colour, with 32 bits per pixel. The
            // last byte of 0 puts the origin at the bottom left, so both image formats can share
            // the bottom-first row loop.
            w.writeU8(0);
            w.writeU8(0);
            w.writeU8(2);
            w.writeU16(0);
            w.writeU16(0);
            w.writeU8(0);
            w.writeU16(0);
            w.writeU16(0);
            w.writeU16(uint16_t(width));
            w.writeU16(uint16_t(height));
            w.writeU8(32);
            w.writeU8(0);
        } else {
            // A 14-byte file header and a 40-byte info header, hence 54 as the offset of the
            // pixels. Width 5 and height 2 give rows of 16 bytes and a file size of 86. The six
            // zeros include the compression field, where 0 means none.
            w.writeU16(0x4D42);
            w.writeU32(rowBytes * height + 54);
            w.writeU16(0);
            w.writeU16(0);
            w.writeU32(54);
            w.writeU32(40);
            w.writeS32(int32_t(width));
            w.writeS32(int32_t(height));
            w.writeU16(1);
            w.writeU16(24);
            for (int i = 0; i < 6; ++i) w.writeU32(0);
        }
        const uint32_t d = antiAliasing() * motionBlur() * (mScaling == 1 ? 4 : mScaling == 2 ? 16 : 1);
        const sRender* render = IRender();
        const bool gammaCorrect = render && render->isGammaCorrecting();
        const uint8_t pad[3] = {0, 0, 0};
        for (int32_t y = mOutputHeight - 1; y >= 0; --y) {
            // A row without samples must not be read, as the stream may hold the sums of an
            // earlier frame there.
            const bool sampled = mpRowFlags[y] != 0;
            if (sampled) {
                seekRow(y);
                mpStream->read(mpLineBuffer, width * kCellBytes);
            }
            for (uint32_t x = 0; x < width; ++x) {
                const Cell& c = mpLineBuffer[x];
                uint8_t v[4] = {0, 0, 0, 0};   // a row without a sample is black
                if (sampled) v[0] = average(c.r, d), v[1] = average(c.g, d), v[2] = average(c.b, d), v[3] = average(c.a, d);
                if (tga) {
                    uint8_t out[4] = {v[2], v[1], v[0], v[3]};
                    // Other values of mAlpha write the averaged alpha as it is. In an unsampled
                    // row this call turns alpha 0 into 255, which is opaque black.
                    if (mAlpha == 1) unpremultiply(v, gammaCorrect, out);
                    w.write(out, 4);
                } else {
                    const uint8_t out[3] = {v[2], v[1], v[0]};
                    w.write(out, 3);
                }
            }
            // At most 3 bytes, so the pad array is large enough; width 5 needs 1.
            if (!tga) w.write(pad, rowBytes - width * 3);
        }
        // The writer holds back up to 4096 bytes, so they are flushed before the file is closed.
        w.flushBuffer();
    }
    file.close();
    return true;
}
