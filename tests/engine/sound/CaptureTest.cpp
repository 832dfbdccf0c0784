// The screen recorder over the recording device: the picture it reads is a
// lockable texture of a chosen engine format put in the renderer's place of
// the finished frame, and what it writes is compared with bytes made here
// (BMP, TGA) or read by the independent reader script (AVI).
#include "content/SystemShaderTable.h"
#include "engine/app/sMain.h"
#include "engine/collision/KxRandom.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/nDrawState.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/sShader2.h"
#include "engine/sound/sCapture.h"
#include "tests/engine/render/RenderFixture.h"
#include "tests/support/ImageReader.h"
#include "tests/support/ShaderTable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

// Runs whole recordings through sCapture and checks the files and the state they leave behind. A
// Pattern gives the colour of each pixel; the same function fills the texture standing in
// render->mpBackBuffer and builds the expected file, so the two sides share nothing but the
// picture. A test calls show(), then startCapture(), then update() until isCapturing() turns
// false. The counter mSubFrame starts at -2 and rises by one per update, and a sub-frame is set up
// two updates before its picture is read, so a recording of N sub-frames takes N + 4 updates.
// Tests with changing pictures rely on that delay.
struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

using Pattern = std::function<Rgba(int x, int y)>;

// A missing file reads as an empty vector, so a comparison with expected bytes fails cleanly.
std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool exists(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0;
}

// Writes the low byte first whatever the byte order of the machine, as BMP files require.
void put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void append32(std::vector<uint8_t>& v, uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

// An independent 24-bit bottom-up BMP of the pattern.
std::vector<uint8_t> bmpOf(int w, int h, const Pattern& p) {
    // Rows are padded to a multiple of four bytes: 5 pixels are 15 bytes and take 16.
    const uint32_t row = (uint32_t(w) * 3 + 3) / 4 * 4;
    std::vector<uint8_t> v;
    put16(v, 0x4D42);
    // The pixels start after 54 bytes of headers, 14 for the file and 40 for the picture. A 5 x 3
    // picture is 16 x 3 + 54 = 102 bytes long.
    append32(v, row * uint32_t(h) + 54);
    append32(v, 0);
    append32(v, 54);
    append32(v, 40);
    append32(v, uint32_t(w));
    append32(v, uint32_t(h));
    put16(v, 1);
    put16(v, 24);
    // The rest of the picture header is zero, including the compression and the image size, which
    // an uncompressed BMP may leave at 0.
    for (int i = 0; i < 6; ++i) append32(v, 0);
    // A positive height means that the bottom row is stored first.
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const Rgba c = p(x, y);
            v.insert(v.end(), {c.b, c.g, c.r});
        }
        v.resize(v.size() + row - uint32_t(w) * 3, 0);
    }
    return v;
}

// The pixels of a 32-bit bottom-up TGA, top row first.
std::vector<Rgba> tgaPixels(const std::vector<uint8_t>& f, int& w, int& h) {
    w = h = 0;
    if (f.size() < 18) return {};
    w = f[12] | f[13] << 8;
    h = f[14] | f[15] << 8;
    std::vector<Rgba> out(size_t(w) * size_t(h));
    // The size must match exactly, so trailing data or a cut file also gives an empty result,
    // which the callers catch through the pixel count.
    if (f.size() != 18 + out.size() * 4) return {};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Undoes the bottom-up order, and the line below turns blue, green, red, alpha into
            // the order of Rgba.
            const uint8_t* p = &f[18 + (size_t(h - 1 - y) * size_t(w) + size_t(x)) * 4];
            out[size_t(y) * size_t(w) + size_t(x)] = {p[2], p[1], p[0], p[3]};
        }
    return out;
}

// Top row first, red, green, blue: what the reader's CRC covers.
std::vector<uint8_t> rgbRows(int w, int h, const Pattern& p) {
    std::vector<uint8_t> v;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgba c = p(x, y);
            v.insert(v.end(), {c.r, c.g, c.b});
        }
    return v;
}

// Makes a colour comparable as one number, red in the top byte: {1, 2, 3, 4} becomes 0x01020304.
uint32_t packed(color c) { return uint32_t(c.r) << 24 | uint32_t(c.g) << 16 | uint32_t(c.b) << 8 | c.a; }

// The table stores untyped pointers and the cast is not checked, so the slot must be one that
// holds a sampler state.
const nDraw::SamplerState* slotState(const sShader2& s, uint32_t slot) {
    return static_cast<const nDraw::SamplerState*>(s.getEntry(slot).mpValue);
}

struct Capture : RenderFixture {
    std::unique_ptr<sMain> main;
    std::unique_ptr<sCamera> camera;
    std::unique_ptr<sShader2> shaders;
    std::unique_ptr<sCapture> capture;
    // The fixture owns this reference. savedBackBuffer is only borrowed from the renderer, to be
    // put back at the end.
    nDraw::Texture* picture = nullptr;
    nDraw::Texture* savedBackBuffer = nullptr;
    uint32_t pictureFormat = 40;

