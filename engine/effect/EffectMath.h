// Number conversions shared by the effect, particle and shape code.
#pragma once
#include <cstdint>

// Every float-to-integer truncation of the effect code goes through here:
// toward zero, and NaN or a value outside the int32 range gives INT32_MIN,
// as the cabinet's processor converts, so results never depend on the
// compiler's treatment of an out-of-range cast.
constexpr int32_t effectTruncate(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(v);
}
// The same bounds in single precision: no float lies between -2^31 - 1 and
// -2^31, so the test needs no widening.
constexpr int32_t effectTruncate(float v) {
    if (!(v >= -2147483648.0f && v < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Below this a length counts as zero.
constexpr float kEffectEpsilon = 1.1920929e-7f;
