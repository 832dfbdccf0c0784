/*
 * Reads numbers from text and adds and multiplies them, word by word with a 64-bit intermediate
 * that passes the carry or borrow to the next more significant word. Parsing builds a decimal
 * value by repeated mulTen and add, while hexadecimal digits are shifted in directly. The sign
 * stands apart from the words, so add must turn a wrapped difference back into a magnitude.
 */
#include "engine/core/KxBigInt.h"

namespace {
constexpr uint32_t kLast = KxBigInt::kWords - 1;

int digitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (!hex) return -1;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

void KxBigInt::clear() {
    mSign = 0;
    for (uint32_t& w : mWord) w = 0;
}

bool KxBigInt::isZero() const {
    for (uint32_t w : mWord)
        if (w) return false;
    return true;
}

void KxBigInt::parse(const char* text, KxBigInt* out) {
    if (!out) return;
    out->clear();
    if (!text) return;
    int32_t sign = 0;
    if (*text == '-') {
        sign = 1;
        ++text;
    } else if (*text == '+') {
        ++text;
    }
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hex) text += 2;
    // Reading ends at the first character that is not a digit of the base.
    for (int d; (d = digitValue(*text, hex)) >= 0; ++text) {
        if (hex) {
            // Going from the top word down, each word takes the next one's high four bits before
            // that word is itself shifted.
            for (uint32_t i = 0; i < kLast; ++i) out->mWord[i] = (out->mWord[i] << 4) | (out->mWord[i + 1] >> 28);
            out->mWord[kLast] = (out->mWord[kLast] << 4) | uint32_t(d);
        } else {
            out->mulTen();
            KxBigInt digit;
            digit.mWord[kLast] = uint32_t(d);
            out->add(digit);
        }
    }
    // The sign comes last: during the digits out stays positive, so add only carries, and mulTen
    // would reset a sign set on a value still zero.
    out->mSign = sign;
}

void KxBigInt::add(const KxBigInt& other) {
    if (mSign == other.mSign) {
        uint64_t carry = 0;
        for (uint32_t i = kWords; i-- > 0;) {
            const uint64_t s = uint64_t(mWord[i]) + other.mWord[i] + carry;
            mWord[i] = uint32_t(s);
            carry = s >> 32;
        }
        return;
    }
    // The positive operand less the negative one's magnitude.
    const KxBigInt* pos = mSign ? &other : this;
    const KxBigInt* neg = mSign ? this : &other;
    uint32_t result[kWords];
    uint32_t borrow = 0;
    for (uint32_t i = kWords; i-- > 0;) {
        const uint64_t d = uint64_t(pos->mWord[i]) - neg->mWord[i] - borrow;
        result[i] = uint32_t(d);
        // A negative difference wraps in 64 bits and sets bit 63; one without a borrow stays below
        // 2^32.
        borrow = uint32_t(d >> 63);
    }
    for (uint32_t i = 0; i < kWords; ++i) mWord[i] = result[i];
    if (borrow) {
        magnitudeOfBorrow();
        // Set outright, since the flip in magnitudeOfBorrow depends on which operand was negative.
        // For 3 + (-5) the words wrap to 2^2048 - 2, which becomes magnitude 2 with sign 1.
        mSign = 1;
    } else {
        mSign = 0;
    }
}

void KxBigInt::magnitudeOfBorrow() {
    for (uint32_t i = kWords; i-- > 0;)
        if (mWord[i]--) break;   // stops at the first word that did not wrap
    for (uint32_t& w : mWord) w = ~w;
    mSign = 1 - mSign;
}

void KxBigInt::mulTen() {
    uint64_t carry = 0;
    for (uint32_t i = kWords; i-- > 0;) {
        const uint64_t p = uint64_t(mWord[i]) * 10 + carry;
        mWord[i] = uint32_t(p);
        carry = p >> 32;
    }
    // Dropped high bits can leave zero, as 2^2047 times ten does, and zero must not stay negative.
    if (isZero()) mSign = 0;
}

void KxBigInt::mul(const KxBigInt& a, KxBigInt& b) {
    if (a.isZero() || b.isZero()) {
        b.clear();
        return;
    }
    // Indexed from the least significant word; only the low 64 words of the
    // product are kept, so higher partial products are never formed.
    uint32_t acc[kWords] = {};
    for (uint32_t i = 0; i < kWords; ++i) {
        const uint64_t ai = a.mWord[kLast - i];
        if (!ai) continue;
        uint64_t carry = 0;
        for (uint32_t j = 0; i + j < kWords; ++j) {
            // The sum cannot overflow: (2^32 - 1)^2 + 2 * (2^32 - 1) is exactly 2^64 - 1.
            const uint64_t t = ai * b.mWord[kLast - j] + acc[i + j] + carry;
            acc[i + j] = uint32_t(t);
            carry = t >> 32;
        }
    }
    b.mSign = a.mSign ^ b.mSign;
    // b is written only now, because every row reads its old words; a and b may therefore be the
    // same object.
    for (uint32_t i = 0; i < kWords; ++i) b.mWord[kLast - i] = acc[i];
}
