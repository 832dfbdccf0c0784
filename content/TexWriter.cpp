/*
 * Packs a texture into one byte vector: a bit-packed header, optional cube coefficients, a table
 * of absolute offsets, then the texels of each image and level. TexWriter gathers the description
 * and the given levels, and nothing is laid out until build(), which takes sizes from levelBytes()
 * and so from pitchOf(). The texture functions below share one route: a writer of kind 2 with a
 * single stored level, pixels filled as B, G, R, A bytes, then setLevel() and build(). Their
 * shapes are sampled at texel centres (the + 0.5), which keeps them symmetric about the middle.
 */
#include "content/TexWriter.h"

#include "content/ByteWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace content {

namespace {

// Bits per texel of the engine formats that are not block formats; every
// other code counts 32 (codes 10 and 38 count their device formats' 16 and 64).
uint32_t bitsOf(uint32_t format) {
    switch (format) {
    case 1: return 128;
    case 2: case 3: case 4: case 5: case 38: return 64;
    case 10: case 16: case 17: case 28: case 29: return 16;
    case 18: case 44: return 8;
    default: return 32;
    }
}

// The codes listed here take 8 bytes per 4 x 4 block, those of dxt5() take 16. A block code
// missing from both lists would be sized per texel by bitsOf().
bool dxt1(uint32_t f) { return f == 19 || f == 20 || f == 25 || f == 26 || f == 30 || f == 41; }
bool dxt5(uint32_t f) {
    return (f >= 21 && f <= 24) || f == 27 || (f >= 31 && f <= 33) || (f >= 35 && f <= 37) || f == 42 || f == 43 ||
           f == 47;
}

using bytes::put32;

} // namespace

// Kind 6 carries six images, every other kind one. The image count scales both the offset table
// and the data, so it is settled here once.
TexWriter::TexWriter(uint32_t kind, uint32_t format, uint32_t width, uint32_t height, uint32_t depth)
    : mKind(kind), mFormat(format), mWidth(width), mHeight(height), mDepth(depth), mImages(kind == 6 ? 6 : 1) {}

void TexWriter::setCubeCoefficients(const float (&c)[27]) { std::memcpy(mCoefficients, c, sizeof c); }

// Nothing is checked or replaced here: an image or level outside the stored range is kept but not
// written, and of two entries for the same level build() takes the later.
void TexWriter::setLevel(uint32_t image, uint32_t level, std::vector<uint8_t> bytes) {
    mGiven.push_back({image, level, std::move(bytes)});
}

// A nonzero mLevels wins. Otherwise the full chain down to 1 is counted from the largest side,
// with depth counting for volumes alone: 64 x 16 gives 7 levels, 5 x 5 gives 3 (5, 2, 1).
uint32_t TexWriter::storedLevels() const {
    if (mLevels) return mLevels;
    uint32_t m = std::max(mWidth, std::max(mHeight, mKind == 3 ? mDepth : 1u)), n = 1;
    while (m > 1) {
        m >>= 1;
        ++n;
    }
    return n;
}

// Block formats count rows of blocks, the others rows of texels with the pitch rounded up to 4
// bytes. An 8-byte block format 10 texels wide has (10 + 3) / 4 = 3 blocks, a pitch of 24; an
// 8-bit format 5 texels wide has a pitch of 8. Sides are held at 1 or more, since the shift
// reaches 0 on the short side of a long chain.
void TexWriter::pitchOf(uint32_t format, uint32_t width, uint32_t height, uint32_t level, uint32_t* pitch,
                        uint32_t* rows) {
    const uint32_t w = std::max(1u, width >> level), h = std::max(1u, height >> level);
    if (dxt1(format) || dxt5(format)) {
        *pitch = std::max(1u, (w + 3) / 4) * (dxt1(format) ? 8 : 16);
        *rows = std::max(1u, (h + 3) / 4);
    } else {
        *pitch = (w * bitsOf(format) / 8 + 3) / 4 * 4;
        *rows = h;
    }
}

uint32_t TexWriter::levelBytes(uint32_t level) const {
    uint32_t pitch, rows;
    pitchOf(mFormat, mWidth, mHeight, level, &pitch, &rows);
    // A volume halves its depth with each level too: 16 x 16 x 16 at 32 bits is 64 * 16 * 16 =
    // 16384 bytes at level 0 and 32 * 8 * 8 = 2048 at level 1.
    const uint32_t slices = mKind == 3 ? std::max(1u, mDepth >> level) : 1;
    return pitch * rows * slices;
}

// Filler that depends on image, level and position, so a misplaced level shows up in the data.
// Offset * 7 alone repeats every 256 bytes; the offset >> 8 term shifts each such run by 3. Image
// 1, level 2, offset 300 gives 2163, stored as 115.
uint8_t TexWriter::patternByte(uint32_t image, uint32_t level, uint32_t offset) {
    return uint8_t(image * 37 + level * 11 + offset * 7 + (offset >> 8) * 3 + 1);
}

