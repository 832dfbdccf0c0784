/*
 * Encodes motion keys into packed binary forms and lays out whole motion lists around them. Data
 * flows from a motion's tracks through appendMotionTracks, which picks or computes bounds, turns
 * key frames into lengths and calls encodeMotionKey for each entry. Records and tables are
 * reserved as zeros first and patched once the data behind them has a position, so the output
 * vector's size serves as the file offset throughout. An offset left at zero means there is no
 * data.
 */
#include "content/LmtWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace content {

namespace {

constexpr double kHalfPi = 1.57079632679489661923;

// Byte by byte: GCC 12 takes a range insert into a vector that may be
// empty for an overflow (-Wstringop-overflow) once it is inlined.
template <class T> void put(std::vector<uint8_t>& out, T v) {
    // Bytes go out in the host's memory order and T sets the width, which is why callers cast
    // their integers explicitly.
    uint8_t b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    for (uint8_t c : b) out.push_back(c);
}

// Overwrites only: the bytes at this offset must already exist, since nothing here grows the
// vector.
template <class T> void patch(std::vector<uint8_t>& out, size_t at, T v) { std::memcpy(out.data() + at, &v, sizeof v); }

void align(std::vector<uint8_t>& out, size_t a) {
    while (out.size() % a) out.push_back(0);
}

// Zero marks a codec without key data; appendMotionTracks then writes the record alone.
uint32_t keySize(uint8_t codec) {
    switch (codec) {
    case 3: return 16;
    case 4: return 8;
    case 5: return 4;
    case 6: return 8;
    case 7: return 4;
    case 8: return 12;
    case 9: return 12;
    case 10: return 4;
    default: return 0;
    }
}

// The longest gap to the next key that the length field holds: four bits give 15 for codec 7,
// eight bits give 255 for codecs 5 and 6.
uint32_t maxLength(uint8_t codec) {
    switch (codec) {
    case 3: return 0xFFFFFFFFu;
    case 4: return 0xFFFF;
    case 7: return 15;
    default: return 255;
    }
}

// A component on steps levels above field 8 between base and base + scale.
int32_t level(float v, const float* bounds, int c, float steps, int32_t lo, int32_t hi) {
    const float scale = bounds[c], base = bounds[4 + c];
    long f = 8;
    // With 240 steps, base encodes as 8 and base + scale as 248, leaving a few levels on each side
    // for values just outside the bounds. A zero scale stays at 8 and avoids the division.
    if (scale != 0.0f) f = 8 + std::lround((double(v) - base) * steps / scale);
    return int32_t(std::clamp<long>(f, lo, hi));
}

} // namespace

void computeMotionBounds(const MotionTrackDesc& track, float out[8]) {
    // Only codec 7 quantises w by bounds; the unused slots stay zero, as do all eight without
    // keys.
    const int n = track.codec == 7 ? 4 : 3;
    for (int c = 0; c < 8; ++c) out[c] = 0.0f;
    for (int c = 0; c < n; ++c) {
        float lo = 0, hi = 0;
        for (size_t i = 0; i < track.keys.size(); ++i) {
            const float v = track.keys[i].v[c];
            lo = i ? std::min(lo, v) : v;
            hi = i ? std::max(hi, v) : v;
        }
        out[c] = hi - lo;
        out[4 + c] = lo;
    }
}

