// A fixed-size signed integer of 2048 bits in sign-magnitude form, with the
// few operations the digest's set-up needs. Results that do not fit keep
// their low 2048 bits.
#pragma once
#include <cstdint>

struct KxBigInt {
    static constexpr uint32_t kWords = 64;

    int32_t mSign = 0;            // 0 positive or zero, 1 negative
    uint32_t mWord[kWords] = {};  // most significant word first

    // An optional sign, then "0x"/"0X" and hexadecimal digits, or decimal
    // digits. Null text reads as zero.
    static void parse(const char* text, KxBigInt* out);
    // b = a x b.
    static void mul(const KxBigInt& a, KxBigInt& b);

    bool isZero() const;
    void add(const KxBigInt& other);
    void mulTen();
    // 2^2048 minus the stored pattern: the magnitude of a subtraction that
    // borrowed out of the top word. The sign becomes 1 minus its old value.
    void magnitudeOfBorrow();

    void clear();
    uint32_t low() const { return mWord[kWords - 1]; }
};
