// The reel game's 48-byte state record on its own: what a record brings
// back, what the game stores of it, the bounds of restored values where
// they index tables, a fresh game's record and the fever scene a restart
// rebuilds.
#include "engine/collision/KxRandom.h"
#include "game/reel/cQdUnitSubAreaReel.h"

#include "tests/game/reel/reel_golden.inc"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace reelgolden;
using Bytes = std::array<uint8_t, 48>;

// packResume() has to come before saveState(): a field changed after construction, such as
// m_bVariant in the fever cases, must already be folded into the record when the 48 bytes are
// copied out.
Bytes saved(cQdUnitSubAreaReel& r) {
    r.packResume();
    Bytes b{};
    r.saveState(b.data());
    return b;
}
// Taking the table by reference to an array of 48 makes a table of another length fail to compile.
// The std::array result compares by content, where two raw arrays would compare by address.
Bytes bytesOf(const uint8_t (&b)[48]) {
    Bytes out{};
    std::memcpy(out.data(), b, 48);
    return out;
}

// Neighbouring fields hold different values where they can, so two fields read from each other's
// place show up as a mismatch.
TEST(ReelState, AFullRecordComesBackFieldByField) {
    cQdUnitSubAreaReel r(1, kFullRecord);
    EXPECT_EQ(r.m_iStopPos[0], 5);
    EXPECT_EQ(r.m_iStopPos[1], 17);
    EXPECT_EQ(r.m_iStopPos[2], 23);
    // The record holds one row per reel, and restoring puts it in both the stop position and the
    // shown position, so a restored reel stands still on its stop.
    EXPECT_EQ(r.m_iReelPos[2], 23);
    EXPECT_EQ(r.m_iFlowNo, cQdUnitSubAreaReel::kFlowClose);
    EXPECT_EQ(r.m_iLineSetting, 3);
    // The six win flags alternate 1, 0, 1, 0, 1, 0, so a flag read one bit too high or too low
    // fails here.
    EXPECT_EQ(r.m_bHitLine, 1);
    EXPECT_EQ(r.m_bHitLine2, 0);
    EXPECT_EQ(r.m_bHitLine3, 1);
    EXPECT_EQ(r.m_bHitLine4, 0);
    EXPECT_TRUE(r.m_bQBlockWin);
    EXPECT_FALSE(r.m_bEggWin);
    EXPECT_EQ(r.m_iQBlockKind, 2);
    EXPECT_EQ(r.m_uCoinNum, 1234u);
    EXPECT_EQ(r.m_iEggKind, 7);
    EXPECT_EQ(r.m_iBonusSub, 1);
    // The shift is a signed byte: 0xFF has to come back as -1, not as 255.
    EXPECT_EQ(r.m_iReelShift[0], -1);
    EXPECT_EQ(r.m_iReelShift[1], 10);
    EXPECT_EQ(r.m_iReelShift[2], 1);
    // 65535 would turn into -1 if the value passed through a signed 16-bit type.
    EXPECT_EQ(r.m_iBonusValue[1], 65535);
    EXPECT_EQ(r.m_iJpSide, 1);
    EXPECT_EQ(r.m_iExtraKind, 3);
    EXPECT_EQ(r.m_iSymbolKind, 12);
    EXPECT_EQ(r.m_bChanceWon, 1);
    EXPECT_EQ(r.m_iMoveLine, 13);
    EXPECT_EQ(r.m_iMoveLine2, 22);
}

// Each case restores one table, sets the form and expects another table. The last two rows run the
// same change in both directions, which shows that the form alone decides the fever bit and that
// the rest of the record passes through.
TEST(ReelState, TheStoredRecordIsTheOneBroughtWithTheFeverBitOfTheGamesForm) {
    struct Case {
        const char* name;
        const uint8_t (&in)[48];
        uint8_t variant;
        const uint8_t (&out)[48];
    };
    const Case cases[] = {
        {"fresh", kFreshRecord, 0, kFreshRecord},
        {"full, fever form", kFullRecord, 1, kFullRecord},
        {"full, normal form", kFullRecord, 0, kFullRecordNormal},
        {"normal record, fever form", kFullRecordNormal, 1, kFullRecord},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cQdUnitSubAreaReel r(0, c.in);
        // Set after the constructor has read the record, so the saved bit can only match if
        // packing takes it from the game and not from the bytes brought in.
        r.m_bVariant = c.variant;
        EXPECT_EQ(saved(r), bytesOf(c.out));
    }
}