// bounds is read for codecs 4, 5 and 7 alone and may be null otherwise. An unknown codec gives no
// bytes.
std::vector<uint8_t> encodeMotionKey(uint8_t codec, const float v[4], uint32_t length, const float* bounds) {
    std::vector<uint8_t> k;
    switch (codec) {
    case 3:
        put(k, v[0]), put(k, v[1]), put(k, v[2]), put(k, length);
        break;
    case 4:
        for (int c = 0; c < 3; ++c) put(k, uint16_t(level(v[c], bounds, c, 65520.0f, 0, 65535)));
        put(k, uint16_t(length));
        break;
    case 5:
        for (int c = 0; c < 3; ++c) k.push_back(uint8_t(level(v[c], bounds, c, 240.0f, 0, 255)));
        k.push_back(uint8_t(length));
        break;
    case 6: {
        uint64_t word = uint64_t(length & 0xFF) << 56;
        const int shift[4] = {42, 28, 14, 0};
        for (int c = 0; c < 4; ++c) {
            // Signed fixed point in 14 bits: 1.0 becomes 4096, and -0.5 becomes -2048, stored as
            // 0x3800 after the mask.
            const long f = std::clamp<long>(std::lround(double(v[c]) * 4096.0), -8192, 8191);
            word |= (uint64_t(f) & 0x3FFF) << shift[c];
        }
        put(k, word);
        break;
    }
    case 7: {
        uint32_t word = (length & 0xF) << 28;
        const int shift[4] = {21, 14, 7, 0};
        for (int c = 0; c < 4; ++c) word |= uint32_t(level(v[c], bounds, c, 112.0f, 0, 127)) << shift[c];
        put(k, word);
        break;
    }
    case 8:
        put(k, v[0]), put(k, v[1]), put(k, v[2]);
        break;
    case 9: {
        // w is rebuilt as the non-negative root.
        const float s = v[3] < 0.0f ? -1.0f : 1.0f;
        put(k, v[0] * s), put(k, v[1] * s), put(k, v[2] * s);
        break;
    }
    case 10: {
        double x = v[0], y = v[1], z = v[2], w = v[3];
        if (w < 0) x = -x, y = -y, z = -z, w = -w;
        w = std::min(w, 1.0);
        // w = 1 gives 0 and w = 0 gives 2047; the square root spends more of the levels near w =
        // 1.
        const uint32_t n = uint32_t(std::lround(2047.0 * std::sqrt(1.0 - w)));
        const double len = std::sqrt(x * x + y * y + z * z);
        uint32_t phi = 0, theta = 0;
        // Without an axis the angles stay 0. The signs are dropped here, so both angles lie within
        // a quarter turn and map to 0 to 511.
        if (len > 0) {
            const double b = std::asin(std::min(1.0, std::fabs(y) / len));
            const double a = std::atan2(std::fabs(x), std::fabs(z));
            phi = uint32_t(std::lround(a * 511.0 / kHalfPi));
            theta = uint32_t(std::lround(b * 511.0 / kHalfPi));
        }
        // Nine bits each for phi and theta, eleven for n, then the signs of x, y and z in the top
        // three bits.
        uint32_t word = (phi & 0x1FF) | (theta & 0x1FF) << 9 | (std::min(n, 2047u) << 18);
        if (x < 0) word |= 1u << 29;
        if (y < 0) word |= 1u << 30;
        if (z < 0) word |= 1u << 31;
        put(k, word);
        break;
    }
    default: break;
    }
    return k;
}

bool appendMotionTracks(std::vector<uint8_t>& out, const std::vector<MotionTrackDesc>& tracks, uint32_t frameNum) {
    align(out, 4);
    const size_t table = out.size();
    // The whole table is reserved before any key data so that records stay adjacent. Records are
    // reached by offset because growing the vector may move its storage.
    out.resize(table + 36 * tracks.size(), 0);
    for (size_t i = 0; i < tracks.size(); ++i) {
        const MotionTrackDesc& t = tracks[i];
        const size_t r = table + 36 * i;
        out[r] = t.codec, out[r + 1] = t.kind, out[r + 2] = t.jointType, out[r + 3] = t.jointNo;
        patch(out, r + 4, t.weight);
        for (int c = 0; c < 4; ++c) patch(out, r + 16 + 4 * c, t.reference[c]);
        const uint32_t size = keySize(t.codec);
        if (!size) continue;
        const float* bounds = nullptr;
        float computed[8];
        if (t.codec == 4 || t.codec == 5 || t.codec == 7) {
            if (t.hasBounds) std::memcpy(computed, t.bounds, sizeof computed);
            else computeMotionBounds(t, computed);
            align(out, 4);
            patch(out, r + 32, uint32_t(out.size()));
            for (float b : computed) put(out, b);
            bounds = computed;
        }
        align(out, 4);
        patch(out, r + 12, uint32_t(out.size()));
        if (t.codec >= 8) {
            // One entry per frame; short lists repeat their last entry.
            const size_t n = std::max<size_t>(frameNum, t.keys.size());
            for (size_t f = 0; f < n; ++f) {
                const MotionKeyValue& k = t.keys.empty() ? MotionKeyValue{} : t.keys[std::min(f, t.keys.size() - 1)];
                const std::vector<uint8_t> e = encodeMotionKey(t.codec, k.v, 0, bounds);
                out.insert(out.end(), e.begin(), e.end());
            }
            continue;
        }
        if (t.keys.empty()) return false;   // a keyed track needs its last key
        for (size_t k = 0; k < t.keys.size(); ++k) {
            uint32_t length = 0;
            if (k + 1 < t.keys.size()) {
                // Frames must strictly rise, or the unsigned subtraction below would wrap. Keys at
                // 0, 10 and 30 store lengths 10, 20 and 0.
                if (t.keys[k + 1].frame <= t.keys[k].frame) return false;
                length = t.keys[k + 1].frame - t.keys[k].frame;
                if (length > maxLength(t.codec)) return false;
            }
            const std::vector<uint8_t> e = encodeMotionKey(t.codec, t.keys[k].v, length, bounds);
            out.insert(out.end(), e.begin(), e.end());
        }
    }
    return true;
}

