/*
 * Runs the double-up game's bookkeeping on a resume block that the caller owns. recordBout books
 * each outcome: a loss finishes the game in phase 5, while a fourth win, like stopChoice, leads to
 * phase 4 with payment due, which finishWithMedals then closes. Meters, statistics and pool
 * changes are not applied here but returned as Effects.
 */
#include "game/chance/QdDoubleupRules.h"

#include "engine/collision/KxRandom.h"

#include <cstring>

namespace chdouble {

uint16_t stakeOf(uint32_t bout) {
    static constexpr uint16_t kStakes[5] = {5, 10, 20, 40, 80};
    return kStakes[bout < 4 ? bout : 4];
}

// Capped one step below stakeOf: at bout 4 the amount to be paid is 80, but no bout puts in more
// than 40.
uint16_t boutStakeOf(uint32_t bout) { return stakeOf(bout < 3 ? bout : 3); }

void deal(KxRandom& random, uint32_t out[kBlocks]) {
    for (int32_t i = 0; i < kBlocks; ++i) out[i] = kLose;
    out[random.next() % 5u] = kDraw;
    // The j-th of the blocks still unset, counting from 0.
    const auto setNth = [out](uint32_t j) {
        for (int32_t i = 0; i < kBlocks; ++i)
            if (out[i] == kLose && j-- == 0) {
                out[i] = kWin;
                return;
            }
    };
    // Four blocks are unset at this point and three at the next, which is why the ranges are 4 and
    // 3.
    setNth(random.next() & 3u);
    setNth(random.next() % 3u);
}

Resume Resume::read(const uint8_t* b) {
    Resume r;
    std::memcpy(&r.phase, b, 4);
    if (r.phase > 5) r.phase = 5;
    std::memcpy(&r.bout, b + 4, 2);
    if (r.bout > 4) r.bout = 4;
    std::memcpy(&r.bet, b + 6, 2);
    std::memcpy(&r.win, b + 8, 2);
    r.pay = b[10];
    r.noChallenge = b[11];
    return r;
}

void Resume::write(uint8_t* b) const {
    std::memcpy(b, &phase, 4);
    std::memcpy(b + 4, &bout, 2);
    std::memcpy(b + 6, &bet, 2);
    std::memcpy(b + 8, &win, 2);
    b[10] = pay;
    b[11] = noChallenge;
}

Effects gameResult(const Resume& r, bool inPlay, uint8_t rate) {
    Effects e;
    if (!inPlay) return e;
    e.result = true;
    e.stats[0] = 1;
    e.stats[1] = r.bet;
    e.stats[2] = r.win;
    e.stats[3] = r.noChallenge ? 1 : 0;
    e.historyValue = r.win;
    const float k = float(rate) / 100.0f;
    // At rate 100 this is WIN - BET - 12.4, at rate 0 it is WIN - 33.4. One won bout, BET 5 and
    // WIN 15, charges -2.4 at rate 100.
    e.poolCharge = (float(r.win) - float(r.bet) * k) - (33.4f - 21.0f * k);
    return e;
}

namespace {

// Copies only the game result's fields, so the meters and bout row already in e survive.
Effects withResult(const Resume& r, Effects e, bool inPlay, uint8_t rate) {
    const Effects g = gameResult(r, inPlay, rate);
    e.result = g.result;
    std::memcpy(e.stats, g.stats, sizeof e.stats);
    e.poolCharge = g.poolCharge;
    e.historyValue = g.historyValue;
    return e;
}

} // namespace

// Keeps WIN equal to BET plus stakeOf(bout) while the game runs: 5 and 0 at the start, 15 and 5
// after one win, 155 and 75 after four. A loss adds to BET alone and makes the two equal.
Effects recordBout(Resume& r, uint32_t outcome, bool inPlay, uint8_t rate) {
    Effects e;
    // Stake and statistics row are taken before a win raises the bout, so both belong to the bout
    // just played.
    const uint16_t stake = boutStakeOf(r.bout);
    r.bet = uint16_t(r.bet + stake);
    r.noChallenge = 0;
    e.boutIndex = int32_t(r.bout < 3 ? r.bout : 3);
    if (outcome == kLose) {
        e.boutColumn = 2;
        r.phase = 5;
        r.pay = 0;
        e.meters = true;
        e.meterIn = r.bet;
        e.meterWin = r.win;
    } else if (outcome == kDraw) {
        e.boutColumn = 3;
        r.win = uint16_t(r.win + stake);
    } else {
        e.boutColumn = 1;
        if (++r.bout >= 4) {
            r.bout = 4;
            r.phase = 4;
            r.pay = 1;
        }
        r.win = uint16_t(r.win + 2 * stake);
    }
    return r.phase == 5 ? withResult(r, e, inPlay, rate) : e;
}

void stopChoice(Resume& r) {
    r.phase = 4;
    r.pay = 1;
}

Effects finishWithMedals(Resume& r, uint16_t amount, bool inPlay, uint8_t rate) {
    r.phase = 5;
    r.pay = 1;
    Effects e;
    e.meters = true;
    e.meterIn = r.bet;
    // A stored WIN below the payment (a damaged block) adds nothing rather than wrapping.
    e.meterWin = r.win > amount ? uint32_t(r.win - amount) : 0u;
    return withResult(r, e, inPlay, rate);
}

uint16_t owedOnAbort(const Resume& r) { return r.phase == 4 && r.pay ? stakeOf(r.bout) : 0; }

} // namespace chdouble