    void onEnter() override {
        RenderFixture::onEnter();
        make();
        main.reset(new sMain);
        camera.reset(new sCamera);
        shaders.reset(new sShader2(nullptr, makeShaderTable(content::systemShaderTable(), content::kSystemRendererId)));
        capture.reset(new sCapture);
        capture->mFilePath = dir;
        savedBackBuffer = render->mpBackBuffer;
    }
    // The recorder goes first, while the camera, the shaders and the main object it works on still
    // exist. The renderer gets its own back buffer again before the picture is released, so it
    // does not keep a pointer to a texture that is gone.
    void TearDown() override {
        capture.reset();
        if (render) render->mpBackBuffer = savedBackBuffer;
        if (picture) picture->release();
        shaders.reset();
        camera.reset();
        main.reset();
        RenderFixture::TearDown();
    }
    std::string path(const char* name) const { return std::string(dir) + "/" + name; }

    // The frame the recorder reads: w x h texels of format, raw bytes per
    // texel from texel(x, y, bytes).
    void show(int w, int h, uint32_t format, const std::function<void(int, int, uint8_t*)>& texel) {
        // The texture is made again only when the size or the format changes. Otherwise the same
        // one is overwritten in place, which lets a test change the picture between two updates of
        // a running recording.
        if (!picture || picture->getWidth() != uint32_t(w) || picture->getHeight() != uint32_t(h) ||
            pictureFormat != format) {
            if (picture) picture->release();
            picture = nDraw::Texture::createEx(uint32_t(w), uint32_t(h), 1, 1, format, nDraw::Buffer::USAGE_DYNAMIC, 0,
                                               nullptr, nullptr);
            pictureFormat = format;
            ASSERT_NE(picture, nullptr);
            render->mpBackBuffer = picture;
        }
        const nDraw::Texture::LockInfo l = picture->lock(0, 3, nullptr);
        ASSERT_NE(l.pData, nullptr);
        const uint32_t bpp = nDraw::Texture::bitsPerTexel(format) / 8;
        // Rows are stepped by the pitch the lock returned, since it may be larger than the width
        // times the texel size.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) texel(x, y, static_cast<uint8_t*>(l.pData) + size_t(y) * l.RowPitch + size_t(x) * bpp);
        picture->unlock(0);
    }
    // An RGBA pattern in format 40 (bytes blue, green, red, alpha).
    void show(int w, int h, const Pattern& p) {
        show(w, h, 40, [&](int x, int y, uint8_t* t) {
            const Rgba c = p(x, y);
            t[0] = c.b, t[1] = c.g, t[2] = c.r, t[3] = c.a;
        });
    }
    // Updates until the recording ends; the number of updates it took.
    int runToEnd(int limit = 2000) {
        int n = 0;
        // The limit turns a recording that never stops into a wrong count instead of a hang.
        while (capture->isCapturing() && n < limit) {
            capture->update();
            ++n;
        }
        return n;
    }
    // Names the missing property in the test output before the caller goes on to use the pointer.
    KxPropertyNode* property(KxPropertyList& list, const char* name) {
        KxPropertyNode* n = list.findByName(name);
        EXPECT_NE(n, nullptr) << name;
        return n;
    }
};

// The axes weigh differently in each channel, so swapped axes or swapped channels show up. The
// largest picture drawn with it, 5 x 3, ends in {163, 127, 120}, so nothing wraps.
Rgba gradient(int x, int y) { return {uint8_t(x * 40 + 3), uint8_t(y * 60 + 7), uint8_t((x + y) * 20), 255}; }

TEST_F(Capture, DefaultsWriteOneBmpOfTheFrameAndTheNextRecordingTakesTheNextNumber) {
    EXPECT_EQ(capture->mFormat, uint32_t(sCapture::FORMAT_BMP));
    EXPECT_EQ(capture->mCaptureFrame, 1);
    EXPECT_EQ(capture->mFileName, KxString("capture"));
    EXPECT_EQ(ICapture(), capture.get());
    show(5, 3, gradient);   // 5 pixels: 15 bytes, a padded row
    capture->startCapture();
    ASSERT_TRUE(capture->isCapturing());
    // Two updates of lead-in, the set-up of the only sub-frame and one more update: nothing may be
    // written yet.
    for (int i = 0; i < 4; ++i) capture->update();
    EXPECT_TRUE(capture->isCapturing());
    EXPECT_FALSE(exists(path("capture0000-00000.bmp")));
    capture->update();   // the picture of the update that left the counter at 1
    EXPECT_FALSE(capture->isCapturing());
    EXPECT_EQ(fileBytes(path("capture0000-00000.bmp")), bmpOf(5, 3, gradient));
    EXPECT_FALSE(exists(path("acctemp.bin")));

    // A different picture, so that writing over file 0000 would be noticed below.
    show(5, 3, [](int x, int y) { return Rgba{uint8_t(255 - x), uint8_t(y), 9, 255}; });
    capture->startCapture();
    EXPECT_EQ(runToEnd(), 5);
    EXPECT_EQ(fileBytes(path("capture0001-00000.bmp")),
              bmpOf(5, 3, [](int x, int y) { return Rgba{uint8_t(255 - x), uint8_t(y), 9, 255}; }));
    EXPECT_EQ(fileBytes(path("capture0000-00000.bmp")), bmpOf(5, 3, gradient));   // left alone
    EXPECT_EQ(readImages({path("capture0001-00000.bmp")}).substr(0, 8), "bmp 5 3 ");
}

