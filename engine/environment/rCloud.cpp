/*
 * Reads and writes a cloud description whose fields sit at fixed byte offsets, followed by a
 * texture path. Loading pulls the fixed block and the path into local buffers, decodes them into
 * the members by offset, then asks for the texture. Saving writes the same fields in the same
 * order, so the two must change together. The object holds one reference to its texture, which
 * setTexture and the destructor give back.
 */
#include "engine/environment/rCloud.h"

#include "engine/core/KxDataReader.h"
#include "engine/environment/EnvironmentFile.h"
#include "engine/core/KxStream.h"
#include "engine/render/rTexture.h"

#include <cstring>

KX_IMPLEMENT_CLASS(rCloud, cResource)

namespace {

template <class T>
T cloudAt(const uint8_t* p) {
    // Copied rather than cast because some fields sit at offsets that are not multiples of their
    // size, such as the floats from byte 1150.
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
// Vectors take 16 bytes in the file, but the fourth float is dropped and w becomes 0.
vector3 cloudVecAt(const uint8_t* p) { return {cloudAt<float>(p), cloudAt<float>(p + 4), cloudAt<float>(p + 8), 0.0f}; }

} // namespace

rCloud::rCloud() {
    mAttr = 16;
    reset();
}

rCloud::~rCloud() { setTexture(nullptr); }

// Takes over the caller's reference without adding one. The old texture is released first, so
// passing the held texture again needs a reference of its own.
void rCloud::setTexture(rTexture* texture) {
    if (mpTexture) mpTexture->release();
    mpTexture = texture;
}

void rCloud::reset() {
    mSeed = -1;
    mFrameRate30 = mElementNum = mRotate = mMirror = 0;
    for (uint32_t i = 0; i < kMaxElements; ++i) {
        mElementPos[i] = mElementVelocity[i] = mElementAngle[i] = {0.0f, 0.0f, 0.0f, 0.0f};
        mElementSize[i] = 0.0f;
        mElementStart[i] = 0;
        for (uint16_t& v : mElementRect[i]) v = 0;
        mElementOrder[i] = 0;
        mElementScale[i] = 1.0f;
    }
    mPosJitter = mVelocityJitter = mSizeJitter = 0.0f;
    mStartJitter = 0;
    mReserved[0] = mReserved[1] = mReserved[2] = 0.0f;
    mFadeRate = 1.0f;
    mReservedFloat = 1.0f;
    mGrowRate = 1.0f;
    mLifeTime = 7200;
    mLightRange0 = 10000.0f;
    mLightRange1 = -10000.0f;
    mSunWeight0 = 0.25f;
    mSunWeight1 = 0.125f;
    mSunWeight2 = 0.0625f;
    mColor0 = {255, 255, 255, 255};
    mColor1 = {128, 128, 128, 255};
    mpTexture = nullptr;
}

// The old texture goes even when the load fails; the other fields are untouched by a refused file,
// because they are assigned after the last read.
bool rCloud::load(KxStream* stream) {
    setTexture(nullptr);
    if (!stream) return false;
    KxDataReader r(stream, 4096);
    uint8_t h[kFixedSize];
    // A file that ends before its fields and the path's zero byte is
    // refused rather than read as zeros.
    if (r.read(h, 8) != 8 || cloudAt<uint32_t>(h) != kMagic || cloudAt<uint32_t>(h + 4) != kVersion) return false;
    char path[kPathCapacity];
    if (r.read(h + 8, kFixedSize - 8) != kFixedSize - 8 || !envfile::readPath(r, path, kPathCapacity)) return false;
    mSeed = cloudAt<int16_t>(h + 8);
    mFrameRate30 = h[10];
    mElementNum = h[11] < kMaxElements ? h[11] : uint8_t(kMaxElements);   // the tables hold 16
    mRotate = h[12];
    mMirror = h[13];
    // The tables are stored in full whatever the count says. Each starts where the one before
    // ends: positions at 16 take 16 * 16 bytes, so velocities begin at 272.
    for (uint32_t i = 0; i < kMaxElements; ++i) {
        mElementPos[i] = cloudVecAt(h + 16 + 16 * i);
        mElementVelocity[i] = cloudVecAt(h + 272 + 16 * i);
        mElementSize[i] = cloudAt<float>(h + 528 + 4 * i);
        mElementStart[i] = cloudAt<uint16_t>(h + 592 + 2 * i);
        for (uint32_t k = 0; k < 4; ++k) mElementRect[i][k] = cloudAt<uint16_t>(h + 624 + 8 * i + 2 * k);
        mElementAngle[i] = cloudVecAt(h + 752 + 16 * i);
        mElementOrder[i] = cloudAt<uint32_t>(h + 1008 + 4 * i);
        mElementScale[i] = cloudAt<float>(h + 1072 + 4 * i);
    }
    mPosJitter = cloudAt<float>(h + 1136);
    mVelocityJitter = cloudAt<float>(h + 1140);
    mSizeJitter = cloudAt<float>(h + 1144);
    mStartJitter = cloudAt<uint16_t>(h + 1148);
    for (uint32_t k = 0; k < 3; ++k) mReserved[k] = cloudAt<float>(h + 1150 + 4 * k);
    mFadeRate = cloudAt<float>(h + 1162);
    mReservedFloat = cloudAt<float>(h + 1166);
    mGrowRate = cloudAt<float>(h + 1170);
    mLifeTime = cloudAt<uint32_t>(h + 1174);
    mLightRange0 = cloudAt<float>(h + 1178);
    mLightRange1 = cloudAt<float>(h + 1182);
    mSunWeight0 = cloudAt<float>(h + 1186);
    mSunWeight1 = cloudAt<float>(h + 1190);
    mSunWeight2 = cloudAt<float>(h + 1194);
    std::memcpy(&mColor0, h + 1198, 4);
    std::memcpy(&mColor1, h + 1202, 4);
    mpTexture = envfile::textureAt(path);
    return true;
}

bool rCloud::save(KxStream* stream) {
    if (!stream) return false;
    KxDataWriter w(stream, 4096, 4096);
    w.writeU32(kMagic);
    w.writeU32(kVersion);
    w.writeS16(mSeed);
    w.writeU8(mFrameRate30);
    w.writeU8(mElementNum);
    w.writeU8(mRotate);
    w.writeU8(mMirror);
    // Two filler bytes bring the 14 written so far to 16, where load expects the first table.
    w.writeU16(0);
    for (const vector3& v : mElementPos) envfile::writeVec4(w, v);
    for (const vector3& v : mElementVelocity) envfile::writeVec4(w, v);
    for (float v : mElementSize) w.writeF32(v);
    for (uint16_t v : mElementStart) w.writeU16(v);
    for (const auto& rc : mElementRect)
        for (uint16_t v : rc) w.writeU16(v);
    for (const vector3& v : mElementAngle) envfile::writeVec4(w, v);
    for (uint32_t v : mElementOrder) w.writeU32(v);
    for (float v : mElementScale) w.writeF32(v);
    w.writeF32(mPosJitter);
    w.writeF32(mVelocityJitter);
    w.writeF32(mSizeJitter);
    w.writeU16(mStartJitter);
    for (float v : mReserved) w.writeF32(v);
    for (float v : {mFadeRate, mReservedFloat, mGrowRate}) w.writeF32(v);
    w.writeU32(mLifeTime);
    for (float v : {mLightRange0, mLightRange1, mSunWeight0, mSunWeight1, mSunWeight2}) w.writeF32(v);
    // Written in the order r, g, b, a, while load copies four bytes at once, so the members of
    // color must lie in that order.
    for (const color& c : {mColor0, mColor1}) w.writeU8(c.r), w.writeU8(c.g), w.writeU8(c.b), w.writeU8(c.a);
    w.writeString(mpTexture ? mpTexture->mPath : "");
    // Flushed before the test, so a failure while writing the buffered tail is reported too.
    w.flushBuffer();
    return !w.hasWriteFailed();
}
