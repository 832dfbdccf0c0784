/*
 * Decodes one mono ADPCM block into 16-bit samples. The seven header bytes give the predictor
 * index, the step and two ready samples; each later byte gives two more, high nibble first. Every
 * later sample is predicted from the two before it, so a block decodes from its start but needs no
 * other block.
 */
#include "platform/audio/AudioInternal.h"

namespace plat::audio {

const AdpcmCoefficient kAdpcmCoefficients[7] = {{256, 0},  {512, -256}, {0, 0},     {192, 64},
                                                {240, 0}, {460, -208}, {392, -232}};

namespace {
constexpr int32_t kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                     768, 614, 512, 409, 307, 230, 230, 230};

inline int16_t readS16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

inline int16_t clamp16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
} // namespace

// The step is held below INT32_MAX / 768, so that no product overflows (bad
// data grows it without bound); from there a block's samples clamp alike.
constexpr int32_t kMaxDelta = 2147483647 / 768;

void decodeAdpcmBlock(const uint8_t* block, int16_t* out) {
    const uint32_t predictor = block[0];
    if (predictor >= 7) {
        for (uint32_t i = 0; i < kAdpcmBlockSamples; ++i) out[i] = 0;
        return;
    }
    const int32_t c1 = kAdpcmCoefficients[predictor].coef1;
    const int32_t c2 = kAdpcmCoefficients[predictor].coef2;
    int32_t delta = readS16(block + 1);
    int32_t s1 = readS16(block + 3);
    int32_t s2 = readS16(block + 5);
    // The header stores the newer sample first, so the two go out in swapped order.
    out[0] = static_cast<int16_t>(s2);
    out[1] = static_cast<int16_t>(s1);
    uint32_t n = 2;
    for (uint32_t i = 7; i < kAdpcmBlockBytes; ++i) {
        for (int shift = 4; shift >= 0; shift -= 4) {
            const int32_t code = (block[i] >> shift) & 15;
            const int32_t signedCode = code >= 8 ? code - 16 : code;
            // Arithmetic shift: the predictor rounds toward minus infinity.
            const int32_t predicted = (s1 * c1 + s2 * c2) >> 8;
            const int16_t sample = clamp16(predicted + signedCode * delta);
            out[n++] = sample;
            s2 = s1;
            s1 = sample;
            // Small codes shrink the step and large ones grow it: from 100, code 0 gives 230 * 100
            // >> 8 = 89 and code 7 gives 614 * 100 >> 8 = 239.
            delta = (kAdaptation[code] * delta) >> 8;
            if (delta < 16) delta = 16;
            if (delta > kMaxDelta) delta = kMaxDelta;
        }
    }
}

} // namespace plat::audio