TEST_F(Capture, FramesAreNumberedAndTheTemporaryFileIsTheRecordersOwn) {
    capture->mCaptureFrame = 3;
    capture->mUseTempFile = true;
    // Red and blue carry the frame number, so files in the wrong order or a frame read one update
    // early or late fail.
    auto frame = [](int k) { return [k](int x, int y) { return Rgba{uint8_t(k * 50 + x), uint8_t(y * 9), uint8_t(k), 255}; }; };
    show(3, 2, frame(0));
    capture->startCapture();
    // Update u reads the picture shown before it: frame k is read at update 5 + k.
    for (int u = 1; u <= 7; ++u) {
        if (u >= 5) show(3, 2, frame(u - 5));
        capture->update();
        // The file must exist after the first picture has been read and must be gone when the
        // recording ends.
        if (u == 5) { EXPECT_TRUE(exists(path("acctemp.bin"))); }
    }
    EXPECT_FALSE(capture->isCapturing());
    EXPECT_FALSE(exists(path("acctemp.bin")));
    for (int k = 0; k < 3; ++k) {
        char name[64];
        std::snprintf(name, sizeof name, "capture0000-%05d.bmp", k);
        EXPECT_EQ(fileBytes(path(name)), bmpOf(3, 2, frame(k))) << name;
    }
}

TEST_F(Capture, SmallerAndLargerImages) {
    // Halving and quartering average 2x2 and 4x4 source pixels (sums divided
    // with truncation).
    struct Case {
        uint32_t scaling;
        int w, h, d;
    };
    // Some values pass 255, such as 9 x 30 = 270, which becomes 14. The wrap happens inside this
    // function, so the shown and the expected picture agree on it.
    const Pattern source = [](int x, int y) { return Rgba{uint8_t(x * 30 + y), uint8_t(y * 25 + (x & 1)), uint8_t(200 - x * y), 255}; };
    for (const Case c : {Case{1, 10, 6, 2}, Case{2, 8, 12, 4}}) {
        SCOPED_TRACE(c.scaling);
        capture->mScaling = c.scaling;
        show(c.w, c.h, source);
        capture->startCapture();
        runToEnd();
        const int ow = c.w / c.d, oh = c.h / c.d;
        // For the first pixel of the halved picture red is 0 + 30 + 1 + 31 = 62, and 62 / 4 gives
        // 15. A rounded average would give 16 and fail.
        const Pattern expected = [&](int x, int y) {
            uint32_t s[3] = {};
            for (int j = 0; j < c.d; ++j)
                for (int i = 0; i < c.d; ++i) {
                    const Rgba p = source(x * c.d + i, y * c.d + j);
                    s[0] += p.r, s[1] += p.g, s[2] += p.b;
                }
            const uint32_t n = uint32_t(c.d * c.d);
            return Rgba{uint8_t(s[0] / n), uint8_t(s[1] / n), uint8_t(s[2] / n), 255};
        };
        char name[64];
        // Each recording takes the next file number, so scaling 1 writes 0000 and scaling 2 writes
        // 0001.
        std::snprintf(name, sizeof name, "capture%04u-00000.bmp", c.scaling - 1);
        EXPECT_EQ(fileBytes(path(name)), bmpOf(ow, oh, expected));
    }
}

TEST_F(Capture, TwiceTheSizeFromFourInterleavedFrames) {
    capture->mScaling = 3;
    auto tile = [](int t) { return [t](int x, int y) { return Rgba{uint8_t(t * 60), uint8_t(x * 10 + y), uint8_t(t + 1), 255}; }; };
    show(3, 2, tile(0));
    capture->startCapture();
    // Sub-frame s is set up at counter s (update 3 + s) and read two updates
    // later; its tile sits at column s mod 2, row s div 2.
    const float offsets[4][2] = {{1.0f, 0.0f}, {0.5f, 0.0f}, {1.0f, 0.5f}, {0.5f, 0.5f}};
    for (int u = 1; u <= 8; ++u) {
        if (u >= 5) show(3, 2, tile(u - 5));
        capture->update();
        if (u >= 3 && u <= 6) {
            EXPECT_FLOAT_EQ(camera->mSubPixelOffsetX, offsets[u - 3][0]) << u;
            EXPECT_FLOAT_EQ(camera->mSubPixelOffsetY, offsets[u - 3][1]) << u;
        }
    }
    EXPECT_FALSE(capture->isCapturing());
    // The low bits of the output position choose the tile and the rest chooses the pixel in it.
    // Output pixel (5, 3) comes from tile 3 at (2, 1), which is {180, 21, 4}.
    const Pattern expected = [&](int x, int y) { return tile((y & 1) * 2 + (x & 1))(x / 2, y / 2); };
    EXPECT_EQ(fileBytes(path("capture0000-00000.bmp")), bmpOf(6, 4, expected));
}

