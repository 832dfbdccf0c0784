/*
 * Compares computeDigest20 with known SHA-1 results, turning each 20-byte digest into hex text so
 * that a mismatch is readable.
 */
#include "engine/core/KxDigest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string hex(const uint8_t* d) {
    std::string s;
    char b[3];
    for (int i = 0; i < 20; ++i) {
        std::snprintf(b, sizeof b, "%02x", d[i]);
        s += b;
    }
    return s;
}

// FIPS 180-4's examples, and lengths around the padding boundary (values
// from Python's hashlib).
TEST(Digest20, KnownVectors) {
    // Padding needs one marker byte and an 8-byte length. 55 bytes are the most that still fit one
    // 64-byte block (55+1+8); the 56-character text spills into a second, and 64 fills a block
    // exactly, leaving the padding a block of its own.
    struct Case {
        std::string in;
        const char* out;
    } cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(1000, 'a'), "291e9a6c66994949b57ba5e650361e98fc36b1ba"},
    };
    for (const Case& c : cases) {
        uint8_t d[20];
        computeDigest20(c.in.data(), c.in.size(), d);
        EXPECT_EQ(hex(d), c.out) << c.in.size();
    }
}

} // namespace