std::vector<uint8_t> TexWriter::build() const {
    const uint32_t n = storedLevels();
    std::vector<uint8_t> out;
    put32(out, kMagic);
    put32(out, (mVersion & 0xFFFF) | (mShift & 0xF) << 24 | (mKind & 0xF) << 28);
    // Levels take bits 0-5, width 6-18 and height 19-31, so a side above 8191 loses its high bits.
    // One level of 64 x 32 packs to 0x1001001.
    put32(out, (n & 0x3F) | (mWidth & 0x1FFF) << 6 | (mHeight & 0x1FFF) << 19);
    put32(out, (mImages & 0xFF) | (mFormat & 0xFF) << 8 | ((mKind == 3 ? mDepth : 0) & 0x1FFF) << 16);
    if (mKind == 6)
        for (float f : mCoefficients) {
            uint32_t v;
            std::memcpy(&v, &f, 4);
            put32(out, v);
        }
    // The first offset lies just past the table itself. A 4 x 4 texture of 32 bits with one level
    // has 16 header bytes and 4 table bytes, so its data starts at 20 and the file ends at 84.
    // Kind 6 adds 108 bytes of coefficients before the table.
    uint32_t offset = uint32_t(out.size()) + 4 * mImages * n;
    for (uint32_t i = 0; i < mImages; ++i)
        for (uint32_t l = 0; l < n; ++l) {
            put32(out, offset);
            offset += levelBytes(l);
        }
    // Must walk images and levels in the same order as the offset loop, or the table would point
    // at the wrong data.
    for (uint32_t i = 0; i < mImages; ++i)
        for (uint32_t l = 0; l < n; ++l) {
            const uint32_t bytes = levelBytes(l);
            const Given* given = nullptr;
            for (const Given& g : mGiven)
                if (g.image == i && g.level == l) given = &g;
            // Writes exactly the size the table counted on: a short given level is padded with
            // zeros, a long one cut, and a level not given gets the pattern.
            for (uint32_t k = 0; k < bytes; ++k)
                out.push_back(given ? (k < given->bytes.size() ? given->bytes[k] : 0) : patternByte(i, l, k));
        }
    return out;
}

// Folders are not created: a path that cannot be opened leaves the stream failed, the write does
// nothing and the result is false.
bool TexWriter::write(const std::string& posixPath) const {
    const std::vector<uint8_t> bytes = build();
    std::ofstream f(posixPath, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(f);
}

// Alpha falls with the squared distance and reaches 0 at radius size / 2; the max keeps the
// corners from going negative. At size 4, texel (1, 1) has 1 - 0.5 / 4 = 0.875, stored as 223, and
// texel (0, 0) has 0.
void softDotTexel(uint32_t x, uint32_t y, uint32_t size, uint32_t rgb, uint8_t* out) {
    const double r = double(size) / 2.0, dx = double(x) + 0.5 - r, dy = double(y) + 0.5 - r;
    const double a = std::max(0.0, 1.0 - (dx * dx + dy * dy) / (r * r));
    out[0] = uint8_t(rgb & 0xFF);
    out[1] = uint8_t((rgb >> 8) & 0xFF);
    out[2] = uint8_t((rgb >> 16) & 0xFF);
    out[3] = uint8_t(std::lround(255.0 * a));
}

void scorchTexel(uint32_t x, uint32_t y, uint32_t size, uint8_t* out) {
    const double r = double(size) / 2.0, dx = double(x) + 0.5 - r, dy = double(y) + 0.5 - r;
    // The rim swings between 0.7 r and r five times around the circle, giving a ragged outline
    // that still stays inside the texture.
    const double rim = r * (0.85 + 0.15 * std::cos(5.0 * std::atan2(dy, dx)));
    const double t = std::sqrt(dx * dx + dy * dy) / rim, c = std::min(t, 1.0);
    out[0] = uint8_t(std::lround(8.0 + 24.0 * c));
    out[1] = uint8_t(std::lround(12.0 + 44.0 * c));
    out[2] = uint8_t(std::lround(16.0 + 64.0 * c));
    out[3] = uint8_t(std::lround(255.0 * std::max(0.0, 1.0 - t * t * t)));
}

std::vector<uint8_t> scorchTexture(uint32_t size) {
    TexWriter w(2, kEffectArgbFormat, size, size);
    w.setStoredLevels(1);
    std::vector<uint8_t> pixels(size_t(size) * size * 4);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) scorchTexel(x, y, size, &pixels[(size_t(y) * size + x) * 4]);
    w.setLevel(0, 0, std::move(pixels));
    return w.build();
}

std::vector<uint8_t> softDotTexture(uint32_t size) {
    TexWriter w(2, kEffectArgbFormat, size, size);
    w.setStoredLevels(1);
    std::vector<uint8_t> pixels(size_t(size) * size * 4);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) softDotTexel(x, y, size, 0xFFFFFF, &pixels[(size_t(y) * size + x) * 4]);
    w.setLevel(0, 0, std::move(pixels));
    return w.build();
}

