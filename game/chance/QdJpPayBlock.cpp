/*
 * Converts the pay-out block to and from its stored words and decides what falls next.
 * jpPaySpawnDue is the gate and has to be asked first, because decideJpPaySpawn checks neither the
 * time nor the room in the coin list. Each decision moves payHandedOut towards payTotal, and
 * somewhere along the way one run of red coins is started.
 */
#include "game/chance/QdJpPayBlock.h"

#include "engine/collision/KxRandom.h"

#include <algorithm>
#include <cstring>

namespace {

// Built by shifts, so the stored order is the same on any host and b needs no alignment.
uint32_t payWord(const uint8_t* b, uint32_t i) {
    uint32_t v = 0;
    for (uint32_t k = 0; k < 4; ++k) v |= uint32_t(b[4 * i + k]) << (8 * k);
    return v;
}

void putPayWord(uint8_t* b, uint32_t i, uint32_t v) {
    for (uint32_t k = 0; k < 4; ++k) b[4 * i + k] = uint8_t(v >> (8 * k));
}

} // namespace

void QdJpPayBlock::write(uint8_t* b) const {
    // This order is the stored format; read() uses the same positions as fixed indices, so both
    // must change together.
    const uint32_t v[13] = {phase,     spawnCount, payTotal,   payHandedOut, payCounted, reserved, coinHits,
                            redMode,   redSpawned, redCaught,  payPending,   keyKind,    keyState};
    for (uint32_t i = 0; i < 13; ++i) putPayWord(b, i, v[i]);
}

QdJpPayBlock QdJpPayBlock::read(const uint8_t* b) {
    QdJpPayBlock p;
    if (!b) return p;
    p.phase = std::min(payWord(b, 0), 4u);
    p.spawnCount = payWord(b, 1);
    p.payTotal = std::min(payWord(b, 2), kSumCap);
    // Each limit relies on the one before it, and std::clamp needs its lower bound not above the
    // upper. With total 100, counted 80, pending 50 and handed out 60, pending becomes 20 and
    // handed out 100.
    p.payCounted = std::min(payWord(b, 4), p.payTotal);
    p.payPending = std::min(payWord(b, 10), p.payTotal - p.payCounted);
    p.payHandedOut = std::clamp(payWord(b, 3), p.payCounted + p.payPending, p.payTotal);
    p.reserved = 0;
    p.coinHits = std::min(payWord(b, 6), kSumCap);
    p.redMode = std::min(payWord(b, 7), 4u);
    p.redSpawned = std::min(payWord(b, 8), kRedCoins);
    p.redCaught = std::min(payWord(b, 9), kRedCoins);
    p.keyKind = payWord(b, 11) & 1;
    p.keyState = std::min(payWord(b, 12), 3u);
    return p;
}

uint32_t QdJpPayBlock::paySum() const {
    const uint64_t s = uint64_t(payCounted) + coinHits + redCaught;
    return uint32_t(std::min<uint64_t>(s, kSumCap));
}

bool jpPaySpawnDue(const QdJpPayBlock& b, float stateTime, float nextTime, uint32_t liveObjects, uint32_t freeCoins) {
    if (stateTime < nextTime || liveObjects >= QdJpPayBlock::kLanes) return false;
    // A shower adds thirty coins at once; it never overfills the list.
    if (freeCoins < QdJpPayBlock::kShower) return false;
    // Resumed after every medal went out, the red coins left still come.
    return b.payHandedOut < b.payTotal || b.redMode == 1;
}

QdJpPaySpawn decideJpPaySpawn(QdJpPayBlock& b, KxRandom& random, uint32_t laneMask) {
    QdJpPaySpawn s;
    const uint32_t remaining = b.payTotal > b.payHandedOut ? b.payTotal - b.payHandedOut : 0;
    if (b.spawnCount == 0 && remaining >= QdJpPayBlock::kShower) {
        s.kind = QdJpPaySpawn::SHOWER;
    } else {
        // While redMode is 0 a random number is used up here even when the few medals remaining
        // would start the red run anyway.
        if (b.redMode == 0 && (random.nextFloat() < 0.05f || remaining <= QdJpPayBlock::kShower)) b.redMode = 1;
        if (b.redMode == 1) {
            // Once started, the red coins come one per decision without a break, and the eighth
            // ends the run. They carry no medals, so payHandedOut stays put.
            if (++b.redSpawned >= QdJpPayBlock::kRedCoins) b.redMode = 2;
            s.kind = QdJpPaySpawn::RED;
        } else if (random.nextFloat() < 0.625f && remaining >= QdJpPayBlock::kShower) {
            s.kind = QdJpPaySpawn::SHOWER;
        } else {
            s.kind = QdJpPaySpawn::BOX;
            // The last box takes just what is left: 12 remaining gives 12, not 30.
            s.medals = std::min(remaining, QdJpPayBlock::kShower);
        }
    }
    if (s.kind == QdJpPaySpawn::SHOWER) {
        s.medals = QdJpPayBlock::kShower;
        // Each coin gets its own slice 11 wide, which spreads the shower over -165 to 165. Coin 3
        // with r1 = 0.5 falls at 5.5 + 33 - 165 = -126.5.
        const float step = 330.0f / float(QdJpPayBlock::kShower);
        for (uint32_t k = 0; k < QdJpPayBlock::kShower; ++k) {
            const float r1 = random.nextFloat();
            const float r2 = random.nextFloat();
            s.coins[k].x = step * r1 + step * float(k) - 165.0f;
            s.coins[k].y = r2 * 100.0f + 200.0f;
            s.coins[k].direction = random.next() & 1;
        }
        b.payHandedOut += QdJpPayBlock::kShower;
    } else {
        // With all seven lanes taken the redraw loop below would never end, so the lane then stays
        // -1.
        if ((laneMask & 0x7F) != 0x7F) {
            uint32_t lane = random.next() % QdJpPayBlock::kLanes;
            while (laneMask & (1u << lane)) lane = random.next() % QdJpPayBlock::kLanes;
            s.lane = int32_t(lane);
        }
        b.payHandedOut += s.medals;
    }
    // Gives 3 to 5 after a shower and 1 to 3 after a box or red coin.
    s.nextTime = float((s.kind == QdJpPaySpawn::SHOWER ? 3u : 1u) + random.next() % 3);
    ++b.spawnCount;
    return s;
}
