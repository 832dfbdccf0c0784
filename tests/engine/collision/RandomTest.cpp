// Golden values come from random_golden.py beside this file, written from the
// generator's description (run it to reproduce them).
#include "engine/collision/KxRandom.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

// Read during dynamic initialisation: gRandom must already hold its seeded state.
const KxRandom gRandomAtStart = gRandom;

struct SeedCase {
    uint32_t seed;
    uint32_t state[4];   // x, y, z, w after seeding
    uint32_t out[10];    // first ten values of next()
};

constexpr SeedCase kSeedCases[] = {
    {0x00001105u, {0xCAB55256u, 0x08501947u, 0x5C500E44u, 0xD9A8FDA2u},
     {0xBC0F4C1Cu, 0xB8B3E92Fu, 0xE676C24Au, 0x4B78A701u, 0x50D9FD87u,
      0x183FD0BCu, 0x97192E13u, 0x8E6E8FDAu, 0x2A9551F6u, 0xD5F29D15u}},
    {0x00000000u, {0x0194FD72u, 0x79E6C985u, 0x08DD9701u, 0x41CFCE91u},
     {0x3910EE3Au, 0x25E6E2EFu, 0xEA8E25B1u, 0x4661189Du, 0x0C8C2A77u,
      0x5D545ED2u, 0xAA8793D2u, 0x6C0AF792u, 0x74262422u, 0x0138ACBCu}},
    {0x00000001u, {0xA0BD372Eu, 0x2D4E6884u, 0x446990D9u, 0xD051CEAFu},
     {0xE8C95C71u, 0xF055F53Bu, 0x7490B36Du, 0x40E69A8Cu, 0x0278593Du,
      0x081CAB46u, 0x27E8FB5Du, 0x2A926946u, 0x069ADCBCu, 0x5EFE8D7Au}},
    {0xFFFFFFFFu, {0x474D11E0u, 0x800C3410u, 0xA9B8E1A1u, 0xC1735F29u},
     {0x023599DCu, 0x9191EE9Cu, 0x456F0DABu, 0x2D66AD5Bu, 0xEF508C71u,
      0x8FE29B7Eu, 0x4063BA70u, 0x3C1427FDu, 0x9FEAAAABu, 0x5192EC9Du}},
    // The seed that makes the hashed seed word start at 0.
    {0x00AC9365u, {0x6AA713F1u, 0x047FCDA0u, 0x36A85A9Fu, 0x2B24F19Bu},
     {0xC64E9A0Cu, 0x2ACBAD44u, 0x30920B24u, 0x6645EC22u, 0xE5B9FCBCu,
      0x1616CC01u, 0x2046C727u, 0xB91764C5u, 0xA34EE27Au, 0xD459CFA1u}},
    {0x0000002Au, {0x7A7727A1u, 0xC47C16EEu, 0xEB8525C6u, 0xF11F174Fu},
     {0x1622CD1Cu, 0xD5D96A2Du, 0xAB292B19u, 0xD63A307Bu, 0xA19C3707u,
      0xC75F2684u, 0xFA10D116u, 0x38F71DBAu, 0x8949500Au, 0xD815A0ACu}},
    {0x12345678u, {0x6E885423u, 0x131DB46Fu, 0xE6FBA4C8u, 0x54B43229u},
     {0x146479EDu, 0xD1DCEE67u, 0xE60AB66Du, 0xAF700856u, 0x856BDB5Eu,
      0x29EA47F4u, 0x9F05B3B0u, 0x3EEB0F9Bu, 0x50A39887u, 0x5A12D989u}},
    {0x80000000u, {0x1F942ECCu, 0x40D61C27u, 0xE2A03E7Eu, 0x421E1836u},
     {0x4A631606u, 0x004AD1B0u, 0xF20C1C2Bu, 0xB8E9520Eu, 0x759F40AFu,
      0x1B84BFA8u, 0xE85CBA9Du, 0xF8AC0AF1u, 0x20384191u, 0x602DF4C2u}},
};

constexpr uint32_t k1000thOf4357 = 0xF0E51C46u;

// Seeding runs at compile time, so gRandom can be constant-initialised.
static_assert(KxRandom().w == 0xD9A8FDA2u && KxRandom(0).x == 0x0194FD72u);

void expectState(const KxRandom& g, const uint32_t (&s)[4]) {
    EXPECT_EQ(g.x, s[0]);
    EXPECT_EQ(g.y, s[1]);
    EXPECT_EQ(g.z, s[2]);
    EXPECT_EQ(g.w, s[3]);
}

TEST(RandomTest, SeedsGiveTheGoldenStateAndSequence) {
    for (const SeedCase& c : kSeedCases) {
        SCOPED_TRACE(c.seed);
        KxRandom g(c.seed);
        expectState(g, c.state);
        for (uint32_t expected : c.out) EXPECT_EQ(g.next(), expected);
    }
}