TEST_F(Capture, SubFrameSettingsJitterBlendAndTime) {
    // AA 4 (n = 2) x BL 2: eight sub-frames, blur index (s / 4) mod 2.
    capture->mAntiAliasing = 4;
    capture->mMotionBlur = 2;
    capture->mViewBlurPower = 0.4f;
    capture->mWorldBlurPower = 0.5f;
    capture->mCaptureFrame = 2;
    show(2, 2, gradient);
    gRandom.setSeed(77);
    capture->startCapture();
    // These two updates are the lead-in; the counter is 0 when the loop starts.
    capture->update();
    capture->update();
    for (int c = 0; c < 16; ++c) {
        SCOPED_TRACE(c);
        // A copy of the generator taken before the update predicts the two numbers the recorder is
        // about to draw, without using them up.
        KxRandom r = gRandom;
        const float r1 = float(r.next()) * 0x1p-32f, r2 = float(r.next()) * 0x1p-32f;
        // For c = 13 the sub-frame is s = 5, with anti-aliasing sample a = 1 (second column, first
        // row) and blur index b = 1.
        const int s = c % 8, a = s % 4, b = (s / 4) % 2;
        capture->update();
        EXPECT_FLOAT_EQ(camera->mSubPixelOffsetX, 1.0f - (r1 + float(a % 2)) / 2.0f);
        EXPECT_FLOAT_EQ(camera->mSubPixelOffsetY, (r2 + float(a / 2)) / 2.0f);
        EXPECT_EQ(gRandom.w, r.w);   // two draws per sub-frame
        // With two blur steps the first one blends with half of the power, 0.4 / 2 and 0.5 / 2,
        // and the last one not at all.
        EXPECT_FLOAT_EQ(camera->mCameraBlend, b == 0 ? 0.2f : 0.0f);
        EXPECT_FLOAT_EQ(camera->mSceneBlend, b == 0 ? 0.25f : 0.0f);
        // The first frame records the scene as it stood at the start, so c = 0 stays paused as
        // well. Time running at any other sub-frame would mix different moments into one frame.
        EXPECT_EQ(main->mPause, !(c == 8)) << "time runs at the first sub-frame of the second frame only";
    }
    // Counter 16 restores the pause, 17 stops.
    capture->update();
    EXPECT_TRUE(capture->isCapturing());
    EXPECT_FALSE(main->mPause);
    capture->update();
    EXPECT_FALSE(capture->isCapturing());
    EXPECT_TRUE(exists(path("capture0000-00001.bmp")));

    // One anti-aliasing sample draws nothing from the generator.
    capture->mAntiAliasing = 1;
    capture->mMotionBlur = 1;
    // The generator is shared, so recordings without jitter must not change the sequence that
    // other users of it see.
    const KxRandom before = gRandom;
    capture->startCapture();
    runToEnd();
    EXPECT_EQ(gRandom.w, before.w);
    EXPECT_EQ(gRandom.x, before.x);
}

