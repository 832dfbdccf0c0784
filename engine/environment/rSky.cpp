/*
 * Reads and writes two binary resources: a sky setting of fixed fields with two texture paths, and
 * a star list stored as raw records. Loading first drops what the object holds, then checks the
 * magic and the second header word, and stores into the members only once all the bytes it needs
 * have been read. Saving writes the same fields in the same order, so a change to one side of a
 * layout must be made on the other too. The sky holds one reference on each of its textures, and
 * the catalog owns its star array through the class allocator.
 */
#include "engine/environment/rSky.h"

#include "engine/app/sResource.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxDataReader.h"
#include "engine/core/KxStream.h"
#include "engine/environment/EnvironmentFile.h"
#include "engine/render/rTexture.h"

#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(rSky, cResource)
KX_IMPLEMENT_CLASS(rStarCatalog, cResource)

namespace {

// The coefficient for which a 100 km column lets 75 percent of the light through.
float defaultRayleighCoefficient() {
    // The column is the integral of exp(-0.04 h) for h from 0 to 100: (exp(-4) - 1) / -0.04 =
    // 24.54. The result is then 0.28768 / (12.566371 * 24.54), about 0.000933.
    const float e = std::exp(-0.04f);
    const float column = (std::pow(e, 100.0f) - 1.0f) / std::log(e);
    return -std::log(0.75f) / (12.566371f * column);
}

// Copying through memcpy lets the field offsets ignore alignment; the bytes are taken in the
// machine's own order.
float f32At(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
uint32_t u32At(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
vector4 float4At(const uint8_t* p) { return {f32At(p), f32At(p + 4), f32At(p + 8), f32At(p + 12)}; }

// A missing texture is saved as an empty path, so the path field is present in the file either
// way.
const char* pathOf(const rTexture* t) { return t ? t->mPath : ""; }

} // namespace

// ---- rSky ----

rSky::rSky() : mRayleighCoefficient(defaultRayleighCoefficient()) { mAttr = 16; }

rSky::~rSky() {
    setSunTexture(nullptr);
    setMoonTexture(nullptr);
}

// Takes over the caller's reference: the old texture is released, and the new one is stored
// without an addRef.
void rSky::setSunTexture(rTexture* texture) {
    if (mpSunTexture) mpSunTexture->release();
    mpSunTexture = texture;
}

void rSky::setMoonTexture(rTexture* texture) {
    if (mpMoonTexture) mpMoonTexture->release();
    mpMoonTexture = texture;
}

// With the default coefficient and wavelengths, blue gives 0.01 / 0.000933 = 10.72, and red gives
// (650 / 475)^4 = 3.507 times that, about 37.6. Both the coefficient and the blue wavelength are
// divisors and must not be zero.
vector4 rSky::getRayleighInverse() const {
    const float blue = mWavelength.z;
    auto channel = [&](float lambda) { return 0.01f / (mRayleighCoefficient * std::pow(lambda / blue, -4.0f)); };
    return {channel(mWavelength.x), channel(mWavelength.y), channel(mWavelength.z), 0.0f};
}

bool rSky::load(KxStream* stream) {
    // The textures go before anything is checked, so a failed load leaves both null while the
    // other fields keep their old values.
    setSunTexture(nullptr);
    setMoonTexture(nullptr);
    if (!stream) return false;
    KxDataReader r(stream, 4096);
    // 116 bytes is everything before the sun path: 72 bytes up to the season angle, then 11
    // floats.
    uint8_t head[116];
    // A file that ends before its fixed fields is refused rather than read as zeros.
    if (r.read(head, sizeof head) != sizeof head) return false;
    if (u32At(head) != kMagic || u32At(head + 4) != kVersion) return false;
    char sunPath[kPathCapacity], moonPath[kPathCapacity];
    // 120 bytes lie between the two paths: four 16-byte colors, then 14 floats' worth of moon and
    // threshold values.
    uint8_t tail[120];
    if (!envfile::readPath(r, sunPath, kPathCapacity) || r.read(tail, sizeof tail) != sizeof tail ||
        !envfile::readPath(r, moonPath, kPathCapacity))
        return false;
    mSunIntensity = float4At(head + 8);
    mRayleighCoefficient = f32At(head + 24);
    mWavelength = float4At(head + 28);
    mTwilightColor = float4At(head + 44);
    mAxialTilt = f32At(head + 60);
    mReverseTime = u32At(head + 64);
    mSeasonAngle = u32At(head + 68);
    // The order of this table is the file order and must match the float list in save. Entry i
    // sits at 72 + 4 * i, so mSunDistance, the last, is at 112.
    float* const fields[] = {&mLatitude,       &mSunDiscScale,   &mPlanetRadius,    &mAtmosphereHeight,
                             &mRayleighScaleHeight, &mMieLayerHeight, &mMieScaleHeight, &mExtinctionScale,
                             &mSunDiscFactor,  &mSunDiameter,    &mSunDistance};
    for (uint32_t i = 0; i < 11; ++i) *fields[i] = f32At(head + 72 + 4 * i);
    for (uint32_t i = 0; i < 4; ++i) mStarrySkyColor[i] = float4At(tail + 16 * i);
    mStarrySkyThreshold[0] = f32At(tail + 64);
    mStarrySkyThreshold[1] = f32At(tail + 68);
    mMoonAge = f32At(tail + 72);
    mMoonInclination = f32At(tail + 76);
    mMoonNodeAngle = f32At(tail + 80);
    mMoonColor = float4At(tail + 84);
    mMoonDiscScale = f32At(tail + 100);
    mMoonDiscFactor = f32At(tail + 104);
    mMoonRadius = f32At(tail + 108);
    mMoonDistance = f32At(tail + 112);
    mMoonPhaseScale = f32At(tail + 116);
    // Plain assignment is enough here, since both pointers were cleared at the top.
    mpSunTexture = envfile::textureAt(sunPath);
    mpMoonTexture = envfile::textureAt(moonPath);
    return true;
}

bool rSky::save(KxStream* stream) {
    if (!stream) return false;
    KxDataWriter w(stream, 4096, 4096);
    w.writeU32(kMagic);
    w.writeU32(kVersion);
    envfile::writeVec4(w, mSunIntensity);
    w.writeF32(mRayleighCoefficient);
    envfile::writeVec4(w, mWavelength);
    envfile::writeVec4(w, mTwilightColor);
    w.writeF32(mAxialTilt);
    w.writeU32(mReverseTime);
    w.writeU32(mSeasonAngle);
    for (float v : {mLatitude, mSunDiscScale, mPlanetRadius, mAtmosphereHeight, mRayleighScaleHeight, mMieLayerHeight,
                    mMieScaleHeight, mExtinctionScale, mSunDiscFactor, mSunDiameter, mSunDistance})
        w.writeF32(v);
    w.writeString(pathOf(mpSunTexture));
    for (const vector4& c : mStarrySkyColor) envfile::writeVec4(w, c);
    w.writeF32(mStarrySkyThreshold[0]);
    w.writeF32(mStarrySkyThreshold[1]);
    w.writeF32(mMoonAge);
    w.writeF32(mMoonInclination);
    w.writeF32(mMoonNodeAngle);
    envfile::writeVec4(w, mMoonColor);
    for (float v : {mMoonDiscScale, mMoonDiscFactor, mMoonRadius, mMoonDistance, mMoonPhaseScale}) w.writeF32(v);
    w.writeString(pathOf(mpMoonTexture));
    // The flush comes before the failure test, so that an error on the last buffered bytes is
    // reported too.
    w.flushBuffer();
    return !w.hasWriteFailed();
}

// ---- rStarCatalog ----

rStarCatalog::rStarCatalog() { mAttr = 16; }

rStarCatalog::~rStarCatalog() { freeStars(); }

// Leaves an empty catalog, so it can run again from load or the destructor with nothing to free.
void rStarCatalog::freeStars() {
    if (mpStar)
        if (KxAllocator* a = DTI.getAllocator()) a->free(mpStar);
    mpStar = nullptr;
    mStarNum = 0;
}

bool rStarCatalog::load(KxStream* stream) {
    freeStars();
    if (!stream) return false;
    // Taken before the reader touches the stream, so that start + 12 is where the first star lies.
    const uint32_t start = stream->tell();
    KxDataReader r(stream, 4096);
    uint8_t head[12];
    if (r.read(head, sizeof head) != sizeof head) return false;
    if (u32At(head) != kMagic || u32At(head + 4) != 0) return false;
    const uint32_t count = u32At(head + 8);
    // A catalog without stars is valid and keeps the null array left by freeStars.
    if (!count) return true;
    // The count must fit the bytes that follow and one allocation.
    const uint64_t bytes = uint64_t(count) * sizeof(Star);
    // The largest count that passes is 0x0FFFFFFF, which gives exactly 0xFFFFFFF0 bytes, so the
    // later casts to 32 bits lose nothing.
    if (bytes > 0xFFFFFFF0u) return false;
    const uint32_t size = stream->getSize();
    // A stream size of 0 skips this test; the length check on the read below then catches a short
    // file.
    if (size && (size < start + 12 || bytes > uint64_t(size - start - 12))) return false;
    KxAllocator* a = DTI.getAllocator();
    auto* stars = a ? static_cast<Star*>(a->alloc(size_t(bytes), 16)) : nullptr;
    if (!stars) return false;
    // The members are set only after a full read, so a short one gives the block back and leaves
    // the catalog empty.
    if (r.read(stars, uint32_t(bytes)) != uint32_t(bytes)) {
        a->free(stars);
        return false;
    }
    mpStar = stars;
    mStarNum = count;
    return true;
}

bool rStarCatalog::save(KxStream* stream) {
    if (!stream) return false;
    KxDataWriter w(stream, 4096, 4096);
    w.writeU32(kMagic);
    // The second word must be 0, as load refuses any other value.
    w.writeU32(0);
    w.writeU32(mStarNum);
    if (mStarNum) w.write(mpStar, mStarNum * uint32_t(sizeof(Star)));
    w.flushBuffer();
    return !w.hasWriteFailed();
}