std::vector<uint8_t> writeMotionList(const std::vector<const MotionDesc*>& motions) {
    std::vector<uint8_t> out;
    put(out, uint32_t(0x00544D4C));
    put(out, uint16_t(65));
    put(out, uint16_t(motions.size()));
    out.resize(8 + 4 * motions.size(), 0);
    for (size_t i = 0; i < motions.size(); ++i) {
        const MotionDesc* m = motions[i];
        if (!m) continue;
        align(out, 16);
        const size_t rec = out.size();
        patch(out, 8 + 4 * i, uint32_t(rec));
        // 48 bytes of head, four channels of 72 and a count with its offset make 344.
        out.resize(rec + 344, 0);
        patch(out, rec + 4, uint32_t(m->tracks.size()));
        patch(out, rec + 8, m->frameNum);
        patch(out, rec + 12, m->loopFrame);
        align(out, 4);
        patch(out, rec, uint32_t(out.size()));
        // One track that fails drops the entire list, not just its motion.
        if (!appendMotionTracks(out, m->tracks, m->frameNum)) return {};
        for (int c = 0; c < 4; ++c) {
            const size_t ch = rec + 48 + 72 * c;
            const MotionSequenceDesc& s = m->channels[c];
            for (int b = 0; b < 32; ++b) patch(out, ch + 2 * b, s.target[b]);
            patch(out, ch + 64, int32_t(s.entries.size()));
            if (s.entries.empty()) continue;
            align(out, 4);
            patch(out, ch + 68, uint32_t(out.size()));
            for (const auto& e : s.entries) put(out, e.first), put(out, e.second);
        }
        patch(out, rec + 336, uint32_t(m->keyFrames.size()));
        if (m->keyFrames.empty()) continue;
        align(out, 4);
        const size_t kt = out.size();
        patch(out, rec + 340, uint32_t(kt));
        out.resize(kt + 12 * m->keyFrames.size(), 0);
        for (size_t k = 0; k < m->keyFrames.size(); ++k) {
            const MotionKeyFrameDesc& d = m->keyFrames[k];
            // The type takes the low byte and work the bits above: type 1 with work 3 gives 0x301.
            patch(out, kt + 12 * k, uint32_t((d.type & 0xFF) | d.work << 8));
            patch(out, kt + 12 * k + 4, uint32_t(d.keys.size()));
            if (d.keys.empty()) continue;
            // No padding is needed: table rows of 12 bytes and keys of 16 keep the offset a
            // multiple of four.
            patch(out, kt + 12 * k + 8, uint32_t(out.size()));
            for (const MotionKeyFrameKeyDesc& key : d.keys) {
                // Interpolation 2 at frame 30 packs to 0x1E02; the frame has 16 bits.
                put(out, uint32_t((key.interp & 0xFF) | (key.frame & 0xFFFF) << 8));
                put(out, key.value);
                put(out, key.outTangent);
                put(out, key.inTangent);
            }
        }
    }
    return out;
}

} // namespace content
