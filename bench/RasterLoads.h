// The loads bench_raster draws on the device and on the reference
// renderer, also drawn by the device's tests of worker counts.
#pragma once
#include <cstdint>
#include <random>
#include <vector>

namespace rasterref {

constexpr uint32_t kWidth = 1920, kHeight = 1080, kTexture = 512;
constexpr uint32_t kSmallQuads = 20000, kSmallSide = 24;
constexpr uint32_t kFrameSmall = 120, kFrameSide = 50;

struct Corner {
    float x, y;
};
struct ClearBand {
    int x, y, w, h;
};

// The texture's texels.
inline std::vector<uint32_t> textureTexels() {
    std::vector<uint32_t> texels(kTexture * kTexture);
    std::mt19937 rng(1);
    for (uint32_t& t : texels) t = rng();
    return texels;
}

// The small quads' top-left pixels.
inline std::vector<Corner> smallQuadCorners() {
    std::vector<Corner> v;
    std::mt19937 rng(3);
    for (uint32_t i = 0; i < kSmallQuads; ++i) {
        const float x = float(rng() % (kWidth - kSmallSide)), y = float(rng() % (kHeight - kSmallSide));
        v.push_back({x, y});
    }
    return v;
}

// The frame-like load's small quads.
inline std::vector<Corner> frameQuadCorners() {
    std::vector<Corner> v;
    std::mt19937 rng(5);
    for (uint32_t i = 0; i < kFrameSmall; ++i)
        v.push_back({float(rng() % (kWidth - kFrameSide)), float(rng() % (kHeight - kFrameSide))});
    return v;
}

// Its ten clears, each a third of the screen wide, 1080 rows high, of about
// 8 Mpx together: 10 x 640 x 1080 = 6.9 Mpx plus two of them whole (2 x 2.07).
inline std::vector<ClearBand> frameClears() {
    std::vector<ClearBand> v;
    for (int i = 0; i < 10; ++i) {
        if (i == 0 || i == 5) v.push_back({0, 0, int(kWidth), int(kHeight)});
        else v.push_back({(i % 3) * 640, 0, 640, int(kHeight)});
    }
    return v;
}

} // namespace rasterref
