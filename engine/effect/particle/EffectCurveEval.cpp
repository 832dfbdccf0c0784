/*
 * Evaluates keyed curves for integers, floats, colours, two- and three-component vectors and
 * angles, read straight from packed little-endian key bytes. A time is first turned into a segment
 * (a key index, a fraction and a code), and one shared template then holds, blends linearly, or
 * runs a cubic through the neighbouring keys. The per-type entry points supply the key size and a
 * lambda that decodes one key with the caller's random input. That input is the same for every key
 * of a call, so passing the same value on later calls keeps a caller on one variation of the
 * curve. Nothing is stored between calls.
 */
#include "engine/effect/particle/EffectCurveEval.h"

#include "engine/collision/KxInterpCurve.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxMath.h"
#include "engine/effect/EffectMath.h"

namespace effectcurve {

namespace {

// Every key layout starts with its 32-bit time, so one reader serves all types once it has the key
// size. The index is widened before the multiply so the byte offset cannot wrap at 32 bits.
uint32_t keyTime(const uint8_t* keys, uint32_t keySize, uint32_t k) { return loadLE<uint32_t>(keys + size_t(k) * keySize); }

// The keys around one segment and the fraction between them.
struct Window {
    Segment seg;
    uint32_t j, l;   // next and after-next key
};

Window neighbours(const Segment& s, uint32_t n, bool loop) {
    // Without looping, l equals n on the final segment. The index is out of range there and must
    // be tested before use.
    Window w{s, s.index + 1, s.index + 2};
    if (loop) {
        // In a loop the last key closes the cycle and key 0 stands in for it. With n = 5, segment
        // 2 gets j = 3, l = 0, and segment 3 gets j = 0, l = 1.
        w.j = s.index + 2 >= n ? 0 : s.index + 1;
        w.l = w.j + 2 < n ? w.j + 1 : 0;
    }
    return w;
}

// Per-component values of N floats.
template <int N>
struct Value {
    float c[N];
};

template <int N>
Value<N> lerp(const Value<N>& a, const Value<N>& b, float x) {
    Value<N> r;
    for (int k = 0; k < N; ++k) r.c[k] = (1.0f - x) * a.c[k] + x * b.c[k];
    return r;
}

// Cubic from p0 to p1 whose end slopes are the forward differences m0 and m1. At x = 1 the slope
// is m1, which the next segment uses as its m0, so the pieces join smoothly. For 0, 1, 1 at x =
// 0.5 the result is -0.125 + 0.25 + 0.5 = 0.625.
template <int N>
Value<N> hermite(const Value<N>& p0, const Value<N>& p1, const Value<N>& p2, float x) {
    Value<N> r;
    const float x2 = x * x, x3 = x2 * x;
    for (int k = 0; k < N; ++k) {
        const float m0 = p1.c[k] - p0.c[k], m1 = p2.c[k] - p1.c[k];
        r.c[k] = p0.c[k] + (2 * p0.c[k] - 2 * p1.c[k] + m0 + m1) * x3 + (3 * p1.c[k] - 3 * p0.c[k] - 2 * m0 - m1) * x2 +
                 m0 * x;
    }
    return r;
}

// Copies the four values into the engine curve class of the matching dimension. The if constexpr
// chain compiles just the branch for N, and the last branch reads four components, so N must be 1
// to 4.
template <int N>
Value<N> lagrange(const Value<N> (&p)[4], float u) {
    Value<N> r;
    if constexpr (N == 1) {
        const float q[4] = {p[0].c[0], p[1].c[0], p[2].c[0], p[3].c[0]};
        r.c[0] = KxLagrangeCurve1(q).evaluate(u);
    } else if constexpr (N == 2) {
        vector2 q[4];
        for (int i = 0; i < 4; ++i) q[i] = {p[i].c[0], p[i].c[1]};
        KxLagrangeCurve2 curve;
        curve.setPoints(q);
        vector2 o;
        curve.evaluate(o, u);
        r.c[0] = o.x, r.c[1] = o.y;
    } else if constexpr (N == 3) {
        vector3 q[4];
        for (int i = 0; i < 4; ++i) q[i] = {p[i].c[0], p[i].c[1], p[i].c[2], 0.0f};
        KxLagrangeCurve3 curve(q);
        vector3 o;
        curve.evaluate(o, u);
        r.c[0] = o.x, r.c[1] = o.y, r.c[2] = o.z;
    } else {
        vector4 q[4];
        for (int i = 0; i < 4; ++i) q[i] = {p[i].c[0], p[i].c[1], p[i].c[2], p[i].c[3]};
        KxLagrangeCurve4 curve(q);
        vector4 o;
        curve.evaluate(o, u);
        r.c[0] = o.x, r.c[1] = o.y, r.c[2] = o.z, r.c[3] = o.w;
    }
    return r;
}

// The value of a curve of N components at the time, by kind 0-3 (the
// caller answers kinds above 3 with its default). keyValue(k) gives key k's
// value with the random input.
template <int N, class KeyValue>
Value<N> evaluate(uint32_t n, const uint8_t* keys, uint32_t keySize, bool loop, uint32_t kind, uint32_t time,
                  const KeyValue& keyValue, Segment* outSeg) {
    // Needs at least one key: index 0 is decoded even when the segment search finds nothing to
    // interpolate. Both callers turn away n == 0 first.
    const Segment s = findCurveSegment(n, keys, keySize, loop, time);
    if (outSeg) *outSeg = s;
    // Outside a segment or exactly on a key there is nothing to blend, and a step curve holds the
    // key at the start of its segment.
    if (s.code != SEG_BETWEEN || kind == KIND_STEP) return keyValue(s.index);
    const Window w = neighbours(s, n, loop);
    const float x = s.fraction;
    // The final segment of an unlooped curve has no third key for the end slope, so it falls
    // through to the linear blend at the bottom.
    if (kind == KIND_HERMITE && w.l < n) return hermite(keyValue(s.index), keyValue(w.j), keyValue(w.l), x);
    if (kind == KIND_LAGRANGE) {
        // A window longer than the curve evaluates as linear: an unlooped
        // curve needs four keys, a looped one three.
        if ((!loop && n >= 4) || (loop && n >= 3)) {
            const uint32_t i = s.index;
            uint32_t k[4];
            // The four keys split the parameter range into thirds, and o is where the current
            // segment's third begins. The middle third is the default, with one key before the
            // segment and one after it.
            float o = 1.0f / 3.0f;
            if (!loop) {
                // At the ends of an unlooped curve the window cannot be centred, so it stays
                // within the keys and the segment moves to the first or last third. With n = 5,
                // segment 3 uses keys 1, 2, 3, 4 and o = 2/3, so x = 0.5 evaluates at about 0.833.
                if (i == 0) k[0] = 0, k[1] = 1, k[2] = 2, k[3] = 3, o = 0.0f;
                else if (i == n - 2) k[0] = i - 2, k[1] = i - 1, k[2] = i, k[3] = i + 1, o = 2.0f / 3.0f;
                else k[0] = i - 1, k[1] = i, k[2] = i + 1, k[3] = i + 2;
            } else if (i == 0) {
                // The key before key 0 in a loop is n - 2, because the last key shares its place
                // with key 0. With n = 5 the window is 3, 0, 1, 2, and segment 3 gets 2, 3, 0, 1.
                k[0] = n - 2, k[1] = 0, k[2] = 1, k[3] = 2;
            } else if (i == n - 2) {
                k[0] = i - 1, k[1] = i, k[2] = 0, k[3] = 1;
            } else if (i == n - 3) {
                k[0] = i - 1, k[1] = i, k[2] = i + 1, k[3] = 0;
            } else {
                k[0] = i - 1, k[1] = i, k[2] = i + 1, k[3] = i + 2;
            }
            const Value<N> p[4] = {keyValue(k[0]), keyValue(k[1]), keyValue(k[2]), keyValue(k[3])};
            return lagrange<N>(p, x / 3.0f + o);
        }
    }
    return lerp(keyValue(s.index), keyValue(w.j), x);
}

void setCode(int32_t* code, const Segment& s) {
    if (code) *code = s.code;
}

// A colour key blended from A to B by a weight of 0-256, per byte.
uint32_t blendColor(uint32_t a, uint32_t b, int32_t w) {
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        const int32_t ca = int32_t((a >> (8 * k)) & 0xFF), cb = int32_t((b >> (8 * k)) & 0xFF);
        // A weight of 256 gives exactly b and 0 exactly a, and weights between stay within the two
        // bytes. From 255 to 0 at weight 128, -32640 >> 8 is -128, giving 127.
        const int32_t v = ca + ((cb - ca) * w >> 8);   // an arithmetic shift floors
        out |= uint32_t(v & 0xFF) << (8 * k);
    }
    return out;
}

// Weights outside 0-256 (from factors outside 0..1) are held to the ends.
int32_t weightOf(float r) {
    const int32_t w = effectTruncate(256.0f * r);
    return w < 0 ? 0 : w > 256 ? 256 : w;
}

uint32_t evaluateColor(uint32_t n, const uint8_t* keys, bool loop, uint32_t kind, uint32_t time, int32_t weight,
                       int32_t* code) {
    const Segment s = findCurveSegment(n, keys, kColorKey, loop, time);
    // The code is reported before the early return, so callers get it even when the default colour
    // is the answer.
    setCode(code, s);
    if (kind > KIND_STEP || n == 0) return kDefaultColor;
    auto key = [&](uint32_t k) {
        const uint8_t* p = keys + size_t(k) * kColorKey;
        // Each key holds two colours, and the random weight picks a point between them before any
        // blending over time.
        return blendColor(loadLE<uint32_t>(p + 4), loadLE<uint32_t>(p + 8), weight);
    };
    if (s.code != SEG_BETWEEN || kind == KIND_STEP) return key(s.index);
    if (kind == KIND_LINEAR) {
        const Window w = neighbours(s, n, loop);
        // Linear colours stay in integer bytes: a fraction of 0.25 becomes weight 64 of 256.
        return blendColor(key(s.index), key(w.j), weightOf(s.fraction));
    }
    // The cubic kinds work on the four bytes as separate floats, taken after the random blend.
    auto asFloats = [&](uint32_t k) {
        const uint32_t c = key(k);
        Value<4> v;
        for (int b = 0; b < 4; ++b) v.c[b] = float((c >> (8 * b)) & 0xFF);
        return v;
    };
    const Value<4> v = evaluate<4>(n, keys, kColorKey, loop, kind, time, asFloats, nullptr);
    uint32_t out = 0;
    for (int b = 0; b < 4; ++b) {
        // A cubic can overshoot its keys, so each channel is held to 0-255. Otherwise a value such
        // as 260 would spill into the next channel when packed.
        const int32_t c = effectTruncate(v.c[b]);
        out |= uint32_t(c < 0 ? 0 : c > 255 ? 255 : c) << (8 * b);
    }
    return out;
}

// The keyed kinds' common frame: the segment's code, and the value of the
// keys, or zeros for a kind beyond the table or a curve without keys.
template <int N, class KeyValue>
Value<N> evaluateOrZero(uint32_t n, const uint8_t* keys, uint32_t keySize, bool loop, uint32_t kind, uint32_t time,
                        const KeyValue& key, int32_t* code) {
    if (kind > KIND_STEP || n == 0) {
        // The search reads no keys when n is below 2, so an empty curve still reports a code
        // without touching memory.
        setCode(code, findCurveSegment(n, keys, keySize, loop, time));
        return Value<N>{};
    }
    Segment s{};
    const Value<N> v = evaluate<N>(n, keys, keySize, loop, kind, time, key, &s);
    setCode(code, s);
    return v;
}

} // namespace

