// The JP pay-out's stored block (52 bytes, little-endian words) and its
// spawn rule: what falls next onto the station's seven lanes, drawn from
// the game's generator.
#pragma once
#include <cstdint>

struct KxRandom;

struct QdJpPayBlock {
    static constexpr uint32_t kBytes = 52;
    static constexpr uint32_t kSumCap = 9999;
    static constexpr uint32_t kRedCoins = 8;
    static constexpr uint32_t kShower = 30;
    static constexpr uint32_t kLanes = 7;

    uint32_t phase = 0;          // 0 new, 1 paying, 2 result due, 3 key bonus due, 4 finished
    uint32_t spawnCount = 0;
    uint32_t payTotal = 0;
    uint32_t payHandedOut = 0;
    uint32_t payCounted = 0;
    uint32_t reserved = 0;
    uint32_t coinHits = 0;
    uint32_t redMode = 0;        // 0 before, 1 spawning, 2 all spawned, 3 all caught, 4 missed
    uint32_t redSpawned = 0;
    uint32_t redCaught = 0;
    uint32_t payPending = 0;
    uint32_t keyKind = 0;        // 0 M, 1 P
    uint32_t keyState = 0;       // 0 not shown, 1 on screen, 2 caught, 3 lost

    void write(uint8_t* bytes) const;
    // The block comes from the SRAM: every value is brought into what a
    // pay-out can have left.
    static QdJpPayBlock read(const uint8_t* bytes);

    // What is shown, recorded and credited: counted + coins + red coins.
    uint32_t paySum() const;
    bool keyCaught() const { return keyState == 2; }
};

struct QdJpPaySpawn {
    enum Kind : uint32_t { NONE = 0, SHOWER = 1, BOX = 2, RED = 3 };
    struct Coin {
        float x, y;
        uint32_t direction;
    };
    Kind kind = NONE;
    uint32_t medals = 0;
    int32_t lane = -1;
    float nextTime = 0.0f;
    Coin coins[QdJpPayBlock::kShower] = {};
};

// Whether a spawn may be decided now: the state time has reached the next
// spawn time, fewer than seven objects are live, a shower would find room
// in the coin list, and something is left to hand out (or the red run is
// spawning).
bool jpPaySpawnDue(const QdJpPayBlock& b, float stateTime, float nextTime, uint32_t liveObjects, uint32_t freeCoins);
// One spawn decision: changes the block's counters and draws the lane,
// the shower's coins and the next spawn time.
QdJpPaySpawn decideJpPaySpawn(QdJpPayBlock& b, KxRandom& random, uint32_t laneMask);
