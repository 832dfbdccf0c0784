// The rules of the double-up chance game apart from its scene: the stake of
// each bout, the deal of the five ? blocks, what a bout, a payment and a
// finished game write into the block, the soft meters, the statistics and
// the payout pool, and the resume block as the backup image keeps it.
#pragma once
#include <cstdint>

struct KxRandom;

namespace chdouble {

constexpr int32_t kBlocks = 5;
constexpr uint32_t kLose = 0, kDraw = 1, kWin = 2;
// The statistics record's double-up counters: plays, BET, WIN, no
// challenge, then per bout 0-3 tries, wins, losses, draws.
constexpr uint32_t kStatsOffset = 780;
constexpr uint32_t kBoutStatsOffset = 796;
constexpr uint8_t kHistoryKind = 87;

// 5, 10, 20, 40 for bouts 0-3, 80 for 4 or more.
uint16_t stakeOf(uint32_t bout);
// What a bout puts in: 5, 10, 20 for bouts 0-2, 40 for 3 or more.
uint16_t boutStakeOf(uint32_t bout);

// Three words of the generator: one draw, two wins, two losses.
void deal(KxRandom& random, uint32_t outcomes[kBlocks]);

// The 12 bytes after the sub-area block's created byte.
struct Resume {
    static constexpr uint32_t kSize = 12;
    uint32_t phase = 0;   // 0 new, 1 title, 2 choice, 3 block game, 4 to be paid, 5 finished
    uint16_t bout = 0, bet = 0, win = 5;
    uint8_t pay = 0, noChallenge = 1;
    // A block as stored: a bout above 4 is 4, a phase above 5 is 5; BET
    // and WIN are taken as they are (they only feed meters).
    static Resume read(const uint8_t* bytes);
    void write(uint8_t* bytes) const;
};

// What the station is handed: the soft meters' IN and WIN, the statistics
// and the pool. The game result (plays, BET, WIN, no challenge, history and
// pool) only while the station is in play.
struct Effects {
    uint32_t meterIn = 0, meterWin = 0;
    bool meters = false;
    bool result = false;       // the game result was recorded
    int32_t boutIndex = -1;    // the bout's statistics row (0-3), -1 none
    uint32_t boutColumn = 0;   // 1 wins, 2 losses, 3 draws
    uint32_t stats[4] = {};    // plays, BET, WIN, no challenge
    float poolCharge = 0.0f;   // taken off the station's pool
    uint16_t historyValue = 0;
};

// A bout's outcome into the block (and, at its end, the game's result).
Effects recordBout(Resume& r, uint32_t outcome, bool inPlay, uint8_t rate);
// The take (or the fourth win's payment): phase 4, pay flag set.
void stopChoice(Resume& r);
// The medals paid: phase 5 and the game's result.
Effects finishWithMedals(Resume& r, uint16_t amount, bool inPlay, uint8_t rate);
// The game result alone (plays, BET, WIN, no challenge, the pool).
Effects gameResult(const Resume& r, bool inPlay, uint8_t rate);

// Medals owed when the area ends the game: the stored bout's stake in
// phase 4 with the pay flag, nothing else.
uint16_t owedOnAbort(const Resume& r);

} // namespace chdouble