Segment findCurveSegment(uint32_t n, const uint8_t* keys, uint32_t keySize, bool loop, uint32_t t) {
    // A single key is a constant curve, so no time needs to be compared.
    if (n < 2 || !keys) return {SEG_FIRST, 0, 0.0f};
    const uint32_t first = keyTime(keys, keySize, 0), last = keyTime(keys, keySize, n - 1);
    if (loop) {
        if (t == first || t == last) return {SEG_FIRST, 0, 0.0f};
        const uint32_t span = last - first;
        // Equal first and last times leave no span to wrap by: key 0.
        if (span == 0) return {SEG_FIRST, 0, 0.0f};
        // Times outside the keys wrap by the span in either direction. With keys from 10 to 40,
        // time 5 becomes 40 - 5 = 35 and time 50 becomes 10 + 10 = 20.
        if (t < first) t = last - ((first - t) % span);
        else if (t > last) t = first + ((t - last) % span);
    } else {
        if (t <= first) return {SEG_FIRST, 0, 0.0f};
        if (t >= last) return {SEG_LAST, n - 1, 0.0f};
    }
    // Linear scan for the first key later than t. Keys must be in increasing time order; if two
    // inner keys share a time, the earlier one answers for it.
    uint32_t k = 1;
    for (; k < n; ++k) {
        const uint32_t tk = keyTime(keys, keySize, k);
        if (t == tk) return {SEG_ON_KEY, k, 0.0f};
        if (t < tk) break;
    }
    if (k >= n) return {SEG_LAST, n - 1, 0.0f};   // times that fall back are not increasing keys
    const uint32_t ti = keyTime(keys, keySize, k - 1), tk = keyTime(keys, keySize, k);
    // The scan stopped at a key later than t, and the key before it is not later, so the divisor
    // is above zero. Keys at 0, 10, 30 and time 15 give index 1 and fraction 5 / 20 = 0.25.
    return {SEG_BETWEEN, k - 1, float(t - ti) / float(tk - ti)};
}

