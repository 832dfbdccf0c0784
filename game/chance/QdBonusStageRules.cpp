/*
 * Answers which coin stands in a cell of the field and keeps the tally from the first coin to the
 * result. collect raises the coin and red counts held by the caller, and result turns them into
 * the win, the JP kind and the pool charge. Reading a resume block clamps it; writing stores the
 * fields as they are.
 */
#include "game/chance/QdBonusStageRules.h"

#include "engine/collision/KxRandom.h"

#include <algorithm>
#include <cstring>

namespace chbonus {

namespace {

struct Row {
    int32_t normal[19];
    int32_t red[5];
};
// -1 ends a list.
constexpr Row kRowsTable[kRows] = {
    {{5, 14, -1}, {10, 19, 23, 27, 31}},
    {{4, 5, 6, 9, 10, 11, 14, 18, 19, 20, 22, 23, 24, 26, 27, 28, 30, 31, 32}, {-1}},
    {{4, 5, 6, 9, 10, 11, 15, 18, 19, 20, 22, 23, 24, 26, 27, 28, 30, 31, 32}, {-1}},
    {{4, 6, 9, 11, 18, 20, 23, 24, 26, 28, 31, 32, -1}, {15, 22, 30, -1}},
};

template <size_t N>
bool listed(const int32_t (&list)[N], int32_t column) {
    for (int32_t c : list) {
        if (c < 0) return false;
        if (c == column) return true;
    }
    return false;
}

int32_t within(int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); }

} // namespace

int32_t cell(int32_t column, int32_t row) {
    if (column < 0 || column >= kColumns || row < 0 || row >= kRows) return 0;
    if (listed(kRowsTable[row].red, column)) return 2;
    return listed(kRowsTable[row].normal, column) ? 1 : 0;
}

void Resume::clamp() {
    phase = within(phase, 0, kLastPhase);
    coins = within(coins, 0, kCoins);
    red = within(red, 0, kRedCoins);
    // win is unsigned, so a stored negative number shows up as a huge one and becomes 60.
    win = std::min<uint32_t>(win, uint32_t(kCoins));
    if (jpKind < -1 || jpKind > 1) jpKind = -1;
}

Resume Resume::read(const uint8_t* b) {
    Resume r;
    std::memcpy(&r.phase, b, 4);
    std::memcpy(&r.coins, b + 4, 4);
    std::memcpy(&r.red, b + 8, 4);
    std::memcpy(&r.win, b + 12, 4);
    std::memcpy(&r.jpKind, b + 16, 4);
    r.clamp();
    return r;
}

void Resume::write(uint8_t* b) const {
    std::memcpy(b, &phase, 4);
    std::memcpy(b + 4, &coins, 4);
    std::memcpy(b + 8, &red, 4);
    std::memcpy(b + 12, &win, 4);
    std::memcpy(b + 16, &jpKind, 4);
}

Collect collect(int32_t& coins, int32_t& red, bool isRed) {
    Collect c;
    coins = within(coins, 0, kCoins);
    red = within(red, 0, kRedCoins);
    // A field collected again after a resume counts no further.
    if (coins >= kCoins || (isRed && red >= kRedCoins)) return c;
    c.counted = true;
    ++coins;
    if (isRed) {
        // The popup takes the count before the coin and the sound the count after it: the third
        // red coin gives popup 2 and sound 136.
        c.popup = red;
        ++red;
        c.sound = 133 + red;
    }
    return c;
}

float poolCharge(int32_t coins, int32_t mSteps, int32_t pSteps) {
    const float c = float(uint16_t(coins));
    return 24.616f * float(mSteps) + 23.368f * float(pSteps) + c - 62.2944f;
}

Result result(int32_t coins, int32_t red, KxRandom& random) {
    Result r;
    coins = within(coins, 0, kCoins);
    r.win = uint32_t(coins);
    // The generator advances only when all red coins are in; otherwise its sequence is left
    // untouched.
    if (red >= kRedCoins) r.jpKind = int32_t(random.next() & 1u);
    if (r.jpKind < 0) r.poolCharge = float(coins) - 62.2944f;
    else r.poolCharge = poolCharge(coins, r.jpKind == 0 ? 1 : 0, r.jpKind == 1 ? 1 : 0);
    return r;
}

} // namespace chbonus