TEST(RandomTest, DefaultSeedIs4357ForTheDefaultConstructorAndGRandom) {
    KxRandom byDefault;
    expectState(byDefault, kSeedCases[0].state);
    expectState(gRandomAtStart, kSeedCases[0].state);
    KxRandom explicitSeed(4357);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(byDefault.next(), explicitSeed.next());
}

TEST(RandomTest, ThousandthOutput) {
    KxRandom g;
    for (int i = 0; i < 999; ++i) g.next();
    EXPECT_EQ(g.next(), k1000thOf4357);
}

TEST(RandomTest, ReseedingForgetsThePreviousState) {
    KxRandom g(77);
    for (int i = 0; i < 123; ++i) g.next();
    g.setSeed(0xFFFFFFFFu);
    expectState(g, kSeedCases[3].state);
    EXPECT_EQ(g.next(), kSeedCases[3].out[0]);
}

TEST(RandomTest, StateIsTheLastFourOutputs) {
    KxRandom g(1);
    uint32_t last[4] = {};
    for (int i = 0; i < 6; ++i) {
        const KxRandom before = g;
        const uint32_t v = g.next();
        EXPECT_EQ(g.x, before.y);
        EXPECT_EQ(g.y, before.z);
        EXPECT_EQ(g.z, before.w);
        EXPECT_EQ(g.w, v);
        last[0] = last[1], last[1] = last[2], last[2] = last[3], last[3] = v;
    }
    expectState(g, last);
}

// x, y, z of each vector as float bits.
constexpr uint32_t kUnitVectors4357[4][3] = {
    {0xBE21178Du, 0x3EF03D30u, 0xBF5E73FFu},
    {0xBE2A846Au, 0x3F4CED85u, 0x3F13636Du},
    {0x3F4513C6u, 0xBEBC980Au, 0x3F056F20u},
    {0xBF6C2A6Eu, 0x3E38C971u, 0xBEAEAC23u},
};
constexpr uint32_t kUnitVectors1[4][3] = {
    {0x3F0849DCu, 0x3F5192B9u, 0xBE5C907Fu},
    {0xBCB460B2u, 0xBDB6F4C9u, 0x3F7EEA04u},
    {0x3E443E92u, 0xBF7B0F4Eu, 0x3D1E62CEu},
    {0x3EBA7AFAu, 0xBF302E09u, 0x3F20A208u},
};

TEST(RandomTest, UnitVectorsMatchTheGoldenFloats) {
    struct Case {
        uint32_t seed;
        const uint32_t (*bits)[3];
    } cases[] = {{4357, kUnitVectors4357}, {1, kUnitVectors1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        KxRandom g(c.seed);
        for (int i = 0; i < 4; ++i) {
            vector3 v = {0, 0, 0, 0};
            g.nextUnitVector(v);
            EXPECT_EQ(std::bit_cast<uint32_t>(v.x), c.bits[i][0]) << i;
            EXPECT_EQ(std::bit_cast<uint32_t>(v.y), c.bits[i][1]) << i;
            EXPECT_EQ(std::bit_cast<uint32_t>(v.z), c.bits[i][2]) << i;
        }
    }
}

TEST(RandomTest, UnitVectorTakesTwoStepsAndLeavesW) {
    KxRandom g(9);
    KxRandom twice = g;
    const uint32_t first = twice.next();
    twice.next();
    vector3 v = {0, 0, 0, 7.5f};
    vector3& ret = g.nextUnitVector(v);
    EXPECT_EQ(&ret, &v);
    EXPECT_EQ(v.w, 7.5f);
    EXPECT_EQ(g.x, twice.x);
    EXPECT_EQ(g.y, twice.y);
    EXPECT_EQ(g.z, twice.z);
    EXPECT_EQ(g.w, twice.w);
    // The first draw is the vertical component.
    EXPECT_FLOAT_EQ(v.y, static_cast<float>(2.0 * (first / 4294967296.0) - 1.0));
}

TEST(RandomTest, TopOfRangeFirstDrawGivesStraightUp) {
    // From random_golden.py: the next step of this state returns 0xFFFFFFFF.
    KxRandom g;
    g.x = 0x8888F0F0u, g.y = 0x01234567u, g.z = 0x89ABCDEFu, g.w = 0;
    KxRandom probe = g;
    ASSERT_EQ(probe.next(), 0xFFFFFFFFu);
    vector3 v = {1, 1, 1, 0};
    g.nextUnitVector(v);
    EXPECT_EQ(v.y, 1.0f);
    EXPECT_EQ(v.x, 0.0f);   // either sign of zero
    EXPECT_EQ(v.z, 0.0f);
}

TEST(RandomTest, UnitVectorsHaveUnitLength) {
    KxRandom g(2024);
    for (int i = 0; i < 1000; ++i) {
        vector3 v;
        g.nextUnitVector(v);
        EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 1.0f, 2e-6f);
    }
}

} // namespace