TEST(ReelState, StoredRowsOfAnyValueWrapIntoTheStrips) {
    for (size_t i = 0; i < std::size(kStoredRow); ++i) {
        SCOPED_TRACE(int(kStoredRow[i]));
        uint8_t in[48];
        std::memcpy(in, kFreshRecord, 48);
        // All three reels get the same row, so the inner loop can hold each of them to the one
        // expected value.
        in[0] = in[1] = in[2] = uint8_t(kStoredRow[i]);
        cQdUnitSubAreaReel r(2, in);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(r.m_iReelPos[k], kWrappedRow[i]);
            EXPECT_EQ(r.m_iStopPos[k], kWrappedRow[i]);
        }
        // The wrapped row is what goes back into the record, so an out-of-range row does not
        // survive a save.
        EXPECT_EQ(saved(r)[0], uint8_t(kWrappedRow[i]));
    }
}

// The flow is the word at offset 4. Only -2 and 149 survive; a game stored while idle (-1) or in
// the join flow (168) comes back as -2, and so do values as odd as 1 << 30 or -5.
TEST(ReelState, OnlyANewGameOrADecidedRoundIsKeptEveryOtherFlowStartsAfresh) {
    const std::pair<int32_t, int32_t> flows[] = {{-2, -2}, {149, 149}, {-1, -2}, {0, -2}, {148, -2},
                                                 {168, -2}, {174, -2}, {1 << 30, -2}, {-5, -2}};
    for (const auto& [stored, kept] : flows) {
        SCOPED_TRACE(stored);
        uint8_t in[48];
        std::memcpy(in, kFreshRecord, 48);
        std::memcpy(in + 4, &stored, 4);
        cQdUnitSubAreaReel r(0, in);
        EXPECT_EQ(r.m_iFlowNo, kept);
        int32_t back;
        // saved() returns a temporary that lives until the end of this statement, so its bytes
        // have to be copied out here and no pointer into them kept.
        std::memcpy(&back, saved(r).data() + 4, 4);
        EXPECT_EQ(back, kept);
    }
}

TEST(ReelState, ReservedBytesAndTheHighFlagBitsGoBackAsTheyCame) {
    uint8_t in[48];
    std::memcpy(in, kFullRecord, 48);
    // The pattern differs at each offset, for example 0xA3 at 3 and 0xCF at 47, so a reserved byte
    // moved to another reserved place is noticed as well as a cleared one.
    for (uint32_t at : {3u, 22u, 23u, 35u, 46u, 47u}) in[at] = uint8_t(0xA0 + at);
    // The word comes to 0xFFFFFFD5: bits 7 to 31 all set, and below them a mix of set and clear
    // bits that must also return unchanged.
    const uint32_t high = 0xFFFFFF80u | 0x15u | 0x40u;
    std::memcpy(in + 12, &high, 4);
    cQdUnitSubAreaReel r(3, in);
    // Saving rewrites the fever bit from this field. With 0 here the flags would come back
    // different from the word put in.
    r.m_bVariant = 1;
    const Bytes out = saved(r);
    for (uint32_t at : {3u, 22u, 23u, 35u, 46u, 47u}) EXPECT_EQ(out[at], uint8_t(0xA0 + at)) << at;
    uint32_t flags;
    std::memcpy(&flags, out.data() + 12, 4);
    EXPECT_EQ(flags, high);
}