int32_t evaluateIntCurve(uint32_t n, const uint8_t* keys, bool loop, uint32_t kind, uint32_t time, uint32_t r,
                         int32_t* code) {
    auto key = [&](uint32_t k) {
        const uint8_t* p = keys + size_t(k) * kIntKey;
        const uint32_t base = loadLE<uint16_t>(p + 4), range = loadLE<uint16_t>(p + 6);
        // The range is inclusive, hence the + 1: base 10, range 5 and r = 13 give 10 + 13 % 6 =
        // 11. The sum is done in 32 bits, so a range of 65535 does not wrap.
        return Value<1>{{float(range ? base + r % (range + 1) : base)}};
    };
    const Value<1> v = evaluateOrZero<1>(n, keys, kIntKey, loop, kind, time, key, code);
    return effectTruncate(v.c[0]);
}

float evaluateFloatCurve(uint32_t n, const uint8_t* keys, bool loop, uint32_t kind, uint32_t time, float r,
                         int32_t* code) {
    auto key = [&](uint32_t k) {
        const uint8_t* p = keys + size_t(k) * kFloatKey;
        // Base plus r times the range, so r = 0 gives the base and r = 1 the far end. r is not
        // clamped here.
        return Value<1>{{loadLE<float>(p + 4) + r * loadLE<float>(p + 8)}};
    };
    const Value<1> v = evaluateOrZero<1>(n, keys, kFloatKey, loop, kind, time, key, code);
    return v.c[0];
}

