/*
 * Decodes compressed animation tracks and samples them at a fractional frame x. Keyed codecs store
 * a length in frames with each key and end at a key of length zero, while per-frame codecs hold
 * one entry per frame and are indexed directly. A KeyCursor ties a track to its data block and
 * remembers the last key and its start frame, so keyed sampling walks on from there and changes
 * the cursor. Validation comes first, then bind(), then the sample functions, which pick a
 * template by codec. Near the end of the data, samples blend toward the track's reference value.
 */
#include "engine/model/motion/MotionTrack.h"

#include <cmath>
#include <cstring>

namespace {

template <class T> T readAt(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// libm on the float widened to double, rounded back.
float dsin(float v) { return float(std::sin(double(v))); }
float dacos(float v) { return float(std::acos(double(v))); }

float dot4(const quaternion& a, const quaternion& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

quaternion normalised(const quaternion& q);

// Four lanes at once: each lane rounds as the scalar expression would.
typedef float v4f __attribute__((vector_size(16)));
typedef int32_t v4i __attribute__((vector_size(16)));

inline v4f asV4(const quaternion& q) { return v4f{q.x, q.y, q.z, q.w}; }
inline quaternion asQuat(v4f v) { return {v[0], v[1], v[2], v[3]}; }
inline v4f loadV4(const float* p) {
    v4f v;
    std::memcpy(&v, p, 16);
    return v;
}

// (field - 8) * scale / steps + base per lane.
inline v4f quantised4(v4i fields, const float* bounds, float steps) {
    // A track without bounds decodes to zero.
    if (!bounds) return v4f{0, 0, 0, 0};
    const v4f f = __builtin_convertvector(fields - 8, v4f);
    // The first four floats scale and the next four are the base, so field 8 gives the base itself
    // and steps + 8 gives base + scale: 248 for steps of 240. Fields below 8 land slightly outside
    // that range.
    return f * loadV4(bounds) / steps + loadV4(bounds + 4);
}

// The polar codec's terms by field, computed once as the decode states
// them: sin and cos of i * (pi / 2) / 511 for the 9-bit angles, and for the
// 11-bit v, w = 1 - (v / 2047)^2 and g = sqrt(1 - w^2).
struct PolarTable {
    float s[512], c[512];
    float w[2048], g[2048];
    PolarTable() {
        for (int i = 0; i < 512; ++i) {
            const float a = float(i) * 1.57079632679489661923f / 511.0f;
            s[i] = float(std::sin(double(a)));
            c[i] = float(std::cos(double(a)));
        }
        for (int v = 0; v < 2048; ++v) {
            const float n = float(v) / 2047.0f;
            // Squaring n packs the steps densely near w = 1, where rotations are small: v = 0
            // gives w 1 and g 0, v = 2047 gives w 0 and g 1.
            w[v] = 1.0f - n * n;
            const float g2 = 1.0f - w[v] * w[v];
            g[v] = floatSqrt(g2 > 0.0f ? g2 : 0.0f);
        }
    }
};
// Filled during static initialisation, so polar keys must not be decoded from another file's
// static initialiser, which may run earlier.
const PolarTable gPolar;

quaternion normalised(const quaternion& q) {
    const float len = floatSqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Too short to divide by; the value goes back unchanged.
    if (len < kNormaliseEpsilon) return q;
    return asQuat(asV4(q) / len);
}

vector3 lerp(const vector3& a, const vector3& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
}

quaternion nlerp(const quaternion& a, quaternion b, float t) {
    v4f vb = asV4(b);
    // q and -q are the same rotation, so flipping b when the dot is negative keeps the blend on
    // the shorter arc.
    if (dot4(a, b) < 0.0f) vb = -vb;
    const float u = 1.0f - t;
    return normalised(asQuat(asV4(a) * u + vb * t));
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
    // Close to 1 the sine of theta nears zero and the division breaks down, so the linear weights
    // stay. This also keeps a dot rounded above 1 out of acos.
    if (d < 0.9999999f) {
        const float theta = dacos(d);
        const float s = dsin(theta);
        wa = dsin((1.0f - f) * theta) / s;
        wb = dsin(f * theta) / s;
    }
    // The flip lands on a, not on b as in nlerp: with a negative dot, f = 0 gives -a, which is the
    // same rotation as a.
    wa *= sign;
    return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
}

vector3 referenceVector(const MotionTrack& t) { return {t.mReference[0], t.mReference[1], t.mReference[2], 0.0f}; }

quaternion referenceQuat(const MotionTrack& t) {
    const float x = t.mReference[0], y = t.mReference[1], z = t.mReference[2];
    // This codec stores x, y and z, so w is rebuilt as the non-negative root that completes unit
    // length. The clamp covers a sum of squares rounded above 1.
    if (t.mCodec == MotionTrack::CODEC_FRAME_QUAT3) {
        const float r = 1.0f - x * x - y * y - z * z;
        return {x, y, z, floatSqrt(r > 0.0f ? r : 0.0f)};
    }
    return {x, y, z, t.mReference[3]};
}

// Constexpr so that the templates get their key stride at compile time; a codec without stored
// keys yields 0.
constexpr uint32_t motionKeySizeImpl(uint8_t codec) {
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

// The length sits in the bits the value leaves free, which limits how many frames one key can
// span: 255 for the U8 vector, 65535 for the U16 one. Zero ends the track.
__attribute__((always_inline)) inline uint32_t motionKeyLengthImpl(uint8_t codec, const uint8_t* key) {
    switch (codec) {
    case MotionTrack::CODEC_VECTOR_F32: return readAt<uint32_t>(key + 12);
    case MotionTrack::CODEC_VECTOR_U16: return readAt<uint16_t>(key + 6);
    case MotionTrack::CODEC_VECTOR_U8: return key[3];
    // Four 14-bit fields fill 56 bits, leaving the top 8 for the length.
    case MotionTrack::CODEC_QUAT_S14: return uint32_t(readAt<uint64_t>(key) >> 56);
    // Four 7-bit fields fill 28 bits, so a key spans at most 15 frames.
    case MotionTrack::CODEC_QUAT_U7: return readAt<uint32_t>(key) >> 28;
    default: return 0;
    }
}

__attribute__((always_inline)) inline vector3 decodeVectorKeyImpl(uint8_t codec, const uint8_t* key, const float* bounds) {
    switch (codec) {
    case MotionTrack::CODEC_VECTOR_F32:
    case MotionTrack::CODEC_FRAME_VECTOR:
        return {readAt<float>(key), readAt<float>(key + 4), readAt<float>(key + 8), 0.0f};
    case MotionTrack::CODEC_VECTOR_U16: {
        // The fourth lane is filled with 8, which becomes zero before scaling; its result is
        // dropped.
        const v4f v = quantised4(v4i{readAt<uint16_t>(key), readAt<uint16_t>(key + 2), readAt<uint16_t>(key + 4), 8},
                                 bounds, 65520.0f);
        return {v[0], v[1], v[2], 0.0f};
    }
    case MotionTrack::CODEC_VECTOR_U8: {
        const v4f v = quantised4(v4i{key[0], key[1], key[2], 8}, bounds, 240.0f);
        return {v[0], v[1], v[2], 0.0f};
    }
    default: return {0.0f, 0.0f, 0.0f, 0.0f};
    }
}

__attribute__((always_inline)) inline quaternion decodeQuatKeyImpl(uint8_t codec, const uint8_t* key, const float* bounds) {
    switch (codec) {
    case MotionTrack::CODEC_QUAT_S14: {
        const uint64_t v = readAt<uint64_t>(key);
        auto field = [v](int shift) {
            const int32_t f = int32_t((v >> shift) & 0x3FFF);
            // Sign-extends 14 bits and scales to the range -2 up to just under 2: 0x1000 gives
            // 1.0, and 0x3FFF gives -1 / 4096.
            return float((f ^ 0x2000) - 0x2000) / 4096.0f;
        };
        return {field(42), field(28), field(14), field(0)};
    }
    case MotionTrack::CODEC_QUAT_U7: {
        const uint32_t v = readAt<uint32_t>(key);
        auto field = [v](int shift) { return int32_t((v >> shift) & 0x7F); };
        // Field 120 reaches base + scale, since (120 - 8) / 112 is 1.
        return asQuat(quantised4(v4i{field(21), field(14), field(7), field(0)}, bounds, 112.0f));
    }
    case MotionTrack::CODEC_FRAME_QUAT3: {
        const float x = readAt<float>(key), y = readAt<float>(key + 4), z = readAt<float>(key + 8);
        const float r = 1.0f - x * x - y * y - z * z;
        return {x, y, z, floatSqrt(r > 0.0f ? r : 0.0f)};
    }
    case MotionTrack::CODEC_FRAME_QUAT_POLAR: {
        const uint32_t v = readAt<uint32_t>(key);
        // Two 9-bit angles, the 11-bit index for w and three sign bits fill the 32 bits.
        const uint32_t a = v & 0x1FF, b = (v >> 9) & 0x1FF, n = (v >> 18) & 0x7FF;
        const float w = gPolar.w[n], g = gPolar.g[n];
        const float cb = gPolar.c[b];
        // The angles spread length g over x, y and z, and w supplies the rest of the unit length.
        // With a = 0, b = 0 and n = 2047 this is {0, 0, 1, 0}, a half turn about z.
        quaternion q{gPolar.s[a] * cb * g, gPolar.s[b] * g, gPolar.c[a] * cb * g, w};
        // The angles cover one quadrant, so the table values are not negative and the signs come
        // from the top bits; w has none.
        if (v & (1u << 29)) q.x = -q.x;
        if (v & (1u << 30)) q.y = -q.y;
        if (v & (1u << 31)) q.z = -q.z;
        return normalised(q);
    }
    default: return {0.0f, 0.0f, 0.0f, 0.0f};
    }
}

// Where a keyed track's walk ended.
struct KeyedSpot {
    enum How { EXACT, BETWEEN, TAIL } how;
    // Tells how an EXACT result was reached, because sampleKeyedQuat treats the cases differently;
    // it carries no meaning for BETWEEN or TAIL.
    enum Exact { FORWARD_HIT, LAST_WHOLE, BACK_FIRST, BACK_HIT } exact;
    const uint8_t* a;   // the key
    float t;            // toward the next key, or toward the reference (TAIL)
};

// Finds the key whose span holds x, starting at the cursor, and stores the new place back. It has
// no end check of its own and relies on the zero-length key that validateMotionTrack looks for.
template <uint8_t codec> __attribute__((always_inline)) inline KeyedSpot walkKeys(KeyCursor& c, float x) {
    constexpr uint32_t size = motionKeySizeImpl(codec);
    const uint8_t* first = c.mpKeys;
    const uint8_t* key = c.mpKey ? c.mpKey : first;
    float pos = c.mPos;
    KeyedSpot r{KeyedSpot::EXACT, KeyedSpot::FORWARD_HIT, nullptr, 0.0f};
    // Restarts when x is nearer to frame 0 than to the cursor: from 100, x = 30 restarts (70 > 30)
    // but x = 60 walks back. A negative x also lands here and ends on the first key.
    if (x < pos && pos - x > x) {
        key = first;
        pos = 0.0f;
    }
    if (x >= pos) {
        for (;;) {
            const uint32_t len = motionKeyLengthImpl(codec, key);
            // The last key has no span but does hold a value, which the code after the loop
            // returns or blends from.
            if (len == 0) break;
            if (x < pos + float(len)) {
                // On the key itself t is 0; spare the division.
                const float t = x == pos ? 0.0f : (x - pos) / float(len);
                r = t == 0.0f ? KeyedSpot{KeyedSpot::EXACT, KeyedSpot::FORWARD_HIT, key, 0.0f}
                              : KeyedSpot{KeyedSpot::BETWEEN, KeyedSpot::FORWARD_HIT, key, t};
                c.mpKey = key;
                c.mPos = pos;
                return r;
            }
            pos += float(len);
            key += size;
        }
        // Key positions are sums of whole lengths, so the fraction of x is the distance from the
        // last whole frame: with the last key at 10, x = 10.25 gives 0.25 toward the reference.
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
            // Going back, the length of the key stepped onto gives its start. With keys at 0, 10
            // and 25, a cursor at 25 and x = 14, one step reaches 10 and t is 4 / 15.
            key -= size;
            pos -= float(motionKeyLengthImpl(codec, key));
            if (x >= pos) break;
        }
        const float t = (x - pos) / float(motionKeyLengthImpl(codec, key));
        r = t == 0.0f ? KeyedSpot{KeyedSpot::EXACT, KeyedSpot::BACK_HIT, key, 0.0f}
                      : KeyedSpot{KeyedSpot::BETWEEN, KeyedSpot::BACK_HIT, key, t};
    }
    c.mpKey = key;
    c.mPos = pos;
    return r;
}

// Per-frame entry i, or none past the entries the track holds.
template <uint8_t codec> inline const uint8_t* frameEntry(const KeyCursor& c, uint64_t i) {
    if (i >= c.mEntryNum) return nullptr;
    return c.mpKeys + i * motionKeySizeImpl(codec);
}

// Splits a per-frame sample at x into entry i and fraction f; false when x
// lies at or past the entries (the reference value answers).
bool frameSplit(const KeyCursor& c, float x, uint64_t& i, float& f) {
    // Written as a negation so that NaN becomes 0 as well.
    if (!(x >= 0.0f)) x = 0.0f;
    // Converting a float beyond the uint32_t range is undefined, so this test must come before the
    // cast.
    if (!(x < 4294967296.0f)) return false;
    const uint32_t whole = uint32_t(x);
    if (whole >= c.mEntryNum) return false;
    i = whole;
    // x = 3.25 with ten entries gives entry 3 and fraction 0.25.
    f = x - float(whole);
    return true;
}

} // namespace

uint32_t motionKeySize(uint8_t codec) { return motionKeySizeImpl(codec); }
uint32_t motionKeyLength(uint8_t codec, const uint8_t* key) { return motionKeyLengthImpl(codec, key); }
vector3 decodeVectorKey(uint8_t codec, const uint8_t* key, const float* bounds) {
    return decodeVectorKeyImpl(codec, key, bounds);
}
quaternion decodeQuatKey(uint8_t codec, const uint8_t* key, const float* bounds) {
    return decodeQuatKeyImpl(codec, key, bounds);
}

// Checks that the offsets and keys lie inside the block, because the sampling code reads them
// without knowing its size.
bool validateMotionTrack(const MotionTrack& track, const void* block, uint32_t blockSize, uint32_t frameNum) {
    if (!track.hasKeyData()) return true;
    const uint32_t size = motionKeySize(track.mCodec);
    if (track.mKeyOffset == 0) return false;
    // Sums are made in 64 bits so that a large offset cannot wrap round and pass.
    if (track.mBoundsOffset != 0 && uint64_t(track.mBoundsOffset) + kMotionBoundsSize > blockSize) return false;
    // bind() reads the bounds through a float pointer, hence the multiple of 4.
    if (track.usesBounds() && track.mBoundsOffset % 4 != 0) return false;
    // This covers frameNum entries, so the entryNum given to bind() must not exceed it.
    if (track.isPerFrame()) return uint64_t(track.mKeyOffset) + uint64_t(frameNum) * size <= blockSize;
    // Keyed: every key up to and including the zero-length one inside.
    const auto* base = static_cast<const uint8_t*>(block);
    for (uint64_t at = track.mKeyOffset;; at += size) {
        // Tested before the key is read; running out of block without meeting a zero length fails
        // the track.
        if (at + size > blockSize) return false;
        if (motionKeyLength(track.mCodec, base + at) == 0) return true;
    }
}

// The cursor keeps pointers into the track and block, so both must outlive it. A null track leaves
// it empty and sampling returns the caller's default; a null block leaves mpKeys null, though
// constant tracks still work.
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

namespace {

template <uint8_t codec> vector3 sampleKeyedVector(KeyCursor& c, float x) {
    const MotionTrack& t = *c.mpTrack;
    constexpr uint32_t size = motionKeySizeImpl(codec);
    const KeyedSpot s = walkKeys<codec>(c, x);
    const vector3 a = decodeVectorKeyImpl(codec, s.a, c.mpBounds);
    if (s.how == KeyedSpot::EXACT) return a;
    if (s.how == KeyedSpot::TAIL) return lerp(a, referenceVector(t), s.t);
    // BETWEEN means a non-zero length, so there is a following key to read.
    return lerp(a, decodeVectorKeyImpl(codec, s.a + size, c.mpBounds), s.t);
}

template <uint8_t codec> quaternion sampleKeyedQuat(KeyCursor& c, float x) {
    const MotionTrack& t = *c.mpTrack;
    constexpr uint32_t size = motionKeySizeImpl(codec);
    const KeyedSpot s = walkKeys<codec>(c, x);
    const quaternion a = decodeQuatKeyImpl(codec, s.a, c.mpBounds);
    if (s.how == KeyedSpot::EXACT) {
        // Exact reads that hand back the decoded key unchanged.
        const bool raw = codec == MotionTrack::CODEC_QUAT_S14
                             ? s.exact == KeyedSpot::LAST_WHOLE || s.exact == KeyedSpot::BACK_FIRST
                             : s.exact == KeyedSpot::BACK_FIRST || s.exact == KeyedSpot::BACK_HIT;
        // Which hits stay raw depends on the codec, so a change to walkKeys' exact values also
        // changes the result here.
        return raw ? a : normalised(a);
    }
    if (s.how == KeyedSpot::TAIL) return normalised(slerp(a, referenceQuat(t), s.t));
    return nlerp(a, decodeQuatKeyImpl(codec, s.a + size, c.mpBounds), s.t);
}

template <uint8_t codec> vector3 sampleFrameVector(KeyCursor& c, float x, float lastFrame) {
    uint64_t i;
    float f;
    if (!frameSplit(c, x, i, f)) return referenceVector(*c.mpTrack);
    const vector3 a = decodeVectorKeyImpl(codec, frameEntry<codec>(c, i), nullptr);
    if (f == 0.0f) return a;
    // Within one frame of lastFrame the blend goes to the reference, even if another entry exists:
    // with lastFrame 10, x = 8.5 uses entry 9, while x = 9.5 goes halfway to the reference. The
    // same fallback serves when the entries run out.
    const uint8_t* next = lastFrame <= x + 1.0f ? nullptr : frameEntry<codec>(c, i + 1);
    return lerp(a, next ? decodeVectorKeyImpl(codec, next, nullptr) : referenceVector(*c.mpTrack), f);
}

template <uint8_t codec> quaternion sampleFrameQuat(KeyCursor& c, float x, float lastFrame) {
    uint64_t i;
    float f;
    if (!frameSplit(c, x, i, f)) return referenceQuat(*c.mpTrack);
    const quaternion a = decodeQuatKeyImpl(codec, frameEntry<codec>(c, i), nullptr);
    if (f == 0.0f) return a;
    const uint8_t* next = lastFrame <= x + 1.0f ? nullptr : frameEntry<codec>(c, i + 1);
    // The reference takes the place of the next entry here too, and nlerp turns it to a's side
    // first.
    return nlerp(a, next ? decodeQuatKeyImpl(codec, next, nullptr) : referenceQuat(*c.mpTrack), f);
}

} // namespace

// Three fallbacks differ: no track gives def, a track without bound keys gives zero, and a codec
// that is not a vector one gives zero.
vector3 sampleVectorTrack(KeyCursor& c, float x, float lastFrame, const vector3& def) {
    const MotionTrack* t = c.mpTrack;
    if (!t) return {def.x, def.y, def.z, 0.0f};
    if (t->mCodec == MotionTrack::CODEC_CONST_VECTOR) return referenceVector(*t);
    if (!c.mpKeys) return {0.0f, 0.0f, 0.0f, 0.0f};
    if (c.mpKey) __builtin_prefetch(c.mpKey);
    // The codec is resolved once here, so the walk and decode inside each template carry no switch
    // at run time.
    switch (t->mCodec) {
    case MotionTrack::CODEC_VECTOR_F32: return sampleKeyedVector<MotionTrack::CODEC_VECTOR_F32>(c, x);
    case MotionTrack::CODEC_VECTOR_U16: return sampleKeyedVector<MotionTrack::CODEC_VECTOR_U16>(c, x);
    case MotionTrack::CODEC_VECTOR_U8: return sampleKeyedVector<MotionTrack::CODEC_VECTOR_U8>(c, x);
    case MotionTrack::CODEC_FRAME_VECTOR: return sampleFrameVector<MotionTrack::CODEC_FRAME_VECTOR>(c, x, lastFrame);
    default: return {0.0f, 0.0f, 0.0f, 0.0f};
    }
}

quaternion sampleQuatTrack(KeyCursor& c, float x, float lastFrame, const quaternion& def) {
    const MotionTrack* t = c.mpTrack;
    if (!t) return def;
    // Answered before the key test, since a constant track has no keys and lives in its reference
    // value.
    if (t->mCodec == MotionTrack::CODEC_CONST_QUAT) return referenceQuat(*t);
    // This is an all-zero quaternion, not identity, so callers that need a rotation must have the
    // keys bound.
    if (!c.mpKeys) return {0.0f, 0.0f, 0.0f, 0.0f};
    if (c.mpKey) __builtin_prefetch(c.mpKey);
    switch (t->mCodec) {
    case MotionTrack::CODEC_QUAT_S14: return sampleKeyedQuat<MotionTrack::CODEC_QUAT_S14>(c, x);
    case MotionTrack::CODEC_QUAT_U7: return sampleKeyedQuat<MotionTrack::CODEC_QUAT_U7>(c, x);
    case MotionTrack::CODEC_FRAME_QUAT3: return sampleFrameQuat<MotionTrack::CODEC_FRAME_QUAT3>(c, x, lastFrame);
    case MotionTrack::CODEC_FRAME_QUAT_POLAR:
        return sampleFrameQuat<MotionTrack::CODEC_FRAME_QUAT_POLAR>(c, x, lastFrame);
    default: return {0.0f, 0.0f, 0.0f, 0.0f};
    }
}