TEST(ReelState, RestoredValuesOutOfRangeReadAsAFreshGamesWhereTheyIndexTables) {
    struct Case {
        const char* name;
        uint32_t offset;
        int32_t size;   // 1: a signed byte, 4: a word
        int32_t value;
        // A plain function pointer lets one table cover accessors of different fields; the lambdas
        // below capture nothing, so they convert to it.
        int32_t (*read)(const cQdUnitSubAreaReel&);
        int32_t usable;
    };
    auto egg = [](const cQdUnitSubAreaReel& r) { return r.usableEggKind(); };
    auto qblock = [](const cQdUnitSubAreaReel& r) { return r.usableQBlockKind(); };
    auto shift0 = [](const cQdUnitSubAreaReel& r) { return r.usableReelShift(0); };
    auto jp = [](const cQdUnitSubAreaReel& r) { return r.usableJpSide(); };
    auto extra = [](const cQdUnitSubAreaReel& r) { return r.usableExtraKind(); };
    auto symbol = [](const cQdUnitSubAreaReel& r) { return r.usableSymbolKind(); };
    auto line = [](const cQdUnitSubAreaReel& r) { return r.usableLineSetting(); };
    // The rows sit on both sides of each limit: egg 9 is kept and 10 reads as -1, extra 3 is kept
    // and 4 reads as 0. The fallback differs by field: -1 for egg, q-block and line, 10 for the
    // shift, 0 for the others.
    const Case cases[] = {
        {"egg 9", 24, 4, 9, egg, 9},          {"egg 10", 24, 4, 10, egg, -1},      {"egg -7", 24, 4, -7, egg, -1},
        {"q-block 4", 16, 4, 4, qblock, 4},   {"q-block 5", 16, 4, 5, qblock, -1}, {"shift -1", 32, 1, -1, shift0, -1},
        {"shift 10", 32, 1, 10, shift0, 10},  {"shift 2", 32, 1, 2, shift0, 10},   {"shift -128", 32, 1, -128, shift0, 10},
        {"JP side 1", 42, 1, 1, jp, 1},       {"JP side 2", 42, 1, 2, jp, 0},      {"JP side -1", 42, 1, -1, jp, 0},
        {"extra 3", 43, 1, 3, extra, 3},      {"extra 4", 43, 1, 4, extra, 0},     {"symbol 12", 44, 1, 12, symbol, 12},
        {"symbol 13", 44, 1, 13, symbol, 0},  {"symbol -1", 44, 1, -1, symbol, 0}, {"line 4", 8, 4, 4, line, 4},
        {"line 5", 8, 4, 5, line, -1},        {"line -9", 8, 4, -9, line, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t in[48];
        std::memcpy(in, kFreshRecord, 48);
        // Through int8_t a negative value becomes its two's complement byte, so -128 is stored as
        // 0x80 and only that one byte of the record changes.
        if (c.size == 1) in[c.offset] = uint8_t(int8_t(c.value));
        else std::memcpy(in + c.offset, &c.value, 4);
        cQdUnitSubAreaReel r(0, in);
        EXPECT_EQ(c.read(r), c.usable);
    }
}

TEST(ReelState, AFreshGameDrawsItsThreePositionsFromTheGamesRandomLeftFirst) {
    for (uint32_t seed : {1u, 77u, 123456u}) {
        SCOPED_TRACE(seed);
        KxRandom expected(seed);
        int32_t want[3];
        // A second generator with the same seed repeats the game's sequence, so draw k, taken
        // modulo 24, is the row expected on reel k. Swapping the order of the reels would break
        // the match.
        for (int32_t& w : want) w = int32_t(expected.next() % 24);
        // Seeded directly before create(), because any other draw in between would shift the three
        // rows.
        gRandom.setSeed(seed);
        std::unique_ptr<cQdUnitSubAreaReel> r(cQdUnitSubAreaReel::create(1));
        ASSERT_NE(r, nullptr);
        Bytes out = saved(*r);
        uint8_t fresh[48];
        std::memcpy(fresh, kFreshRecord, 48);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(r->m_iReelPos[k], want[k]);
            // Only the first three bytes of a fresh record depend on the draw. With them patched
            // in, the remaining 45 must equal the golden table.
            fresh[k] = uint8_t(want[k]);
        }
        EXPECT_EQ(out, bytesOf(fresh));
    }
}

TEST(ReelState, ARestartInFeverFormRebuildsTheSceneByPatternAndLevel) {
    using R = cQdUnitSubAreaReel;
    struct Case {
        int32_t flow, pattern, level;
        int32_t form, mob, action;
    };
    const Case cases[] = {
        // A decided round: the form at level 4 only, the enemy up to level 4.
        {149, 1, 4, R::FORM_POWERED, R::kMobGrumb, 5},
        {149, 3, 4, R::FORM_KEEP, R::kMobGrumb, 5},
        {149, 2, 4, R::FORM_STAR, R::kMobGrumb, 5},
        {149, 6, 0, R::FORM_NONE, R::kMobDulkes, 2},
        {149, 14, 5, R::FORM_NONE, -1, 0},
        // The title and a new game: the form from level 4, the enemy from level 1.
        {174, 9, 5, R::FORM_POWERED, R::kMobDulkes, 2},
        {-2, 10, 4, R::FORM_KEEP, R::kMobDraxuJr, 2},
        {-2, 12, 1, R::FORM_NONE, R::kMobDraxuJr, 2},
        {174, 4, 0, R::FORM_NONE, -1, 0},
        // Any other flow: nothing.
        {-1, 1, 4, R::FORM_NONE, -1, 0},
        {0, 7, 4, R::FORM_NONE, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flow " << c.flow << " pattern " << c.pattern << " level " << c.level);
        // Traced for {174, 9, 5}: level 5 passes the form's lower limit of 4 and the enemy's of 1,
        // so both appear. For {149, 14, 5} the level is past 4, so neither does, and no enemy
        // reads as mob -1 with action 0.
        const R::FeverScene s = R::feverSceneOf(c.flow, c.pattern, c.level);
        EXPECT_EQ(s.form, c.form);
        EXPECT_EQ(s.enemyMob, c.mob);
        EXPECT_EQ(s.enemyAction, c.action);
    }
}

} // namespace