TEST_F(Capture, ConversionOfEveryEngineFormat) {
    // Results are truncated: 0.5 x 255 = 127.5 gives 127, and 512 of 1023 gives 127. In format 2 a
    // negative number and one that is not a number both give 255. Format 38 takes the absolute
    // value, so -0.25 gives 63, and its alpha comes out as 255 although the texel holds 0. With
    // gamma on, 10 becomes 58, while alpha is not touched.
    struct Case {
        const char* what;
        uint32_t format;
        bool gamma;
        std::vector<uint8_t> texel;
        Rgba want;
    };
    auto half4 = [](uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
        return std::vector<uint8_t>{uint8_t(r), uint8_t(r >> 8), uint8_t(g), uint8_t(g >> 8),
                                    uint8_t(b), uint8_t(b >> 8), uint8_t(a), uint8_t(a >> 8)};
    };
    auto word = [](uint32_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; };
    // Halves: 0.5, 2.0 (above 255), -0.25, 0.25, not a number, 1.0.
    const Case cases[] = {
        {"half", 2, false, half4(0x3800, 0x4000, 0xB400, 0x3400), {127, 255, 255, 63}},
        {"half, no number", 2, false, half4(0x7E00, 0x3C00, 0x0000, 0x3C00), {255, 255, 0, 255}},
        {"half, absolute", 38, false, half4(0x3800, 0x4000, 0xB400, 0x0000), {127, 255, 63, 255}},
        {"10:10:10:2", 6, false, word(1023u | 512u << 10 | 0u << 20 | 1u << 30), {255, 127, 0, 85}},
        {"10:10:10:2 again", 46, false, word(4u | 1000u << 10 | 1023u << 20 | 3u << 30), {0, 249, 255, 255}},
        {"rgba", 7, false, {10, 20, 30, 40}, {10, 20, 30, 40}},
        {"rgba, other code", 9, false, {10, 20, 30, 40}, {10, 20, 30, 40}},
        {"bgra", 39, false, {10, 20, 30, 40}, {30, 20, 10, 40}},
        {"argb", 45, false, {40, 10, 20, 128}, {10, 20, 128, 40}},
        {"argb, gamma", 45, true, {40, 10, 20, 128}, {58, 80, 186, 40}},
        {"unknown format adds nothing", 10, false, {1, 2}, {0, 0, 0, 0}},
    };
    // TGA is used because it keeps the alpha channel, which the 24-bit BMP drops.
    capture->mFormat = sCapture::FORMAT_TGA;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        render->mSRGB = c.gamma;
        show(2, 1, c.format, [&](int, int, uint8_t* t) { std::memcpy(t, c.texel.data(), c.texel.size()); });
        capture->startCapture();
        runToEnd();
        char name[64];
        // The number in the file name equals the index of the case only because each case, the
        // unknown format included, writes exactly one recording.
        std::snprintf(name, sizeof name, "capture%04d-00000.tga", int(&c - cases));
        int w, h;
        const std::vector<Rgba> px = tgaPixels(fileBytes(path(name)), w, h);
        ASSERT_EQ(px.size(), 2u);
        EXPECT_EQ(px[0], c.want) << int(px[0].r) << " " << int(px[0].g) << " " << int(px[0].b) << " " << int(px[0].a);
        EXPECT_EQ(px[1], c.want);
    }
    render->mSRGB = 0;
}

TEST_F(Capture, TgaUnpremultipliesWithAlphaOne) {
    // The scene's alpha is coverage left over: a = 0.75 scales colours by 4,
    // then by 1 / the largest above 1.
    struct Case {
        uint32_t alpha;
        bool gamma;
        Rgba in, want;
    };
    // Mirrors the expected arithmetic in floats. For {120, 60, 30, 192} the coverage 1 - a is
    // about 0.247, red becomes about 1.9, and dividing all three by that gives 1, 0.5 and 0.25.
    auto unpremultiplied = [](Rgba p, bool g) {
        float c[3] = {p.r / 255.0f, p.g / 255.0f, p.b / 255.0f};
        const float a = p.a / 255.0f;
        // With gamma on, the division has to work on linear values, so the colours are decoded
        // first and encoded again at the end.
        if (g)
            for (float& v : c) v = std::pow(v, 2.2f);
        // An alpha of 255 leaves no coverage, so this test also avoids dividing by zero.
        if (a < 1.0f) {
            float top = 1.0f;
            // The largest value starts at 1, so colours that stay below 1 are not brightened. One
            // common divisor keeps the ratio of the channels.
            for (float& v : c) top = std::max(top, v /= (1.0f - a));
            for (float& v : c) v /= top;
        }
        if (g)
            for (float& v : c) v = std::pow(v, 0.45454544f);
        return Rgba{uint8_t(c[0] * 255.0f), uint8_t(c[1] * 255.0f), uint8_t(c[2] * 255.0f), uint8_t((1.0f - a) * 255.0f)};
    };
    const Case cases[] = {
        {1, false, {120, 60, 30, 192}, {0, 0, 0, 0}},    // x 4: 470, 235, 117 over 470
        {1, false, {40, 20, 10, 128}, {0, 0, 0, 0}},     // x 2: all below 1
        {1, false, {40, 20, 10, 0}, {40, 20, 10, 255}},  // opaque stays
        {1, true, {120, 60, 30, 192}, {0, 0, 0, 0}},
        {0, false, {120, 60, 30, 192}, {120, 60, 30, 192}},   // mAlpha 0: as read
        {2, false, {120, 60, 30, 192}, {120, 60, 30, 192}},   // only 1 un-premultiplies
    };
    capture->mFormat = sCapture::FORMAT_TGA;
    int file = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(file);
        capture->mAlpha = c.alpha;
        render->mSRGB = c.gamma;
        Rgba want = c.want;
        // Only rows with mAlpha 1 and an alpha other than 0 take their expected pixel from the
        // function; the others use the want column as written.
        if (c.alpha == 1 && c.in.a) want = unpremultiplied(c.in, c.gamma);
        show(1, 1, [&](int, int) { return c.in; });
        capture->startCapture();
        runToEnd();
        char name[64];
        std::snprintf(name, sizeof name, "capture%04d-00000.tga", file++);
        int w, h;
        const std::vector<Rgba> px = tgaPixels(fileBytes(path(name)), w, h);
        ASSERT_EQ(px.size(), 1u);
        EXPECT_EQ(px[0], want) << int(px[0].r) << " " << int(px[0].g) << " " << int(px[0].b) << " " << int(px[0].a);
    }
    // The first case by hand: 470.6, 235.3 and 117.6 over 470.6.
    EXPECT_EQ(unpremultiplied({120, 60, 30, 192}, false).r, 255);
    EXPECT_EQ(unpremultiplied({120, 60, 30, 192}, false).g, 127);
    EXPECT_EQ(unpremultiplied({120, 60, 30, 192}, false).b, 63);
    EXPECT_EQ(readImages({path("capture0000-00000.tga")}).substr(0, 8), "tga 1 1 ");
    render->mSRGB = 0;
}