std::vector<uint8_t> ringBandTexture(uint32_t width, uint32_t height) {
    TexWriter w(2, kEffectArgbFormat, width, height);
    w.setStoredLevels(1);
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const double u = (double(x) + 0.5) / double(width);
            uint8_t* t = &pixels[(size_t(y) * width + x) * 4];
            t[0] = t[1] = t[2] = 0xFF;
            // A tent across the width, the same in every row: at width 4 the alphas are 64, 191,
            // 191, 64.
            t[3] = uint8_t(std::lround(255.0 * (1.0 - std::fabs(2.0 * u - 1.0))));
        }
    w.setLevel(0, 0, std::move(pixels));
    return w.build();
}

std::vector<uint8_t> tiledSphereTexture(uint32_t size) {
    TexWriter w(2, kEffectArgbFormat, size, size);
    w.setStoredLevels(1);
    std::vector<uint8_t> pixels(size_t(size) * size * 4);
    // Size 1 would give a half of 0 and a division by zero below.
    const uint32_t half = size / 2 ? size / 2 : 1;
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const uint8_t v = ((x / half) + (y / half)) % 2 ? 0x80 : 0xFF;
            uint8_t* t = &pixels[(size_t(y) * size + x) * 4];
            t[0] = t[1] = t[2] = v;
            t[3] = 0xFF;
        }
    w.setLevel(0, 0, std::move(pixels));
    return w.build();
}

std::vector<uint8_t> cellSheetTexture(uint32_t cell) {
    const uint32_t width = cell * kCellSheetColumns, height = cell * kCellSheetRows;
    TexWriter w(2, kEffectArgbFormat, width, height);
    w.setStoredLevels(1);
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            softDotTexel(x % cell, y % cell, cell, kCellSheetTints[(y / cell) * kCellSheetColumns + x / cell],
                         &pixels[(size_t(y) * width + x) * 4]);
    w.setLevel(0, 0, std::move(pixels));
    return w.build();
}

std::vector<uint8_t> beamTexture() {
    const uint32_t w = kBeamTextureWidth, h = kBeamTextureHeight;
    TexWriter t(2, kEffectArgbFormat, w, h);
    t.setStoredLevels(1);
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Bright at the middle, falling off to nothing at the sides.
            const double d = (double(x) + 0.5 - w / 2.0) / (w / 2.0);
            uint8_t* o = &pixels[(size_t(y) * w + x) * 4];
            o[0] = o[1] = o[2] = 0xFF;
            // The Gaussian alone would still leave about 5 of 255 at the sides; the 1 - d * d
            // factor brings it to 0 there.
            o[3] = uint8_t(std::lround(255.0 * std::exp(-4.0 * d * d) * (1.0 - d * d)));
        }
    t.setLevel(0, 0, std::move(pixels));
    return t.build();
}

uint8_t flareSheetAlpha(uint32_t k, uint32_t x, uint32_t y, uint32_t cell) {
    const double r = cell / 2.0, dx = (x + 0.5 - r) / r, dy = (y + 0.5 - r) / r;
    const double d = std::sqrt(dx * dx + dy * dy);
    double a = 0.0;
    // A band that is 1 at the centre distance and 0 at half to either side. With ring(0.72, 0.22),
    // d = 0.83 is half way out and gives 1 - 0.25 = 0.75.
    auto ring = [&](double centre, double half) {
        const double off = std::fabs(d - centre) / half;
        return off < 1.0 ? 1.0 - off * off : 0.0;
    };
    switch (k) {
    case 0: a = d < 1.0 ? (1.0 - d) * (1.0 - d) : 0.0; break;
    case 1: a = ring(0.72, 0.22); break;
    case 2: a = ring(0.85, 0.08); break;
    default: {
        // Distance to the hexagon's edge: the largest of the three side normals.
        const double ax = std::fabs(dx), ay = std::fabs(dy);
        const double h = std::max(ay, ax * 0.8660254 + ay * 0.5);
        // Full inside 0.8, then a linear fade to 0 at 0.95 so the edge is not jagged; the 0.6
        // below caps this shape at 153 of 255.
        a = h < 0.8 ? 1.0 : h < 0.95 ? (0.95 - h) / 0.15 : 0.0;
        a *= 0.6;
        break;
    }
    }
    return uint8_t(std::lround(std::clamp(a, 0.0, 1.0) * 255.0));
}

std::vector<uint8_t> flareSheetTexture(uint32_t cell) {
    const uint32_t width = cell * kFlareSheetCells, height = cell;
    TexWriter w(2, kEffectArgbFormat, width, height);
    w.setStoredLevels(1);
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* t = &pixels[(size_t(y) * width + x) * 4];
            t[0] = t[1] = t[2] = 255;
            t[3] = flareSheetAlpha(x / cell, x % cell, y, cell);
        }
    w.setLevel(0, 0, std::move(pixels));
    return w.build();
}

} // namespace content
