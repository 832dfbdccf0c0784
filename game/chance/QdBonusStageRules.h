// The rules of the bonus stage apart from its scene: the field of 60 coins
// (8 of them red), the resume block brought into what a stage can reach,
// the tally of a collected coin, and what the result hands to the station.
#pragma once
#include <cstdint>

struct KxRandom;

namespace chbonus {

constexpr int32_t kColumns = 33, kRows = 4;
constexpr int32_t kCoins = 60, kRedCoins = 8;
constexpr int32_t kLastPhase = 5;
constexpr float kPlaySeconds = 11.0f;
constexpr uint8_t kHistoryBonus = 73, kHistoryM = 74, kHistoryP = 75;

// 0 no coin, 1 a normal coin, 2 a red one.
int32_t cell(int32_t column, int32_t row);
inline float columnX(int32_t column) { return 5.0f + 20.0f * float(column); }
inline float rowY(int32_t row) { return 105.0f - 20.0f * float(row); }

struct Resume {
    static constexpr uint32_t kSize = 20;
    int32_t phase = 0, coins = 0, red = 0;
    uint32_t win = 0;
    int32_t jpKind = -1;
    // Every field brought into range: phase 0-5, coins 0-60, red coins
    // 0-8, win 0-60, a JP kind outside -1..1 as none.
    static Resume read(const uint8_t* bytes);
    void write(uint8_t* bytes) const;
    void clamp();
};

// One collected coin: the counts move within the field. For a red coin the
// popup index (0-7) and the sound request (134-141); -1 and 0 when the
// counts are already full.
struct Collect {
    int32_t popup = -1;
    int32_t sound = 0;
    bool counted = false;
};
Collect collect(int32_t& coins, int32_t& red, bool isRed);

// What the result takes: the win, the JP kind drawn from the game
// generator when all eight red coins were collected (-1 else), the pool's
// charge and the history rows.
struct Result {
    uint32_t win = 0;
    int32_t jpKind = -1;
    float poolCharge = 0.0f;
};
Result result(int32_t coins, int32_t red, KxRandom& random);
float poolCharge(int32_t coins, int32_t mSteps, int32_t pSteps);

} // namespace chbonus
