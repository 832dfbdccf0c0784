// The development tool that records the rendered frames: an AVI or WMV
// movie, or numbered BMP or TGA images, each output frame averaged from
// sub-frames (jittered for anti-aliasing, with fading camera and scene
// blends for motion blur, 2x2 or 4x4 source pixels per output pixel, or
// interleaved sub-pixel tiles for a larger image). While it records, game
// time runs only at the first sub-frame of each output frame.
#pragma once
#include "engine/app/cSystem.h"
#include "engine/core/KxMath.h"
#include "engine/core/KxString.h"
#include "platform/media/Media.h"

#include <cstdint>

class KxFile;
class KxStream;

class sCapture : public cSystem {
    KX_DECLARE_CLASS(sCapture, cSystem)
public:
    enum Format : uint32_t { FORMAT_AVI, FORMAT_BMP, FORMAT_TGA, FORMAT_WMV };
    // Sums of one output pixel, red, green, blue, alpha. 32-bit: 16-bit sums
    // wrap above 257 samples a pixel (4x4 pixels of 17 sub-frames).
    struct Cell {
        uint32_t r, g, b, a;
    };
    static constexpr uint32_t kSamplerSlots[6] = {0xCAA791ED, 0x25C761F1, 0x8C4BE1F2,
                                                  0xA08091FB, 0x8043E20B, 0x9788F1F0};
    static constexpr uint32_t kSamplerDescriptors[5] = {0x46B311A9, 0x38E091AA, 0x9298F1AB, 0xC66831AC, 0x10EF61AD};

    sCapture();
    ~sCapture() override;

    void createPropertyList(KxPropertyList* list) override;
    void update() override;

    // "Start Capture": ignored while recording; a start that fails after it
    // changed something is stopped.
    void startCapture();
    void stop();
    void setAlpha(uint32_t value);
    // The descriptor of the six sampler slots for a size mode.
    static uint32_t samplerDescriptor(uint32_t scaling, uint32_t antiAliasing);
    // The file name of file number and frame number in the current format.
    void buildName(char* out, uint32_t size, int32_t fileNumber, int32_t frameNumber) const;
    bool isCapturing() const { return mCapturing; }

    plat::media::AviStream* mpAviStream[2] = {};   // raw, compressed
    plat::media::CompVars mCompVars{};
    plat::media::AviFile* mpAviFile = nullptr;
    plat::media::Writer* mpWMWriter = nullptr;
    uint32_t mVideoFormat = 2;
    uint32_t mVbrQuality = 90;
    bool mUsePredictedFrame = false;
    KxString mFilePath;
    KxString mFileName;
    uint32_t mAlpha = 0;
    uint32_t mFormat = FORMAT_BMP;
    float mFps = 60.0f;
    uint32_t mScaling = 0;
    uint32_t mAntiAliasing = 1;
    uint32_t mMotionBlur = 1;
    float mViewBlurPower = 0.0f;
    float mWorldBlurPower = 0.5f;
    bool mUseTempFile = false;
    color mBGColor{0, 0, 0, 0};
    color mSavedBGColor{0, 0, 0, 0};
    bool mCapturing = false;
    int32_t mCaptureFrame = 1;
    int32_t mSubFrame = 0;
    int32_t mSamples = 1;
    bool mSavedFrameWait = false;
    uint32_t mTarget = 4;
    bool mSavedPause = false;
    int32_t mFileNumber = 0;
    int32_t mFrameNumber = 0;
    int32_t mSourceWidth = 0;
    int32_t mSourceHeight = 0;
    int32_t mOutputWidth = 0;
    int32_t mOutputHeight = 0;
    Cell* mpLineBuffer = nullptr;
    Cell* mpAccumulation = nullptr;
    KxFile* mpTempFile = nullptr;
    KxStream* mpStream = nullptr;
    uint8_t* mpRowFlags = nullptr;

private:
    enum StartResult { STARTED, REFUSED, FAILED };   // REFUSED: nothing was changed
    StartResult start();
    bool openAvi();
    bool openWmv();
    void accumulate(const uint8_t* pixels, uint32_t pitch, uint32_t format, int32_t subFrame);
    bool writeFrame();
    bool writeImageFile();
    void seekRow(int32_t row);
    void freeBuffers();
    uint32_t antiAliasing() const { return mAntiAliasing ? mAntiAliasing : 1; }
    uint32_t motionBlur() const { return mMotionBlur ? mMotionBlur : 1; }
    uint32_t tileShift() const { return mScaling >= 3 && mScaling <= 6 ? mScaling - 2 : 0; }
};

sCapture* ICapture();