TEST_F(Capture, AviOfThreeFramesReadByTheIndependentReader) {
    capture->mFormat = sCapture::FORMAT_AVI;
    capture->mCaptureFrame = 3;
    capture->mFps = 30.0f;
    capture->mScaling = 1;   // 10 x 6 to 5 x 3: padded rows
    auto frame = [](int k) {
        return [k](int x, int y) { return Rgba{uint8_t(k * 70 + x * 4), uint8_t(y * 30), uint8_t(255 - k * 20 - x), 255}; };
    };
    // The expected frame after halving: each channel is the sum of 2 x 2 source pixels divided by
    // 4 with truncation.
    auto half = [&](int k) {
        return [=](int x, int y) {
            uint32_t s[3] = {};
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) {
                    const Rgba p = frame(k)(2 * x + i, 2 * y + j);
                    s[0] += p.r, s[1] += p.g, s[2] += p.b;
                }
            return Rgba{uint8_t(s[0] / 4), uint8_t(s[1] / 4), uint8_t(s[2] / 4), 255};
        };
    };
    show(10, 6, frame(0));
    capture->startCapture();
    for (int u = 1; capture->isCapturing() && u < 20; ++u) {
        // The new picture has to be in place before the update that reads it; three frames are
        // read at updates 5, 6 and 7.
        if (u >= 5 && u <= 7) show(10, 6, frame(u - 5));
        capture->update();
    }
    EXPECT_FALSE(capture->isCapturing());
    // 30 frames a second appear as a rate of 30000 over a scale of 1000, and as 1000000 / 30 =
    // 33333 microseconds per frame. All frames go into one file, so its name has no frame number.
    std::string want = "avi 5 3 frames=3 scale=1000 rate=30000 quality=-1 handler=DIB  name=Video #1 usec=33333\n";
    for (int k = 0; k < 3; ++k) want += "frame " + std::to_string(k) + " key=1 pixels=" + pixelCrc(rgbRows(5, 3, half(k))) + "\n";
    EXPECT_EQ(readImages({path("capture0000.avi")}), want);
}

TEST_F(Capture, CameraMainSystemAndSamplersRestored) {
    ASSERT_NE(slotState(*shaders, sCapture::kSamplerSlots[0]), nullptr);
    const uint32_t own = slotState(*shaders, sCapture::kSamplerSlots[0])->mDesc[0];
    const uint32_t chosen = slotState(*shaders, sCapture::kSamplerDescriptors[1])->mDesc[0];
    // If the two were equal, the checks below could not tell a replaced sampler from one left
    // alone.
    ASSERT_NE(own, chosen);
    camera->mBGColor = {1, 2, 3, 4};
    camera->mSubPixelOffsetX = 0.25f;
    camera->mCameraBlend = 0.5f;
    capture->mBGColor = {9, 8, 7, 0};
    capture->mMotionBlur = 2;
    main->mFrameWait = false;
    main->mPause = false;
    show(2, 2, gradient);
    capture->startCapture();
    // The recorder's background is used with its alpha forced to 255, although 0 was set.
    EXPECT_EQ(packed(camera->mBGColor), packed({9, 8, 7, 255}));
    EXPECT_EQ(camera->mSubPixelOffsetX, 0.0f);
    EXPECT_EQ(camera->mCameraBlend, 0.0f);
    EXPECT_TRUE(main->mFrameWait);
    EXPECT_TRUE(main->mPause);
    for (uint32_t slot : sCapture::kSamplerSlots) EXPECT_EQ(slotState(*shaders, slot)->mDesc[0], chosen) << slot;
    capture->update();
    capture->update();
    capture->update();
    // The third update sets up the first sub-frame, and with two blur steps that one has a blend
    // above 0.
    EXPECT_NE(camera->mSceneBlend, 0.0f);
    runToEnd();
    // The background, the frame wait, the pause and the samplers return to their old values. The
    // offsets and blends end at 0 instead, not at the 0.25 and 0.5 set before the start.
    EXPECT_EQ(packed(camera->mBGColor), packed({1, 2, 3, 4}));
    EXPECT_EQ(camera->mSubPixelOffsetX, 0.0f);
    EXPECT_EQ(camera->mSubPixelOffsetY, 0.0f);
    EXPECT_EQ(camera->mCameraBlend, 0.0f);
    EXPECT_EQ(camera->mSceneBlend, 0.0f);
    EXPECT_FALSE(main->mFrameWait);
    EXPECT_FALSE(main->mPause);
    for (uint32_t slot : sCapture::kSamplerSlots) EXPECT_EQ(slotState(*shaders, slot)->mDesc[0], own) << slot;

    // The saved pause: paused only without pending single steps.
    struct Case {
        bool pause;
        uint32_t steps;
        bool after;
    };
    for (const Case c : {Case{true, 0, true}, Case{true, 2, false}}) {
        // Both values have to be set before the start, which is when the recorder saves them. With
        // two single steps pending the scene counts as running, so it is not paused afterwards.
        main->mPause = c.pause;
        main->mStepCounter = c.steps;
        capture->startCapture();
        runToEnd();
        EXPECT_EQ(main->mPause, c.after) << c.steps;
    }
}

