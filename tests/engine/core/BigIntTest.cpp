// Expected values come from bigint_golden.py beside this file (Python's own
// integers).
#include "engine/core/KxBigInt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The order matters: describe() uses the value as an index into its names.
enum Op { kParse, kAdd, kMulTen, kMul };
struct Case {
    Op op;
    const char* a;
    const char* b;
    int sign;
    const char* hex;
};
const Case kCases[] = {
#include "bigint_golden.inc"
};

// The words of a hexadecimal magnitude, most significant first, read here
// rather than through the parser under test.
void wordsOf(const char* hex, uint32_t out[KxBigInt::kWords]) {
    std::memset(out, 0, KxBigInt::kWords * 4);
    const size_t n = std::strlen(hex);
    for (size_t k = 0; k < n; ++k) {
        const char c = hex[n - 1 - k];
        const uint32_t v = c <= '9' ? uint32_t(c - '0') : uint32_t(c - 'a' + 10);
        // Digit k is counted from the low end, eight to a word, and the last word is the lowest.
        // For k = 9 the digit goes to the second-last word, shifted by 4.
        out[KxBigInt::kWords - 1 - k / 8] |= v << (4 * (k % 8));
    }
}

std::string describe(const Case& c) {
    static const char* names[] = {"parse", "add", "mulTen", "mul"};
    // The operands are cut to 40 characters to keep failure messages readable.
    return std::string(names[c.op]) + "(" + std::string(c.a).substr(0, 40) + ", " + std::string(c.b).substr(0, 40) + ")";
}

TEST(BigInt, AgreesWithPythonIntegers) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(describe(c));
        KxBigInt a, b;
        KxBigInt::parse(c.a, &a);
        KxBigInt::parse(c.b, &b);
        // Addition and mulTen leave their result in a, but mul writes it to its second operand, so
        // r is redirected there.
        const KxBigInt* r = &a;
        switch (c.op) {
        case kParse: break;
        case kAdd: a.add(b); break;
        case kMulTen: a.mulTen(); break;
        case kMul:
            KxBigInt::mul(a, b);
            r = &b;
            break;
        }
        uint32_t want[KxBigInt::kWords];
        wordsOf(c.hex, want);
        EXPECT_EQ(r->mSign, c.sign);
        // Compares every word, so stray bits above the expected number fail as well.
        EXPECT_EQ(0, std::memcmp(r->mWord, want, sizeof want));
    }
}

TEST(BigInt, ZeroTestIgnoresTheSign) {
    KxBigInt z;
    z.mSign = 1;
    EXPECT_TRUE(z.isZero());
    // Word 0 is the most significant, the last one a scan from the low end would reach.
    z.mWord[0] = 0x80000000u;   // only the top bit
    EXPECT_FALSE(z.isZero());
}

TEST(BigInt, MagnitudeOfBorrowIsTheTwosComplementAndFlipsTheSign) {
    KxBigInt x;
    x.mWord[KxBigInt::kWords - 1] = 1;
    x.magnitudeOfBorrow();
    // The complement of 1 is 2^2048 - 1, which sets every bit.
    for (uint32_t w : x.mWord) EXPECT_EQ(w, 0xFFFFFFFFu);
    EXPECT_EQ(x.mSign, 1);
    // 0x1_00000000 becomes 2^2048 - 2^32: the low word is 0 and the borrow runs on.
    KxBigInt y;
    y.mWord[KxBigInt::kWords - 2] = 1;
    y.mSign = 1;
    y.magnitudeOfBorrow();
    EXPECT_EQ(y.mWord[KxBigInt::kWords - 1], 0u);
    EXPECT_EQ(y.mWord[KxBigInt::kWords - 2], 0xFFFFFFFFu);
    EXPECT_EQ(y.mWord[0], 0xFFFFFFFFu);
    EXPECT_EQ(y.mSign, 0);
}

TEST(BigInt, NullTextAndNullOutAreHarmless) {
    KxBigInt x;
    // Filled beforehand to show that null text resets both words and sign.
    x.mWord[3] = 7;
    x.mSign = 1;
    KxBigInt::parse(nullptr, &x);
    EXPECT_TRUE(x.isZero());
    EXPECT_EQ(x.mSign, 0);
    // Passes by returning without a crash.
    KxBigInt::parse("12", nullptr);
}

} // namespace