uint32_t evaluateColorCurve(uint32_t n, const uint8_t* keys, bool loop, uint32_t kind, uint32_t time, float r,
                            int32_t* code) {
    return evaluateColor(n, keys, loop, kind, time, weightOf(r), code);
}

uint32_t evaluateColorCurveByWeight(uint32_t n, const uint8_t* keys, bool loop, uint32_t kind, uint32_t time,
                                    uint32_t weight, int32_t* code) {
    // Capped while still unsigned, so a huge weight cannot turn negative in the conversion.
    return evaluateColor(n, keys, loop, kind, time, weight > 256 ? 256 : int32_t(weight), code);
}

vector2& evaluateVector2Curve(vector2& out, uint32_t n, const uint8_t* keys, bool loop, uint32_t kind, uint32_t time,
                              const float (&r)[2], int32_t* code) {
    auto key = [&](uint32_t k) {
        const uint8_t* p = keys + size_t(k) * kVector2Key;
        Value<2> v;
        // Base and range alternate per component: x at bytes 4 and 8, y at 12 and 16. Each
        // component has its own random factor.
        for (int c = 0; c < 2; ++c) v.c[c] = loadLE<float>(p + 4 + 8 * c) + r[c] * loadLE<float>(p + 8 + 8 * c);
        return v;
    };
    const Value<2> v = evaluateOrZero<2>(n, keys, kVector2Key, loop, kind, time, key, code);
    out = {v.c[0], v.c[1]};
    return out;
}

vector3& evaluateVector3Curve(vector3& out, uint32_t n, const uint8_t* keys, bool loop, uint32_t kind, uint32_t time,
                              const float (&r)[3], int32_t* code) {
    auto key = [&](uint32_t k) {
        const uint8_t* p = keys + size_t(k) * kVector3Key;
        Value<3> v;
        for (int c = 0; c < 3; ++c) v.c[c] = loadLE<float>(p + 4 + 8 * c) + r[c] * loadLE<float>(p + 8 + 8 * c);
        return v;
    };
    const Value<3> v = evaluateOrZero<3>(n, keys, kVector3Key, loop, kind, time, key, code);
    out = {v.c[0], v.c[1], v.c[2], 0.0f};
    return out;
}

vector3& evaluateAngleCurve(vector3& out, uint32_t n, const uint8_t* keys, bool loop, uint32_t kind, uint32_t time,
                            const uint32_t (&r)[3], int32_t* code) {
    auto key = [&](uint32_t k) {
        const uint8_t* p = keys + size_t(k) * kAngleKey;
        Value<3> v;
        for (int c = 0; c < 3; ++c) {
            // The base is signed and summed in 64 bits, since base plus a full 32-bit offset does
            // not fit in 32.
            const int64_t base = loadLE<int32_t>(p + 4 + 8 * c);
            // A range of 0xFFFFFFFF: range + 1 needs 33 bits.
            const uint64_t span = uint64_t(loadLE<uint32_t>(p + 8 + 8 * c)) + 1;
            v.c[c] = float(base + int64_t(r[c] % span));
        }
        return v;
    };
    const Value<3> v = evaluateOrZero<3>(n, keys, kAngleKey, loop, kind, time, key, code);
    // Keys are interpolated in their stored units and scaled once at the end. Angles are not
    // wrapped, so a curve turns exactly as far as its keys differ, even past a full turn.
    out = {v.c[0] * kAngleUnit, v.c[1] * kAngleUnit, v.c[2] * kAngleUnit, 0.0f};
    return out;
}

} // namespace effectcurve
