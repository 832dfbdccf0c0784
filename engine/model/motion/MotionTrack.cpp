#include "engine/model/motion/MotionTrack.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kHalfPiF = 1.57079632679489661923f;

template <class T> T readAt(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// libm on the float widened to double, rounded back.
float dsin(float v) { return float(std::sin(double(v))); }
float dcos(float v) { return float(std::cos(double(v))); }
float dacos(float v) { return float(std::acos(double(v))); }

quaternion normalised(const quaternion& q) {
    const float len = floatSqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (len < kNormaliseEpsilon) return q;
    return {q.x / len, q.y / len, q.z / len, q.w / len};
}

float dot4(const quaternion& a, const quaternion& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

vector3 lerp(const vector3& a, const vector3& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
}

quaternion nlerp(const quaternion& a, quaternion b, float t) {
    if (dot4(a, b) < 0.0f) b = {-b.x, -b.y, -b.z, -b.w};
    const float u = 1.0f - t;
    return normalised({a.x * u + b.x * t, a.y * u + b.y * t, a.z * u + b.z * t, a.w * u + b.w * t});
}

// Not normalised: the caller does that.
quaternion slerp(const quaternion& a, const quaternion& b, float f) {
    float d = dot4(a, b);
    float sign = 1.0f;
    if (d < 0.0f) {
        d = -d;
        sign = -1.0f;
    }
    float wa = 1.0f - f, wb = f;
    if (d < 0.9999999f) {
        const float theta = dacos(d);
        const float s = dsin(theta);
        wa = dsin((1.0f - f) * theta) / s;
        wb = dsin(f * theta) / s;
    }
    wa *= sign;
    return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
}

vector3 referenceVector(const MotionTrack& t) { return {t.mReference[0], t.mReference[1], t.mReference[2], 0.0f}; }

quaternion referenceQuat(const MotionTrack& t) {
    const float x = t.mReference[0], y = t.mReference[1], z = t.mReference[2];
    if (t.mCodec == MotionTrack::CODEC_FRAME_QUAT3) {
        const float r = 1.0f - x * x - y * y - z * z;
        return {x, y, z, floatSqrt(r > 0.0f ? r : 0.0f)};
    }
    return {x, y, z, t.mReference[3]};
}

float quantised(int32_t field, const float* bounds, int c, float steps) {
    if (!bounds) return 0.0f;
    return float(field - 8) * bounds[c] / steps + bounds[4 + c];
}

// Where a keyed track's walk ended.
struct KeyedSpot {
    enum How { EXACT, BETWEEN, TAIL } how;
    enum Exact { FORWARD_HIT, LAST_WHOLE, BACK_FIRST, BACK_HIT } exact;
    const uint8_t* a;   // the key
    float t;            // toward the next key, or toward the reference (TAIL)
};

KeyedSpot walkKeys(KeyCursor& c, float x) {
    const uint8_t codec = c.mpTrack->mCodec;
    const uint32_t size = motionKeySize(codec);
    const uint8_t* first = c.mpKeys;
    const uint8_t* key = c.mpKey ? c.mpKey : first;
    float pos = c.mPos;
    KeyedSpot r{KeyedSpot::EXACT, KeyedSpot::FORWARD_HIT, nullptr, 0.0f};
    if (x < pos && pos - x > x) {
        key = first;
        pos = 0.0f;
    }
    if (x >= pos) {
        for (;;) {
            const uint32_t len = motionKeyLength(codec, key);
            if (len == 0) break;
            if (x < pos + float(len)) {
                const float t = (x - pos) / float(len);
                r = t == 0.0f ? KeyedSpot{KeyedSpot::EXACT, KeyedSpot::FORWARD_HIT, key, 0.0f}
                              : KeyedSpot{KeyedSpot::BETWEEN, KeyedSpot::FORWARD_HIT, key, t};
                c.mpKey = key;
                c.mPos = pos;
                return r;
            }
            pos += float(len);
            key += size;
        }
        const float f = x - std::trunc(x);
        r = f == 0.0f ? KeyedSpot{KeyedSpot::EXACT, KeyedSpot::LAST_WHOLE, key, 0.0f}
                      : KeyedSpot{KeyedSpot::TAIL, KeyedSpot::LAST_WHOLE, key, f};
    } else {
        for (;;) {
            if (key == first) {
                r = {KeyedSpot::EXACT, KeyedSpot::BACK_FIRST, key, 0.0f};
                c.mpKey = key;
                c.mPos = pos;
                return r;
            }
            key -= size;
            pos -= float(motionKeyLength(codec, key));
            if (x >= pos) break;
        }
        const float t = (x - pos) / float(motionKeyLength(codec, key));
        r = t == 0.0f ? KeyedSpot{KeyedSpot::EXACT, KeyedSpot::BACK_HIT, key, 0.0f}
                      : KeyedSpot{KeyedSpot::BETWEEN, KeyedSpot::BACK_HIT, key, t};
    }
    c.mpKey = key;
    c.mPos = pos;
    return r;
}

// Per-frame entry i, or none past the entries the track holds.
const uint8_t* frameEntry(const KeyCursor& c, uint64_t i) {
    if (i >= c.mEntryNum) return nullptr;
    return c.mpKeys + i * motionKeySize(c.mpTrack->mCodec);
}

// Splits a per-frame sample at x into entry i and fraction f; false when x
// lies at or past the entries (the reference value answers).
bool frameSplit(const KeyCursor& c, float x, uint64_t& i, float& f) {
    if (!(x >= 0.0f)) x = 0.0f;
    if (double(x) >= double(c.mEntryNum)) return false;
    const float whole = std::trunc(x);
    i = uint64_t(whole);
    f = x - whole;
    return true;
}

} // namespace

uint32_t motionKeySize(uint8_t codec) {
    switch (codec) {
    case MotionTrack::CODEC_VECTOR_F32: return 16;
    case MotionTrack::CODEC_VECTOR_U16: return 8;
    case MotionTrack::CODEC_VECTOR_U8: return 4;
    case MotionTrack::CODEC_QUAT_S14: return 8;
    case MotionTrack::CODEC_QUAT_U7: return 4;
    case MotionTrack::CODEC_FRAME_VECTOR: return 12;
    case MotionTrack::CODEC_FRAME_QUAT3: return 12;
    case MotionTrack::CODEC_FRAME_QUAT_POLAR: return 4;
    default: return 0;
    }
}

uint32_t motionKeyLength(uint8_t codec, const uint8_t* key) {
    switch (codec) {
    case MotionTrack::CODEC_VECTOR_F32: return readAt<uint32_t>(key + 12);
    case MotionTrack::CODEC_VECTOR_U16: return readAt<uint16_t>(key + 6);
    case MotionTrack::CODEC_VECTOR_U8: return key[3];
    case MotionTrack::CODEC_QUAT_S14: return uint32_t(readAt<uint64_t>(key) >> 56);
    case MotionTrack::CODEC_QUAT_U7: return readAt<uint32_t>(key) >> 28;
    default: return 0;
    }
}

vector3 decodeVectorKey(uint8_t codec, const uint8_t* key, const float* bounds) {
    switch (codec) {
    case MotionTrack::CODEC_VECTOR_F32:
    case MotionTrack::CODEC_FRAME_VECTOR:
        return {readAt<float>(key), readAt<float>(key + 4), readAt<float>(key + 8), 0.0f};
    case MotionTrack::CODEC_VECTOR_U16:
        return {quantised(readAt<uint16_t>(key), bounds, 0, 65520.0f),
                quantised(readAt<uint16_t>(key + 2), bounds, 1, 65520.0f),
                quantised(readAt<uint16_t>(key + 4), bounds, 2, 65520.0f), 0.0f};
    case MotionTrack::CODEC_VECTOR_U8:
        return {quantised(key[0], bounds, 0, 240.0f), quantised(key[1], bounds, 1, 240.0f),
                quantised(key[2], bounds, 2, 240.0f), 0.0f};
    default: return {0.0f, 0.0f, 0.0f, 0.0f};
    }
}

quaternion decodeQuatKey(uint8_t codec, const uint8_t* key, const float* bounds) {
    switch (codec) {
    case MotionTrack::CODEC_QUAT_S14: {
        const uint64_t v = readAt<uint64_t>(key);
        auto field = [v](int shift) {
            const int32_t f = int32_t((v >> shift) & 0x3FFF);
            return float((f ^ 0x2000) - 0x2000) / 4096.0f;
        };
        return {field(42), field(28), field(14), field(0)};
    }
    case MotionTrack::CODEC_QUAT_U7: {
        const uint32_t v = readAt<uint32_t>(key);
        auto field = [v](int shift) { return int32_t((v >> shift) & 0x7F); };
        return {quantised(field(21), bounds, 0, 112.0f), quantised(field(14), bounds, 1, 112.0f),
                quantised(field(7), bounds, 2, 112.0f), quantised(field(0), bounds, 3, 112.0f)};
    }
    case MotionTrack::CODEC_FRAME_QUAT3: {
        const float x = readAt<float>(key), y = readAt<float>(key + 4), z = readAt<float>(key + 8);
        const float r = 1.0f - x * x - y * y - z * z;
        return {x, y, z, floatSqrt(r > 0.0f ? r : 0.0f)};
    }
    case MotionTrack::CODEC_FRAME_QUAT_POLAR: {
        const uint32_t v = readAt<uint32_t>(key);
        const float a = float(v & 0x1FF) * kHalfPiF / 511.0f;
        const float b = float((v >> 9) & 0x1FF) * kHalfPiF / 511.0f;
        const float n = float((v >> 18) & 0x7FF) / 2047.0f;
        const float w = 1.0f - n * n;
        const float g2 = 1.0f - w * w;
        const float g = floatSqrt(g2 > 0.0f ? g2 : 0.0f);
        const float cb = dcos(b);
        quaternion q{dsin(a) * cb * g, dsin(b) * g, dcos(a) * cb * g, w};
        if (v & (1u << 29)) q.x = -q.x;
        if (v & (1u << 30)) q.y = -q.y;
        if (v & (1u << 31)) q.z = -q.z;
        return normalised(q);
    }
    default: return {0.0f, 0.0f, 0.0f, 0.0f};
    }
}

bool validateMotionTrack(const MotionTrack& track, const void* block, uint32_t blockSize, uint32_t frameNum) {
    if (!track.hasKeyData()) return true;
    const uint32_t size = motionKeySize(track.mCodec);
    if (track.mKeyOffset == 0) return false;
    if (track.mBoundsOffset != 0 && uint64_t(track.mBoundsOffset) + kMotionBoundsSize > blockSize) return false;
    if (track.usesBounds() && track.mBoundsOffset % 4 != 0) return false;
    if (track.isPerFrame()) return uint64_t(track.mKeyOffset) + uint64_t(frameNum) * size <= blockSize;
    // Keyed: every key up to and including the zero-length one inside.
    const auto* base = static_cast<const uint8_t*>(block);
    for (uint64_t at = track.mKeyOffset;; at += size) {
        if (at + size > blockSize) return false;
        if (motionKeyLength(track.mCodec, base + at) == 0) return true;
    }
}

void KeyCursor::bind(const MotionTrack* track, const void* block, uint32_t entryNum) {
    *this = KeyCursor{};
    if (!track) return;
    mpTrack = track;
    mWeight = track->mWeight;
    const auto* base = static_cast<const uint8_t*>(block);
    if (track->hasKeyData() && base) {
        mpKeys = base + track->mKeyOffset;
        mpKey = mpKeys;
        if (track->usesBounds() && track->mBoundsOffset)
            mpBounds = reinterpret_cast<const float*>(base + track->mBoundsOffset);
        mEntryNum = track->isPerFrame() ? entryNum : 0;
    }
}

vector3 sampleVectorTrack(KeyCursor& c, float x, float lastFrame, const vector3& def) {
    if (!c.mpTrack) return {def.x, def.y, def.z, 0.0f};
    const MotionTrack& t = *c.mpTrack;
    switch (t.mCodec) {
    case MotionTrack::CODEC_CONST_VECTOR: return referenceVector(t);
    case MotionTrack::CODEC_VECTOR_F32:
    case MotionTrack::CODEC_VECTOR_U16:
    case MotionTrack::CODEC_VECTOR_U8: {
        if (!c.mpKeys) return {0.0f, 0.0f, 0.0f, 0.0f};
        const uint32_t size = motionKeySize(t.mCodec);
        const KeyedSpot s = walkKeys(c, x);
        const vector3 a = decodeVectorKey(t.mCodec, s.a, c.mpBounds);
        if (s.how == KeyedSpot::EXACT) return a;
        if (s.how == KeyedSpot::TAIL) return lerp(a, referenceVector(t), s.t);
        return lerp(a, decodeVectorKey(t.mCodec, s.a + size, c.mpBounds), s.t);
    }
    case MotionTrack::CODEC_FRAME_VECTOR: {
        if (!c.mpKeys) return {0.0f, 0.0f, 0.0f, 0.0f};
        uint64_t i;
        float f;
        if (!frameSplit(c, x, i, f)) return referenceVector(t);
        const vector3 a = decodeVectorKey(t.mCodec, frameEntry(c, i), nullptr);
        if (f == 0.0f) return a;
        const uint8_t* next = lastFrame <= x + 1.0f ? nullptr : frameEntry(c, i + 1);
        return lerp(a, next ? decodeVectorKey(t.mCodec, next, nullptr) : referenceVector(t), f);
    }
    default: return {0.0f, 0.0f, 0.0f, 0.0f};
    }
}

quaternion sampleQuatTrack(KeyCursor& c, float x, float lastFrame, const quaternion& def) {
    if (!c.mpTrack) return def;
    const MotionTrack& t = *c.mpTrack;
    switch (t.mCodec) {
    case MotionTrack::CODEC_CONST_QUAT: return referenceQuat(t);
    case MotionTrack::CODEC_QUAT_S14:
    case MotionTrack::CODEC_QUAT_U7: {
        if (!c.mpKeys) return {0.0f, 0.0f, 0.0f, 0.0f};
        const uint32_t size = motionKeySize(t.mCodec);
        const KeyedSpot s = walkKeys(c, x);
        const quaternion a = decodeQuatKey(t.mCodec, s.a, c.mpBounds);
        if (s.how == KeyedSpot::EXACT) {
            // Exact reads that hand back the decoded key unchanged.
            const bool raw = t.mCodec == MotionTrack::CODEC_QUAT_S14
                                 ? s.exact == KeyedSpot::LAST_WHOLE || s.exact == KeyedSpot::BACK_FIRST
                                 : s.exact == KeyedSpot::BACK_FIRST || s.exact == KeyedSpot::BACK_HIT;
            return raw ? a : normalised(a);
        }
        if (s.how == KeyedSpot::TAIL) return normalised(slerp(a, referenceQuat(t), s.t));
        return nlerp(a, decodeQuatKey(t.mCodec, s.a + size, c.mpBounds), s.t);
    }
    case MotionTrack::CODEC_FRAME_QUAT3:
    case MotionTrack::CODEC_FRAME_QUAT_POLAR: {
        if (!c.mpKeys) return {0.0f, 0.0f, 0.0f, 0.0f};
        uint64_t i;
        float f;
        if (!frameSplit(c, x, i, f)) return referenceQuat(t);
        const quaternion a = decodeQuatKey(t.mCodec, frameEntry(c, i), nullptr);
        if (f == 0.0f) return a;
        const uint8_t* next = lastFrame <= x + 1.0f ? nullptr : frameEntry(c, i + 1);
        return nlerp(a, next ? decodeQuatKey(t.mCodec, next, nullptr) : referenceQuat(t), f);
    }
    default: return {0.0f, 0.0f, 0.0f, 0.0f};
    }
}