TEST_F(Capture, SamplerDescriptorBySizeModeAndAntiAliasing) {
    struct Case {
        uint32_t scaling, aa, descriptor;
    };
    // For scalings 0 and 3 to 6, an anti-aliasing count other than 0 moves the choice one
    // descriptor further, with 4 as the last one, so scaling 6 gives 4 both ways. Scalings 1 and 2
    // and values above 6 give descriptor 0.
    const Case cases[] = {{0, 1, 1}, {0, 0, 0}, {3, 4, 2}, {3, 0, 1}, {4, 1, 3}, {4, 0, 2}, {5, 1, 4},
                          {5, 0, 3}, {6, 1, 4}, {6, 0, 4}, {1, 1, 0}, {2, 0, 0}, {7, 1, 0}, {99, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(sCapture::samplerDescriptor(c.scaling, c.aa), sCapture::kSamplerDescriptors[c.descriptor])
            << c.scaling << " " << c.aa;
    // The shader table holds the slots and descriptors as sampler states.
    for (uint32_t h : sCapture::kSamplerDescriptors) EXPECT_NE(slotState(*shaders, h), nullptr) << std::hex << h;
}

TEST_F(Capture, CountsOfZeroTakeOneSubFrameAndTheDescriptorStillSeesZero) {
    capture->mAntiAliasing = 0;
    capture->mMotionBlur = 0;
    show(3, 3, gradient);
    capture->startCapture();
    const uint32_t zero = slotState(*shaders, sCapture::kSamplerDescriptors[0])->mDesc[0];
    // A count of 0 is treated as 1 for the number of sub-frames but not for the sampler: at this
    // size a count of 1 would have chosen descriptor 1.
    EXPECT_EQ(slotState(*shaders, sCapture::kSamplerSlots[2])->mDesc[0], zero);
    EXPECT_EQ(runToEnd(), 5);
    EXPECT_EQ(fileBytes(path("capture0000-00000.bmp")), bmpOf(3, 3, gradient));
}

TEST_F(Capture, SumsOfMoreThan257SamplesDoNotWrap) {
    // 4x4 source pixels of 17 jittered sub-frames: 272 samples of 255.
    capture->mScaling = 2;
    capture->mAntiAliasing = 17;
    show(4, 4, [](int, int) { return Rgba{255, 254, 128, 255}; });
    capture->startCapture();
    runToEnd();
    EXPECT_EQ(fileBytes(path("capture0000-00000.bmp")), bmpOf(1, 1, [](int, int) { return Rgba{255, 254, 128, 255}; }));
}

TEST_F(Capture, FailedStartsRestoreWhatTheyChanged) {
    camera->mBGColor = {1, 2, 3, 4};
    main->mPause = false;
    main->mFrameWait = false;
    const uint32_t own = slotState(*shaders, sCapture::kSamplerSlots[0])->mDesc[0];
    // Run after each failed start: whatever the start had already changed must be back, or the
    // next case would begin from a wrong state.
    auto untouched = [&] {
        EXPECT_FALSE(capture->isCapturing());
        EXPECT_EQ(packed(camera->mBGColor), packed({1, 2, 3, 4}));
        EXPECT_FALSE(main->mPause);
        EXPECT_FALSE(main->mFrameWait);
        EXPECT_EQ(slotState(*shaders, sCapture::kSamplerSlots[0])->mDesc[0], own);
    };
    // Without a finished frame nothing changes (and no stop runs).
    render->mpBackBuffer = nullptr;
    capture->startCapture();
    untouched();
    render->mpBackBuffer = savedBackBuffer;

    show(2, 2, gradient);
    struct Case {
        const char* what;
        uint32_t format, videoFormat;
        const char* folder;
    };
    // Kept in a named string because the case below stores only a pointer to its text.
    const std::string missing = path("no-such-folder");
    for (const Case c : {Case{"missing folder", sCapture::FORMAT_BMP, 2, missing.c_str()},
                         Case{"empty folder name", sCapture::FORMAT_BMP, 2, ""},
                         Case{"no encoder: BeginWriting fails", sCapture::FORMAT_WMV, 2, dir},
                         Case{"uncompressed WMV cannot begin either", sCapture::FORMAT_WMV, 0, dir},
                         Case{"video format above 3", sCapture::FORMAT_WMV, 4, dir}}) {
        SCOPED_TRACE(c.what);
        capture->mFormat = c.format;
        capture->mVideoFormat = c.videoFormat;
        capture->mFilePath = c.folder;
        capture->startCapture();
        untouched();
        // A start that fails half way must also give up the writer and the line buffer it may have
        // made.
        EXPECT_EQ(capture->mpWMWriter, nullptr);
        EXPECT_EQ(capture->mpLineBuffer, nullptr);
    }
    // The recorder must not create a missing folder, and a failed video start must not leave an
    // empty file behind.
    EXPECT_FALSE(exists(missing));
    EXPECT_FALSE(exists(path("capture0000.wmv")));
}

TEST_F(Capture, AFrameFileThatCannotBeMadeEndsTheRecording) {
    const std::string out = path("out");
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    capture->mFilePath = out.c_str();
    // Five frames would take nine updates, so an end at the fifth can only come from the failed
    // file.
    capture->mCaptureFrame = 5;
    main->mPause = false;
    show(2, 2, gradient);
    capture->startCapture();
    for (int i = 0; i < 4; ++i) capture->update();
    // The folder is there when the recording starts and goes just before the first write. That
    // rmdir succeeds also shows that nothing was written into it until now.
    ASSERT_EQ(rmdir(out.c_str()), 0);
    capture->update();   // the first frame's file
    EXPECT_FALSE(capture->isCapturing());
    EXPECT_FALSE(main->mPause);
    EXPECT_EQ(capture->mpLineBuffer, nullptr);
}

TEST_F(Capture, StartDuringARecordingIsIgnored) {
    capture->mCaptureFrame = 2;
    show(2, 2, gradient);
    KxPropertyList list;
    capture->createPropertyList(&list);
    // Goes through the property event, the way a user's click would arrive, instead of calling
    // startCapture().
    property(list, "Start Capture")->fireEvent();
    ASSERT_TRUE(capture->isCapturing());
    // Two frames take six updates, so after five the recording is still running, with one picture
    // already read.
    for (int i = 0; i < 5; ++i) capture->update();
    const int32_t counter = capture->mSubFrame;
    sCapture::Cell* buffer = capture->mpLineBuffer;
    property(list, "Start Capture")->fireEvent();
    // A restart would set the counter back, make a new buffer or take the next file number; all
    // three must stay as they were.
    EXPECT_EQ(capture->mSubFrame, counter);
    EXPECT_EQ(capture->mpLineBuffer, buffer);
    EXPECT_EQ(capture->mFileNumber, 0);
    runToEnd();
    EXPECT_TRUE(exists(path("capture0000-00000.bmp")));
    EXPECT_TRUE(exists(path("capture0000-00001.bmp")));
    EXPECT_FALSE(exists(path("capture0001-00000.bmp")));
}

TEST_F(Capture, PropertiesCurrentFrameAndAlpha) {
    KxPropertyList list;
    capture->createPropertyList(&list);
    struct Flag {
        const char* name;
        uint32_t flags;
    };
    for (const Flag f : {Flag{"mFilePath", 384}, Flag{"mFileName", 256}, Flag{"mTarget", 256}, Flag{"mAlpha", 384},
                         Flag{"mFps", 256}, Flag{"VideoFormat", 256}, Flag{"mCurrentFrame", 129},
                         Flag{"mCaptureFrame", 0}, Flag{"Start Capture", 0x8A}})   // events are accessor nodes
        EXPECT_EQ(property(list, f.name)->mFlags, f.flags) << f.name;
    EXPECT_STREQ(property(list, "mFilePath")->getString(), dir);

    // Four sub-frames per frame, so the current frame is the counter divided by 4: 9 / 4 gives 2.
    capture->mAntiAliasing = 4;
    capture->mCaptureFrame = 3;
    show(2, 2, gradient);
    capture->startCapture();
    KxPropertyNode* current = property(list, "mCurrentFrame");
    for (int u = 0; u < 2; ++u) capture->update();
    EXPECT_EQ(current->getU32(), 0u);
    for (int u = 0; u < 9; ++u) capture->update();   // counter 9: the third sub-frame of frame 2
    EXPECT_EQ(current->getU32(), 2u);
    // Setting frame 1 moves the counter to that frame's first sub-frame, 1 x 4 = 4.
    current->setU32(1);
    EXPECT_EQ(capture->mSubFrame, 4);
    capture->stop();

    // mAlpha switches scene attribute bit 0x800 and leaves the others.
    render->setSceneAttribute(0x3);
    property(list, "mAlpha")->setU32(1);
    EXPECT_EQ(render->mSceneAttribute, 0x803u);
    EXPECT_EQ(capture->mAlpha, 1u);
    // Any value other than 0 switches the same single bit, so 5 must not reach the attribute as a
    // number.
    property(list, "mAlpha")->setU32(5);
    EXPECT_EQ(render->mSceneAttribute, 0x803u);
    property(list, "mAlpha")->setU32(0);
    EXPECT_EQ(render->mSceneAttribute, 0x3u);
}

} // namespace
